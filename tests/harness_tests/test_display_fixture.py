"""The program maps its window on a private Xvfb display with its own D-Bus,
and says plainly when there is no display at all."""
import os
import subprocess

from harness.paths import program
from harness.procs import wait_until


def test_program_window_is_mapped_under_xvfb(xserver, home, artifact):
    # The program starts its core before it runs, and exits when the core
    # cannot start: give it the null audio driver and a loopback SIP port.
    env = {**os.environ, **home, **xserver.env,
           "ORKIV_AUDIO_DRIVER": "null", "ORKIV_SIP_LISTEN": "127.0.0.1:0"}
    proc = subprocess.Popen([str(program("orkiv"))], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    try:
        def window():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Orvane Kiv$"],
                               env=env, capture_output=True, text=True)
            return r.stdout.split()
        ids = wait_until(window, timeout=20, what="the program's window")
        # the first frame of the whole window is slow on a busy machine
        shot = xserver.screenshot(artifact("main-window.png"), timeout=30)
        assert os.path.getsize(shot) > 0
        # The private bus answers.
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                           env=env, capture_output=True, text=True, timeout=10)
        assert r.returncode == 0 and "org.freedesktop.DBus" in r.stdout
        assert ids
    finally:
        proc.terminate()
        proc.wait(10)


def test_without_display_the_program_says_so(home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(home)
    r = subprocess.run([str(program("orkiv"))], env=env, capture_output=True, text=True, timeout=20)
    assert r.returncode == 1
    assert "no display available" in r.stderr


def test_help_and_version_need_no_display(home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(home)
    for args, expect in ((["--version"], "0.1.92"), (["--help"], "--minimized")):
        r = subprocess.run([str(program("orkiv")), *args], env=env, capture_output=True, text=True,
                           timeout=20)
        assert r.returncode == 0 and expect in r.stdout, (args, r.stdout, r.stderr)


def test_home_tree_is_private_to_the_test(home, tmp_path):
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        assert home[key].startswith(str(tmp_path)) and os.path.isdir(home[key])
    assert os.stat(home["XDG_RUNTIME_DIR"]).st_mode & 0o777 == 0o700
