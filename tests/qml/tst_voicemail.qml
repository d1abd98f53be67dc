import QtQuick
import QtTest
import OrKiv

// The voicemail page's formatting functions and its slot matching, over a
// stand-in bridge and store.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeCore

        property string language: "en"
        property var lines: []
        property int voicemailNew: 0
        property var calls: []
        function callVoicemail(account) { calls.push(["callVoicemail", account]) }
        function prettyNumber(n) {
            const d = n.replace(/[^0-9]/g, "").replace(/^1(?=[0-9]{10}$)/, "")
            return d.length === 10 ? "(" + d.slice(0, 3) + ") " + d.slice(3, 6) + "-" + d.slice(6) : n
        }
        function probe(name, map) { }
    }

    QtObject {
        id: fakeStore

        property bool available: true
        property bool loading: false
        property int line: 0
        property var messages: ListModel { }
        property string error: ""
        property string playingId: ""
        property bool paused: false
        property int positionMs: 0
        property int durationMs: 0
        property var greetings: []
        property var activeSlot: undefined
        property bool hasName: false
        property int maxSeconds: 120
        property string draftState: "idle"
        property int draftMs: 0
        property real draftLevel: 0
        property string draftError: ""
        property var calls: []
        function refresh() { }
        function loadGreetings() { }
        function setActive(slot) { calls.push(["setActive", slot]) }
        function importFile(url) { calls.push(["importFile", String(url)]) }
    }

    Component {
        id: pageComponent
        VoicemailPage { width: 900; height: 700; core: fakeCore; store: fakeStore }
    }

    TestCase {
        name: "VoicemailPage"
        when: windowShown

        property var page: null

        function init() {
            fakeCore.language = "en"
            fakeStore.calls = []
            fakeStore.greetings = []
            fakeStore.activeSlot = undefined
            page = createTemporaryObject(pageComponent, top)
        }

        function test_mmss_data() {
            return [
                { tag: "zero", ms: 0, text: "0:00" },
                { tag: "half up", ms: 59500, text: "1:00" },
                { tag: "just under half", ms: 59499, text: "0:59" },
                { tag: "past a minute", ms: 61000, text: "1:01" },
                { tag: "an hour", ms: 3600000, text: "60:00" },
                { tag: "missing", ms: undefined, text: "0:00" },
                { tag: "not a number", ms: "abc", text: "0:00" }
            ]
        }

        function test_mmss(data) {
            compare(page.mmss(data.ms), data.text)
        }

        function test_when() {
            const now = new Date()
            const today = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 9, 5)
            const yesterday = new Date(today.getTime() - 24 * 3600 * 1000)
            const en = Qt.locale("en_CA")
            compare(page.when(today.toISOString()), today.toLocaleTimeString(en, Locale.ShortFormat))
            compare(page.when(yesterday.toISOString()), yesterday.toLocaleString(en, Locale.ShortFormat))
            verify(page.when(yesterday.toISOString()) !== page.when(today.toISOString()))
            compare(page.when("not a date"), "")
            compare(page.when(undefined), "")
            compare(page.when(""), "")
            fakeCore.language = "fr"
            compare(page.when(yesterday.toISOString()), yesterday.toLocaleString(Qt.locale("fr_CA"), Locale.ShortFormat))
        }

        function test_errorText_data() {
            return [
                { tag: "empty", code: "", text: "" },
                { tag: "unreachable", code: "unreachable", text: "Voicemail can't be reached right now." },
                { tag: "silence", code: "silence", text: "Nothing was heard. Check the microphone and try again." },
                { tag: "unsupported", code: "unsupported", text: "This file can't be used: choose a WAV file." },
                { tag: "too_long", code: "too_long", text: "This greeting is too long (2 minutes at most)." },
                { tag: "rate_limited", code: "rate_limited", text: "Too many changes: try again in a moment." },
                { tag: "other", code: "device_error", text: "Something went wrong (device_error)." },
                // The core's own codes read as sentences, not as "(invalid)".
                { tag: "invalid", code: "invalid", text: "Voicemail didn't accept this request. Try again." },
                { tag: "failed", code: "failed", text: "Voicemail couldn't do that. Try again." },
                { tag: "busy", code: "busy", text: "Voicemail is busy: try again in a moment." },
                { tag: "no_storage", code: "no_storage", text: "The recording couldn't be kept on this computer." },
                { tag: "network", code: "network", text: "Voicemail can't be reached right now." }
            ]
        }

        function test_errorText(data) {
            compare(page.errorText(data.code), data.text)
        }

        // Slots match by their text form, whichever form the service sends.
        function test_sameSlot_data() {
            return [
                { tag: "text and number", a: "2", b: 2, same: true },
                { tag: "text and text", a: "2", b: "2", same: true },
                { tag: "number and text", a: 2, b: "2", same: true },
                { tag: "null", a: "2", b: null, same: false },
                { tag: "undefined", a: undefined, b: "2", same: false },
                { tag: "other text", a: "2", b: "x", same: false },
                { tag: "other number", a: "2", b: 3, same: false }
            ]
        }

        function test_sameSlot(data) {
            compare(page.sameSlot(data.a, data.b), data.same)
        }

        // The cards follow the store's active slot by text form, and a click on
        // a slot that is no whole number asks for nothing.
        function test_cardsCheckByTextForm_data() {
            return [
                { tag: "text slots, number active", slots: ["1", "2"], active: 2 },
                { tag: "number slots, text active", slots: [1, 2], active: "2" },
                { tag: "number slots, number active", slots: [1, 2], active: 2 }
            ]
        }

        function test_cardsCheckByTextForm(data) {
            page.tab = 1
            fakeStore.greetings = data.slots.map(s => ({ slot: s, duration_ms: 4000 }))
            fakeStore.activeSlot = data.active
            compare(page.greetingCards.count, 2)
            const first = page.greetingCards.itemAt(0), second = page.greetingCards.itemAt(1)
            verify(!first.radio.checked)
            verify(second.radio.checked)
            verify(second.nameText.font.bold)
            verify(!first.nameText.font.bold)
            verify(!page.defaultChoice.checked)
            compare(second.nameText.text, "Greeting 2")
            fakeStore.activeSlot = null
            verify(page.defaultChoice.checked)
            verify(!second.radio.checked)
        }

        function test_activateTakesWholeNumbersOnly() {
            page.activate("3")
            page.activate(2)
            page.activate("x")
            page.activate("1.5")
            page.activate(null)
            compare(fakeStore.calls, [["setActive", 3], ["setActive", 2]])
        }

        function test_slotNameAndCaller() {
            compare(page.slotName("name"), "Your name")
            compare(page.slotName(4), "Greeting 4")
            compare(page.callerOf("5145550100"), { name: "", number: "5145550100" })
            compare(page.callerOf({ name: "Ana" }), { name: "Ana", number: "" })
            compare(page.callerOf(null), { name: "", number: "" })
        }

        // Callers' numbers read as in the history, not as bare digits.
        function test_callerNumbersAreFormatted() {
            fakeStore.messages.append({ id: "m1", line: 1, from: "15145550199", received_at: "",
                                        duration_ms: 5000, read: true, saved: false })
            tryVerify(() => find(page, c => c.text === "(514) 555-0199" && c.visible) !== null)
            verify(find(page, c => c.text === "15145550199") === null)
            fakeStore.messages.clear()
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
            if (item.contentItem && item.contentItem !== item)
                return find(item.contentItem, test)
            return null
        }

        function test_lineLookups() {
            fakeCore.lines = [{ line: 0, label: "Manual", account: "manual" },
                              { line: 2, label: "Office", account: "prov:b" },
                              { line: 1, label: "Home", account: "prov:a" }]
            compare(page.boxes.length, 2)
            verify(page.multiLine)
            compare(page.lineLabel(1), "Home")
            compare(page.lineAccount(2), "prov:b")
            compare(page.lineAccount(0), "")
            compare(page.lineLabel(7), "")
            fakeCore.lines = []
        }

        function test_fileAcceptedImports() {
            // Any file that exists will do: the dialog checks that, the page does not.
            const file = Qt.resolvedUrl("tst_voicemail.qml")
            page.fileDialog.dialog.selectedFile = file
            page.fileDialog.dialog.accepted()
            compare(fakeStore.calls, [["importFile", String(file)]])
        }
    }
}
