"""The provider fake's messaging service: the mailbox list, tickets, one
WebSocket per mailbox and the picture-message (MMS) form endpoint.

REST (the user's access token as "Authorization: Bearer"; 401 otherwise):
  GET  /api/v1/sms/mailboxes                 {mailboxes: [...]}
  POST /api/v1/sms/mailboxes/{did}/ws-ticket {ws_url, slug}
  GET  /ws/sms/{did}?t={slug}                the mailbox's WebSocket
  POST /client/chat-mms-send.php             the picture-message form (the
                                             ticket authorises it); parsed
                                             and logged, {ok, error}

The socket answers the client's four actions: "request_msgs" (msgs-init
from the stored messages, newest `limit` before `before_msg_id`),
"mark_read" (read-ack), "sms.search.request" (sms.search over the stored
bodies, or the scripted results), "send" (cmdresult, then the "msg" of
the sent message). Frames the server sends are written by hand, so a test
can split a message into continuation frames, put a ping between them, or
send binary, oversized or close frames.

Control: POST /_fake/sms with any of
  signin        refresh token the identity service accepts (a stored sign-in)
  mailboxes     [{did, label, tenant_name, perms}] the list answered
  list_status   status of the list (200); list_body: a raw body instead
  tickets       {did: [status, ...]} answers of the next tickets (then 200)
  ticket_status {did: status} every ticket of that mailbox
  ws_url        {did: url} the ws_url answered instead of this server's
  messages      {"did/remote": [message, ...]} the stored messages
  append        {"did/remote": [message, ...]} added to the stored ones
                (nothing is pushed: they came while no socket was open)
  send          "accept" (default), "refuse", "store" (kept, nothing
                answered: the socket dropped before the answer) or "lose"
                (neither kept nor answered)
  hold          true: "request_msgs" gets no answer
  search        {did: {results: [...], delay_ms}} scripted search answers
  close_on_open code: every new socket gets this close right away
  mms_status    status of the form (200); mms_error: its error text
  push          {did, frames: [obj...] | text, split: n, ping_between,
                 binary, oversize: bytes, continuation_first (true, or the
                 text of that final continuation frame), close: code,
                 ping}  frames sent now on the mailbox's open sockets
  drop          did: the mailbox's sockets are cut (no close frame)
GET /_fake/sms: {frames (received: {did, frame, t}), pings ({did, t}),
  opens ({did, t, headers}), closes ({did, code, t}), tickets ({did, t,
  status}), lists (times), mms (parsed forms), open (did -> count)}.
"""
import asyncio
import hashlib
import json
import re
import struct
import time
import urllib.parse

from aiohttp import web, WSMsgType


def frame(op, payload, fin=True):
    """One unmasked server frame."""
    head = bytes([(0x80 if fin else 0) | op])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


def parse_form(content_type, raw):
    """The parts of a multipart form, in order, as the fake logs them."""
    m = re.search(r"boundary=(\S+)", content_type or "")
    if not m:
        return None, []
    boundary = m.group(1)
    parts = []
    delim = b"--" + boundary.encode()
    chunks = raw.split(delim)
    for chunk in chunks[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:]                       # the CR LF after the line
        head, _, data = chunk.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        headers = {}
        for line in head.decode("utf-8", "replace").split("\r\n"):
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        disp = headers.get("content-disposition", "")
        name = re.search(r'name="([^"]*)"', disp)
        fname = re.search(r'filename="([^"]*)"', disp)
        part = {"name": name.group(1) if name else None,
                "disposition": disp}
        if fname:
            part.update(filename=fname.group(1),
                        content_type=headers.get("content-type"),
                        size=len(data), sha256=hashlib.sha256(data).hexdigest())
        else:
            part["value"] = data.decode("utf-8", "replace")
        parts.append(part)
    return boundary, parts


