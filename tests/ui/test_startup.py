"""Start-up, command line, single instance and exit codes, and a start
that prints no QML warning."""
import os
import subprocess
import time

from harness.uibench import UiApp
from harness.procs import wait_until
from user_checks import qml_warnings

import test_audio_assistant
import test_language_walk
import test_voicemail_page


def test_main_window_after_core_ready(ui):
    app = ui().ready()
    dot = app.wait_probe("line-dot")
    assert dot == {"split": False, "main": "none", "backup": "none", "label": "Offline"}
    assert app.window_visible()
    # The busy cover goes once the core is ready: the setup is done, so the
    # rail and its settings entry are reachable.
    sms = app.wait_probe("sms", lambda p: p["settingsNav"] is not None)
    assert sms["settingsNav"][0] < 76


def test_setup_cover_while_not_set_up(ui):
    app = ui(setup_done=False).ready()
    shots = app.shots()
    assert shots and shots[0]["title"] == "Orvane Kiv"
    # The setup page covers the rail: where the rail is, the window's
    # background shows.
    out = subprocess.run(["convert", shots[0]["file"], "-format", "%[hex:p{38,300}]", "info:"],
                         capture_output=True, text=True, check=True).stdout.strip()
    assert out[:6].lower() == "f5f7fa"


def test_exit_codes(tmp_path, screen):
    app = UiApp(tmp_path, screen, name="codes")
    assert app.run("--no-such-option").returncode == 1
    assert app.run("--help").returncode == 0
    version = app.run("--version")
    assert version.returncode == 0 and version.stdout.strip() == "or-kiv 0.1.92"
    failing = UiApp(tmp_path, screen, name="failing", env={"ORKIV_FAKE_FAIL_START": "1"})
    assert failing.run().returncode == 2


def test_second_start_hands_over_a_number(ui):
    first = ui().ready()
    second = UiApp(first.workdir, first.xserver, name="app0-again")
    # The same user and configuration folder: point the second start at the first's tree.
    second.env.update(first.home)
    done = second.run("+15145550123")
    assert done.returncode == 0
    first.wait_log("hand-over: dial +15145550123")
    first.wait_log("raise: visible=")
    first.wait_log("raise: active=")


def test_second_start_with_diagnostics_sends_only_that(ui):
    first = ui().ready()
    second = UiApp(first.workdir, first.xserver, name="app0-diag")
    second.env.update(first.home)
    assert second.run("--diagnostics", "5551234").returncode == 0
    # The diagnostics page is selected (page 4 has no rail entry: Settings is current).
    first.wait_log("raise: visible=")
    time.sleep(0.5)
    assert not any("hand-over: dial" in l for l in first.log_lines())


def test_minimized_start_stays_hidden_until_raised(ui):
    app = ui(args=["--minimized"]).ready()
    time.sleep(0.5)
    assert not app.window_visible()
    second = UiApp(app.workdir, app.xserver, name="app0-raise")
    second.env.update(app.home)
    assert second.run().returncode == 0
    wait_until(app.window_visible, timeout=5, what="raised window")


def test_without_probing_no_hooks_and_no_probe_lines(tmp_path, screen):
    app = UiApp(tmp_path, screen, name="quiet")
    del app.env["ORKIV_TEST_PROBE"]
    app.start()
    try:
        app.wait_log("core.ready")
        cmd = os.path.join(app.logs, "test-cmd")
        with open(cmd, "w") as f:
            f.write("notice Hello\n")
        time.sleep(1.5)
        # No test timer reads the file, and the window's probe timers stay off.
        assert os.path.exists(cmd)
        assert not [l for l in app.log_lines() if " probe " in l]
    finally:
        app.stop()


def test_starts_print_no_qml_warning(ui):
    """A first start with the setup page, a start where the audio setup
    assistant opens, and the voicemail page whose line list is rebuilt
    (Greetings lists no "All lines"), then two live language switches:
    nothing on the console."""
    first = ui(setup_done=False, name="first").ready()
    first.wait_probe("setup-page", lambda p: p["view"] == "choice")
    time.sleep(1)
    first.stop()

    assistant = test_audio_assistant.offered(ui, name="assistant")
    time.sleep(1)
    assistant.stop()

    vm = test_voicemail_page
    app = ui(name="voicemail").ready()
    vm.lines(app, ("manual", 0), ("home", 1), ("office", 2))
    vm.serve(app, [vm.msg("m1", line=1), vm.msg("m2", line=2)])
    p = vm.open_page(app, lambda p: p["count"] == 2 and p["lines"] is not None)
    # The last line of the list is chosen, then the list loses an entry.
    app.click(p["linePick"])
    time.sleep(0.4)
    app.keys("Down")
    app.keys("Down")
    app.keys("Return")
    q = vm.settled(app, lambda q: q["line"] == 2)
    app.click(q["greetingsTab"])
    vm.settled(app, lambda q: q["tab"] == 1)
    time.sleep(0.5)
    assert qml_warnings(app) == []

    # Every text is made again at a live language switch: still nothing.
    test_language_walk.switch_languages(app, 2)
    time.sleep(0.5)
    assert qml_warnings(app) == []
