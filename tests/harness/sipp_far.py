"""SIPp as a far end on 127.0.0.1: started with a scenario, handed to the
test once it holds its port (or has already played its whole scenario),
and judged at the end by its exit status, with its statistics screen in
the failure."""
import os
import re
import shutil
import subprocess
import time

from .procs import free_port

SIPP = shutil.which("sipp")
BIND_S = 30.0       # a start this slow is a fault, even on a busy machine


def holds_port(pid, port):
    """Whether process pid has a UDP or TCP socket bound to port (from
    /proc)."""
    inodes = set()
    for table in ("/proc/net/udp", "/proc/net/udp6", "/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            cols = row.split()
            if int(cols[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(cols[9])
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for fd in fds:
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if link.startswith("socket:[") and link[8:-1] in inodes:
            return True
    return False


def calls_created(out):
    """How many calls SIPp's final statistics screen says it created."""
    m = re.search(r"Total Calls created\s*\|[^|]*\|\s*(\d+)", out)
    return int(m.group(1)) if m else 0


def launch(scenario, port, remote=None, service="alice", timeout=20, extra=(), calls=1):
    """SIPp started on 127.0.0.1:port with the scenario (a server when
    remote is None, else calling remote), as it is."""
    args = [SIPP, "-sf", scenario, "-i", "127.0.0.1", "-p", str(port), "-m", str(calls),
            "-nostdin", "-timeout", f"{timeout}s", "-timeout_error",
            "-mp", str(free_port("udp", 4)), "-s", service, "-nd", *extra]
    if remote:
        args.insert(1, remote)
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            cwd=os.environ.get("ORKIV_ARTIFACT_DIR") or None)


def started(proc, port):
    """proc once it holds its port: a far end that is still starting (a
    busy machine) would miss the first request, and one whose port was
    taken meanwhile fails here, plainly. One that ended first has played
    its scenario already when its statistics count a call: a result, which
    finish() judges by its exit status."""
    deadline = time.monotonic() + BIND_S
    while not holds_port(proc.pid, port):
        if proc.poll() is not None:
            out = proc.stdout.read()
            text = out.decode(errors="replace")
            if calls_created(text):
                proc.early_output = out
                return proc
            # the cause is printed first, before SIPp's statistics screen
            raise AssertionError(f"SIPp on port {port} ended at its start "
                                 f"(exit status {proc.returncode}): {text[:1500]}")
        if time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            raise AssertionError(f"SIPp did not bind port {port} in {BIND_S:.0f} s")
        time.sleep(0.02)
    return proc


def sipp(scenario, port, remote=None, service="alice", timeout=20, extra=(), calls=1):
    """A SIPp on 127.0.0.1:port, returned once it holds that port or has
    played its scenario (see started())."""
    return started(launch(scenario, port, remote, service, timeout, extra, calls), port)


def sipp_on_free_port(scenario, tries=3, **kw):
    """A SIPp far end on a free port of its own: (proc, port). A port found
    free can be taken before SIPp binds it; then another one is tried."""
    for attempt in range(tries):
        port = free_port()
        try:
            return sipp(scenario, port, **kw), port
        except AssertionError:
            if attempt == tries - 1:
                raise
    return None


def finish(proc, timeout=25):
    """SIPp's end: every call of its scenario passed (exit status 0)."""
    out, _ = proc.communicate(timeout=timeout)
    out = getattr(proc, "early_output", b"") + (out or b"")
    assert proc.returncode == 0, out.decode(errors="replace")[-3000:]
