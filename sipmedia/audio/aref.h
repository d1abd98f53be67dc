/**
 * @file aref.h  Memory objects with an atomic reference count
 *
 * libre's mem counts are not atomic. An object shared between the core
 * thread and a media or writer thread is allocated here instead: any
 * thread may take or drop a reference; the destructor runs on the thread
 * that drops the last one.
 */
#pragma once

#include <stddef.h>

typedef void (aref_destroy_h)(void *data);

void *aref_alloc(size_t size, aref_destroy_h *dh);
void *aref_ref(void *data);
void *aref_deref(void *data);
unsigned aref_count(const void *data);
