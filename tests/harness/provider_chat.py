"""The provider fake's team chat service (used by provider_fake.Provider).

GET "/v1/chat?since=N" answers {me, mine, conversations, cursor}: every
conversation changed after change counter N, each with its messages changed
after N. POST "/v1/chat/messages" {id, conversation | to, body, from,
attachments} keeps one message per client id (a second POST of an id
answers the message already made); PATCH and DELETE
"/v1/chat/messages/{id}" edit and delete; POST "/v1/chat/{conv}/read"
{seq}; POST "/v1/chat/attachments" {name, type, size} answers a slot
{id, upload_url}; PUT to the upload URL ("/v1/chat-uploads/{id}", no
authorization) takes the bytes; GET "/v1/chat/{conv}/messages?before=&limit="
an older page. Attachment URLs of messages carry "exp=" (now + link_ttl).

Control: POST /_fake/chat with any of
  me, mine          the user's addresses in poll answers
  conversations [{id, members, as, kind}]  conversations made as given
  post   [{conversation | to, from, body, as, attachments}]  messages from
                    other people (a conversation by id, or the direct one of
                    `from` with `as`, default me, made when missing)
  fail   {kind: [status | {status, code, message}, ...]}  answers queued per
         kind: "poll", "send", "edit", "delete", "read", "slot", "put",
         "page"; each request of that kind takes the next one
  hold   {kind: ms}     requests of that kind wait that long first; "held"
                        instead of ms: until the test changes that hold
  link_ttl  s         lifetime of attachment links (default 3600)
  upload_base  text   the upload URLs' start instead of this server's
  down   bool         every chat request answers 503
GET /_fake/chat: {cursor, conversations, messages (by conversation and
seq), ops ([kind, path, body] of each request, in order), uploads ([{id,
size, sha256, content_type, authorization}]), slots}.
"""
import asyncio
import copy
import hashlib
import time
import urllib.parse

from aiohttp import web

HELD = "held"


