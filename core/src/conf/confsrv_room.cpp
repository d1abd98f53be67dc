/**
 * @file confsrv_room.cpp  Server conference: the ready room's "conference"
 *                         subscription, its participant list, and the
 *                         removal of a participant by REFER with
 *                         "method=BYE"
 *
 * A participant is named after the call that was transferred in: each
 * transfer leaves a pending name, and the first new entity of a
 * notification takes the oldest one (the room often shows a transferred
 * call only as "Outbound Call").
 */
#include <string.h>
#include <string>
#include <vector>
#include <deque>
#include <new>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sub.h"
#include "core_int.h"
#include "conf/conf.h"
#include "conf/conf_int.h"


struct Participant {
	std::string id, name, status;
	bool self;
};

/* One "conference.remove" in progress; freed when its REFER's
 * subscription ends */
struct Removal {
	struct evsub *sub;
	std::string participant;
};

static struct {
	struct ua *line;
	std::string uri, id;
	struct evsub *sub;
	uint32_t last_version;
	std::deque<std::string> pending;
	std::vector<std::pair<std::string, std::string>> identified;
	std::vector<Participant> parts;
	std::vector<Removal *> removals;
} rm;


static void removal_free(Removal *r)
{
	for (auto it = rm.removals.begin(); it != rm.removals.end(); ++it) {
		if (*it == r) {
			rm.removals.erase(it);
			break;
		}
	}
	mem_deref(r->sub);
	delete r;
}


void confsrv_room_reset(void)
{
	rm.sub = (struct evsub *)mem_deref(rm.sub);
	while (!rm.removals.empty())
		removal_free(rm.removals.back());
	rm.line = NULL;
	rm.uri.clear();
	rm.id.clear();
	rm.last_version = 0;
	rm.pending.clear();
	rm.identified.clear();
	rm.parts.clear();
}


int confsrv_room_pending_add(const char *name)
{
	try {
		rm.pending.push_back(name ? name : "");
	}
	catch (...) {
		return ENOMEM;
	}

	return 0;
}


void confsrv_room_pending_drop_newest(void)
{
	if (!rm.pending.empty())
		rm.pending.pop_back();
}


static const std::string *identified_name(const char *entity)
{
	for (const auto &p : rm.identified)
		if (p.first == entity)
			return &p.second;
	return NULL;
}


/* The name of a participant that is not the local user */
static std::string name_of(const struct confinfo_user *u)
{
	const std::string *known = identified_name(u->entity);
	std::string name;

	if (known)
		return known->empty() ? u->display : *known;
	if (rm.pending.empty())
		return u->display;

	name = rm.pending.front();
	rm.pending.pop_front();
	if (u->display[0] && str_casecmp(u->display, "Outbound Call"))
		name = u->display;
	rm.identified.emplace_back(u->entity, name);

	return name.empty() ? u->display : name;
}


/**
 * Take one notification's participant list (a lower non-zero version
 * than the last is ignored)
 *
 * @param ci  The parsed body
 */
void confsrv_room_apply(const struct confinfo *ci)
{
	std::vector<Participant> parts;

	if (!ci)
		return;
	if (ci->version && ci->version < rm.last_version)
		return;
	rm.last_version = ci->version;

	try {
		for (size_t i = 0; i < ci->userc; i++) {
			const struct confinfo_user *u = &ci->userv[i];
			bool self = !rm.id.empty() &&
				strstr(u->entity, rm.id.c_str());

			parts.push_back({u->entity,
					 self ? std::string(u->display)
					 : name_of(u), u->status, self});
		}
	}
	catch (...) {
		return;
	}

	rm.parts.swap(parts);
	conference_changed();
}


static void notify_handler(const struct sip_msg *msg, void *arg)
{
	struct confinfo *ci;
	(void)arg;

	if (!rm.sub)
		return;

	ci = new (std::nothrow) confinfo;
	if (!ci)
		return;
	if (!confinfo_parse(ci, (const char *)mbuf_buf(msg->mb),
			    mbuf_get_left(msg->mb)))
		confsrv_room_apply(ci);
	delete ci;
}


static void close_handler(int err, uint16_t scode, void *arg)
{
	(void)arg;

	info("confsrv: list subscription closed: %m (%u)\n", err, scode);
	rm.sub = (struct evsub *)mem_deref(rm.sub);
}


/**
 * The room is known: subscribe to its participant list
 *
 * @param line  The conference line
 * @param uri   Room URI
 * @param id    Room id ("adhoc-..."), may be empty
 *
 * @return 0 if the SUBSCRIBE went out, otherwise errorcode
 */
