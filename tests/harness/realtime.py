"""Tests that judge audio, delay or timers in real time, and whether the
threads that decide their results kept their processors while they ran.

A test module marks itself real-time with

    pytestmark = pytest.mark.realtime

CTest then never runs its file beside another real-time file
(tests/CMakeLists.txt looks for that line), nor beside a real-time file of
another test run on the machine (the machine's turn, _take_machine_turn),
and this plugin watches each
of its tests: every tenth of a second LoadWatch reads the scheduler's
figures (/proc/<pid>/task/<tid>/schedstat: time on a processor, time ready
to run but waiting for one) of every thread of the test's processes (the
test process and everything it started: the cores, Kamailio, PulseAudio,
a far-end client).

The threads that decide a result are the test process's own (lifted over
the ordinary processes while the test runs, see lift_own_threads) and the
audio threads of what it started (named as the core's audio drivers name
them, or running real-time or at a raised nice level). A real-time test
that fails is run again, up to ATTEMPTS times in all, only when one of
those threads was kept waiting by OTHER processes in the interval of the
measurement that failed (the last measuring() span the test opened, else
the test from its start to its failure): at least STARVED_MS in one tenth
of a second that the test's own threads cannot account for. The test's own
threads account for a wait when, on the processors the waiting thread may
run on, they were ready to run enough to fill them (then the product's own
work kept it waiting, whatever else ran); else at most the processor time
they used there, spread over those processors, is taken off the wait. Only
threads that can hold the waiting one off a processor count (a real-time
thread is held off by real-time threads of its priority or above, an
ordinary one by every thread). So the product's own processor use never
earns a repeat, and neither does a late timer of a thread nobody judges.

A test that fails while its deciding threads kept their processors fails
at once: the fault is the product's. A fault that is there in every run
fails every attempt, so a repeat never hides it. A test that finds it has
too little to judge (the machine mis-timed what it measures) says so with
not_judged(): starved by other processes on every attempt, it ends skipped
as not judged, with the cause, and is listed with the repeats; with its
threads served, not_judged() fails as any assertion does (the product's own
lateness left nothing to judge). For such a test a processor gone from the
machine counts as starving it too: MachineWatch runs a thread at the
highest real-time priority on each processor, and when one of them does
not run for longer than anything in the machine can hold it off (or for a
packet's time, after the test's own real-time threads ran too little for
the kernel's real-time limit to hold it: LoadWatch.gone), the processor
itself was gone (a virtual machine's host took it), which the scheduler's
figures never show; every test's figures say how often that happened
while it measured. Every repeat is printed
with its cause in the test's output and, under CTest, added to
realtime-repeats.txt in the artefact folder, which `make test` prints
after CTest's summary.

The cores of these tests schedule their audio threads as on a desktop: the
fixture desktop_realtime puts a RealtimeKit stand-in (fake_rtkit.py) on a
bus of the test's own, which the cores reach as their system bus, so their
audio threads run under SCHED_RR as the product asks it; audio_threads()
reads what the kernel says of them (policy and nice level, from
/proc/<pid>/task/<tid>/stat) for the test to check. A thread of the test
itself whose timing decides a result (a relay in the media path, a reader)
calls raise_this_thread() to run the same way.
"""
import contextlib
import fcntl
import os
import subprocess
import sys
import tempfile
import threading
import time

import pytest
from _pytest.runner import runtestprotocol

SCAN_S = 1.0            # how often new processes of the test are looked for
SAMPLE_S = 0.1          # how often their threads' figures are read
STARVED_MS = 20.0       # a deciding thread kept this long from a processor
                        # by other processes within SAMPLE_S is starved (an
                        # audio packet lasts 20 ms)
ATTEMPTS = 3
REPEATS_FILE = "realtime-repeats.txt"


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


def _rank(policy, rt_priority):
    """Which threads can hold one off a processor: those of its rank or
    above (real-time by priority, above every ordinary thread)."""
    if policy == 6:                 # SCHED_DEADLINE
        return 1000
    if policy in (1, 2):            # SCHED_FIFO, SCHED_RR
        return 1 + rt_priority
    return 0


