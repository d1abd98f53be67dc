"""Fixtures of the UI bench: a fixed 1920x1080 Xvfb screen with a private
bus, and the program started on it with its test hooks on."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness.uibench import TrayHost, UiApp  # noqa: E402
from harness.xserver import XServer  # noqa: E402


@pytest.fixture
def screen(tmp_path):
    x = XServer(tmp_path, size="1920x1080x24")
    try:
        yield x
    finally:
        x.stop()


@pytest.fixture
def ui(tmp_path, screen):
    """ui(**options) starts orkiv-fake (or another program) on the screen."""
    started = []

    def start(**kw):
        kw.setdefault("name", f"app{len(started)}")
        app = UiApp(tmp_path, screen, **kw)
        started.append(app)
        return app.start()
    try:
        yield start
    finally:
        for app in started:
            app.stop()


@pytest.fixture
def tray(tmp_path, screen):
    host = TrayHost(tmp_path, screen)
    try:
        yield host
    finally:
        host.stop()
