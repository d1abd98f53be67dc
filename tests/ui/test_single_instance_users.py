"""The single-instance socket between two local users: a socket another
user created under our name is never used, the program starts normally and
hands over between its own starts. Needs root (setpriv to "nobody" and
"daemon")."""
import hashlib
import os
import pwd
import shutil
import stat
import subprocess
import tempfile

import pytest

from harness.paths import program
from harness.procs import Service, wait_until
from harness.uibench import UiApp


class _Offscreen:
    env = {"QT_QPA_PLATFORM": "offscreen"}


def _setpriv(user):
    pw = pwd.getpwnam(user)
    return ["setpriv", f"--reuid={pw.pw_uid}", f"--regid={pw.pw_gid}", "--clear-groups", "--"]


def _chown_tree(root, user):
    pw = pwd.getpwnam(user)
    for folder, dirs, files in os.walk(root):
        os.chown(folder, pw.pw_uid, pw.pw_gid)
        for f in files:
            os.chown(os.path.join(folder, f), pw.pw_uid, pw.pw_gid)


class UserApp(UiApp):
    """orkiv-fake run as another user, off screen, with a shared temporary
    folder; with runtime=False its $XDG_RUNTIME_DIR is unset."""

    def __init__(self, base, user, tmpdir, runtime=True):
        super().__init__(base, _Offscreen(), name=user)
        self.user = user
        for k in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        self.env.update({"USER": user, "LOGNAME": user, "TMPDIR": tmpdir,
                         "ORKIV_FAKE_COMMAND_LOG": os.path.join(base, user, "commands.log")})
        if not runtime:
            self.env.pop("XDG_RUNTIME_DIR")
        _chown_tree(os.path.join(base, user), user)
        self.instance_name = "or-kiv-%s-%s" % (
            user, hashlib.sha1(self.config_dir.encode()).hexdigest()[:12])

    def start(self):
        self.service = Service(self.prog, _setpriv(self.user) + [os.fspath(program(self.prog))],
                               os.path.join(self.workdir, self.user + ".out"), env=self.env)
        return self

    def run(self, *args, timeout=20):
        return subprocess.run(_setpriv(self.user) + [os.fspath(program(self.prog))] + list(args),
                              env=self.env, capture_output=True, text=True, timeout=timeout)


SQUATTER = r"""
import os, socket, sys
path, record = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
os.chmod(path, 0o777)
s.listen(8)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    with open(record, "ab") as f:
        f.write(b"<connection>")
        while True:
            data = c.recv(4096)
            if not data:
                break
            f.write(data)
    c.close()
"""


@pytest.fixture
def shared(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("needs root to run the program as two other users")
    if not shutil.which("setpriv"):
        pytest.skip("setpriv is not installed")
    # Folders the other users can reach (pytest's own are root's alone).
    base = tempfile.mkdtemp(prefix="orkiv-users-")
    os.chmod(base, 0o755)
    tmpdir = os.path.join(base, "tmp")
    os.mkdir(tmpdir)
    os.chmod(tmpdir, 0o1777)    # as /tmp: anyone creates, nobody removes others' files
    procs = []
    try:
        yield base, tmpdir, procs
    finally:
        for p in procs:
            p.stop() if hasattr(p, "stop") else p.kill()
        shutil.rmtree(base, ignore_errors=True)


def squat(base, tmpdir, victim, procs):
    """nobody listens under the victim's name in the shared folder; gives the
    file that records what reached it."""
    record = os.path.join(base, "squatter.rec")
    open(record, "w").close()
    os.chown(record, pwd.getpwnam("nobody").pw_uid, -1)
    path = os.path.join(tmpdir, victim.instance_name)
    p = subprocess.Popen(_setpriv("nobody") + ["/usr/bin/python3", "-c", SQUATTER, path, record],
                         stdout=subprocess.PIPE, text=True)
    procs.append(p)
    assert p.stdout.readline().strip() == "ready"
    assert os.stat(path).st_uid == pwd.getpwnam("nobody").pw_uid
    return record


@pytest.mark.parametrize("runtime", [False, True], ids=["tmp", "runtime-dir"])
def test_squatted_socket_is_not_used_and_hand_over_works(shared, runtime):
    base, tmpdir, procs = shared
    victim = UserApp(base, "daemon", tmpdir, runtime=runtime)
    record = squat(base, tmpdir, victim, procs)

    # The first start is not fooled into handing over: it runs.
    victim.start()
    procs.append(victim)
    victim.wait_log("core.ready", timeout=20)
    assert victim.service.alive()
    own = os.path.join(victim.home["XDG_RUNTIME_DIR"] if runtime else victim.config_dir,
                       victim.instance_name)
    st = os.lstat(own)
    assert stat.S_ISSOCK(st.st_mode) and st.st_uid == pwd.getpwnam("daemon").pw_uid
    assert st.st_mode & 0o077 == 0

    # A second start of the same user hands its number over.
    done = victim.run("+15145550123")
    assert done.returncode == 0, done.stderr
    victim.wait_log("hand-over: dial +15145550123")
    victim.wait_log("raise: visible=")

    # The other user saw nothing: no connection, no number.
    with open(record, "rb") as f:
        assert f.read() == b""

    # The other user cannot reach the user's own socket either.
    r = subprocess.run(_setpriv("nobody") + [
        "/usr/bin/python3", "-c",
        "import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.send(b'dial 1\\n')",
        own], capture_output=True, text=True)
    assert r.returncode != 0 and "PermissionError" in r.stderr
    wait_until(lambda: victim.service.alive(), timeout=1)
    assert not any("hand-over: dial 1" == l.split(" ", 2)[-1] for l in victim.log_lines())
