/**
 * @file modules.h  The module registry: init and close in a fixed order
 *
 * Core thread only.
 */
#pragma once

#include <stddef.h>

/** One core module of the registry */
struct core_module {
	const char *name;
	int  (*init)(void);   /**< NULL while the module is not built */
	void (*close)(void);
	unsigned close_rank;  /**< 1 closes first */
	bool started;         /**< its init ran; its close is due */
};

int  core_modules_init(void);
void core_modules_close(void);

/* The table to run: the core's entry hands over its own, tests theirs */
void core_modules_use(struct core_module *modv, size_t modc);
