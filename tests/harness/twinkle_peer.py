"""Debian's twinkle-console as a black-box far end for interop tests: one
console process with its own HOME (profile twinkle.cfg, system settings
twinkle.sys), an account on a test registrar through it as outbound proxy,
and ALSA devices of its own (~/.asoundrc): what it plays goes to a raw
file (8 kHz, 16-bit), so what reached it can be checked.

twinkle-console reads its commands from a terminal: it runs under
script(1). Its console lines are kept as events."""
import os
import re
import shutil
import socket
import subprocess
import threading
import time

TWINKLE = shutil.which("twinkle-console")
SCRIPT = shutil.which("script")

_ANSI = re.compile(r"\x1b\[[0-9;?]*[a-zA-Z]")


def _free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Twinkle:
    """twinkle-console registered as user of domain through proxy (a SIP
    URI of the registrar), with G.711 u-law only."""

    def __init__(self, folder, user, password, domain, proxy):
        conf = os.path.join(folder, ".twinkle")
        os.makedirs(conf, exist_ok=True)
        self.folder = folder
        self.lines = []
        self._cond = threading.Condition()
        self.played = os.path.join(folder, "played.raw")
        self.log = os.path.join(conf, "twinkle.log")
        with open(os.path.join(conf, "twinkle.cfg"), "w") as f:
            f.write(f"""user_name={user}
user_domain={domain}
user_display={user}
auth_realm={domain}
auth_name={user}
auth_pass={password}
outbound_proxy={proxy.replace("sip:", "")}
all_requests_to_proxy=yes
register_at_startup=yes
registration_time=600
codecs=g711u
""")
        with open(os.path.join(conf, "twinkle.sys"), "w") as f:
            f.write(f"""dev_ringtone=alsa:null
dev_speaker=alsa:orkiv_out
dev_mic=alsa:orkiv_in
sip_udp_port={_free_udp_port()}
rtp_port={_free_udp_port() & ~1}
""")
        with open(os.path.join(folder, ".asoundrc"), "w") as f:
            f.write(f'pcm.orkiv_out {{ type file slave.pcm "null" file "{self.played}" '
                    'format "raw" }\n'
                    'pcm.orkiv_in { type null }\n')
        env = dict(os.environ, HOME=folder, TERM="dumb")
        env.pop("ALSA_CONFIG_PATH", None)
        self.proc = subprocess.Popen([SCRIPT, "-qfec", TWINKLE, "/dev/null"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env, text=True, bufsize=1,
                                     errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = _ANSI.sub("", raw).replace("Twinkle> ", "").strip()
            if not line:
                continue
            with self._cond:
                self.lines.append(line)
                self._cond.notify_all()

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def mark(self):
        with self._cond:
            return len(self.lines)

    def wait_line(self, pattern, start=0, timeout=10):
        """The first console line from index start on matching pattern."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines[start:]:
                    m = rx.search(line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError(f"twinkle printed no {pattern!r}: "
                                         + "\n".join(self.lines[-30:]))
                self._cond.wait(min(left, 0.2))

    def registered(self):
        self.wait_line(r"registration succeeded", timeout=15)

    def played_samples(self):
        import array
        try:
            with open(self.played, "rb") as f:
                data = f.read()
        except OSError:
            return array.array("h")
        return array.array("h", data[:len(data) - len(data) % 2])

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return "\n".join(self.lines[-30:])

    def close(self):
        if self.proc.poll() is None:
            try:
                self.command("quit")
            except OSError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
