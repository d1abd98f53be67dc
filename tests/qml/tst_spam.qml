import QtQuick
import QtTest
import OrKiv

// The spam badge, the spam dialog and the voice-clip row over a stand-in core
// that records what it is asked.
Item {
    id: top

    width: 800
    height: 700

    QtObject {
        id: fakeCore

        property var sent: []
        property var settings: ({})
        property var clips: ({})
        property string memoPlaying: ""
        property string memoVoices: "both"
        function prettyNumber(n) { return n }
        function memoClipFor(n) { return clips[n] || ({}) }
        function setting(key, fallback) { return key in settings ? settings[key] : fallback }
        function setSetting(key, value) { sent.push(["setSetting", key, value]); settings[key] = value }
        function markSpam(number, note, clip) { sent.push(["markSpam", number, note, clip]) }
        function stopMemo() { sent.push(["stopMemo"]) }
        function playMemo(clip, voices) { sent.push(["playMemo", clip, voices]); memoVoices = voices }
        function deleteMemo(clip) { sent.push(["deleteMemo", clip]) }
        function probe(name, map) { }
    }

    Component {
        id: badgeComponent
        SpamBadge { }
    }

    Component {
        id: dialogComponent
        SpamDialog { core: fakeCore }
    }

    Component {
        id: rowComponent
        MemoClipRow { core: fakeCore; width: 400 }
    }

    TestCase {
        name: "SpamBadge"

        function test_badge_data() {
            return [
                { tag: "none", kind: "", visible: false, text: "" },
                { tag: "mine", kind: "mine", visible: true, text: "Reported spam" },
                { tag: "confirmed", kind: "confirmed", visible: true, text: "Likely spam" },
                { tag: "other", kind: "suspect", visible: true, text: "Likely spam" }
            ]
        }

        function test_badge(data) {
            const b = createTemporaryObject(badgeComponent, top, { kind: data.kind })
            compare(b.visible, data.visible)
            compare(b.text, data.text)
        }
    }

    TestCase {
        name: "SpamDialog"
        when: windowShown

        function init() {
            fakeCore.sent = []
            fakeCore.settings = {}
            fakeCore.clips = { "5145550100": { id: "clip1", seconds: 12 } }
            fakeCore.memoPlaying = ""
        }

        function open(number) {
            const d = createTemporaryObject(dialogComponent, top)
            d.openFor(number)
            tryCompare(d, "opened", true)
            waitForItemPolished(d.sendClip.parent)
            return d
        }

        function calls(name) { return fakeCore.sent.filter(c => c[0] === name) }

        // setting: the stored value; send/always: what the user leaves the boxes at
        function test_boxes_data() {
            return [
                { tag: "setting on, untouched", setting: true, uncheck: false, send: true, always: true,
                  clip: "clip1", stored: [] },
                { tag: "setting on, send unchecked", setting: true, uncheck: true, send: false, always: false,
                  clip: "", stored: [false] },
                { tag: "setting on, send unchecked and checked again", setting: true, uncheck: true,
                  send: true, always: false, clip: "clip1", stored: [false] },
                { tag: "setting off, untouched", setting: false, uncheck: false, send: false, always: false,
                  clip: "", stored: [] },
                { tag: "setting off, send only", setting: false, uncheck: false, send: true, always: false,
                  clip: "clip1", stored: [] },
                { tag: "setting off, both", setting: false, uncheck: false, send: true, always: true,
                  clip: "clip1", stored: [true] }
            ]
        }

        function test_boxes(data) {
            fakeCore.settings = { "calls.spam_send_clip": data.setting }
            const d = open("5145550100")
            compare(d.sendClip.checked, data.setting)
            compare(d.always.checked, data.setting)
            verify(d.sendClip.visible)
            compare(d.always.visible, data.setting)
            if (data.uncheck) {
                mouseClick(d.sendClip)
                waitForItemPolished(d.sendClip.parent)
                compare(d.always.checked, false)
                verify(!d.always.visible)
            }
            if (d.sendClip.checked !== data.send) {
                mouseClick(d.sendClip)
                waitForItemPolished(d.sendClip.parent)
            }
            if (d.always.checked !== data.always)
                mouseClick(d.always)
            compare(d.always.checked, data.always)
            mouseClick(d.yes)
            compare(calls("markSpam"), [["markSpam", "5145550100", "", data.clip]])
            compare(calls("setSetting").map(c => c[2]), data.stored)
            tryVerify(() => calls("stopMemo").length > 0)
        }

        function test_noClipNoBoxesAndTheSettingUntouched() {
            fakeCore.settings = { "calls.spam_send_clip": true }
            const d = open("4385550111")
            verify(!d.clipRow.visible)
            verify(!d.sendClip.visible)
            verify(!d.always.visible)
            d.always.checked = false
            mouseClick(d.yes)
            compare(calls("markSpam"), [["markSpam", "4385550111", "", ""]])
            compare(calls("setSetting"), [])
        }

        function test_theNoteGoesUntrimmed() {
            const d = open("4385550111")
            d.note.text = "  sold a cruise "
            mouseClick(d.yes)
            compare(calls("markSpam")[0][2], "  sold a cruise ")
        }

        function test_cancelSendsOnlyTheStop() {
            const d = open("5145550100")
            d.reject()
            tryCompare(d, "visible", false)
            compare(fakeCore.sent, [["stopMemo"]])
        }

        function test_openingAgainForgetsTheLastOpening() {
            fakeCore.settings = { "calls.spam_send_clip": false }
            const d = open("5145550100")
            d.note.text = "x"
            mouseClick(d.sendClip)
            d.reject()
            tryCompare(d, "visible", false)
            d.openFor("4385550111")
            compare(d.number, "4385550111")
            compare(d.note.text, "")
            compare(d.memoClip, {})
            compare(d.sendClip.checked, false)
        }
    }

    TestCase {
        name: "MemoClipRow"
        when: windowShown

        function init() {
            fakeCore.sent = []
            fakeCore.memoPlaying = ""
            fakeCore.memoVoices = "both"
        }

        function chip(row, value) { return findChild(row, "voice-" + value) }

        function test_twoRowsOfOneClipChangeTogether() {
            const a = createTemporaryObject(rowComponent, top, { clip: { id: "k1", seconds: 4 } })
            const b = createTemporaryObject(rowComponent, top, { clip: { id: "k1", seconds: 4 }, y: 60 })
            const other = createTemporaryObject(rowComponent, top, { clip: { id: "k2" }, y: 120 })
            mouseClick(a.playButton)
            compare(fakeCore.sent, [["playMemo", "k1", "both"]])
            fakeCore.memoPlaying = "k1"
            compare(a.playButton.iconName, "stop")
            compare(b.playButton.iconName, "stop")
            compare(other.playButton.iconName, "play")
            mouseClick(b.playButton)
            compare(fakeCore.sent[1], ["stopMemo"])
            fakeCore.memoPlaying = "k2"
            compare(a.playing, false)
            compare(b.playing, false)
            compare(other.playing, true)
        }

        function test_themRestartsWithThatVoice() {
            const a = createTemporaryObject(rowComponent, top, { clip: { id: "k1", seconds: 4 } })
            const b = createTemporaryObject(rowComponent, top, { clip: { id: "k1", seconds: 4 }, y: 60 })
            fakeCore.memoPlaying = "k1"
            mouseClick(chip(a, "them"))
            compare(fakeCore.sent, [["playMemo", "k1", "them"]])
            verify(chip(a, "them").on)
            verify(chip(b, "them").on)
            verify(!chip(b, "both").on)
            mouseClick(a.playButton)
            mouseClick(a.playButton)
            fakeCore.memoPlaying = ""
            mouseClick(a.playButton)
            compare(fakeCore.sent.slice(1), [["stopMemo"], ["stopMemo"], ["playMemo", "k1", "them"]])
        }

        function test_shape_data() {
            return [
                { tag: "no id", clip: { seconds: 3 }, visible: false, length: "3 s" },
                { tag: "empty map", clip: {}, visible: false, length: "0 s" },
                { tag: "no seconds", clip: { id: "k1" }, visible: true, length: "0 s" },
                { tag: "seconds", clip: { id: "k1", seconds: 15 }, visible: true, length: "15 s" }
            ]
        }

        function test_shape(data) {
            const r = createTemporaryObject(rowComponent, top, { clip: data.clip })
            compare(r.visible, data.visible)
            compare(findChild(r, "clipLength").text, data.length)
        }

        function test_deleteAfterConfirmationOnly() {
            const r = createTemporaryObject(rowComponent, top, { clip: { id: "k1" } })
            const fixed = createTemporaryObject(rowComponent, top, { clip: { id: "k1" }, deletable: false, y: 60 })
            verify(!fixed.deleteButton.visible)
            verify(r.deleteButton.visible)
            let deleted = 0
            r.deleted.connect(() => deleted++)
            mouseClick(r.deleteButton)
            tryCompare(r.confirm, "opened", true)
            r.confirm.reject()
            tryCompare(r.confirm, "visible", false)
            compare(fakeCore.sent, [])
            mouseClick(r.deleteButton)
            tryCompare(r.confirm, "opened", true)
            r.confirm.accept()
            compare(fakeCore.sent, [["deleteMemo", "k1"]])
            compare(deleted, 1)
        }
    }
}
