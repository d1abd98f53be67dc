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


# Cross builds: the check program is built for the target and cannot run on
# the build machine unless an emulator is named. The toolchain files use the
# host's own compiler; only CMake's idea of the build changes.
def toolchain(tmp_path, emulator=None):
    path = tmp_path / ("cross-emulated.cmake" if emulator else "cross.cmake")
    path.write_text("set(CMAKE_SYSTEM_NAME Linux)\n"
                    "set(CMAKE_CROSSCOMPILING TRUE)\n" +
                    (f"set(CMAKE_CROSSCOMPILING_EMULATOR {emulator})\n" if emulator else ""))
    return path


def configure_in(tree, key, source, extra=()):
    """Configures the kept tree; the output with CMake's line wrapping undone."""
    run = subprocess.run(["cmake", "-S", str(source), "-B", str(tree), f"-DORKIV_UPDATE_SIGNING_KEY={key}",
                          *extra], capture_output=True, text=True, timeout=300)
    return run.returncode, " ".join((run.stdout + run.stderr).split())


OFF_CURVE_KEY = "//////////////////////////////////////////8="
USABLE = "a usable Ed25519 key"


def test_cross_build_without_emulator_says_the_key_is_unchecked(key_project, tmp_path):
    tree = tmp_path / "tree"
    cross = f"-DCMAKE_TOOLCHAIN_FILE={toolchain(tmp_path)}"

    # A genuine key: the build goes on, and the configure says in words why
    # the key is not checked rather than stopping on a bare variable name.
    code, out = configure_in(tree, genuine_key(), key_project, [cross])
    assert code == 0, out
    assert "was not checked" in out and "cross build" in out, out
    assert USABLE not in out, out
    assert "try_run" not in out, out

    # Keys the updater refuses are not called usable either: nothing vouches
    # for them in such a build.
    for key in (ZERO_KEY, OFF_CURVE_KEY):
        code, out = configure_in(tree, key, key_project)
        assert code == 0, out
        assert USABLE not in out, (key, out)
        assert "was not checked" in out, (key, out)

    # The result CMake asks to fill in for a cross build's check, stored in
    # the tree's cache, vouches for no key: not the one it was set for and
    # not the next one.
    code, out = configure_in(tree, genuine_key(), key_project, ["-Drun_result=0"])
    assert code == 0 and USABLE not in out, out
    code, out = configure_in(tree, ZERO_KEY, key_project)
    assert code == 0 and USABLE not in out, out
    # The configure still refuses what it can judge without running anything.
    code, out = configure_in(tree, "small", key_project)
    assert code != 0 and "44 characters" in out, out


def test_cross_build_with_emulator_checks_each_key_anew(key_project, tmp_path):
    tree = tmp_path / "tree"
    cross = f"-DCMAKE_TOOLCHAIN_FILE={toolchain(tmp_path, shutil.which('env'))}"
    key = genuine_key()
    code, out = configure_in(tree, key, key_project, [cross])
    assert code == 0 and f"Update signing key: {key} ({USABLE}" in out, out
    # Another key in the same tree is checked itself, not judged by the
    # first key's result.
    code, out = configure_in(tree, OFF_CURVE_KEY, key_project)
    assert code != 0 and "not a usable Ed25519 public key" in out, out
    code, out = configure_in(tree, ZERO_KEY, key_project)
    assert code != 0 and "small order" in out, out
    code, out = configure_in(tree, key, key_project)
    assert code == 0 and USABLE in out, out


def test_cross_build_with_an_emulator_that_runs_nothing_does_not_vouch_for_the_key(key_project, tmp_path):
    """An emulator that exits with 0 without running the check (/bin/true)
    gives no verdict: the configure stops rather than call the zero key, or
    any key, usable."""
    tree = tmp_path / "tree"
    cross = f"-DCMAKE_TOOLCHAIN_FILE={toolchain(tmp_path, shutil.which('true'))}"
    for key in (ZERO_KEY, genuine_key()):
        code, out = configure_in(tree, key, key_project, [cross])
        assert code != 0, (key, out)
        assert USABLE not in out, (key, out)
        assert "gave no verdict" in out, (key, out)
