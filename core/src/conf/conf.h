/**
 * @file conf.h  Conferences: the local mix-minus conference, its six
 *               "conference." commands, and the server conference room
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct call;

int  conference_init(void);
void conference_close(void);

void conference_changed(void);
int  conference_mix_local(const char *const *ids, size_t count);
int  conference_resume_all(void);
bool conference_both_in(const struct call *a, const struct call *b);
