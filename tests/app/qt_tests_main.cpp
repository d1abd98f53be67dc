/*
 * Keeps a table from a test file's base name to its run function and runs the one that the first
 * argument names. The table fills during static initialization, so it is complete before main
 * looks up argv[1]. That argument is dropped and the rest go on to QTest, while the chosen name
 * stays in a file-wide string from which self() rebuilds the command line.
 */
#include "qt_tests.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, qttests::Runner> &registry()
{
	// A local static is built on first use, so add() works in whatever order the test files'
	// statics are initialized.
	static std::map<std::string, qttests::Runner> runners;
	return runners;
}

std::string selected;

}

bool qttests::add(const char *file, Runner run)
{
	std::string name(file);
	const size_t slash = name.find_last_of('/');
	if (slash != std::string::npos)
		name.erase(0, slash + 1);
	const size_t dot = name.rfind('.');
	if (dot != std::string::npos)
		name.erase(dot);
	if (!registry().emplace(name, run).second) {
		std::fprintf(stderr, "qt_tests: %s is registered twice\n", name.c_str());
		std::abort();
	}
	return true;
}

QStringList qttests::self()
{
	return {QCoreApplication::applicationFilePath(), QString::fromStdString(selected)};
}

int main(int argc, char **argv)
{
	const auto it = argc > 1 ? registry().find(argv[1]) : registry().end();
	if (it == registry().end()) {
		std::fprintf(stderr, "usage: %s <test file> [QTest options]\ntest files:\n", argv[0]);
		for (const auto &entry : registry())
			std::fprintf(stderr, "  %s\n", entry.first.c_str());
		return 2;
	}
	selected = it->first;
	std::vector<char *> args{argv[0]};
	args.insert(args.end(), argv + 2, argv + argc);
	// Keeps argv[argc] null as main's contract has it; the count passed on leaves this entry out.
	args.push_back(nullptr);
	return it->second(int(args.size()) - 1, args.data());
}
