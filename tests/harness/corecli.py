"""Drives the real core through build/bin/orkiv-core-cli: one JSON command
per line down, one JSON event per line up."""
import json
import os
import subprocess
import threading
import time


def cli_path():
    return os.path.join(os.environ.get("ORKIV_BIN_DIR", "build/bin"), "orkiv-core-cli")


def default_options(data_dir):
    """Options that need no sound server and no fixed port."""
    return {
        "data_dir": str(data_dir),
        "sip_listen": "127.0.0.1:0",
        "audio": {"driver": "null"},
    }


def merge(base, extra):
    """Options merged one level deep (the "audio" object keeps its members)."""
    out = dict(base)
    for key, value in (extra or {}).items():
        if isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = {**out[key], **value}
        else:
            out[key] = value
    return out


class CoreCli:
    """One core process. Events are collected by a reader thread."""

    def __init__(self, data_dir, options=None, raw_options=None, wait_ready=True):
        self.data_dir = str(data_dir)
        os.makedirs(self.data_dir, exist_ok=True)
        self.options_file = os.path.join(os.path.dirname(self.data_dir.rstrip("/")),
                                         os.path.basename(self.data_dir.rstrip("/")) + "-options.json")
        text = raw_options if raw_options is not None else json.dumps(
            merge(default_options(data_dir), options))
        with open(self.options_file, "w") as f:
            f.write(text)

        self.events = []
        self.stderr = ""
        self._cond = threading.Condition()
        self._next_id = 1
        self.proc = subprocess.Popen(
            [cli_path(), "--options", self.options_file],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, bufsize=1)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._err_reader = threading.Thread(target=self._read_err, daemon=True)
        self._err_reader.start()
        if wait_ready:
            self.ready = self.wait_event(lambda e: e["ev"] in ("core.ready", "core.failed"))
            assert self.ready["ev"] == "core.ready", self.ready

    def _read(self):
        for line in self.proc.stdout:
            ev = json.loads(line)
            with self._cond:
                self.events.append(ev)
                self._cond.notify_all()

    def _read_err(self):
        for line in self.proc.stderr:
            self.stderr += line

    def send_raw(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def send(self, cmd, id=None, **params):
        """Sends a command and returns its id."""
        if id is None:
            id = self._next_id
            self._next_id += 1
        self.send_raw(json.dumps({"cmd": cmd, "id": id, **params}))
        return id

    def wait_event(self, pred, timeout=5.0):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for ev in self.events:
                    if pred(ev):
                        return ev
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None and not self._reader.is_alive():
                    raise TimeoutError("no such event; got %r" % self.events[-5:])
                self._cond.wait(left)

    def result(self, id, timeout=5.0):
        return self.wait_event(lambda e: e["ev"] == "result" and e["id"] == id, timeout)

    def call(self, cmd, **params):
        """Sends a command and waits for its result."""
        return self.result(self.send(cmd, **params))

    def named(self, name):
        with self._cond:
            return [e for e in self.events if e["ev"] == name]

    def close(self, timeout=15.0):
        """End of input: the core stops and the tool exits."""
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        rc = self.proc.wait(timeout)
        self._reader.join(timeout)
        self._err_reader.join(timeout)
        return rc

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