int confsrv_room_start(struct ua *line, const char *uri, const char *id)
{
	static const struct evsub_prm base = {
		"conference", NULL, CONFSRV_EXPIRES,
		"Accept: application/conference-info+xml\r\n", NULL,
	};
	struct evsub_prm prm = base;

	rm.sub = (struct evsub *)mem_deref(rm.sub);
	rm.line = line;
	rm.uri = uri ? uri : "";
	rm.id = id ? id : "";

	prm.target = uri;

	return evsub_alloc(&rm.sub, line, &prm, notify_handler,
			   close_handler, NULL);
}


int confsrv_room_participants(struct odict *arr)
{
	unsigned i = 0;
	int err = 0;

	for (const Participant &p : rm.parts) {
		struct odict *o = NULL;
		char key[16];

		(void)re_snprintf(key, sizeof(key), "%u", i++);
		err = odict_alloc(&o, 8);
		if (err)
			break;
		err  = odict_entry_add(o, "id", ODICT_STRING, p.id.c_str());
		err |= odict_entry_add(o, "name", ODICT_STRING,
				       p.name.c_str());
		err |= odict_entry_add(o, "status", ODICT_STRING,
				       p.status.c_str());
		err |= odict_entry_add(o, "self", ODICT_BOOL, p.self);
		if (!err)
			err = odict_entry_add(arr, key, ODICT_OBJECT, o);
		mem_deref(o);
		if (err)
			break;
	}

	return err;
}


static void emit_remove_failed(const std::string &participant,
			       uint16_t code)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "conference.remove_failed"))
		return;
	err  = odict_entry_add(ev, "participant", ODICT_STRING,
			       participant.c_str());
	err |= odict_entry_add(ev, "code", ODICT_INT, (int64_t)code);
	if (err)
		ev = (struct odict *)mem_deref(ev);
	core_event_emit(ev);
}


/* A NOTIFY of the removal's REFER: a sipfrag status line */
static void remove_notify(const struct sip_msg *msg, void *arg)
{
	Removal *r = (Removal *)arg;
	struct pl code, reason;
	uint32_t scode;

	if (re_regex((const char *)mbuf_buf(msg->mb), mbuf_get_left(msg->mb),
		     "SIP/2.0 [0-9]+[^\r\n]*", &code, &reason))
		return;

	scode = pl_u32(&code);
	info("confsrv: removing %s: %r\n", r->participant.c_str(), &code);
	if (scode >= 300)
		emit_remove_failed(r->participant, (uint16_t)scode);
}


static void remove_close(int err, uint16_t scode, void *arg)
{
	Removal *r = (Removal *)arg;

	/* ECONNRESET: the room ended the subscription, the normal end */
	if ((err && err != ECONNRESET) || scode >= 300)
		warning("confsrv: remove %s: %m (%u)\n",
			r->participant.c_str(), err, scode);
	/* a REFER the room refused outright fails the removal as well */
	if (scode >= 300)
		emit_remove_failed(r->participant, scode);

	removal_free(r);
}


/**
 * Remove a participant: REFER to the room naming it with "method=BYE"
 *
 * @param participant  The participant's entity
 * @param codep        Short error code on failure
 *
 * @return 0, ENOENT ("not_found"), EINVAL or the request's error
 */
int confsrv_room_remove(const char *participant, const char **codep)
{
	struct evsub_prm prm = {"refer", NULL, 0, NULL, "REFER"};
	const Participant *found = NULL;
	char *hdrs = NULL;
	Removal *r;
	int err;

	for (const Participant &p : rm.parts)
		if (!p.self && p.id == participant)
			found = &p;
	if (!found) {
		*codep = "not_found";
		return ENOENT;
	}
	/* the entity goes into a header: no line breaks or angle brackets */
	if (strpbrk(participant, "<>\r\n"))
		return EINVAL;

	err = re_sdprintf(&hdrs, "Refer-To: <%s;method=BYE>\r\n"
			  "Referred-By: <%s>\r\n", participant,
			  account_aor(ua_account(rm.line)));
	if (err)
		return err;

	r = new (std::nothrow) Removal{NULL, participant};
	if (!r) {
		mem_deref(hdrs);
		return ENOMEM;
	}

	prm.target = rm.uri.c_str();
	prm.hdrs = hdrs;
	try {
		rm.removals.push_back(r);
	}
	catch (...) {
		delete r;
		mem_deref(hdrs);
		return ENOMEM;
	}

	err = evsub_alloc(&r->sub, rm.line, &prm, remove_notify,
			  remove_close, r);
	mem_deref(hdrs);
	if (err)
		removal_free(r);

	return err;
}
