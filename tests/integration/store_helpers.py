"""Helpers of the store tests: a small file system of its own for a data
folder, filled to its last byte or made read-only."""
import contextlib
import errno
import os
import subprocess

import pytest

from harness.procs import wait_until


@contextlib.contextmanager
def small_tmpfs(path, size="128k"):
    """A tmpfs of a few pages at path; the test is skipped where mounting
    is not permitted."""
    path.mkdir()
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", str(path)],
                       capture_output=True, text=True)
    if r.returncode:
        pytest.skip("cannot mount a tmpfs here: " + r.stderr.strip())
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", str(path)], capture_output=True)


def fill_up(path):
    """Writes path until the file system is full."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while True:
            os.write(fd, b"\0" * 4096)
    except OSError as e:
        assert e.errno == errno.ENOSPC
    finally:
        os.close(fd)


def remount(path, mode):
    r = subprocess.run(["mount", "-o", f"remount,{mode}", str(path)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


def drop_backups(folder):
    """Removes every "<file>.bak" below folder: a full disk then has no
    backup left whose removal would free room for a save."""
    for root, _dirs, files in os.walk(folder):
        for name in files:
            if name.endswith(".bak"):
                os.remove(os.path.join(root, name))


def settled_file(p, name, marker=None):
    """Waits until the file holds marker (when given) and no write of it
    is under way."""
    path = os.path.join(p.data_dir, name)

    def done():
        try:
            with open(path) as f:
                text = f.read()
        except OSError:
            return False
        return (marker is None or marker in text) and not os.path.exists(path + ".tmp")
    wait_until(done, timeout=30, what=f"{name} written")
