/**
 * @file aref.cpp  Memory objects with an atomic reference count
 */
#include <atomic>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "audio/aref.h"

namespace {

struct alignas(16) hdr {
	std::atomic<unsigned> n;
	aref_destroy_h *dh;
};

hdr *head(const void *data)
{
	return (hdr *)((char *)data - sizeof(hdr));
}

}


/**
 * Allocate a zeroed object with one reference
 *
 * @param size Size [bytes]
 * @param dh   Destructor, or NULL
 *
 * @return Object, or NULL without memory
 */
void *aref_alloc(size_t size, aref_destroy_h *dh)
{
	void *p = calloc(1, sizeof(hdr) + size);

	if (!p)
		return NULL;

	hdr *h = new (p) hdr;
	h->n.store(1);
	h->dh = dh;
	return (char *)p + sizeof(hdr);
}


void *aref_ref(void *data)
{
	if (data)
		head(data)->n.fetch_add(1, std::memory_order_relaxed);
	return data;
}


/** Drop a reference; always returns NULL */
void *aref_deref(void *data)
{
	if (!data)
		return NULL;

	hdr *h = head(data);
	if (h->n.fetch_sub(1, std::memory_order_acq_rel) == 1) {
		if (h->dh)
			h->dh(data);
		h->~hdr();
		free(h);
	}
	return NULL;
}


unsigned aref_count(const void *data)
{
	return data ? head(data)->n.load() : 0;
}
