"""The network-change watcher against real interfaces in a private network
namespace, and its report reaching the real core, whose line stays
registered."""
import json
import os
import shutil
import subprocess
import time

import pytest

from core_phone import SipTap, account
from harness.kamailio import Kamailio
from harness.paths import program
from harness.procs import wait_until
from harness.uibench import UiApp

NETNS_SETUP = ("ip link set lo up && ip link add v0 type veth peer name v1 && "
               "ip link set v0 up && ip link set v1 up")


def netns_available():
    if not shutil.which("unshare") or not shutil.which("ip"):
        return "unshare or ip missing"
    r = subprocess.run(["unshare", "-n", "sh", "-c", NETNS_SETUP], capture_output=True)
    if r.returncode != 0:
        return "no private network namespace with a veth pair here: " + r.stderr.decode(errors="replace")
    return None


def test_real_interfaces_in_a_private_namespace():
    why = netns_available()
    if why:
        pytest.skip(why)
    steps = [
        # A global IPv4 and IPv6 address: reported once, in sorted order.
        "ip addr add 192.0.2.10/24 dev v0 && ip -6 addr add 2001:db8::10/64 dev v0 nodad",
        # Only link-local on the peer: nothing.
        "ip addr add 169.254.1.1/16 dev v1",
        # An address on a link that is down: nothing.
        "ip link add v2 type veth peer name v3 && ip addr add 198.51.100.1/24 dev v2",
        # Nothing changed at all.
        "",
    ]
    env = dict(os.environ, ORKIV_NETNS_STEPS=";;".join(steps), QT_QPA_PLATFORM="offscreen")
    env.pop("ORKIV_NETWATCH_FILE", None)
    r = subprocess.run(["unshare", "-n", "sh", "-c", NETNS_SETUP + ' && exec "$0" "$1" namespaceSteps',
                        os.fspath(program("qt_tests")), "tst_netwatch"],
                       env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr
    line = next(l for l in (r.stdout + r.stderr).splitlines() if "NETNS" in l)
    results = line.split("NETNS", 1)[1].strip().split("##")
    assert results == ["1|v0=192.0.2.10;v0=2001:db8::10"] * 4


def registered(tap):
    """The 200 answers to REGISTERs that bound the phone's contact."""
    return [m for m in list(tap.messages) if not m.from_phone and m.status == 200
            and (m.header("CSeq") or "").endswith("REGISTER") and m.expires]


class _Offscreen:
    """Stands for the X server of the UI bench: the program draws offscreen."""
    env = {"QT_QPA_PLATFORM": "offscreen"}


def test_net_changed_reaches_the_real_core(tmp_path):
    """The program with the real core: a confirmed change sends "net.changed",
    the core resets its transports and the line registers again."""
    k = Kamailio(tmp_path, "primary")
    tap = SipTap(k)
    app = None
    try:
        snap = tmp_path / "snapshot"
        snap.write_text("eth0=192.0.2.10\n")
        app = UiApp(tmp_path, _Offscreen(), prog="orkiv",
                    env={"ORKIV_NETWATCH_FILE": os.fspath(snap), "ORKIV_AUDIO_DRIVER": "null",
                         "ORKIV_SIP_LISTEN": "127.0.0.1:0"}).start()
        app.wait_log("core.ready", timeout=20)
        app.cmd("core account.add " + json.dumps({"account": account("alice", server=tap.uri)}))
        wait_until(lambda: registered(tap), timeout=10, what="registered")
        before = len(registered(tap))

        snap.write_text("eth0=198.51.100.7")
        app.wait_log("network changed (addresses): net.changed", timeout=15)
        wait_until(lambda: len(registered(tap)) > before, timeout=10, what="registered again")
        # Reported once: the change is not seen again on later ticks.
        time.sleep(3.5)
        assert sum("network changed" in l for l in app.log_lines()) == 1
    finally:
        if app:
            app.stop()
        tap.close()
        k.stop()
