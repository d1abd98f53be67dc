"""Process and port helpers shared by the test services."""
import os
import random
import signal
import socket
import subprocess
import time


# Ports the tests hand to the services they start come from below the
# kernel's ephemeral range, so a socket some other process binds to port 0
# between our check and the service's own bind cannot take them.
_PORT_LOW, _PORT_HIGH = 20000, 32767
_rng = random.Random(os.getpid() ^ time.monotonic_ns())
# Every port handed out in this process: a port checked free is not bound
# yet, so the same one could otherwise go to two services of one test.
_handed_out = set()


def free_port(kind="both", count=1):
    """A port that is free on 127.0.0.1 for UDP and TCP at the moment of asking
    (only TCP with kind="tcp", only UDP with kind="udp"); with count, the
    first of that many ports in a row that are all free (SIPp's media port
    is followed by its RTCP port and a video pair it binds as well)."""
    kinds = {"both": (socket.SOCK_STREAM, socket.SOCK_DGRAM),
             "tcp": (socket.SOCK_STREAM,), "udp": (socket.SOCK_DGRAM,)}[kind]
    for _ in range(200):
        port = _rng.randint(_PORT_LOW, _PORT_HIGH - count + 1)
        ports = range(port, port + count)
        if any(p in _handed_out for p in ports):
            continue
        try:
            for p in ports:
                for k in kinds:
                    with socket.socket(socket.AF_INET, k) as s:
                        s.bind(("127.0.0.1", p))
        except OSError:
            continue
        _handed_out.update(ports)
        return port
    raise RuntimeError("no free port on 127.0.0.1")


def on_free_port(start, kind="both", tries=5):
    """start(port, attempt) on a port found free: (what it returns, port).

    Another test run in parallel can bind the port between the check and
    the service's own bind; the service then fails to start (an
    AssertionError from the drivers here) and is started again on another
    port, with the attempt number for a fresh data folder."""
    for attempt in range(tries):
        port = free_port(kind)
        try:
            return start(port, attempt), port
        except AssertionError:
            if attempt == tries - 1:
                raise
    return None


def address_taken(log_text):
    """Whether a service's log says it lost its port to another process."""
    return "Address already in use" in log_text


def wait_until(check, timeout=10.0, interval=0.05, what="condition"):
    """Poll check() until it returns a true value; that value is returned."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = check()
            if value:
                return value
        except Exception as e:  # the service may not be up yet
            last_error = e
        time.sleep(interval)
    raise TimeoutError(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))


class Service:
    """A process started in its own session, so its whole group can be
    paused, resumed and stopped, with its output kept in a log file."""

    def __init__(self, name, argv, log_path, env=None, cwd=None, pass_fds=()):
        self.name = name
        self.argv = argv
        self.log_path = log_path
        self._log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            argv, stdout=self._log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            env=env, cwd=cwd, start_new_session=True, pass_fds=pass_fds)

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def _signal_group(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except ProcessLookupError:
            pass

    def pause(self):
        self._signal_group(signal.SIGSTOP)

    def resume(self):
        self._signal_group(signal.SIGCONT)

    def stop(self, timeout=5.0):
        if self.proc.poll() is None:
            self._signal_group(signal.SIGCONT)
            self._signal_group(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self.proc.wait(timeout)
        else:
            # Children of a dead leader may linger in the group.
            self._signal_group(signal.SIGKILL)
        self._log.close()

    def log_text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""


def qtest_report(proc):
    """What a Qt Test program printed, its failures and crashes first: a
    report that shows only the start of a message still shows why."""
    out = (proc.stdout or "") + (proc.stderr or "")
    lines = out.splitlines()
    why = [line for i, line in enumerate(lines)
           if line.startswith(("FAIL!", "QFATAL", "Received signal")) or
           (line.lstrip().startswith("Loc:") and i and lines[i - 1].startswith("FAIL!"))]
    return "\n".join(why + ["", out]) if why else out
