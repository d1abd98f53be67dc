/**
 * @file modules.h  The module registry: init and close in a fixed order
 *
 * Core thread only.
 */
#pragma once

/** One core module of the registry */
struct core_module {
	const char *name;
	int  (*init)(void);   /**< NULL while the module is not built */
	void (*close)(void);
	unsigned close_rank;  /**< 1 closes first */
};

int  core_modules_init(void);
void core_modules_close(void);
