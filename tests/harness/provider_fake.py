"""The provider fake: one aiohttp server standing in for the provider's REST
API (and later its identity service, messaging socket and update feed).

Run as a program, it listens on 127.0.0.1 over plain HTTP and, given a
certificate, over HTTPS, and prints one JSON line {"http": port, "https":
port} when ready.

Control API (on either port, never logged):
  POST   /_fake/script    {method, path | path_re, status, json | body | body_b64
                           | raw | raw_b64, headers, times, delay_ms}  queue a
                           scripted answer (raw: bytes sent as they are, then
                           the connection closes)
  GET    /_fake/requests  the request log, oldest first
  DELETE /_fake/requests  clear the log
  POST   /_fake/reset     clear the log and every scripted answer
Scripted answers come first. Requests no script matches reach the built-in
provider below, and what it does not know is answered 404
{"error": "not_scripted"}.

Built-in provider (off until the first POST /_fake/provider; state kept per
run, cleared by /_fake/reset):
  POST /v1/pairing, GET /v1/pairing/{id}, POST /v1/enroll (pairing id or
  activation key), GET /v1/signin/softphones, POST /v1/signin/enroll (user's
  access token), GET /v1/config (ETag, 304 on If-None-Match), GET
  /v1/directory, PATCH /v1/settings (device authorization: "Bearer id.secret")
  and the identity service: GET /login (answers 302 to return_to with code and
  state), POST /token (checks the PKCE verifier against the challenge), POST
  /refresh (rotates the refresh token), POST /revoke.
Its control API:
  POST   /_fake/provider  {config, etag, directory, keys, softphones,
                           pairing_expires_in, pairing_poll_interval,
                           pairing_signin, token_expires_in, email}  set
  POST   /_fake/claim     {code}   claim a pairing (the last one by default)
  POST   /_fake/revoke    {code}   every device gets 401 with that error code
  GET    /_fake/state     counters and ids (pairings, devices, refreshes...)
  POST   /_fake/device    {device_id, device_secret, endpoint_id}  a device the
                          provider knows without an enrolment (a phone whose
                          data folder holds a stored identity)

Cloud services of the built-in provider: see CallLog (GET /v1/calls...,
control POST/GET /_fake/calls), SpamService (/v1/spam..., control POST/GET
/_fake/spam), PlacesService (/v1/places..., control POST/GET /_fake/places),
Notices (/v1/notices..., control /_fake/notices), LineSettings (/v1/cell,
/v1/redirect-targets, /v1/feedback, control /_fake/lines), Voicemail
(/v1/voicemail/..., control POST/GET /_fake/voicemail), ShareLinks
(/v1/shares..., control /_fake/shares), provider_chat.ChatService (/v1/chat...,
control POST/GET /_fake/chat), provider_sms.SmsService (the messaging API,
its WebSockets and the MMS form, control /_fake/sms),
provider_contacts.ContactService (POST /v1/contacts/changes, GET
/v1/contacts?since=, control POST/GET /_fake/contacts),
provider_reports.ReportService (POST /v1/reports, PUT its attachments,
control POST/GET /_fake/reports) and
provider_agent.AgentService (POST /v1/agent/{id}/status, control POST/GET
/_fake/agent).
"""
import argparse
import asyncio
import base64
import hashlib
import json
import re
import secrets
import ssl
import sys
import time
import urllib.parse

from aiohttp import web

try:
    from provider_agent import AgentService
    from provider_chat import ChatService
    from provider_contacts import ContactService
    from provider_reports import ReportService
    from provider_sms import SmsService
