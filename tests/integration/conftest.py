"""Fixtures of the core's integration tests."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness.corecli import CoreCli  # noqa: E402


@pytest.fixture
def core_cli(tmp_path):
    """core_cli(name="core", options=None) starts one orkiv-core-cli with its
    own data folder under the test's temporary folder; every core still
    running is killed at the end."""
    started = []

    def start(name="core", options=None, **kw):
        cli = CoreCli(tmp_path / name, options, **kw)
        started.append(cli)
        return cli

    yield start
    for cli in started:
        cli.kill()
