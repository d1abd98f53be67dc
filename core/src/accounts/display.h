/**
 * @file display.h  Remote display of calls
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct call;

int  display_init(void);
void display_close(void);
int  display_record_fields(const struct call *call, struct odict *o);