except ImportError:  # imported as a package module
    from .provider_agent import AgentService
    from .provider_chat import ChatService
    from .provider_contacts import ContactService
    from .provider_reports import ReportService
    from .provider_sms import SmsService


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class CallLog:
    """The provider's call history, stateful: GET "/v1/calls" (full with
    `limit`, changes with `since`, older pages with `before`), DELETE
    "/v1/calls/{id}", POST "/v1/calls/clear" {before}, PUT "/v1/calls/clips"
    {sip_call_id, clip, seconds, at}, DELETE "/v1/calls/clips/{id}".

    Every change bumps `seq` and stamps the entry with it, so `since`
    returns what changed after a counter, removed entries as {id, deleted
    true}; `more` says a reply left entries out. Entries are kept as given
    (members `id`, `at`, `sip_call_ids`, `clips` are the ones read here).

    Control: POST /_fake/calls with any of
      entries   [..]  replace the history (seq bumped once per entry)
      add       [..]  add or replace entries
      remove    [ids] remove entries (kept as deleted for `since`)
      seq       n     answer this seq instead of the real one (a lagging
                      server); null returns to the real one
      more      bool  answer this `more` instead of the computed one
      device    text  the `device` member of every answer
    GET /_fake/calls: {seq, entries, deleted, clips, clears}."""

    def __init__(self):
        self.seq = 0
        self.entries = {}       # id -> entry (with "_seq")
        self.deleted = {}       # id -> seq of the removal
        self.clips = []         # clip objects as PUT, with "sip_call_id"
        self.clears = []        # bodies of POST /v1/calls/clear
        self.seq_override = None
        self.more_override = None
        self.device = None

    def bump(self):
        self.seq += 1
        return self.seq

    def put(self, entry):
        entry = dict(entry)
        entry["_seq"] = self.bump()
        self.entries[entry["id"]] = entry
        self.deleted.pop(entry["id"], None)

    def remove(self, ident):
        if self.entries.pop(ident, None) is None:
            return False
        self.deleted[ident] = self.bump()
        return True

    def control(self, body):
        if "entries" in body:
            for ident in list(self.entries):
                self.remove(ident)
            for e in body["entries"]:
                self.put(e)
        for e in body.get("add", []):
            self.put(e)
        for ident in body.get("remove", []):
            self.remove(ident)
        if "seq" in body:
            self.seq_override = body["seq"]
        if "more" in body:
            self.more_override = body["more"]
        if "device" in body:
            self.device = body["device"]
        return self.state()

    def state(self):
        return {"seq": self.seq, "entries": [self.public(e) for e in self.newest()],
                "deleted": sorted(self.deleted), "clips": self.clips, "clears": self.clears}

    @staticmethod
    def public(entry):
        return {k: v for k, v in entry.items() if not k.startswith("_")}

    def newest(self):
        return sorted(self.entries.values(), key=lambda e: e.get("at", -1), reverse=True)

    def answer(self, entries, more, device, seq=None):
        seq = self.seq if seq is None else seq
        body = {"seq": seq if self.seq_override is None else self.seq_override,
                "more": more if self.more_override is None else self.more_override,
                "device": self.device or device, "entries": entries}
        return web.json_response(body)

    def handle(self, method, path, query, body, device):
        if method == "GET" and path == "/v1/calls":
            limit = int(query.get("limit", 200))
            if "since" in query:
                since = int(query["since"])
                changed = [(e["_seq"], self.public(e)) for e in self.entries.values()
                           if e["_seq"] > since]
                changed += [(s, {"id": i, "deleted": True}) for i, s in self.deleted.items()
                            if s > since]
                changed.sort(key=lambda x: x[0])
                page = changed[:limit]
                more = len(changed) > limit
                # a partial answer names the counter of its last change, so
                # the next "since" continues after it
                return self.answer([e for _, e in page], more, device,
                                   page[-1][0] if more else None)
            items = self.newest()
            if "before" in query:
                before = int(query["before"])
                items = [e for e in items if e.get("at", -1) < before]
            return self.answer([self.public(e) for e in items[:limit]], len(items) > limit,
                               device)
        if method == "POST" and path == "/v1/calls/clear":
            self.clears.append(body)
            before = body.get("before")
            for e in list(self.entries.values()):
                if before is None or e.get("at", 0) < before:
                    self.remove(e["id"])
            return web.json_response({"seq": self.seq})
        if method == "PUT" and path == "/v1/calls/clips":
            clip = {"id": body.get("clip"), "device": device, "seconds": body.get("seconds"),
                    "at": body.get("at")}
            self.clips.append({**clip, "sip_call_id": body.get("sip_call_id")})
            for e in list(self.entries.values()):
                if body.get("sip_call_id") in e.get("sip_call_ids", []):
                    self.put({**e, "clips": e.get("clips", []) + [clip]})
            return web.json_response({"seq": self.seq})
        segs = path.split("/")
        if method == "DELETE" and len(segs) == 5 and path.startswith("/v1/calls/clips/"):
            ident = urllib.parse.unquote(segs[4])
            before = len(self.clips)
            self.clips = [c for c in self.clips if c["id"] != ident]
            for e in list(self.entries.values()):
                kept = [c for c in e.get("clips", []) if c.get("id") != ident]
                if len(kept) != len(e.get("clips", [])):
                    self.put({**e, "clips": kept})
            if len(self.clips) == before:
                return web.json_response({"error": {"code": "not_found"}}, status=404)
            return web.Response(status=204)
        if method == "DELETE" and len(segs) == 4:
            if not self.remove(urllib.parse.unquote(segs[3])):
                return web.json_response({"error": {"code": "not_found"}}, status=404)
            return web.Response(status=204)
        return None


