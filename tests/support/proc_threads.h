/**
 * @file proc_threads.h  The threads of the test process as the kernel lists
 * them: name, sleeps so far and whether asleep now, for tests that judge
 * which threads run and how often they wake.
 */
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

struct ProcThread {
	std::string tid;
	std::string name;
	long sleeps;   /* voluntary context switches: each a wait that ended */
	bool asleep;   /* state S now */
};

inline std::vector<ProcThread> proc_threads()
{
	std::vector<ProcThread> v;
	DIR *d = opendir("/proc/self/task");
	struct dirent *e;

	while (d && (e = readdir(d))) {
		const std::string tid = e->d_name;
		if (tid == "." || tid == "..")
			continue;
		const std::string base = "/proc/self/task/" + tid;
		std::ifstream comm(base + "/comm");
		ProcThread t{tid, "", 0, false};
		if (!std::getline(comm, t.name))
			continue;          /* ended meanwhile */
		std::ifstream status(base + "/status");
		std::string line;
		while (std::getline(status, line)) {
			if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
				t.sleeps = atol(line.c_str() + 24);
			else if (line.rfind("State:", 0) == 0)
				t.asleep = line.find("(sleeping)") != std::string::npos;
		}
		v.push_back(t);
	}
	if (d)
		closedir(d);
	return v;
}

inline int proc_threads_named(const std::string &name)
{
	int n = 0;
	for (const ProcThread &t : proc_threads())
		n += t.name == name;
	return n;
}
