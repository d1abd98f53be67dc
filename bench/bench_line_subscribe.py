#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin): how soon the lines' event
subscriptions follow their registrations.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_line_subscribe.py [rounds]

One core adds 10 registering lines through one scripted server
(tests/integration/line_server.py), which answers every REGISTER 200 and
every SUBSCRIBE 200 at once. The figure is the time from the server's last
REGISTER 200 to the last SUBSCRIBE it receives (two per line: message
summary and the feature event), median and worst of the rounds."""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from line_server import LineServer, line, phone_with_server  # noqa: E402

LINES = 10


class Timing(LineServer):
    """Answers SUBSCRIBEs at once and notes when the last one came."""

    def __init__(self):
        self.last_reg = 0.0
        self.subs = []
        super().__init__()

    def _answer_register(self, req):
        super()._answer_register(req)
        self.last_reg = time.monotonic()

    def on_datagram(self, data, addr):
        super().on_datagram(data, addr)
        m = self.messages[-1]
        if m.is_request and m.method == "SUBSCRIBE":
            self.subs.append(m.t)
            self.accept(m)


def one_round(tmp):
    p, _port, _srv = phone_with_server(tmp)
    _srv.close()
    server = Timing()
    try:
        for i in range(LINES):
            p.send("account.add", account=line(f"l{i}", f"{200 + i}", server))
        deadline = time.monotonic() + 30
        while len(server.subs) < 2 * LINES and time.monotonic() < deadline:
            time.sleep(0.01)
        assert len(server.subs) >= 2 * LINES, len(server.subs)
        return max(server.subs) - server.last_reg
    finally:
        p.close(10)
        server.close()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    figures = []
    with tempfile.TemporaryDirectory() as tmp:
        for r in range(rounds):
            figures.append(one_round(os.path.join(tmp, f"r{r}")))
    print(f"REGISTER 200 to last SUBSCRIBE, {LINES} lines: median "
          f"{statistics.median(figures) * 1000:.1f} ms, worst {max(figures) * 1000:.1f} ms "
          f"over {rounds} rounds")


if __name__ == "__main__":
    main()
