"""The provider fake's contact service (used by provider_fake.Provider).

POST "/v1/contacts/changes" {changes} applies "create", "patch", "delete"
and "overlay" changes and answers {accepted, rejected, seq}; GET
"/v1/contacts?since=N" answers what changed after counter N, a page at a
time: {full, more, seq, contacts, overlays, books, placements,
capabilities}. Every change bumps `seq` and stamps the record (its `seq`
member) or overlay with it; removed contacts come back as {id, deleted
true} to a `since` above their removal. `full` is true for since=0 (the
answer then lists every contact, so a client drops what it held first).

Control: POST /_fake/contacts with any of
  contacts   [..]   replace every contact (each stamped in order)
  add        [..]   add or replace contacts
  remove     [ids]  remove contacts
  books      [..]   the books array of every answer
  overlays   [..]   add or replace overlays (`deleted` true removes)
  placements [..], capabilities {..}  included in every answer
  page       n      contacts per answer page (default 500)
  reject     {id: code}  changes of these contact ids are rejected
  lost       {id: [..]}  accepted with this `lost` array
  merged     {id: text}  accepted with this `merged_into`
  missing    bool   GET answers 404 (the service is not offered)
  down       bool   both requests answer 503
  hold       {since: ms}  a GET from that counter is answered this late;
                    {"post": ms} holds every POST that long before it is applied;
                    "held" instead of ms: until the test changes that hold;
                    {"posts_answered": n} answers the first n POSTs and holds
                    each later one until the test changes that hold
GET /_fake/contacts: {seq, contacts, overlays, batches (the number of
changes of each POST, in order), changes (every change received), gets
(the `since` of every GET), posts (POSTs received, held ones included)}.
"""
import asyncio
import copy

from aiohttp import web

HELD = "held"


def _key(ov):
    return (ov.get("scope"), ov.get("contact_id"), ov.get("phone_id") or "")


