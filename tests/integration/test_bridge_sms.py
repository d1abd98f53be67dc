"""Text messages through the bridge with the real core: the steps run in
e2e_bridge_sms (Qt Test, the bridge and its core in one process); this side
runs the provider fake, pushes a text on the mailbox's socket once it is
open, and checks what the fake received: the read mark and the reply."""
import os
import subprocess
import time

from harness.paths import program
from sms_phone import BOX_A, REFRESH, frames, mailbox, wait_for

REMOTE = "15145550199"


def test_text_shown_read_and_answered(home, provider):
    provider.configure()
    provider.sms(signin=REFRESH, mailboxes=[mailbox(BOX_A)])
    env = dict(os.environ, **home)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "LANG": "C.UTF-8",
        "ORKIV_IAM_URL": provider.http_url,
        "ORKIV_SMS_API_URL": provider.http_url,
        "ORKIV_AUDIO_DRIVER": "null",
        "ORKIV_SIP_LISTEN": "127.0.0.1:0",
        "ORKIV_NET_INTERFACE": "lo",
        "E2E_REFRESH": REFRESH,
        "E2E_BOX": BOX_A,
        "E2E_REMOTE": REMOTE,
    })
    env.pop("LC_ALL", None)
    proc = subprocess.Popen([str(program("e2e_bridge_sms"))], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        wait_for(lambda: provider.sms()["open"].get(BOX_A), timeout=30)
        provider.sms(push={"did": BOX_A, "frames": {
            "type": "msg", "msg_id": "in1", "remote": REMOTE, "direction": "in",
            "body": "Are you there?", "status": "delivered", "created": int(time.time())}})
        out, _ = proc.communicate(timeout=90)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    assert proc.returncode == 0, out

    reads = frames(provider, "mark_read", BOX_A)
    assert reads and reads[0].get("dst") == REMOTE, provider.sms()["frames"]
    sends = frames(provider, "send", BOX_A)
    assert [(f.get("dst"), f.get("body")) for f in sends] == [(REMOTE, "Yes, here.")]
