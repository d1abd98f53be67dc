"""A core whose SIP port is taken between the check and its own bind."""
import socket

from harness import procs
from harness.corecli import CoreCli


def test_a_core_whose_port_is_taken_starts_again_on_another(tmp_path, monkeypatch):
    """Another test run in parallel can bind the port a test drew: the core
    then stops with "Address already in use", and the test gets a core on
    another port instead of failing."""
    squatter = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken = procs.free_port("udp")
    squatter.bind(("127.0.0.1", taken))
    draws = iter([taken])
    real = procs.free_port
    monkeypatch.setattr(procs, "free_port", lambda kind="both": next(draws, None) or real(kind))
    started = []

    def start(port, attempt):
        started.append((port, attempt))
        return CoreCli(tmp_path / f"c{attempt}", {"sip_listen": f"127.0.0.1:{port}"})
    try:
        core, port = procs.on_free_port(start, kind="udp")
        try:
            assert [a for _, a in started] == [0, 1] and started[0][0] == taken
            assert port == started[1][0] != taken
            assert core.ready["ev"] == "core.ready"
        finally:
            core.stop()
    finally:
        squatter.close()
