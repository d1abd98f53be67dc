"""Phones for integration tests: the real core (orkiv-core-cli, driven by
harness.corecli) with helpers for accounts, and a UDP tap that sits between
a phone and a registrar and keeps every SIP message that passes."""
import json
import os
import re
import secrets
import socket
import threading
import time

from harness.corecli import CoreCli
from harness.kamailio import DOMAIN
from harness.procs import on_free_port


class CorePhone(CoreCli):
    """One core process with its own data folder and a fixed machine id;
    every event carries "_t", the time it was read (time.monotonic())."""

    def __init__(self, data_dir, options=None, timer_div=None):
        super().__init__(data_dir, {"machine_id": "orkiv-test-machine", **(options or {})},
                         timer_div=timer_div)

    def _stamp(self, ev):
        ev["_t"] = time.monotonic()

    def wait(self, pred, timeout=10.0, start=0):
        """The first event from index start on for which pred holds."""
        return self.wait_event(pred, timeout=timeout, since=start)

    def call(self, cmd, timeout=10.0, **params):
        return super().call(cmd, timeout=timeout, **params)

    def logs(self):
        """All log texts as one text, a line each (unlike CoreCli.logs)."""
        return "".join(e.get("msg", "") + "\n" for e in self.named("log"))


def phone_on_free_port(folder, options=None, tries=5):
    """A phone listening for SIP on a fixed free UDP port of 127.0.0.1 (a
    far end must know it): (phone, port); data folders a0, a1, ... below
    folder."""
    return on_free_port(lambda port, attempt: CorePhone(
        os.path.join(str(folder), f"a{attempt}"), {**(options or {}), "sip_listen": f"127.0.0.1:{port}"}),
        kind="udp", tries=tries)


class ActivePhone(CorePhone):
    """A phone whose provisioning is active from its start: its data folder
    holds a stored identity (prov/identity.json) of a device the provider
    fake knows, so "prov.start" activates at once, without pairing. The
    cloud modules (call log, contacts, chat, notices...) are then reached
    through the fake's built-in provider.

    phone.config is the provisioned configuration the fake serves;
    phone.sync(calls_seq=..., contacts_seq=...) changes its counters (None
    removes one), gives it a new revision and sends "prov.sync", so the
    modules see the change as they would after a push. timer_div divides
    the cloud modules' timer delays (a 60 s retry takes 60/timer_div s).
    """

    def __init__(self, data_dir, provider, options=None, timer_div=None, config=None):
        self.provider = provider
        self.device_id = "dev-" + secrets.token_hex(4)
        self.revision = 0
        self.config = dict(config or {})
        secret = secrets.token_hex(8)
        os.makedirs(os.path.join(data_dir, "prov"), exist_ok=True)
        with open(os.path.join(data_dir, "prov", "identity.json"), "w") as f:
            json.dump({"base_url": provider.https_url, "device_id": self.device_id,
                       "device_secret": secret, "endpoint_id": "ep-1"}, f)
        provider.add_device(self.device_id, secret)
        self._publish()
        super().__init__(data_dir, {"ca_file": provider.ca_file, "log_level": "debug",
                                    **(options or {})}, timer_div=timer_div)
        self.activate()

    def _publish(self):
        self.revision += 1
        self.config["revision"] = f"r{self.revision}"
        self.provider.configure(config=self.config, etag=self.config["revision"])

    def activate(self):
        """"prov.start" on the fake (again after a restart); waits for the
        configuration to be applied."""
        m = self.mark()
        r = super().call("prov.start", url=self.provider.https_url)
        assert r["ok"], r
        self.wait_event("prov.state", lambda e: e["state"] == "active", since=m, timeout=10)
        self.wait_event("prov.config", since=m, timeout=10)

    def sync(self, **counters):
        """Sets (or with None removes) change counters of the configuration
        and sends "prov.sync"; returns the event mark from before."""
        for key, value in counters.items():
            if value is None:
                self.config.pop(key, None)
            else:
                self.config[key] = value
        self._publish()
        m = self.mark()
        r = super().call("prov.sync")
        assert r["ok"], r
        return m

    def restart(self):
        super().restart()
        self.activate()


def account(id="alice", user="alice", server=None, **extra):
    """An AccountConfig for a Kamailio user of the test domain."""
    acc = {"id": id, "uri": f"sip:{user}@{DOMAIN}", "password": f"{user}-secret"}
    if server is not None:
        acc["proxy"] = server if isinstance(server, str) else server.uri
    acc.update(extra)
    return acc


class SipMessage:
    def __init__(self, data, sent_by_phone, t):
        self.text = data.decode("utf-8", errors="replace")
        self.from_phone = sent_by_phone
        self.t = t
        self.first = self.text.split("\r\n", 1)[0]

    @property
    def is_request(self):
        return not self.first.startswith("SIP/2.0")

    @property
    def method(self):
        return self.first.split(" ", 1)[0] if self.is_request else None

    @property
    def status(self):
        return None if self.is_request else int(self.first.split(" ")[1])

    def header(self, name):
        m = re.search(r"^" + re.escape(name) + r"\s*:\s*(.*?)\r$", self.text,
                      re.IGNORECASE | re.MULTILINE)
        return m.group(1) if m else None

    @property
    def cseq(self):
        return int(self.header("CSeq").split()[0])

    @property
    def expires(self):
        m = re.search(r";expires=(\d+)", self.header("Contact") or "")
        return int(m.group(1)) if m else None

    def __repr__(self):
        return f"<{self.first} {self.header('Call-ID')}>"


class SipTap:
    """A UDP relay on 127.0.0.1 in front of one server: phones use
    tap.uri as their proxy; every message is kept in order, as its sender
    sent it. rewrite, when set, is called as rewrite(data, from_phone) on
    each message and what it returns (bytes) is passed on instead; it must
    keep the message valid (e.g. the body's length)."""

    def __init__(self, server):
        self.server = server.address if hasattr(server, "address") else server
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.back.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.messages = []
        self.drop = False         # True: drop everything (a dead server)
        self.rewrite = None
        self._client = None
        self._lock = threading.Lock()
        self._stop = False
        self._threads = [threading.Thread(target=self._pump, args=(self.front, True), daemon=True),
                         threading.Thread(target=self._pump, args=(self.back, False), daemon=True)]
        for t in self._threads:
            t.start()

    @property
    def uri(self):
        return f"sip:127.0.0.1:{self.port}"

    def _pump(self, sock, from_phone):
        sock.settimeout(0.2)
        while not self._stop:
            try:
                data, addr = sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            if data.strip() == b"":
                continue
            with self._lock:
                self.messages.append(SipMessage(data, from_phone, time.monotonic()))
                if from_phone:
                    self._client = addr
                client = self._client
            if self.drop:
                continue
            if self.rewrite:
                data = self.rewrite(data, from_phone)
            try:
                if from_phone:
                    self.back.sendto(data, self.server)
                elif client:
                    self.front.sendto(data, client)
            except OSError:
                pass

    def requests(self, method="REGISTER"):
        with self._lock:
            return [m for m in self.messages if m.from_phone and m.method == method]

    def responses(self):
        with self._lock:
            return [m for m in self.messages if not m.from_phone and not m.is_request]

    def close(self):
        self._stop = True
        for t in self._threads:
            t.join(1)
        self.front.close()
        self.back.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
