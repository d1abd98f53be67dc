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
        property string languageMode: ""
        property bool languageLocked: false
        property bool ringtoneEnabled: true
        property var tones: []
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
        function keyTone(key, level) { tones.push([key, level]) }
        function forgetAudioDevices() { }
        function refreshAudioDevices() { }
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
        property string error: ""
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
    QtObject {
        id: fakeTheme

        property string mode: "system"
    }

    QtObject {
        id: fakeHeadsets

        property var devices: []
        property string state: "none"
        property bool enabled: true
        property int asked: 0
        function enableButtons() { ++asked }
    }

    QtObject {
        id: fakeAlerts

        property bool canPlaceWindows: true
        property string shortcutState: "off"
    }

    Component {
        id: pageComponent
        SettingsPage {
            width: 900; height: 700; core: fakeCore; updater: fakeUpdater
            theme: fakeTheme; headsets: fakeHeadsets; alerts: fakeAlerts
        }
    }
    Component {
        id: dndComponent
        DndBox { width: 800; core: fakeCore }
    }
    Component {
        id: shortcutComponent
        ShortcutField { width: 800; core: fakeCore; key: "ui.answer_shortcut"; fallback: "Ctrl+Alt+A"; label: "Answer key" }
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
                  current: 1 },
                // the sound server does not answer: the devices last known
                { tag: "stale list", devices: [mic("a", "pulse", "Desk mic")], selected: { name: "a", driver: "pulse" },
                  stale: true, shown: "Desk mic (last known)", choices: ["Desk mic"], current: 0 },
                { tag: "stale, nothing known", devices: [], selected: undefined, stale: true,
                  shown: "System default (last known)", choices: [], current: -1 }
            ]
        }

        function test_deviceRow(data) {
            fakeCore.audioDevices = data.selected ? { selected: { source: data.selected } } : {}
            if (data.stale)
                fakeCore.audioDevices = Object.assign({ stale: true }, fakeCore.audioDevices)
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
            fakeUpdater.error = ""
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
                { tag: "error", state: "error", text: "Can't reach the update server.", enabled: true },
                { tag: "feed unreachable", state: "error", error: "feed_unreachable",
                  text: "Can't reach the update server.", enabled: true },
                { tag: "no key", state: "error", error: "no_signing_key", enabled: true,
                  text: "Version 0.2.0 is available, but this version can't check updates: download it and install it yourself." },
                { tag: "bad signature", state: "error", error: "signature_invalid", enabled: true,
                  text: "Version 0.2.0 was refused: the download could not be verified." },
                { tag: "checksum differs", state: "error", error: "verify_failed", enabled: true,
                  text: "Version 0.2.0 was refused: the download could not be verified." }
            ]
        }

        function test_updateStates(data) {
            const page = createTemporaryObject(pageComponent, top)
            fakeUpdater.error = data.error || ""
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

    function e(v, lock, edit) {
        return { v: v, src: "user", lock: !!lock, edit: edit === undefined ? true : edit, hide: false }
    }

    // The visible texts under an item, in order.
    function shownTexts(item) {
        const out = []
        const walk = (it) => {
            if (!it.visible)
                return
            if (typeof it.text === "string" && it.text !== ""
                    && (it.textFormat !== undefined || it.checkable !== undefined))
                out.push(it.text)
            for (let i = 0; i < it.children.length; ++i)
                walk(it.children[i])
        }
        walk(item)
        return out
    }

    // Scrolls the page until the control is in view, then clicks it.
    function tap(page, item) {
        const flick = find(page, "settingsFlick")
        const p = item.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, p.y - 100)
        dndCase.mouseClick(item)
    }

    TestCase {
        id: dndCase

        name: "DndBox"
        when: windowShown

        function init() {
            fakeCore.settings = {}
            fakeCore.writes = []
        }

        function test_timeTexts_data() {
            return [
                { tag: "7:05", text: "7:05", minutes: 425, back: "07:05" },
                { tag: "22:00", text: "22:00", minutes: 1320, back: "22:00" },
                { tag: "00:00", text: "00:00", minutes: 0, back: "00:00" },
                { tag: "23:45", text: "23:45", minutes: 1425, back: "23:45" }
            ]
        }

        function test_timeTexts(data) {
            const box = createTemporaryObject(dndComponent, top)
            compare(box.minutes(data.text), data.minutes)
            compare(box.hhmm(data.minutes), data.back)
            compare(box.times.length, 96)
            compare(box.times[0], "00:00")
            compare(box.times[95], "23:45")
            compare(box.times[28], "07:00")
        }

        function test_fallbacksShowModeOffOnly() {
            const box = createTemporaryObject(dndComponent, top)
            compare(box.modePick.displayText, "Off")
            const texts = top.shownTexts(box)
            verify(texts.indexOf("Mon") < 0)
            verify(texts.indexOf("Can still ring") < 0)
            verify(texts.indexOf("A number that calls again rings") < 0)
            fakeCore.settings = { "dnd.mode": top.e("on") }
            const on = top.shownTexts(box)
            verify(on.indexOf("Mon") < 0)
            verify(on.indexOf("From") < 0)
            verify(on.indexOf("Can still ring") >= 0)
            verify(on.indexOf("A number that calls again rings") >= 0)
        }

        function test_scheduleFallbacksAndOvernightHint() {
            fakeCore.settings = { "dnd.mode": top.e("schedule") }
            const box = createTemporaryObject(dndComponent, top)
            const days = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"]
            for (const d of days)
                compare(top.find(box, "dndDay_" + d).checked, d !== "sat" && d !== "sun", d)
            compare(top.find(box, "dndStart").displayText, "22:00")
            compare(top.find(box, "dndEnd").displayText, "07:00")
            // The times show whole, not "2…" and "0…".
            for (const name of ["dndStart", "dndEnd"]) {
                const shown = top.find(box, name).contentItem
                verify(!shown.truncated, name + ": " + shown.width + " px for " + shown.implicitWidth)
            }
            verify(top.find(box, "dndOvernight").visible)
            fakeCore.settings = { "dnd.mode": top.e("schedule"), "dnd.start": top.e("06:00") }
            verify(!top.find(box, "dndOvernight").visible)
            // A stored time with a one-digit hour selects its two-digit entry.
            fakeCore.settings = { "dnd.mode": top.e("schedule"), "dnd.start": top.e("7:00") }
            compare(top.find(box, "dndStart").displayText, "07:00")
            verify(!top.find(box, "dndOvernight").visible)
            fakeCore.settings = { "dnd.mode": top.e("on") }
            verify(!top.find(box, "dndOvernight").visible)
            compare(fakeCore.writes, [])
        }

        function test_dayToggles_data() {
            return [
                { tag: "fri,mon plus tue", days: "fri,mon", day: "tue", written: "mon,tue,fri" },
                { tag: "last day off", days: "wed", day: "wed", written: "" },
                { tag: "unknown words dropped", days: "sun,xyz,mon,mon", day: "sat", written: "mon,sat,sun" }
            ]
        }

        function test_dayToggles(data) {
            fakeCore.settings = { "dnd.mode": top.e("schedule"), "dnd.days": top.e(data.days) }
            const box = createTemporaryObject(dndComponent, top)
            const button = top.find(box, "dndDay_" + data.day)
            mouseClick(button)
            compare(fakeCore.writes, [{ key: "dnd.days", value: data.written }])
            fakeCore.settings = { "dnd.mode": top.e("schedule"), "dnd.days": top.e(data.written) }
            for (const d of ["mon", "tue", "wed", "thu", "fri", "sat", "sun"])
                compare(top.find(box, "dndDay_" + d).checked, data.written.split(",").indexOf(d) >= 0, d)
        }

        function test_repeatChooser_data() {
            return [
                { tag: "text 300", stored: "300", shown: "within 5 min" },
                { tag: "900", stored: 900, shown: "within 15 min" },
                { tag: "120 not a choice", stored: 120, shown: "Never" }
            ]
        }

        function test_repeatChooser(data) {
            fakeCore.settings = { "dnd.mode": top.e("on"), "dnd.repeat_s": top.e(data.stored) }
            const box = createTemporaryObject(dndComponent, top)
            compare(top.find(box, "dndRepeat").displayText, data.shown)
            compare(fakeCore.writes, [])
            top.find(box, "dndRepeat").forceActiveFocus()
            keyClick(data.shown === "Never" ? Qt.Key_Down : Qt.Key_Up)
            verify(fakeCore.writes.length === 1 && typeof fakeCore.writes[0].value === "number")
            compare(fakeCore.writes[0].key, "dnd.repeat_s")
        }

        function test_modeAndAllowWrite() {
            const box = createTemporaryObject(dndComponent, top)
            box.modePick.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(fakeCore.writes, [{ key: "dnd.mode", value: "on" }])
            compare(box.modePick.displayText, "Off")
            fakeCore.settings = { "dnd.mode": top.e("on") }
            top.find(box, "dndAllow").forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(fakeCore.writes[1], { key: "dnd.allow", value: "favorites" })
        }

        function test_eachControlLockedByItsOwnKey() {
            fakeCore.settings = { "dnd.mode": top.e("schedule"), "dnd.days": top.e("mon", true) }
            const box = createTemporaryObject(dndComponent, top)
            verify(!top.find(box, "dndDay_mon").enabled)
            compare(top.find(box, "dndDay_mon").contentItem.opacity, 0.5)
            verify(box.modePick.enabled)
            verify(top.find(box, "dndStart").enabled)
            verify(top.shownTexts(box).indexOf("Managed by your administrator") < 0)
            fakeCore.settings = { "dnd.mode": top.e("schedule", false, false) }
            verify(!box.modePick.enabled)
            verify(top.find(box, "dndDay_mon").enabled)
            verify(top.find(box, "dndAllow").enabled)
            verify(top.shownTexts(box).indexOf("Managed by your administrator") >= 0)
        }
    }

    TestCase {
        id: shortcutCase

        name: "ShortcutField"
        when: windowShown

        property int fired: 0

        Shortcut {
            sequence: "Ctrl+Alt+A"
            context: Qt.ApplicationShortcut
            onActivated: ++shortcutCase.fired
        }

        function init() {
            fakeCore.settings = {}
            fakeCore.writes = []
            fired = 0
        }

        function test_name_data() {
            return [
                { tag: "F1", key: Qt.Key_F1, name: "F1" },
                { tag: "F24", key: Qt.Key_F24, name: "F24" },
                { tag: "A", key: Qt.Key_A, name: "A" },
                { tag: "Z", key: Qt.Key_Z, name: "Z" },
                { tag: "0", key: Qt.Key_0, name: "0" },
                { tag: "9", key: Qt.Key_9, name: "9" },
                { tag: "Control", key: Qt.Key_Control, name: "" },
                { tag: "Shift", key: Qt.Key_Shift, name: "" },
                { tag: "Space", key: Qt.Key_Space, name: "" },
                { tag: "F25", key: Qt.Key_F25, name: "" },
                { tag: "Eacute", key: Qt.Key_Eacute, name: "" }
            ]
        }

        function test_name(data) {
            const f = createTemporaryObject(shortcutComponent, top)
            compare(f.name({ key: data.key, modifiers: 0 }), data.name)
        }

        function test_recording() {
            const f = createTemporaryObject(shortcutComponent, top)
            compare(f.button.text, "Ctrl+Alt+A")
            mouseClick(f.button)
            verify(f.recording)
            compare(f.button.text, "Press the keys…")
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_A, Qt.ShiftModifier)
            keyClick(Qt.Key_Control, Qt.ControlModifier)
            verify(f.recording)
            compare(fakeCore.writes, [])
            keyClick(Qt.Key_F5, Qt.ControlModifier | Qt.ShiftModifier)
            verify(!f.recording)
            compare(fakeCore.writes, [{ key: "ui.answer_shortcut", value: "Ctrl+Shift+F5" }])
            // Shown once the core's settings bring it.
            compare(f.button.text, "Ctrl+Alt+A")
            fakeCore.settings = { "ui.answer_shortcut": top.e("Ctrl+Shift+F5") }
            compare(f.button.text, "Ctrl+Shift+F5")
        }

        function test_modifierOrder() {
            const f = createTemporaryObject(shortcutComponent, top)
            mouseClick(f.button)
            keyClick(Qt.Key_9, Qt.MetaModifier | Qt.ShiftModifier | Qt.AltModifier | Qt.ControlModifier)
            compare(fakeCore.writes, [{ key: "ui.answer_shortcut", value: "Ctrl+Alt+Shift+Meta+9" }])
        }

        function test_escapeAndFocusLossWriteNothing() {
            const f = createTemporaryObject(shortcutComponent, top)
            mouseClick(f.button)
            keyClick(Qt.Key_Escape)
            verify(!f.recording)
            compare(f.button.text, "Ctrl+Alt+A")
            mouseClick(f.button)
            verify(f.recording)
            f.offButton.forceActiveFocus()
            verify(!f.recording)
            compare(f.button.text, "Ctrl+Alt+A")
            compare(fakeCore.writes, [])
        }

        // The window's own shortcut does not fire while the field records it.
        function test_recordsTheWindowsOwnShortcut() {
            const f = createTemporaryObject(shortcutComponent, top)
            f.button.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier | Qt.AltModifier)
            compare(fired, 1)
            mouseClick(f.button)
            keyClick(Qt.Key_A, Qt.ControlModifier | Qt.AltModifier)
            compare(fired, 1)
            compare(fakeCore.writes, [{ key: "ui.answer_shortcut", value: "Ctrl+Alt+A" }])
        }

        function test_turnOffAndLock() {
            const f = createTemporaryObject(shortcutComponent, top)
            verify(f.offButton.visible)
            mouseClick(f.offButton)
            compare(fakeCore.writes, [{ key: "ui.answer_shortcut", value: "" }])
            fakeCore.settings = { "ui.answer_shortcut": top.e("") }
            compare(f.button.text, "None")
            verify(!f.offButton.visible)
            fakeCore.settings = { "ui.answer_shortcut": top.e("Ctrl+Alt+A", true) }
            verify(f.locked)
            verify(!f.button.enabled)
            verify(!f.offButton.visible)
            verify(top.shownTexts(f).indexOf("Managed by your administrator") >= 0)
        }
    }

    TestCase {
        name: "SettingsSections"
        when: windowShown

        function init() {
            fakeCore.settings = {}
            fakeCore.writes = []
            fakeCore.tones = []
            fakeCore.language = "en"
            fakeCore.languageMode = ""
            fakeCore.languageLocked = false
            fakeTheme.mode = "system"
            fakeHeadsets.devices = []
            fakeHeadsets.state = "none"
            fakeHeadsets.enabled = true
            fakeHeadsets.asked = 0
            fakeAlerts.canPlaceWindows = true
            fakeAlerts.shortcutState = "off"
        }

        function test_languageShown_data() {
            return [
                { tag: "never chosen", mode: "", locked: false, language: "fr", shown: "System language" },
                { tag: "system", mode: "system", locked: false, language: "en", shown: "System language" },
                { tag: "fr", mode: "fr", locked: false, language: "fr", shown: "Français" },
                { tag: "en", mode: "en", locked: false, language: "en", shown: "English" },
                { tag: "locked en", mode: "fr", locked: true, language: "en", shown: "English" },
                { tag: "locked fr", mode: "", locked: true, language: "fr", shown: "Français" }
            ]
        }

        function test_languageShown(data) {
            fakeCore.languageMode = data.mode
            fakeCore.languageLocked = data.locked
            fakeCore.language = data.language
            const page = createTemporaryObject(pageComponent, top)
            const combo = top.find(page, "langCombo")
            compare(combo.displayText, data.shown)
            compare(combo.enabled, !data.locked)
            compare(top.lockShown(combo.parent), data.locked)
        }

        function test_languageChoiceWritesTheMode() {
            const page = createTemporaryObject(pageComponent, top)
            const combo = top.find(page, "langCombo")
            combo.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(fakeCore.languageMode, "en")
            keyClick(Qt.Key_Up)
            compare(fakeCore.languageMode, "fr")
            compare(combo.displayText, "Français")
        }

        function test_theme() {
            const page = createTemporaryObject(pageComponent, top)
            const combo = top.find(page, "themePick")
            compare(combo.displayText, "System")
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(fakeTheme.mode, "dark")
            compare(combo.displayText, "Dark")
            fakeCore.settings = { "ui.theme": top.e("dark", true) }
            verify(!combo.enabled)
            verify(!top.lockShown(combo.parent))
        }

        function test_audioRows() {
            fakeCore.settings = { "audio.noise_reduction": top.e("extreme"), "audio.auto_gain": top.e(1) }
            const page = createTemporaryObject(pageComponent, top)
            compare(top.find(page, "noisePick").chooser.displayText, "Automatic (stronger without a headset)")
            compare(top.find(page, "newDevicePick").chooser.displayText, "Ask")
            compare(top.find(page, "autoGainSwitch").checked, false)
            fakeCore.settings = { "audio.noise_reduction": top.e("off") }
            compare(top.find(page, "noisePick").chooser.displayText, "Off")
            compare(top.find(page, "autoGainSwitch").checked, true)
            top.find(page, "noisePick").chooser.forceActiveFocus()
            keyClick(Qt.Key_Down)
            top.find(page, "newDevicePick").chooser.forceActiveFocus()
            keyClick(Qt.Key_Down)
            top.tap(page, top.find(page, "autoGainSwitch"))
            compare(fakeCore.writes, [{ key: "audio.noise_reduction", value: "normal" },
                                      { key: "audio.new_device", value: "use" },
                                      { key: "audio.auto_gain", value: false }])
        }

        function test_headsets_data() {
            return [
                { tag: "none", devices: [], state: "none", shown: false },
                { tag: "ready", devices: [{ id: "1", name: "Desk", state: "ready" }], state: "ready",
                  texts: ["Desk  ·  Buttons ready"], button: false },
                { tag: "no access", devices: [{ id: "1", name: "Desk", state: "no_access" },
                                              { id: "2", name: "Spare", state: "error" }],
                  state: "needs_access",
                  texts: ["Desk  ·  The system doesn't let the app read the buttons yet", "Spare  ·  Unavailable"],
                  button: true, buttonEnabled: true },
                { tag: "installing", devices: [{ id: "1", name: "Desk", state: "no_access" }], state: "installing",
                  texts: ["Desk  ·  The system doesn't let the app read the buttons yet"],
                  button: true, buttonEnabled: false },
                { tag: "unusable only", devices: [{ id: "1", name: "Desk", state: "error" }], state: "none",
                  texts: ["Desk  ·  Unavailable"], button: false }
            ]
        }

        function test_headsets(data) {
            fakeHeadsets.devices = data.devices
            fakeHeadsets.state = data.state
            const page = createTemporaryObject(pageComponent, top)
            const texts = page.texts(page)
            compare(texts.indexOf("Headset") >= 0, data.shown !== false)
            if (data.shown === false)
                return
            for (const t of data.texts)
                verify(texts.indexOf(t) >= 0, t)
            const button = top.find(page, "enableButtons")
            compare(button.visible, data.button)
            if (data.button) {
                compare(button.enabled, data.buttonEnabled)
                top.tap(page, button)
                compare(fakeHeadsets.asked, data.buttonEnabled ? 1 : 0)
            }
            const sw = top.find(page, "headsetSwitch")
            verify(sw.checked)
            top.tap(page, sw)
            verify(!fakeHeadsets.enabled)
            verify(!sw.checked)
        }

        function test_callSwitches() {
            fakeCore.settings = { "audio.end_tone": top.e("true"), "calls.memo_ask": top.e(1) }
            const page = createTemporaryObject(pageComponent, top)
            verify(!top.find(page, "endToneSwitch").checked)
            verify(!top.find(page, "memoAskSwitch").checked)
            verify(!top.find(page, "memoRecordSwitch").parent.visible)
            verify(!top.find(page, "spamClipSwitch").parent.visible)
            fakeCore.settings = { "calls.memo_allowed": top.e(true), "calls.memo_record": top.e(false, false, false) }
            verify(top.find(page, "memoRecordSwitch").parent.visible)
            verify(top.find(page, "spamClipSwitch").parent.visible)
            verify(!top.find(page, "memoRecordSwitch").enabled)
            verify(top.lockShown(top.find(page, "memoRecordSwitch").parent))
            verify(top.find(page, "endToneSwitch").checked)
            top.tap(page, top.find(page, "spamClipSwitch"))
            compare(fakeCore.writes, [{ key: "calls.spam_send_clip", value: true }])
            // The ringtone goes through the bridge's own member; locked, it has no lock label.
            top.tap(page, top.find(page, "ringSwitch"))
            verify(!fakeCore.ringtoneEnabled)
            fakeCore.ringtoneEnabled = true
            fakeCore.settings = { "audio.ring": top.e(true, true) }
            verify(!top.find(page, "ringSwitch").enabled)
            verify(!top.lockShown(top.find(page, "ringSwitch").parent))
        }

        function test_keypadTonesPlayTheChosenLevel() {
            const page = createTemporaryObject(pageComponent, top)
            const pick = top.find(page, "keypadTonesPick").chooser
            compare(pick.displayText, "Soft")
            pick.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(fakeCore.writes, [{ key: "ui.keypad_tones", value: "off" }])
            compare(fakeCore.tones, [["5", "off"]])
            fakeCore.settings = { "ui.keypad_tones": top.e("medium") }
            keyClick(Qt.Key_Down)
            compare(fakeCore.writes[1], { key: "ui.keypad_tones", value: "loud" })
            compare(fakeCore.tones, [["5", "off"], ["5", "loud"]])
        }

        function test_windowHintAndKeysLine() {
            fakeCore.settings = { "ui.incoming_call": top.e("window_corner") }
            const page = createTemporaryObject(pageComponent, top)
            verify(!top.find(page, "windowHint").visible)
            fakeAlerts.canPlaceWindows = false
            verify(top.find(page, "windowHint").visible)
            fakeCore.settings = { "ui.incoming_call": top.e("notification") }
            verify(!top.find(page, "windowHint").visible)
            const lines = {
                global: "They work from any application, even while you type in a document.",
                pending: "Waiting for the system to confirm the keys…",
                app: "They work while Orvane Kiv is in front: the desktop refused them for other applications, or another application already uses them.",
                off: "No keys: answer with the mouse.",
                other: "No keys: answer with the mouse."
            }
            for (const st in lines) {
                fakeAlerts.shortcutState = st
                compare(top.find(page, "keysLine").text, lines[st])
            }
        }
    }
}
