"""Fixtures of the integration tests: the real core as a process
(orkiv-core-cli), driven one command line at a time."""
import json
import os
import queue
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness.corecli import CoreCli  # noqa: E402
from harness.paths import program  # noqa: E402


@pytest.fixture
def core_cli(tmp_path):
    """core_cli(name="core", options=None) starts one orkiv-core-cli with its
    own data folder under the test's temporary folder; every core still
    running is killed at the end."""
    started = []

    def start(name="core", options=None, **kw):
        cli = CoreCli(tmp_path / name, options, **kw)
        started.append(cli)
        return cli

    yield start
    for cli in started:
        cli.kill()


class CoreProcess:
    """orkiv-core-cli with its events read on a thread; every event is kept
    so tests can wait for one and look back at all of them."""

    def __init__(self, workdir, options, name="core"):
        self.workdir = os.fspath(workdir)
        os.makedirs(self.workdir, exist_ok=True)
        self.options = dict(options)
        self.name = name
        self.events = []
        self._q = queue.Queue()
        self._id = 0
        self.proc = None
        self.start()

    def start(self):
        opt_path = os.path.join(self.workdir, f"{self.name}-options.json")
        with open(opt_path, "w") as f:
            json.dump(self.options, f)
        self._err = open(os.path.join(self.workdir, f"{self.name}.stderr"), "ab")
        # ORKIV_CORE_WRAPPER runs the core under a tool ("valgrind -q")
        wrapper = os.environ.get("ORKIV_CORE_WRAPPER", "").split()
        self.proc = subprocess.Popen(wrapper + [str(program("orkiv-core-cli")), "--options", opt_path],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._err, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.wait_event("core.ready", timeout=60 if wrapper else 15)

    def _read(self):
        for line in self.proc.stdout:
            try:
                ev = json.loads(line)
            except ValueError:
                continue
            self._q.put(ev)

    def _drain(self):
        while True:
            try:
                self.events.append(self._q.get_nowait())
            except queue.Empty:
                return

    def send(self, cmd, **args):
        self._id += 1
        msg = {"cmd": cmd, "id": self._id, **args}
        self.proc.stdin.write((json.dumps(msg) + "\n").encode())
        self.proc.stdin.flush()
        return self._id

    def call(self, cmd, timeout=10, **args):
        """Sends a command and returns its "result" event."""
        cid = self.send(cmd, **args)
        return self.wait_event("result", lambda e: e.get("id") == cid, timeout=timeout)

    def wait_event(self, name, pred=None, timeout=10, since=0):
        """The first event named name (matching pred) at index since or later."""
        deadline = time.monotonic() + timeout
        seen = since
        while True:
            self._drain()
            for i in range(seen, len(self.events)):
                ev = self.events[i]
                if ev.get("ev") == name and (pred is None or pred(ev)):
                    return ev
            seen = max(seen, len(self.events))
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{self.name}: no {name} event in {timeout}s; last events: "
                                   + json.dumps([e for e in self.events[-15:]
                                                 if e.get("ev") != "log"]))
            try:
                self.events.append(self._q.get(timeout=min(left, 0.1)))
            except queue.Empty:
                pass

    def wait_count(self, name, count, since=0, timeout=10):
        """Waits until count events named name arrived from index since on."""
        deadline = time.monotonic() + timeout
        while len(self.named(name, since)) < count:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{self.name}: fewer than {count} {name} events")
            time.sleep(0.02)
        return self.named(name, since)

    def mark(self):
        """Index to wait for events after this point."""
        self._drain()
        return len(self.events)

    def named(self, name, since=0):
        self._drain()
        return [e for e in self.events[since:] if e.get("ev") == name]

    def logs(self, since=0):
        return [e["msg"] for e in self.named("log", since)]

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()
        self._err.close()
        return self.proc.returncode if self.proc else None

    def restart(self):
        self.stop()
        self.events = []
        self._q = queue.Queue()
        self.start()


@pytest.fixture
def core_factory(tmp_path):
    """core_factory(name, **options) starts a core with a data folder of its
    own; every core is stopped after the test."""
    started = []

    def make(name="core", **options):
        opts = {"data_dir": str(tmp_path / name / "data"), "log_level": "debug",
                "sip_listen": "127.0.0.1:0", "audio": {"driver": "null"}}
        opts.update(options)
        c = CoreProcess(tmp_path / name, opts, name)
        started.append(c)
        return c

    yield make
    for c in started:
        c.stop()
