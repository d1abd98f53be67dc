"""A kill timed by the file: a thread watches a folder with inotify (through
ctypes, the C library's own calls) and sends SIGKILL to a process the
moment a file of a given name appears there (created, or renamed into
place). Nothing sleeps: the kill lands between two writes of the core,
however busy the machine is, because the core is still encoding or writing
its next file when the event arrives."""
import ctypes
import ctypes.util
import os
import select
import signal
import struct
import threading

IN_CREATE = 0x00000100
IN_MOVED_TO = 0x00000080
IN_NONBLOCK = 0o4000
IN_CLOEXEC = 0o2000000

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_EVENT = struct.Struct("iIII")


class KillOnFile:
    """KillOnFile(folder, {name: mask, ...}, pid) arms at construction;
    .fired is the (name, mask) that triggered the kill, or None;
    .wait(timeout) waits for it; .close() stops watching."""

    def __init__(self, folder, names, pid):
        self.names = dict(names)
        self.pid = pid
        self.fired = None
        self._done = threading.Event()
        self._fd = _libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = 0
        for m in self.names.values():
            mask |= m
        if _libc.inotify_add_watch(self._fd, os.fsencode(folder), mask) < 0:
            err = ctypes.get_errno()
            os.close(self._fd)
            raise OSError(err, "inotify_add_watch")
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop and not self._done.is_set():
            r, _, _ = select.select([self._fd], [], [], 0.1)
            if not r:
                continue
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                continue
            off = 0
            while off < len(data):
                _, mask, _, length = _EVENT.unpack_from(data, off)
                name = data[off + _EVENT.size:off + _EVENT.size + length].rstrip(b"\0").decode()
                off += _EVENT.size + length
                want = self.names.get(name)
                if want and mask & want:
                    os.kill(self.pid, signal.SIGKILL)
                    self.fired = (name, mask)
                    self._done.set()
                    return

    def wait(self, timeout):
        return self._done.wait(timeout)

    def close(self):
        self._stop = True
        self._thread.join(1)
        os.close(self._fd)
