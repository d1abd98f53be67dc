"""The real-time plugin (harness/realtime.py): a real-time test that fails
runs again only when other processes kept the threads that decide its
result from a processor while it measured, and says so; one that fails
while they kept their processors, or fails on every attempt, fails. The
"products" here are orkiv-rt-standin: an audio thread named as the
core's, with a block of work every 10 ms, and busy threads beside it."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from harness import realtime
from harness.paths import SOURCE_DIR, program

TESTS = textwrap.dedent("""
    import os
    import signal
    import time
    import pytest
    from harness import realtime

    pytestmark = pytest.mark.realtime
    realtime.STARVED_MS = float(os.environ["STARVED_MS"])
    realtime.MachineWatch.STALL_MS = float(os.environ["STALL_MS"])
    realtime.MachineWatch.LATE_MS = float(os.environ["LATE_MS"])

    def test_fails_first_then_passes(tmp_path_factory):
        marker = tmp_path_factory.getbasetemp() / "ran-once"
        first = not marker.exists()
        marker.touch()
        assert not first, "the first attempt fails"

    def test_fails_always():
        assert False, "the fault is there every time"

    def test_too_little_to_judge():
        realtime.not_judged("the loop-back was served too badly")

    @pytest.mark.parametrize("when", ["measuring", "before"])
    def test_machine_gone(tmp_path_factory, when):
        # on the first attempt the machine's processors are gone for 150 ms
        # (the watch stopped, as a host that takes them stops it), while the
        # test measures or before it; the test then finds too little to judge
        marker = tmp_path_factory.getbasetemp() / f"gone-{when}"
        first = not marker.exists()
        marker.touch()

        def gone():
            os.kill(realtime.MACHINE.pid, signal.SIGSTOP)
            time.sleep(0.15)
            os.kill(realtime.MACHINE.pid, signal.SIGCONT)
            time.sleep(0.2)         # the watch tells of it

        if first and when == "before":
            gone()
        t0 = time.monotonic()
        with realtime.measuring("the call"):
            if first and when == "measuring":
                gone()
        if first and when == "measuring":
            # a test that leaves out the time the machine did not serve
            # it is told of the 150 ms
            spans = realtime.disturbed(t0, time.monotonic())
            assert any(b - a >= 0.15 for a, b in spans), spans
        if first:
            realtime.not_judged("the loop-back ran late")
    """)

# The stand-in products, as real-time tests of their own. A product judged
# by its audio thread: its 10 ms blocks done within 20 ms of their time, but
# for fewer than five (on two busy processors one block came 100 ms late
# with no wait the watch could read).
PRODUCTS = textwrap.dedent("""
    import json
    import os
    import signal
    import subprocess
    import time
    import pytest
    from harness import realtime

    pytestmark = pytest.mark.realtime
    STANDIN = os.environ["STANDIN"]
    CPUS = sorted(os.sched_getaffinity(0))

    def product(*args, cpus=None):
        pin = ["taskset", "-c", ",".join(map(str, cpus))] if cpus else []
        out = subprocess.run(pin + [STANDIN, "--audio", "aufile play", *args],
                             capture_output=True, text=True, timeout=60)
        return json.loads(out.stdout)

    @pytest.fixture
    def first_attempt(tmp_path_factory, request):
        marker = tmp_path_factory.getbasetemp() / f"ran-{request.node.name}"
        first = not marker.exists()
        marker.touch()
        return first

    def outside_load(cpu, n):
        # n busy loops on one processor, left to init as another program's
        # would be: they are not the test's processes (and end by themselves
        # should this test be killed)
        pids = subprocess.run(
            ["sh", "-c", f"for i in $(seq {n}); do taskset -c {cpu} timeout 30 yes "
                         f"> /dev/null 2>&1 < /dev/null & echo $!; done"],
            capture_output=True, text=True, check=True, timeout=10).stdout.split()
        return [int(p) for p in pids]

    def stop(pids):
        for pid in pids:
            os.kill(pid, signal.SIGTERM)
        # gone before what comes next is judged
        deadline = time.monotonic() + 10
        while any(os.path.exists(f"/proc/{pid}") for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.01)

    def test_a_race_lost_one_run_in_two(first_attempt):
        # the audio thread real-time, as RealtimeKit grants it
        with realtime.measuring("the call"):
            product("--rr", "4", "--seconds", "1")
        assert not first_attempt, "the race was lost"

    def test_own_busy_threads():
        # 18 busy threads pinned with the audio thread to two processors;
        # its blocks take 9 ms of each 10, far over its share (with 2 ms,
        # a block waited some 17 ms for its share: under the 20 ms that
        # counts as late, and it sometimes passed)
        with realtime.measuring("the call"):
            out = product("--busy", "18", "--work", "9", "--seconds", "2", cpus=CPUS[-2:])
        assert out["over"] < 5, out

    def test_own_computation_beside_the_audio_thread():
        # the test computes in Python on the audio thread's processor for
        # the whole call, as an analysis does, pinned there with it
        cpu = CPUS[-1]
        os.sched_setaffinity(0, {cpu})
        try:
            with realtime.measuring("the call"):
                p = subprocess.Popen(["taskset", "-c", str(cpu), STANDIN, "--audio",
                                      "aufile play", "--rr", "4", "--work", "1",
                                      "--seconds", "6"], stdout=subprocess.PIPE, text=True)
                x = 0
                while p.poll() is None:
                    for i in range(20000):
                        x += i
                out = json.loads(p.stdout.read())
        finally:
            os.sched_setaffinity(0, CPUS)
        print("own computation beside the audio thread:", out)
        # held back by the kernel, a block comes some 50 ms late once a
        # second; a virtual machine's host may hold one back now and then
        assert out["over"] <= 2, out

    @pytest.mark.parametrize("starved", ["measuring", "before"])
    def test_outside_load(first_attempt, starved):
        # four busy loops of another program on the audio thread's
        # processor, on the first attempt only: while the test measures,
        # or before it (then the product fails on a fault of its own)
        first = first_attempt
        load = outside_load(CPUS[-1], 4) if first else []
        ordinary = first and starved == "measuring"
        try:
            if load and starved == "before":
                product("--work", "5", "--seconds", "1.5", cpus=CPUS[-1:])
                stop(load)
                load = []
            rr = [] if ordinary else ["--rr", "4"]
            with realtime.measuring("the call"):
                out = product("--work", "5", "--seconds", "1.5", *rr, cpus=CPUS[-1:])
        finally:
            stop(load)
        assert not (first and starved == "before"), "a fault of the product's"
        assert out["over"] < 5, out
    """)


def pytest_run(tmp_path, source, *args, starved_ms=realtime.STARVED_MS,
               stall_ms=realtime.MachineWatch.STALL_MS, late_ms=realtime.MachineWatch.LATE_MS,
               env=None):
    (tmp_path / "test_rt.py").write_text(source)
    (tmp_path / "conftest.py").write_text("pytest_plugins = ['harness.realtime']\n")
    env = {**os.environ, "STARVED_MS": str(starved_ms), "STALL_MS": str(stall_ms),
           "LATE_MS": str(late_ms),
           "PYTHONPATH": str(SOURCE_DIR / "tests"),
           "ORKIV_ARTIFACT_DIR": str(tmp_path / "artifacts"), **(env or {})}
    r = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-rA",
                        "--basetemp", str(tmp_path / "base"), "--rootdir", str(tmp_path),
                        str(tmp_path / "test_rt.py"), *args],
                       cwd=tmp_path, env=env, capture_output=True, text=True, timeout=240)
    return r.stdout + r.stderr


def repeats_file(tmp_path):
    path = tmp_path / "artifacts" / realtime.REPEATS_FILE
    return path.read_text() if path.exists() else ""


@pytest.mark.parametrize("starved", [True, False], ids=["starved", "kept-time"])
def test_repeats_only_when_starved(tmp_path, starved):
    # a negative limit: every run counts as starved; a huge one: none does
    # (and no processor counts as gone from the machine: on a virtual
    # machine under load its host takes them often)
    out = pytest_run(tmp_path, TESTS, "-k", "not machine_gone",
                     starved_ms=-1 if starved else 1e9, stall_ms=1e9, late_ms=1e9)
    if starved:
        assert "PASSED test_rt.py::test_fails_first_then_passes" in out, out
        assert "test_rt.py::test_fails_first_then_passes: repeated, starved" in out
        assert f"starved on all {realtime.ATTEMPTS} attempts" in out
        assert out.count("the fault is there every time") >= realtime.ATTEMPTS, out
        assert "test_rt.py::test_fails_first_then_passes\n  attempt 1 failed" in repeats_file(tmp_path)
        # starved every time and left nothing to judge: not judged, said so
        assert "SKIPPED [1] test_rt.py" in out and "not judged: starved on all" in out, out
        assert "test_rt.py::test_too_little_to_judge\n" in repeats_file(tmp_path)
    else:
        assert "FAILED test_rt.py::test_fails_first_then_passes" in out, out
        assert "repeated, starved" not in out and repeats_file(tmp_path) == ""
        # the deciding threads were served: too little to judge is a failure
        assert "FAILED test_rt.py::test_too_little_to_judge" in out, out
    assert "FAILED test_rt.py::test_fails_always" in out, out


def standin_env():
    return {"STANDIN": str(program("orkiv-rt-standin"))}


def realtime_allowed():
    try:
        subprocess.run(["chrt", "-r", "1", "true"], check=True, capture_output=True)
        return True
    except (OSError, subprocess.CalledProcessError):
        return False


@pytest.mark.skipif(not realtime_allowed(), reason="real-time scheduling is not permitted here")
def test_a_fault_met_one_run_in_two_fails_under_load_24(tmp_path):
    """24 busy loops of another program beside the test: the watch's old
    timer, an ordinary thread, woke late and the race's second run passed.
    The threads that decide (the test's, lifted, and the product's
    real-time audio thread) keep their processors: no repeat. (What else
    a busy machine runs, other sessions' work or a virtual machine's host
    taking a processor, may still starve them and earn a repeat, as it
    should; the loops here earn one in every run, so the race is run up
    to three times for one run the rest of the machine left alone.)"""
    runs = []
    for k in range(3):
        folder = tmp_path / f"run{k}"
        folder.mkdir()
        load = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL) for _ in range(24)]
        try:
            out = pytest_run(folder, PRODUCTS, "-k", "race", env=standin_env())
        finally:
            for p in load:
                p.send_signal(signal.SIGKILL)
                p.wait()
        runs.append(out)
        if "repeated, starved" not in out:
            break
    assert "FAILED test_rt.py::test_a_race_lost_one_run_in_two" in out, runs
    assert "the race was lost" in out and "not repeated" in out, out
    assert "repeated, starved" not in out and repeats_file(folder) == "", runs


@pytest.mark.skipif(not realtime_allowed(), reason="real-time scheduling is not permitted here")
def test_the_tests_own_computation_never_holds_the_audio_thread_off(tmp_path):
    """The test's own threads are lifted over ordinary processes while it
    runs, never to real time: a test that computes for seconds at even the
    lowest real-time priority used up its processor's real-time share, and
    the kernel then held the product's real-time audio thread back too,
    some 50 ms each second (the loop-back driver's late spells of the echo
    tests, counted as the product's own doing)."""
    out = pytest_run(tmp_path, PRODUCTS, "-k", "own_computation", env=standin_env())
    # (a busy machine may starve the test's own thread and earn a repeat:
    # the audio thread's blocks decide)
    assert "PASSED test_rt.py::test_own_computation_beside_the_audio_thread" in out, out


def test_a_product_that_keeps_its_own_audio_thread_waiting_is_not_repeated(tmp_path):
    """18 busy threads pinned with the audio thread to two processors: its
    blocks come late and it waits most of the time, all of it the
    product's own doing."""
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("needs two processors")
    out = pytest_run(tmp_path, PRODUCTS, "-k", "own_busy", env=standin_env())
    assert "FAILED test_rt.py::test_own_busy_threads" in out, out
    assert "'aufile play'" in out and "its own doing" in out, out
    assert "repeated, starved" not in out and repeats_file(tmp_path) == "", out


def test_a_product_starved_by_another_program_is_repeated_when_it_measured(tmp_path):
    """Another program's busy loops on the audio thread's processor while
    the test measures: repeated, with the cause in the output and in the
    file `make test` prints. Starved before its measurement only, the
    same failure stands."""
    out = pytest_run(tmp_path, PRODUCTS, "-k", "outside_load", env=standin_env())
    assert "PASSED test_rt.py::test_outside_load[measuring]" in out, out
    assert "test_rt.py::test_outside_load[measuring]: repeated, starved in the call" in out, out
    summary = repeats_file(tmp_path)
    assert "test_rt.py::test_outside_load[measuring]\n  attempt 1 failed" in summary, summary
    assert "'aufile play'" in summary and "other processes'" in summary, summary
    assert "attempt 2 passed" in summary, summary

    # the load before the measurement starved the audio thread: that earns
    # no repeat (a busy machine may still starve a deciding thread while
    # the test measures, which does, for that cause)
    repeats = [line for line in out.splitlines() if "test_outside_load[before]: repeated" in line]
    assert all("'aufile play'" not in line for line in repeats), repeats
    if not repeats:
        assert "FAILED test_rt.py::test_outside_load[before]" in out, out
        assert "test_outside_load[before]" not in summary, summary


@pytest.mark.skipif(not realtime_allowed(), reason="real-time scheduling is not permitted here")
def test_a_processor_gone_from_the_machine_repeats_a_test_with_too_little_to_judge(tmp_path):
    """A processor gone from the machine (a virtual machine's host took it)
    stops every thread there without a wait the scheduler counts: the
    loop-back driver of the echo tests ran 85 ms late, at the host's
    100 ms pace, with its threads served. While the test measured, that
    repeats a test that found too little to judge, and says why; before
    its measurement, the same failure stands."""
    # (waits for a processor never count here: a busy machine would repeat
    # both cases for them)
    # (nor a processor gone for less than the 80 ms that the stopped watch
    # stands for: on a loaded machine the host takes one for 20-80 ms often
    # enough to meet the case's short measurement now and then, which then
    # rightly earns a repeat; such short spells have a test of their own)
    # (the host may also take a processor for longer within the "before"
    # case's own short measurement, as it did for 356 ms in a loaded goal
    # run, and that rightly earns a repeat: the cases run up to three times
    # for one run in which the host left that measurement alone)
    runs = []
    for k in range(3):
        folder = tmp_path / f"run{k}"
        folder.mkdir()
        out = pytest_run(folder, TESTS, "-k", "machine_gone", starved_ms=1e9,
                         late_ms=realtime.MachineWatch.STALL_MS)
        summary = repeats_file(folder)
        runs.append(out)
        assert "PASSED test_rt.py::test_machine_gone[measuring]" in out, out
        assert "test_rt.py::test_machine_gone[measuring]\n  attempt 1 failed" in summary, summary
        assert "was gone from the machine for" in summary, summary
        if "test_machine_gone[before]" not in summary:
            break
    assert "FAILED test_rt.py::test_machine_gone[before]" in out, runs
    assert "test_machine_gone[before]" not in summary, runs


TURN_TESTS = textwrap.dedent("""
    import os
    import time
    import pytest

    pytestmark = pytest.mark.realtime

    def test_measures_for_two_seconds():
        t0 = time.time()
        time.sleep(2)
        with open(os.environ["SPANS"], "a") as f:
            f.write(f"{t0} {time.time()}\\n")
    """)


@pytest.mark.parametrize("turn", ["machine", None], ids=["ctest", "by-hand"])
def test_two_test_runs_take_turns_on_the_machine_for_their_real_time_files(tmp_path, turn):
    """Two clones' `make test` on one machine: their real-time files (run
    under CTest, which asks for the machine's turn) never measure at the
    same time, the second saying what it waits for; a file run by hand
    asks for no turn and runs at once."""
    import threading
    shared_tmp = tmp_path / "tmp"      # the lock's folder, this test's own
    shared_tmp.mkdir()
    spans = tmp_path / "spans"
    outs = {}

    def run(name):
        folder = tmp_path / name
        folder.mkdir()
        env = {"SPANS": str(spans), "TMPDIR": str(shared_tmp)}
        env["ORKIV_REALTIME_TURN"] = turn or ""
        outs[name] = pytest_run(folder, TURN_TESTS, env=env)

    runs = [threading.Thread(target=run, args=(name,)) for name in ("a", "b")]
    for r in runs:
        r.start()
    for r in runs:
        r.join()
    for out in outs.values():
        assert "PASSED test_rt.py::test_measures_for_two_seconds" in out, out
    (a0, a1), (b0, b1) = sorted(tuple(map(float, line.split()))
                                for line in spans.read_text().split("\n") if line)
    waited = [out for out in outs.values() if "waiting for the real-time tests of another" in out]
    if turn:
        assert b0 >= a1, (a0, a1, b0, b1)
        assert len(waited) == 1 and "turn came after" in waited[0], outs
    else:
        assert b0 < a1, (a0, a1, b0, b1)
        assert not waited, outs


def test_a_stall_of_a_packets_time_is_left_out_unless_the_tests_own_real_time_threads_explain_it(
        monkeypatch):
    """An audio thread asleep through 30 ms of a processor gone wakes that
    much late: disturbed() leaves such a stall out of a recording's
    judgement (shorter than a packet's time, it stays in); but a stall that
    came after the test's own real-time threads ran as long as the kernel's
    real-time limit allows in a period can be that limit holding them back
    for the product's doing, and stays in."""
    machine = realtime.MachineWatch()
    watch = realtime.LoadWatch(machine=machine)
    watch.deciding_cpus = {0}
    t0 = time.monotonic() - 10
    for i in range(30):
        watch.samples.append(realtime._Sample(t0 + i * 0.1, t0 + (i + 1) * 0.1))
    machine.gaps = [(0, t0 + 1.0, t0 + 1.03),   # a packet and a half
                    (0, t0 + 2.0, t0 + 2.015),  # under a packet's time
                    (1, t0 + 2.5, t0 + 2.6)]    # a processor the test does not use
    monkeypatch.setattr(realtime, "_current", watch)
    spans = realtime.disturbed(t0, t0 + 3, after=0.3)
    assert spans == [pytest.approx((t0 + 1.0, t0 + 1.33))], spans

    limit = realtime._rt_limit()
    if limit is None:
        return
    runtime, period = limit
    spent = [s for s in watch.samples if s.t1 > t0 + 1.03 - period / 1000 and s.t0 < t0 + 1.03]
    for s in spent:
        s.rt_run = runtime / len(spent) + 1
    assert realtime.disturbed(t0, t0 + 3) == []
    # a processor gone for longer than the limit can hold anything counts whatever ran
    machine.gaps.append((0, t0 + 1.5, t0 + 1.6))
    assert realtime.disturbed(t0, t0 + 3, after=0.3) == [pytest.approx((t0 + 1.5, t0 + 1.9))]


def test_a_run_that_dies_holding_the_machines_turn_lets_the_next_one_go_on(tmp_path):
    """The turn goes with the process that holds it: a test run killed in
    its real-time file (a CTest time-out) holds up no other run."""
    shared_tmp = tmp_path / "tmp"
    shared_tmp.mkdir()
    env = {**os.environ, "TMPDIR": str(shared_tmp), "ORKIV_REALTIME_TURN": "machine",
           "PYTHONPATH": str(SOURCE_DIR / "tests")}
    holder = subprocess.Popen(
        [sys.executable, "-c", "from harness import realtime as r; import time\n"
         "r._take_machine_turn(print); print('held' if r._turn else 'none', flush=True)\n"
         "time.sleep(120)"], env=env, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "held"
        (tmp_path / "b").mkdir()
        import threading
        out = {}
        waiter = threading.Thread(target=lambda: out.setdefault("b", pytest_run(
            tmp_path / "b", TURN_TESTS,
            env={"SPANS": str(tmp_path / "spans"), "TMPDIR": str(shared_tmp),
                 "ORKIV_REALTIME_TURN": "machine"})))
        waiter.start()
        time.sleep(1.5)
        assert not (tmp_path / "spans").exists()     # still waiting its turn
        holder.kill()
        waiter.join(60)
    finally:
        holder.kill()
        holder.wait()
    assert "PASSED test_rt.py::test_measures_for_two_seconds" in out["b"], out
    assert f"(pid {holder.pid})" in out["b"] and "turn came after" in out["b"], out
