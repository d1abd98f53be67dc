"""The build's check refuses %g/%e in libre printf formats and nothing else."""
import subprocess

from harness.paths import SOURCE_DIR

SCRIPT = SOURCE_DIR / "scripts" / "check_re_printf.py"

CASES = [
    # (source, refused)
    ('re_printf("%d %s\\n", 1, "x");', False),
    ('re_snprintf(buf, sizeof(buf), "%.3f", v);', False),
    ('re_snprintf(buf, sizeof(buf), "%g", v);', True),
    ('mbuf_printf(mb, "rate=%e", v);', True),
    ('info("prov: %.2G left\\n",\n     v);', True),
    ('re_hprintf(pf, "%10.4e", v);', True),
    ('sip_treplyf(&st, NULL, sip, msg, false, 200, "OK",\n  "X: %lg\\r\\n", v);', True),
    ('snprintf(buf, sizeof(buf), "%g", v);  /* the C library knows %g */', False),
    ('/* re_printf("%g") in a comment */ int x = 0;', False),
    ('re_printf("100%% done\\n");', False),
]


def test_case_table(tmp_path):
    for i, (source, refused) in enumerate(CASES):
        f = tmp_path / f"case{i}.cpp"
        f.write_text("void f() {\n" + source + "\n}\n")
        r = subprocess.run(["/usr/bin/python3", str(SCRIPT), str(f)], capture_output=True, text=True)
        assert (r.returncode == 1) == refused, (source, r.stdout)
        if refused:
            assert f"{f}:2:" in r.stdout


def test_project_sources_pass():
    r = subprocess.run(["/usr/bin/python3", str(SCRIPT), str(SOURCE_DIR / "core"),
                        str(SOURCE_DIR / "sipmedia")], capture_output=True, text=True)
    assert r.returncode == 0, r.stdout
