"""Tests that judge audio, delay or timers in real time, and how well the
machine kept time while they ran.

A test module marks itself real-time with

    pytestmark = pytest.mark.realtime

CTest then never runs its file beside another real-time file
(tests/CMakeLists.txt looks for that line), and this plugin watches the machine during each of its tests: LoadWatch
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

The cores of these tests schedule their audio threads as on a desktop: the
fixture desktop_realtime puts a RealtimeKit stand-in (fake_rtkit.py) on a
bus of the test's own, which the cores reach as their system bus, so their
audio threads run under SCHED_RR as the product asks it; audio_threads()
reads what the kernel says of them (policy and nice level, from
/proc/<pid>/task/<tid>/stat) for the test to check. A thread of the test
itself whose timing decides a result (a relay in the media path, a reader)
calls raise_this_thread() to run the same way.
"""
import os
import subprocess
import sys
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

    def __init__(self, root=None, lift=False):
        self.root = root or os.getpid()
        # lift: the test process's other threads run above every ordinary
        # process meanwhile (lift_own_threads), this one as it was
        self.lift = lift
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
        me = threading.get_native_id()
        next_scan = next_sample = due = time.monotonic()
        while not self._stop.is_set():
            now = time.monotonic()
            if now >= next_scan:
                self.pids |= _descendants(self.root)
                next_scan = now + SCAN_S
            if now >= next_sample:
                if self.lift:
                    lift_own_threads(me)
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
        if self.lift:
            drop_own_threads()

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


# -- the audio threads' scheduling

RT_PRIORITY = 4         # what the product asks RealtimeKit for
NICE_RAISED = -11       # the nice level it takes when that is refused
SCHED_NAMES = {0: "SCHED_OTHER", 1: "SCHED_FIFO", 2: "SCHED_RR", 3: "SCHED_BATCH",
               5: "SCHED_IDLE", 6: "SCHED_DEADLINE"}
_FAKE_RTKIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_rtkit.py")


def thread_scheds(pid):
    """[(tid, name, policy, nice)] of the threads of a process, as the
    kernel reports them."""
    out = []
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        # fields from the state on (the 3rd): nice is the 19th, policy the 41st
        out.append((int(tid), name, int(fields[38]), int(fields[16])))
    return out


def raised(policy, nice):
    """Whether a thread runs as a desktop runs audio: real-time, or at a
    raised nice level."""
    return policy in (1, 2) or nice < 0


def sched_text(policy, nice):
    return f"{SCHED_NAMES.get(policy, policy)} nice {nice}"


# the threads of each audio driver of the core that play or record
AUDIO_THREADS = {"aufile": ("aufile src", "aufile play"),
                 "echoloop": ("echoloop src", "echoloop play"),
                 "pulse": ("pulse src", "pulse play")}


def audio_threads(pid, names, timeout=10.0):
    """{name: [(policy, nice) of each thread of that name]} of a process,
    once every name has a thread and each is raised (the product serves
    the request on a worker thread), or as they are when timeout ran out."""
    deadline = time.monotonic() + timeout
    while True:
        got = {}
        for _, name, policy, nice in thread_scheds(pid):
            if name in names:
                got.setdefault(name, []).append((policy, nice))
        done = set(got) == set(names) and all(raised(*v) for vs in got.values() for v in vs)
        if done or time.monotonic() > deadline:
            return got
        time.sleep(0.05)


def check_audio_threads(phones, timeout=10.0):
    """phones: {label: (core process id, audio driver)}. Asserts that the
    audio threads of each run as a desktop runs them (real-time, or at a
    raised nice level; only root is sure to be granted either) and prints
    what the kernel reports of them; returns {"label name": [(policy,
    nice), ...]}."""
    seen = {}
    for label, (pid, driver) in phones.items():
        names = AUDIO_THREADS[driver]
        got = audio_threads(pid, names, timeout)
        for name in names:
            seen[f"{label} {name}"] = got.get(name, [])
    print("audio threads: " + "; ".join(
        f"{k} " + (", ".join(sched_text(*v) for v in vs) if vs else "missing")
        for k, vs in seen.items()))
    assert all(seen.values()), ("audio threads missing", seen)
    if os.geteuid() == 0:
        assert all(raised(*v) for vs in seen.values() for v in vs), \
            ("audio threads at normal priority", seen)
    return seen


