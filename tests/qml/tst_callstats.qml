import QtQuick
import QtTest
import OrKiv

// The statistics panel and its graphs over a stand-in core; the card's own
// derived values (shown name, voicemail caller, transfer target and
// suggestions, park key) over the same stand-in.
Item {
    id: top

    width: 600
    height: 900

    QtObject {
        id: fakeCore

        property var stats: ({})
        property var reportedCalls: ({})
        property bool canReportAudio: true
        property string language: "en"
        property string confRoomCall: ""
        property int placesRevision: 0
        property bool smsEnabled: true
        property var keys: []
        property var contacts: ({ count: 0, rows: [], item: (i) => ({}) })
        // What the bridge offers before anything is typed (its own test
        // checks which rows those are).
        property var directory: []
        function directoryNumbers(max) { return directory.slice(0, max) }
        property var sent: []

        signal callStatsChanged(string call)
        signal audioReportsChanged()
        signal notice(string text)

        function callStats(call) { return stats[call] || [] }
        function audioReported(call) { return !!reportedCalls[call] }
        function reportAudio(call) { reportedCalls[call] = true; audioReportsChanged() }
        function displayFor(number, name) { return number === "5145550142" ? "Dana Lee" : number }
        property var places: ({})
        function placeOf(number) { return places[number] || "" }
        // Numbers as the bridge writes them (its own test checks the rule).
        function prettyNumber(n) { return /^[0-9]{10}$/.test(n) ? "(" + n.slice(0, 3) + ") " + n.slice(3, 6) + "-" + n.slice(6) : n }
        function nameOrNumber(t) { return /^[0-9+*#() .-]*$/.test(t) ? prettyNumber(t) : t }
        function formatDuration(s, lang) { return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0") }
        function endReason(code, reason, lang) { return code === 486 ? "Busy" : "Ended" }
        function spamReportable(number) { return number.length >= 10 }
        function searchContacts(q, max) {
            return [{ name: "Ann", number: "201" }, { name: "Bo", number: q }, { name: "Cy", number: "203" },
                    { name: "Di", number: "204" }, { name: "Ed", number: "205" }].slice(0, max)
        }
        function pressKey(slot, call) { sent.push(["pressKey", slot, call]) }
        function probe(name, map) { }
    }

    QtObject {
        id: fakeDiag

        function verdictText(v) {
            return { excellent: "Excellent", good: "Good", fair: "Fair", poor: "Poor" }[v] || ""
        }
    }

    Component {
        id: statsComponent
        CallStats { core: fakeCore; diag: fakeDiag; callId: "c1"; width: 360 }
    }

    Component {
        id: sparkComponent
        Sparkline { width: 120; height: 34; lineColor: "#ff0000" }
    }

    Component {
        id: cardComponent
        CallCard { core: fakeCore; width: 360 }
    }

    function sample(fields) {
        return Object.assign({ ev: "call.stats", call: "c1" }, fields)
    }

    TestCase {
        name: "CallStats"
        when: windowShown

        function init() {
            fakeCore.stats = {}
            fakeCore.reportedCalls = {}
            fakeCore.canReportAudio = true
        }

        function test_fmt_data() {
            return [
                { tag: "whole", v: 12, unit: " ms", text: "12 ms" },
                { tag: "half up", v: 31.25, unit: "", text: "31.3" },
                { tag: "zero", v: 0, unit: " %", text: "0 %" },
                { tag: "absent", v: undefined, unit: " ms", text: "\u2013" }
            ]
        }

        function test_fmt(data) {
            const panel = createTemporaryObject(statsComponent, top)
            compare(panel.fmt(data.v, data.unit), data.text)
        }

        function test_verdict_data() {
            return [
                { tag: "4.17", mos: 4.17, text: "4.2 / 5 \u00b7 Good" },
                { tag: "4.2", mos: 4.2, text: "4.2 / 5 \u00b7 Excellent" },
                { tag: "3.3", mos: 3.3, text: "3.3 / 5 \u00b7 Fair" },
                { tag: "3.29", mos: 3.29, text: "3.3 / 5 \u00b7 Poor" }
            ]
        }

        function test_verdict(data) {
            const panel = createTemporaryObject(statsComponent, top)
            fakeCore.stats = { c1: [sample({ mos: data.mos })] }
            fakeCore.callStatsChanged("c1")
            compare(findChild(panel, "quality").text, data.text)
        }

        function test_before_first_sample() {
            const panel = createTemporaryObject(statsComponent, top)
            compare(findChild(panel, "quality").text, "\u2013")
            compare(findChild(panel, "metric-bitrate").value, "\u2013 / \u2013")
            compare(findChild(panel, "codec").text, "\u2013")
            compare(findChild(panel, "local").text, "\u2013")
            compare(findChild(panel, "encryption").text, "Not encrypted")
        }

        function test_one_sample_hides_graphs_two_show_them() {
            const panel = createTemporaryObject(statsComponent, top)
            const names = ["loss", "jitter", "rtt", "bitrate", "jb", "mos"]
            const graphs = () => names.map(n => findChild(findChild(panel, "metric-" + n), "graph").visible)
            const first = sample({ mos: 4.3, loss_pct: 0, rx_kbps: 31.2, tx_kbps: 30.8, codec: "opus/48000/2",
                                   secure: true, local_addr: "127.0.0.1:4000", remote_addr: "127.0.0.1:5000" })
            fakeCore.stats = { c1: [first] }
            fakeCore.callStatsChanged("c1")
            compare(findChild(panel, "metric-bitrate").value, "31.2 / 30.8 kbit/s")
            compare(findChild(panel, "metric-loss").value, "0 %")
            compare(findChild(panel, "metric-rtt").value, "\u2013")
            compare(findChild(panel, "encryption").text, "Encrypted (SRTP)")
            compare(findChild(panel, "codec").text, "opus/48000/2")
            compare(graphs(), [false, false, false, false, false, false])
            // A signal for another call is not this panel's.
            fakeCore.stats = { c1: [first, sample({ rtt_ms: 40 })] }
            fakeCore.callStatsChanged("c2")
            compare(graphs(), [false, false, false, false, false, false])
            fakeCore.callStatsChanged("c1")
            compare(graphs(), [true, true, true, true, true, true])
            compare(findChild(panel, "metric-rtt").value, "40 ms")
            compare(panel.series("rtt_ms"), [0, 40])
            compare(panel.series("loss_pct"), [0, 0])
        }

        function test_report_button() {
            const panel = createTemporaryObject(statsComponent, top)
            verify(panel.reportButton.visible)
            compare(panel.reportButton.text, "Report poor audio quality")
            mouseClick(panel.reportButton)
            verify(panel.reported)
            verify(!panel.reportButton.enabled)
            compare(panel.reportButton.text, "Reported: sent after the call")
            fakeCore.canReportAudio = false
            verify(!panel.reportButton.visible)
        }
    }

    TestCase {
        name: "Sparkline"
        when: windowShown

        // The line's red over the window's white.
        function lit(image, x, y) {
            const c = image.pixel(x, y)
            return c.r > 0.5 && c.g < 0.5 && c.b < 0.5
        }

        function test_flat_zero_line_sits_two_pixels_above_the_bottom() {
            const spark = createTemporaryObject(sparkComponent, top, { maximum: 5 })
            spark.values = Array(60).fill(0)
            tryVerify(() => lit(grabImage(spark), 60, 31), 2000)
            const image = grabImage(spark)
            verify(lit(image, 60, 32))
            verify(!lit(image, 60, 33))
            verify(!lit(image, 60, 29))
            verify(!lit(image, 60, 2))
        }

        function test_a_spike_stretches_the_top() {
            const spark = createTemporaryObject(sparkComponent, top, { maximum: 5 })
            const v = Array(60).fill(0)
            v[20] = 12
            v[40] = 6
            spark.values = v
            // x of point i is 1 + i * 118 / 59 = 1 + 2i; 12 reaches the top (y 2),
            // 6 sits half way (y 17): the scale runs to 12, not to 5.
            tryVerify(() => lit(grabImage(spark), 41, 2), 2000)
            const image = grabImage(spark)
            verify(lit(image, 81, 17))
            verify(!lit(image, 81, 10))
        }

        function test_one_value_draws_nothing() {
            const spark = createTemporaryObject(sparkComponent, top)
            spark.values = [3]
            wait(50)
            const image = grabImage(spark)
            for (let x = 0; x < 120; x += 7)
                for (let y = 0; y < 34; y += 3)
                    verify(!lit(image, x, y))
        }
    }

    TestCase {
        name: "CallCard"
        when: windowShown

        function card(call) {
            return createTemporaryObject(cardComponent, top, { call: call })
        }

        function texts(item, out) {
            if (item.text !== undefined && item.font !== undefined && item.visible)
                out.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                texts(kids[i], out)
            return out
        }

        // In the calls column of the smallest window (272 px of card), the
        // state of a held call shows whole: the number and the place give way.
        function test_heldStateShowsInANarrowCard() {
            fakeCore.places = { "5145550142": "Montréal, QC" }
            try {
                const c = createTemporaryObject(cardComponent, top, {
                    width: 272, call: { call: "c", state: "established", on_hold: true, display: "Ann Lee",
                                        number: "5145550142" } })
                waitForRendering(c)
                compare(c.detail, "(514) 555-0142  ·  Montréal, QC  ·  On hold")
                const held = texts(c, []).filter(t => t.text.indexOf("On hold") >= 0)
                verify(held.length > 0, "no text shows the state")
                for (const t of held) {
                    verify(!t.truncated, "cut: " + t.text)
                    verify(t.mapToItem(c, t.width, 0).x <= c.width, "beyond the card")
                }
                // The number still shows, cut if it must be.
                verify(texts(c, []).some(t => t.text.indexOf("(514) 555") === 0))
            } finally {
                fakeCore.places = {}
            }
        }

        function test_shown_name_and_number_data() {
            return [
                { tag: "plain", call: { call: "c", state: "established", display: "Bob", number: "5145550100" },
                  name: "Bob", number: "5145550100" },
                { tag: "transferred", call: { call: "c", display: "Bob", number: "5145550100",
                                              display_name: "Eve", display_number: "5145550199" },
                  name: "Eve", number: "5145550199" },
                { tag: "number only", call: { call: "c", display: "Bob", number: "5145550100",
                                              display_number: "5145550142" },
                  name: "Dana Lee", number: "5145550142" },
                { tag: "voicemail keeps its name", call: { call: "c", display: "Voicemail", number: "*97",
                                                           voicemail: true, display_name: "Eve",
                                                           display_number: "5145550199" },
                  name: "Voicemail", number: "*97" },
                { tag: "empty", call: { call: "c" }, name: "", number: "" }
            ]
        }

        function test_shown_name_and_number(data) {
            const c = card(data.call)
            compare(c.shownName, data.name)
            compare(c.shownNumber, data.number)
        }

        function test_voicemail_caller() {
            const c = card({ call: "c", state: "established", display: "Voicemail", number: "*97",
                             voicemail: true, display_name: "", display_number: "(514) 555-0142" })
            compare(c.vmNumber, "5145550142")
            compare(c.vmCaller, "Dana Lee  \u00b7  (514) 555-0142")
        }

        function test_transfer_target_data() {
            return [
                { tag: "blanks", text: "  2041 ", ext: "2041" },
                { tag: "letter", text: "2041a", ext: "" },
                { tag: "32 digits", text: "1".repeat(32), ext: "1".repeat(32) },
                { tag: "33 digits", text: "1".repeat(33), ext: "" },
                { tag: "blank", text: "   ", ext: "" }
            ]
        }

        function test_transfer_target(data) {
            const c = card({ call: "c", state: "established" })
            findChild(c, "xferTo").text = data.text
            compare(c.xferExtension, data.ext)
        }

        function test_suggestions() {
            // A large book: the card asks the bridge, it never walks the rows.
            let reads = 0
            fakeCore.contacts = { count: 20000, item: (i) => { reads++; return { name: "P" + i, source: "personal" } } }
            const dir = []
            for (let i = 1; i <= 8; i++)
                dir.push({ name: "D" + i, number: "20" + i })
            fakeCore.directory = dir
            const c = card({ call: "c", state: "incoming" })
            compare(c.xferMatches.map(m => m.name), ["D1", "D2", "D3", "D4", "D5", "D6"])
            compare(reads, 0)
            // The hit whose number is the typed text is left out; four at most.
            findChild(c, "xferTo").text = "202"
            compare(c.xferMatches.map(m => m.name), ["Ann", "Cy", "Di", "Ed"])
        }

        function test_park_key_data() {
            return [
                { tag: "none", keys: [], key: null, usable: false },
                { tag: "idle", keys: [{ slot: 3, mode: "park", state: "idle" }], key: 3, usable: true },
                { tag: "offline then idle", keys: [{ slot: 1, mode: "park", state: "offline" },
                                                   { slot: 2, mode: "park", state: "idle" }], key: 2, usable: true },
                { tag: "offline", keys: [{ slot: 1, mode: "park", state: "offline" },
                                         { slot: 4, mode: "line", state: "idle" }], key: 1, usable: false },
                { tag: "parked", keys: [{ slot: 5, mode: "park", state: "parked" }], key: 5, usable: true }
            ]
        }

        function test_park_key(data) {
            fakeCore.keys = data.keys
            const c = card({ call: "c", state: "established" })
            compare(c.key ? c.key.slot : null, data.key)
            compare(c.usable, data.usable)
            fakeCore.keys = []
        }
    }
}
