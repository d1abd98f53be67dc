"""The update signing key a build is configured with.

A release sets ORKIV_UPDATE_SIGNING_KEY when it configures. A genuine key
must pass (CMake's regular expressions have no counted repeats, so a check
written with one refused every real key), and a key the updater would refuse
at run time (all zero bytes, small order, off the curve, malformed) must stop
the configure rather than ship a program that can verify nothing.
"""
import base64
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from harness import paths

BUILD_DIR = paths.BIN_DIR.parent


def cache_args():
    """The dependency prefixes the build tree was configured with, so a
    fresh tree configures the same way."""
    args = []
    cache = BUILD_DIR / "CMakeCache.txt"
    for line in cache.read_text().splitlines():
        name, _, value = line.partition("=")
        var = name.split(":")[0]
        if var.startswith("ORKIV_") and var.endswith("_PREFIX"):
            args.append(f"-D{var}={value}")
        elif var == "CMAKE_GENERATOR":
            args += ["-G", value]
    return args


def configure(key, source=paths.SOURCE_DIR, extra=()):
    with tempfile.TemporaryDirectory(prefix="orkiv-keycfg-") as tree:
        run = subprocess.run(
            ["cmake", "-S", str(source), "-B", tree, f"-DORKIV_UPDATE_SIGNING_KEY={key}", *extra],
            capture_output=True, text=True, timeout=300)
        return run.returncode, run.stdout + run.stderr


def genuine_key():
    with tempfile.TemporaryDirectory() as d:
        pem = pathlib.Path(d) / "k.pem"
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", str(pem)], check=True,
                       capture_output=True)
        der = subprocess.run(["openssl", "pkey", "-in", str(pem), "-pubout", "-outform", "DER"],
                             check=True, capture_output=True).stdout
    return base64.b64encode(der[-32:]).decode()


ZERO_KEY = base64.b64encode(bytes(32)).decode()


def test_the_whole_project_configures_with_a_genuine_key_and_stops_on_the_zero_key():
    key = genuine_key()
    code, out = configure(key, extra=cache_args())
    assert code == 0, out
    assert f"Update signing key: {key}" in out
    code, out = configure(ZERO_KEY, extra=cache_args())
    assert code != 0
    assert "small order" in out, out


# The module the project uses, in a project of its own: the table of
# texts runs in seconds.
@pytest.fixture(scope="module")
def key_project(tmp_path_factory):
    src = tmp_path_factory.mktemp("keyproj")
    (src / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(update_key_check CXX)\n"
        f"list(APPEND CMAKE_MODULE_PATH {paths.SOURCE_DIR / 'cmake'})\n"
        "include(UpdateSigningKey)\n"
        'orkiv_check_update_signing_key("${ORKIV_UPDATE_SIGNING_KEY}")\n')
    return src


def small_order_key():
    # y = -1: the point of order 2
    y = (2**255 - 19) - 1
    return base64.b64encode(y.to_bytes(32, "little")).decode()


@pytest.mark.parametrize("key,passes,says", [
    ("", True, "No update signing key"),
    (None, True, "Update signing key:"),                     # a fresh genuine key
    (ZERO_KEY, False, "small order"),
    ("AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", False, "small order"),   # the neutral point
    ("small", False, "44 characters"),
    (ZERO_KEY[:-1], False, "44 characters"),
    (ZERO_KEY + "A", False, "44 characters"),
    ("A" * 43 + "-", False, "44 characters"),                # not base64's alphabet
    ("A" * 42 + "B=", False, "canonical base64"),            # unused bits set
    ("//////////////////////////////////////////8=", False, "usable"),  # y >= p: not a point
], ids=["empty", "genuine", "zero", "neutral", "short", "43", "45", "alphabet", "noncanonical", "offcurve"])
def test_key_texts(key_project, key, passes, says):
    if key is None:
        key = genuine_key()
    code, out = configure(key, source=key_project)
    assert (code == 0) == passes, out
    assert says in out, out


def test_order_two_key_is_refused(key_project):
    code, out = configure(small_order_key(), source=key_project)
    assert code != 0 and "small order" in out, out