class Voicemail:
    """The provider's visual voicemail, stateful:
      GET    "/v1/voicemail/messages?status=all|new|saved[&line=N]"
             {"messages": [..]} (new: not read)
      PATCH  "/v1/voicemail/messages/{id}" {read, saved}: the message
      DELETE "/v1/voicemail/messages/{id}"                 204
      GET    "/v1/voicemail/messages/{id}/audio"           audio/wav
      GET    "/v1/voicemail/greetings[?line=N]"  {slots, active_slot, name,
             max_seconds}
      GET    "/v1/voicemail/greetings/{slot}/audio"        audio/wav
      PUT    "/v1/voicemail/greetings/active[?line=N]" {"slot": n | null}:
             the greetings
      PUT    "/v1/voicemail/greetings/{slot}[?line=N]" audio/wav: kept as
             the WAV sent (400 when it is not one)            204
      DELETE "/v1/voicemail/greetings/{slot}[?line=N]"        204
    Unknown messages and slots answer 404 {"error": {"code": "not_found"}}.
    A mailbox is the line's ("" for the default one).

    Control: POST /_fake/voicemail with any of
      messages  [..]         replace the messages (rows as the list gives them)
      audio     {id: b64}    a message's WAV bytes
      greetings {line: {"slots": {slot: b64 WAV}, "active": n | null}}
    GET /_fake/voicemail: {messages, mailboxes: {line: {active, slots: {slot:
    {rate, channels, bits, samples}}}}, patches: [bodies]}."""

    def __init__(self):
        self.messages = []
        self.audio = {}
        self.mailboxes = {}
        self.patches = []

    @staticmethod
    def wav_format(data):
        """(rate, channels, bits, samples) of a PCM WAV, or None."""
        if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            return None
        pos, fmt = 12, None
        while pos + 8 <= len(data):
            cid, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
            body = data[pos + 8:pos + 8 + size]
            if cid == b"fmt " and len(body) >= 16:
                fmt = (int.from_bytes(body[4:8], "little"), int.from_bytes(body[2:4], "little"),
                       int.from_bytes(body[14:16], "little"), int.from_bytes(body[0:2], "little"))
            if cid == b"data" and fmt and fmt[3] == 1:
                return fmt[0], fmt[1], fmt[2], len(body) // (fmt[1] * fmt[2] // 8)
            pos += 8 + size + (size & 1)
        return None

    def mailbox(self, line):
        return self.mailboxes.setdefault(line or "", {"slots": {}, "name": None,
                                                      "active": None})

    def control(self, body):
        if "messages" in body:
            self.messages = [dict(m) for m in body["messages"]]
        for ident, b64 in body.get("audio", {}).items():
            self.audio[ident] = base64.b64decode(b64)
        for line, box in body.get("greetings", {}).items():
            mb = self.mailbox(line)
            for slot, b64 in box.get("slots", {}).items():
                if slot == "name":
                    mb["name"] = base64.b64decode(b64)
                else:
                    mb["slots"][int(slot)] = base64.b64decode(b64)
            if "active" in box:
                mb["active"] = box["active"]
        return self.state()

    def state(self):
        def fmt(data):
            f = self.wav_format(data)
            return dict(zip(("rate", "channels", "bits", "samples"), f)) if f else None
        return {"messages": self.messages, "patches": self.patches,
                "mailboxes": {line: {"active": mb["active"],
                                     "name": fmt(mb["name"]) if mb["name"] else None,
                                     "slots": {str(k): fmt(v) for k, v in mb["slots"].items()}}
                              for line, mb in self.mailboxes.items()}}

    def greetings(self, line):
        mb = self.mailbox(line)

        def row(slot, data):
            f = self.wav_format(data)
            return {"slot": slot, "duration_ms": f[3] * 1000 // f[0] if f else 0,
                    "recorded_at": "2026-12-01T10:00:00Z"}
        body = {"slots": [row(k, v) for k, v in sorted(mb["slots"].items())],
                "active_slot": mb["active"], "max_seconds": 120}
        if mb["name"] is not None:
            body["name"] = row("name", mb["name"])
        return web.json_response(body)

    def find(self, ident):
        return next((m for m in self.messages if m.get("id") == ident), None)

    def handle(self, method, path, query, raw, body):
        missing = web.json_response({"error": {"code": "not_found"}}, status=404)
        segs = [urllib.parse.unquote(x) for x in path.split("/")[1:]]
        line = query.get("line", "")
        if segs[:3] == ["v1", "voicemail", "messages"]:
            if len(segs) == 3 and method == "GET":
                status = query.get("status", "all")
                rows = [m for m in self.messages
                        if (not line or str(m.get("line")) == line)
                        and (status == "all" or (status == "new" and not m.get("read"))
                             or (status == "saved" and m.get("saved")))]
                return web.json_response({"messages": rows})
            msg = self.find(segs[3]) if len(segs) >= 4 else None
            if len(segs) == 5 and segs[4] == "audio" and method == "GET":
                if msg is None or segs[3] not in self.audio:
                    return missing
                return web.Response(body=self.audio[segs[3]], content_type="audio/wav")
            if len(segs) == 4 and method == "PATCH":
                if msg is None:
                    return missing
                self.patches.append(body)
                msg.update({k: v for k, v in body.items() if k in ("read", "saved")})
                return web.json_response(msg)
            if len(segs) == 4 and method == "DELETE":
                if msg is None:
                    return missing
                self.messages.remove(msg)
                return web.Response(status=204)
            return None
        if segs[:3] != ["v1", "voicemail", "greetings"]:
            return None
        mb = self.mailbox(line)
        if len(segs) == 3 and method == "GET":
            return self.greetings(line)
        if segs[3:] == ["active"] and method == "PUT":
            slot = body.get("slot", 0) if isinstance(body, dict) else 0
            if slot is not None and slot not in mb["slots"]:
                return missing
            mb["active"] = slot
            return self.greetings(line)
        slot = segs[3] if segs[3] == "name" else int(segs[3]) if segs[3].isdigit() else None
        data = mb["name"] if slot == "name" else mb["slots"].get(slot)
        if len(segs) == 5 and segs[4] == "audio" and method == "GET":
            return missing if data is None else web.Response(body=data, content_type="audio/wav")
        if len(segs) == 4 and method == "PUT":
            if slot is None or self.wav_format(raw) is None:
                return web.json_response({"error": {"code": "bad_audio"}}, status=400)
            if slot == "name":
                mb["name"] = raw
            else:
                mb["slots"][slot] = raw
            return web.Response(status=204)
        if len(segs) == 4 and method == "DELETE":
            if data is None:
                return missing
            if slot == "name":
                mb["name"] = None
            else:
                del mb["slots"][slot]
                if mb["active"] == slot:
                    mb["active"] = None
            return web.Response(status=204)


class SpamService:
    """The provider's spam service: POST "/v1/spam" (a report, answered 201
    {ref}), PUT "/v1/spam/{ref}/clip" (the report's voice clip, 201; 404
    for an unknown ref), GET "/v1/spam/numbers" {revision, numbers}.

    Control: POST /_fake/spam with any of
      numbers   [..]  the confirmed list ([{number, label}])
      revision  text  its revision; null leaves the member out
    GET /_fake/spam: {reports (bodies, each with its "ref"), clips ({ref,
    content_type, size, body_b64})}."""

    def __init__(self):
        self.numbers = []
        self.revision = None
        self.reports = []
        self.clips = []

    def control(self, body):
        if "numbers" in body:
            self.numbers = body["numbers"]
        if "revision" in body:
            self.revision = body["revision"]
        return self.state()

    def state(self):
        return {"reports": self.reports, "clips": self.clips}

    def handle(self, method, path, body, raw, content_type):
        if method == "POST" and path == "/v1/spam":
            ref = f"s{len(self.reports) + 1}"
            self.reports.append({**body, "ref": ref})
            return web.json_response({"ref": ref}, status=201)
        if method == "GET" and path == "/v1/spam/numbers":
            answer = {"numbers": self.numbers}
            if self.revision is not None:
                answer["revision"] = self.revision
            return web.json_response(answer)
        segs = path.split("/")
        if method == "PUT" and len(segs) == 5 and segs[4] == "clip":
            ref = urllib.parse.unquote(segs[3])
            if ref not in [r["ref"] for r in self.reports]:
                return web.json_response({"error": {"code": "not_found"}}, status=404)
            self.clips.append({"ref": ref, "content_type": content_type, "size": len(raw),
                               "body_b64": base64.b64encode(raw).decode()})
            return web.Response(status=201)
        return None


