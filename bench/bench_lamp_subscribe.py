#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin): how soon a line's 64 busy-lamp
subscriptions are answered after its registration.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_lamp_subscribe.py [rounds]

One core adds a line through one scripted server (tests/integration/
line_server.py) that first refuses the REGISTER, so "dialog.watch" sets 64
targets while the line is not registered. The server then answers the next
REGISTER 200 and every SUBSCRIBE 200 at once. The figure is the time from
that REGISTER 200 to the answer of the last of the 64 target subscriptions,
median and worst of the rounds."""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from line_server import LineServer, line, phone_with_server  # noqa: E402

TARGETS = [str(3000 + i) for i in range(64)]


class Timing(LineServer):
    """Answers dialog SUBSCRIBEs at once and notes when each target's was."""

    def __init__(self):
        self.last_reg = 0.0
        self.answered = {}
        super().__init__()

    def _answer_register(self, req):
        super()._answer_register(req)
        if self.register_status < 300:
            self.last_reg = time.monotonic()

    def on_datagram(self, data, addr):
        super().on_datagram(data, addr)
        m = self.messages[-1]
        if m.is_request and m.method == "SUBSCRIBE":
            self.accept(m)
            user = m.ruri[4:].split("@")[0]
            if (m.header("event") or "").startswith("dialog") and user in TARGETS:
                self.answered.setdefault(user, time.monotonic())


def one_round(tmp):
    p, _port, _srv = phone_with_server(tmp)
    _srv.close()
    server = Timing()
    server.register_status = 503
    try:
        m = p.mark()
        assert p.call("account.add", account=line("l1", "200", server))["ok"]
        p.wait_event("account.state", lambda e: e["state"] not in ("registering",), since=m)
        assert p.call("dialog.watch", account="l1", targets=TARGETS)["ok"]
        server.register_status = 200
        assert p.call("account.register", account="l1")["ok"]
        deadline = time.monotonic() + 30
        while len(server.answered) < len(TARGETS) and time.monotonic() < deadline:
            time.sleep(0.01)
        assert len(server.answered) == len(TARGETS), len(server.answered)
        return max(server.answered.values()) - server.last_reg
    finally:
        p.close(10)
        server.close()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    figures = []
    with tempfile.TemporaryDirectory() as tmp:
        for r in range(rounds):
            figures.append(one_round(os.path.join(tmp, f"r{r}")))
    print(f"REGISTER 200 to the last of {len(TARGETS)} lamp subscriptions answered: median "
          f"{statistics.median(figures) * 1000:.1f} ms, worst {max(figures) * 1000:.1f} ms "
          f"over {rounds} rounds")


if __name__ == "__main__":
    main()
