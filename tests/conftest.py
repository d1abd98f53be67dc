"""Shared pytest fixtures: every service a test needs is started here on
127.0.0.1 and stopped after the test, pass or fail."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.home import make_home  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402
from harness.paths import ARTIFACT_DIR, artifact_path  # noqa: E402
from harness.provider import ProviderFake  # noqa: E402
from harness.pulse import PulseAudio  # noqa: E402
from harness.xserver import XServer  # noqa: E402

# Real-time tests (pytest.mark.realtime) run again when other processes kept
# the threads that decide their result from a processor while they failed:
# see harness/realtime.py.
pytest_plugins = ["harness.realtime"]

# Some tests run their tools inside the artefact folder: it must exist
# whichever test comes first.
ARTIFACT_DIR.mkdir(parents=True, exist_ok=True)


@pytest.fixture
def home(tmp_path):
    """A private HOME/XDG tree; the value is the environment that points at it."""
    return make_home(tmp_path / "tree")


@pytest.fixture
def kamailio(tmp_path):
    """Primary and backup registrar/proxy servers with digest users
    (alice, bob, carol), as a (primary, backup) pair."""
    started = []
    try:
        started.append(Kamailio(tmp_path, "primary"))
        started.append(Kamailio(tmp_path, "backup"))
        yield tuple(started)
    finally:
        for k in started:
            k.stop()


def _running(service):
    """Hands a started service to the test and stops it afterwards."""
    try:
        yield service
    finally:
        service.stop()


@pytest.fixture
def pulse(tmp_path):
    yield from _running(PulseAudio(tmp_path))


@pytest.fixture
def xserver(tmp_path):
    yield from _running(XServer(tmp_path))


@pytest.fixture
def provider(tmp_path):
    yield from _running(ProviderFake(tmp_path))


@pytest.fixture
def artifact(request):
    """artifact(name) gives a path kept after the run for people to look at."""
    return lambda name: artifact_path(request.node.nodeid, name)
