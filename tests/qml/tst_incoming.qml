import QtQuick
import QtTest
import OrKiv

// The incoming-call window and its card over a stand-in core and alerts.
Item {
    id: top

    width: 400
    height: 300

    QtObject {
        id: fakeCalls

        property int count: rows.length
        property var rows: []
        signal dataChanged()
        function item(i) { return rows[i] }
        function setState(call, state) {
            rows = rows.map(r => r.call === call ? Object.assign({}, r, { state: state }) : r)
            dataChanged()
        }
    }

    QtObject {
        id: fakeCore

        property var calls: fakeCalls
        property int placesRevision: 0
        property var places: ({})
        property var sent: []
        function placeOf(number) { return places[number] || "" }
        // Numbers as the bridge writes them (its own test checks the rule).
        function prettyNumber(n) { return /^[0-9]{10}$/.test(n) ? "(" + n.slice(0, 3) + ") " + n.slice(3, 6) + "-" + n.slice(6) : n }
        function nameOrNumber(t) { return /^[0-9+*#() .-]*$/.test(t) ? prettyNumber(t) : t }
        function answer(call) { sent.push(["answer", call]) }
        function decline(call) { sent.push(["decline", call]) }
        function probing() { return false }
        function probe(name, map) { }
    }

    QtObject {
        id: fakeAlerts

        property string answerKeys: ""
        property string declineKeys: ""
        property bool answerGlobal: true
        property bool declineGlobal: true
    }

    Component {
        id: windowComponent
        IncomingWindow { core: fakeCore; alerts: fakeAlerts }
    }

    TestCase {
        name: "IncomingWindow"

        function init() {
            fakeCalls.rows = [{ call: "c1", state: "incoming", display: "Alice", number: "5145550100" }]
            fakeCore.places = {}
            fakeCore.sent = []
            fakeAlerts.answerKeys = ""
            fakeAlerts.declineKeys = ""
            fakeAlerts.answerGlobal = true
            fakeAlerts.declineGlobal = true
        }

        function open(call) {
            const w = createTemporaryObject(windowComponent, null, { callId: call || "c1" })
            w.refresh()
            w.show()
            return w
        }

        function card(w) { return findChild(w.contentItem, "answerButton").parent.parent }

        function test_detailLine_data() {
            return [
                { tag: "display equals number, no place", display: "100", number: "100", place: "",
                  detail: "", visible: false },
                { tag: "display equals number, a place", display: "100", number: "100", place: "Laval, QC",
                  detail: "Laval, QC", visible: true },
                { tag: "different, a place", display: "Alice", number: "100", place: "Laval, QC",
                  detail: "100  ·  Laval, QC", visible: true },
                { tag: "different, no place", display: "Alice", number: "100", place: "",
                  detail: "100", visible: true },
                { tag: "no fields", display: undefined, number: undefined, place: "", detail: "", visible: false }
            ]
        }

        function test_detailLine(data) {
            const row = { call: "c1", state: "incoming" }
            if (data.display !== undefined) row.display = data.display
            if (data.number !== undefined) row.number = data.number
            fakeCalls.rows = [row]
            fakeCore.places = data.place ? { "100": data.place } : {}
            const w = open()
            const c = card(w)
            compare(c.display, data.display || "")
            compare(c.detail, data.detail)
            compare(findChild(w.contentItem, "detailText").visible, data.visible)
        }

        function test_aLatePlaceJoinsTheDetailLine() {
            const w = open()
            compare(card(w).detail, "(514) 555-0100")
            fakeCore.places = { "5145550100": "Montréal, QC" }
            fakeCore.placesRevision++
            compare(card(w).detail, "(514) 555-0100  ·  Montréal, QC")
            verify(w.visible)
        }

        function test_keyHint_data() {
            return [
                { tag: "both", answer: "Ctrl+Alt+A", decline: "Ctrl+Alt+R",
                  hint: "Ctrl+Alt+A answers  ·  Ctrl+Alt+R declines" },
                { tag: "answer only", answer: "Ctrl+Alt+A", decline: "", hint: "Ctrl+Alt+A answers" },
                { tag: "decline only", answer: "", decline: "Super+D", hint: "Super+D declines" },
                { tag: "none", answer: "", decline: "", hint: "" },
                // A key another application holds works only in our windows,
                // which this one never is: it is not named.
                { tag: "answer not bound", answer: "Ctrl+Alt+A", decline: "Ctrl+Alt+R", answerGlobal: false,
                  hint: "Ctrl+Alt+R declines" },
                { tag: "neither bound", answer: "Ctrl+Alt+A", decline: "Ctrl+Alt+R", answerGlobal: false,
                  declineGlobal: false, hint: "" }
            ]
        }

        function test_keyHint(data) {
            const w = open()
            fakeAlerts.answerKeys = data.answer
            fakeAlerts.declineKeys = data.decline
            fakeAlerts.answerGlobal = data.answerGlobal !== false
            fakeAlerts.declineGlobal = data.declineGlobal !== false
            compare(card(w).keysText, data.hint)
            compare(findChild(w.contentItem, "keysText").visible, data.hint !== "")
        }

        function test_neverLowerThan150() {
            fakeCalls.rows = [{ call: "c1", state: "incoming", display: "100", number: "100" }]
            const w = open()
            compare(w.width, 340)
            verify(card(w).implicitHeight < 150, "the card alone is lower")
            compare(w.height, 150)
            fakeAlerts.answerKeys = "Ctrl+Alt+A"
            fakeCalls.setState("c1", "incoming")
            fakeCalls.rows = [{ call: "c1", state: "incoming", display: "Alice", number: "100" }]
            fakeCalls.dataChanged()
            compare(w.height, Math.max(150, card(w).implicitHeight))
        }

        function test_answerClosesAtOnce() {
            const w = open()
            mouseClick(findChild(w.contentItem, "answerButton"))
            compare(fakeCore.sent, [["answer", "c1"]])
            verify(!w.visible)
        }

        function test_declineWaitsForTheEnd() {
            const w = open()
            mouseClick(findChild(w.contentItem, "declineButton"))
            compare(fakeCore.sent, [["decline", "c1"]])
            verify(w.visible)
            fakeCalls.setState("c1", "ended")
            verify(!w.visible)
        }

        function test_closesWhenTheCallStopsRinging_data() {
            return [
                { tag: "answered elsewhere", change: () => fakeCalls.setState("c1", "established") },
                { tag: "ended by the caller", change: () => fakeCalls.setState("c1", "ended") },
                { tag: "row gone", change: () => { fakeCalls.rows = [] } }
            ]
        }

        function test_closesWhenTheCallStopsRinging(data) {
            fakeCalls.rows = [{ call: "c0", state: "established" }].concat(fakeCalls.rows)
            const w = open()
            verify(w.visible)
            compare(w.call.display, "Alice")
            data.change()
            verify(!w.visible)
            compare(fakeCore.sent, [])
        }

        function test_otherCallsLeaveItOpen() {
            fakeCalls.rows = fakeCalls.rows.concat([{ call: "c2", state: "incoming" }])
            const w = open()
            fakeCalls.setState("c2", "ended")
            verify(w.visible)
        }
    }
}
