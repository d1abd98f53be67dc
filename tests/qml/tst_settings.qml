import QtQuick
import QtTest
import OrKiv

// The settings page's lock-aware rows, its About section and the suggestions
// dialog over a stand-in bridge and updater.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeCore

        signal suggestionSent(bool ok, string ref, string code)

        property var settings: ({})
        property string mode: "manual"
        property string language: "en"
        property string appVersion: "0.1.92"
        property var accounts: ListModel { }
        property var lines: []
        property var forwards: []
        property var syncState: ({})
        property string deviceId: ""
        property string defaultLine: ""
        property bool defaultLineLocked: false
        property bool iamKnown: false
        property bool iamSignedIn: false
        property bool iamPending: false
        property string iamEmail: ""
        property var smsBoxes: []
        property var suggestions: []
        property var audioDevices: ({})
        property var writes: []
        property var sent: []
        property int loads: 0
        property var probes: []

        function setting(key, fallback) {
            const e = settings[key]
            return e === undefined ? fallback : e.v
        }
        function settingLocked(key) {
            const e = settings[key]
            return e !== undefined && (!!e.lock || !e.edit)
        }
        function setSetting(key, value) { writes.push({ key: key, value: value }) }
        function selectAudio(kind, driver, name) { writes.push({ kind: kind, driver: driver, name: name }) }
        function lineName(id) { return id }
        function registrationReason(reason, lang) { return reason }
        function formatWhen(t, lang) { return String(t) }
        function prettyNumber(n) { return n }
        function dataDir() { return "/data" }
        function syncProvisioning() { }
        function resetProvisioning() { }
        function leaveSetup() { }
        function iamLogin() { }
        function iamLogout() { }
        function loadSuggestions() { ++loads }
        function sendSuggestion(kind, title, body) { sent.push([kind, title, body]) }
        function probing() { return false }
        function probe(name, map) { probes.push({ name: name, map: map }) }
    }

    QtObject {
        id: fakeUpdater

        signal notesChanged()

        property string state: "idle"
        property bool enabled: true
        property string version: "0.2.0"
        property int nightMinute: 187
        property int currentCode: 192
        property var checks: []
        property int loads: 0
        function check(reason) { checks.push(reason) }
        function loadNotes() { ++loads }
        function notesBetween(after, upto) { return [{ version: "0.1.92", code: 192, en: ["Faster"] }] }
    }

    Component {
        id: switchComponent
        SettingsPage.SettingSwitch { core: fakeCore; key: "ui.auto_start"; label: "Start" }
    }
    Component {
        id: choiceComponent
        SettingsPage.SettingChoice {
            core: fakeCore
            key: "calls.caller_id_mode"
            label: "Number shown"
            fallback: "remember"
            items: [{ value: "remember", text: "Remember" }, { value: "main", text: "Main" },
                    { value: "ask", text: "Ask" }]
        }
    }
    Component {
        id: deviceComponent
        SettingsPage.DeviceRow { core: fakeCore; kind: "source"; label: "Microphone" }
    }
    Component {
        id: pageComponent
        SettingsPage { width: 900; height: 700; core: fakeCore; updater: fakeUpdater }
    }
    Component {
        id: dialogComponent
        SuggestionsDialog { core: fakeCore }
    }

    // The first item under `item` (children and popup contents) with that object name.
    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = []
        for (let i = 0; i < (item.children || []).length; ++i)
            kids.push(item.children[i])
        if (item.contentItem && item.contentItem !== item)
            kids.push(item.contentItem)
        for (const k of kids) {
            const f = find(k, name)
            if (f)
                return f
        }
        return null
    }

    function lockShown(row) {
        for (let i = 0; i < row.children.length; ++i) {
            const c = row.children[i]
            for (let j = 0; j < (c.children || []).length; ++j) {
                const l = c.children[j]
                if (l.spacing === 4 && l.children.length === 2 && l.visible)
                    return true
            }
        }
        return false
    }

    TestCase {
        name: "SettingRows"
        when: windowShown

        function init() {
            fakeCore.settings = {}
            fakeCore.writes = []
            fakeCore.audioDevices = {}
        }

        // {lock, edit, hide}: the switch goes by `edit` alone, the chooser by lock or edit.
        function test_locks_data() {
            return [
                { tag: "no entry", entry: undefined, switchOn: true, chooserOn: true, shown: true },
                { tag: "free", entry: { v: true, lock: false, edit: true, hide: false },
                  switchOn: true, chooserOn: true, shown: true },
                { tag: "lock with edit", entry: { v: true, lock: true, edit: true, hide: false },
                  switchOn: true, chooserOn: false, shown: true },
                { tag: "no edit", entry: { v: true, lock: true, edit: false, hide: false },
                  switchOn: false, chooserOn: false, shown: true },
                { tag: "hidden", entry: { v: true, lock: false, edit: false, hide: true },
                  switchOn: false, chooserOn: false, shown: false }
            ]
        }

        function test_locks(data) {
            const s = {}
            if (data.entry) {
                s["ui.auto_start"] = data.entry
                s["calls.caller_id_mode"] = Object.assign({}, data.entry, { v: "main" })
            }
            fakeCore.settings = s
            const sw = createTemporaryObject(switchComponent, top)
            const ch = createTemporaryObject(choiceComponent, top)
            compare(sw.toggle.enabled, data.switchOn)
            compare(sw.visible, data.shown)
            if (data.shown)
                compare(top.lockShown(sw), !data.switchOn)
            compare(sw.toggle.checked, data.entry !== undefined)
            compare(ch.chooser.enabled, data.chooserOn)
            compare(top.lockShown(ch), !data.chooserOn)
            // A locked chooser row stays shown even when hidden.
            verify(ch.visible)
            compare(ch.chooser.currentIndex, data.entry ? 1 : 0)
        }

        function test_chooserFallsBackToTheFirstItem() {
            fakeCore.settings = { "calls.caller_id_mode": { v: "sometimes", lock: false, edit: true, hide: false } }
            const ch = createTemporaryObject(choiceComponent, top)
            compare(ch.chooser.displayText, "Remember")
        }

        // A refused write leaves the settings as they were: the control shows
        // the effective value again at once, and a confirmed one follows the map.
        function test_refusedSwitchReturnsAtOnce() {
            const sw = createTemporaryObject(switchComponent, top)
            verify(!sw.toggle.checked)
            mouseClick(sw.toggle)
            compare(fakeCore.writes, [{ key: "ui.auto_start", value: true }])
            verify(!sw.toggle.checked)
            fakeCore.settings = { "ui.auto_start": { v: true, lock: false, edit: true, hide: false } }
            verify(sw.toggle.checked)
            mouseClick(sw.toggle)
            compare(fakeCore.writes[1], { key: "ui.auto_start", value: false })
            verify(sw.toggle.checked)
        }

        function test_refusedChoiceReturnsAtOnce() {
            const ch = createTemporaryObject(choiceComponent, top)
            ch.chooser.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(fakeCore.writes, [{ key: "calls.caller_id_mode", value: "main" }])
            compare(ch.chooser.currentIndex, 0)
            fakeCore.settings = { "calls.caller_id_mode": { v: "ask", lock: false, edit: true, hide: false } }
            compare(ch.chooser.currentIndex, 2)
        }

        function test_deviceRow_data() {
            const mic = (name, driver, description, isDefault) =>
                ({ name: name, driver: driver, description: description, "default": !!isDefault })
            return [
                { tag: "empty list", devices: [], selected: { name: "a", driver: "pulse" },
                  shown: "System default", choices: [] },
                { tag: "no selection", devices: [mic("a", "pulse", "Desk mic")], selected: undefined,
                  shown: "System default", choices: ["Desk mic"] },
                { tag: "selection gone", devices: [mic("a", "pulse", "Desk mic")],
                  selected: { name: "b", driver: "pulse" }, shown: "System default", choices: ["Desk mic"] },
                { tag: "empty description", devices: [mic("hw:1", "alsa", "", true)],
                  selected: { name: "hw:1", driver: "alsa" }, shown: "hw:1 (default)",
                  choices: ["hw:1 (default)"] },
                { tag: "one name, two drivers", devices: [mic("usb", "alsa", "USB (ALSA)"), mic("usb", "pulse", "USB")],
                  selected: { name: "usb", driver: "pulse" }, shown: "USB", choices: ["USB (ALSA)", "USB"],
                  current: 1 }
            ]
        }

        function test_deviceRow(data) {
            fakeCore.audioDevices = data.selected ? { selected: { source: data.selected } } : {}
            const row = createTemporaryObject(deviceComponent, top, { devices: data.devices })
            compare(row.shown, data.shown)
            compare(row.choices, data.choices)
            compare(row.current, data.current !== undefined ? data.current : (data.shown === "System default" ? -1 : 0))
        }

        function test_deviceRowWritesTheChosenDriver() {
            fakeCore.audioDevices = { selected: { source: { name: "usb", driver: "alsa" } } }
            const row = createTemporaryObject(deviceComponent, top, {
                devices: [{ name: "usb", driver: "alsa", description: "USB" },
                          { name: "usb", driver: "pulse", description: "USB (Pulse)" }] })
            const box = row.children[1]
            box.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(fakeCore.writes, [{ kind: "source", driver: "pulse", name: "usb" }])
            compare(row.shown, "USB")
            compare(box.currentIndex, 0)
        }
    }

    TestCase {
        name: "SettingsAbout"
        when: windowShown

        function init() {
            fakeCore.settings = {}
            fakeCore.language = "en"
            fakeCore.probes = []
            fakeUpdater.state = "idle"
            fakeUpdater.enabled = true
            fakeUpdater.loads = 0
        }

        function test_updateStates_data() {
            return [
                { tag: "idle", state: "idle", text: "You have the latest version.", enabled: true },
                { tag: "checking", state: "checking", text: "Checking…", enabled: false },
                { tag: "downloading", state: "downloading", text: "", enabled: false },
                { tag: "available", state: "available", text: "Version 0.2.0 is available.", enabled: true },
                { tag: "ready", state: "ready", text: "Version 0.2.0 is available.", enabled: true },
                { tag: "error", state: "error", text: "Can't reach the update server.", enabled: true }
            ]
        }

        function test_updateStates(data) {
            const page = createTemporaryObject(pageComponent, top)
            fakeUpdater.state = data.state
            compare(top.find(page, "updateStatus").text, data.text)
            compare(top.find(page, "checkUpdates").enabled, data.enabled)
        }

        function test_nightTime_data() {
            return [
                { tag: "en", lang: "en", text: "3:07 AM" },
                { tag: "fr", lang: "fr", text: "3 h 07" }
            ]
        }

        function test_nightTime(data) {
            fakeCore.language = data.lang
            const page = createTemporaryObject(pageComponent, top)
            verify(top.find(page, "nightText").text.indexOf(" " + data.text + ",") > 0,
                   top.find(page, "nightText").text)
        }

        function test_whatsNewOpensOnce() {
            const page = createTemporaryObject(pageComponent, top)
            const button = top.find(page, "whatsNew")
            button.clicked()
            button.clicked()
            compare(fakeUpdater.loads, 2)
            verify(page.notesWanted)
            fakeUpdater.notesChanged()
            fakeUpdater.notesChanged()
            const opened = fakeCore.probes.filter(p => p.name === "notes-dialog")
            tryCompare(opened, "length", 1)
            compare(opened[0].map.title, "What's new")
            verify(!page.notesWanted)
        }

        function test_managedRowsAndRecordingNotice() {
            fakeCore.mode = "managed"
            fakeCore.settings = {
                "media.encryption": { v: "srtp", lock: true, edit: false, hide: false },
                "codecs.audio.opus": { v: true, lock: false, edit: true, hide: false },
                "codecs.audio.pcma": { v: false, lock: false, edit: true, hide: true },
                "diag.call_recording_hours": { v: 48, lock: false, edit: true, hide: false }
            }
            const page = createTemporaryObject(pageComponent, top)
            const shown = page.texts(page)
            verify(shown.indexOf("media.encryption") >= 0)
            verify(shown.indexOf("srtp") >= 0)
            verify(shown.indexOf("codecs.audio.opus") >= 0)
            verify(shown.indexOf("true") >= 0)
            verify(shown.indexOf("codecs.audio.pcma") < 0)
            verify(shown.some(t => t.startsWith("Your calls of the last 48 hours")))
            fakeCore.settings = Object.assign({}, fakeCore.settings,
                                              { "diag.call_recording": { v: "true", lock: false, edit: true, hide: false } })
            verify(!page.texts(page).some(t => t.startsWith("Your calls of the last")))
            fakeCore.mode = "manual"
            verify(page.texts(page).indexOf("Managed settings") < 0)
            verify(page.texts(page).indexOf("About") >= 0)
        }
    }

    TestCase {
        name: "SuggestionsDialog"
        when: windowShown

        property var dialog: null

        function init() {
            fakeCore.suggestions = []
            fakeCore.sent = []
            fakeCore.loads = 0
            dialog = createTemporaryObject(dialogComponent, top)
            dialog.kind = "change"
            dialog.openNow()
            tryCompare(dialog, "opened", true)
        }

        function field(name) { return top.find(dialog, name) }

        function typeTitle(text) {
            field("titleField").forceActiveFocus()
            for (const c of text)
                keyClick(c)
        }

        function test_openStartsEmpty() {
            compare(dialog.kind, "feature")
            compare(fakeCore.loads, 1)
            verify(!field("sendButton").enabled)
            typeTitle("   ")
            verify(!field("sendButton").enabled)
            field("titleField").text = "x".repeat(130)
            compare(field("titleField").text.length, 120)
        }

        function test_refusals_data() {
            return [
                { tag: "not active", code: "not_active", text: "Suggestions need a phone activated with Orvane." },
                { tag: "too many", code: "rate_limited", text: "You sent many suggestions today: try again tomorrow." },
                { tag: "unreachable", code: "unreachable", text: "The suggestion couldn't be sent (unreachable)." }
            ]
        }

        function test_refusals(data) {
            typeTitle("Dark")
            field("details").text = "More contrast"
            mouseClick(field("sendButton"))
            compare(fakeCore.sent, [["feature", "Dark", "More contrast"]])
            verify(dialog.sending)
            compare(field("sendButton").text, "Sending…")
            verify(!field("sendButton").enabled)
            fakeCore.suggestionSent(false, "", data.code)
            verify(!dialog.sending)
            compare(field("message").text, data.text)
            compare(field("titleField").text, "Dark")
            compare(field("details").text, "More contrast")
            verify(field("sendButton").enabled)
        }

        function test_sentEmptiesThenConfirms() {
            typeTitle("Dark")
            field("details").text = "More contrast"
            mouseClick(field("sendButton"))
            fakeCore.suggestionSent(true, "S-12", "")
            compare(field("titleField").text, "")
            compare(field("details").text, "")
            compare(field("message").text, "Thank you! Suggestion S-12 was sent.")
            field("details").text = "still there"
            compare(dialog.sentRef, "S-12")
            typeTitle("a")
            compare(field("message").text, "")
            dialog.openNow()
            compare(field("titleField").text, "")
            compare(dialog.kind, "feature")
        }

        function test_cards() {
            fakeCore.suggestions = [
                { title: "A", status: "new", kind: "feature", ref: "S-1", created_at: 1765000000 },
                { title: "B", status: "reviewing", kind: "change", ref: "S-2", created_at: 1765000000, reply: "Soon" },
                { title: "C", status: "planned", kind: "x", ref: "S-3", created_at: 1765000000 },
                { title: "D", status: "done", kind: "feature", ref: "S-4", created_at: 1765000000 },
                { title: "E", status: "declined", kind: "feature", ref: "S-5", created_at: 1765000000 },
                { title: "F", status: "merged", kind: "feature", ref: "S-6", created_at: 1765000000 }
            ]
            const want = ["Received", "Being reviewed", "Planned", "Done", "Not planned", "merged"]
            for (let i = 0; i < want.length; ++i)
                compare(dialog.statusText(fakeCore.suggestions[i].status), want[i])
            const shown = top.find(dialog, "message").parent.parent
            const texts = []
            const walk = (it) => {
                if (!it.visible)
                    return
                if (typeof it.text === "string" && it.textFormat !== undefined && it.text !== "")
                    texts.push(it.text)
                for (let i = 0; i < it.children.length; ++i)
                    walk(it.children[i])
            }
            walk(shown)
            verify(texts.indexOf("My suggestions") >= 0)
            verify(texts.indexOf("Orvane: Soon") >= 0)
            compare(texts.filter(t => t.startsWith("Orvane: ")).length, 1)
            verify(texts.some(t => t.startsWith("Change  ·  S-2  ·  ")))
            verify(texts.some(t => t.startsWith("New feature  ·  S-3  ·  ")))
            verify(texts.indexOf("merged") >= 0)
        }
    }
}
