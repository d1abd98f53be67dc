"""The UI test bench: the program (usually orkiv-fake, linked with the
scriptable stand-in core) under Xvfb with a private D-Bus and private
HOME/XDG folders, driven through its test hooks: probe lines in orkiv.log,
the test-cmd file, shot-request, and xdotool at probe centres."""
import ctypes
import ctypes.util
import datetime
import json
import os
import re
import shutil
import subprocess
import time

from .home import make_home
from .paths import program
from .procs import Service, wait_until

PROBE_RE = re.compile(r"^(\S+) probe (\S+) (.*)$")

# A probe that stood as the newest of its name for this long of the
# program's own time [s] shows a layout that settled (newest_settled_probe)
STILL_S = 1.0

# A running clock in what the window reports: a call's timer ("0:07",
# "1:02:03") and the "now" a probe carries tick every second, however still
# the layout is. On a busy machine two readings a second or more apart then
# never agree, so whether something settled is judged without the clock.
CLOCK_RE = re.compile(r"(?<![\d:])\d{1,2}(?::\d\d){1,2}(?![\d:])")


def without_clock(value):
    """value (a probe, or any part of one) with every running clock masked:
    each "now" member left out, each time of the form m:ss or h:mm:ss in a
    text written as "#:##"."""
    if isinstance(value, dict):
        return {k: without_clock(v) for k, v in value.items() if k != "now"}
    if isinstance(value, list):
        return [without_clock(v) for v in value]
    if isinstance(value, str):
        return CLOCK_RE.sub("#:##", value)
    return value


def same_but_clock(a, b):
    """Two probes that differ at most in a running clock."""
    return without_clock(a) == without_clock(b)


