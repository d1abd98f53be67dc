import QtQuick
import QtTest
import OrKiv

// The update banners and the notes dialog over a stand-in updater.
Item {
    id: top

    width: 900
    height: 600

    QtObject {
        id: fakeUpdater

        signal offered()
        property string state: "idle"
        property bool enabled: true
        property bool offering: false
        property string error: ""
        property string version: "0.2.0"
        property real progress: 0
        property bool mandatory: false
        property bool canInstall: true
        property string downloadUrl: "https://download.example/orkiv.AppImage"
        property var notes: []
        property int currentCode: 192
        property int code: 200
        property int installs: 0
        property int postpones: 0
        function notesBetween(after, upto) { return notes.filter(n => n.code > after && n.code <= upto) }
        function install() { ++installs }
        function postpone() { ++postpones }
        function restart() { return false }
    }

    QtObject {
        id: fakeCore

        property var calls: QtObject { property int count: 0 }
        property string language: "en"
        property string appVersion: "0.1.92"
        property var probes: []
        function probing() { return false }
        function probe(name, map) { probes.push({ name: name, map: map }) }
    }

    Component {
        id: bannerComponent
        UpdateBanner { width: 900; updater: fakeUpdater; core: fakeCore }
    }

    Component {
        id: notesComponent
        NotesDialog { core: fakeCore }
    }

    function texts(item) {
        const out = []
        const walk = (it) => {
            if (it.visible === false)
                return
            if (it.text !== undefined && typeof it.text === "string" && it.text !== "")
                out.push(it.text)
            for (let i = 0; i < it.children.length; ++i)
                walk(it.children[i])
            if (it.contentItem && it.contentItem !== it && it.contentItem.parent !== it)
                walk(it.contentItem)
        }
        walk(item)
        return out
    }

    TestCase {
        name: "UpdateBanner"
        when: windowShown

        function init() {
            fakeUpdater.state = "idle"
            fakeUpdater.enabled = true
            fakeUpdater.offering = false
            fakeUpdater.error = ""
            fakeUpdater.mandatory = false
            fakeUpdater.canInstall = true
            fakeUpdater.notes = []
            fakeCore.calls.count = 0
        }

        function test_states_data() {
            return [
                { tag: "disabled", enabled: false, state: "available", offering: true, shown: false },
                { tag: "offer", state: "available", offering: true, shown: true,
                  has: ["Orvane Kiv 0.2.0 is available.", "Install", "Later"] },
                { tag: "required offer", state: "available", offering: true, mandatory: true, shown: true,
                  has: ["Orvane Kiv 0.2.0 is available. This update is required.", "Install"], hasNot: ["Later"] },
                { tag: "browser only", state: "available", offering: true, canInstall: false, shown: true,
                  has: ["Download"], hasNot: ["Install"] },
                { tag: "download", state: "downloading", progress: 0.125, shown: true,
                  has: ["Downloading Orvane Kiv 0.2.0… 13 %"] },
                { tag: "ready", state: "ready", offering: true, shown: true, has: ["Restart now"] },
                { tag: "ready during a call", state: "ready", offering: true, calls: 1, shown: true,
                  has: ["After the call"] },
                { tag: "nightly download failed", state: "error", error: "download_failed", shown: true,
                  has: ["The update couldn't be installed. It will be tried again later.", "Close"] },
                { tag: "other failure stays hidden", state: "error", error: "feed_unreachable", shown: false },
                { tag: "idle", state: "idle", shown: false }
            ]
        }

        function test_states(data) {
            fakeUpdater.enabled = data.enabled !== false
            fakeUpdater.state = data.state
            fakeUpdater.offering = !!data.offering
            fakeUpdater.mandatory = !!data.mandatory
            fakeUpdater.canInstall = data.canInstall !== false
            fakeUpdater.progress = data.progress || 0
            fakeUpdater.error = data.error || ""
            fakeCore.calls.count = data.calls || 0
            const b = createTemporaryObject(bannerComponent, top)
            compare(b.visible, data.shown)
            compare(b.height > 0, data.shown)
            const shown = top.texts(b)
            for (const t of (data.has || []))
                verify(shown.indexOf(t) >= 0, t + " in " + JSON.stringify(shown))
            for (const t of (data.hasNot || []))
                verify(shown.indexOf(t) < 0, t + " not in " + JSON.stringify(shown))
        }

        function test_closeHidesAFailureUntilTheNextOffer() {
            fakeUpdater.state = "error"
            fakeUpdater.error = "verify_failed"
            const b = createTemporaryObject(bannerComponent, top)
            verify(b.visible)
            b.dismissedError = true
            verify(!b.visible)
            fakeUpdater.offered()
            verify(b.visible)
        }

        function test_whatsNewNeedsNotes() {
            fakeUpdater.state = "available"
            fakeUpdater.offering = true
            const b = createTemporaryObject(bannerComponent, top)
            verify(top.texts(b).indexOf("What's new") < 0)
            fakeUpdater.notes = [{ version: "0.2.0", code: 200, en: ["Faster"] }]
            verify(top.texts(b).indexOf("What's new") >= 0)
        }
    }

    TestCase {
        name: "NotesDialog"
        when: windowShown

        function test_releasesAndLanguage() {
            const d = createTemporaryObject(notesComponent, top)
            fakeCore.language = "fr"
            d.openFor([{ version: "0.2.0", date: "2026-03-01", en: ["Faster"] },
                       { version: "0.1.95", fr: ["Plus rapide"] }], "What's new in Orvane Kiv 0.2.0")
            tryCompare(d, "opened", true)
            compare(d.title, "What's new in Orvane Kiv 0.2.0")
            const shown = top.texts(d.contentItem)
            verify(shown.indexOf("Version 0.1.95") >= 0, JSON.stringify(shown))
            verify(shown.indexOf("•  Plus rapide") >= 0)
            verify(shown.indexOf("•  Faster") < 0, "French shows no English lines")
            compare(d.when("2026-03-01"), Qt.formatDate(new Date(2026, 2, 1, 12), Qt.locale("fr_CA"), Locale.LongFormat))
            compare(d.when("not a date"), "")
            d.close()
        }

        function test_emptyList() {
            const d = createTemporaryObject(notesComponent, top)
            d.openFor([], "What's new")
            tryCompare(d, "opened", true)
            verify(top.texts(d.contentItem).indexOf("No notes to show.") >= 0)
            d.close()
        }
    }
}
