/**
 * @file settings.cpp  Layered core settings
 *
 * The effective value of a key comes from the top-most layer that sets it:
 * default, platform (start option platform_settings), provisioned (from
 * the provider), user ("settings-user.json"). A user value counts only
 * where the layers below allow editing: a provisioned entry is editable
 * when its "edit" is true and its "lock" is not.
 */
#include <string.h>
#include <time.h>
#include <map>
#include <string>
#include <vector>
#include "baresip.h"
#include "cmd.h"
#include "json.h"
#include "store.h"
#include "core_int.h"
#include "settings.h"


/* SettingsWatch records, in the order they were added */
static struct list watches;


enum {
	MAP_HASH = 32,
	KEY_MAX = 64,     /* longest key [chars] */
};

enum deftype { T_BOOL, T_INT, T_TEXT };

struct defrow {
	const char *key;
	enum deftype type;
	const char *text;
	int64_t num;      /* integer, or bool as 0/1 */
};

static const struct defrow defaults[] = {
	{"codecs.audio.opus",          T_BOOL, NULL, 1},
	{"codecs.audio.g722",          T_BOOL, NULL, 1},
	{"codecs.audio.pcmu",          T_BOOL, NULL, 1},
	{"codecs.audio.pcma",          T_BOOL, NULL, 1},
	{"media.encryption",           T_TEXT, "none", 0},
	{"sip.transport",              T_TEXT, "udp", 0},
	{"sip.register_expires",       T_INT,  NULL, 600},
	{"voicemail.number",           T_TEXT, "*98", 0},
	{"voicemail.transfer_prefix",  T_TEXT, "**097#", 0},
	{"calls.default_account",      T_TEXT, "", 0},
	{"calls.caller_id_mode",       T_TEXT, "remember", 0},
	{"calls.conference",           T_TEXT, "local", 0},
	{"calls.conference_factory",   T_TEXT, "orconf-adhoc", 0},
	{"update.auto_install",        T_BOOL, NULL, 1},
	{"audio.ring",                 T_BOOL, NULL, 1},
	{"audio.end_tone",             T_BOOL, NULL, 1},
	{"audio.noise_reduction",      T_TEXT, "auto", 0},
	{"audio.auto_gain",            T_BOOL, NULL, 1},
	{"audio.jitter_buffer_ms",     T_TEXT, "auto", 0},
	{"audio.ringtone",             T_TEXT, "orvane-loop", 0},
	{"ui.theme",                   T_TEXT, "system", 0},
	{"ui.vibrate",                 T_BOOL, NULL, 1},
	{"ui.keypad_tones",            T_TEXT, "soft", 0},
	{"ui.report_button",           T_TEXT, "everywhere", 0},
	{"logs.level",                 T_TEXT, "info", 0},
	{"logs.sip_trace",             T_BOOL, NULL, 0},
	{"diag.echo_number",           T_TEXT, "orstd_echotest", 0},
	{"diag.stun_server",           T_TEXT, "", 0},
	{"sms.api_url",                T_TEXT, "", 0},
	{"sms.mms_url",                T_TEXT, "", 0},
	{"calls.memo_allowed",         T_BOOL, NULL, 0},
	{"calls.memo_record",          T_BOOL, NULL, 0},
	{"calls.memo_ask",             T_BOOL, NULL, 1},
	{"calls.spam_send_clip",       T_BOOL, NULL, 0},
	{"diag.call_recording",        T_BOOL, NULL, 1},
	{"diag.call_recording_hours",  T_INT,  NULL, 24},
	{"diag.call_recording_max_mb", T_INT,  NULL, 1024},
	/* the provider's recipient key of call recordings (X25519, base64);
	   the start option "callrec" {"key"} comes first */
	{"diag.call_recording_key",    T_TEXT,
	 "0fiVtI5W0VTRe1JvFG08Z1lxSIZzYjWgtbPRceFErzc=", 0},
	{"dnd.mode",                   T_TEXT, "off", 0},
	{"dnd.days",                   T_TEXT, "mon,tue,wed,thu,fri", 0},
	{"dnd.start",                  T_TEXT, "22:00", 0},
	{"dnd.end",                    T_TEXT, "07:00", 0},
	{"dnd.allow",                  T_TEXT, "none", 0},
	{"dnd.repeat_s",               T_INT,  NULL, 0},
};

