/**
 * @file spam.cpp  Spam list: the spam key, "spam.json", the lookup of a
 * peer and the module life cycle
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "runtime/timescale.h"
#include "spam.h"
#include "spam_int.h"


struct spam_state sp;


size_t spam_key(char *buf, size_t size, const char *text)
{
	size_t n = 0;

	if (!buf || size < SPAM_KEY_MAX + 1)
		return 0;

	for (const char *p = text; p && *p && *p != '@' && *p != ';'; p++) {
		if (*p >= '0' && *p <= '9' && n < SPAM_KEY_MAX)
			buf[n++] = *p;
	}

	if (n == 10) {
		memmove(buf + 1, buf, n);
		buf[0] = '1';
		++n;
	}

	buf[n] = '\0';
	return n;
}


static int add_mine(struct odict *arr, size_t i, const struct spam_mine &m)
{
	struct odict *o = NULL;
	char key[16];
	int err;

	err = odict_alloc(&o, 4);
	if (err)
		return err;

	err  = odict_entry_add(o, "number", ODICT_STRING, m.number.c_str());
	err |= odict_entry_add(o, "at", ODICT_INT, m.at);
	if (!m.ref.empty())
		err |= odict_entry_add(o, "ref", ODICT_STRING, m.ref.c_str());

	(void)re_snprintf(key, sizeof(key), "%zu", i);
	if (!err)
		err = odict_entry_add(arr, key, ODICT_OBJECT, o);

	mem_deref(o);
	return err;
}


static int add_confirmed(struct odict *arr, size_t i,
			 const struct spam_confirmed &c)
{
	struct odict *o = NULL;
	char key[16];
	int err;

	err = odict_alloc(&o, 2);
	if (err)
		return err;

	err = odict_entry_add(o, "number", ODICT_STRING, c.number.c_str());
	if (!c.label.empty())
		err |= odict_entry_add(o, "label", ODICT_STRING,
				       c.label.c_str());

	(void)re_snprintf(key, sizeof(key), "%zu", i);
	if (!err)
		err = odict_entry_add(arr, key, ODICT_OBJECT, o);

	mem_deref(o);
	return err;
}


/**
 * Add both lists to an object as "mine" and "confirmed"
 *
 * @param o  Object
 *
 * @return 0 if success, otherwise errorcode
 */
int spam_lists_json(struct odict *o)
{
	struct odict *mine = NULL, *conf = NULL;
	int err;

	err  = odict_alloc(&mine, SPAM_HASH);
	err |= odict_alloc(&conf, SPAM_HASH);
	for (size_t i = 0; i < sp.mine.size() && !err; i++)
		err = add_mine(mine, i, sp.mine[i]);
	for (size_t i = 0; i < sp.confirmed.size() && !err; i++)
		err = add_confirmed(conf, i, sp.confirmed[i]);

	if (!err)
		err = odict_entry_add(o, "mine", ODICT_ARRAY, mine);
	if (!err)
		err = odict_entry_add(o, "confirmed", ODICT_ARRAY, conf);

	mem_deref(mine);
	mem_deref(conf);
	return err;
}


/**
 * Write "spam.json"; a failure is reported by the store and the lists
 * stay in memory
 *
 * @return 0 if success, otherwise errorcode
 */
int spam_save(void)
{
	struct odict *o = NULL;
	int err;

	err = odict_alloc(&o, 4);
	if (err)
		return err;

	err = spam_lists_json(o);
	if (!err)
		err = odict_entry_add(o, "revision", ODICT_STRING,
				      sp.revision.c_str());
	if (!err)
		err = store_save(SPAM_FILE, o);

	mem_deref(o);
	return err;
}


/* "spam.changed" */
void spam_changed(void)
{
	struct odict *ev = NULL;

	if (0 == core_event_new(&ev, "spam.changed"))
		core_event_emit(ev);
}


static void mine_reindex(void)
{
	sp.mine_set.clear();
	for (const struct spam_mine &m : sp.mine)
		sp.mine_set.insert(m.number);
}


/**
 * Put a number at the end of mine, replacing every earlier entry of it
 *
 * @param key  Spam key
 * @param at   Time of the report [s]
 * @param ref  The provider's reference, "" when not known
 */