def raise_this_thread():
    """The calling thread (a thread of the test whose timing decides a
    result) runs as the product's audio threads do: SCHED_RR at their
    priority where that is allowed (root), else at their raised nice
    level, else as it is; what it got, as (policy, nice)."""
    try:
        os.sched_setscheduler(0, os.SCHED_RR | os.SCHED_RESET_ON_FORK,
                              os.sched_param(RT_PRIORITY))
    except (OSError, AttributeError):
        try:
            os.setpriority(os.PRIO_PROCESS, threading.get_native_id(), NICE_RAISED)
        except OSError:
            pass
    return os.sched_getscheduler(0), os.getpriority(os.PRIO_PROCESS, threading.get_native_id())


LIFT_PRIORITY = 1       # the test's own threads: above every ordinary
                        # process, below the phones' audio threads


def lift_own_threads(but=None):
    """Every thread of the test process (but the one named) that runs as
    an ordinary thread runs under SCHED_RR at LIFT_PRIORITY, so that none
    of them holds the interpreter's lock while busy processes keep it from
    a processor, and a relay or a reader that waits for the lock waits for
    no ordinary process; what they start (the phones) starts as an ordinary
    process. Nothing changes where that is not allowed."""
    for tid in os.listdir("/proc/self/task"):
        tid = int(tid)
        if tid == but:
            continue
        try:
            if os.sched_getscheduler(tid) == os.SCHED_OTHER:
                os.sched_setscheduler(tid, os.SCHED_RR | os.SCHED_RESET_ON_FORK,
                                      os.sched_param(LIFT_PRIORITY))
        except OSError:
            pass


def drop_own_threads():
    """The test process's threads lifted meanwhile run as ordinary ones again."""
    for tid in os.listdir("/proc/self/task"):
        try:
            if os.sched_getparam(int(tid)).sched_priority == LIFT_PRIORITY:
                os.sched_setscheduler(int(tid), os.SCHED_OTHER, os.sched_param(0))
        except OSError:
            pass


@pytest.fixture(scope="session")
def desktop_realtime(tmp_path_factory):
    """RealtimeKit as a desktop offers it, for the cores this test run
    starts: a stand-in on a bus of the run's own, named to them as their
    system bus. Yields the stand-in's log (a JSON line per request)."""
    folder = tmp_path_factory.mktemp("rtkit")
    log = folder / "rtkit.jsonl"
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                            f"--address=unix:path={folder}/bus"],
                           stdout=subprocess.PIPE, text=True)
    fake = None
    old = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
    try:
        addr = bus.stdout.readline().strip()
        assert addr, "dbus-daemon did not start"
        fake = subprocess.Popen([sys.executable, _FAKE_RTKIT, "--log", str(log), "--mode", "ok"],
                                env={**os.environ, "DBUS_SYSTEM_BUS_ADDRESS": addr},
                                stdout=subprocess.PIPE, text=True)
        assert fake.stdout.readline().strip() == "ready", "the RealtimeKit stand-in did not start"
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = addr
        yield log
    finally:
        if old is None:
            os.environ.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = old
        for p in (fake, bus):
            if p is not None:
                p.terminate()
                p.wait(5)


@pytest.fixture(autouse=True)
def _desktop_realtime_for_realtime_tests(request):
    if request.node.get_closest_marker("realtime") is not None:
        request.getfixturevalue("desktop_realtime")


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
        watch = LoadWatch(lift=True).start()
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
