/**
 * @file contacts_overlay.cpp  Contact books: the per-number attributes
 * (overlays) of the user, this device and the profile, their merge and the
 * look-ups of the keys
 */
#include <string.h>
#include <set>
#include <string>
#include "baresip.h"
#include "prov/prov.h"
#include "runtime/json.h"
#include "contacts.h"
#include "contacts_int.h"


static std::string overlay_key(const char *scope, const char *contact,
			       const char *phone)
{
	return std::string(scope) + "|" + contact + "|" + phone;
}


/* The integer attributes of an overlay, copied into attrs */
static int copy_ints(struct odict *attrs, const struct odict *ov,
		     const struct odict *skip)
{
	const struct odict_entry *a = odict_get_type(ov, ODICT_OBJECT,
						     "attrs");
	int err = 0;

	for (const struct le *le = a ? a->u.odict->lst.head : NULL;
	     le && !err; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type != ODICT_INT || (skip && odict_lookup(skip, x->key)))
			continue;
		if (odict_lookup(attrs, x->key))
			continue;
		err = odict_entry_add(attrs, x->key, ODICT_INT, x->u.integer);
	}

	return err;
}


/**
 * Apply an overlay: one from the server (with "seq") replaces the stored
 * one of its key, or removes it when "deleted"; a local one is merged
 * into the stored one, its null attributes removing old values
 *
 * @param ov  Overlay object
 *
 * @return 0 if success, EINVAL without scope or contact, ENOMEM
 */
int contacts_apply_overlay(const struct odict *ov)
{
	const char *scope = contacts_text(ov, "scope");
	const char *contact = contacts_text(ov, "contact_id");
	const char *phone = contacts_text(ov, "phone_id");
	const struct odict_entry *seq, *del, *nattrs;
	struct odict *merged = NULL, *attrs = NULL, *old = NULL;
	std::string key;
	int err;

	if (!*scope || !*contact)
		return EINVAL;

	try {
		key = overlay_key(scope, contact, phone);
		auto it = ct.overlays.find(key);
		old = it == ct.overlays.end() ? NULL : it->second;
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	seq = odict_lookup(ov, "seq");
	if (seq) {
		del = odict_get_type(ov, ODICT_BOOL, "deleted");
		if (del && del->u.boolean) {
			ct.overlays.erase(key);
			mem_deref(old);
			return 0;
		}
		merged = (struct odict *)mem_ref((void *)ov);
		goto store;
	}

	nattrs = odict_get_type(ov, ODICT_OBJECT, "attrs");
	err  = odict_alloc(&merged, 8);
	err |= odict_alloc(&attrs, 8);
	if (err)
		goto out;

	/* the stored values the new overlay does not name, then its own
	   integers (a null one names a value and so removes it) */
	err = copy_ints(attrs, old, nattrs ? nattrs->u.odict : NULL);
	if (!err)
		err = copy_ints(attrs, ov, NULL);

	err |= odict_entry_add(merged, "scope", ODICT_STRING, scope);
	err |= odict_entry_add(merged, "contact_id", ODICT_STRING, contact);
	if (*phone)
		err |= odict_entry_add(merged, "phone_id", ODICT_STRING, phone);
	if (old && (seq = odict_lookup(old, "seq")))
		err |= json_add_copy(merged, "seq", seq);
	err |= odict_entry_add(merged, "attrs", ODICT_OBJECT, attrs);
	if (err)
		goto out;

 store:
	try {
		ct.overlays[key] = merged;
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
		goto out;
	}
	mem_deref(old);
	merged = NULL;
	err = 0;

 out:
	mem_deref(attrs);
	mem_deref(merged);
	return err;
}


static bool attr_of(const std::string &key, const char *name, int64_t *valp)
{
	auto it = ct.overlays.find(key);
	const struct odict_entry *a, *v;

	if (it == ct.overlays.end())
		return false;

	a = odict_get_type(it->second, ODICT_OBJECT, "attrs");
	v = a ? odict_get_type(a->u.odict, ODICT_INT, name) : NULL;
	if (!v)
		return false;

	*valp = v->u.integer;
	return true;
}


bool contacts_overlay_int(const char *contact_id, const char *phone_id,
			  const char *name, int64_t *valp)
{
	const char *dev = prov_device_id();
	const std::string scopes[3] = {
		std::string("device:") + (dev ? dev : ""),
		std::string("profile:") + contacts_text(ct.capabilities,
							"profile"),
		"user",
	};

	if (!str_isset(contact_id) || !name || !valp)
		return false;

	for (const std::string &s : scopes) {
		if (str_isset(phone_id) &&
		    attr_of(overlay_key(s.c_str(), contact_id, phone_id), name,
			    valp))
			return true;
		if (attr_of(overlay_key(s.c_str(), contact_id, ""), name, valp))
			return true;
	}

	return false;
}


void contacts_each_overlay(contacts_overlay_h *eh, void *arg)
{
	std::set<std::string> seen;

	if (!eh)
		return;

	for (auto &kv : ct.overlays) {
		const char *cid = contacts_text(kv.second, "contact_id");
		const char *pid = contacts_text(kv.second, "phone_id");
		const std::string pair = std::string(cid) + "|" + pid;

		if (contacts_index(cid) < 0 || seen.count(pair))
			continue;

		seen.insert(pair);
		eh(cid, *pid ? pid : NULL, arg);
	}
}
