"""The provider fake's agent-status service (used by provider_fake.Provider).

POST "/v1/agent/{id}/status" {status}: the id is one percent-encoded path
segment; the change is recorded and answered as `answer` says: by default
202 with an empty body; {"status": 500, "code": "agent_locked"} answers
that status with {"error": {"code": ...}}; {"silent": true} holds the
request without an answer (the client gives up).

Control: POST /_fake/agent {answer: {...}}; GET /_fake/agent: {posts:
[[id, body], ...]} in arrival order.
"""
import asyncio
import urllib.parse

from aiohttp import web


class AgentService:
    def __init__(self):
        self.answer = {}
        self.posts = []

    def control(self, body):
        if "answer" in body:
            self.answer = dict(body["answer"] or {})
        return self.state()

    def state(self):
        return {"posts": self.posts}

    async def handle(self, method, raw_path, body):
        segs = raw_path.split("/")
        if method != "POST" or len(segs) != 5 or segs[:3] != ["", "v1", "agent"] \
                or segs[4] != "status":
            return None
        self.posts.append([urllib.parse.unquote(segs[3]), body])
        if self.answer.get("silent"):
            await asyncio.sleep(30)
        status = self.answer.get("status", 202)
        if status == 202:
            return web.Response(status=202)
        code = self.answer.get("code")
        return web.json_response({"error": {"code": code}} if code else {}, status=status)
