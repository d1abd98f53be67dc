import QtQuick
import QtTest
import OrKiv

// The notices page and the notice banner over a stand-in bridge whose clock
// stands still at noon on 14 December 2026 (local time).
Item {
    id: top

    width: 1000
    height: 700

    readonly property double noon: new Date(2026, 11, 14, 12, 0, 0).getTime()

    QtObject {
        id: fakeCore

        signal noticeAnswered(string id, bool ok)
        signal clockChanged()

        property var notices: []
        property string language: "en"
        property double now: top.noon
        property var reads: []
        property var answers: []
        property var declines: []
        property int syncs: 0

        function nowMs() { return now }
        function noticeText(value) {
            if (typeof value === "string")
                return value
            const v = value || {}
            const want = language === "en" ? v.en : v.fr
            return want ? want : (language === "en" ? v.fr : v.en) || ""
        }
        function readNotice(id, seq) { reads.push([id, seq]) }
        function answerNotice(id, text) { answers.push([id, text]) }
        function declineNoticeLogs(id) { declines.push(id) }
        function syncNotices() { ++syncs }
        function probing() { return false }
        function probe(name, map) { }
    }

    QtObject {
        id: fakeDiag

        property string noticeLogsSending: ""
        property var sent: []
        function sendNoticeLogs(id) { sent.push(id) }
    }

    Component {
        id: pageComponent
        NoticesPage { width: 1000; height: 700; core: fakeCore; diag: fakeDiag }
    }
    Component {
        id: bannerComponent
        NoticeBanner { width: 900; core: fakeCore }
    }

    // Unix seconds of a local time, `days` from the fixed today.
    function at(days, hour, minute) {
        return new Date(2026, 11, 14 + days, hour, minute || 0, 0).getTime() / 1000
    }
    function post(seq, from, text, extra) {
        return Object.assign({ seq: seq, from: from, text: text, at: at(0, 9, seq) }, extra || {})
    }
    function reset(list) {
        fakeCore.language = "en"
        fakeCore.now = noon
        fakeCore.reads = []
        fakeCore.answers = []
        fakeCore.declines = []
        fakeDiag.noticeLogsSending = ""
        fakeDiag.sent = []
        fakeCore.notices = list || []
    }

    TestCase {
        name: "NoticesPage"
        when: windowShown

        function init() { top.reset() }

        function test_titleOf_data() {
            return [
                { tag: "map with an empty en", n: { title: { en: "", fr: "Panne" } }, lang: "en", want: "Panne" },
                { tag: "map in French", n: { title: { en: "Outage", fr: "Panne" } }, lang: "fr", want: "Panne" },
                { tag: "post starting with a line feed", n: { posts: [top.post(1, "orvane", "\nbody")] },
                  lang: "en", want: "" },
                { tag: "first provider post, first line",
                  n: { title: "", posts: [top.post(1, "me", "hello"), top.post(2, "orvane", "Line one\nLine two"),
                                          top.post(3, "orvane", "Later")] }, lang: "en", want: "Line one" },
                { tag: "provider post as a map", n: { posts: [top.post(1, "orvane", { en: "Fixed\nmore" })] },
                  lang: "fr", want: "Fixed" },
                { tag: "incident without title or post", n: { kind: "incident" }, lang: "en", want: "Incident" },
                { tag: "maintenance", n: { kind: "maintenance", posts: [top.post(1, "me", "x")] }, lang: "en",
                  want: "Maintenance" },
                { tag: "info", n: { kind: "info" }, lang: "en", want: "Information" },
                { tag: "anything else", n: { kind: "billing" }, lang: "en", want: "Message" },
                { tag: "no kind", n: { }, lang: "en", want: "Message" },
            ]
        }
        function test_titleOf(data) {
            const page = createTemporaryObject(pageComponent, top)
            fakeCore.language = data.lang
            compare(page.titleOf(data.n), data.want)
        }

        function test_when_and_window() {
            const page = createTemporaryObject(pageComponent, top)
            const en = Qt.locale("en_CA")
            const today = top.at(0, 8, 5)
            const yesterday = top.at(-1, 23, 50)
            compare(page.when(0), "")
            compare(page.when(undefined), "")
            compare(page.when(today), new Date(today * 1000).toLocaleTimeString(en, Locale.ShortFormat))
            compare(page.when(yesterday), new Date(yesterday * 1000).toLocaleString(en, Locale.ShortFormat))
            verify(page.when(yesterday).length > page.when(today).length)

            const start = top.at(1, 22), end = top.at(2, 4)
            compare(page.windowText(null), "")
            compare(page.windowText({ kind: "maintenance", ends_at: end }), "")
            compare(page.windowText({ kind: "info", starts_at: start, ends_at: 0 }), "From " + page.when(start))
            compare(page.windowText({ kind: "maintenance", starts_at: start, ends_at: end }),
                    "From " + page.when(start) + " to " + page.when(end))

            fakeCore.language = "fr"
            const fr = Qt.locale("fr_CA")
            compare(page.when(today), new Date(today * 1000).toLocaleTimeString(fr, Locale.ShortFormat))
            compare(page.when(yesterday), new Date(yesterday * 1000).toLocaleString(fr, Locale.ShortFormat))
        }

        function test_unread_and_marking() {
            const a = { id: "a", kind: "incident", status: "open", read_seq: 1,
                        posts: [top.post(1, "orvane", "one"), top.post(2, "me", "mine"), top.post(3, "orvane", "three"),
                                top.post(4, "Sam", "other")] }
            const b = { id: "b", status: "open", posts: [top.post(1, "orvane", "b")] }
            top.reset([a, b])
            const page = createTemporaryObject(pageComponent, top)
            compare(page.lastOrvane(a), 3)
            compare(page.lastOrvane({ posts: [top.post(5, "me", "x")] }), 0)
            verify(page.unread(a))
            verify(!page.unread(Object.assign({}, a, { read_seq: 3 })))
            verify(!page.unread({ posts: [] }))

            // Nothing is marked while the page is not shown, even when a notice opens.
            compare(page.current.id, "a")
            page.openNotice("b")
            compare(page.current.id, "b")
            compare(fakeCore.reads, [])
            page.shown = true
            compare(fakeCore.reads, [["b", 1]])
            // The same list again (the core's echo before it raised read_seq) sends nothing more.
            fakeCore.notices = [a, b]
            fakeCore.noticesChanged()
            compare(fakeCore.reads, [["b", 1]])
            fakeCore.notices = [a, Object.assign({}, b, { read_seq: 1 })]
            compare(fakeCore.reads, [["b", 1]])
            page.openNotice("a")
            compare(fakeCore.reads, [["b", 1], ["a", 3]])
            // A chosen notice that leaves the list gives way to the first, and comes back.
            page.openNotice("gone")
            compare(page.current.id, "a")
            compare(page.currentId, "gone")
            fakeCore.notices = [a, b, { id: "gone", posts: [] }]
            compare(page.current.id, "gone")
        }

        function test_log_box_and_answers() {
            const ask = { id: "x", kind: "info", status: "open", logs: "asked", replies: true,
                          posts: [top.post(1, "orvane", "<b>bold</b> <img src=\"http://127.0.0.1/x.png\">"),
                                  top.post(2, "me", ""), top.post(3, "u-77", "hi", { logs: "sent", name: "Sam <b>Lee</b>" }),
                                  top.post(4, "someone", "", { logs: "declined" })] }
            const ask2 = { id: "y", kind: "info", status: "open", logs: "asked", posts: [] }
            const closed = { id: "z", kind: "incident", status: "closed", logs: "asked", replies: true, posts: [] }
            top.reset([ask, ask2, closed])
            const page = createTemporaryObject(pageComponent, top)
            verify(page.asking)
            page.openNotice("z")
            verify(!page.asking)
            page.openNotice("x")
            verify(page.asking)

            // Remote texts stay plain text; who wrote each post and what became of the logs.
            tryVerify(() => page.thread.contentHeight > 0)
            const kids = page.thread.contentItem.children[0].children
            const posts = []
            for (let i = 0; i < kids.length; ++i)
                if (kids[i].shownText !== undefined)
                    posts.push(kids[i])
            compare(posts.length, 4)
            compare(posts[0].shownText, ask.posts[0].text)
            let body = null
            for (let i = 0; i < posts[0].children.length; ++i)
                if (posts[0].children[i].children.length > 0)
                    body = posts[0].children[i].children[0]
            compare(body.text, ask.posts[0].text)
            compare(body.textFormat, TextEdit.PlainText)
            compare(posts.map(p => [p.meta, p.mine, p.bubbleShown]), [
                ["Orvane · " + page.when(ask.posts[0].at), false, true],
                ["You · " + page.when(ask.posts[1].at), true, false],
                ["Sam <b>Lee</b> · " + page.when(ask.posts[2].at) + " · logs sent", false, true],
                ["Someone else · " + page.when(ask.posts[3].at) + " · logs not sent", false, false]])

            page.answerField.text = "  "
            page.sendAnswer()
            compare(fakeCore.answers, [["x", "  "]])
            page.answerField.text = "Thanks"
            fakeCore.noticeAnswered("x", false)
            compare(page.answerField.text, "Thanks")
            fakeCore.noticeAnswered("y", true)
            compare(page.answerField.text, "Thanks")
            page.openNotice("y")
            compare(page.answerField.text, "Thanks")
            fakeCore.noticeAnswered("x", true)
            compare(page.answerField.text, "Thanks")
            page.openNotice("x")
            fakeCore.noticeAnswered("x", true)
            compare(page.answerField.text, "")
        }
    }

    TestCase {
        name: "NoticeBanner"
        when: windowShown

        function init() { top.reset() }

        function test_describe_data() {
            return [
                { tag: "incident", list: [{ id: "i", kind: "incident", status: "open", title: "Calls drop" }],
                  want: "Incident · Calls drop", incident: true },
                { tag: "future maintenance",
                  list: [{ id: "m", kind: "maintenance", status: "open", starts_at: top.at(0, 23), ends_at: top.at(1, 2),
                           posts: [top.post(1, "orvane", "Night work\nmore")] }],
                  want: "Maintenance on " + new Date(top.at(0, 23) * 1000).toLocaleString(Qt.locale("en_CA"),
                                                                                          Locale.ShortFormat)
                        + " · Night work", incident: false },
                { tag: "running maintenance",
                  list: [{ id: "m", kind: "maintenance", status: "open", starts_at: top.at(0, 11), ends_at: top.at(0, 13),
                           title: { en: "Upgrade", fr: "Mise à jour" } }],
                  want: "Maintenance under way · Upgrade", incident: false },
                { tag: "maintenance without window", list: [{ id: "m", kind: "maintenance", status: "open" }],
                  want: "Maintenance under way", incident: false },
                { tag: "ended maintenance", list: [{ id: "m", kind: "maintenance", status: "open",
                                                     starts_at: top.at(0, 9), ends_at: top.at(0, 11) }],
                  want: "", incident: false },
                { tag: "no title and a blank first line",
                  list: [{ id: "i", kind: "incident", status: "open", posts: [top.post(1, "orvane", "\nx")] }],
                  want: "Incident", incident: true },
                { tag: "closed and other kinds never show",
                  list: [{ id: "c", kind: "incident", status: "closed" }, { id: "n", kind: "info", status: "open" },
                         { id: "q", status: "open" }], want: "", incident: false },
                { tag: "the first of the list wins",
                  list: [{ id: "info", kind: "info", status: "open" },
                         { id: "m", kind: "maintenance", status: "open", title: "Upgrade" },
                         { id: "i", kind: "incident", status: "open", title: "Outage" }],
                  want: "Maintenance under way · Upgrade (+1 more)", incident: false },
                { tag: "several", list: [{ id: "i", kind: "incident", status: "open", title: "Outage" },
                                         { id: "j", kind: "incident", status: "open" },
                                         { id: "m", kind: "maintenance", status: "open" }],
                  want: "Incident · Outage (+2 more)", incident: true },
            ]
        }
        function test_describe(data) {
            top.reset(data.list)
            const banner = createTemporaryObject(bannerComponent, top)
            compare(banner.text, data.want)
            compare(banner.describe(banner.first), data.want)
            compare(banner.incident, data.incident)
            compare(banner.visible, data.want !== "")
            if (data.want === "") {
                compare(banner.height, 0)
                return
            }
            verify(banner.height > 16)
            compare(String(banner.color), String(data.incident ? Theme.dangerFill : Theme.warningFill))
            compare(String(banner.fg), String(data.incident ? Theme.textOnFill : Theme.textOnWarningFill))
            compare(banner.describe(null), "")
        }

        function test_details_and_gate() {
            top.reset([{ id: "i 1", kind: "incident", status: "open", title: "Outage" }])
            const banner = createTemporaryObject(bannerComponent, top)
            const spy = createTemporaryObject(signalSpyComponent, top, { target: banner, signalName: "openRequested" })
            banner.shown = false
            compare(banner.height, 0)
            banner.shown = true
            verify(banner.height > 0)
            const details = banner.children[0].children[2]
            compare(details.text, "Details")
            mouseClick(details)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "i 1")
        }

        // Time alone moves a maintenance from coming to under way, then out.
        function test_time_passes_without_a_list_change() {
            const m = { id: "m", kind: "maintenance", status: "open", title: "Upgrade",
                        starts_at: top.at(0, 12, 30), ends_at: top.at(0, 13) }
            top.reset([m])
            const banner = createTemporaryObject(bannerComponent, top, { tickMs: 50 })
            verify(banner.text.startsWith("Maintenance on "))
            fakeCore.now = top.noon + 31 * 60000
            tryCompare(banner, "text", "Maintenance under way · Upgrade")
            fakeCore.now = top.noon + 61 * 60000
            tryCompare(banner, "visible", false)
            compare(banner.height, 0)
            // Without a maintenance listed the clock is not looked at.
            fakeCore.notices = [{ id: "i", kind: "incident", status: "open" }]
            verify(!banner.timed)
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy { }
    }
}
