/**
 * @file modules.cpp  The module registry
 *
 * The registry starts the modules of the table it is handed (the core's
 * entry hands over the core's table, core.cpp) in table order and closes
 * them in their own fixed order. A row with no functions is skipped.
 */
#include <re.h>
#include "baresip.h"
#include "modules.h"


/* The table the core's entry hands over when it starts (core.cpp) */
static struct core_module *modv;
static size_t modc;


/**
 * Run the registry over a table of modules: the core's entry hands over
 * its table when it starts, tests their own (NULL: none)
 *
 * @param v  Table of modules, in start order
 * @param n  Number of rows
 */
void core_modules_use(struct core_module *v, size_t n)
{
	modv = v;
	modc = v ? n : 0;
}


/**
 * Initialise every module in table order. The log file and settings stop
 * the registry at once on failure; the others all run and the first error
 * among them is returned.
 *
 * @return 0 if success, otherwise the first module error
 */
int core_modules_init(void)
{
	int err = 0;
	size_t i;

	for (i = 0; i < modc; i++) {
		struct core_module *m = &modv[i];
		int e;

		if (!m->init)
			continue;

		m->started = true;
		e = m->init();
		if (!e)
			continue;

		warning("core: module %s failed (%m)\n", m->name, e);

		if (i < 2)
			return e;

		if (!err)
			err = e;
	}

	return err;
}


/**
 * Close every started module in the fixed close order
 */
void core_modules_close(void)
{
	unsigned rank;
	size_t i;

	for (rank = 1; rank <= modc; rank++) {
		for (i = 0; i < modc; i++) {
			if (modv[i].close_rank != rank || !modv[i].started)
				continue;

			modv[i].started = false;
			if (modv[i].close)
				modv[i].close();
		}
	}
}
