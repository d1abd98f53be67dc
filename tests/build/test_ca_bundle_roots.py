"""The step that makes the built-in CA bundle (certs/CaBundle.cmake): it
takes the root certificates of a folder as they are, and stops the build
with a plain message when the folder gives none or holds something that is
not one certificate, rather than building a program that trusts nothing or
less than it should."""
import glob
import os
import subprocess

import pytest

from harness import paths

SCRIPT = os.path.join(paths.SOURCE_DIR, "certs", "CaBundle.cmake")
ROOTS = "/usr/share/ca-certificates/mozilla"


def make(roots, out):
    return subprocess.run(["cmake", f"-DOUT={out}", f"-DROOTS={roots}", "-P", SCRIPT],
                          capture_output=True, text=True, timeout=60)


def some_roots(folder, n=2):
    found = sorted(glob.glob(os.path.join(ROOTS, "*.crt")))[:n]
    if len(found) < n:
        pytest.skip("no system roots to copy")
    for f in found:
        with open(f, "rb") as src, open(os.path.join(folder, os.path.basename(f)), "wb") as dst:
            dst.write(src.read())
    return found


def test_the_roots_of_a_folder_make_the_bundle(tmp_path):
    roots = tmp_path / "roots"
    roots.mkdir()
    found = some_roots(roots)
    out = tmp_path / "cacert.pem"
    run = make(roots, out)
    assert run.returncode == 0, run.stderr
    want = b"".join(open(f, "rb").read().strip() + b"\n" for f in found)
    assert out.read_bytes() == want


@pytest.mark.parametrize("bad", [None, b"", b"not a certificate\n",
                                 b"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"])
def test_no_roots_or_a_bad_file_stop_the_build(tmp_path, bad):
    roots = tmp_path / "roots"
    roots.mkdir()
    if bad is not None:
        some_roots(roots)
        (roots / "zz-bad.crt").write_bytes(bad)
    out = tmp_path / "cacert.pem"
    run = make(roots, out)
    assert run.returncode != 0
    assert "The built-in CA bundle" in run.stderr and "ca-certificates" in run.stderr
    assert not out.exists()
