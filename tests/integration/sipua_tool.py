"""Driver for the orkiv-sipua test tool: one user agent of the SIP layer,
its registration events read as JSON lines with their times."""
import json
import os
import queue
import subprocess
import threading
import time


class SipUa:
    def __init__(self, *args):
        exe = os.path.join(os.environ.get("ORKIV_BIN_DIR", "build/bin"), "orkiv-sipua")
        self.proc = subprocess.Popen([exe, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        self.events = []
        self._q = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if line.startswith("{"):
                ev = json.loads(line)
                ev["wall"] = time.monotonic()
                self._q.put(ev)
        self._q.put(None)

    def wait(self, pred, timeout=10.0):
        """Collect events until pred(event) holds; that event is returned."""
        for ev in self.events:
            if ev.get("_seen") is None and pred(ev):
                ev["_seen"] = True
                return ev
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no matching event; got {self.events[-8:]}")
            try:
                ev = self._q.get(timeout=left)
            except queue.Empty:
                continue
            if ev is None:
                raise EOFError(f"tool ended: {self.proc.stderr.read()} {self.events[-8:]}")
            self.events.append(ev)
            if pred(ev):
                ev["_seen"] = True
                return ev

    def event(self, name, timeout=10.0, **match):
        return self.wait(lambda e: e.get("event") == name and
                         all(e.get(k) == v for k, v in match.items()), timeout)

    def send(self, cmd):
        self.proc.stdin.write(cmd + "\n")
        self.proc.stdin.flush()
        return self.event("done", cmd=cmd)

    def status(self):
        self.send("status")
        return [e for e in self.events if e["event"] == "status"][-1]

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
            try:
                self.proc.wait(8)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(2)
        while True:
            try:
                ev = self._q.get_nowait()
            except queue.Empty:
                break
            if ev is not None:
                self.events.append(ev)
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
