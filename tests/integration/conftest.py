"""Fixtures of the integration tests: the real core as a process
(orkiv-core-cli), driven one command line at a time."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness.corecli import CoreCli, CoreProcess  # noqa: E402,F401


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


@pytest.fixture
def core_factory(tmp_path):
    """core_factory(name, **options) starts a core with a data folder of its
    own; every core is stopped after the test."""
    started = []

    def make(name="core", **options):
        opts = {"data_dir": str(tmp_path / name / "data"), "log_level": "debug",
                "sip_listen": "127.0.0.1:0", "audio": {"driver": "null"}}
        opts.update(options)
        c = CoreProcess(tmp_path / name, opts, name)
        started.append(c)
        return c

    yield make
    for c in started:
        c.stop()


@pytest.fixture
def active_phone(tmp_path, provider):
    """active_phone(name="p", options=None, timer_div=None, config=None)
    starts an ActivePhone (core_phone.py): provisioning active from a stored
    identity on the provider fake, its configuration phone.config changed
    with phone.sync(calls_seq=...). Every phone is stopped after the test."""
    from core_phone import ActivePhone
    started = []

    def make(name="p", options=None, timer_div=None, config=None):
        phone = ActivePhone(str(tmp_path / name), provider, options, timer_div, config)
        started.append(phone)
        return phone

    yield make
    for phone in started:
        phone.stop()