class PlacesService:
    """The provider's place tables: GET "/v1/places" (the index {version,
    keys, countries}) and GET "/v1/places/{key}" (a key file {version,
    prefixes, places}; 404 for a key without one). The built-in tables
    hold North America (keys "1" and "1514") and France ("33"), with
    places and countries in fr and en.

    Control: POST /_fake/places with any of
      index  {..}        replace the index
      files  {key: ..}   set key files (null removes one)
    GET /_fake/places: {index, files (the keys held)}."""

    def __init__(self):
        countries = {"CA": {"fr": "Canada", "en": "Canada"},
                     "US": {"fr": "États-Unis", "en": "United States"},
                     "FR": {"fr": "France", "en": "France"},
                     "DE": {"fr": "Allemagne", "en": "Germany"}}
        self.index = {"version": "v1", "keys": ["1", "1514", "33", "49"],
                      "countries": countries}
        self.files = {
            "1": {"version": "v1", "prefixes": {"1212": 0, "1613": 1, "1514": 2},
                  "places": [["New York", "US"], [{"fr": "Ottawa", "en": "Ottawa"}, "CA"],
                             ["Wrong key", "CA"]]},
            "1514": {"version": "v1", "prefixes": {"1514": 0, "1514555": 1},
                     "places": [[{"fr": "Montréal", "en": "Montreal"}, "CA"],
                                [{"fr": "Montréal centre", "en": "Downtown Montreal"},
                                 "CA"]]},
            "33": {"version": "v1", "prefixes": {"331": 0, "334": 1},
                   "places": [["Paris", "FR"], [{"fr": "Lyon", "en": "Lyons"}, "FR"]]},
        }

    def control(self, body):
        if "index" in body:
            self.index = body["index"]
        for key, value in (body.get("files") or {}).items():
            if value is None:
                self.files.pop(key, None)
            else:
                self.files[key] = value
        return self.state()

    def state(self):
        return {"index": self.index, "files": sorted(self.files)}

    def handle(self, method, path):
        if method == "GET" and path == "/v1/places":
            return web.json_response(self.index)
        segs = path.split("/")
        if method == "GET" and len(segs) == 4 and path.startswith("/v1/places/"):
            f = self.files.get(urllib.parse.unquote(segs[3]))
            if f is None:
                return web.json_response({"error": {"code": "not_found"}}, status=404)
            return web.json_response(f)
class Notices:
    """The provider's notices, stateful: GET "/v1/notices" {notices, seq};
    POST "/v1/notices/{id}/posts" {text} (a post from "me"), "/v1/notices/
    {id}/logs" {ref} (a post from "me" with logs "sent", or "declined" for a
    null ref; answers {logs}), "/v1/notices/{id}/read" {seq} (raises
    read_seq; 204). Ids are percent-encoded path segments. Every change
    bumps `seq`.

    Notices are kept as given: posts from "orvane", "me" and others, titles
    and texts as text or {en, fr}, `hide_at`, `read_seq`, `logs`.

    Control: POST /_fake/notices with any of
      notices  [..]  replace the notices (seq bumped)
      post     {id, post}  append a post to a notice (seq bumped)
      seq      n     answer this seq instead of the real one (a lagging
                     server); null returns to the real one
    GET /_fake/notices: {seq, notices, posted, logs, reads}."""

    def __init__(self):
        self.seq = 0
        self.notices = []
        self.seq_override = None
        self.posted = []        # [id, body] of POST .../posts
        self.logs = []          # [id, body] of POST .../logs
        self.reads = []         # [id, body] of POST .../read

    def find(self, ident):
        return next((n for n in self.notices if n.get("id") == ident), None)

    def control(self, body):
        if "notices" in body:
            self.notices = [dict(n) for n in body["notices"]]
            self.seq += 1
        if "post" in body:
            n = self.find(body["post"]["id"])
            n["posts"] = n.get("posts", []) + [body["post"]["post"]]
            self.seq += 1
        if "seq" in body:
            self.seq_override = body["seq"]
        return self.state()

    def state(self):
        return {"seq": self.seq, "notices": self.notices, "posted": self.posted,
                "logs": self.logs, "reads": self.reads}

    def add_post(self, n, **post):
        top = max([p.get("seq", 0) for p in n.get("posts", [])] + [0])
        n["posts"] = n.get("posts", []) + [{"seq": top + 1, "from": "me",
                                            "at": int(time.time()), **post}]
        self.seq += 1

    def handle(self, method, raw_path, body):
        if method == "GET" and raw_path == "/v1/notices":
            seq = self.seq if self.seq_override is None else self.seq_override
            return web.json_response({"notices": self.notices, "seq": seq})
        segs = raw_path.split("/")
        if method != "POST" or len(segs) != 5 or segs[:3] != ["", "v1", "notices"]:
            return None
        ident, what = urllib.parse.unquote(segs[3]), segs[4]
        n = self.find(ident)
        if what not in ("posts", "logs", "read"):
            return None
        {"posts": self.posted, "logs": self.logs, "read": self.reads}[what].append([ident, body])
        if n is None:
            return web.json_response({"error": {"code": "not_found"}}, status=404)
        if what == "posts":
            self.add_post(n, text=body.get("text"))
            return web.json_response({}, status=201)
        if what == "logs":
            logs = "sent" if body.get("ref") else "declined"
            self.add_post(n, text="", logs=logs)
            n["logs"] = logs
            return web.json_response({"logs": logs})
        if isinstance(body.get("seq"), int) and body["seq"] > n.get("read_seq", 0):
            n["read_seq"] = body["seq"]
            self.seq += 1
        return web.Response(status=204)


