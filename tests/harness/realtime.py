"""Tests that judge audio, delay or timers in real time, and how well the
machine kept time while they ran.

A test module marks itself real-time with

    pytestmark = pytest.mark.realtime

CTest then runs its file alone (tests/CMakeLists.txt looks for that line),
and this plugin watches the machine during each of its tests: LoadWatch
wakes every 5 ms and notes how late it woke (the test process's own
threads, e.g. a UDP relay, run no better than that), and reads the
scheduler's figures of every process the test started (the cores,
Kamailio, PulseAudio, a far-end client): how long each of their threads
stood ready to run without getting a processor.

A real-time test that fails while the machine was starved (a timer woke
more than STARVED_MS late, or a thread of the test's processes waited that
long for a processor within a tenth of a second) is run again, up to
ATTEMPTS times in all, and the output says so with the figures. A test
that fails while the machine kept time fails at once: the fault is the
product's. A fault that is there in every run fails every attempt, so a
repeat never hides it.
"""
import os
import threading
import time

import pytest
from _pytest.runner import runtestprotocol

TICK_S = 0.005          # the watch's timer period
SCAN_S = 1.0            # how often new processes of the test are looked for
SAMPLE_S = 0.1          # how often their threads' figures are read
STARVED_MS = 20.0       # a wake-up this late, or this long a wait within
                        # SAMPLE_S, is a starved machine (an audio packet
                        # lasts 20 ms)
ATTEMPTS = 3


def _descendants(root):
    """Pids of every process below root (root included)."""
    parent = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # the command name may hold spaces and brackets: fields follow the last ")"
        fields = stat[stat.rfind(")") + 2:].split()
        parent[int(name)] = int(fields[1])
    found = {root}
    grew = True
    while grew:
        grew = False
        for pid, ppid in parent.items():
            if ppid in found and pid not in found:
                found.add(pid)
                grew = True
    return found


def _thread_waits(pid):
    """{tid: (ns on a processor, ns ready but waiting)} of a process."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                run, wait = f.read().split()[:2]
        except (OSError, ValueError):
            continue
        out[(pid, int(tid))] = (int(run), int(wait))
    return out


class LoadWatch:
    """How well the machine kept time between start() and stop()."""

    def __init__(self, root=None):
        self.root = root or os.getpid()
        self.ticks = 0
        self.late_ms = []            # every wake-up later than 2 ms, in ms
        self.worst_wait_ms = 0.0     # longest wait of one thread within SAMPLE_S
        self.wait_ms = 0.0           # all the waits of the test's threads
        self.cpu_ms = 0.0            # processor time of the test's threads
        self.pids = set()
        self._threads = {}           # (pid, tid): last (run, wait)
        self._stop = threading.Event()
        self._thread = None
        self.seconds = 0.0

    def start(self):
        self._t0 = time.monotonic()
        self._thread = threading.Thread(target=self._run, name="load-watch", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread:
            self._thread.join(5)
        self.seconds = time.monotonic() - self._t0
        return self

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _sample(self):
        for pid in list(self.pids):
            now = _thread_waits(pid)
            if not now and not os.path.exists(f"/proc/{pid}"):
                self.pids.discard(pid)
            for key, (run, wait) in now.items():
                last = self._threads.get(key)
                if last is not None:
                    d_run, d_wait = run - last[0], wait - last[1]
                    self.cpu_ms += d_run / 1e6
                    self.wait_ms += d_wait / 1e6
                    self.worst_wait_ms = max(self.worst_wait_ms, d_wait / 1e6)
                self._threads[key] = (run, wait)

    def _run(self):
        next_scan = next_sample = due = time.monotonic()
        while not self._stop.is_set():
            now = time.monotonic()
            if now >= next_scan:
                self.pids |= _descendants(self.root)
                next_scan = now + SCAN_S
            if now >= next_sample:
                self._sample()
                next_sample = now + SAMPLE_S
            due += TICK_S
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            late = (time.monotonic() - due) * 1000
            self.ticks += 1
            if late > 2:
                self.late_ms.append(late)
            if late > 5 * TICK_S * 1000:
                due = time.monotonic()     # judge each wake-up on its own
        self._sample()

    @property
    def max_late_ms(self):
        return max(self.late_ms, default=0.0)

    def starved(self):
        return self.max_late_ms > STARVED_MS or self.worst_wait_ms > STARVED_MS

    def summary(self):
        over = sum(1 for x in self.late_ms if x > STARVED_MS)
        return (f"{self.seconds:.1f} s watched: timer woke up to {self.max_late_ms:.1f} ms late "
                f"({over} of {self.ticks} wake-ups over {STARVED_MS:.0f} ms); the test's "
                f"{len(self._threads)} threads used {self.cpu_ms:.0f} ms of processor, waited "
                f"{self.wait_ms:.0f} ms for one, at worst {self.worst_wait_ms:.1f} ms "
                f"in {SAMPLE_S * 1000:.0f} ms")


# -- the pytest plugin

def pytest_configure(config):
    config.addinivalue_line(
        "markers", "realtime: judges audio or timing in real time; run again when it "
        "failed while the machine was starved (harness/realtime.py)")


def _failed(reports):
    return any(r.failed for r in reports)


def _call_failed(reports):
    """The test itself failed (not the setting up of its services)."""
    return any(r.failed and r.when == "call" for r in reports)


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item, nextitem):
    if item.get_closest_marker("realtime") is None:
        return None
    reporter = item.config.pluginmanager.get_plugin("terminalreporter")
    item.ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    notes = []
    for attempt in range(1, ATTEMPTS + 1):
        watch = LoadWatch().start()
        reports = runtestprotocol(item, nextitem=nextitem, log=False)
        watch.stop()
        figures = watch.summary()
        if not _failed(reports):
            if notes:
                notes.append(f"attempt {attempt} passed; {figures}")
            break
        if not watch.starved() or not _call_failed(reports):
            if notes:
                notes.append(f"attempt {attempt} failed while the machine kept time; {figures}")
            break
        failure = next(r for r in reports if r.failed)
        crash = getattr(failure.longrepr, "reprcrash", None)
        cause = crash.message if crash else str(failure.longrepr).strip().splitlines()[-1]
        cause = cause.splitlines()[0][:200] if cause else ""
        notes.append(f"attempt {attempt} failed while the machine was starved "
                     f"({cause}); {figures}")
        if attempt == ATTEMPTS:
            notes.append(f"starved on all {ATTEMPTS} attempts: the result above stands")
            break
        if reporter:
            reporter.write_line(f"\n{item.nodeid}: repeated, the machine was starved: {figures}")
        item._initrequest()
    for r in reports:
        if notes:
            r.sections.append(("real-time repeats", "\n".join(notes)))
        item.ihook.pytest_runtest_logreport(report=r)
    if notes and reporter:
        item.config.stash.setdefault(_NOTES, []).append((item.nodeid, notes))
    item.ihook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)
    return True


_NOTES = pytest.StashKey()


def pytest_terminal_summary(terminalreporter, exitstatus, config):
    notes = config.stash.get(_NOTES, [])
    if not notes:
        return
    terminalreporter.section("real-time tests repeated on a starved machine")
    for nodeid, lines in notes:
        terminalreporter.write_line(nodeid)
        for line in lines:
            terminalreporter.write_line("  " + line)