class _Thread:
    """What one sample read of a thread: its figures and the change since
    the sample before [ms]."""
    __slots__ = ("pid", "tid", "name", "policy", "priority", "nice", "rank", "cpus", "run",
                 "wait", "d_run", "d_wait", "deciding")

    def __str__(self):
        how = (f"{SCHED_NAMES.get(self.policy, self.policy)} {self.priority}" if self.rank
               else sched_text(self.policy, self.nice))
        return f"{self.name!r} ({how}, thread {self.tid} of {self.pid})"


def _read_thread(pid, tid):
    try:
        with open(f"/proc/{pid}/task/{tid}/stat") as f:
            stat = f.read()
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            run, wait = f.read().split()[:2]
    except (OSError, ValueError):
        return None
    th = _Thread()
    th.pid, th.tid = pid, tid
    th.name = stat[stat.index("(") + 1:stat.rindex(")")]
    # fields from the state on (the 3rd): nice is the 19th, the real-time
    # priority the 40th, the policy the 41st
    fields = stat[stat.rindex(")") + 2:].split()
    th.nice, th.priority, th.policy = int(fields[16]), int(fields[37]), int(fields[38])
    th.rank = _rank(th.policy, th.priority)
    th.run, th.wait = int(run) / 1e6, int(wait) / 1e6
    th.d_run = th.d_wait = 0.0
    return th


class _Sample:
    """One interval between two readings: when (monotonic), and the wait
    of the deciding threads there [ms]."""
    __slots__ = ("t0", "t1", "wait", "outside", "why", "rt_run")

    def __init__(self, t0, t1):
        self.t0, self.t1 = t0, t1
        self.rt_run = 0.0       # processor time of the test's real-time threads
        self.wait = 0.0         # longest wait of a deciding thread
        self.outside = 0.0      # longest wait others' processes account for
        self.why = ""           # the judged thread others kept waiting longest, in words

    @property
    def limit(self):
        # a late reading covers more than SAMPLE_S: the same share of it
        return STARVED_MS * max(1.0, (self.t1 - self.t0) / SAMPLE_S)


def _judge(th, threads, dt_ms):
    """The part of a deciding thread's wait in one sample that other
    processes kept it waiting [ms], and why. (The kernel adds a wait to
    schedstat when it ends: one longer than a sample lands whole in the
    sample it ended in, and so do the waits of the others.)"""
    n = len(th.cpus) or 1
    others = [u for u in threads if u is not th and u.rank >= th.rank and u.cpus & th.cpus]
    ready = sum(u.d_run + u.d_wait for u in others)
    used = sum(u.d_run for u in others)
    if ready >= n * dt_ms:
        return 0.0, (f"{th} waited {th.d_wait:.0f} ms in {dt_ms:.0f} ms, but the test's own "
                     f"threads that can hold it off were ready to run {ready:.0f} ms on its "
                     f"{n} processor(s): its own doing")
    outside = max(0.0, th.d_wait - used / n)
    return outside, (f"{th} waited {th.d_wait:.0f} ms for a processor in {dt_ms:.0f} ms; the "
                     f"test's own threads that can hold it off ran {used:.0f} ms on its {n} "
                     f"processor(s): {outside:.0f} ms were other processes'")


def _rt_limit():
    """The kernel's limit on real-time time: (runtime, period) [ms], or
    None where there is none."""
    try:
        with open("/proc/sys/kernel/sched_rt_period_us") as f:
            period = int(f.read())
        with open("/proc/sys/kernel/sched_rt_runtime_us") as f:
            runtime = int(f.read())
    except (OSError, ValueError):
        return None
    return None if runtime < 0 else (runtime / 1000, period / 1000)


def _throttle_span_ms():
    """How long the kernel's limit on real-time time can hold a real-time
    thread back, once a period [ms] (0 without a limit)."""
    limit = _rt_limit()
    return 0.0 if limit is None else max(0.0, limit[1] - limit[0])