class LineSettings:
    """The user's line features and feedback on the provider, stateful:
    GET/PUT "/v1/cell" (one setting per `?line=`; PUT merges the body and
    answers the setting), GET/PUT "/v1/redirect-targets" (PUT merges),
    POST "/v1/feedback" (201 {ref}) and GET "/v1/feedback" {feedback}.
    Scripted answers (/_fake/script) give other statuses and bodies.

    Control: POST /_fake/lines {cell: {line: setting}, redirect: {...}};
    GET /_fake/lines: {cell, redirect, feedback}."""

    def __init__(self):
        self.cell = {}          # line ("" without one) -> setting
        self.redirect = {"mine": [], "hidden": []}
        self.feedback = []

    def control(self, body):
        self.cell.update(body.get("cell", {}))
        self.redirect.update(body.get("redirect", {}))
        return self.state()

    def state(self):
        return {"cell": self.cell, "redirect": self.redirect, "feedback": self.feedback}

    def handle(self, method, path, query, body):
        if path == "/v1/cell":
            line = query.get("line", "")
            if method == "PUT":
                self.cell[line] = {**self.cell.get(line, {}), **body}
            if method in ("GET", "PUT"):
                return web.json_response({"line": line, **self.cell.get(line, {})})
        if path == "/v1/redirect-targets" and method in ("GET", "PUT"):
            if method == "PUT":
                self.redirect.update(body)
            return web.json_response(self.redirect)
        if path == "/v1/feedback" and method == "POST":
            item = {**body, "ref": f"fb-{len(self.feedback) + 1}", "status": "new"}
            self.feedback.append(item)
            return web.json_response({"ref": item["ref"]}, status=201)
        if path == "/v1/feedback" and method == "GET":
            return web.json_response({"feedback": self.feedback})
        return None


class ShareLinks:
    """The provider's photo share links, stateful: POST "/v1/shares" {files,
    mode} (201 {id, url, uploads | upload_url, mode, expires_at}), PUT to
    the upload URLs "/v1/share-uploads/{id}/{index}" (no authorization
    needed; records the bytes' size, digest and headers; 204), GET
    "/v1/shares" {shares} (rows {id, url, state, mode, count, names, ends_at,
    opened_at}),
    DELETE "/v1/shares/{id}" (204, the row's state "off"; 404 not_found).

    Control: POST /_fake/shares with any of
      style        "uploads" (default) or "upload_url"
      extra_urls   n   upload URLs added (or, negative, left out) beyond
                       one per file
      upload_base  text  the upload URLs' start instead of this server's
      mode         text  answered instead of the asked mode (null: echo it)
      expires_at   n     answered expiry (null leaves the member out)
      upload_status n    status of the uploads (default 204)
      shares       [..]  replace the rows
    GET /_fake/shares: {shares, announced (bodies), uploads ([{id, index,
    size, sha256, content_type, authorization, t}]), max_in_flight (most
    uploads held at once)}."""

    def __init__(self):
        self.opts = {"style": "uploads", "extra_urls": 0, "upload_base": None,
                     "mode": None, "expires_at": 1_900_000_000, "upload_status": 204}
        self.shares = []
        self.announced = []
        self.uploads = []
        self.in_flight = 0
        self.max_in_flight = 0

    def control(self, body):
        if "shares" in body:
            self.shares = [dict(r) for r in body["shares"]]
        self.opts.update({k: v for k, v in body.items() if k in self.opts})
        return self.state()

    def state(self):
        return {"shares": self.shares, "announced": self.announced, "uploads": self.uploads,
                "max_in_flight": self.max_in_flight}

    def announce(self, request, body):
        self.announced.append(body)
        files = body.get("files") or []
        ident = f"sh{len(self.announced)}"
        base = self.opts["upload_base"] or f"{request.scheme}://{request.host}"
        urls = [f"{base}/v1/share-uploads/{ident}/{i}"
                for i in range(max(0, len(files) + self.opts["extra_urls"]))]
        answer = {"id": ident, "url": f"https://p.example.com/{ident}"}
        if self.opts["style"] == "upload_url":
            answer["upload_url"] = urls[0] if urls else ""
        else:
            answer["uploads"] = urls
        mode = self.opts["mode"] or body.get("mode")
        answer["mode"] = mode
        if self.opts["expires_at"] is not None:
            answer["expires_at"] = self.opts["expires_at"]
        self.shares.append({"id": ident, "url": answer["url"], "state": "live",
                            "mode": mode, "count": len(files),
                            "names": [f.get("name", "") for f in files],
                            "ends_at": self.opts["expires_at"] or 0, "opened_at": 0})
        return web.json_response(answer, status=201)

    async def upload(self, request, raw_path, raw):
        segs = raw_path.split("/")
        if request.method != "PUT" or len(segs) != 5:
            return None
        # held a moment, so uploads that overlap show in max_in_flight
        self.in_flight += 1
        self.max_in_flight = max(self.max_in_flight, self.in_flight)
        await asyncio.sleep(0.02)
        self.in_flight -= 1
        self.uploads.append({"id": segs[3], "index": int(segs[4]), "size": len(raw),
                             "sha256": hashlib.sha256(raw).hexdigest(),
                             "content_type": request.headers.get("Content-Type"),
                             "authorization": request.headers.get("Authorization"),
                             "t": time.time()})
        return web.Response(status=self.opts["upload_status"])

    def handle(self, request, raw_path, body):
        m = request.method
        if raw_path == "/v1/shares" and m == "POST":
            return self.announce(request, body)
        if raw_path == "/v1/shares" and m == "GET":
            return web.json_response({"shares": self.shares})
        segs = raw_path.split("/")
        if m == "DELETE" and len(segs) == 4:
            row = next((r for r in self.shares
                        if r["id"] == urllib.parse.unquote(segs[3])), None)
            if row is None:
                return web.json_response({"error": {"code": "not_found"}}, status=404)
            row["state"] = "off"
            return web.Response(status=204)
        return None


