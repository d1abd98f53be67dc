/**
 * @file core_fixture.h  Helpers of the core tests: a temporary folder and
 * an event recorder
 */
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>


/** A fresh folder under /tmp, removed with its content at the end */
class TempDir {
public:
	TempDir();
	~TempDir();
	const std::string &path() const { return m_path; }
	std::string file(const std::string &name) const
	{
		return m_path + "/" + name;
	}

private:
	std::string m_path;
};

/** Records every event text; usable as the core's event callback */
class EventLog {
public:
	static void handler(const char *json, void *arg);

	std::vector<std::string> all();
	std::vector<std::string> named(const std::string &ev);
	void clear();
	/* Waits until an event contains the text [ms]; false on time-out */
	bool wait_for(const std::string &text, int timeout_ms = 5000);

private:
	std::mutex m_mtx;
	std::condition_variable m_cv;
	std::vector<std::string> m_events;
};

std::string read_text(const std::string &path);
/* Runs the libre loop for 20 ms: the timers that are due run */
void loop_spin(void);
void write_text(const std::string &path, const std::string &text);
