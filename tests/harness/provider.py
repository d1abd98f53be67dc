"""Starts the provider fake as a process and talks to its control API."""
import json
import os
import ssl
import subprocess
import sys
import urllib.error
import urllib.request

from .certs import CertAuthority
from .procs import wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


class ProviderFake:
    def __init__(self, workdir, tls=True, hosts=("127.0.0.1", "localhost"), name="provider"):
        self.workdir = os.path.join(os.fspath(workdir), name)
        os.makedirs(self.workdir, exist_ok=True)
        self.ca = CertAuthority(self.workdir, hosts=tuple(hosts)) if tls else None
        argv = ["/usr/bin/python3", os.path.join(HERE, "provider_fake.py")]
        if self.ca:
            argv += ["--cert", self.ca.server_cert, "--key", self.ca.server_key]
        self._log = open(os.path.join(self.workdir, "provider.log"), "ab")
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=self._log,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        line = self.proc.stdout.readline().decode()
        if not line:
            self.stop()
            raise RuntimeError("provider fake did not start")
        ports = json.loads(line)
        self.http_port = ports["http"]
        self.https_port = ports.get("https")
        wait_until(lambda: self._control("GET", "/_fake/requests") is not None, timeout=10,
                   what="provider fake")

    @property
    def http_url(self):
        return f"http://127.0.0.1:{self.http_port}"

    @property
    def https_url(self):
        return f"https://127.0.0.1:{self.https_port}"

    @property
    def ca_file(self):
        return self.ca.ca_cert if self.ca else None

    def _control(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.http_url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=5) as r:
            return json.loads(r.read() or b"null")

    def script(self, method, path=None, status=200, json_body=None, body=None, headers=None,
               times=None, delay_ms=0, path_re=None, raw=None):
        """Queues an answer for requests matching method and path; raw bytes
        (str) are sent as they are and the connection closes."""
        entry = {"method": method, "status": status, "delay_ms": delay_ms}
        if raw is not None:
            entry["raw"] = raw
        if path_re is not None:
            entry["path_re"] = path_re
        else:
            entry["path"] = path
        if json_body is not None:
            entry["json"] = json_body
        if body is not None:
            entry["body"] = body
        if headers:
            entry["headers"] = headers
        if times is not None:
            entry["times"] = times
        return self._control("POST", "/_fake/script", entry)

    def requests(self, path=None):
        log = self._control("GET", "/_fake/requests")
        return [r for r in log if path is None or r["path"] == path]

    def configure(self, **opts):
        """Options of the built-in provider (config, etag, directory, ...)."""
        return self._control("POST", "/_fake/provider", opts)

    def claim(self, code=None):
        return self._control("POST", "/_fake/claim", {"code": code} if code else {})

    def revoke_all(self, code):
        return self._control("POST", "/_fake/revoke", {"code": code})

    def state(self):
        return self._control("GET", "/_fake/state")

    def browse(self, url):
        """Plays the browser on the identity service's /login: returns the
        Location the service redirects to."""
        class NoRedirect(urllib.request.HTTPRedirectHandler):
            def redirect_request(self, *a, **k):
                return None
        opener = urllib.request.build_opener(NoRedirect)
        try:
            opener.open(url, timeout=5)
        except urllib.error.HTTPError as e:
            if e.code in (301, 302, 303, 307):
                return e.headers["Location"]
            raise
        raise RuntimeError("no redirect from " + url)

    def add_device(self, device_id, device_secret, endpoint_id="ep-1"):
        """A device the built-in provider knows without an enrolment."""
        self.configure()
        return self._control("POST", "/_fake/device", {
            "device_id": device_id, "device_secret": device_secret,
            "endpoint_id": endpoint_id})

    def calls(self, **control):
        """Changes the call history (entries, add, remove, seq, more,
        device; see provider_fake.CallLog) and returns its state."""
        return self._control("POST", "/_fake/calls", control)

    def calls_state(self):
        return self._control("GET", "/_fake/calls")

    def contacts(self, **control):
        """Changes the contact service (contacts, add, remove, books,
        overlays, page, reject, lost, merged, missing...; see
        provider_contacts.ContactService) and returns its state."""
        return self._control("POST", "/_fake/contacts", control)

    def contacts_state(self):
        return self._control("GET", "/_fake/contacts")

    def agent(self, **control):
        """Changes the agent-status service (answer; see
        provider_agent.AgentService) and returns its state {posts}."""
        return self._control("POST", "/_fake/agent", control)

    def spam(self, **control):
        """Changes the spam service (numbers, revision; see
        provider_fake.SpamService) and returns its reports and clips."""
        return self._control("POST", "/_fake/spam", control)

    def spam_state(self):
        return self._control("GET", "/_fake/spam")

    def places(self, **control):
        """Changes the place tables (index, files; see
        provider_fake.PlacesService) and returns their state."""
        return self._control("POST", "/_fake/places", control)

    def voicemail(self, **control):
        """Changes the voicemail service (messages, audio, greetings; see
        provider_fake.Voicemail) and returns its state."""
        return self._control("POST", "/_fake/voicemail", control)

    def voicemail_state(self):
        return self._control("GET", "/_fake/voicemail")

    def clear_requests(self):
        self._control("DELETE", "/_fake/requests")

    def reset(self):
        self._control("POST", "/_fake/reset")

    def client_context(self):
        """An SSL context that trusts only the test CA."""
        ctx = ssl.create_default_context(cafile=self.ca_file)
        return ctx

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        if self.proc.stdout:
            self.proc.stdout.close()
        self._log.close()

    def notices(self, **control):
        """Changes the notices (notices, post, seq; see
        provider_fake.Notices) and returns their state."""
        return self._control("POST", "/_fake/notices", control)

    def notices_state(self):
        return self._control("GET", "/_fake/notices")

    def lines(self, **control):
        """Changes the cell and redirect settings (see
        provider_fake.LineSettings) and returns them with the feedback."""
        return self._control("POST", "/_fake/lines", control)

    def shares(self, **control):
        """Changes the share links service (see provider_fake.ShareLinks)
        and returns its rows, announcements and uploads."""
        return self._control("POST", "/_fake/shares", control)

    def shares_state(self):
        return self._control("GET", "/_fake/shares")

    def chat(self, **control):
        """Changes the team chat service (me, mine, post, fail, hold...; see
        provider_chat.ChatService) and returns its state."""
        return self._control("POST", "/_fake/chat", control)

    def chat_state(self):
        return self._control("GET", "/_fake/chat")
