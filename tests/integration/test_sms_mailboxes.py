"""Text messages, the mailbox side: the list with the user's token, one
socket per mailbox with its keep-alive pings, list refreshes, reconnect
backoff, quit and TLS, against the provider fake."""
import time

from harness.provider import ProviderFake

from sms_phone import BOX_A, BOX_B, mailbox, signed_phone, wait_for


def tickets(provider, did):
    return [t for t in provider.sms()["tickets"] if t["did"] == did]


def test_mailboxes_sockets_pings_and_list_refreshes(tmp_path, provider):
    boxes = [
        {"did": "+1 (514) 555-1234", "label": "Front desk", "tenant_name": "Acme",
         "perms": ["read", "send"]},
        # ten digits, no "send"; a company name cut to 95 bytes, whole characters
        {"did": "4385550000", "perms": ["read", 7], "tenant_name": "É" * 50},
        {"did": "none", "perms": ["send"]},               # no digits: skipped
    ]
    # the first list is refused with 401: the token is refreshed for the next
    phone = signed_phone(str(tmp_path / "p"), provider, boxes, timer_div=25,
                         list_status=401)
    wait_for(lambda: len(provider.sms()["lists"]) >= 1)
    refreshes = len(provider.requests("/refresh"))
    provider.sms(list_status=200)
    st = phone.connected(BOX_A, BOX_B, timeout=10)
    assert len(provider.requests("/refresh")) == refreshes + 1
    assert st["enabled"] is True
    assert st["mailboxes"] == [
        {"did": BOX_A, "label": "Front desk", "company": "Acme", "can_send": True,
         "connected": True},
        {"did": BOX_B, "label": "", "company": "É" * 47, "can_send": False,
         "connected": True}]

    lists = provider.requests("/api/v1/sms/mailboxes")
    assert lists[-1]["headers"]["Authorization"].startswith("Bearer ")
    assert lists[-1]["headers"]["User-Agent"] == "Orvane Kiv/0.1.92"
    assert lists[-1]["headers"]["Accept"] == "application/json"
    # the raw did goes into the path percent-encoded
    raw = [t["raw"] for t in provider.sms()["tickets"] if t["did"] == "+1 (514) 555-1234"]
    assert raw == ["%2B1%20%28514%29%20555-1234"]
    opens = provider.sms()["opens"]
    assert {o["headers"]["User-Agent"] for o in opens} == {"Orvane Kiv/0.1.92"}
    assert len(opens) == 2

    # a ping every 25 s (1 s with the timer divisor of 25) on each socket
    time.sleep(3.3)
    for did in ("+1 (514) 555-1234", "4385550000"):
        ts = [p["t"] for p in provider.sms()["pings"] if p["did"] == did]
        assert len(ts) >= 2, ts
        gaps = [b - a for a, b in zip(ts, ts[1:])]
        assert all(0.7 < g < 1.6 for g in gaps), gaps

    # a third mailbox whose ticket answers 404 once: the list is fetched
    # again; the mailboxes that stay keep their sockets
    n_lists = len(provider.sms()["lists"])
    provider.sms(mailboxes=boxes + [mailbox("15555550100")],
                 tickets={"15555550100": [404]})
    # nothing refreshes the list by itself: a 404 of the new mailbox needs
    # a refresh first; a refused ticket of a known mailbox starts it
    provider.sms(drop="4385550000", tickets={"4385550000": [404]})
    st = phone.connected(BOX_A, BOX_B, "15555550100", timeout=10)
    assert len(provider.sms()["lists"]) >= n_lists + 1
    opens = provider.sms()["opens"]
    assert len([o for o in opens if o["did"] == "+1 (514) 555-1234"]) == 1

    # a 200 that is not JSON leaves no mailbox and no conversation
    provider.sms(push={"did": "+1 (514) 555-1234", "frames": [
        {"type": "convo-init", "remote": "5551234", "msg_id": "c1", "direction": "in",
         "body": "hi", "created": 100, "new_msgs": 1}]})
    wait_for(lambda: phone.ok("sms.list")["conversations"])
    mark = phone.mark()
    provider.sms(list_body="<html>", tickets={"15555550100": [403]})
    provider.sms(drop="15555550100")
    st = phone.wait(lambda e: e["ev"] == "sms.state" and e["mailboxes"] == [], start=mark)
    assert st["enabled"] is True
    assert phone.ok("sms.list") == {"unread": 0, "conversations": []}
    wait_for(lambda: not provider.sms()["open"])
    assert phone.stop() == 0


