"""A SIP client's console program as a far end: it runs under script(1)
(the clients read commands only from a terminal), gets commands a line at a
time and its console lines, without terminal escapes and prompts, are kept
in order for tests to wait on."""
import os
import re
import shutil
import subprocess
import threading
import time

from .procs import free_port

SCRIPT = shutil.which("script")

_ANSI = re.compile(r"\x1b\[[0-9;?]*[a-zA-Z]")


def free_udp_port():
    return free_port("udp")


class ConsolePeer:
    name = "console"        # for messages
    prompt = ""             # the program's prompt, taken out of its lines

    def _spawn(self, command, home):
        self.lines = []
        self._cond = threading.Condition()
        env = dict(os.environ, HOME=home, TERM="dumb")
        self.proc = subprocess.Popen([SCRIPT, "-qfec", command, "/dev/null"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env, text=True, bufsize=1,
                                     errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = _ANSI.sub("", raw)
            if self.prompt:
                line = line.replace(self.prompt, "")
            line = line.strip()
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
        """The first console line from index start on that matches pattern
        (a regular expression): its match object."""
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
                    raise AssertionError(f"{self.name} printed no {pattern!r}: "
                                         + "\n".join(self.lines[-30:]))
                self._cond.wait(min(left, 0.2))

    def log_all(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def log_text(self):
        return self.log_all()[-4000:] or "\n".join(self.lines[-30:])

    def close(self, *last_commands):
        if self.proc.poll() is None:
            try:
                for c in (*last_commands, "quit"):
                    self.command(c)
            except OSError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
