/**
 * @file keys_layout.cpp  The key layout: the provider's placements for this
 *                        softphone, else line keys, busy-lamp keys for the
 *                        watched contact numbers and, when the server
 *                        reports its orbit, one park key
 */
#include <string.h>
#include <algorithm>
#include <map>
#include <new>
#include "contacts/contacts.h"
#include "keys/keys_int.h"


static const char *text(const struct odict *o, const char *name)
{
	const char *s = o ? odict_string(o, name) : NULL;

	return s ? s : "";
}


static bool number_of(const struct odict *o, const char *name, int64_t *vp)
{
	const struct odict_entry *e = o ? odict_lookup(o, name) : NULL;

	if (!e)
		return false;
	if (e->type == ODICT_INT)
		*vp = e->u.integer;
	else if (e->type == ODICT_DOUBLE)
		*vp = (int64_t)e->u.dbl;
	else
		return false;

	return true;
}


struct builder {
	const keys_input &in;
	keys_layout &out;
	unsigned slot;           /* slot of the key being made */
	std::string label;       /* the placement's label, or "" */
};


/* Lamp of a target on the default account, as a state word: "ringing",
   "busy" ("parked" for park keys), "idle" or "unknown" */
static void lamp_state(builder &b, phone_key &k, const char *target,
		       const char *busy, bool ring)
{
	unsigned count = 0;
	bool ringing = false;

	if (!b.in.lamp ||
	    !b.in.lamp(b.in.default_account.c_str(), target, &count,
		       &ringing)) {
		k.state = "unknown";
		return;
	}

	k.calls = count;
	if (ring && ringing)
		k.state = "ringing";
	else
		k.state = count ? busy : "idle";
}


/* A lamp target joins the list once; beyond the cap it is counted, left
   out, and its key shows "unknown" */
static bool target_add(builder &b, const std::string &t)
{
	auto &v = b.out.targets;

	if (std::find(v.begin(), v.end(), t) != v.end())
		return true;
	if (v.size() >= KEYS_TARGETS_MAX) {
		++b.out.targets_left;
		return false;
	}
	v.push_back(t);

	return true;
}


static void key_add(builder &b, phone_key &k)
{
	if (b.out.keys.size() >= KEYS_MAX)
		return;
	k.slot = b.slot;
	b.out.keys.push_back(k);
}


/* The registering line with a line number; for 1 also the first without */
static const keys_line *line_find(const keys_input &in, uint32_t n)
{
	for (const keys_line &l : in.lines)
		if (l.line == n)
			return &l;

	if (n == 1)
		for (const keys_line &l : in.lines)
			if (!l.line)
				return &l;

	return NULL;
}


static void line_key(builder &b, uint32_t n, const keys_line *l)
{
	phone_key k{};
	unsigned count = 0;
	bool ringing = false;

	k.mode = "line";
	k.line = n;
	if (l)
		k.account = l->account;

	if (!b.label.empty())
		k.label = b.label;
	else if (l && !l->display_name.empty())
		k.label = l->display_name;
	else if (l && !l->user.empty())
		k.label = l->user;
	else if (l)
		k.label = l->aor;

	if (!l || !l->registered)
		k.state = "offline";
	else if (!b.in.lamp ||
		 !b.in.lamp(l->account.c_str(), "", &count, &ringing))
		k.state = "unknown";
	else {
		k.calls = count;
		k.state = ringing ? "ringing" : count ? "busy" : "idle";
	}

	key_add(b, k);
}


static const struct odict *phone_pick(const struct odict *rec,
				      const char *phone_id)
{
	const struct odict_entry *e = odict_get_type(rec, ODICT_ARRAY,
						     "phones");
	const char *want = str_isset(phone_id) ? phone_id
		: text(rec, "primary_phone");
	const struct odict *first = NULL;

	if (!e)
		return NULL;

	for (struct le *le = e->u.odict->lst.head; le; le = le->next) {
		const struct odict_entry *p = (struct odict_entry *)le->data;

		if (p->type != ODICT_OBJECT)
			continue;
		if (!first)
			first = p->u.odict;
		if (*want && !strcmp(text(p->u.odict, "id"), want))
			return p->u.odict;
	}

	return str_isset(phone_id) ? NULL : first;
}


static std::string dial_text(const char *src)
{
	std::string s;

	for (; src && *src && s.size() < KEYS_DIAL_MAX; src++)
		if (strchr("0123456789*#+", *src))
			s += *src;

	return s;
}