class ChatService:
    def __init__(self):
        self.cursor = 0
        self.me = "ext:100/acme"
        self.mine = []
        self.convs = {}         # id -> conversation object (with "changed")
        self.messages = {}      # id -> message (with "changed")
        self.slots = {}         # attachment id -> {name, type, size, uploaded}
        self.fail = {}
        self.hold = {}
        self.link_ttl = 3600
        self.upload_base = None
        self.down = False
        self.ops = []
        self.uploads = []
        self.counter = 0

    def next_id(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    def bump(self):
        self.cursor += 1
        return self.cursor

    # --- the store ---

    def direct(self, own, peer):
        for c in self.convs.values():
            addrs = [m["address"] for m in c["members"]]
            if c["kind"] == "direct" and c.get("as", self.me) == own and peer in addrs:
                return c
        c = {"id": self.next_id("cv"), "kind": "direct", "as": own,
             "members": [{"address": own}, {"address": peer}],
             "read_seq": 0, "last_seq": 0, "last_at": 0, "next": 0}
        self.convs[c["id"]] = c
        return c

    def add_message(self, conv, ident, sender, body, attachments=()):
        conv["next"] += 1
        now = int(time.time())
        msg = {"id": ident, "conversation": conv["id"], "seq": conv["next"],
               "from": sender, "body": body, "created_at": now, "deleted": False,
               "attachments": list(attachments)}
        conv["last_seq"], conv["last_at"] = msg["seq"], now
        msg["changed"] = conv["changed"] = self.bump()
        self.messages[ident] = msg
        return msg

    def touch(self, msg):
        msg["changed"] = self.convs[msg["conversation"]]["changed"] = self.bump()

    def link(self, request, aid):
        exp = int(time.time()) + self.link_ttl
        return f"https://files.example.com/chat/{aid}?sig=x&exp={exp}"

    @staticmethod
    def public(obj):
        return {k: v for k, v in obj.items() if k not in ("changed", "next")}

    def control(self, body):
        for name in ("me", "mine", "fail", "hold", "link_ttl", "upload_base", "down"):
            if name in body:
                setattr(self, name, copy.deepcopy(body[name]))
        for c in body.get("conversations", []):
            c = dict({"kind": "direct", "as": self.me, "read_seq": 0, "last_seq": 0,
                      "last_at": 0, "next": 0}, **c)
            c["changed"] = self.bump()
            self.convs[c["id"]] = c
        for p in body.get("post", []):
            conv = self.convs.get(p.get("conversation")) or \
                self.direct(p.get("as", self.me), p["from"])
            self.add_message(conv, p.get("id") or self.next_id("sm"), p["from"],
                             p.get("body", ""), p.get("attachments", []))
        return self.state()

    def state(self):
        msgs = sorted(self.messages.values(), key=lambda m: (m["conversation"], m["seq"]))
        return {"cursor": self.cursor,
                "conversations": [self.public(c) for c in self.convs.values()],
                "messages": [self.public(m) for m in msgs], "ops": self.ops,
                "uploads": self.uploads, "slots": self.slots}

    # --- answers ---

    def scripted(self, kind):
        queue = self.fail.get(kind)
        if not queue:
            return None
        ans = queue.pop(0)
        if isinstance(ans, int):
            ans = {"status": ans}
        if ans.get("status", 200) < 300 and "json" not in ans:
            return None
        body = ans.get("json")
        if body is None:
            err = {k: ans[k] for k in ("code", "message") if k in ans}
            body = {"error": err} if err else {}
        return web.json_response(body, status=ans["status"])

    def poll(self, since):
        convs = []
        for c in self.convs.values():
            if c["changed"] <= since:
                continue
            out = self.public(c)
            out["messages"] = [self.public(m) for m in sorted(
                (m for m in self.messages.values()
                 if m["conversation"] == c["id"] and m["changed"] > since),
                key=lambda m: m["seq"])]
            convs.append(out)
        return web.json_response({"me": self.me, "mine": self.mine or [self.me],
                                  "conversations": convs, "cursor": self.cursor})

    def send(self, request, body):
        ident = body.get("id")
        if not isinstance(ident, str) or not ident:
            return web.json_response({"error": {"code": "invalid"}}, status=400)
        if ident in self.messages:
            return web.json_response(self.public(self.messages[ident]))
        own = body.get("from") or self.me
        if "conversation" in body:
            conv = self.convs.get(body["conversation"])
            if conv is None:
                return web.json_response({"error": {"code": "not_found"}}, status=404)
        else:
            conv = self.direct(own, body.get("to"))
        atts = []
        for aid in body.get("attachments", []):
            slot = self.slots.get(aid)
            if slot is None or not slot["uploaded"]:
                return web.json_response({"error": {"code": "no_attachment",
                                                    "message": aid}}, status=400)
            atts.append({"id": aid, "url": self.link(request, aid), "name": slot["name"],
                         "type": slot["type"], "size": slot["size"]})
        msg = self.add_message(conv, ident, own, body.get("body", ""), atts)
        return web.json_response(self.public(msg), status=201)

    def change(self, ident, body, delete):
        msg = self.messages.get(ident)
        if msg is None:
            return web.json_response({"error": {"code": "not_found"}}, status=404)
        if delete:
            msg["deleted"], msg["body"] = True, ""
        else:
            msg["body"] = body.get("body", "")
        self.touch(msg)
        return web.json_response(self.public(msg))

    def page(self, request, conv_id, query):
        conv = self.convs.get(conv_id)
        if conv is None:
            return web.json_response({"error": {"code": "not_found"}}, status=404)
        before, limit = int(query.get("before", "0")), int(query.get("limit", "50"))
        rows = sorted((m for m in self.messages.values()
                       if m["conversation"] == conv_id and m["seq"] < before),
                      key=lambda m: m["seq"])[-limit:]
        out = []
        for m in rows:
            m = self.public(m)
            m["attachments"] = [dict(a, url=self.link(request, a["id"]))
                                for a in m["attachments"]]
            out.append(m)
        return web.json_response({"messages": out})

    async def upload(self, request, raw_path, raw):
        aid = urllib.parse.unquote(raw_path.rsplit("/", 1)[-1])
        self.ops.append(["put", raw_path, None])
        await self.wait("put")
        self.uploads.append({"id": aid, "size": len(raw),
                             "sha256": hashlib.sha256(raw).hexdigest(),
                             "content_type": request.headers.get("Content-Type"),
                             "authorization": request.headers.get("Authorization")})
        ans = self.scripted("put")
        slot = self.slots.get(aid)
        if ans is not None:
            # 409: the bytes were there already
            if slot is not None and ans.status == 409:
                slot["uploaded"] = True
            return ans
        if slot is None:
            return web.json_response({"error": {"code": "not_found"}}, status=404)
        slot["uploaded"] = True
        return web.Response(status=201)

    async def wait(self, kind):
        ms = self.hold.get(kind)
        if ms == HELD:
            while self.hold.get(kind) == HELD:
                await asyncio.sleep(0.01)
        elif ms:
            await asyncio.sleep(ms / 1000.0)

    async def handle(self, request, raw_path, body):
        m = request.method
        segs = [urllib.parse.unquote(s) for s in raw_path.split("/")[3:]]
        if raw_path == "/v1/chat" and m == "GET":
            kind = "poll"
        elif raw_path == "/v1/chat/messages" and m == "POST":
            kind = "send"
        elif raw_path == "/v1/chat/attachments" and m == "POST":
            kind = "slot"
        elif len(segs) == 2 and segs[0] == "messages" and m in ("PATCH", "DELETE"):
            kind = "edit" if m == "PATCH" else "delete"
        elif len(segs) == 2 and segs[1] == "read" and m == "POST":
            kind = "read"
        elif len(segs) == 2 and segs[1] == "messages" and m == "GET":
            kind = "page"
        else:
            return None
        self.ops.append([kind, request.raw_path if kind in ("poll", "page") else raw_path, body])
        await self.wait(kind)
        if self.down:
            return web.json_response({"error": {"code": "unavailable"}}, status=503)
        ans = self.scripted(kind)
        if ans is not None:
            return ans
        if kind == "poll":
            return self.poll(int(request.query.get("since", "0")))
        if kind == "send":
            return self.send(request, body)
        if kind == "slot":
            aid = self.next_id("at")
            self.slots[aid] = {"name": body.get("name"), "type": body.get("type"),
                               "size": body.get("size"), "uploaded": False}
            base = self.upload_base or f"{request.scheme}://{request.host}"
            return web.json_response({"id": aid, "upload_url": f"{base}/v1/chat-uploads/{aid}"},
                                     status=201)
        if kind in ("edit", "delete"):
            return self.change(segs[1], body, kind == "delete")
        if kind == "read":
            conv = self.convs.get(segs[0])
            if conv is None:
                return web.json_response({"error": {"code": "not_found"}}, status=404)
            conv["read_seq"] = max(conv["read_seq"], int(body.get("seq", 0)))
            conv["changed"] = self.bump()
            return web.json_response({})
        return self.page(request, segs[0], request.query)