static struct {
	struct odict *defaults;   /* key -> value */
	struct odict *platform;   /* key -> value, or NULL */
	struct odict *prov;       /* key -> {v, lock, edit, hide, src}, or NULL */
	struct odict *user;       /* key -> {value|reset, changed_at, pending} */
	struct odict *map;        /* key -> SettingEntry */
	settings_upload_h *uploadh;
	struct CommandTable tbl;
} st;


/* The provider's keys: shown as neither editable nor visible whatever the
   layer, and a user value of them never counts. A user's recorder key would
   make the provider's recordings unreadable (or, malformed, turn the
   recorder off): only the layers below the user's set it. */
static const char *const provider_keys[] = {
	"diag.call_recording_key",
};


static bool providers_key(const char *key)
{
	for (const char *k : provider_keys) {
		if (!strcmp(k, key))
			return true;
	}
	return false;
}


static bool entry_bool(const struct odict *o, const char *key, bool dflt)
{
	bool v;

	return odict_get_boolean(o, &v, key) ? v : dflt;
}


static bool is_object(const struct odict_entry *e)
{
	return e && e->type == ODICT_OBJECT;
}


struct merged {
	const struct odict_entry *v;  /* NULL: null */
	bool lock;
	bool hide;
	bool edit;
	std::string src;
};


static int build_defaults(void)
{
	size_t i;
	int err;

	err = odict_alloc(&st.defaults, MAP_HASH);
	for (i = 0; i < ARRAY_SIZE(defaults) && !err; i++) {
		const struct defrow *d = &defaults[i];

		switch (d->type) {

		case T_BOOL:
			err = odict_entry_add(st.defaults, d->key, ODICT_BOOL,
					      d->num != 0);
			break;

		case T_INT:
			err = odict_entry_add(st.defaults, d->key, ODICT_INT,
					      d->num);
			break;

		case T_TEXT:
			err = odict_entry_add(st.defaults, d->key,
					      ODICT_STRING, d->text);
			break;
		}
	}

	return err;
}


/* Builds the effective map from the four layers */
static int merge(void)
{
	std::vector<std::string> order;
	std::map<std::string, merged> m;
	struct odict *map = NULL;
	struct le *le;
	int err;

	auto set = [&](const char *key, const merged &e) {
		if (!m.count(key))
			order.push_back(key);
		m[key] = e;
		if (providers_key(key)) {
			m[key].edit = false;
			m[key].hide = true;
		}
	};

	for (le = st.defaults ? st.defaults->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		set(e->key, {e, false, false, true, "default"});
	}

	for (le = st.platform ? st.platform->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		set(e->key, {e, false, false, true, "platform"});
	}

	for (le = st.prov ? st.prov->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const struct odict *po;
		const char *src;
		merged me;

		if (!is_object(e))
			continue;

		po = e->u.odict;
		me.v = odict_lookup(po, "v");
		me.lock = entry_bool(po, "lock", false);
		me.hide = entry_bool(po, "hide", false);
		me.edit = entry_bool(po, "edit", false);
		/* a locked key is never editable, whatever "edit" says */
		if (me.lock)
			me.edit = false;
		src = odict_string(po, "src");
		me.src = src ? src : "provisioned";
		set(e->key, me);
	}

	for (le = st.user ? st.user->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		bool hide = false;

		if (!is_object(e))
			continue;

		auto it = m.find(e->key);
		if (it != m.end()) {
			if (!it->second.edit)
				continue;
			hide = it->second.hide;
		}

		set(e->key, {odict_lookup(e->u.odict, "value"), false, hide,
			     true, "user"});
	}

	err = odict_alloc(&map, MAP_HASH);
	for (const auto &key : order) {
		const merged &me = m[key];
		struct odict *se = NULL;

		if (err)
			break;

		err = odict_alloc(&se, 8);
		if (err)
			break;

		if (me.v)
			err |= json_add_copy(se, "v", me.v);
		else
			err |= odict_entry_add(se, "v", ODICT_NULL);
		err |= odict_entry_add(se, "lock", ODICT_BOOL, me.lock);
		err |= odict_entry_add(se, "hide", ODICT_BOOL, me.hide);
		err |= odict_entry_add(se, "edit", ODICT_BOOL, me.edit);
		err |= odict_entry_add(se, "src", ODICT_STRING,
				       me.src.c_str());
		if (!err)
			err = odict_entry_add(map, key.c_str(), ODICT_OBJECT,
					      se);
		mem_deref(se);
	}

	if (err) {
		mem_deref(map);
		return err;
	}

	mem_deref(st.map);
	st.map = map;

	return 0;
}