class MachineWatch:
    """Whether the machine itself keeps its processors: orkiv-cpu-watch
    runs a thread at the highest real-time priority on each processor the
    tests may use. Nothing in the machine holds such a thread back longer
    than the kernel's real-time limit does (STALL_MS); when one is away
    longer, the processor was gone (a virtual machine's host gave it to
    something else), and every thread there stopped with it without
    waiting for a processor as the scheduler counts it: a thread asleep
    woke that much late, one running lost that much."""

    # (a margin over the limit's span: a thread the limit held back may
    # wake some milliseconds after it lifts)
    STALL_MS = max(STARVED_MS, _throttle_span_ms()) + 30.0
    # a packet's time: an audio thread asleep through that much of a gap
    # wakes a block late (LoadWatch.gone)
    LATE_MS = STARVED_MS

    def __init__(self):
        self.proc = None
        self.pid = None
        self.state = "not started"
        self.gaps = []          # (processor, start, end) monotonic [s]
        self.reader_tid = None  # the test process's thread that reads it
        self._lock = threading.Lock()

    def start(self):
        if self.proc is not None or self.state != "not started":
            return self
        try:
            from .paths import program
            path = program("orkiv-cpu-watch")
        except (ImportError, FileNotFoundError) as e:
            self.state = f"unwatched: {e}"
            return self
        self.proc = subprocess.Popen([str(path), "--gap", f"{self.LATE_MS:.0f}"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.pid = self.proc.pid
        first = self.proc.stdout.readline().strip()
        if not first.startswith("ready"):
            self.state = first or "unwatched: it ended at its start"
            self.stop()
            return self
        self.state = f"watching {first.split()[1]} processor(s)"
        threading.Thread(target=self._read, name="cpu-watch-reader", daemon=True).start()
        return self

    def _read(self):
        self.reader_tid = threading.get_native_id()
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) == 4 and parts[0] == "gap":
                cpu, end_ns, length_us = int(parts[1]), int(parts[2]), int(parts[3])
                end = end_ns / 1e9
                with self._lock:
                    self.gaps.append((cpu, end - length_us / 1e6, end))

    def stop(self):
        if self.proc is None:
            return
        try:
            self.proc.stdin.close()
            self.proc.wait(5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        self.proc = None

    def stalls(self, a, b, cpus=None, min_ms=None):
        """The processors' stalls of min_ms or more (STALL_MS unless given)
        that overlap [a, b], on cpus when given: [(processor, start, end)]."""
        with self._lock:
            gaps = list(self.gaps)
        least = self.STALL_MS if min_ms is None else min_ms
        return [g for g in gaps
                if (g[2] - g[1]) * 1000 >= least and g[2] > a and g[1] < b
                and (not cpus or g[0] in cpus)]


MACHINE = MachineWatch()


class LoadWatch:
    """Whether the threads that decide a test's result kept their
    processors between start() and stop(), sample by sample."""

    def __init__(self, root=None, lift=False, machine=None):
        self.root = root or os.getpid()
        self.machine = machine or MACHINE
        # lift: the test process's threads run over the ordinary
        # processes meanwhile (lift_own_threads), this one too, so that its
        # readings come on time
        self.lift = lift
        self.pids = set()
        self.samples = []
        self.deciding = set()        # names of the threads that counted as deciding
        self.deciding_cpus = set()   # the processors they may run on
        self.windows = []            # [what, start, end or None] of measuring()
        self.call = [None, None]     # the test's call phase (monotonic)
        self.cpu_ms = 0.0            # processor time of the test's threads
        self._threads = {}           # (pid, tid): the last _Thread read
        self._seen = set()           # (pid, tid) of every thread read
        self._cpus = {}              # (pid, tid): the processors it may run on
        self._stop = threading.Event()
        self._thread = None
        self._tid = None
        self.seconds = 0.0

    def start(self):
        self._t0 = self._last = time.monotonic()
        if self.lift:
            lift_session()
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

    def _is_deciding(self, th):
        if th.pid == self.root:
            # the watches' own threads decide nothing
            return th.tid not in (self._tid, self.machine.reader_tid)
        return th.name in AUDIO_THREAD_NAMES or raised(th.policy, th.nice)

    def _read(self):
        now = {}
        for pid in list(self.pids):
            try:
                tids = os.listdir(f"/proc/{pid}/task")
            except OSError:
                self.pids.discard(pid)
                continue
            for tid in tids:
                th = _read_thread(pid, int(tid))
                if th is None:
                    continue
                key = (pid, th.tid)
                if key not in self._cpus:
                    try:
                        self._cpus[key] = frozenset(os.sched_getaffinity(th.tid))
                    except OSError:
                        continue
                th.cpus = self._cpus[key]
                last = self._threads.get(key)
                if last is not None:
                    th.d_run, th.d_wait = th.run - last.run, th.wait - last.wait
                th.deciding = self._is_deciding(th)
                now[key] = th
        return now

    def _sample(self):
        t = time.monotonic()
        now = self._read()
        s = _Sample(self._last, t)
        dt_ms = (t - self._last) * 1000
        self._last = t
        threads = list(now.values())
        for th in threads:
            self.cpu_ms += th.d_run
            if th.rank:
                s.rt_run += th.d_run
            if not th.deciding:
                continue
            self.deciding.add(th.name)
            self.deciding_cpus |= th.cpus
            if th.d_wait > s.wait:
                s.wait = th.d_wait
            # others can account for no more than the whole wait: only a
            # wait over the limit needs judging
            if th.d_wait >= s.limit:
                outside, why = _judge(th, threads, dt_ms)
                if outside > s.outside or not s.why:
                    s.outside, s.why = outside, why
        self._threads = now
        self._seen.update(now)
        self.samples.append(s)

    def _run(self):
        self._tid = threading.get_native_id()
        next_scan = time.monotonic()
        while True:
            now = time.monotonic()
            if now >= next_scan:
                self.pids = _descendants(self.root) - {MACHINE.pid}
                next_scan = now + SCAN_S
            if self.lift:
                lift_own_threads()
            self._sample()
            if self._stop.wait(SAMPLE_S):
                break
        self._sample()
        if self.lift:
            drop_own_threads()
            drop_session()

    def judged_span(self):
        """(what, start, end) of the measurement a failure is judged in:
        the last measuring() span opened before the test ended, else the
        test's call from its start to its end."""
        start, end = self.call
        end = end if end is not None else time.monotonic()
        start = start if start is not None else self._t0
        opened = [w for w in self.windows if w[1] <= end]
        if opened:
            what, a, b = opened[-1]
            return what, a, min(b, end) if b is not None else end
        return "the test", start, end

    def starved(self, span=None):
        """The sample of the span in which other processes kept a deciding
        thread waiting longest, when that reached the limit; else None."""
        _, a, b = span or self.judged_span()
        found = [s for s in self.samples if s.t1 > a and s.t0 < b and s.outside >= s.limit]
        return max(found, key=lambda s: s.outside) if found else None

    def cause(self, span=None, stalls=False):
        """Why the test counts as starved, in words; None when it does not.
        stalls: a processor gone from the machine counts too (for a test
        that found its measurement mis-timed: the stall explains that
        without a wait the scheduler saw; it cannot tell whether a failed
        assertion came of it)."""
        span = span or self.judged_span()
        s = self.starved(span)
        if s is not None:
            return f"in {span[0]}, at {s.t1 - self._t0:.1f} s: {s.why}"
        if not stalls:
            return None
        stall = self.stall(span)
        if stall is None:
            return None
        cpu, a, b = stall
        why = (f"which nothing in the machine can do for over {MachineWatch.STALL_MS:.0f} ms"
               if (b - a) * 1000 >= MachineWatch.STALL_MS else
               "which nothing in the machine can do for that long while the test's own "
               "real-time threads run under the kernel's real-time limit, as they did")
        return (f"in {span[0]}, at {b - self._t0:.1f} s: processor {cpu} was gone from the "
                f"machine for {(b - a) * 1000:.0f} ms (the watch's thread at the highest "
                f"real-time priority there did not run, {why}; its host took the processor), "
                f"and every deciding thread there stopped with it")

    def gone(self, a, b):
        """The times within [a, b] that a processor the deciding threads
        may run on was gone from the machine: [(processor, start, end)].
        Gone for longer than anything in the machine can hold the watch's
        thread (MachineWatch.STALL_MS), and from a packet's time on
        (MachineWatch.LATE_MS) where the machine can hold it that long only
        for the test's own doing: an audio thread asleep through 30 ms of
        it wakes that much late, a flaw in its 20 ms blocks that the
        scheduler's figures never show (a clean NetEQ call through the
        relay, every deciding thread served and the packets' jitter at
        1 ms, had 6 flawed blocks on two loaded processors). Within the
        machine only the kernel's limit on real-time time holds the watch's
        thread back, and only after the real-time threads there ran all but
        the limit's span of its period: a stall after a period in which the
        test's own real-time threads ran less than that is the machine's
        (one after more is not counted)."""
        limit = _rt_limit()
        out = []
        for g in self.machine.stalls(a, b, self.deciding_cpus,
                                     min_ms=min(MachineWatch.LATE_MS, MachineWatch.STALL_MS)):
            if ((g[2] - g[1]) * 1000 < MachineWatch.STALL_MS and limit
                    and self.rt_run_ms(g[2] - limit[1] / 1000, g[2]) >= limit[0]):
                continue
            out.append(g)
        return out

    def stall(self, span=None):
        """The longest time within the span that a processor the deciding
        threads may run on was gone from the machine: (processor, start,
        end), or None."""
        _, a, b = span or self.judged_span()
        found = self.gone(a, b)
        return max(found, key=lambda g: g[2] - g[1]) if found else None

    def rt_run_ms(self, a, b):
        """Processor time the test's real-time threads used in [a, b] (the
        samples that overlap it) [ms]."""
        return sum(s.rt_run for s in list(self.samples) if s.t1 > a and s.t0 < b)

    def summary(self, span=None):
        what, a, b = span or self.judged_span()
        inside = [s for s in self.samples if s.t1 > a and s.t0 < b]
        worst = max(inside, key=lambda s: (s.outside, s.wait), default=None)
        wait = worst.wait if worst else 0.0
        reading = (worst.t1 - worst.t0) * 1000 if worst else SAMPLE_S * 1000
        # the kernel counts a wait when it ends: one longer than a reading
        # lands whole in the reading it ended in
        whole = " (a longer wait counts whole in the reading it ended in)" if wait > reading else ""
        text = (f"{self.seconds:.1f} s watched; in {what} ({b - a:.1f} s) the deciding "
                f"threads ({', '.join(sorted(self.deciding)) or 'none'}) waited at worst "
                f"{wait:.0f} ms in a reading of {reading:.0f} ms{whole}, "
                f"{worst.outside if worst else 0:.0f} ms of it other processes'; the test's "
                f"{len(self._seen)} threads used {self.cpu_ms:.0f} ms of processor")
        if worst and worst.why:
            text += f" ({worst.why})"
        stalls = self.machine.stalls(a, b, self.deciding_cpus)
        if stalls:
            text += (f"; their processors were gone from the machine {len(stalls)} time(s), "
                     f"at worst {max(g[2] - g[1] for g in stalls) * 1000:.0f} ms")
        elif self.machine.state.startswith("unwatched"):
            text += f"; the machine's processors {self.machine.state}"
        return text


_current = None         # the LoadWatch of the real-time test running


@contextlib.contextmanager
def measuring(what):
    """The span in which a real-time test takes the measurement it then
    judges (a call's audio recorded, a delay measured): a failure after it
    is repeated only when the test was starved within it."""
    w = _current
    span = [what, time.monotonic(), None]
    if w is not None:
        w.windows.append(span)
    try:
        yield
    finally:
        span[2] = time.monotonic()


def disturbed(a, b, after=0.3):
    """The spans (monotonic, merged) within [a, b] in which the machine did
    not serve the real-time test running: a processor its deciding threads
    may run on gone from the machine, or one of them kept off a processor
    by other processes; each span widened by `after` seconds for what
    refills after it (a buffer, a sound server's queue). A test that judges
    a recording block by block leaves these out and judges the rest (or
    calls not_judged() when too little is left). Empty outside a real-time
    test.

    A processor counts as gone from a packet's time on (LoadWatch.gone()).
    Leaving a span out never makes a test pass: what is left must hold
    enough blocks, and a fault that is there all along shows in them."""
    w = _current
    if w is None:
        return []
    # the watch reads every SAMPLE_S: let it read up to b
    wait = b + SAMPLE_S * 1.5 - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    spans = [(s.t0, s.t1 + after) for s in list(w.samples)
             if s.t1 > a and s.t0 < b and s.outside >= s.limit]
    spans += [(g0, g1 + after) for _, g0, g1 in w.gone(a, b)]
    merged = []
    for t0, t1 in sorted(spans):
        if merged and t0 <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(merged[-1][1], t1))
        else:
            merged.append((t0, t1))
    return merged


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
# every audio thread of the core, by its name: one of these decides a result
# whatever its scheduling (RealtimeKit may have refused it)
AUDIO_THREAD_NAMES = frozenset(n for names in AUDIO_THREADS.values() for n in names) | {
    "ausine src", "null src", "null play"}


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


LIFT_NICE = -20         # the test's own threads: the highest nice level,
                        # far over every ordinary process
_lifted = {}             # thread id: the nice level it had before


def lift_own_threads(but=None):
    """Every thread of the test process (but the one named) that runs as
    an ordinary thread runs at LIFT_NICE, so that none of them holds the
    interpreter's lock for long while busy processes want its processor,
    and a relay or a reader that waits for the lock waits little for
    ordinary processes. Never real-time: a test thread that computes for
    seconds (an analysis in Python) would use up the processor's share of
    real-time time (the kernel's 95 % a second), and then every real-time
    thread there, the product's audio threads with it, waits for the rest
    of that second (up to 50 ms). What they start (the phones) starts as
    an ordinary process at nice 0. Nothing changes where that is not
    allowed."""
    for tid in os.listdir("/proc/self/task"):
        tid = int(tid)
        if tid == but or tid in _lifted:
            continue
        try:
            if os.sched_getscheduler(tid) != os.SCHED_OTHER:
                continue
            nice = os.getpriority(os.PRIO_PROCESS, tid)
            if nice > LIFT_NICE:
                # what it starts starts at nice 0, as the phones must
                os.sched_setscheduler(tid, os.SCHED_OTHER | os.SCHED_RESET_ON_FORK,
                                      os.sched_param(0))
                os.setpriority(os.PRIO_PROCESS, tid, LIFT_NICE)
                _lifted[tid] = nice
        except OSError:
            pass


_AUTOGROUP = "/proc/self/autogroup"
_session_lifted = False


def _own_tmp_file(name):
    """A file of ours in the shared temporary folder, opened for reading and
    writing (made if missing). The name is known in advance: a link put
    there is not followed, and a file someone else owns is not used
    (OSError either way)."""
    path = os.path.join(tempfile.gettempdir(), name)
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
    f = os.fdopen(fd, "r+")
    if os.fstat(fd).st_uid != os.geteuid():
        f.close()
        raise PermissionError(f"{path} is not ours")
    return f


@contextlib.contextmanager
def _session_record():
    """The session's lift record, shared by the test processes of one
    session (CTest runs other suites' real-time stand-ins beside a
    real-time file): its nice level before the first lift, and the
    processes that hold the lift. Yields (file, lines) under a lock
    (OSError, as _own_tmp_file: no lift)."""
    with _own_tmp_file(f"orkiv-session-lift-{os.getsid(0)}") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.seek(0)
        yield f, [line.strip() for line in f if line.strip()]


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except OSError:
        return True


def lift_session():
    """The test's session (the processes that share its terminal session:
    the whole test run) weighs as much as a session at the highest nice
    level while the test runs. Where the kernel groups processes by
    session (autogroups), it shares each processor between the sessions
    that want it first and by nice level only within a session, so a
    lifted test thread got half a processor against one busy loop of
    another session. The session's own level comes back when the last
    test process that lifted it is done. Nothing changes where there are
    no such groups or it is not allowed."""
    global _session_lifted
    if _session_lifted:
        return
    try:
        with open(_AUTOGROUP) as f:
            now = int(f.read().split("nice")[1])
        with _session_record() as (f, lines):
            holders = [int(x) for x in lines[1:] if _alive(int(x))]
            was = int(lines[0]) if lines and holders else now
            with open(_AUTOGROUP, "w") as g:
                g.write(str(LIFT_NICE))
            f.seek(0)
            f.truncate()
            f.write("\n".join(map(str, [was, *holders, os.getpid()])) + "\n")
        _session_lifted = True
    except (OSError, ValueError, IndexError):
        pass


def drop_session():
    global _session_lifted
    if not _session_lifted:
        return
    _session_lifted = False
    try:
        with _session_record() as (f, lines):
            if not lines:
                return
            holders = [int(x) for x in lines[1:] if int(x) != os.getpid() and _alive(int(x))]
            f.seek(0)
            f.truncate()
            if holders:
                f.write("\n".join(map(str, [lines[0], *holders])) + "\n")
                return
            with open(_AUTOGROUP, "w") as g:
                g.write(lines[0])
    except (OSError, ValueError):
        pass


def drop_own_threads():
    """The test process's threads lifted meanwhile run at their own nice
    level again."""
    for tid, nice in list(_lifted.items()):
        try:
            if os.getpriority(os.PRIO_PROCESS, tid) == LIFT_NICE:
                os.setpriority(os.PRIO_PROCESS, tid, nice)
                os.sched_setscheduler(tid, os.SCHED_OTHER, os.sched_param(0))
        except OSError:
            pass
    _lifted.clear()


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

# -- one test run's real-time files at a time on the machine

TURN_ENV = "ORKIV_REALTIME_TURN"   # "machine": take the machine's turn (CTest sets it)
TURN_WAIT_S = 900.0                # then run anyway, and say so
_turn = None                       # the lock file while this run holds the turn


def _take_machine_turn(say):
    """CTest runs one real-time file at a time (RESOURCE_LOCK), but a second
    test run on the machine (another clone's `make test`) runs its own beside
    it, and the two runs' audio threads, at the same real-time priority, then
    share the processors in turns of up to 100 ms: each starves the other's
    calls, on every attempt. So a real-time file run under CTest waits for
    the machine's turn (a lock in the shared temporary folder, released when
    the file's run ends, or dies) before its first real-time test. Everything
    else of the two runs still runs beside it. A lock file that cannot be
    ours (_own_tmp_file) takes no turn, and says so."""
    global _turn
    if _turn is not None or os.environ.get(TURN_ENV) != "machine":
        return
    # asked once a run: held from here on, or gone without
    os.environ[TURN_ENV] = "asked"
    try:
        f = _own_tmp_file("orkiv-realtime-turn")
    except OSError as e:
        say(f"the machine's real-time turn not taken: {e}")
        return
    t0 = time.monotonic()
    told = False
    while True:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except BlockingIOError:
            if not told:
                f.seek(0)
                holder = f.read().strip() or "?"
                say(f"waiting for the real-time tests of another test run on this machine "
                    f"(pid {holder})")
                told = True
            if time.monotonic() - t0 > TURN_WAIT_S:
                f.close()
                say(f"the machine's real-time turn not had in {TURN_WAIT_S:.0f} s: running anyway")
                return
            time.sleep(0.2)
    if told:
        say(f"the machine's real-time turn came after {time.monotonic() - t0:.1f} s")
    f.seek(0)
    f.truncate()
    f.write(f"{os.getpid()}\n")
    f.flush()
    _turn = f


def _give_machine_turn():
    global _turn
    if _turn is not None:
        _turn.close()       # the lock goes with the file
        _turn = None


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "realtime: judges audio or timing in real time; run again when it "
        "failed while other processes kept its deciding threads from a processor "
        "(harness/realtime.py)")


