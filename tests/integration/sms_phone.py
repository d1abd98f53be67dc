"""A signed-in phone for the text-message tests: the real core with a
stored sign-in ("iam.json") the provider fake's identity service accepts,
and the messaging API on the fake."""
import json
import os
import time

from core_phone import CorePhone

REFRESH = "rt-sms-stored"
BOX_A = "15145551234"
BOX_B = "14385550000"


def mailbox(did, send=True, label="", tenant="Acme"):
    return {"did": did, "label": label, "tenant_name": tenant,
            "perms": ["read", "send"] if send else ["read"]}


def signed_phone(folder, provider, mailboxes, timer_div=None, tls=False, options=None,
                 **sms):
    """Starts a phone whose data folder holds a sign-in; the fake answers
    the given mailboxes (plus the other sms controls given)."""
    provider.configure()
    provider.sms(signin=REFRESH, mailboxes=mailboxes, **sms)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "iam.json"), "w") as f:
        json.dump({"refresh_token": REFRESH, "email": "ana@example.com"}, f)
    base = provider.https_url if tls else provider.http_url
    opts = {"iam_url": provider.http_url, "sms_api_url": base, "log_level": "debug"}
    if tls:
        opts["ca_file"] = provider.ca_file
    opts.update(options or {})
    return SmsPhone(folder, opts, timer_div=timer_div)


# Bounds of the waits for what the phone does: generous, since a busy
# machine delays the phone and the fake's sockets alike; a wait returns as
# soon as what it waits for happened.
WAIT_S = 30.0


class SmsPhone(CorePhone):
    def connected(self, *dids, timeout=WAIT_S, start=0):
        """Waits for an "sms.state" in which every mailbox named is
        connected; returns it."""
        def ok(e):
            if e.get("ev") != "sms.state":
                return False
            up = {b["did"] for b in e["mailboxes"] if b["connected"]}
            return set(dids) <= up
        return self.wait(ok, timeout=timeout, start=start)

    def ok(self, cmd, **params):
        r = self.call(cmd, **params)
        assert r["ok"], r
        return r.get("data")


def wait_for(what, timeout=WAIT_S, step=0.05):
    """Polls what() until it gives a true value; returns it."""
    deadline = time.monotonic() + timeout
    while True:
        v = what()
        if v:
            return v
        if time.monotonic() > deadline:
            raise TimeoutError("condition not met")
        time.sleep(step)


def frames(provider, action=None, did=None):
    """Frames the fake's sockets received, in order."""
    st = provider.sms()
    return [f["frame"] for f in st["frames"]
            if (action is None or f["frame"].get("action") == action)
            and (did is None or f["did"] == did)]
