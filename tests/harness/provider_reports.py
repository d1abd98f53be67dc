"""The provider fake's report service (used by provider_fake.Provider).

POST "/v1/reports" (device authorization) keeps the bundle and the decoded
"X-Report" description and answers 201 {ref}; PUT
"/v1/reports/{ref}/attachments/{name}" keeps the attachment and answers
201. The raw path of each attachment is kept as it arrived.

Control: POST /_fake/reports with any of
  report     {status, json}   the answer of the next POSTs (until changed;
                              null restores the default 201 {ref})
  attachment {name: status}   the answer of these attachments' PUTs
GET /_fake/reports: {reports: [{ref, headers, x_report (decoded), body_b64,
size}], attachments: [{ref, name, raw_path, content_type, body_b64,
size}]}.
"""
import base64
import json
import urllib.parse

from aiohttp import web


class ReportService:
    def __init__(self):
        self.reports = []
        self.attachments = []
        self.answer = None
        self.attachment_status = {}
        self.count = 0

    def control(self, body):
        if "report" in body:
            self.answer = body["report"]
        if "attachment" in body:
            self.attachment_status.update(body["attachment"])
        return {"ok": True}

    def state(self):
        return {"reports": self.reports, "attachments": self.attachments}

    def handle(self, method, raw_path, headers, raw):
        segs = raw_path.split("/")
        if method == "POST" and raw_path == "/v1/reports":
            try:
                desc = json.loads(base64.b64decode(headers.get("X-Report", ""),
                                                   validate=True))
            except ValueError:
                desc = None
            self.count += 1
            ref = f"r{self.count}"
            self.reports.append({"ref": ref, "headers": dict(headers), "x_report": desc,
                                 "body_b64": base64.b64encode(raw).decode(),
                                 "size": len(raw)})
            if self.answer is not None:
                return web.json_response(self.answer.get("json"),
                                         status=self.answer.get("status", 201))
            return web.json_response({"ref": ref}, status=201)
        if method == "PUT" and len(segs) >= 6 and segs[1:3] == ["v1", "reports"] \
                and segs[4] == "attachments":
            name = urllib.parse.unquote("/".join(segs[5:]))
            self.attachments.append({"ref": urllib.parse.unquote(segs[3]), "name": name,
                                     "raw_path": raw_path,
                                     "content_type": headers.get("Content-Type"),
                                     "body_b64": base64.b64encode(raw).decode(),
                                     "size": len(raw)})
            status = self.attachment_status.get(name, 201)
            return web.json_response({}, status=status)
        return None
