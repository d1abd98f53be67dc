"""The real-time plugin (harness/realtime.py): a real-time test that fails
on a starved machine runs again and says so; one that fails while the
machine kept time, or fails on every attempt, fails; the watch sees a
starved thread."""
import os
import subprocess
import sys
import textwrap
import time

import pytest

from harness import realtime
from harness.paths import SOURCE_DIR

TESTS = textwrap.dedent("""
    import os
    import pytest
    from harness import realtime

    pytestmark = pytest.mark.realtime
    realtime.STARVED_MS = float(os.environ["STARVED_MS"])

    def test_fails_first_then_passes(tmp_path_factory):
        marker = tmp_path_factory.getbasetemp() / "ran-once"
        first = not marker.exists()
        marker.touch()
        assert not first, "the first attempt fails"

    def test_fails_always():
        assert False, "the fault is there every time"
    """)


def run(tmp_path, starved_ms):
    (tmp_path / "test_rt.py").write_text(TESTS)
    (tmp_path / "conftest.py").write_text("pytest_plugins = ['harness.realtime']\n")
    env = {**os.environ, "STARVED_MS": str(starved_ms),
           "PYTHONPATH": str(SOURCE_DIR / "tests")}
    r = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-rA",
                        "--basetemp", str(tmp_path / "base"), "--rootdir", str(tmp_path),
                        str(tmp_path / "test_rt.py")],
                       cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    return r.stdout + r.stderr


@pytest.mark.parametrize("starved", [True, False], ids=["starved", "kept-time"])
def test_repeats_only_on_a_starved_machine(tmp_path, starved):
    # a negative limit: every run counts as starved; a huge one: none does
    out = run(tmp_path, -1 if starved else 1e9)
    if starved:
        assert "PASSED test_rt.py::test_fails_first_then_passes" in out, out
        assert "test_rt.py::test_fails_first_then_passes: repeated, the machine was starved" in out
        assert f"starved on all {realtime.ATTEMPTS} attempts" in out
        assert out.count("the fault is there every time") >= realtime.ATTEMPTS, out
    else:
        assert "FAILED test_rt.py::test_fails_first_then_passes" in out, out
        assert "repeated" not in out
    assert "FAILED test_rt.py::test_fails_always" in out, out


def test_watch_sees_a_thread_kept_from_the_processor(tmp_path):
    """Two children that share one processor: each waits for it about
    half of the time, and the watch sees it."""
    cpu = str(sorted(os.sched_getaffinity(0))[0])
    kids = [subprocess.Popen(["taskset", "-c", cpu, sys.executable, "-c", "while True: pass"])
            for _ in range(2)]
    try:
        with realtime.LoadWatch() as w:
            time.sleep(2.5)
    finally:
        for k in kids:
            k.kill()
            k.wait()
    print(w.summary())
    assert {k.pid for k in kids} <= w.pids
    assert w.worst_wait_ms > realtime.STARVED_MS and w.starved()
