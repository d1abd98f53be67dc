/**
 * @file chat.cpp  Team chat: module life cycle, the provisioning hook and
 * the reset of a forgotten device identity
 */
#include <string.h>
#include <string>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "runtime/json.h"
#include "chat.h"
#include "chat_int.h"


/* The JSON text of an array, empty for none */
static std::string array_text(const struct odict *arr)
{
	char *s = NULL;
	std::string t;

	if (!arr)
		return t;

	if (!re_sdprintf(&s, "%H", json_items_h, arr))
		t = s;
	mem_deref(s);
	return t;
}


/* Whether chat_mine names other own addresses than those held */
static bool mine_differs(const struct odict *arr)
{
	size_t n = 0;

	for (const struct le *le = arr->lst.head; le; le = le->next, ++n) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type != ODICT_STRING || n >= chat.mine.size() ||
		    chat.mine[n] != x->u.str)
			return true;
	}

	return n != chat.mine.size();
}


/**
 * Apply a provisioned configuration: "chat_seq" turns chat on,
 * "chat_files" allows attachments, "chat_partners" and "chat_mine" are
 * taken; a sync runs unless the cursor is current, the store synced and
 * no op waits
 *
 * @param config  The configuration, an empty object when provisioning
 *                stops
 */
/* A configuration that came while the history is read: applied once it
   is loaded */
static struct odict *config_later;


static void loaded(void)
{
	struct odict *config = config_later;

	config_later = NULL;
	if (config) {
		chat_apply_config(config);
		mem_deref(config);
	}
}


void chat_apply_config(const struct odict *config)
{
	const struct odict_entry *seq, *e;
	const bool was = chat.enabled, was_files = chat.files;
	bool files = false;

	if (!chat.inited)
		return;

	if (chat_loading()) {
		struct odict *copy = NULL;

		/* the latest one counts; an empty one stands for none */
		if (!json_copy(&copy, config)) {
			mem_deref(config_later);
			config_later = copy;
		}
		return;
	}

	seq = config ? odict_get_type(config, ODICT_INT, "chat_seq") : NULL;
	if (!seq) {
		chat.enabled = false;
		tmr_cancel(&chat.tmr);
		if (was)
			chat_emit_changed();
		return;
	}

	(void)odict_get_boolean(config, &files, "chat_files");
	chat.files = files;
	chat.enabled = true;

	e = odict_get_type(config, ODICT_ARRAY, "chat_partners");
	if (array_text(e ? e->u.odict : NULL) != array_text(chat.partners)) {
		mem_deref(chat.partners);
		chat.partners = e ? (struct odict *)mem_ref(e->u.odict) : NULL;
		chat_emit_changed();
	}

	e = odict_get_type(config, ODICT_ARRAY, "chat_mine");
	if (e && mine_differs(e->u.odict)) {
		chat_set_mine(e->u.odict);
		(void)chat_save();
		chat_emit_changed();
		chat_schedule(0);
		return;
	}

	if (!was || files != was_files)
		chat_emit_changed();

	if (seq->u.integer >= 0 && (uint64_t)seq->u.integer == chat.cursor &&
	    chat.synced && chat.ops.empty())
		return;

	chat_schedule(0);
}


/* Chat off, the engine stopped (replies still out are dropped), the
   store emptied */
static void stop(void)
{
	tmr_cancel(&chat.tmr);
	chat_upload_cancel();
	chat.enabled = false;
	chat.files = false;
	chat.busy = false;
	chat.again = false;
	chat.backoff = 0;
	++chat.gen;
	chat.partners = (struct odict *)mem_deref(chat.partners);
	chat_drop_all();
}


/**
 * The device identity changed or was forgotten: the engine stops, the
 * store empties and "chat.json" and "chat-ops.json" are removed
 */
void chat_reset(void)
{
	if (!chat.inited)
		return;

	chat_wait_loaded();
	config_later = (struct odict *)mem_deref(config_later);
	stop();
	(void)store_remove(CHAT_OPS_FILE);
	(void)store_remove(CHAT_FILE);
	chat_emit_changed();
}


/**
 * Module init: loads "chat.json" and registers the commands; chat stays
 * off until a configuration turns it on
 *
 * @return 0 (always)
 */
int chat_init(void)
{
	tmr_init(&chat.tmr);
	chat_drop_all();
	chat.inited = true;
	chat_load(loaded);
	cmd_register(&chat.tbl, chat_cmds, chat_cmdc);

	return 0;
}


/* Module close: nothing is saved, every change was saved when made; the
   history still being written is waited for */
void chat_close(void)
{
	if (!chat.inited)
		return;

	chat_load_close();
	chat_file_close();
	config_later = (struct odict *)mem_deref(config_later);
	chat.inited = false;
	cmd_unregister(&chat.tbl);
	stop();
	store_flush(CHAT_FILE);
}