class UiApp:
    def __init__(self, workdir, xserver, prog="orkiv-fake", args=(), env=None, conf=None,
                 lang="en_US.UTF-8", setup_done=True, name="app"):
        self.workdir = os.fspath(workdir)
        self.xserver = xserver
        self.home = make_home(os.path.join(self.workdir, name))
        self.config_dir = os.path.join(self.home["XDG_CONFIG_HOME"], "or-kiv")
        self.data_dir = os.path.join(self.home["XDG_DATA_HOME"], "or-kiv")
        self.logs = os.path.join(self.data_dir, "logs")
        self.log_path = os.path.join(self.logs, "orkiv.log")
        self.command_log = os.path.join(self.workdir, name + "-commands.log")
        os.makedirs(self.config_dir, exist_ok=True)
        conf = dict(conf or {})
        if setup_done:
            conf.setdefault("mode", "manual")
        # The audio setup assistant is offered once a line registers; a test
        # of the assistant itself passes "false".
        conf.setdefault("audio/assistant_offered", "true")
        with open(os.path.join(self.config_dir, "or-kiv.conf"), "w") as f:
            f.write("[General]\n")
            for k, v in conf.items():
                f.write(f"{k}={v}\n")
        self.env = dict(os.environ)
        for k in ("ORKIV_COLOR_SCHEME", "ORKIV_TRAY_STYLE", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL"):
            self.env.pop(k, None)
        self.env.update(self.home)
        self.env.update(xserver.env)
        # The probes are read from the application log: one that rotated
        # under a test (8 MiB by default, some 170 shots of a busy window)
        # took with it the probe the test was waiting for
        self.env.update({"ORKIV_TEST_PROBE": "1", "LANG": lang, "LC_ALL": lang,
                         "ORKIV_FAKE_COMMAND_LOG": self.command_log, "QT_QUICK_BACKEND": "software",
                         "ORKIV_LOG_MAX": str(1 << 30)})
        self.env.update(env or {})
        # Probes and shots give logical pixels; X places the pointer and
        # sizes windows in the screen's own, QT_SCALE_FACTOR times as many.
        self.scale = float(self.env.get("QT_SCALE_FACTOR") or 1)
        self.prog = prog
        self.args = list(args)
        self.service = None

    def start(self):
        self.service = Service(self.prog, [os.fspath(program(self.prog))] + self.args,
                               os.path.join(self.workdir, self.prog + ".out"), env=self.env)
        return self

    def run(self, *args, timeout=20):
        """Runs the program to its end; gives the completed process."""
        return subprocess.run([os.fspath(program(self.prog))] + list(args), env=self.env,
                              capture_output=True, text=True, timeout=timeout)

    def stop(self):
        if self.service:
            self.service.stop()

    # --- the application log -------------------------------------------------
    def log_lines(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def probes(self, name):
        return [p for _, p in self.timed_probes(name)]

    def timed_probes(self, name):
        """[(when the program wrote it, in seconds of its log's clock,
        probe)] of every probe of that name: the program's own time of
        what it drew, however late the test reads it."""
        out = []
        for line in self.log_lines():
            m = PROBE_RE.match(line)
            if m and m.group(2) == name:
                try:
                    probe = json.loads(m.group(3))
                    when = datetime.datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S.%f").timestamp()
                except ValueError:
                    continue
                out.append((when, probe))
        return out

    def wait_probe(self, name, pred=lambda p: True, timeout=10.0, after=0):
        """The first probe of that name (from index `after`) that fulfils pred."""
        def find():
            for p in self.probes(name)[after:]:
                if pred(p):
                    return p
            return None
        return wait_until(find, timeout=timeout, interval=0.05, what=f"probe {name}")

    def wait_settled_probe(self, name, pred=lambda p: True, timeout=10.0):
        """A probe of that name that fulfils pred and equals the one before it
        (but for a running clock): positions read while a layout is still
        being redone are skipped."""
        def find():
            ps = self.probes(name)
            for a, b in zip(ps, ps[1:]):
                if same_but_clock(a, b) and pred(b):
                    return b
            return None
        return wait_until(find, timeout=timeout, interval=0.05, what=f"settled probe {name}")

    def newest_settled_probe(self, name, pred=lambda p: True, timeout=10.0, after=0):
        """The newest probe of that name (from index `after`) that fulfils
        pred and equals the one before it (but for a running clock), or
        that stood as the newest for STILL_S of the program's own time (a
        page that reports on its own changes only, and coalesces the
        reports of one turn of its event loop: on a busy machine the two
        equal reports of a quiet machine come as one)."""
        def find():
            timed = self.timed_probes(name)[after:]
            ps = [p for _, p in timed]
            # the newest first: one that stood is newer than any pair
            if timed and pred(ps[-1]) and self.program_time() - timed[-1][0] >= STILL_S:
                return ps[-1]
            for a, b in reversed(list(zip(ps, ps[1:]))):
                if same_but_clock(a, b) and pred(b):
                    return b
            return None
        return wait_until(find, timeout=timeout, interval=0.05, what=f"settled probe {name}")

    def program_time(self):
        """The time of the program's newest log line, in seconds of its
        log's clock (how far the program itself got, however late the
        test reads it); 0 before its first."""
        for line in reversed(self.log_lines()):
            stamp = line.split(" ", 1)[0]
            try:
                return datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%f").timestamp()
            except ValueError:
                continue
        return 0.0

    def reveal(self, name, key, window_h, pred=lambda p: True):
        """Scrolls a page with the wheel until the control whose centre the
        probe `name` reports as `key` is in view; gives that settled probe.
        After the first wheel step, as many steps go at once as the distance
        left needs."""
        step = None     # pixels the control moved for one wheel step
        last = None     # (y, steps) of the previous scroll
        for _ in range(40):
            p = self.newest_settled_probe(name, lambda q: q.get(key) is not None and pred(q))
            y = p[key][1]
            if 40 < y < window_h - 40:
                return p
            if last and y != last[0]:
                step = abs(last[0] - y) / last[1]
            steps = 1 if not step else max(1, min(20, int(abs(y - window_h / 2) / step)))
            self.xdotool("mousemove", "--window", self.window_id(), "500", "300", "click",
                         "--repeat", str(steps), "--delay", "20",
                         "5" if y >= window_h - 40 else "4")
            last = (y, steps)
            before = len(self.probes(name))
            wait_until(lambda: len(self.probes(name)) > before + 2, timeout=5, what="probes after scroll")
        raise AssertionError(f"{key} never came into view")

    def wait_log(self, needle, timeout=10.0):
        return wait_until(lambda: next((l for l in self.log_lines() if needle in l), None),
                          timeout=timeout, what=f"log line {needle!r}")

    def commands(self):
        """Commands the stand-in core received, parsed."""
        try:
            with open(self.command_log, encoding="utf-8") as f:
                return [json.loads(l) for l in f if l.strip()]
        except FileNotFoundError:
            return []

    def wait_command(self, cmd, pred=lambda c: True, timeout=10.0):
        return wait_until(lambda: next((c for c in self.commands() if c.get("cmd") == cmd and pred(c)), None),
                          timeout=timeout, what=f"command {cmd}")

    # --- test hooks ---------------------------------------------------------
    def cmd(self, *lines, timeout=10.0):
        """Writes command lines atomically once the previous file was taken."""
        path = os.path.join(self.logs, "test-cmd")
        wait_until(lambda: not os.path.exists(path), timeout=timeout, what="test-cmd taken")
        before = len(self.probes("test-cmd"))
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write("".join(l + "\n" for l in lines))
        os.rename(tmp, path)
        wait_until(lambda: len(self.probes("test-cmd")) >= before + len([l for l in lines if l.strip()]),
                   timeout=timeout, what="test-cmd acted on")

    def emit(self, event):
        self.cmd("core test.emit " + json.dumps({"event": event}))

    def reply(self, cmd, result):
        # "cmd" would be taken for the name of the test command itself.
        self.cmd("core test.reply " + json.dumps({"target": cmd, "result": result}))

    def release(self, cmd):
        """Delivers the results of cmd that a reply with "held" kept back."""
        self.cmd("core test.release " + json.dumps({"target": cmd}))

    def ready(self, timeout=15.0):
        """Waits for the core's start-up batch and the first line-dot probe."""
        self.wait_probe("line-dot", timeout=timeout)
        self.wait_log("core.ready", timeout=timeout)
        return self

    def shots(self, timeout=10.0):
        """Asks for screenshots of the visible windows; gives their probes."""
        before = len(self.probes("shot"))
        open(os.path.join(self.logs, "shot-request"), "w").close()
        wait_until(lambda: len(self.probes("shot")) > before, timeout=timeout, what="screenshot")
        time.sleep(0.2)
        return self.probes("shot")[before:]

    # --- X11 ----------------------------------------------------------------
    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True,
                              timeout=10)

    def window_id(self, title="Orvane Kiv", timeout=10.0):
        def find():
            r = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$")
            ids = r.stdout.split()
            return ids[0] if ids else None
        return wait_until(find, timeout=timeout, what=f"window {title}")

    def click(self, at, window=None):
        """Clicks at a probed position (logical pixels)."""
        wid = window or self.window_id()
        x, y = round(at[0] * self.scale), round(at[1] * self.scale)
        self.xdotool("mousemove", "--window", wid, str(x), str(y), "click", "1")

    def keys(self, combo, window=None):
        wid = window or self.window_id()
        self.xdotool("windowfocus", "--sync", wid)
        self.xdotool("key", "--clearmodifiers", combo)

    def window_visible(self, title="Orvane Kiv"):
        r = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$")
        return bool(r.stdout.split())

    def close_window(self, title="Orvane Kiv"):
        """Asks the window to close as a window manager does (WM_DELETE_WINDOW)."""
        wid = int(self.window_id(title))
        send_delete_window(self.xserver.display, wid)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display)
    try:
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class OtherClient:
    """Another X client that holds the keyboard focus: the program's window is
    then not the active one."""

    def __init__(self, tmp_path, screen):
        env = dict(os.environ)
        env.update(screen.env)
        self.env = env
        self.service = Service("xmessage", ["xmessage", "-title", "Typing elsewhere", "typing here"],
                               os.path.join(tmp_path, "xmessage.out"), env=env)
        self.wid = wait_until(lambda: self._search(), timeout=10, what="xmessage window")
        subprocess.run(["xdotool", "windowfocus", "--sync", self.wid], env=env, check=True, timeout=10)

    def _search(self):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Typing elsewhere$"],
                           env=self.env, capture_output=True, text=True)
        return (r.stdout.split() or [None])[0]

    def focus(self):
        return subprocess.run(["xdotool", "getwindowfocus"], env=self.env, capture_output=True,
                              text=True).stdout.strip()

    def stop(self):
        self.service.stop()


