"""Sending a call into a colleague's mailbox: "call.transfer_to_voicemail"
against SIPp, which checks the REFER's Refer-To (the transfer prefix with
"#" written "%23", then the extension, at the account's domain); refused
extensions and prefixes send nothing."""
from test_calls_sipp import dial_far_end, finish, phone, scen  # noqa: F401


def test_transfer_to_voicemail(phone):  # noqa: F811
    p, _, sipp_port = phone
    s, m, call = dial_far_end(p, scen("uas_refer_voicemail.xml"), sipp_port)
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 10, m)

    for ext in ("2 04", "1" * 33, "", "20a"):
        r = p.call("call.transfer_to_voicemail", call=call, extension=ext)
        assert (r["ok"], r["error"]) == (False, "invalid"), ext
    r = p.call("call.transfer_to_voicemail", call="nope", extension="204")
    assert r["error"] == "not_found"
    for prefix in ("**09A#", ""):
        assert p.call("settings.set", key="voicemail.transfer_prefix", value=prefix)["ok"]
        r = p.call("call.transfer_to_voicemail", call=call, extension="204")
        assert r["error"] == "no_prefix", prefix
    assert p.call("settings.set", key="voicemail.transfer_prefix", reset=True)["ok"]

    r = p.call("call.transfer_to_voicemail", call=call, extension="204")
    assert r["ok"], r
    assert r["data"] == {"call": call, "to": "**097%23204"}
    p.call("call.hangup", call=call)
    finish(s)