class ContactService:
    def __init__(self):
        self.seq = 0
        self.contacts = {}      # id -> record (its "seq" is the stamp)
        self.deleted = {}       # id -> seq of the removal
        self.overlays = {}      # (scope, contact, phone) -> overlay with seq
        self.books = []
        self.placements = None
        self.capabilities = None
        self.page = 500
        self.reject = {}
        self.lost = {}
        self.merged = {}
        self.missing = False
        self.down = False
        self.hold = {}
        self.batches = []
        self.changes = []
        self.gets = []
        self.posts = 0          # POSTs received, counted on arrival

    def bump(self):
        self.seq += 1
        return self.seq

    def put(self, rec):
        rec = copy.deepcopy(rec)
        rec["seq"] = self.bump()
        self.contacts[rec["id"]] = rec
        self.deleted.pop(rec["id"], None)

    def remove(self, ident):
        if self.contacts.pop(ident, None) is None:
            return False
        self.deleted[ident] = self.bump()
        return True

    def put_overlay(self, ov):
        ov = copy.deepcopy(ov)
        old = self.overlays.get(_key(ov))
        attrs = dict(old["attrs"]) if old else {}
        for k, v in (ov.get("attrs") or {}).items():
            if v is None:
                attrs.pop(k, None)
            else:
                attrs[k] = v
        ov["attrs"] = attrs
        ov["seq"] = self.bump()
        self.overlays[_key(ov)] = ov

    def control(self, body):
        if "contacts" in body:
            for ident in list(self.contacts):
                self.remove(ident)
            for c in body["contacts"]:
                self.put(c)
        for c in body.get("add", []):
            self.put(c)
        for ident in body.get("remove", []):
            self.remove(ident)
        for ov in body.get("overlays", []):
            if ov.get("deleted"):
                self.overlays.pop(_key(ov), None)
            else:
                self.put_overlay(ov)
        for name in ("books", "placements", "capabilities", "page", "reject", "lost",
                     "merged", "missing", "down", "hold"):
            if name in body:
                setattr(self, name, body[name])
        return self.state()

    def state(self):
        return {"seq": self.seq,
                "contacts": sorted(self.contacts.values(), key=lambda c: c["seq"]),
                "overlays": list(self.overlays.values()), "batches": self.batches,
                "changes": self.changes, "gets": self.gets, "posts": self.posts}

    # --- POST /v1/contacts/changes ---

    @staticmethod
    def _patch_list(items, diff):
        items = [i for i in items if i.get("id") not in diff.get("remove", [])]
        for u in diff.get("update", []):
            items = [u if i.get("id") == u.get("id") else i for i in items]
        return items + list(diff.get("add", []))

    def _patch(self, rec, ch):
        rec = copy.deepcopy(rec)
        rec.update(ch.get("set", {}))
        for name in ("phones", "emails", "addresses"):
            if name in ch:
                rec[name] = self._patch_list(rec.get(name, []), ch[name])
        if "tags" in ch:
            tags = [t for t in rec.get("tags", []) if t not in ch["tags"].get("remove", [])]
            rec["tags"] = tags + [t for t in ch["tags"].get("add", []) if t not in tags]
        return rec

    def _change(self, ch):
        op = ch.get("op")
        if op == "overlay":
            self.put_overlay(ch.get("overlay") or {})
            return {"op": op}, None
        ident = ch.get("contact", {}).get("id") if op == "create" else ch.get("id")
        if ident in self.reject:
            return None, {"id": ident, "code": self.reject[ident],
                          "message": f"change of {ident} refused"}
        if op == "create":
            self.put(ch["contact"])
        elif op == "patch":
            if ident not in self.contacts:
                return None, {"id": ident, "code": "not_found"}
            self.put(self._patch(self.contacts[ident], ch))
        elif op == "delete":
            self.remove(ident)
        else:
            return None, {"id": ident, "code": "bad_op"}
        acc = {"id": ident}
        if ident in self.lost:
            acc["lost"] = self.lost[ident]
        if ident in self.merged:
            acc["merged_into"] = self.merged[ident]
        return acc, None

    def post(self, body):
        changes = body.get("changes")
        if not isinstance(changes, list):
            return web.json_response({"error": {"code": "invalid"}}, status=400)
        self.batches.append(len(changes))
        self.changes.extend(changes)
        accepted, rejected = [], []
        for ch in changes:
            acc, rej = self._change(ch)
            if acc is not None:
                accepted.append(acc)
            else:
                rejected.append(rej)
        return web.json_response({"accepted": accepted, "rejected": rejected, "seq": self.seq})

    # --- GET /v1/contacts?since= ---

    def get(self, since):
        if self.missing:
            return web.json_response({"error": {"code": "not_found"}}, status=404)
        changed = [(c["seq"], c) for c in self.contacts.values() if c["seq"] > since]
        if since:
            changed += [(s, {"id": i, "deleted": True}) for i, s in self.deleted.items()
                        if s > since]
        changed.sort(key=lambda x: x[0])
        page = changed[:self.page]
        more = len(changed) > self.page
        body = {"full": since == 0, "more": more,
                # a partial answer names the counter of its last change, so
                # the next "since" continues after it
                "seq": page[-1][0] if more else self.seq,
                "contacts": [c for _, c in page],
                "overlays": [o for o in self.overlays.values() if o["seq"] > since],
                "books": self.books}
        if self.placements is not None:
            body["placements"] = self.placements
        if self.capabilities is not None:
            body["capabilities"] = self.capabilities
        return web.json_response(body)

    async def wait(self, key):
        """The hold of key: a time, or "held" until the test changes it."""
        hold = self.hold.get(key)
        if hold == HELD:
            while self.hold.get(key) == HELD:
                await asyncio.sleep(0.01)
        elif hold:
            await asyncio.sleep(hold / 1000.0)

    async def handle(self, method, path, query, body):
        if self.down:
            return web.json_response({"error": {"code": "unavailable"}}, status=503)
        if method == "POST" and path == "/v1/contacts/changes":
            self.posts += 1
            number = self.posts
            while number > self.hold.get("posts_answered", number):
                await asyncio.sleep(0.01)
            await self.wait("post")
            return self.post(body)
        if method == "GET" and path == "/v1/contacts":
            try:
                since = int(query.get("since", "0"))
            except ValueError:
                return web.json_response({"error": {"code": "invalid"}}, status=400)
            self.gets.append(since)
            await self.wait(str(since))
            return self.get(since)
        return None