class NotJudged(AssertionError):
    """The test's measurement left too little to judge."""


def not_judged(why):
    """End the test as not judged: too little of its measurement can be
    judged. Counts as a failure unless other processes starved the
    deciding threads on every attempt (then the test is skipped)."""
    raise NotJudged(why)


def _not_judged(reports):
    for r in reports:
        if r.failed and r.when == "call":
            crash = getattr(r.longrepr, "reprcrash", None)
            if crash and crash.message.startswith(f"{__name__}.NotJudged"):
                return True
    return False


def _as_skipped(item, reports, why):
    for r in reports:
        if r.failed and r.when == "call":
            r.outcome = "skipped"
            r.longrepr = (str(item.path), item.location[1], f"Skipped: {why}")


def _failed(reports):
    return any(r.failed for r in reports)


def _call_failed(reports):
    """The test itself failed (not the setting up of its services)."""
    return any(r.failed and r.when == "call" for r in reports)


def _failure_text(reports):
    failure = next(r for r in reports if r.failed)
    crash = getattr(failure.longrepr, "reprcrash", None)
    text = crash.message if crash else str(failure.longrepr).strip().splitlines()[-1]
    return text.splitlines()[0][:200] if text else ""


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    w = _current
    if w is not None:
        w.call[0] = time.monotonic()
    try:
        yield
    finally:
        if w is not None:
            w.call[1] = time.monotonic()