/* A failure is logged and reported by the store; the changes stay in
   memory, and the store writes them once the folder has room (or the
   next save of the user layer does). */
static int save_user(void)
{
	int err;

	if (!str_isset(store_dir()) || !st.user)
		return 0;

	err = store_save(SETTINGS_FILE, st.user);

	return err;
}


static const struct odict *entry_of(const char *key)
{
	const struct odict_entry *e;

	if (!st.map || !key)
		return NULL;

	e = odict_lookup(st.map, key);
	return is_object(e) ? e->u.odict : NULL;
}


/**
 * The effective value of a setting
 *
 * @param key  Setting key
 *
 * @return The value entry (maybe of type null), or NULL for a missing key
 */
const struct odict_entry *settings_get(const char *key)
{
	const struct odict *se = entry_of(key);

	return se ? odict_lookup(se, "v") : NULL;
}


/** The effective value of a setting when it is a text, else NULL */
const char *settings_get_str(const char *key)
{
	const struct odict_entry *e = settings_get(key);

	return e && e->type == ODICT_STRING ? e->u.str : NULL;
}


const struct odict *settings_map(void)
{
	return st.map;
}


static bool is_scalar(const struct odict_entry *e)
{
	return e->type == ODICT_STRING || e->type == ODICT_INT ||
		e->type == ODICT_DOUBLE || e->type == ODICT_BOOL ||
		e->type == ODICT_NULL;
}


static bool is_num(enum odict_type t)
{
	return t == ODICT_INT || t == ODICT_DOUBLE;
}


/**
 * Change or reset a user setting ("settings.set")
 *
 * @param params  {key, value} or {key, reset: true}
 * @param codep   Short error code on failure
 *
 * @return 0 if success, otherwise errorcode; the store's error with the
 *         code "not_saved" when the change took effect but its file could
 *         not be written (it is written with the next save that works)
 */
int settings_set(const struct odict *params, const char **codep)
{
	const struct odict_entry *value, *cur;
	const struct odict *se;
	struct odict *ue = NULL;
	const char *key;
	bool reset = false;
	int err, serr;

	key = odict_string(params, "key");
	value = odict_lookup(params, "value");
	(void)odict_get_boolean(params, &reset, "reset");

	if (!str_isset(key) || strlen(key) > KEY_MAX ||
	    (value != NULL) == reset) {
		*codep = "invalid";
		return EINVAL;
	}

	se = entry_of(key);
	if (se && (!entry_bool(se, "edit", true) ||
		   entry_bool(se, "lock", false))) {
		*codep = entry_bool(se, "lock", false) ?
			"locked" : "not_editable";
		return EPERM;
	}

	if (value) {
		cur = se ? odict_lookup(se, "v") : NULL;
		if (!is_scalar(value) ||
		    (cur && cur->type != ODICT_NULL && cur->type != value->type
		     && !(is_num(cur->type) && is_num(value->type)))) {
			*codep = "invalid_value";
			return EINVAL;
		}
	}

	err = odict_alloc(&ue, 4);
	if (err)
		return err;

	if (value)
		err |= json_add_copy(ue, "value", value);
	else
		err |= odict_entry_add(ue, "reset", ODICT_BOOL, true);
	err |= odict_entry_add(ue, "changed_at", ODICT_INT,
			       (int64_t)time(NULL));
	err |= odict_entry_add(ue, "pending", ODICT_BOOL, st.prov != NULL);
	if (err)
		goto out;

	odict_entry_del(st.user, key);
	if (value || st.prov)
		err = odict_entry_add(st.user, key, ODICT_OBJECT, ue);
	if (err)
		goto out;

	/* a change that did not reach the disk is not acknowledged as
	   saved, but it takes effect and stays for the next save */
	serr = save_user();

	err = merge();
	if (err)
		goto out;

	settings_changed();

	if (st.prov && st.uploadh)
		st.uploadh();

	if (serr) {
		*codep = "not_saved";
		err = serr;
	}

 out:
	mem_deref(ue);
	return err;
}


/**
 * Set a user setting to a text from inside the core
 *
 * @param key   Setting key
 * @param text  Value
 *
 * @return 0 if success, otherwise errorcode
 */
int settings_set_string(const char *key, const char *text)
{
	struct odict *p = NULL;
	const char *code = NULL;
	int err;

	if (!key || !text)
		return EINVAL;

	err = odict_alloc(&p, 4);
	if (err)
		return err;

	err  = odict_entry_add(p, "key", ODICT_STRING, key);
	err |= odict_entry_add(p, "value", ODICT_STRING, text);
	if (!err)
		err = settings_set(p, &code);

	mem_deref(p);
	return err;
}


