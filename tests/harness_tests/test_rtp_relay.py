"""The impairment relay on its own: seeded loss in bursts, per direction,
changeable while packets flow."""
import socket
import time

from harness.procs import wait_until
from harness.rtp_relay import RtpRelay


def rtp(seq):
    return bytes([0x80, 111]) + seq.to_bytes(2, "big") + bytes(8) + b"x" * 40


def drain(sock):
    seqs = []
    sock.settimeout(0.0)
    try:
        while True:
            data, _ = sock.recvfrom(2048)
            seqs.append(int.from_bytes(data[2:4], "big"))
    except (BlockingIOError, socket.timeout):
        pass
    return seqs


def handled(relay):
    """Packets from A the relay has taken: passed on or dropped."""
    c = relay.counts("a2b")
    return c["sent"] + c["dropped"]


def catch_up(relay, rx, sent_before, got):
    """Reads until everything the relay has passed on so far is here (its
    sending thread may be late on a busy machine)."""
    want = relay.counts("a2b")["sent"] - sent_before
    deadline = time.monotonic() + 10
    rx.settimeout(0.1)
    while len(got) < want and time.monotonic() < deadline:
        try:
            data, _ = rx.recvfrom(2048)
        except socket.timeout:
            continue
        got.append(int.from_bytes(data[2:4], "big"))
    got += drain(rx)


def run(relay, first, count):
    """Sends packets first..first+count-1 from A's side; the sequence
    numbers that reached B."""
    rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rx.bind(("127.0.0.1", 0))
    relay.addr_b = rx.getsockname()
    relay.addr_a = ("127.0.0.1", 9)
    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    got = []
    base = handled(relay)
    sent_before = relay.counts("a2b")["sent"]
    for seq in range(first, first + count):
        tx.sendto(rtp(seq), relay.sock_b.getsockname())
        # paced by the relay itself on both of its sides: however slowly a
        # busy machine runs its two threads, no more than ten packets are
        # ever on their way, so no socket buffer fills and drops what the
        # test then misses
        if seq % 10 == 0:
            wait_until(lambda: handled(relay) >= base + seq - first + 1, timeout=10,
                       interval=0.001, what="the relay taking the packets sent")
            catch_up(relay, rx, sent_before, got)
    wait_until(lambda: handled(relay) >= base + count, timeout=10, interval=0.005,
               what="the relay taking every packet")
    catch_up(relay, rx, sent_before, got)
    tx.close()
    rx.close()
    return sorted(got)


def lost_runs(sent, got):
    missing = sorted(set(sent) - set(got))
    runs, prev = [], None
    for s in missing:
        if prev is not None and s == prev + 1:
            runs[-1] += 1
        else:
            runs.append(1)
        prev = s
    return runs


def test_bursts_repeat_with_the_seed_and_change_during_a_run():
    results = []
    for _ in range(2):
        relay = RtpRelay(seed=5)
        try:
            relay.profile("a2b").loss = 0.1
            relay.profile("a2b").burst = 3
            got = run(relay, 0, 3000)
            runs = lost_runs(range(3000), got)
            # the share lost stays near 10 %, in runs of (at least) three
            assert 0.06 < (3000 - len(got)) / 3000 < 0.14
            assert runs and all(r % 3 == 0 for r in runs), runs[:20]
            assert relay.counts("a2b")["dropped"] == 3000 - len(got)

            # loss off while the relay runs: everything passes
            relay.profile("a2b").loss = 0
            assert run(relay, 3000, 500) == list(range(3000, 3500))
            results.append(got)
        finally:
            relay.close()
    assert results[0] == results[1], "the same seed drops the same packets"


def test_a_renumbered_pause_looks_like_a_sender_that_stopped():
    """Packets dropped in a pause with renumber leave no gap: the later ones
    go on from the last one before it (a hold); without renumber the gap
    stays (a loss)."""
    for renumber, after in ((True, list(range(20, 40))), (False, list(range(30, 50)))):
        relay = RtpRelay(seed=1)
        try:
            assert run(relay, 0, 20) == list(range(20))
            relay.pause("a2b", 0.3, drop=True, renumber=renumber)
            assert run(relay, 20, 10) == []
            time.sleep(0.35)
            assert run(relay, 30, 20) == after
            assert relay.counts("a2b")["dropped"] == 10
        finally:
            relay.close()