class Provider:
    """The built-in provider and identity service."""

    def __init__(self):
        self.opts = {"config": None, "etag": None, "directory": None, "keys": ["KEY-1234"],
                     "softphones": [{"endpoint_id": "ep-7", "name": "Desk"}],
                     "pairing_expires_in": 600, "pairing_poll_interval": 1,
                     "pairing_signin": True, "token_expires_in": 3600,
                     "email": "ana.r@example.com"}
        self.pairings = {}
        self.last_pairing = None
        self.devices = {}
        self.revoked = None
        self.codes = {}
        self.refresh_tokens = set()
        self.access_tokens = set()
        self.counter = 0
        self.refreshes = 0
        self.revokes = 0
        self.settings_patches = []
        self.enabled = False
        self.calls = CallLog()
        self.contacts = ContactService()
        self.agent = AgentService()
        self.spam = SpamService()
        self.places = PlacesService()
        self.notices = Notices()
        self.lines = LineSettings()
        self.shares = ShareLinks()
        self.voicemail = Voicemail()
        self.sms = SmsService(self)
        self.reports = ReportService()
        self.chat = ChatService()

    def next_id(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    def state(self):
        return {"pairings": {k: dict(v) for k, v in self.pairings.items()},
                "last_pairing": self.last_pairing,
                "devices": list(self.devices), "refreshes": self.refreshes,
                "revokes": self.revokes, "refresh_tokens": sorted(self.refresh_tokens),
                "settings_patches": self.settings_patches}

    def new_tokens(self):
        # "???>>>" makes the payload's base64url differ from base64
        payload = {"sub": "u1", "email": self.opts["email"], "x": "???>>>",
                   "jti": self.next_id("t")}
        jwt = ".".join([b64url(b'{"alg":"none"}'),
                        b64url(json.dumps(payload).encode()), b64url(b"sig")])
        refresh = self.next_id("rt-") + "-" + secrets.token_hex(4)
        self.access_tokens.add(jwt)
        self.refresh_tokens.add(refresh)
        return {"access_token": jwt, "refresh_token": refresh,
                "expires_in": self.opts["token_expires_in"]}

    def device_ok(self, request):
        return self.device_of(request) is not None

    def device_of(self, request):
        """The id of the device the request authorizes as, or None."""
        auth = request.headers.get("Authorization", "")
        if not auth.startswith("Bearer "):
            return None
        ident, _, secret = auth[7:].partition(".")
        dev = self.devices.get(ident)
        return ident if dev is not None and dev["secret"] == secret else None

    def user_ok(self, request):
        auth = request.headers.get("Authorization", "")
        return auth.startswith("Bearer ") and auth[7:] in self.access_tokens

    def enrolled(self, endpoint="ep-1"):
        dev_id = self.next_id("dev-")
        secret = secrets.token_hex(8)
        self.devices[dev_id] = {"secret": secret, "endpoint_id": endpoint}
        return web.json_response({"device_id": dev_id, "device_secret": secret,
                                  "endpoint_id": endpoint}, status=201)

    async def handle(self, request, raw):
        m, path = request.method, request.path
        err401 = web.json_response({"error": {"code": "invalid_credentials"}}, status=401)
        try:
            body = json.loads(raw) if raw and request.content_type == "application/json" else {}
        except ValueError:
            body = {}
        if m == "POST" and path == "/v1/pairing":
            pid = self.next_id("pair-")
            code = f"{100000 + self.counter:06d}"
            self.pairings[pid] = {"code": code, "status": "pending",
                                  "device": body.get("device")}
            self.last_pairing = pid
            return web.json_response({"pairing_id": pid, "code": code,
                                      "expires_in": self.opts["pairing_expires_in"],
                                      "poll_interval": self.opts["pairing_poll_interval"],
                                      "signin": self.opts["pairing_signin"]}, status=201)
        if m == "GET" and path.startswith("/v1/pairing/"):
            p = self.pairings.get(path[len("/v1/pairing/"):])
            if p is None:
                return web.json_response({"error": {"code": "not_found"}}, status=404)
            return web.json_response({"status": p["status"],
                                      "poll_interval": self.opts["pairing_poll_interval"]})
        if m == "POST" and path == "/v1/enroll":
            if "pairing_id" in body:
                p = self.pairings.get(body["pairing_id"])
                if p is None:
                    return web.json_response({"error": {"code": "not_found"}}, status=404)
                if p["status"] != "claimed":
                    return web.json_response({"error": {"code": "not_claimed"}}, status=409)
                del self.pairings[body["pairing_id"]]
                return self.enrolled()
            if body.get("token") in self.opts["keys"]:
                return self.enrolled()
            return web.json_response({"error": {"code": "invalid_token"}}, status=403)
        if path in ("/v1/signin/softphones", "/v1/signin/enroll"):
            if not self.user_ok(request):
                return web.json_response({"error": {"code": "invalid_token"}}, status=401)
            if m == "GET":
                return web.json_response({"softphones": self.opts["softphones"]})
            return self.enrolled(body.get("endpoint_id", "ep-x"))
        if path in ("/v1/config", "/v1/directory", "/v1/settings"):
            if self.revoked:
                return web.json_response({"error": {"code": self.revoked}}, status=401)
            if not self.device_ok(request):
                return err401
            if path == "/v1/config" and m == "GET":
                cfg, etag = self.opts["config"], self.opts["etag"]
                if cfg is None:
                    return web.json_response({"error": {"code": "no_config"}}, status=404)
                if etag and request.headers.get("If-None-Match") == f'"{etag}"':
                    return web.Response(status=304, headers={"ETag": f'"{etag}"'})
                headers = {"ETag": f'"{etag}"'} if etag else {}
                return web.json_response(cfg, headers=headers)
            if path == "/v1/directory" and m == "GET":
                if self.opts["directory"] is None:
                    return web.json_response({"error": {"code": "no_directory"}}, status=404)
                return web.json_response(self.opts["directory"])
            if path == "/v1/settings" and m == "PATCH":
                self.settings_patches.append(body)
                keys = [c.get("key") for c in body.get("changes", [])]
                rev = (self.opts["config"] or {}).get("revision", "")
                return web.json_response({"accepted": keys, "rejected": [], "revision": rev})
        if path == "/v1/calls" or path.startswith("/v1/calls/"):
            if self.revoked:
                return web.json_response({"error": {"code": self.revoked}}, status=401)
            device = self.device_of(request)
            if device is None:
                return err401
            # ids are percent-encoded path segments: route on the raw path
            raw = request.raw_path.split("?", 1)[0]
            return self.calls.handle(m, raw, request.query,
                                     body if isinstance(body, dict) else {}, device)
        if path in ("/v1/contacts", "/v1/contacts/changes") or path.startswith("/v1/voicemail/"):
            if self.revoked:
                return web.json_response({"error": {"code": self.revoked}}, status=401)
            if self.device_of(request) is None:
                return err401
            if path.startswith("/v1/voicemail/"):
                return self.voicemail.handle(m, request.raw_path.split("?", 1)[0],
                                             request.query, raw, body)
            return await self.contacts.handle(m, path, request.query,
                                              body if isinstance(body, dict) else {})
        if path in ("/v1/spam", "/v1/places") or path.startswith(("/v1/spam/", "/v1/places/", "/v1/notices")) \
                or path in ("/v1/cell", "/v1/redirect-targets", "/v1/feedback"):
            if self.revoked:
                return web.json_response({"error": {"code": self.revoked}}, status=401)
            if self.device_of(request) is None:
                return err401
            raw_path = request.raw_path.split("?", 1)[0]
            if path.startswith("/v1/spam"):
                return self.spam.handle(m, raw_path, body if isinstance(body, dict) else {},
                                        raw, request.content_type)
            if path.startswith("/v1/places"):
                return self.places.handle(m, raw_path)
            body = body if isinstance(body, dict) else {}
            if path.startswith("/v1/notices"):
                return self.notices.handle(m, raw_path, body)
            return self.lines.handle(m, path, request.query, body)
        if path == "/v1/me" and m == "GET":
            # the diagnostics' reachability check: who the device is
            device = self.device_of(request)
            if device is None:
                return err401
            return web.json_response({"device_id": device})
        if path == "/v1/reports" or path.startswith("/v1/reports/"):
            if self.revoked:
                return web.json_response({"error": {"code": self.revoked}}, status=401)
            if self.device_of(request) is None:
                return err401
            return self.reports.handle(m, request.raw_path.split("?", 1)[0],
                                       request.headers, raw)
        if path.startswith("/v1/agent/"):
            if self.device_of(request) is None:
                return err401
            return await self.agent.handle(m, request.raw_path.split("?", 1)[0],
                                           body if isinstance(body, dict) else {})
        if path == "/v1/chat" or path.startswith(("/v1/chat/", "/v1/chat-uploads/")):
            raw_path = request.raw_path.split("?", 1)[0]
            if path.startswith("/v1/chat-uploads/"):
                # upload URLs carry their own authority: no device check
                return await self.chat.upload(request, raw_path, raw)
            if self.device_of(request) is None:
                return err401
            return await self.chat.handle(request, raw_path, body if isinstance(body, dict) else {})
        if path.startswith("/v1/share-uploads/"):
            # upload URLs carry their own authority: no device check
            return await self.shares.upload(request, request.raw_path.split("?", 1)[0], raw)
        if path == "/v1/shares" or path.startswith("/v1/shares/"):
            if self.device_of(request) is None:
                return err401
            return self.shares.handle(request, request.raw_path.split("?", 1)[0],
                                      body if isinstance(body, dict) else {})
        if path.startswith(("/api/v1/sms/", "/ws/sms/")) or path == "/client/chat-mms-send.php":
            return await self.sms.handle(request, raw)
        if m == "GET" and path == "/login":
            q = request.query
            if q.get("client_id") != "orkiv" or q.get("code_challenge_method") != "S256":
                return web.json_response({"error": "invalid_request"}, status=400)
            code = self.next_id("code-")
            self.codes[code] = {"challenge": q.get("code_challenge"),
                                "redirect": q.get("return_to")}
            sep = "&" if "?" in q.get("return_to", "") else "?"
            loc = f'{q.get("return_to")}{sep}code={code}&state={q.get("state")}'
            return web.Response(status=302, headers={"Location": loc})
        if m == "POST" and path == "/token":
            form = urllib.parse.parse_qs(raw.decode(), keep_blank_values=True)
            get = lambda k: (form.get(k) or [""])[0]
            entry = self.codes.pop(get("code"), None)
            if (entry is None or get("grant_type") != "authorization_code"
                    or get("client_id") != "orkiv" or get("redirect_uri") != entry["redirect"]
                    or b64url(hashlib.sha256(get("code_verifier").encode()).digest())
                    != entry["challenge"]):
                return web.json_response({"error": "invalid_grant"}, status=400)
            return web.json_response(self.new_tokens())
        if m == "POST" and path == "/refresh":
            self.refreshes += 1
            rt = body.get("refresh_token")
            if rt not in self.refresh_tokens:
                return web.json_response({"error": "invalid_grant"}, status=401)
            self.refresh_tokens.discard(rt)
            return web.json_response(self.new_tokens())
        if m == "POST" and path == "/revoke":
            self.revokes += 1
            self.refresh_tokens.discard(body.get("refresh_token"))
            return web.json_response({})
        return None


class Fake:
    def __init__(self):
        self.scripts = []
        self.log = []
        self.seq = 0
        self.provider = Provider()

    def reset(self):
        self.scripts.clear()
        self.log.clear()
        self.provider = Provider()

    def add_script(self, entry):
        if "path" not in entry and "path_re" not in entry:
            raise ValueError("a script needs path or path_re")
        entry = dict(entry)
        entry.setdefault("method", "GET")
        entry.setdefault("status", 200)
        if "path_re" in entry:
            entry["_re"] = re.compile(entry["path_re"])
        self.scripts.append(entry)

    def match(self, method, path):
        for entry in self.scripts:
            if entry["method"] not in (method, "*"):
                continue
            if "_re" in entry:
                if not entry["_re"].fullmatch(path):
                    continue
            elif entry["path"] != path:
                continue
            times = entry.get("times")
            if times is not None:
                if times <= 0:
                    continue
                entry["times"] = times - 1
            return entry
        return None

    async def record(self, request, scheme):
        body = await request.read()
        self.seq += 1
        item = {
            "seq": self.seq,
            "t": time.time(),
            "scheme": scheme,
            "method": request.method,
            "path": request.path,
            "raw_path": request.raw_path,
            "query": request.query_string,
            "headers": {k: v for k, v in request.headers.items()},
        }
        try:
            item["body"] = body.decode("utf-8")
        except UnicodeDecodeError:
            item["body_b64"] = base64.b64encode(body).decode()
        self.log.append(item)
        return item


def make_app(fake, scheme):
    async def control(request):
        action = request.match_info["action"]
        if action == "script" and request.method == "POST":
            try:
                fake.add_script(await request.json())
            except (ValueError, json.JSONDecodeError) as e:
                return web.json_response({"error": str(e)}, status=400)
            return web.json_response({"ok": True})
        if action == "requests" and request.method == "GET":
            return web.json_response(fake.log)
        if action == "requests" and request.method == "DELETE":
            fake.log.clear()
            return web.json_response({"ok": True})
        if action == "reset" and request.method == "POST":
            fake.reset()
            return web.json_response({"ok": True})
        prov = fake.provider
        if action == "provider" and request.method == "POST":
            prov.enabled = True
            prov.opts.update(await request.json())
            return web.json_response({"ok": True})
        if action == "claim" and request.method == "POST":
            body = await request.json()
            code = body.get("code")
            for pid, p in prov.pairings.items():
                if (code and p["code"] == code) or (not code and pid == prov.last_pairing):
                    p["status"] = "claimed"
                    return web.json_response({"ok": True, "pairing_id": pid})
            return web.json_response({"error": "no such pairing"}, status=404)
        if action == "revoke" and request.method == "POST":
            prov.revoked = (await request.json()).get("code")
            return web.json_response({"ok": True})
        if action == "state" and request.method == "GET":
            return web.json_response(prov.state())
        if action == "device" and request.method == "POST":
            body = await request.json()
            prov.devices[body["device_id"]] = {"secret": body["device_secret"],
                                               "endpoint_id": body.get("endpoint_id", "ep-1")}
            return web.json_response({"ok": True})
        if action == "calls" and request.method == "POST":
            return web.json_response(prov.calls.control(await request.json()))
        if action == "calls" and request.method == "GET":
            return web.json_response(prov.calls.state())
        if action == "contacts" and request.method == "POST":
            return web.json_response(prov.contacts.control(await request.json()))
        if action == "agent":
            return web.json_response(prov.agent.control(await request.json())
                                     if request.method == "POST" else prov.agent.state())
        if action == "contacts" and request.method == "GET":
            return web.json_response(prov.contacts.state())
        if action == "spam" and request.method == "POST":
            return web.json_response(prov.spam.control(await request.json()))
        if action == "spam" and request.method == "GET":
            return web.json_response(prov.spam.state())
        if action == "places" and request.method == "POST":
            return web.json_response(prov.places.control(await request.json()))
        if action == "places" and request.method == "GET":
            return web.json_response(prov.places.state())
        if action == "notices" and request.method == "POST":
            return web.json_response(prov.notices.control(await request.json()))
        if action == "notices" and request.method == "GET":
            return web.json_response(prov.notices.state())
        if action == "lines" and request.method == "POST":
            return web.json_response(prov.lines.control(await request.json()))
        if action == "lines" and request.method == "GET":
            return web.json_response(prov.lines.state())
        if action == "shares" and request.method == "POST":
            return web.json_response(prov.shares.control(await request.json()))
        if action == "shares" and request.method == "GET":
            return web.json_response(prov.shares.state())
        if action == "reports":
            if request.method == "POST":
                return web.json_response(prov.reports.control(await request.json()))
            return web.json_response(prov.reports.state())
        if action == "chat":
            if request.method == "POST":
                return web.json_response(prov.chat.control(await request.json()))
            return web.json_response(prov.chat.state())
        if action == "voicemail" and request.method == "POST":
            return web.json_response(prov.voicemail.control(await request.json()))
        if action == "voicemail" and request.method == "GET":
            return web.json_response(prov.voicemail.state())
        if action == "sms":
            body = await request.json() if request.method == "POST" else {}
            return web.json_response(prov.sms.control(body))
        return web.json_response({"error": "unknown control"}, status=404)

    async def anything(request):
        await fake.record(request, scheme)
        entry = fake.match(request.method, request.path)
        if entry is None:
            if fake.provider.enabled:
                answer = await fake.provider.handle(request, await request.read())
                if answer is not None:
                    return answer
            return web.json_response({"error": "not_scripted"}, status=404)
        if entry.get("delay_ms"):
            await asyncio.sleep(entry["delay_ms"] / 1000.0)
        if "raw_b64" in entry or "raw" in entry:
            # bytes as they are, then the connection closes: truncated or
            # malformed answers
            raw = base64.b64decode(entry["raw_b64"]) if "raw_b64" in entry \
                else entry["raw"].encode()
            transport = request.transport
            transport.write(raw)
            await asyncio.sleep(0.05)
            # abort: a TLS close would wait for the client's close_notify
            transport.abort()
            return web.Response(status=200)
        headers = dict(entry.get("headers") or {})
        if "json" in entry:
            return web.json_response(entry["json"], status=entry["status"], headers=headers)
        if "body_b64" in entry:
            body = base64.b64decode(entry["body_b64"])
        else:
            body = entry.get("body", "").encode()
        return web.Response(body=body, status=entry["status"], headers=headers)

    app = web.Application(client_max_size=64 * 1024 * 1024)
    app.router.add_route("*", "/_fake/{action}", control)
    app.router.add_route("*", "/{tail:.*}", anything)
    return app


async def serve(args):
    fake = Fake()
    ports = {}
    runners = []
    plain = web.AppRunner(make_app(fake, "http"), access_log=None)
    await plain.setup()
    site = web.TCPSite(plain, "127.0.0.1", args.http_port)
    await site.start()
    ports["http"] = site._server.sockets[0].getsockname()[1]
    runners.append(plain)
    if args.cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)
        secure = web.AppRunner(make_app(fake, "https"), access_log=None)
        await secure.setup()
        site = web.TCPSite(secure, "127.0.0.1", args.https_port, ssl_context=ctx)
        await site.start()
        ports["https"] = site._server.sockets[0].getsockname()[1]
        runners.append(secure)
    print(json.dumps(ports), flush=True)
    try:
        await asyncio.Event().wait()
    finally:
        for r in runners:
            await r.cleanup()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--http-port", type=int, default=0)
    p.add_argument("--https-port", type=int, default=0)
    p.add_argument("--cert")
    p.add_argument("--key")
    args = p.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