class SmsService:
    def __init__(self, provider):
        self.provider = provider
        self.opts = {"mailboxes": [], "list_status": 200, "list_body": None,
                     "ticket_status": {}, "ws_url": {}, "send": "accept",
                     "hold": False, "search": {}, "close_on_open": None,
                     "mms_status": 200, "mms_error": None}
        self.tickets_script = {}
        self.messages = {}
        self.slugs = {}
        self.conns = {}
        self.frames = []
        self.pings = []
        self.opens = []
        self.closes = []
        self.ticket_log = []
        self.lists = []
        self.mms = []
        self.counter = 0

    # -- control

    def control(self, body):
        if "signin" in body:
            self.provider.refresh_tokens.add(body["signin"])
        if "tickets" in body:
            for did, statuses in body["tickets"].items():
                self.tickets_script[did] = list(statuses)
        if "messages" in body:
            self.messages = {k: list(v) for k, v in body["messages"].items()}
        for k, v in body.get("append", {}).items():
            self.messages.setdefault(k, []).extend(v)
        self.opts.update({k: v for k, v in body.items() if k in self.opts})
        if "push" in body:
            self.push(body["push"])
        if "drop" in body:
            for conn in list(self.conns.get(body["drop"], [])):
                conn["transport"].abort()
        return self.state()

    def state(self):
        return {"frames": self.frames, "pings": self.pings, "opens": self.opens,
                "closes": self.closes, "tickets": self.ticket_log, "lists": self.lists,
                "mms": self.mms,
                "open": {did: len(c) for did, c in self.conns.items() if c}}

    def push(self, p):
        data = []
        if "oversize" in p:
            size = p["oversize"]
            half = size // 2
            data.append(frame(0x1, b"x" * half, fin=False))
            data.append(frame(0x0, b"x" * (size - half)))
        if p.get("continuation_first"):
            first = p["continuation_first"]
            data.append(frame(0x0, first.encode() if isinstance(first, str)
                              else b'{"type":"msg"}'))
        if p.get("binary"):
            data.append(frame(0x2, p["binary"].encode()))
        if p.get("ping"):
            data.append(frame(0x9, b"srv"))
        frames = p.get("frames", [])
        if isinstance(frames, (str, dict)):
            frames = [frames]
        for f in frames:
            text = (f if isinstance(f, str) else json.dumps(f)).encode()
            n = max(1, p.get("split", 1))
            step = -(-len(text) // n)
            pieces = [text[i:i + step] for i in range(0, len(text), step)] or [b""]
            for i, piece in enumerate(pieces):
                data.append(frame(0x1 if i == 0 else 0x0, piece, fin=i == len(pieces) - 1))
                if p.get("ping_between") and i < len(pieces) - 1:
                    data.append(frame(0x9, b"mid"))
        if "close" in p:
            data.append(frame(0x8, struct.pack("!H", p["close"])))
        for conn in self.conns.get(p["did"], []):
            for d in data:
                conn["transport"].write(d)
            if p.get("close") == 1006 or "oversize" in p and p.get("cut"):
                conn["transport"].abort()

    # -- REST

    def user_ok(self, request):
        return self.provider.user_ok(request)

    def ws_base(self, request):
        scheme = "wss" if request.scheme == "https" else "ws"
        return f"{scheme}://{request.host}"

    async def handle(self, request, raw):
        path = request.raw_path.split("?", 1)[0]
        m = request.method
        if path.startswith("/ws/sms/") and m == "GET":
            return await self.socket(request, urllib.parse.unquote(path[len("/ws/sms/"):]))
        if path == "/client/chat-mms-send.php" and m == "POST":
            return self.mms_form(request, raw)
        if not path.startswith("/api/v1/sms/"):
            return None
        if not self.user_ok(request):
            return web.json_response({"error": "invalid_token"}, status=401)
        if path == "/api/v1/sms/mailboxes" and m == "GET":
            self.lists.append(time.monotonic())
            status = self.opts["list_status"]
            if self.opts["list_body"] is not None:
                return web.Response(body=self.opts["list_body"].encode(), status=status,
                                    content_type="application/json")
            if status != 200:
                return web.json_response({"error": "refused"}, status=status)
            return web.json_response({"mailboxes": self.opts["mailboxes"]})
        segs = path.split("/")
        if m == "POST" and len(segs) == 7 and segs[6] == "ws-ticket":
            did = urllib.parse.unquote(segs[5])
            script = self.tickets_script.get(did)
            status = script.pop(0) if script else self.opts["ticket_status"].get(did, 200)
            self.ticket_log.append({"did": did, "raw": segs[5], "t": time.monotonic(),
                                    "status": status})
            if status != 200:
                return web.json_response({"error": "refused"}, status=status)
            self.counter += 1
            slug = f"tk{self.counter}"
            self.slugs[slug] = did
            url = self.opts["ws_url"].get(did)
            if url is None:
                url = f"{self.ws_base(request)}/ws/sms/{segs[5]}?t={slug}"
            return web.json_response({"ws_url": url, "slug": slug})
        return None

    def mms_form(self, request, raw):
        boundary, parts = parse_form(request.headers.get("Content-Type"), raw)
        ticket = next((p.get("value") for p in parts if p["name"] == "ticket"), None)
        self.mms.append({"boundary": boundary, "parts": parts, "size": len(raw),
                         "content_length": request.headers.get("Content-Length"),
                         "authorization": request.headers.get("Authorization"),
                         "user_agent": request.headers.get("User-Agent"),
                         "ticket_ok": ticket in self.slugs})
        status = self.opts["mms_status"]
        if ticket not in self.slugs:
            return web.json_response({"ok": False, "error": "bad_ticket"}, status=403)
        if status != 200 or self.opts["mms_error"]:
            body = {"ok": False}
            if self.opts["mms_error"]:
                body["error"] = self.opts["mms_error"]
            return web.json_response(body, status=status)
        return web.json_response({"ok": True})

    # -- the socket

    def stored(self, did, remote):
        return sorted(self.messages.get(f"{did}/{remote}", []),
                      key=lambda x: x.get("created", 0))

    async def answer(self, conn, did, f):
        action = f.get("action")
        out = []
        if action == "request_msgs" and not self.opts["hold"]:
            msgs = self.stored(did, f.get("remote"))
            before = f.get("before_msg_id")
            if before:
                ids = [x.get("msg_id") for x in msgs]
                msgs = msgs[:ids.index(before)] if before in ids else []
            limit = f.get("limit", 50)
            page = msgs[-limit:] if limit else []
            out.append({"type": "msgs-init", "remote": f.get("remote"), "msgs": page,
                        "has_more": len(msgs) > len(page)})
        elif action == "mark_read":
            out.append({"type": "read-ack", "remote": f.get("dst"), "unread_remaining": 0})
        elif action == "sms.search.request":
            scripted = self.opts["search"].get(did)
            if scripted is not None:
                if scripted.get("delay_ms"):
                    await asyncio.sleep(scripted["delay_ms"] / 1000)
                results = scripted.get("results", [])
            else:
                results = [{"remote": k.split("/", 1)[1], "msg_id": x.get("msg_id"),
                            "body": x.get("body"), "snippet": x.get("body"),
                            "created": x.get("created"), "direction": x.get("direction")}
                           for k, v in self.messages.items() if k.startswith(did + "/")
                           for x in v if f.get("q", "").lower() in (x.get("body") or "").lower()]
            out.append({"type": "sms.search", "q": f.get("q"), "results": results})
        elif action == "send":
            uuid = f.get("client_uuid")
            if self.opts["send"] == "refuse":
                out.append({"type": "cmdresult", "cmd": "send", "result": "rejected",
                            "client_uuid": uuid})
            elif self.opts["send"] == "lose":
                pass
            else:
                self.counter += 1
                msg = {"msg_id": f"m{self.counter}", "client_uuid": uuid,
                       "remote": f.get("dst"), "direction": "out", "body": f.get("body"),
                       "status": "sent", "created": time.time()}
                self.messages.setdefault(f"{did}/{f.get('dst')}", []).append(msg)
                if self.opts["send"] != "store":
                    out.append({"type": "cmdresult", "cmd": "send", "result": "accepted",
                                "client_uuid": uuid})
                    out.append({"type": "msg", **msg})
        for o in out:
            conn["transport"].write(frame(0x1, json.dumps(o).encode()))

    async def socket(self, request, did):
        slug = request.query.get("t")
        if self.slugs.get(slug) != did:
            return web.json_response({"error": "bad_ticket"}, status=403)
        ws = web.WebSocketResponse(autoping=False, max_msg_size=0)
        await ws.prepare(request)
        conn = {"transport": request.transport}
        self.opens.append({"did": did, "t": time.monotonic(),
                           "headers": {k: v for k, v in request.headers.items()}})
        self.conns.setdefault(did, []).append(conn)
        code = None
        try:
            if self.opts["close_on_open"]:
                request.transport.write(frame(0x8, struct.pack("!H", self.opts["close_on_open"])))
            async for msg in ws:
                if msg.type == WSMsgType.PING:
                    self.pings.append({"did": did, "t": time.monotonic()})
                    await ws.pong(msg.data)
                elif msg.type == WSMsgType.TEXT:
                    try:
                        f = json.loads(msg.data)
                    except ValueError:
                        continue
                    self.frames.append({"did": did, "frame": f, "t": time.monotonic()})
                    await self.answer(conn, did, f)
                elif msg.type in (WSMsgType.CLOSE, WSMsgType.CLOSING, WSMsgType.CLOSED):
                    break
            code = ws.close_code
        finally:
            self.conns[did].remove(conn)
            self.closes.append({"did": did, "code": code, "t": time.monotonic()})
        return ws