def _write_repeats(nodeid, lines):
    """The repeats of one test, for `make test` to print after CTest's
    summary (the artefact folder is CTest's; a run outside it keeps them in
    its own output only)."""
    folder = os.environ.get("ORKIV_ARTIFACT_DIR")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, REPEATS_FILE), "a", encoding="utf-8") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.write(nodeid + "\n" + "".join(f"  {line}\n" for line in lines))


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item, nextitem):
    global _current
    if item.get_closest_marker("realtime") is None:
        return None
    reporter = item.config.pluginmanager.get_plugin("terminalreporter")
    item.ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    _take_machine_turn(lambda text: reporter.write_line(f"\n{text}") if reporter
                       else print(text, file=sys.stderr))
    notes = []
    for attempt in range(1, ATTEMPTS + 1):
        MACHINE.start()
        watch = _current = LoadWatch(lift=True).start()
        try:
            reports = runtestprotocol(item, nextitem=nextitem, log=False)
        finally:
            _current = None
            watch.stop()
        figures = watch.summary()
        if not _failed(reports):
            if notes:
                notes.append(f"attempt {attempt} passed; {figures}")
            break
        if not _call_failed(reports):
            notes.append(f"attempt {attempt} failed setting up or tearing down "
                         f"({_failure_text(reports)}), not repeated; {figures}")
            break
        cause = watch.cause(stalls=_not_judged(reports))
        if cause is None:
            notes.append(f"attempt {attempt} failed ({_failure_text(reports)}), not repeated: "
                         f"no deciding thread was kept from a processor by other processes; "
                         f"{figures}")
            break
        notes.append(f"attempt {attempt} failed ({_failure_text(reports)}) while starved, "
                     f"{cause}")
        if attempt == ATTEMPTS:
            if _not_judged(reports):
                notes.append(f"starved on all {ATTEMPTS} attempts and too little to "
                             f"judge: skipped, not judged")
                _as_skipped(item, reports, f"not judged: starved on all {ATTEMPTS} "
                                           f"attempts ({_failure_text(reports)})")
            else:
                notes.append(f"starved on all {ATTEMPTS} attempts: the result above stands")
            break
        if reporter:
            reporter.write_line(f"\n{item.nodeid}: repeated, starved {cause}")
        item._initrequest()
    repeated = attempt > 1
    for r in reports:
        if notes:
            r.sections.append(("real-time watch", "\n".join(notes)))
        item.ihook.pytest_runtest_logreport(report=r)
    if repeated:
        item.config.stash.setdefault(_NOTES, []).append((item.nodeid, notes))
        _write_repeats(item.nodeid, notes)
    item.ihook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)
    return True


_NOTES = pytest.StashKey()


def pytest_terminal_summary(terminalreporter, exitstatus, config):
    notes = config.stash.get(_NOTES, [])
    if not notes:
        return
    terminalreporter.section("real-time tests repeated: other processes kept them from a processor")
    for nodeid, lines in notes:
        terminalreporter.write_line(nodeid)
        for line in lines:
            terminalreporter.write_line("  " + line)


def pytest_unconfigure(config):
    MACHINE.stop()
    _give_machine_turn()
