import QtQuick
import QtQuick.Controls.Basic
import QtTest
import OrKiv

// The keypad, the dialer's own functions and the caller-id dialog over a
// stand-in core.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeCore

        property var calls: ({ count: 0 })
        property var contacts: ({ count: 0 })
        property var history: ({ count: 0, item: (i) => ({}) })
        property var lines: []
        property string defaultLine: ""
        property bool lineOk: true
        property string registration: "registered"
        property string lineStatus: "Line 100"
        property string language: "en"
        property int voicemailNew: 0
        property var forwards: []
        property var callElsewhere: ({})
        property var sent: []
        signal notice(string text)
        function probing() { return false }
        function probe(name, map) { }
        property var found: []
        function searchContacts(text, max) { return found.slice(0, max) }
        function lineForNumber(n) { return "" }
        // Numbers as the bridge writes them (its own test checks the rule).
        function prettyNumber(n) {
            const d = n.replace(/[^0-9]/g, "").replace(/^1(?=[0-9]{10}$)/, "")
            return d.length === 10 ? "(" + d.slice(0, 3) + ") " + d.slice(3, 6) + "-" + d.slice(6) : n
        }
        function command(cmd, args, cb) { sent.push([cmd, args]); return 1 }
        function dial(to, account, callerId) { sent.push(["dial", to, account, callerId]) }
        function dialWith(to, account, callerId) { sent.push(["dialWith", to, account, callerId]) }
        function keyTone(key) { }
        function pastedNumber(text) { return "" }
        function clipboardText() { return "" }
    }

    Component {
        id: keypadComponent
        Keypad { }
    }

    Component {
        id: fieldComponent
        TextField { width: 200 }
    }

    Component {
        id: dialerComponent
        DialerPage { core: fakeCore; width: 900; height: 700 }
    }

    Component {
        id: callerIdComponent
        CallerIdDialog { core: fakeCore }
    }

    SignalSpy { id: pressedSpy; signalName: "keyPressed" }
    SignalSpy { id: heldSpy; signalName: "zeroHeld" }

    TestCase {
        name: "Keypad"
        when: windowShown

        function keyOf(pad, key) {
            return findChild(pad, "key-" + key)
        }

        function keypad() {
            const pad = createTemporaryObject(keypadComponent, top)
            pressedSpy.clear()
            heldSpy.clear()
            pressedSpy.target = pad
            heldSpy.target = pad
            return pad
        }

        function test_tapGivesTheKey() {
            const pad = keypad()
            mouseClick(keyOf(pad, "5"))
            mouseClick(keyOf(pad, "#"))
            compare(pressedSpy.count, 2)
            compare(pressedSpy.signalArguments[0][0], "5")
            compare(pressedSpy.signalArguments[1][0], "#")
            compare(heldSpy.count, 0)
        }

        function test_longPress_data() {
            return [
                { tag: "zero", key: "0", held: 1 },
                { tag: "five", key: "5", held: 0 }
            ]
        }

        function test_longPress(data) {
            const pad = keypad()
            const k = keyOf(pad, data.key)
            mousePress(k)
            wait(Qt.styleHints.mousePressAndHoldInterval + 200)
            mouseRelease(k)
            compare(heldSpy.count, data.held)
            compare(pressedSpy.count, 0, "a long press types nothing")
        }

        function test_fieldKeepsTheFocus() {
            const field = createTemporaryObject(fieldComponent, top, { y: 400 })
            field.forceActiveFocus()
            const pad = keypad()
            mouseClick(keyOf(pad, "7"))
            mouseClick(keyOf(pad, "0"))
            verify(field.activeFocus)
            compare(pressedSpy.count, 2)
        }

        function test_sizes_data() {
            return [
                { tag: "default", size: 64, w: 228, h: 286 },
                { tag: "call card", size: 46, w: 174, h: 214 }
            ]
        }

        function test_sizes(data) {
            const pad = createTemporaryObject(keypadComponent, top, { keySize: data.size })
            compare(pad.width, data.w)
            compare(pad.height, data.h)
            compare(keyOf(pad, "1").width, data.size)
        }
    }

    TestCase {
        name: "DialerPage"
        when: windowShown

        function init() {
            fakeCore.sent = []
            fakeCore.lines = []
        }

        function test_callerIdTitle_data() {
            return [
                { tag: "main", c: { number: "5145550100", main: true, label: "Desk" },
                  text: "(514) 555-0100  ·  Main number" },
                { tag: "label", c: { number: "5145550101", main: false, label: "Sales" },
                  text: "(514) 555-0101  ·  Sales" },
                { tag: "neither", c: { number: "911" }, text: "911" }
            ]
        }

        function test_callerIdTitle(data) {
            const page = createTemporaryObject(dialerComponent, top)
            compare(page.callerIdTitle(data.c), data.text)
            const dialog = createTemporaryObject(callerIdComponent, top)
            compare(dialog.callerIdTitle(data.c), data.text)
        }

        function texts(item, out) {
            if (item.text !== undefined && item.font !== undefined && item.visible)
                out.push(item.text)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                texts(kids[i], out)
            return out
        }

        // A suggestion shows its number as numbers are shown elsewhere.
        function test_suggestionShowsTheNumberAsWritten() {
            fakeCore.found = [{ name: "Marie Tremblay", number: "+15145550142" }]
            try {
                const page = createTemporaryObject(dialerComponent, top)
                page.focusNumber()
                page.number = "Mar"
                tryVerify(() => texts(page, []).indexOf("Marie Tremblay  ·  (514) 555-0142") >= 0)
                verify(texts(page, []).every(t => t.indexOf("+15145550142") < 0))
            } finally {
                fakeCore.found = []
            }
        }

        function key(k, text, modifiers) {
            return { key: k, text: text, modifiers: modifiers || 0, matches: () => false }
        }

        function test_handleKey_data() {
            return [
                { tag: "digit", ev: key(Qt.Key_5, "5"), handled: true, text: "125" },
                { tag: "accented letter", ev: key(Qt.Key_E, "é"), handled: true, text: "12é" },
                { tag: "at sign", ev: key(Qt.Key_At, "@"), handled: true, text: "12@" },
                { tag: "with ctrl", ev: key(Qt.Key_5, "5", Qt.ControlModifier), handled: false, text: "12" },
                { tag: "with alt", ev: key(Qt.Key_A, "a", Qt.AltModifier), handled: false, text: "12" },
                { tag: "backspace", ev: key(Qt.Key_Backspace, "\b"), handled: true, text: "1" },
                { tag: "escape clears", ev: key(Qt.Key_Escape, ""), handled: true, text: "" },
                { tag: "other sign", ev: key(Qt.Key_Dollar, "$"), handled: false, text: "12" },
                { tag: "function key", ev: key(Qt.Key_F5, ""), handled: false, text: "12" }
            ]
        }

        function test_handleKey(data) {
            const page = createTemporaryObject(dialerComponent, top)
            page.number = "12"
            compare(page.handleKey(data.ev), data.handled)
            compare(page.number, data.text)
            compare(fakeCore.sent.filter(s => s[0] === "dial").length, 0)
        }

        function test_enterCallsOnlyOutsideTheField() {
            const page = createTemporaryObject(dialerComponent, top)
            page.number = "5145550100"
            page.focusNumber()
            verify(page.handleKey(key(Qt.Key_Return, "\r")))
            compare(fakeCore.sent.filter(s => s[0] === "dial").length, 0, "the field's accepted signal calls")
            top.forceActiveFocus()
            verify(page.handleKey(key(Qt.Key_Enter, "\r")))
            compare(fakeCore.sent.filter(s => s[0] === "dial"), [["dial", "5145550100", "", ""]])
            compare(page.number, "")
        }

        function test_digitsGoOutAsTonesDuringACall() {
            const page = createTemporaryObject(dialerComponent, top, { keysToDtmf: true })
            const tones = []
            page.dtmfKey.connect((k) => tones.push(k))
            page.focusNumber()
            keyClick(Qt.Key_5)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_NumberSign, Qt.ShiftModifier)
            compare(tones, ["5", "#"])
            compare(page.number, "a", "a letter still types")
            // The on-screen keypad still types into the field.
            mouseClick(findChild(page, "key-5"))
            compare(page.number, "a5")
            compare(tones.length, 2)
        }

        function test_autoLine_data() {
            const l = (account, state) => ({ account: account, state: state, label: account })
            return [
                { tag: "none", lines: [], def: "", line: "" },
                { tag: "one unregistered", lines: [l("a", "registering")], def: "", line: "a" },
                { tag: "default registered", lines: [l("a", "registered"), l("b", "registered")], def: "b", line: "b" },
                { tag: "default down", lines: [l("a", "registered"), l("b", "failed")], def: "b", line: "a" },
                { tag: "none registered", lines: [l("a", "failed"), l("b", "failed")], def: "b", line: "a" }
            ]
        }

        function test_autoLine(data) {
            fakeCore.lines = data.lines
            fakeCore.defaultLine = data.def
            const page = createTemporaryObject(dialerComponent, top)
            compare(page.autoLine, data.line)
            compare(page.callLine, data.line)
            fakeCore.defaultLine = ""
        }
    }

    TestCase {
        name: "CallerIdDialog"
        when: windowShown

        function init() {
            fakeCore.sent = []
        }

        function ask(extra) {
            return Object.assign({ to: "911", account: "a", pick: "5145550100", ask: true,
                                   choices: [{ number: "5145550100", main: true, e911: true },
                                             { number: "5145550101", main: false, e911: true,
                                               address: "1 Main St", label: "Annex" }] }, extra)
        }

        function test_left_data() {
            return [
                { tag: "absent", ms: undefined, left: 5 },
                { tag: "zero", ms: 0, left: 5 },
                { tag: "short", ms: 400, left: 1 },
                { tag: "half up", ms: 2500, left: 3 },
                { tag: "below half", ms: 2499, left: 2 }
            ]
        }

        function test_left(data) {
            const d = createTemporaryObject(callerIdComponent, top)
            d.openFor(ask({ emergency: false, wait_ms: data.ms }))
            compare(d.left, data.left)
        }

        function test_go_data() {
            return [
                { tag: "emergency main", emergency: true, number: "5145550100", cid: "" },
                { tag: "emergency other", emergency: true, number: "5145550101", cid: "5145550101" },
                { tag: "plain main", emergency: false, number: "5145550100", cid: "5145550100" }
            ]
        }

        function test_go(data) {
            const d = createTemporaryObject(callerIdComponent, top)
            d.openFor(ask({ emergency: data.emergency }))
            d.go(data.number)
            d.go("5145550101")
            compare(fakeCore.sent, [["dialWith", "911", "a", data.cid]])
            verify(d.done)
        }

        function test_countdownCallsOnce() {
            const d = createTemporaryObject(callerIdComponent, top)
            d.openFor(ask({ emergency: true, wait_ms: 1000 }))
            tryCompare(fakeCore.sent, "length", 1, 3000)
            compare(fakeCore.sent[0], ["dialWith", "911", "a", ""])
            wait(1200)
            compare(fakeCore.sent.length, 1)
        }

        function test_emergencyIgnoresEscape() {
            const d = createTemporaryObject(callerIdComponent, top)
            d.openFor(ask({ emergency: true }))
            tryCompare(d, "opened", true)
            keyClick(Qt.Key_Escape)
            verify(d.visible)
            d.go("5145550101")
            tryCompare(d, "visible", false)
        }

        function test_cancelPlacesNothing() {
            const d = createTemporaryObject(callerIdComponent, top)
            d.openFor(ask({ emergency: false, to: "5145559999" }))
            tryCompare(d, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(d, "visible", false)
            verify(d.done)
            d.go("5145550100")
            compare(fakeCore.sent, [])
        }
    }
}
