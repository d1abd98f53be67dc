"""Debian's baresip as a black-box far end for interop tests: one process
with its own configuration folder, an account on a test registrar, a sine
of TONE_HZ as its microphone and its TCP control socket (netstring JSON)
for commands and events."""
import json
import os
import shutil
import socket
import subprocess
import threading
import time

from .procs import free_port

BARESIP = shutil.which("baresip")
MODULES = "/usr/lib/baresip/modules"
TONE_HZ = 700      # the sine baresip sends


class Baresip:
    def __init__(self, folder, aor, password, proxy, codecs=("PCMU",), mediaenc=None,
                 settings=None):
        """settings: configuration keys that replace or add to the defaults
        below ({"audio_source": "aufile,/x.wav", "opus_bitrate": "32000"});
        a key named "module" adds modules (a list of names)."""
        os.makedirs(folder, exist_ok=True)
        self.settings = dict(settings or {})
        self.folder = folder
        self.events = []
        self._lock = threading.Condition()
        # a port found free can be taken by another test before baresip
        # binds it (and baresip binds the SIP port on TCP too): try again
        for attempt in range(3):
            if self._start(aor, password, proxy, codecs, mediaenc):
                break
            if attempt == 2 or "Address already in use" not in self.log_text():
                raise AssertionError("baresip did not start: " + self.log_text())
        self._token = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _start(self, aor, password, proxy, codecs, mediaenc=None):
        folder = self.folder
        self.sip_port = free_port("udp")
        self.ctrl_port = free_port("tcp")
        settings = dict(self.settings)
        modules = ["g711", "opus", "ausine", "aubridge", "menu", "ctrl_tcp", "account"]
        for m in settings.pop("module", ()):
            if m not in modules:
                modules.insert(0, m)
        if mediaenc:
            # before "account", which looks the account's mode up
            modules.insert(modules.index("account"),
                           "dtls_srtp" if mediaenc.startswith("dtls") else "srtp")
        config = [
            f"sip_listen 127.0.0.1:{self.sip_port}",
            f"module_path {MODULES}",
            *[f"module {m}.so" for m in modules],
            "audio_player aubridge,sink", f"audio_source ausine,{TONE_HZ}",
            "audio_alert aubridge,alert", "ausrc_srate 48000", "ausrc_channels 2",
            f"ctrl_tcp_listen 127.0.0.1:{self.ctrl_port}",
            "rtp_timeout 0", "net_interface 127.0.0.1",
        ]
        config = [line for line in config
                  if line.startswith("module ") or line.split(" ", 1)[0] not in settings]
        config += [f"{k} {v}" for k, v in settings.items()]
        with open(os.path.join(folder, "config"), "w") as f:
            f.write("\n".join(config) + "\n")
        params = f";auth_pass={password};outbound=\"{proxy};lr\";regint=600"
        params += ";audio_codecs=" + ",".join(codecs)
        if mediaenc:
            params += f";mediaenc={mediaenc}"
        with open(os.path.join(folder, "accounts"), "w") as f:
            f.write(f"<{aor}>{params}\n")
        self.log = open(os.path.join(folder, "baresip.log"), "wb")
        self.proc = subprocess.Popen([BARESIP, "-f", folder], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.ctrl_port), 1)
                self.sock.settimeout(None)
                return True
            except OSError:
                if self.proc.poll() is not None:
                    return False
                if time.monotonic() > deadline:
                    raise AssertionError("baresip did not start: " + self.log_text())
                time.sleep(0.1)

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.folder, "baresip.log"), errors="replace") as f:
            return "\n".join(ln for ln in f.read().splitlines() if "bit/s" not in ln and ln.strip())[-3000:]

    def _read(self):
        buf = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            buf += data
            while b":" in buf:
                n, _, rest = buf.partition(b":")
                n = int(n)
                if len(rest) < n + 1:
                    break
                msg, buf = rest[:n], rest[n + 1:]
                ev = json.loads(msg)
                ev["_t"] = time.monotonic()     # when it was read
                with self._lock:
                    self.events.append(ev)
                    self._lock.notify_all()

    def command(self, command, params=""):
        self._token += 1
        body = json.dumps({"command": command, "params": params,
                           "token": str(self._token)}).encode()
        self.sock.sendall(str(len(body)).encode() + b":" + body + b",")
        return self.wait(lambda e: e.get("response") and e.get("token") == str(self._token))

    def wait(self, pred, timeout=10.0, start=0):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for e in self.events[start:]:
                    if pred(e):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("baresip: no such event; got "
                                         + repr(self.events[-6:]))
                self._lock.wait(left)

    def event(self, kind, timeout=10.0, start=0):
        return self.wait(lambda e: e.get("event") and e.get("type") == kind, timeout, start)

    def registered(self, timeout=10.0):
        """Waits until the account is registered (it may be before the
        control socket is up, so its event is not waited for)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if "OK" in (self.command("reginfo").get("data") or ""):
                return
            time.sleep(0.2)
        raise AssertionError("baresip did not register: " + self.log_text())

    def mark(self):
        with self._lock:
            return len(self.events)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
