import QtQuick
import QtQuick.Controls.Basic
import QtTest
import OrKiv

// The history page over a stand-in bridge whose clock the test moves: the
// relative times of today's calls move on with it, and the clear question's
// two buttons stand apart.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeCore

        // The bridge's clock [s]; its formatters read it.
        property double nowSec: 1765800000
        property var history: ListModel {
            function item(i) { return i >= 0 && i < count ? get(i) : ({}) }
        }
        property var contacts: ({ count: 0 })
        property var memo: ({})
        property var lines: []
        property string language: "fr"
        property int spamRevision: 0
        property int placesRevision: 0
        property bool callLogEnabled: false
        property bool callLogOlder: false
        property bool smsEnabled: false
        property string memoPlaying: ""
        property string memoVoices: "both"
        signal contactSaved(bool ok, string code)

        function formatTime(t, lang) {
            const s = nowSec - t
            return s < 60 ? "à l'instant" : s < 3600 ? "il y a " + Math.floor(s / 60) + " min" : "plus tôt"
        }
        function formatDay(t, lang) { return "Aujourd'hui" }
        function formatDuration(s, lang) { return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0") }
        function prettyNumber(n) { return n }
        function displayFor(n, name) { return name }
        function hasContact(n) { return false }
        function memoNoteFor(n) { return "" }
        function memoClipOfCall(id) { return ({}) }
        function memoClipFor(n) { return ({}) }
        function spamOf(n) { return "" }
        function spamReportable(n) { return false }
        function placeOf(n) { return "" }
        function lineForNumber(n) { return "" }
        function newContact(n, name) { return ({ phones: [{ type: "work", number: n }] }) }
        function setting(key, fallback) { return fallback }
        function probing() { return false }
        function probe(name, map) { }
        function callLogMore() { }
        function clearHistory() { }
        function deleteHistory(id) { }
        function dial(n, line) { }
        function playMemo(id, voices) { }
        function stopMemo() { }
        function unmarkSpam(n) { }
        function markSpam(n, clip) { }
        function setSetting(k, v) { }
        function deleteMemo(id) { }
        function saveContact(c) { }
    }

    Component {
        id: pageComponent
        HistoryPage { core: fakeCore; width: 900; height: 700 }
    }

    TestCase {
        name: "HistoryPage"
        when: windowShown

        function init() {
            fakeCore.history.clear()
            fakeCore.history.append({ id: "e1", number: "5145550101", name: "", dir: "in",
                                      started: fakeCore.nowSec - 10, duration: 7, missed: false })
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

        function shownText(p, text) {
            return find(p.list, c => c.text === text && c.font !== undefined && c.visible)
        }

        function test_relativeTimesMoveOnWithTheClock() {
            const p = createTemporaryObject(pageComponent, top)
            tryVerify(() => shownText(p, "à l'instant") !== null)
            // 23 minutes later the row must not still read "just now":
            // once a minute the page works its times out again.
            fakeCore.nowSec += 23 * 60
            verify(p.minuteTimer.running)
            verify(p.minuteTimer.repeat)
            verify(p.minuteTimer.interval <= 60000)
            p.minuteTimer.triggered()
            tryVerify(() => shownText(p, "il y a 23 min") !== null)
            verify(shownText(p, "à l'instant") === null)
        }

        function test_hiddenPageCatchesUpWhenShown() {
            const p = createTemporaryObject(pageComponent, top)
            tryVerify(() => shownText(p, "à l'instant") !== null)
            p.visible = false
            verify(!p.minuteTimer.running)
            fakeCore.nowSec += 5 * 60
            p.visible = true
            tryVerify(() => shownText(p, "il y a 5 min") !== null)
        }

        function test_clearQuestionButtonsStandApart() {
            const p = createTemporaryObject(pageComponent, top)
            p.clearDialog.open()
            tryCompare(p.clearDialog, "opened", true)
            const yes = p.clearDialog.yes
            const cancel = find(p.clearDialog.footer, c => c.text === "Cancel" && c.clicked !== undefined)
            verify(cancel !== null)
            const a = cancel.mapToItem(null, 0, 0)
            const b = yes.mapToItem(null, 0, 0)
            const left = a.x < b.x ? { x: a.x, w: cancel.width } : { x: b.x, w: yes.width }
            const right = a.x < b.x ? b.x : a.x
            verify(right - (left.x + left.w) >= 6, "gap " + (right - (left.x + left.w)))
            p.clearDialog.close()
        }
    }
}