static std::string contact_label(const struct odict *rec)
{
	const std::string first = text(rec, "first_name");
	const std::string last = text(rec, "last_name");

	if (str_isset(text(rec, "display_name")))
		return text(rec, "display_name");
	if (!first.empty() && !last.empty())
		return first + " " + last;
	if (!first.empty() || !last.empty())
		return first + last;

	return text(rec, "company");
}


static void contact_key(builder &b, const char *mode, const char *cid,
			const char *pid, const char *number)
{
	const struct odict *rec = NULL;
	phone_key k{};

	if (str_isset(cid)) {
		const struct odict *ph;

		rec = contacts_find(cid);
		ph = rec ? phone_pick(rec, pid) : NULL;
		if (!ph)
			return;
		k.number = dial_text(str_isset(text(ph, "ext"))
				     ? text(ph, "ext") : text(ph, "number"));
		k.contact_id = cid;
		k.phone_id = str_isset(pid) ? pid : text(ph, "id");
	}
	else {
		k.number = dial_text(number);
	}
	if (k.number.empty())
		return;

	k.mode = mode;
	k.label = b.label;
	if (k.label.empty() && rec)
		k.label = contact_label(rec);
	if (k.label.empty())
		k.label = k.number;
	k.account = b.in.default_account;

	if (!strcmp(mode, "blf")) {
		k.target = k.number;
		if (target_add(b, k.target))
			lamp_state(b, k, k.target.c_str(), "busy", true);
		else
			k.state = "unknown";
	}

	key_add(b, k);
}


static bool orbit_valid(const std::string &o)
{
	if (o.empty() || o.size() > KEYS_ORBIT_MAX)
		return false;

	return std::all_of(o.begin(), o.end(), [](char c) {
		return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
	});
}


/* A park key; the automatic one (guessed, not placed by the provider's
   configuration) only while the server reports its orbit: a plain SIP
   server has no park, and a key it never answers for would only refuse */
static void park_key(builder &b, const char *orbit, bool guessed = false)
{
	phone_key k{};

	k.orbit = str_isset(orbit) ? orbit : "default";
	if (k.orbit == "_self") {
		const keys_line *l = line_find(b.in, 1);
		k.orbit = l ? l->user : "";
	}
	if (!orbit_valid(k.orbit))
		return;

	k.mode = "park";
	k.target = "park+orstd-park-" + k.orbit;
	k.label = b.label.empty() ? "Park" : b.label;
	k.account = b.in.default_account;
	if (target_add(b, k.target))
		lamp_state(b, k, k.target.c_str(), "parked", false);
	else
		k.state = "unknown";

	if (guessed && k.state == "unknown")
		return;

	key_add(b, k);
}


/* The placements for this softphone, by slot (the first of a slot) */
static std::map<int64_t, const struct odict *> placed_for(const keys_input &in)
{
	std::map<int64_t, const struct odict *> m;

	if (!in.placements)
		return m;

	for (struct le *le = in.placements->lst.head; le; le = le->next) {
		const struct odict_entry *e = (struct odict_entry *)le->data;
		const char *dev;
		int64_t slot;

		if (e->type != ODICT_OBJECT)
			continue;
		dev = text(e->u.odict, "device");
		if (!*dev || (dev != in.device_id && dev != in.endpoint_id))
			continue;
		if (!number_of(e->u.odict, "slot", &slot) || slot <= 0 ||
		    slot > UINT32_MAX)
			continue;
		m.emplace(slot, e->u.odict);
	}

	return m;
}


static void from_placements(builder &b,
			    const std::map<int64_t, const struct odict *> &m)
{
	for (const auto &kv : m) {
		const struct odict *p = kv.second;
		const std::string mode = text(p, "mode");
		int64_t line = 0;

		b.slot = (unsigned)kv.first;
		b.label = text(p, "label");

		if (mode == "line" && number_of(p, "line", &line) &&
		    line > 0 && line <= UINT32_MAX)
			line_key(b, (uint32_t)line,
				 line_find(b.in, (uint32_t)line));
		else if (mode == "park")
			park_key(b, text(p, "orbit"));
		else if (mode == "blf" || mode == "speed")
			contact_key(b, mode.c_str(), text(p, "contact_id"),
				    text(p, "phone_id"), text(p, "number"));
	}
}


struct watched {
	std::string cid, pid;
	int64_t sd;
};


