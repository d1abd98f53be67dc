/**
 * @file cell.h  The user's cell-phone setting of a line and redirect
 * targets on the provider: read and changed through its REST API, each
 * answer reported as an event; nothing is kept
 *
 * Core thread only.
 */
#pragma once

/* Module life cycle (module registry) */
int  cell_init(void);
void cell_close(void);
