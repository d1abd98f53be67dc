"""At a scale of 2 on a 1920x1080 screen the window's smallest size, which
it asks the window manager for, still fits the screen."""
import re
import subprocess

from harness.procs import wait_until


def test_smallest_size_fits_the_screen_at_scale_2(ui):
    app = ui(env={"QT_SCALE_FACTOR": "2"}).ready()

    def hints():
        out = subprocess.run(["xprop", "-id", app.window_id(), "WM_NORMAL_HINTS"], env=app.env,
                             capture_output=True, text=True, timeout=10).stdout
        return re.search(r"minimum size: (\d+) by (\d+)", out)
    m = wait_until(hints, timeout=10, what="the window's size hints")
    w, h = int(m.group(1)), int(m.group(2))
    assert w <= 1920 and h <= 1080, f"smallest size {w}x{h} does not fit the 1920x1080 screen"
    # Still the smallest size a page is laid out for, where the screen has the room.
    assert w >= 1500, f"smallest width {w} px at scale 2"