# How late a busy machine may make a timer and the request it starts, in
# real time: it adds that lateness to each wait whatever the timer divisor.
LATE_S = 0.3


def test_reconnect_backoff_and_a_mailbox_that_keeps_refusing(tmp_path, provider):
    # waits of 0.5, 1, 2, 4 s: the first step's 0.5 s is more than a busy
    # machine's lateness, so a back-off of 2, 2, 4, 8 s still fails
    div = 2
    phone = signed_phone(str(tmp_path / "p"), provider,
                         [mailbox(BOX_A), mailbox(BOX_B)], timer_div=div,
                         tickets={BOX_A: [500, 500, 500, 500]},
                         ticket_status={BOX_B: 403})
    phone.connected(BOX_A)    # after 7.5 s of waits, and what a busy machine adds
    ts = [t["t"] for t in tickets(provider, BOX_A)]
    assert len(ts) == 5
    # each wait (real seconds) never early and at most LATE_S late, and
    # twice the one before it, but for the lateness either may hold
    waits = [b - a for a, b in zip(ts, ts[1:])]
    for i, (wait, want) in enumerate(zip(waits, (1, 2, 4, 8))):
        assert want / div - 0.01 <= wait <= want / div + LATE_S, waits
        if i:
            assert 2 * (waits[i - 1] - LATE_S) <= wait <= 2 * waits[i - 1] + LATE_S, waits

    # an open resets the wait: after a drop the next ticket comes in 1 s,
    # counted from the fake's own record of the drop
    mark = phone.mark()
    provider.sms(drop=BOX_A)
    down = phone.wait(lambda e: e["ev"] == "sms.state" and not e["mailboxes"][0]["connected"],
                      start=mark)
    phone.connected(BOX_A, start=next(i for i, e in enumerate(phone.events) if e is down))
    dropped = [c["t"] for c in provider.sms()["closes"] if c["did"] == BOX_A][-1]
    again = [t["t"] for t in tickets(provider, BOX_A)][-1]
    assert again - dropped <= 1 / div + LATE_S, (dropped, again)

    # the mailbox answering 403 refreshes the list each time, but its own
    # tickets keep to its backoff (1, 2, 4, 8, 16... s), not one a second
    refused = [t["t"] for t in tickets(provider, BOX_B)]
    time.sleep(3.2)
    refused = [t["t"] for t in tickets(provider, BOX_B)]
    gaps = [(b - a) * div for a, b in zip(refused, refused[1:])]
    assert len(refused) <= 8, gaps
    assert all(g >= 0.9 for g in gaps), gaps
    assert gaps == sorted(gaps) or max(gaps) >= 30, gaps
    assert len(provider.sms()["lists"]) >= 3
    phone.stop()


def test_quit_waits_for_both_sockets_to_close(tmp_path, provider):
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_A), mailbox(BOX_B)])
    phone.connected(BOX_A, BOX_B)
    assert phone.close(10) == 0
    closes = provider.sms()["closes"]
    assert sorted(c["did"] for c in closes) == [BOX_B, BOX_A]
    assert {c["code"] for c in closes} == {1001}
    assert not provider.sms()["open"]


def test_tls_sockets_and_a_wrong_host(tmp_path, provider):
    # plain ws is for loopback hosts only
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_A), mailbox(BOX_B)],
                         tls=True, ws_url={BOX_B: "ws://192.0.2.1/ws/sms"})
    phone.connected(BOX_A)
    assert provider.sms()["opens"][0]["headers"]["Host"].startswith("127.0.0.1:")
    phone.wait(lambda e: e["ev"] == "log" and f"sms: cannot open {BOX_B}" in e.get("msg", ""))
    assert [o["did"] for o in provider.sms()["opens"]] == [BOX_A]
    phone.stop()

    # a server whose certificate names only "localhost", reached as
    # 127.0.0.1: the mailbox list never gets there
    wrong = ProviderFake(tmp_path, hosts=("localhost",), name="wrong")
    try:
        phone = signed_phone(str(tmp_path / "q"), wrong, [mailbox(BOX_A)], tls=True)
        phone.wait(lambda e: e["ev"] == "log" and "sms: mailboxes:" in e.get("msg", ""))
        assert wrong.requests("/api/v1/sms/mailboxes") == []
        assert phone.ok("sms.state")["mailboxes"] == []
        phone.stop()
    finally:
        wrong.stop()
