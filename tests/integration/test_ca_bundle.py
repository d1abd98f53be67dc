"""Where the system gives no trusted roots (a sandbox, a portable run), the
program still writes the CA bundle of its core from the roots it carries,
and its core's HTTPS requests trust that bundle. The program runs in a
mount namespace of its own in which /etc/ssl is an empty folder."""
import glob
import json
import os
import re
import subprocess

import pytest

from harness.home import make_home
from harness.paths import program
from harness.procs import Service, wait_until

# The roots the build makes the bundle of (certs/CaBundle.cmake).
ROOTS = "/usr/share/ca-certificates/mozilla"
PEM_RE = re.compile(rb"-----BEGIN CERTIFICATE-----\n[A-Za-z0-9+/=\n]+?-----END CERTIFICATE-----\n")
# A namespace of our own (a user namespace too when not root) where the
# system's roots are gone.
SANDBOX = ["unshare", "-rm", "sh", "-c", 'mount -t tmpfs none /etc/ssl && exec "$@"', "sandbox"]


def pem_blocks(data):
    return [m.group(0) for m in PEM_RE.finditer(data)]


def events(log_path, name):
    out = []
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            at = line.find(" event {")
            if at > 0:
                ev = json.loads(line[at + 7:])
                if ev.get("ev") == name:
                    out.append(ev)
    return out


def test_without_system_roots_the_core_trusts_the_roots_the_program_carries(tmp_path, provider):
    if subprocess.run(SANDBOX + ["true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace may be made here")
    own = [b for f in sorted(glob.glob(os.path.join(ROOTS, "*.crt")))
           for b in pem_blocks(open(f, "rb").read())]
    assert own, "no roots to compare with"

    home = make_home(tmp_path / "tree")
    env = {**os.environ, **home, "QT_QPA_PLATFORM": "offscreen", "ORKIV_TEST_PROBE": "1",
           "ORKIV_AUDIO_DRIVER": "null", "ORKIV_SIP_LISTEN": "127.0.0.1:0",
           "ORKIV_NET_INTERFACE": "lo", "ORKIV_EXTRA_CA_FILE": provider.ca_file}
    data = os.path.join(home["XDG_DATA_HOME"], "or-kiv")
    log = os.path.join(data, "logs", "orkiv.log")
    app = Service("orkiv", SANDBOX + [os.fspath(program("orkiv"))],
                  os.path.join(tmp_path, "orkiv.out"), env=env)
    try:
        wait_until(lambda: os.path.exists(log) and events(log, "core.ready"), timeout=30,
                   what="core.ready")

        # the built-in roots, then (no system roots here) the test's CA
        bundle = pem_blocks(open(os.path.join(data, "core", "cacerts.pem"), "rb").read())
        extra = pem_blocks(open(provider.ca_file, "rb").read())
        assert bundle == own + extra

        # the core's web client trusts the file: the provider fake's
        # certificate, made by the test's CA, is accepted
        # written whole, then renamed: the program's test timer may look
        # between the file's creation and its write, and take it empty
        cmd = os.path.join(data, "logs", "test-cmd")
        with open(cmd + ".tmp", "w") as f:
            f.write("core diag.https " + json.dumps({"url": provider.https_url + "/"}) + "\n")
        os.rename(cmd + ".tmp", cmd)
        result = wait_until(lambda: next((e for e in events(log, "diag.result")
                                          if e.get("test") == "https"), None),
                            timeout=20, what="the HTTPS test")
        assert result["ok"] is True, result
    finally:
        app.stop()
