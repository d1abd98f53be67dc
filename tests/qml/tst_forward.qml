import QtQuick
import QtTest
import OrKiv

// The call-elsewhere and forward banners and the call forwarding dialog over
// a stand-in bridge: texts, what is sent, and the answers of the core.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeCore

        signal forwardResult(bool ok, string error)

        property var forwards: []
        property var callElsewhere: ({})
        property var sent: []
        function probing() { return false }
        function probe(name, map) { }
        function setForward(account, mode, to, confirm) { sent.push([account, mode, to, confirm]) }
        function takeCallHere(account) { sent.push(["take", account]) }
    }

    Component {
        id: elsewhereComponent
        CallElsewhereBanner { core: fakeCore; width: 700 }
    }

    Component {
        id: bannerComponent
        ForwardBanner { core: fakeCore; width: 700 }
    }

    Component {
        id: dialogComponent
        ForwardDialog { core: fakeCore }
    }

    readonly property var lineA: ({ account: "a", label: "Desk", mode: "off", to: "", supported: true })
    readonly property var lineB: ({ account: "b", label: "Annex", mode: "external", to: "5145551234",
                                    confirm: true, supported: true })
    readonly property var lineC: ({ account: "c", label: "Lab", mode: "internal", to: "204", supported: false })

    TestCase {
        name: "CallElsewhereBanner"
        when: windowShown

        function test_shownOnlyWithALineAndTheGate() {
            fakeCore.callElsewhere = ({})
            const b = createTemporaryObject(elsewhereComponent, top)
            verify(!b.visible)
            compare(b.height, 0)
            fakeCore.callElsewhere = { account: "a", label: "Bob Roy (5145550142)" }
            verify(b.visible)
            verify(b.height > 0)
            b.shown = false
            verify(!b.visible)
            compare(b.height, 0)
            fakeCore.callElsewhere = ({})
        }
    }

    TestCase {
        name: "ForwardBanner"
        when: windowShown

        function test_pretty_data() {
            return [
                { tag: "ten", n: "5145551234", out: "514-555-1234" },
                { tag: "eleven", n: "15145551234", out: "15145551234" },
                { tag: "extension", n: "204", out: "204" },
                { tag: "empty", n: "", out: "" }
            ]
        }

        function test_pretty(data) {
            const b = createTemporaryObject(bannerComponent, top)
            compare(b.pretty(data.n), data.out)
        }

        function test_describe_data() {
            return [
                { tag: "external", fw: { mode: "external", to: "5145551234" }, named: false,
                  text: "Your calls also ring at 514-555-1234." },
                { tag: "key press", fw: { mode: "external", to: "5145551234", confirm: true }, named: false,
                  text: "Your calls also ring at 514-555-1234 (key press to answer)." },
                { tag: "not confirmed", fw: { mode: "external", to: "5145551234", assumed: true }, named: false,
                  text: "Your calls also ring at 514-555-1234. (not confirmed by the server)" },
                { tag: "extension", fw: { mode: "internal", to: "2045551234" }, named: false,
                  text: "Your calls are forwarded to extension 2045551234." },
                { tag: "named", fw: { mode: "internal", to: "204", label: "Annex" }, named: true,
                  text: "Line Annex: Your calls are forwarded to extension 204." }
            ]
        }

        function test_describe(data) {
            fakeCore.forwards = data.named ? [top.lineA, top.lineB] : [top.lineB]
            const b = createTemporaryObject(bannerComponent, top)
            compare(b.describe(data.fw), data.text)
        }

        function test_rowsFollowTheForwardedLines() {
            fakeCore.forwards = []
            const b = createTemporaryObject(bannerComponent, top)
            verify(!b.visible)
            compare(b.height, 0)
            fakeCore.forwards = [top.lineA]
            verify(!b.visible, "a line that is not forwarded shows nothing")
            fakeCore.forwards = [top.lineA, top.lineB, top.lineC]
            verify(b.visible)
            compare(b.on.map(f => f.account), ["b", "c"])
            b.shown = false
            verify(!b.visible)
            compare(b.height, 0)
        }
    }

    SignalSpy { id: closedSpy; signalName: "closed" }

    TestCase {
        name: "ForwardDialog"
        when: windowShown

        function init() {
            fakeCore.sent = []
            fakeCore.forwards = [top.lineA, top.lineB, top.lineC]
        }

        function dialogOn(account) {
            const d = createTemporaryObject(dialogComponent, top)
            d.openNow(account)
            tryCompare(d, "opened", true)
            return d
        }

        function field(d, name) { return findChild(d.contentItem, name) }

        function test_external_data() {
            return [
                { tag: "+1 and brackets", typed: "+1 (514) 555-1234", to: "5145551234" },
                { tag: "dots", typed: "514.555.1234", to: "5145551234" },
                { tag: "blanks and 1", typed: "1 514 555 1234", to: "5145551234" },
                { tag: "hyphens", typed: "514-555-1234", to: "5145551234" },
                { tag: "seven digits", typed: "555-1234", to: null },
                { tag: "eleven not 1", typed: "25145551234", to: null },
                { tag: "a letter", typed: "514555123a", to: null }
            ]
        }

        function test_external(data) {
            const d = dialogOn("a")
            d.mode = "external"
            field(d, "number").text = data.typed
            d.save()
            if (data.to === null) {
                compare(d.error, "Enter a 10-digit number, e.g. 514-555-1234.")
                compare(fakeCore.sent.length, 0)
                verify(!d.saving)
                field(d, "number").text += "1"
                compare(d.error, "", "typing removes the message")
            } else {
                compare(fakeCore.sent, [["a", "external", data.to, false]])
                verify(d.saving)
                compare(field(d, "saveButton").text, "Saving…")
                verify(!field(d, "saveButton").enabled)
            }
        }

        function test_extension_data() {
            return [
                { tag: "three between blanks", typed: "  204 ", to: "204" },
                { tag: "six", typed: "123456", to: "123456" },
                { tag: "one", typed: "7", to: null },
                { tag: "seven", typed: "1234567", to: null }
            ]
        }

        function test_extension(data) {
            const d = dialogOn("a")
            d.mode = "internal"
            field(d, "extension").text = data.typed
            d.save()
            if (data.to === null) {
                compare(d.error, "Enter an extension number.")
                compare(fakeCore.sent.length, 0)
            } else {
                compare(fakeCore.sent, [["a", "internal", data.to, false]])
            }
        }

        function test_offSendsNothingToCheck() {
            const d = dialogOn("b")
            d.mode = "off"
            d.save()
            compare(fakeCore.sent, [["b", "off", "", false]])
        }

        function test_tickIsSentOnlyToANumber() {
            const d = dialogOn("a")
            d.mode = "external"
            field(d, "confirmKey").checked = true
            field(d, "extension").text = "204"
            d.mode = "internal"
            d.save()
            compare(fakeCore.sent, [["a", "internal", "204", false]])
        }

        function test_reopeningFillsTheControls() {
            let d = dialogOn("b")
            compare(d.mode, "external")
            compare(field(d, "number").text, "514-555-1234")
            verify(field(d, "confirmKey").checked)
            verify(!field(d, "extension").visible)
            compare(d.at(field(d, "linePick")) !== null, true, "two lines or more: the line row")
            d.close()
            d = dialogOn("c")
            compare(d.mode, "internal")
            compare(field(d, "extension").text, "204")
            compare(field(d, "number").text, "")
            verify(!field(d, "confirmKey").checked)
        }

        function test_noLineGiven_data() {
            return [
                { tag: "first forwarded", forwards: [top.lineA, top.lineC, top.lineB], account: "c", row: true },
                { tag: "first line", forwards: [top.lineA], account: "a", row: false },
                { tag: "no line", forwards: [], account: "", row: false }
            ]
        }

        function test_noLineGiven(data) {
            fakeCore.forwards = data.forwards
            const d = dialogOn("")
            compare(d.account, data.account)
            compare(d.at(field(d, "linePick")) !== null, data.row, "the line row only for two lines or more")
        }

        function test_warningFollowsSupported() {
            const d = dialogOn("c")
            const warning = field(d, "warning")
            compare(warning.text, "The server doesn't report the forward state: it will be set with the **10x codes, without confirmation.")
            verify(warning.visible)
            fakeCore.forwards = [top.lineA, top.lineB, Object.assign({}, top.lineC, { supported: true })]
            verify(!warning.visible)
            d.close()
            fakeCore.forwards = [{ account: "x", mode: "off" }]
            d.openNow("x")
            verify(!warning.visible, "an absent flag is not false")
        }

        function test_answers_data() {
            return [
                { tag: "busy", code: "busy", text: "Finish the current call first." },
                { tag: "self", code: "self", text: "You can't forward a line to itself." },
                { tag: "invalid_number", code: "invalid_number", text: "This number isn't valid." },
                { tag: "no_account", code: "no_account", text: "The forward couldn't be changed (no_account)." }
            ]
        }

        function test_answers(data) {
            const d = dialogOn("a")
            d.mode = "external"
            field(d, "number").text = "5145551234"
            d.save()
            fakeCore.forwardResult(false, data.code)
            compare(d.error, data.text)
            verify(!d.saving)
            verify(d.opened)
            compare(field(d, "saveButton").text, "Save")
        }

        function test_onlyEscapeAndCancelClose() {
            const d = dialogOn("a")
            mouseClick(top, 5, 5)
            wait(50)
            verify(d.opened, "an outside click leaves it open")
            keyClick(Qt.Key_Escape)
            tryCompare(d, "visible", false)
        }

        function test_successCloses() {
            const d = dialogOn("a")
            d.save()
            fakeCore.forwardResult(true, "")
            tryCompare(d, "visible", false)
        }

        // An answer that belongs to a Save given up with Cancel, or to the
        // banner's "Turn off", finds the reopened dialog not waiting.
        function test_lateAnswerAfterCancelChangesNothing() {
            const d = dialogOn("a")
            d.mode = "external"
            field(d, "number").text = "5145551234"
            d.save()
            d.close()
            tryCompare(d, "visible", false)
            d.openNow("b")
            tryCompare(d, "opened", true)
            fakeCore.forwardResult(false, "busy")
            compare(d.error, "")
            fakeCore.forwardResult(true, "")
            wait(50)
            verify(d.visible, "still open")
            compare(field(d, "number").text, "514-555-1234")
        }
    }
}
