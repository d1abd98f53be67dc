/**
 * @file callerid.cpp  Caller-id choice: which of a line's numbers a call
 *                     presents, the suggestion before a call and the choice
 *                     remembered per dialled number ("caller-ids.json")
 *
 * A call placed with an alternative caller id carries "X-OR-Caller-ID".
 * The header is taken by the call when it is allocated, so every INVITE of
 * that call carries it (one answering a challenge, one sent again through
 * the backup server), and no other call does.
 */
#include <string.h>
#include <string>
#include <utility>
#include <vector>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "accounts/account.h"
#include "callctl.h"
#include "runtime/settings.h"
#include "runtime/store.h"
#include "callerid.h"


enum {
	KEY_READ_MAX = 39,   /* [chars] read of a target for its key */
	KEY_MAX = 31,        /* [chars] */
	MEMORY_MAX = 500,    /* remembered numbers */
	WAIT_MS = 5000,      /* [ms] to choose before an emergency call */
};

static const char memory_file[] = "caller-ids.json";
static const char header_name[] = "X-OR-Caller-ID";

static struct {
	/* number key -> caller id, oldest change first */
	std::vector<std::pair<std::string, std::string>> memory;
	bool loaded;
	struct CommandTable tbl;
	bool registered;
} cid;


static const char *skip_sip(const char *to)
{
	return strncmp(to, "sip:", 4) ? to : to + 4;
}


/**
 * Is a target an emergency number: 911 or 711, with or without a leading
 * 9 (outside-line digit), as a number or as the user of a SIP URI
 *
 * @param to  Target text
 *
 * @return true for an emergency number
 */
static bool emergency_at(const char *p)
{
	return (!strncmp(p, "911", 3) || !strncmp(p, "711", 3)) &&
		(p[3] == '\0' || p[3] == '@');
}


bool callerid_emergency(const char *to)
{
	const char *p;

	if (!to)
		return false;

	/* the outside-line 9 is skipped only when the number is no
	   emergency number with it: "911@host" keeps its first 9 */
	p = skip_sip(to);
	if (emergency_at(p))
		return true;

	return p[0] == '9' && strlen(p) >= 4 && emergency_at(p + 1);
}


/**
 * The key a dialled target is remembered under: its last ten digits (all
 * of them when fewer), or its text when it has no digit
 *
 * @param to    Target text
 * @param key   Output buffer
 * @param size  Its size [bytes]
 */
void callerid_number_key(const char *to, char *key, size_t size)
{
	char read[KEY_READ_MAX + 1], digits[KEY_READ_MAX + 1];
	size_t n = 0, d = 0;
	const char *p, *src;

	if (!key || !size)
		return;
	key[0] = '\0';
	if (!to)
		return;

	for (p = skip_sip(to); *p && *p != '@' && *p != ';' &&
		     n < KEY_READ_MAX; p++) {
		read[n++] = *p;
		if (*p >= '0' && *p <= '9')
			digits[d++] = *p;
	}
	read[n] = '\0';
	digits[d] = '\0';

	src = d > 10 ? digits + d - 10 : d ? digits : read;
	str_ncpy(key, src, size < KEY_MAX + 1 ? size : KEY_MAX + 1);
}


static const struct odict *entry_of(const struct ua *ua, const char *number)
{
	const struct odict *ids = account_caller_ids(ua);

	for (struct le *le = ids ? ids->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const char *num;

		if (e->type != ODICT_OBJECT)
			continue;
		num = odict_string(e->u.odict, "number");
		if (num && number && !strcmp(num, number))
			return e->u.odict;
	}

	return NULL;
}


static bool flag(const struct odict *o, const char *name)
{
	bool v = false;

	return o && odict_get_boolean(o, &v, name) && v;
}


/**
 * Is a number one of the line's alternative caller ids (an entry that is
 * not marked main)
 */
bool callerid_allowed(const struct ua *ua, const char *number)
{
	const struct odict *e = str_isset(number) ? entry_of(ua, number)
		: NULL;

	return e && !flag(e, "main");
}


static void load(void)
{
	struct odict *o = NULL;

	if (cid.loaded)
		return;
	cid.loaded = true;
	cid.memory.clear();

	if (store_load(memory_file, &o))
		return;

	for (struct le *le = o->lst.head; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (e->type == ODICT_STRING && cid.memory.size() < MEMORY_MAX)
			cid.memory.emplace_back(e->key, e->u.str);
	}
	mem_deref(o);
}


static const char *remembered(const char *key)
{
	for (const auto &m : cid.memory)
		if (m.first == key)
			return m.second.c_str();
	return NULL;
}


static void save(void)
{
	struct odict *o = NULL;
	int err;

	err = odict_alloc(&o, STORE_HASH);
	for (const auto &m : cid.memory) {
		if (err)
			break;
		err = odict_entry_add(o, m.first.c_str(), ODICT_STRING,
				      m.second.c_str());
	}

	/* a failed save is reported by the Store; the dial stands */
	if (!err)
		(void)store_save(memory_file, o);
	mem_deref(o);
}


static void remember(const char *to, const char *alt)
{
	char key[KEY_MAX + 1];

	callerid_number_key(to, key, sizeof(key));
	if (callerid_emergency(to) || !key[0])
		return;

	load();
	for (auto it = cid.memory.begin(); it != cid.memory.end(); ++it) {
		if (it->first == key) {
			cid.memory.erase(it);
			break;
		}
	}

	try {
		if (alt)
			cid.memory.emplace_back(key, alt);
	}
	catch (...) {
		return;
	}
	while (cid.memory.size() > MEMORY_MAX)
		cid.memory.erase(cid.memory.begin());

	save();
}


