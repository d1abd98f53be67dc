import QtQuick
import QtTest
import OrKiv

// The keys page over a stand-in bridge: names, details, states and lamps of
// the key table, the park banner, the grid's columns and what a press sends.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeCore

        signal lineKeyPressed(string account)

        property var keys: []
        property bool keysPlaced: false
        property var calls: ({ count: 0 })
        property var contacts: ListModel { }
        property string answered: ""
        property var sent: []
        function probing() { return false }
        function probe(name, map) { }
        function lineName(account) { return "Line of " + account }
        function answeredCall() { return answered }
        function pressKey(slot, call) { sent.push([slot, call]) }
        function watchContact(id, phone, watch) { sent.push([id, phone, watch]) }
    }

    Component {
        id: pageComponent
        KeysPage { core: fakeCore; width: 900; height: 700 }
    }

    SignalSpy { id: lineSpy; signalName: "lineChosen" }

    TestCase {
        name: "KeysPage"
        when: windowShown

        function init() {
            fakeCore.sent = []
            fakeCore.keys = []
            fakeCore.answered = ""
        }

        function page() { return createTemporaryObject(pageComponent, top) }

        function test_key_data() {
            return [
                { tag: "park default", k: { mode: "park", label: "Park", orbit: "default", state: "idle" },
                  name: "Park", detail: "Empty", lamp: "offline" },
                { tag: "park orbit", k: { mode: "park", label: "Park", orbit: "701", state: "parked" },
                  name: "Park 701", detail: "A call is parked", lamp: "warning" },
                { tag: "park labelled", k: { mode: "park", label: "Lobby", orbit: "701", state: "parked", calls: 3 },
                  name: "Lobby", detail: "3 calls parked", lamp: "warning" },
                { tag: "line numbered", k: { mode: "line", line: 2, state: "idle" },
                  name: "Line 2", detail: "Free", lamp: "success" },
                { tag: "line account", k: { mode: "line", line: 1, account: "prov:a", state: "offline" },
                  name: "Line of prov:a", detail: "Offline", lamp: "offline" },
                { tag: "blf labelled ringing", k: { mode: "blf", label: "Ann", number: "204", state: "ringing" },
                  name: "Ann", detail: "204  ·  Ringing", lamp: "warning" },
                { tag: "blf unlabelled ringing", k: { mode: "blf", number: "204", state: "ringing" },
                  name: "204", detail: "Ringing", lamp: "warning" },
                { tag: "blf busy", k: { mode: "blf", number: "205", state: "busy" },
                  name: "205", detail: "Busy", lamp: "danger" },
                { tag: "blf offline", k: { mode: "blf", number: "206", state: "offline" },
                  name: "206", detail: "", lamp: "offline" },
                { tag: "blf unknown", k: { mode: "blf", number: "207", state: "unknown" },
                  name: "207", detail: "", lamp: "offline" },
                { tag: "speed labelled", k: { mode: "speed", label: "Pizza", number: "5145550199" },
                  name: "Pizza", detail: "5145550199  ·  Speed dial", lamp: "offline" },
                { tag: "speed unlabelled", k: { mode: "speed", number: "5145550199", state: "idle" },
                  name: "5145550199", detail: "Speed dial", lamp: "success" },
                { tag: "nothing known", k: { mode: "blf" }, name: "", detail: "", lamp: "offline" }
            ]
        }

        function test_key(data) {
            const p = page()
            compare(p.name(data.k), data.name)
            compare(p.detail(data.k), data.detail)
            compare(String(p.lampColor(data.k)), String(Theme[data.lamp]))
        }

        // A key whose detail is empty (a lamp whose state is not known)
        // shows its name in the middle of the key, like the others' pair.
        function test_nameAloneSitsInTheMiddle() {
            fakeCore.keys = [{ slot: 1, mode: "blf", number: "206", state: "offline" },
                             { slot: 2, mode: "blf", number: "207", state: "unknown" }]
            const p = page()
            const grid = findChild(p, "keyGrid")
            waitForRendering(grid)
            let checked = 0
            const kids = grid.contentItem.children
            for (let i = 0; i < kids.length; ++i) {
                const button = kids[i]
                if (button.key === undefined)
                    continue
                const name = find(button.contentItem, t => t.text === button.key.number && t.font !== undefined)
                verify(name !== null && name.visible)
                const mid = name.mapToItem(button, 0, name.height / 2).y
                verify(Math.abs(mid - button.height / 2) <= 1.5,
                       button.key.number + ": name centred at " + mid + " of " + button.height)
                checked++
            }
            compare(checked, 2)
        }

        function find(item, test) {
            if (!item)
                return null
            if (test(item))
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const r = find(kids[i], test)
                if (r)
                    return r
            }
            return null
        }

        function test_parkBanner_data() {
            return [
                { tag: "none", keys: [{ mode: "park", state: "idle" }], n: 0, text: "" },
                { tag: "one without calls", keys: [{ mode: "park", state: "parked" }], n: 1,
                  text: "A call is waiting in the park. Press the blinking Park key to take it back." },
                { tag: "calls 1 counts 1", keys: [{ mode: "park", state: "parked", calls: 1 }], n: 1 },
                { tag: "2 + 3", keys: [{ mode: "park", state: "parked", calls: 2 }, { mode: "line", state: "idle" },
                                       { mode: "park", state: "parked", calls: 3 }], n: 5,
                  text: "5 calls are waiting in the park. Press the blinking Park key to take it back." }
            ]
        }

        function test_parkBanner(data) {
            fakeCore.keys = data.keys
            const p = page()
            compare(p.parked, data.n)
            if (data.text !== undefined)
                compare(p.parkedText, data.text)
        }

        function test_columns_data() {
            return [
                { tag: "259", w: 259, columns: 1, cell: 259 },
                { tag: "520", w: 520, columns: 2, cell: 260 },
                { tag: "700", w: 700, columns: 2, cell: 350 }
            ]
        }

        function test_columns(data) {
            fakeCore.keys = [{ slot: 1, mode: "line", line: 1, state: "idle" }]
            // The grid is the page less its margins of 24.
            const p = createTemporaryObject(pageComponent, top, { width: data.w + 48 })
            compare(p.columns, data.columns)
            const cell = findChild(p, "keyGrid")
            compare(cell.cellWidth, data.cell)
            compare(cell.cellHeight, 72)
        }

        function test_press_data() {
            return [
                { tag: "blf with an answered call", k: { slot: 3, mode: "blf" }, answered: "c1", call: "c1" },
                { tag: "park with an answered call", k: { slot: 4, mode: "park" }, answered: "c1", call: "c1" },
                { tag: "blf, the call on hold", k: { slot: 3, mode: "blf" }, answered: "", call: "" },
                { tag: "line", k: { slot: 1, mode: "line" }, answered: "c1", call: "" },
                { tag: "speed", k: { slot: 5, mode: "speed" }, answered: "c1", call: "" }
            ]
        }

        function test_press(data) {
            fakeCore.answered = data.answered
            const p = page()
            p.press(data.k)
            compare(fakeCore.sent, [[data.k.slot, data.call]])
        }

        function test_lineKeyChoosesTheLine() {
            const p = page()
            lineSpy.target = p
            lineSpy.clear()
            fakeCore.lineKeyPressed("prov:b")
            compare(lineSpy.count, 1)
            compare(lineSpy.signalArguments[0][0], "prov:b")
        }

        function test_phoneIdOfTheLastMatchingPhone() {
            const p = page()
            const contact = { phones: [{ id: "p1", number: "204" }, { id: "p2", number: "205" },
                                       { id: "p3", number: "204" }, { number: "206" }] }
            compare(p.phoneIdFor(contact, "204"), "p3")
            compare(p.phoneIdFor(contact, "206"), "")
            compare(p.phoneIdFor(contact, "999"), "")
            compare(p.phoneIdFor(undefined, "204"), "")
        }

        function test_blinkOnlyWhileShown() {
            const p = page()
            const first = p.blink
            tryVerify(() => p.blink !== first, 1500)
            p.visible = false
            const kept = p.blink
            wait(1200)
            compare(p.blink, kept)
        }
    }
}
