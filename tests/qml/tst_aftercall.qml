import QtQuick
import QtTest
import OrKiv

// The after-call panel over a stand-in bridge: what it shows for known,
// unknown, extension and spam numbers, when it asks "Who was this?", how the
// note is saved, what the actions hand to the bridge, and the idle close.
Item {
    id: top

    width: 500
    height: 900

    QtObject {
        id: fakeCore

        property var memo: ({})
        property var contacts: ({ count: 0 })
        property int spamRevision: 0
        property int placesRevision: 0
        property string language: "en"
        property bool smsEnabled: true
        property bool chatEnabled: true
        property string memoPlaying: ""
        property string memoVoices: ""
        property var known: ({})      // number -> contact record
        property var notes: ({})
        property var spams: ({})
        property var clips: ({})      // history id -> clip
        property var settings: ({})
        property var calls: []
        function memoUnknown(n) { return n.replace(/[^0-9*#]/g, "").length >= 7 && !known[n] }
        function memoNoteFor(n) { return notes[n] || "" }
        function memoClipOfCall(id) { return clips[id] || ({}) }
        function memoClipFor(n) { return ({}) }
        function setMemoNote(n, text) { calls.push(["note", n, text]) }
        function stopMemo() { calls.push(["stop"]) }
        function setting(key, fallback) { return key in settings ? settings[key] : fallback }
        function displayFor(n, name) { return known[n] ? known[n].name : name }
        function prettyNumber(n) { return n.length === 10 ? "(" + n.slice(0, 3) + ") " + n.slice(3, 6) + "-" + n.slice(6) : n }
        function formatWhen(t, lang) { return "at " + t }
        function formatDuration(s, lang) { return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0") }
        function placeOf(n) { return "" }
        function spamOf(n) { return spams[n] || "" }
        function spamReportable(n) { return n.replace(/[^0-9]/g, "").length >= 10 }
        function unmarkSpam(n) { calls.push(["unmark", n]) }
        function newContact(n, name) { return ({ first: name, phones: [{ number: n, type: "work" }] }) }
        function contactFor(n) { return known[n] ? known[n] : ({}) }
        function lineForNumber(n) { return "line-last-in" }
        function dial(n, line) { calls.push(["dial", n, line]) }
        function saveContact(c) { }
        function probing() { return false }
        function probe(name, map) { }
    }

    Component {
        id: panelComponent
        AfterCallPanel {
            core: fakeCore
            width: 380
            height: top.height
        }
    }

    SignalSpy { id: smsSpy; signalName: "smsRequested" }
    SignalSpy { id: chatSpy; signalName: "chatRequested" }

    TestCase {
        name: "AfterCallPanel"
        when: windowShown

        function init() {
            fakeCore.calls = []
            fakeCore.known = { "5145550100": { name: "Marie Tremblay", phones: [] } }
            fakeCore.notes = {}
            fakeCore.spams = {}
            fakeCore.clips = {}
            fakeCore.settings = {}
            fakeCore.smsEnabled = true
            fakeCore.chatEnabled = true
            fakeCore.memo = ({})
        }

        function panel() {
            return createTemporaryObject(panelComponent, top)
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
            if (item.contentItem && item.contentItem !== item) {
                const r = find(item.contentItem, test)
                if (r)
                    return r
            }
            return null
        }

        function button(p, caption) {
            const b = find(p, c => c.caption === caption && c.iconName !== undefined)
            return b
        }
        function shown(p, caption) {
            const b = button(p, caption)
            return !!b && b.visible
        }
        function textShown(p, t) {
            const x = find(p, c => c.text === t && c.font !== undefined && c.visible)
            return !!x
        }

        function test_statusAndTimeLine_data() {
            return [
                { tag: "answered 75 s", row: { number: "5145550100", dir: "in", duration: 75, started: 1000 },
                  status: "Call ended", time: "at 1000  ·  1:15" },
                { tag: "declined", row: { number: "5145550100", dir: "in", duration: 0, started: 1000 },
                  status: "No answer", time: "at 1000" },
                { tag: "no start", row: { number: "5145550100", dir: "out", duration: 0 },
                  status: "No answer", time: "" },
            ]
        }
        function test_statusAndTimeLine(data) {
            const p = panel()
            p.show(data.row)
            verify(textShown(p, data.status))
            if (data.time !== "")
                verify(textShown(p, data.time))
            else
                verify(!textShown(p, "at 1000"))
        }

        function test_contactNumber() {
            const p = panel()
            p.show({ number: "5145550100", name: "MARIE T", dir: "in", duration: 10, started: 5 })
            compare(p.name, "Marie Tremblay")
            verify(p.named)
            verify(textShown(p, "Marie Tremblay"))
            verify(textShown(p, "(514) 555-0100"))
            verify(!p.unknown)
            verify(shown(p, "Contact"))
            verify(!shown(p, "Spam"))
            verify(!p.asking)
            button(p, "Contact").clicked()
            verify(p.touched)
            tryCompare(p.editor, "opened", true)
        }

        function test_unknownNumberAsksAndOffersSpam() {
            const p = panel()
            p.show({ number: "4385550199", name: "4385550199", dir: "in", duration: 20, started: 5 })
            verify(!p.named)
            verify(textShown(p, "(438) 555-0199"))
            verify(textShown(p, "#"))
            verify(shown(p, "Add contact"))
            verify(shown(p, "Spam"))
            verify(shown(p, "Text"))
            verify(!shown(p, "Message"))
            verify(p.asking)
            verify(p.note.visible)
        }

        function test_sipNameShowsItsLetter() {
            const p = panel()
            p.show({ number: "bob", name: "bob", dir: "in", duration: 20, started: 5 })
            verify(!p.named)
            verify(textShown(p, "B"))
            verify(!textShown(p, "#"))
        }

        // A caller known by a SIP name is no contact's: "Contact" drafts a
        // new one that carries the name as its number.
        function test_contactOfASipNameCarriesIt() {
            const p = panel()
            p.show({ number: "bob", name: "bob", dir: "in", duration: 20, started: 5 })
            verify(!p.unknown)
            button(p, "Contact").clicked()
            tryCompare(p.editor, "opened", true)
            compare(p.editor.phones.length, 1)
            compare(p.editor.phones[0].number, "bob")
        }

        // A contact's number still opens that contact.
        function test_contactOfAKnownNumberOpensIt() {
            fakeCore.known = { "5145550100": { id: "k1", first_name: "Marie", name: "Marie Tremblay",
                                               phones: [{ type: "mobile", number: "5145550100" }] } }
            const p = panel()
            p.show({ number: "5145550100", name: "", dir: "in", duration: 20, started: 5 })
            button(p, "Contact").clicked()
            tryCompare(p.editor, "opened", true)
            compare(p.editor.contact.id, "k1")
        }

        function test_askingRule_data() {
            return [
                { tag: "ask on", ask: true, note: "", clip: false, asking: true },
                { tag: "ask off", ask: false, note: "", clip: false, asking: false },
                { tag: "ask off, note", ask: false, note: "Plumber", clip: false, asking: true },
                { tag: "ask off, clip", ask: false, note: "", clip: true, asking: true },
            ]
        }
        function test_askingRule(data) {
            fakeCore.settings = { "calls.memo_ask": data.ask }
            if (data.note !== "")
                fakeCore.notes = { "4385550199": data.note }
            const p = panel()
            p.show({ id: "c1:99", number: "4385550199", dir: "in", duration: 3 })
            if (data.clip) {
                compare(p.asking, false)
                // The core finishes the clip after the call ended.
                fakeCore.clips = { "c1:99": { id: "clip7", seconds: 4 } }
                fakeCore.memo = ({})
            }
            compare(p.asking, data.asking)
            compare(p.note.text, data.note)
        }

        function test_extension() {
            fakeCore.known = {}
            const p = panel()
            p.show({ number: "4021", dir: "out", duration: 30 })
            verify(!p.unknown)
            verify(p.extension)
            verify(!p.asking)
            verify(!shown(p, "Spam"))
            verify(!shown(p, "Text"))
            verify(shown(p, "Message"))
            verify(shown(p, "Contact"))
            chatSpy.target = p
            chatSpy.clear()
            button(p, "Message").clicked()
            compare(chatSpy.count, 1)
            compare(chatSpy.signalArguments[0][0], "4021")
            compare(p.number, "")
        }

        function test_markedSpamOnlyUnmarks() {
            fakeCore.spams = { "4385550199": "mine" }
            const p = panel()
            p.show({ number: "4385550199", dir: "in", duration: 3 })
            verify(shown(p, "Not spam"))
            verify(!shown(p, "Spam"))
            button(p, "Not spam").clicked()
            verify(p.touched)
            compare(fakeCore.calls[fakeCore.calls.length - 1], ["unmark", "4385550199"])
            fakeCore.spams = {}
            fakeCore.spamRevision++
            verify(!shown(p, "Not spam"))
            verify(shown(p, "Spam"))
        }

        function test_callBackLine_data() {
            return [
                { tag: "incoming uses its line", dir: "in", account: "line2", line: "line2" },
                { tag: "outgoing uses last-in line", dir: "out", account: "line2", line: "line-last-in" },
            ]
        }
        function test_callBackLine(data) {
            const p = panel()
            p.show({ number: "4385550199", dir: data.dir, account: data.account, duration: 3 })
            button(p, "Call back").clicked()
            compare(p.number, "")
            const c = fakeCore.calls
            compare(c[c.length - 1], ["dial", "4385550199", data.line])
        }

        function test_textClosesThenSignals() {
            const p = panel()
            smsSpy.target = p
            smsSpy.clear()
            p.show({ number: "4385550199", dir: "in", duration: 3 })
            button(p, "Text").clicked()
            compare(smsSpy.count, 1)
            compare(smsSpy.signalArguments[0][0], "4385550199")
            compare(p.number, "")
        }

        function test_noteSavedOnCloseOnlyWhenChanged() {
            fakeCore.notes = { "4385550199": "Plumber" }
            const p = panel()
            p.show({ number: "4385550199", dir: "in", duration: 3 })
            p.note.text = "  Plumber "
            p.close()
            verify(!fakeCore.calls.some(x => x[0] === "note"))
            p.show({ number: "4385550199", dir: "in", duration: 3 })
            p.note.text = "Plumber, call back Monday"
            p.close()
            verify(fakeCore.calls.some(x => x[0] === "note" && x[2] === "Plumber, call back Monday"))
        }

        function test_secondCallSavesFirstNoteAndResets() {
            const p = panel()
            p.show({ number: "4385550199", dir: "in", duration: 3 })
            p.touched = true
            p.note.text = "Jean"
            p.show({ number: "4385550222", dir: "in", duration: 3 })
            verify(fakeCore.calls.some(x => x[0] === "note" && x[1] === "4385550199" && x[2] === "Jean"))
            compare(p.touched, false)
            compare(p.note.text, "")
            compare(p.number, "4385550222")
        }

        function test_noteFocusTouchesAndBlurSaves() {
            const p = panel()
            p.show({ number: "4385550199", dir: "in", duration: 3 })
            p.note.forceActiveFocus()
            verify(p.touched)
            p.note.text = "Roofer"
            p.forceActiveFocus()
            verify(fakeCore.calls.some(x => x[0] === "note" && x[2] === "Roofer"))
        }

        function test_idleCloseOnlyWhenUntouched() {
            const p = panel()
            p.idleMs = 50
            p.show({ number: "4385550199", dir: "in", duration: 3 })
            tryCompare(p, "number", "", 2000)
            p.show({ number: "4385550199", dir: "in", duration: 3 })
            p.note.forceActiveFocus()
            verify(p.touched)
            // The timer fires for a touched panel too; the panel must stay.
            tryCompare(p.idleTimer, "running", false, 2000)
            compare(p.number, "4385550199")
        }

        // Closing, by itself or by hand, stops the call's own clip only: a
        // clip the user plays elsewhere goes on.
        function test_closeStopsOnlyItsOwnClip_data() {
            return [
                { tag: "another clip plays", playing: "k-history", stops: false },
                { tag: "nothing plays", playing: "", stops: false },
                { tag: "its own clip plays", playing: "k-call", stops: true },
            ]
        }
        function test_closeStopsOnlyItsOwnClip(data) {
            fakeCore.clips = { "c1:1000": { id: "k-call", seconds: 5 } }
            fakeCore.memo = ({ n: 1 })
            fakeCore.memoPlaying = data.playing
            const p = panel()
            p.idleMs = 50
            p.show({ id: "c1:1000", number: "4385550199", dir: "in", duration: 3 })
            tryCompare(p, "number", "", 2000)
            compare(fakeCore.calls.some(x => x[0] === "stop"), data.stops)
            fakeCore.memoPlaying = ""
        }

        function test_titleKeepsNameWhenContactSaved() {
            fakeCore.known = {}
            const p = panel()
            p.show({ number: "4385550199", name: "Jean Roy", dir: "in", duration: 3 })
            compare(p.name, "Jean Roy")
            verify(p.unknown)
            fakeCore.known = { "4385550199": { name: "Jean-Pierre Roy" } }
            fakeCore.contacts = ({ count: 1 })
            verify(!p.unknown)
            compare(p.name, "Jean Roy")
            verify(shown(p, "Contact"))
        }
    }
}
