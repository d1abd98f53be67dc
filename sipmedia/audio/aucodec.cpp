/**
 * @file aucodec.cpp  Audio codec registry
 */
#include <re.h>

#include "audio/aucodec.h"


static struct list aucodecl;


/**
 * Register a codec (core thread)
 *
 * @param ac Codec record; it must outlive its registration
 */
void aucodec_register(struct aucodec *ac)
{
	if (!ac)
		return;

	list_append(&aucodecl, &ac->le, ac);
}


void aucodec_unregister(struct aucodec *ac)
{
	if (!ac)
		return;

	list_unlink(&ac->le);
}


/**
 * Find a codec by name (case-insensitive)
 *
 * @param name  Codec name
 * @param srate RTP clock rate [Hz], 0 for any
 * @param ch    Channels, 0 for any
 *
 * @return Codec, or NULL
 */
const struct aucodec *aucodec_find(const char *name, uint32_t srate,
				   uint8_t ch)
{
	struct le *le;

	if (!name)
		return NULL;

	for (le = aucodecl.head; le; le = le->next) {
		const struct aucodec *ac = (const struct aucodec *)le->data;

		if (str_casecmp(name, ac->name))
			continue;
		if (srate && srate != ac->srate)
			continue;
		if (ch && ch != ac->ch)
			continue;

		return ac;
	}

	return NULL;
}


struct list *aucodec_list(void)
{
	return &aucodecl;
}