/**
 * Watch the settings: h runs after every change, after the watches added
 * before it (do-not-disturb and the call recorder add theirs)
 *
 * @param w  The part's static watch record
 * @param h  What re-applies that part's settings
 */
void settings_watch(struct SettingsWatch *w, settings_changed_h *h)
{
	if (!w || !h)
		return;

	list_unlink(&w->le);
	w->h = h;
	list_append(&watches, &w->le, w);
}


void settings_unwatch(struct SettingsWatch *w)
{
	if (w)
		list_unlink(&w->le);
}


/**
 * Emit "settings.changed" with the whole map and re-apply what depends on
 * settings: the watches in their order, then the audio processing and the
 * jitter buffer
 */
void settings_changed(void)
{
	struct odict *ev = NULL;

	if (st.map && 0 == core_event_new(&ev, "settings.changed")) {
		if (odict_entry_add(ev, "settings", ODICT_OBJECT, st.map))
			ev = (struct odict *)mem_deref(ev);
		core_event_emit(ev);
	}

	for (struct le *le = watches.head; le; ) {
		const struct SettingsWatch *w =
			(const struct SettingsWatch *)le->data;

		le = le->next;   /* a watcher may withdraw itself */
		w->h();
	}
	core_apply_noise_reduction();
	core_apply_jitter_buffer();
}


/**
 * Replace the provisioned layer
 *
 * @param prov  Object of key -> {v, lock, edit, hide, src}, or NULL when
 *              provisioning ended
 */
void settings_set_provisioned(const struct odict *prov)
{
	st.prov = (struct odict *)mem_deref(st.prov);

	if (prov) {
		std::vector<std::string> drop;
		struct le *le;

		if (json_copy(&st.prov, prov))
			warning("settings: provisioned layer lost\n");

		for (le = st.user ? st.user->lst.head : NULL; le;
		     le = le->next) {
			const struct odict_entry *e =
				(const struct odict_entry *)le->data;
			const struct odict_entry *pe;
			bool keep = false;

			if (is_object(e) &&
			    entry_bool(e->u.odict, "pending", false)) {
				pe = st.prov ? odict_lookup(st.prov, e->key)
					: NULL;
				keep = !is_object(pe) ||
					(entry_bool(pe->u.odict, "edit", false)
					 && !entry_bool(pe->u.odict, "lock",
							false));
			}

			if (!keep)
				drop.push_back(e->key);
		}

		for (const auto &k : drop)
			odict_entry_del(st.user, k.c_str());
		if (!drop.empty())
			(void)save_user();
	}

	(void)merge();
}


/**
 * The pending user changes
 *
 * @param arrp  Returned array of {key, reset|value, changed_at}; NULL when
 *              nothing is pending
 *
 * @return 0 if success, otherwise errorcode
 */
int settings_pending(struct odict **arrp)
{
	struct odict *arr = NULL;
	unsigned n = 0;
	struct le *le;
	int err;

	if (!arrp)
		return EINVAL;

	*arrp = NULL;

	err = odict_alloc(&arr, 8);
	if (err)
		return err;

	for (le = st.user ? st.user->lst.head : NULL; le && !err;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const struct odict_entry *v, *t;
		struct odict *item = NULL;
		char idx[16];

		if (!is_object(e) || !entry_bool(e->u.odict, "pending", false))
			continue;

		err = odict_alloc(&item, 4);
		if (err)
			break;

		err |= odict_entry_add(item, "key", ODICT_STRING, e->key);
		v = odict_lookup(e->u.odict, "value");
		if (v)
			err |= json_add_copy(item, "value", v);
		else
			err |= odict_entry_add(item, "reset", ODICT_BOOL,
					       true);
		t = odict_lookup(e->u.odict, "changed_at");
		if (t)
			err |= json_add_copy(item, "changed_at", t);

		(void)re_snprintf(idx, sizeof(idx), "%u", n++);
		if (!err)
			err = odict_entry_add(arr, idx, ODICT_OBJECT, item);
		mem_deref(item);
	}

	if (err || !n)
		mem_deref(arr);
	else
		*arrp = arr;

	return err;
}


