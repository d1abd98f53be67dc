"""Xvfb with a private D-Bus session bus, for programs that need a desktop."""
import os
import shutil
import subprocess

from .procs import Service, wait_until


class XServer:
    def __init__(self, workdir, size="1280x800x24"):
        for tool in ("Xvfb", "dbus-daemon"):
            if not shutil.which(tool):
                raise RuntimeError(f"{tool} is not installed")
        self.workdir = os.path.join(os.fspath(workdir), "x")
        os.makedirs(self.workdir, exist_ok=True)
        self.xvfb = None
        self.dbus = None
        try:
            self._start_xvfb(size)
            self._start_dbus()
        except Exception:
            self.stop()
            raise

    def _start_xvfb(self, size):
        read_fd, write_fd = os.pipe()
        try:
            self.xvfb = Service("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size,
                                         "-nolisten", "tcp", "-noreset"],
                                os.path.join(self.workdir, "xvfb.log"), pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not report a display:\n" + self.xvfb.log_text())
        self.display = f":{number}"
        wait_until(lambda: subprocess.run(["xdpyinfo", "-display", self.display],
                                          capture_output=True).returncode == 0,
                   timeout=10, what="Xvfb")

    def _start_dbus(self):
        self.bus_path = os.path.join(self.workdir, "bus")
        self.bus_address = f"unix:path={self.bus_path}"
        self.dbus = Service("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     f"--address={self.bus_address}"],
                            os.path.join(self.workdir, "dbus.log"))
        wait_until(lambda: os.path.exists(self.bus_path), timeout=10, what="D-Bus socket")

    @property
    def env(self):
        """Variables that put a program on this display and bus."""
        return {"DISPLAY": self.display, "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                "QT_QPA_PLATFORM": "xcb"}

    def screenshot(self, path, window="root", wait_for_paint=True, timeout=10.0):
        """Saves a PNG of the screen (or of one window id). With wait_for_paint
        it retakes the picture until it is not one flat colour, since a window
        is mapped before its first frame is drawn."""
        def take():
            subprocess.run(["import", "-display", self.display, "-window", str(window),
                            os.fspath(path)], check=True, timeout=20, capture_output=True)
            if not wait_for_paint:
                return True
            r = subprocess.run(["identify", "-format", "%[fx:standard_deviation]", os.fspath(path)],
                               capture_output=True, text=True, timeout=20)
            return float(r.stdout or 0) > 0.001
        wait_until(take, timeout=timeout, interval=0.2, what="a painted screen")
        return path

    def stop(self):
        for s in (self.dbus, self.xvfb):
            if s is not None:
                s.stop()
