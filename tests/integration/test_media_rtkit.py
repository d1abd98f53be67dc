"""The audio threads' scheduling, asked for the desktop way: a stand-in
RealtimeKit on a private bus (tests/harness/fake_rtkit.py) grants or
refuses, and the driver's thread ends up real-time, at a raised nice
level, or at normal priority; playback works in every case, and one log
line says what was got."""
import json
import os
import re
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.environ.get("ORKIV_BIN_DIR", "build/bin"), "orkiv-audio-tool")
FAKE = os.path.join(HERE, "..", "harness", "fake_rtkit.py")


@pytest.fixture
def bus(tmp_path):
    """A private bus daemon; its address."""
    sock = tmp_path / "bus"
    d = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                          f"--address=unix:path={sock}"],
                         stdout=subprocess.PIPE, text=True)
    try:
        addr = d.stdout.readline().strip()
        assert addr, "dbus-daemon did not start"
        yield addr
    finally:
        d.terminate()
        d.wait(5)


@pytest.fixture
def rtkit(bus, tmp_path):
    """Starts the stand-in in a mode; yields (start(mode), log path)."""
    log = tmp_path / "rtkit.jsonl"
    procs = []

    def start(mode):
        p = subprocess.Popen([sys.executable, FAKE, "--log", str(log), "--mode", mode],
                             env={**os.environ, "DBUS_SYSTEM_BUS_ADDRESS": bus},
                             stdout=subprocess.PIPE, text=True)
        procs.append(p)
        assert p.stdout.readline().strip() == "ready"
        return p
    try:
        yield start, log
    finally:
        for p in procs:
            p.terminate()
            p.wait(5)


def thread_sched(pid, name):
    """(policy, nice) of the process's thread called name, or None."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # after the command: nice is field 19, policy field 41 (1-based)
        return int(fields[38]), int(fields[16])
    return None


def play(env, prefix=(), seconds=1.5):
    """Plays a tone on the "null" driver; returns (what its player thread
    ran as when last seen, the tool's output, its log lines). The thread is
    watched for as long as it plays, however late a loaded machine starts
    it: what it ran as last is what its request for priority left."""
    p = subprocess.Popen([*prefix, TOOL, "play", "null", "", "700", str(int(seconds * 1000))],
                         env={**os.environ, **env}, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    sched = None
    deadline = time.monotonic() + 20
    while p.poll() is None and time.monotonic() < deadline:
        sched = thread_sched(p.pid, "null play") or sched
        time.sleep(0.02)
    out, err = p.communicate(timeout=20)
    assert p.returncode == 0, err
    assert re.match(r"played \d+ frames", out), out
    return sched, out, err


def aurt_lines(err):
    return [line for line in err.splitlines() if line.startswith("aurt: null play:")]


def test_realtime_through_realtimekit(bus, rtkit):
    start, log = rtkit
    start("ok")
    sched, out, err = play({"DBUS_SYSTEM_BUS_ADDRESS": bus})
    calls = [json.loads(line) for line in log.read_text().splitlines()]
    assert [c["method"] for c in calls] == ["MakeThreadRealtime"], calls
    c = calls[0]
    # its own thread, a priority within the maximum, RLIMIT_RTTIME capped
    assert c["own"] and 0 < c["priority"] <= 20
    assert 0 < c["rttime"][1] <= 200000
    assert sched is not None and sched[0] == 2, sched          # SCHED_RR
    assert aurt_lines(err) == [f"aurt: null play: real-time priority {c['priority']} "
                               "through RealtimeKit"], err


def test_refused_by_realtimekit_raises_its_own_nice_level(bus, rtkit):
    if os.geteuid() != 0:
        pytest.skip("raising a nice level of its own needs CAP_SYS_NICE or RLIMIT_NICE")
    start, log = rtkit
    start("refuse")
    sched, out, err = play({"DBUS_SYSTEM_BUS_ADDRESS": bus})
    methods = [json.loads(line)["method"] for line in log.read_text().splitlines()]
    assert methods == ["MakeThreadRealtime", "MakeThreadHighPriority"], methods
    assert sched is not None and sched[0] == 0 and sched[1] < 0, sched
    lines = aurt_lines(err)
    assert len(lines) == 1 and lines[0].startswith(f"aurt: null play: nice level {sched[1]} "
                                                   "(RealtimeKit:"), err


def test_no_bus_and_no_privilege_still_plays_at_normal_priority(tmp_path):
    env = {"DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={tmp_path}/none"}
    if os.geteuid() == 0:
        # without the right to raise a nice level, as an ordinary user
        prefix = ("setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice")
        if subprocess.run([*prefix, "true"]).returncode:
            pytest.skip("setpriv cannot drop CAP_SYS_NICE here")
        prefix = ("prlimit", "--nice=0:0", "--", *prefix)
    else:
        prefix = ("prlimit", "--nice=0:0", "--")
    sched, out, err = play(env, prefix)
    # the nice level it was started with
    assert sched == (0, os.getpriority(os.PRIO_PROCESS, 0)), sched
    lines = aurt_lines(err)
    assert len(lines) == 1 and "normal priority" in lines[0], err