static void overlay_h(const char *cid, const char *pid, void *arg)
{
	auto *v = (std::vector<watched> *)arg;
	int64_t bw = 0, sd = 0;

	if (!contacts_overlay_int(cid, pid, "bw", &bw) || !bw)
		return;
	if (!contacts_overlay_int(cid, pid, "sd", &sd) || sd <= 0)
		sd = INT64_MAX;

	v->push_back({cid, pid ? pid : "", sd});
}


static void automatic(builder &b)
{
	std::vector<watched> v;

	b.label.clear();
	for (const keys_line &l : b.in.lines) {
		++b.slot;
		line_key(b, l.line, &l);
	}

	contacts_each_overlay(overlay_h, &v);
	std::stable_sort(v.begin(), v.end(), [](const watched &x,
						const watched &y) {
		return x.sd < y.sd;
	});
	for (const watched &w : v) {
		if (b.out.keys.size() >= KEYS_MAX)
			break;
		++b.slot;
		contact_key(b, "blf", w.cid.c_str(), w.pid.c_str(), NULL);
		if (b.out.keys.empty() || b.out.keys.back().slot != b.slot)
			--b.slot;   /* no key: the slot stays free */
	}

	if (!b.in.default_account.empty()) {
		++b.slot;
		park_key(b, "default", true);
	}
}


/**
 * Lay the keys out
 *
 * @param out  The layout
 * @param in   Lines, default account, device ids, placements and lamps
 *
 * @return 0 if success, ENOMEM
 */
int keys_layout_build(keys_layout &out, const keys_input &in)
{
	try {
		builder b{in, out, 0, ""};
		const auto m = placed_for(in);

		out = keys_layout{};
		out.placed = !m.empty();
		if (out.placed)
			from_placements(b, m);
		else
			automatic(b);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	return 0;
}


static int key_object(struct odict **op, const phone_key &k)
{
	struct odict *o = NULL;
	const bool contact = k.mode == "blf" || k.mode == "speed";
	int err;

	err = odict_alloc(&o, 16);
	if (err)
		return err;

	err |= odict_entry_add(o, "slot", ODICT_INT, (int64_t)k.slot);
	err |= odict_entry_add(o, "mode", ODICT_STRING, k.mode.c_str());
	err |= odict_entry_add(o, "label", ODICT_STRING, k.label.c_str());
	if (k.mode == "line" && k.line)
		err |= odict_entry_add(o, "line", ODICT_INT, (int64_t)k.line);
	if (contact) {
		err |= odict_entry_add(o, "number", ODICT_STRING,
				       k.number.c_str());
		if (!k.contact_id.empty())
			err |= odict_entry_add(o, "contact_id", ODICT_STRING,
					       k.contact_id.c_str());
		if (!k.phone_id.empty())
			err |= odict_entry_add(o, "phone_id", ODICT_STRING,
					       k.phone_id.c_str());
	}
	if (k.mode == "park") {
		err |= odict_entry_add(o, "orbit", ODICT_STRING,
				       k.orbit.c_str());
		err |= odict_entry_add(o, "target", ODICT_STRING,
				       k.target.c_str());
	}
	if (!k.account.empty())
		err |= odict_entry_add(o, "account", ODICT_STRING,
				       k.account.c_str());
	if (k.mode == "blf")
		err |= odict_entry_add(o, "target", ODICT_STRING,
				       k.target.c_str());
	if (k.mode != "speed") {
		err |= odict_entry_add(o, "state", ODICT_STRING,
				       k.state.c_str());
		if (k.calls)
			err |= odict_entry_add(o, "calls", ODICT_INT,
					       (int64_t)k.calls);
	}

	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}


/**
 * The layout's keys as a JSON array
 *
 * @param arrp  The array
 * @param l     The layout
 *
 * @return 0 if success, otherwise errorcode
 */
int keys_layout_array(struct odict **arrp, const keys_layout &l)
{
	struct odict *arr = NULL;
	unsigned ix = 0;
	int err;

	err = odict_alloc(&arr, KEYS_MAX);
	for (const phone_key &k : l.keys) {
		struct odict *o = NULL;
		char key[16];

		if (err)
			break;
		err = key_object(&o, k);
		(void)re_snprintf(key, sizeof(key), "%u", ix++);
		if (!err)
			err = odict_entry_add(arr, key, ODICT_OBJECT, o);
		mem_deref(o);
	}

	if (err)
		mem_deref(arr);
	else
		*arrp = arr;

	return err;
}