void spam_mine_put(const std::string &key, int64_t at, const std::string &ref)
{
	(void)spam_mine_remove(key);
	sp.mine.push_back({key, at, ref});
	sp.mine_set.insert(key);
}


/**
 * Remove every mine entry of a number
 *
 * @param key  Spam key
 *
 * @return true when one was removed
 */
bool spam_mine_remove(const std::string &key)
{
	const size_t n = sp.mine.size();

	if (!sp.mine_set.count(key))
		return false;

	std::erase_if(sp.mine, [&](const struct spam_mine &m) {
		return m.number == key;
	});
	mine_reindex();

	return sp.mine.size() != n;
}


const char *spam_lookup(const char *peer)
{
	char key[SPAM_KEY_MAX + 1];

	if (!sp.inited || !peer)
		return NULL;

	if (!strncmp(peer, "sip:", 4))
		peer += 4;
	else if (!strncmp(peer, "sips:", 5))
		peer += 5;

	if (spam_key(key, sizeof(key), peer) < SPAM_LOOKUP_MIN)
		return NULL;

	if (sp.mine_set.count(key))
		return "mine";
	if (sp.confirmed_set.count(key))
		return "confirmed";

	return NULL;
}


static void load_mine(const struct odict *o)
{
	const struct odict_entry *arr = odict_get_type(o, ODICT_ARRAY, "mine");

	for (struct le *le = arr ? arr->u.odict->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;
		const struct odict_entry *at;
		char key[SPAM_KEY_MAX + 1];
		const char *ref;

		if (x->type != ODICT_OBJECT ||
		    spam_key(key, sizeof(key),
			     odict_string(x->u.odict, "number")) <
		    SPAM_LOOKUP_MIN)
			continue;

		at = odict_get_type(x->u.odict, ODICT_INT, "at");
		ref = odict_string(x->u.odict, "ref");
		spam_mine_put(key, at ? at->u.integer : 0, ref ? ref : "");
	}
}


static void load_confirmed(const struct odict *o)
{
	const struct odict_entry *arr =
		odict_get_type(o, ODICT_ARRAY, "confirmed");

	if (arr)
		spam_confirmed_read(arr->u.odict, sp.confirmed,
				    sp.confirmed_set);
}


static void load(void)
{
	struct odict *o = NULL;
	const char *rev;

	if (store_load(SPAM_FILE, &o))
		return;

	try {
		load_mine(o);
		load_confirmed(o);
		rev = odict_string(o, "revision");
		if (rev && strlen(rev) <= SPAM_REVISION_MAX)
			sp.revision = rev;
	}
	catch (const std::bad_alloc &) {
		warning("spam: %s too large to load\n", SPAM_FILE);
	}

	mem_deref(o);
}


static void forget(void)
{
	tmr_cancel(&sp.tmr_fetch);
	spam_reports_flush();
	sp.mine.clear();
	sp.confirmed.clear();
	sp.mine_set.clear();
	sp.confirmed_set.clear();
	sp.revision.clear();
	sp.fetch_busy = false;
	sp.fetch_soon = false;

	/* a reply of a request started before now is dropped */
	++sp.gen;
}


static void fetch_timeout(void *arg)
{
	(void)arg;

	spam_fetch_start();
}


/**
 * Arm the fetch timer of the confirmed list
 *
 * @param delay  Delay of the rule [ms] (scaled by the test divisor)
 */
void spam_fetch_arm(uint64_t delay)
{
	tmr_start(&sp.tmr_fetch, timescale_ms(delay), fetch_timeout, NULL);
}


/**
 * Module init: loads "spam.json", registers the commands and fetches the
 * confirmed list 5 s later
 *
 * @return 0 if success, ENOMEM
 */
int spam_init(void)
{
	tmr_init(&sp.tmr_fetch);
	list_init(&sp.reports);
	forget();
	load();
	cmd_register(&sp.tbl, spam_cmds, spam_cmdc);
	sp.inited = true;
	spam_fetch_arm(SPAM_FIRST_FETCH);

	return 0;
}


void spam_close(void)
{
	if (!sp.inited)
		return;

	sp.inited = false;
	cmd_unregister(&sp.tbl);
	forget();
}


void spam_resync(void)
{
	if (sp.inited)
		spam_fetch_arm(SPAM_SOON);
}
