"""The provider fake: one aiohttp server standing in for the provider's REST
API (and later its identity service, messaging socket and update feed).

Run as a program, it listens on 127.0.0.1 over plain HTTP and, given a
certificate, over HTTPS, and prints one JSON line {"http": port, "https":
port} when ready.

Control API (on either port, never logged):
  POST   /_fake/script    {method, path | path_re, status, json | body | body_b64,
                           headers, times, delay_ms}  queue a scripted answer
  GET    /_fake/requests  the request log, oldest first
  DELETE /_fake/requests  clear the log
  POST   /_fake/reset     clear the log and every scripted answer
Unscripted requests are logged and answered 404 {"error": "not_scripted"}.
"""
import argparse
import asyncio
import base64
import json
import re
import ssl
import sys
import time

from aiohttp import web


class Fake:
    def __init__(self):
        self.scripts = []
        self.log = []
        self.seq = 0

    def reset(self):
        self.scripts.clear()
        self.log.clear()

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
        return web.json_response({"error": "unknown control"}, status=404)

    async def anything(request):
        await fake.record(request, scheme)
        entry = fake.match(request.method, request.path)
        if entry is None:
            return web.json_response({"error": "not_scripted"}, status=404)
        if entry.get("delay_ms"):
            await asyncio.sleep(entry["delay_ms"] / 1000.0)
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
