/**
 * @file checks.cc  Fatal-error report and abort
 */
#include "base/checks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orkiv::neteq
{

namespace
{

[[noreturn]] void Report(const char *file, int line, const char *what,
			 const std::string *detail)
{
	/* Read errno first: the writes below may change it. */
	unsigned last_error = static_cast<unsigned>(errno);

	fflush(stdout);
	fprintf(stderr,
		"\n\n#\n# Fatal error in: %s, line %d\n"
		"# last system error: %u\n# Check failed: %s",
		file, line, last_error, what);
	if (detail)
		fprintf(stderr, " (%s)", detail->c_str());
	fputs("\n#\n", stderr);
	fflush(stderr);
	abort();
}

} // namespace

void FatalError(const char *file, int line, const char *what)
{
	Report(file, line, what, nullptr);
}

void FatalErrorDetail(const char *file, int line, const char *what,
		      const std::string &detail)
{
	Report(file, line, what, &detail);
}

} // namespace orkiv::neteq
