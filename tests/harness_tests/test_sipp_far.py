"""SIPp as a far end (harness/sipp_far.py): one that played its whole
scenario before the harness saw it hold its port is a result, judged by
its exit status and statistics; one that could not start is not."""
import re
import socket

import pytest

from harness.procs import free_port
from harness.sipp_far import SIPP, finish, launch, started
from harness.paths import SOURCE_DIR
from harness.udpserver import UdpServer

pytestmark = pytest.mark.skipif(not SIPP, reason="sipp is not installed")

SCENARIO = SOURCE_DIR / "tests" / "integration" / "sipp" / "uac_bad_offer.xml"


class Refuser(UdpServer):
    """A phone that answers every INVITE with one status at once."""

    def __init__(self, status):
        self.status = status
        super().__init__()

    def on_datagram(self, data, addr):
        text = data.decode(errors="replace")
        if not text.startswith("INVITE"):
            return
        head = text.split("\r\n\r\n")[0].split("\r\n")[1:]
        keep = [h for h in head if h.split(":")[0].lower() in ("via", "from", "to", "call-id", "cseq")]
        reply = f"SIP/2.0 {self.status} Refused\r\n" + "\r\n".join(keep) + "\r\nContent-Length: 0\r\n\r\n"
        self.sock.sendto(reply.encode(), addr)


@pytest.mark.parametrize("answer,passes", [(488, True), (500, False)], ids=["as-expected", "unexpected"])
def test_a_scenario_played_before_its_port_was_seen_is_a_result(tmp_path, answer, passes):
    """The far end expects 488: the whole call (INVITE, answer, ACK) is
    over when the harness first looks, as on a busy machine."""
    scenario = tmp_path / "bad.xml"
    scenario.write_text(SCENARIO.read_text().replace("@BODY@", "v=0\n").replace("@STATUS@", "488"))
    phone = Refuser(answer)
    try:
        proc = launch(str(scenario), free_port(), f"127.0.0.1:{phone.port}", timeout=3)
        proc.wait(30)
        assert started(proc, 0) is proc
        if passes:
            finish(proc)
        else:
            with pytest.raises(AssertionError) as failed:
                finish(proc)
            # SIPp's own verdict and statistics are what the failure shows:
            # the 500 was not the answer it waited for, until its time-out
            assert "timed out after" in str(failed.value), failed.value
            assert re.search(r"Successful call\s*\|[^|]*\|\s*0\b", str(failed.value)), failed.value
    finally:
        phone.close()


def test_a_far_end_whose_port_is_taken_fails_at_its_start(tmp_path):
    taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken.bind(("127.0.0.1", 0))
    port = taken.getsockname()[1]
    scenario = tmp_path / "bad.xml"
    scenario.write_text(SCENARIO.read_text().replace("@BODY@", "v=0\n").replace("@STATUS@", "488"))
    try:
        proc = launch(str(scenario), port, f"127.0.0.1:{free_port()}", timeout=10)
        with pytest.raises(AssertionError, match=r"(?s)ended at its start \(exit status 254\).*"
                                                 r"Address already in use"):
            started(proc, port)
    finally:
        taken.close()
