"""The calls panel with the real core: a call to an orkiv-core-cli far end
shows live statistics with the codec and the MOS, "On hold" once the core
confirmed the hold, and the far end's hold. The steps run in e2e_calls_panel
(Qt Test, the bridge, its core and the panel in one process, the far end
started by it); this side runs the registrar."""
import subprocess

from harness.paths import program
from harness.procs import qtest_report
from test_bridge_calls import bridge_calls_env


def test_calls_panel_with_the_real_core(home, kamailio):
    primary, _ = kamailio
    proc = subprocess.run([str(program("e2e_calls_panel"))], env=bridge_calls_env(home, primary.uri),
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, qtest_report(proc)
    assert "PASS   : E2eCallsPanel::statisticsAndHold()" in proc.stdout, proc.stdout
