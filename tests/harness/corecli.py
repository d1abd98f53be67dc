"""Drives the real core through build/bin/orkiv-core-cli: one JSON command
per line down, one JSON event per line up.

CoreCli is the one driver: it starts the tool (under $ORKIV_CORE_WRAPPER,
e.g. "valgrind -q", when set), keeps every event in order on a reader
thread, waits for events by name and/or predicate from a mark on, sends
commands and waits for their results, restarts the core on the same data
folder and stops or kills it. CoreProcess is the same driver set up the way
the core_factory fixture starts it (a work folder, options as given).
"""
import json
import os
import subprocess
import threading
import time

from harness.paths import program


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


def wrapper():
    """The command the core runs under ($ORKIV_CORE_WRAPPER), as a list."""
    return os.environ.get("ORKIV_CORE_WRAPPER", "").split()


class CoreCli:
    """One core process. Events are collected by a reader thread into
    self.events (in arrival order); self.stderr holds the tool's error
    output; self.bad_lines the output lines that were not JSON."""

    wait_timeout = 5.0      # default wait of wait_event() and call() [s]
    ready_events = ("core.ready", "core.failed")

    timer_div = None        # divisor of the cloud modules' timer delays

    def __init__(self, data_dir, options=None, raw_options=None, wait_ready=True,
                 timer_div=None):
        self.data_dir = str(data_dir)
        self.timer_div = timer_div
        os.makedirs(self.data_dir, exist_ok=True)
        base = self.data_dir.rstrip("/")
        self.options_file = os.path.join(os.path.dirname(base),
                                         os.path.basename(base) + "-options.json")
        # the options as written (None when raw_options gave the text)
        self.options = None if raw_options is not None else merge(
            default_options(data_dir), options)
        self._raw_options = raw_options
        self.stderr_path = None
        self._wait_ready = wait_ready
        self._init_io()
        self.start()

    # -- process

    def _init_io(self):
        self.events = []
        self.stderr = ""
        self.bad_lines = []
        self._cond = threading.Condition()
        self._next_id = 1
        self.proc = None

    def _write_options(self):
        text = self._raw_options if self.options is None else json.dumps(self.options)
        with open(self.options_file, "w") as f:
            f.write(text)

    def start(self):
        """Writes the options file and starts the tool; waits for
        "core.ready" unless the driver was made with wait_ready=False."""
        self._write_options()
        extra = ["--timer-div", str(self.timer_div)] if self.timer_div else []
        self.proc = subprocess.Popen(
            wrapper() + [self._program(), "--options", self.options_file] + extra,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._err_reader = threading.Thread(target=self._read_err, daemon=True)
        self._err_reader.start()
        self.ready = None
        if self._wait_ready:
            timeout = 60 if wrapper() else 15
            self.ready = self.wait_event(lambda e: e["ev"] in self.ready_events, timeout=timeout)
            assert self.ready["ev"] == "core.ready", self.ready

    def _program(self):
        return cli_path()

    def _stamp(self, ev):
        """Hook: called on each event as it is read."""

    def _read(self):
        for line in self.proc.stdout:
            try:
                ev = json.loads(line)
            except ValueError:
                with self._cond:
                    self.bad_lines.append(line)
                continue
            self._stamp(ev)
            with self._cond:
                self.events.append(ev)
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def _read_err(self):
        out = open(self.stderr_path, "ab") if self.stderr_path else None
        try:
            for line in self.proc.stderr:
                self.stderr += line.decode("utf-8", errors="replace")
                if out:
                    out.write(line)
                    out.flush()
        finally:
            if out:
                out.close()

    def _ended(self):
        return self.proc.poll() is not None and not self._reader.is_alive()

    # -- commands

    def send_raw(self, text):
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()

    def send(self, cmd, id=None, **params):
        """Sends a command and returns its id."""
        if id is None:
            id = self._next_id
            self._next_id += 1
        self.send_raw(json.dumps({"cmd": cmd, "id": id, **params}))
        return id

    def send_together(self, cmd, times, **params):
        """Sends one command times over in a single write, so that the core
        reads them at once; returns their ids."""
        ids = list(range(self._next_id, self._next_id + times))
        self._next_id += times
        self.send_raw("\n".join(json.dumps({"cmd": cmd, "id": i, **params}) for i in ids))
        return ids

    def result(self, id, timeout=None):
        return self.wait_event("result", lambda e: e.get("id") == id, timeout=timeout)

    def call(self, cmd, timeout=None, **params):
        """Sends a command and waits for its result. timeout is the wait
        [s], never a command parameter (no command has one)."""
        return self.result(self.send(cmd, **params), timeout)

    # -- events

    def wait_event(self, what, pred=None, timeout=None, since=0):
        """The first event from index since on that matches: what is an
        event name (then pred, when given, must hold too) or a predicate
        (then a number in pred's place is the timeout, as in
        wait_event(pred, 5.0))."""
        if callable(what):
            if isinstance(pred, (int, float)) and timeout is None:
                timeout = pred
            match = what
        else:
            def match(ev, name=what, extra=pred):
                return ev.get("ev") == name and (extra is None or extra(ev))
        if timeout is None:
            timeout = self.wait_timeout
        deadline = time.monotonic() + timeout
        seen = since
        with self._cond:
            while True:
                for i in range(seen, len(self.events)):
                    if match(self.events[i]):
                        return self.events[i]
                seen = max(seen, len(self.events))
                left = deadline - time.monotonic()
                if left <= 0 or self._ended():
                    raise TimeoutError(
                        "no %s event in %ss%s; last events: %s" % (
                            what if isinstance(what, str) else "such", timeout,
                            " (the core has ended)" if self._ended() else "",
                            json.dumps([e for e in self.events if e.get("ev") != "log"][-15:])))
                self._cond.wait(min(left, 0.5))

    def wait_count(self, name, count, since=0, timeout=10):
        """Waits until count events named name arrived from index since on."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.named(name, since)) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"fewer than {count} {name} events")
                self._cond.wait(min(left, 0.5))
            return self.named(name, since)

    def mark(self):
        """Index to wait for events after this point (since=...)."""
        with self._cond:
            return len(self.events)

    def named(self, name, since=0):
        with self._cond:
            return [e for e in self.events[since:] if e.get("ev") == name]

    def logs(self, since=0):
        """The texts of the "log" events from index since on."""
        return [e["msg"] for e in self.named("log", since)]

    # -- accounts

    def state(self, account, state, timeout=10.0, start=0, **match):
        """The first "account.state" of account in state from index start
        on whose other members equal match."""
        return self.wait_event(
            lambda e: e["ev"] == "account.state" and e["account"] == account and
            e["state"] == state and all(e.get(k) == v for k, v in match.items()),
            timeout=timeout, since=start)

    def accounts(self):
        """"account.list" as a dict by account id."""
        r = self.call("account.list")
        assert r["ok"], r
        return {a["id"]: a for a in r["data"]["accounts"]}

    # -- end

    def close(self, timeout=15.0):
        """End of input: the core stops and the tool exits; its exit code."""
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        rc = self.proc.wait(timeout)
        self._reader.join(timeout)
        self._err_reader.join(timeout)
        return rc

    def stop(self, timeout=10):
        """Like close(), but kills a core that does not end in time;
        returns the exit code (None when never started)."""
        if not self.proc:
            return None
        try:
            return self.close(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            try:
                self.close(10)
            except Exception:
                self.kill()

    def restart(self):
        """Stops the core and starts it again on the same options and data
        folder; the events start over."""
        self.stop()
        self._init_io()
        self.start()


class CoreProcess(CoreCli):
    """The core as core_factory starts it: options exactly as given
    (self.options, re-read at each start()), the options file and the
    stderr log "<name>.stderr" in workdir, ten-second waits."""

    wait_timeout = 10
    ready_events = ("core.ready",)

    def __init__(self, workdir, options, name="core"):
        self.workdir = os.fspath(workdir)
        os.makedirs(self.workdir, exist_ok=True)
        self.name = name
        self.options = dict(options)
        self.data_dir = self.options.get("data_dir")
        self._raw_options = None
        self.options_file = os.path.join(self.workdir, f"{name}-options.json")
        self.stderr_path = os.path.join(self.workdir, f"{name}.stderr")
        self._wait_ready = True
        self._init_io()
        self.start()

    def _program(self):
        return str(program("orkiv-core-cli"))