static int add_choice(struct odict *arr, unsigned ix, const char *number,
		      bool main, const struct odict *entry)
{
	struct odict *c = NULL;
	char key[16];
	int err;

	err = odict_alloc(&c, 8);
	if (err)
		return err;

	err  = odict_entry_add(c, "number", ODICT_STRING, number);
	err |= odict_entry_add(c, "main", ODICT_BOOL, main);
	err |= odict_entry_add(c, "e911", ODICT_BOOL, flag(entry, "e911"));
	for (const char *name : {"address", "label"}) {
		const char *s = entry ? odict_string(entry, name) : NULL;
		if (s)
			err |= odict_entry_add(c, name, ODICT_STRING, s);
	}

	(void)re_snprintf(key, sizeof(key), "%u", ix);
	if (!err)
		err = odict_entry_add(arr, key, ODICT_OBJECT, c);
	mem_deref(c);

	return err;
}


static bool mode_is(const char *mode, const char *word)
{
	return mode && !strcasecmp(mode, word);
}


/* "caller_id.suggest" {to, account} */
static int cmd_suggest(const struct odict *params, struct odict **resultp,
		       const char **codep)
{
	const char *acc = odict_string(params, "account");
	const char *to = odict_string(params, "to");
	const struct odict_entry *me = settings_get("calls.caller_id_mode");
	const char *mode = !me ? "remember" : me->type == ODICT_STRING
		? me->u.str : "remember";
	struct ua *ua = acc ? account_find_ua(acc) : account_default();
	struct odict *res = NULL, *arr = NULL;
	const char *mainid, *pick;
	const struct odict *ids;
	bool emergency, ask = false;
	unsigned taken = 0;
	int err;

	if (!ua) {
		*codep = "no_account";
		return ENOENT;
	}

	mainid = account_caller_id(ua);
	if (mainid && !mainid[0])
		mainid = NULL;
	pick = mainid;
	emergency = callerid_emergency(to ? to : "");

	err = odict_alloc(&arr, 8);
	if (err)
		return err;

	ids = account_caller_ids(ua);
	for (struct le *le = ids ? ids->lst.head : NULL; le && !err;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const char *num;

		if (e->type != ODICT_OBJECT)
			continue;
		num = odict_string(e->u.odict, "number");
		if (!num || !callerid_allowed(ua, num) ||
		    (mainid && !strcmp(num, mainid)))
			continue;
		if (emergency && !flag(e->u.odict, "e911"))
			continue;

		if (!taken && mainid)
			err = add_choice(arr, taken++, mainid, true,
					 entry_of(ua, mainid));
		if (!err)
			err = add_choice(arr, taken++, num, false, e->u.odict);
	}

	if (!err && taken && emergency) {
		ask = true;
	}
	else if (!err && taken) {
		char key[KEY_MAX + 1];

		callerid_number_key(to, key, sizeof(key));
		if (mode_is(mode, "ask")) {
			ask = true;
		}
		else if (mode_is(mode, "remember") && key[0]) {
			load();
			const char *r = remembered(key);
			if (r && callerid_allowed(ua, r))
				pick = r;
		}
	}

	if (!err)
		err = odict_alloc(&res, 8);
	if (!err)
		err = odict_entry_add(res, "account", ODICT_STRING,
				      account_id(ua) ? account_id(ua) : "");
	if (!err && mainid)
		err = odict_entry_add(res, "main", ODICT_STRING, mainid);
	if (!err)
		err = odict_entry_add(res, "choices", ODICT_ARRAY, arr);
	if (!err && pick)
		err = odict_entry_add(res, "pick", ODICT_STRING, pick);
	if (!err)
		err = odict_entry_add(res, "ask", ODICT_BOOL, ask);
	if (!err)
		err = odict_entry_add(res, "emergency", ODICT_BOOL, emergency);
	if (!err && emergency && ask)
		err = odict_entry_add(res, "wait_ms", ODICT_INT,
				      (int64_t)WAIT_MS);

	mem_deref(arr);
	if (err) {
		mem_deref(res);
		return err;
	}

	*resultp = res;
	return 0;
}


/**
 * Dial with a chosen caller id
 *
 * @param ua      User agent
 * @param to      Target
 * @param number  Caller id: an alternative, the main one, or empty/NULL
 * @param callp   The new call
 * @param codep   Short error code on failure
 *
 * @return 0 if success, otherwise errorcode
 */
int callerid_dial(struct ua *ua, const char *to, const char *number,
		  struct call **callp, const char **codep)
{
	const char *mainid = account_caller_id(ua);
	bool alt = str_isset(number) && callerid_allowed(ua, number);
	int err;

	if (str_isset(number) && !alt && str_cmp(number, mainid)) {
		*codep = "caller_id_not_allowed";
		return EPERM;
	}

	if (alt) {
		err = call_add_custom_hdr(header_name, number);
		if (err)
			return err;
	}

	/* the new call keeps the header for all its INVITEs */
	err = cmd_dial_uri(ua, to, callp, codep);
	if (alt)
		call_remove_custom_hdr(header_name);
	if (err)
		return err;

	remember(to, alt ? number : NULL);

	return 0;
}


static const struct cmd_row rows[] = {
	{"caller_id.suggest", cmd_suggest},
};


int callerid_init(void)
{
	cmd_register(&cid.tbl, rows, ARRAY_SIZE(rows));
	cid.registered = true;

	return 0;
}


void callerid_close(void)
{
	if (cid.registered)
		cmd_unregister(&cid.tbl);
	cid.registered = false;
	cid.memory.clear();
	cid.loaded = false;
}