static int mark_accepted(const char *key)
{
	const struct odict_entry *e = odict_lookup(st.user, key);
	struct odict *copy = NULL;
	struct le *le;
	int err;

	if (!is_object(e))
		return 0;

	if (!odict_lookup(e->u.odict, "value")) {
		odict_entry_del(st.user, key);
		return 0;
	}

	err = odict_alloc(&copy, 4);
	for (le = e->u.odict->lst.head; le && !err; le = le->next) {
		const struct odict_entry *m =
			(const struct odict_entry *)le->data;

		if (!strcmp(m->key, "pending"))
			err = odict_entry_add(copy, "pending", ODICT_BOOL,
					      false);
		else
			err = json_add_copy(copy, m->key, m);
	}

	if (!err) {
		std::string k = key;

		odict_entry_del(st.user, k.c_str());
		err = odict_entry_add(st.user, k.c_str(), ODICT_OBJECT, copy);
	}

	mem_deref(copy);
	return err;
}


/**
 * Apply the provider's answer to uploaded changes
 *
 * @param accepted  Array of accepted keys (texts), or NULL
 * @param rejected  Array of {key, code, effective}, or NULL
 */
void settings_upload_result(const struct odict *accepted,
			    const struct odict *rejected)
{
	struct le *le;

	for (le = accepted ? accepted->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (e->type == ODICT_STRING)
			(void)mark_accepted(e->u.str);
	}

	for (le = rejected ? rejected->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const struct odict_entry *eff, *code;
		struct odict *ev = NULL;
		const char *key;

		if (!is_object(e))
			continue;

		key = odict_string(e->u.odict, "key");
		if (!key)
			continue;

		std::string k = key;
		odict_entry_del(st.user, k.c_str());

		code = odict_lookup(e->u.odict, "code");
		eff = odict_lookup(e->u.odict, "effective");

		if (0 == core_event_new(&ev, "settings.rejected")) {
			int err = odict_entry_add(ev, "key", ODICT_STRING,
						  k.c_str());
			if (code && code->type == ODICT_STRING)
				err |= json_add_copy(ev, "code", code);
			if (is_object(eff))
				err |= json_add_copy(ev, "effective", eff);
			if (err)
				ev = (struct odict *)mem_deref(ev);
			core_event_emit(ev);
		}

		if (is_object(eff) && st.prov) {
			odict_entry_del(st.prov, k.c_str());
			(void)json_add_copy(st.prov, k.c_str(), eff);
		}
	}

	(void)save_user();
	(void)merge();
	settings_changed();
}


void settings_set_upload_handler(settings_upload_h *uh)
{
	st.uploadh = uh;
}


/* "settings.list" {} -> {settings} */
static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	struct odict *r = NULL;
	int err;

	(void)params;
	(void)codep;

	err = odict_alloc(&r, 4);
	if (err)
		return err;

	err = odict_entry_add(r, "settings", ODICT_OBJECT, st.map);
	if (err)
		mem_deref(r);
	else
		*resultp = r;

	return err;
}


static int cmd_set(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	(void)resultp;

	return settings_set(params, codep);
}


static const struct cmd_row rows[] = {
	{"settings.list", cmd_list},
	{"settings.set",  cmd_set},
};


/**
 * Build the layers (defaults, platform settings, the user's file), merge
 * and register the commands
 *
 * @return 0 if success, otherwise errorcode
 */
int settings_init(void)
{
	const struct odict_entry *pe;
	int err;

	err = build_defaults();
	if (err)
		goto out;

	pe = core_options() ? odict_lookup(core_options(),
					   "platform_settings") : NULL;
	if (is_object(pe)) {
		err = json_copy(&st.platform, pe->u.odict);
		if (err)
			goto out;
	}

	if (!str_isset(store_dir()) ||
	    store_load(SETTINGS_FILE, &st.user)) {
		err = odict_alloc(&st.user, MAP_HASH);
		if (err)
			goto out;
	}

	/* a user value an older version took for a provider's key is
	   dropped (the file loses it with the next save) */
	for (const char *k : provider_keys)
		odict_entry_del(st.user, k);

	err = merge();
	if (err)
		goto out;

	cmd_register(&st.tbl, rows, ARRAY_SIZE(rows));

 out:
	if (err)
		settings_close();

	return err;
}


void settings_close(void)
{
	cmd_unregister(&st.tbl);

	st.defaults = (struct odict *)mem_deref(st.defaults);
	st.platform = (struct odict *)mem_deref(st.platform);
	st.prov = (struct odict *)mem_deref(st.prov);
	st.user = (struct odict *)mem_deref(st.user);
	st.map = (struct odict *)mem_deref(st.map);
	st.uploadh = NULL;
}