class TrayHost:
    """Debian's trayer as the system tray of an Xvfb display."""

    def __init__(self, workdir, xserver):
        if not shutil.which("trayer"):
            raise RuntimeError("trayer is not installed")
        env = dict(os.environ)
        env.update(xserver.env)
        self.service = Service("trayer", ["trayer", "--edge", "top", "--align", "right", "--width", "10",
                                          "--height", "24"],
                               os.path.join(os.fspath(workdir), "trayer.log"), env=env)
        wait_until(lambda: subprocess.run(["xdotool", "search", "--class", "trayer"], env=env,
                                          capture_output=True, text=True).stdout.strip(),
                   timeout=10, what="trayer window")

    def stop(self):
        self.service.stop()


# Holds one key combination on the root window, as another program that took
# a global key would, until it is stopped. Plain Xlib through ctypes: no
# package beyond the X library itself.
_GRAB_SCRIPT = r"""
import ctypes, ctypes.util, sys, time
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                       ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, x.XStringToKeysym(sys.argv[1].encode()))
x.XGrabKey(d, code, int(sys.argv[2]), x.XDefaultRootWindow(d), 1, 1, 1)
x.XSync(d, 0)
print("grabbed", flush=True)
while True:
    time.sleep(1)
"""


class KeyGrabber:
    """Another client that holds a key (keysym name, X modifier mask) on the
    root window: ctrl = 4, alt (Mod1) = 8."""

    def __init__(self, tmp_path, screen, keysym, modifiers):
        env = dict(os.environ)
        env.update(screen.env)
        out = os.path.join(tmp_path, f"grab-{keysym}.out")
        self.service = Service("keygrab", ["/usr/bin/python3", "-c", _GRAB_SCRIPT, keysym, str(modifiers)],
                               out, env=env)
        wait_until(lambda: "grabbed" in open(out, encoding="utf-8", errors="replace").read(), timeout=10,
                   what="the other client's key grab")

    def stop(self):
        self.service.stop()
