import QtQuick
import QtTest
import OrKiv

// The audio setup assistant over a stand-in AudioSetup, its waveform, and the
// audio-device and headset-buttons banners over stand-in bridges.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeSetup

        signal playbackStarted(int durationMs)

        property bool open: false
        property bool offered: false
        property int step: 1
        property var outputs: []
        property int outputIndex: -1
        property string ringState: "idle"
        property bool noOutputHeard: false
        property var inputs: []
        property int inputIndex: -1
        property bool anyMuted: false
        property bool micHint: false
        property string voicePhase: "idle"
        property bool voiceHeard: false
        property var liveLevels: []
        property var peaks: []
        property var calls: []

        function later() { calls.push("later"); open = false }
        function close() { calls.push("close"); open = false }
        function silence() { calls.push("silence") }
        function chooseInput(i) { calls.push("chooseInput " + i) }
        function outputName() { return outputIndex >= 0 ? outputs[outputIndex].description : "" }
        function inputName() { return inputIndex >= 0 ? inputs[inputIndex].description : "" }
    }

    QtObject {
        id: fakeCore

        signal audioDeviceOffered(var dev)

        property var calls: QtObject { property int count: 0 }
        property var prefs: ({})
        property var sent: []
        function probing() { return false }
        function probe(name, map) { }
        function pref(key, fallback) { return prefs[key] === undefined ? fallback : prefs[key] }
        function setPref(key, value) { const p = prefs; p[key] = value; prefs = p }
        function useAudioDevice(dev, always) { sent.push(["use", dev.device, always]) }
        function skipAudioDevice(dev, always) { sent.push(["skip", dev.device, always]) }
    }

    QtObject {
        id: fakeHeadsets

        property string name: "Desk Headset"
        property string state: "needs_access"
        property int enables: 0
        function enableButtons() { ++enables }
    }

    Component {
        id: assistantComponent
        AudioAssistant { setup: fakeSetup; core: fakeCore }
    }
    Component {
        id: waveComponent
        AudioAssistant.Wave { width: 16 + 5 * 10 + 4; height: 72 }
    }
    Component {
        id: deviceBannerComponent
        AudioDeviceBanner { width: 900; core: fakeCore }
    }
    Component {
        id: headsetBannerComponent
        HeadsetButtonsBanner { width: 900; core: fakeCore; headsets: fakeHeadsets }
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

    // The bars of a waveform, left to right.
    function bars(wave) {
        const row = wave.children[0]
        const out = []
        for (let i = 0; i < row.children.length; ++i)
            if (row.children[i].children.length === 1)
                out.push(row.children[i].children[0])
        return out
    }

    function mic(description, extra) {
        return Object.assign({ name: description, driver: "pulse", description: description, level: 0 }, extra || {})
    }

    TestCase {
        name: "Wave"
        when: windowShown

        function test_valuesSitAtTheRight() {
            const w = createTemporaryObject(waveComponent, top, { slots: 5, values: [0.25, 1] })
            const b = top.bars(w)
            compare(b.length, 5)
            compare(b[0].width, 10)
            const inner = 72 - 16
            compare(b[0].height, 2)
            compare(b[2].height, 2)
            compare(b[3].height, inner * 0.5)
            compare(b[4].height, inner)
            // More values than slots: the newest ones show.
            w.values = [1, 1, 1, 1, 1, 1, 0]
            compare(top.bars(w)[0].height, inner)
            compare(top.bars(w)[4].height, 2)
        }

        function test_progressColouring() {
            const w = createTemporaryObject(waveComponent, top, { slots: 5, values: [1, 1, 1, 1, 1] })
            for (const b of top.bars(w))
                compare(b.opacity, 1)
            w.progress = 0.4
            compare(top.bars(w).map(b => b.opacity), [1, 1, 1, 0.45, 0.45])
            compare(top.bars(w)[2].color, Theme.accent)
            compare(top.bars(w)[3].color, Theme.textSecondary)
            w.progress = 1
            compare(top.bars(w).map(b => b.opacity), [1, 1, 1, 1, 1])
        }
    }

    TestCase {
        name: "AudioAssistant"
        when: windowShown

        function init() {
            fakeSetup.open = true
            fakeSetup.offered = false
            fakeSetup.step = 1
            fakeSetup.outputs = [{ name: "a", driver: "pulse", description: "Speakers", default: true }]
            fakeSetup.outputIndex = 0
            fakeSetup.ringState = "idle"
            fakeSetup.inputs = []
            fakeSetup.inputIndex = -1
            fakeSetup.voicePhase = "idle"
            fakeSetup.voiceHeard = false
            fakeSetup.peaks = []
            fakeSetup.calls = []
        }

        function test_dismiss_data() {
            return [
                { tag: "offered, step 1", offered: true, step: 1, call: "later" },
                { tag: "offered, step 2", offered: true, step: 2, call: "close" },
                { tag: "offered, summary", offered: true, step: 4, call: "close" },
                { tag: "from a button, step 1", offered: false, step: 1, call: "close" },
                { tag: "from a button, step 3", offered: false, step: 3, call: "close" }
            ]
        }

        function test_dismiss(data) {
            fakeSetup.offered = data.offered
            fakeSetup.step = data.step
            const a = createTemporaryObject(assistantComponent, top)
            tryCompare(a, "opened", true)
            compare(top.texts(a.contentItem).indexOf("Later") >= 0, data.offered && data.step === 1)
            a.dismiss()
            compare(fakeSetup.calls, [data.call])
            tryCompare(a, "visible", false)
        }

        function test_escapeSilencesTheRingFirst() {
            fakeSetup.ringState = "ringing"
            const a = createTemporaryObject(assistantComponent, top)
            tryCompare(a, "opened", true)
            keyClick(Qt.Key_Escape)
            keyClick(Qt.Key_Space)
            compare(fakeSetup.calls, ["silence", "silence"])
            verify(a.visible)
            fakeSetup.ringState = "paused"
            keyClick(Qt.Key_Escape)
            compare(fakeSetup.calls, ["silence", "silence", "close"])
        }

        function test_playbackRestartsOnEachPlayback() {
            fakeSetup.step = 3
            fakeSetup.voicePhase = "playing"
            fakeSetup.peaks = [0.5, 0.5]
            const a = createTemporaryObject(assistantComponent, top)
            compare(a.playProgress, -1)
            fakeSetup.playbackStarted(1000)
            compare(a.playProgress, 0)
            tryVerify(() => a.playProgress > 0.2, 3000)
            fakeSetup.playbackStarted(1000)
            verify(a.playProgress < 0.2, "restarted from the left: " + a.playProgress)
            tryVerify(() => a.playProgress > 0.2, 3000)
            // A very short playback still lasts 200 ms; a step change ends it.
            fakeSetup.playbackStarted(10)
            wait(50)
            verify(a.playProgress < 1)
            fakeSetup.stepChanged()
            compare(a.playProgress, -1)
        }

        function test_ringAnswers_data() {
            return [
                { tag: "one output", outputs: 1, no: "No" },
                { tag: "two outputs", outputs: 2, no: "No, try the next output" }
            ]
        }

        function test_ringAnswers(data) {
            const outs = []
            for (let i = 0; i < data.outputs; ++i)
                outs.push({ name: "o" + i, driver: "pulse", description: "Out " + i, default: i === 0 })
            fakeSetup.outputs = outs
            const a = createTemporaryObject(assistantComponent, top)
            tryCompare(a, "opened", true)
            verify(top.texts(a.contentItem).indexOf("Do you hear the ring?") < 0)
            fakeSetup.ringState = "paused"
            const shown = top.texts(a.contentItem)
            verify(shown.indexOf("Do you hear the ring?") >= 0)
            verify(shown.indexOf(data.no) >= 0, JSON.stringify(shown))
            verify(shown.indexOf("Resume") >= 0)
        }

        function test_micStatusAndCardsKeyedByCount() {
            fakeSetup.step = 2
            fakeSetup.inputs = [mic("Broken", { error: "io", muted: true, silent: true }),
                                mic("Quiet", { muted: true, silent: true }),
                                mic("Talking", { voice: true, heard: true }),
                                mic("Heard", { heard: true })]
            const a = createTemporaryObject(assistantComponent, top)
            tryCompare(a, "opened", true)
            compare(["Broken", "Quiet", "Talking", "Heard"].map(n => a.micStatus(fakeSetup.inputs.find(d => d.name === n))),
                    ["Unavailable", "Muted", "Voice detected", "Heard you"])
            const shown = top.texts(a.contentItem)
            verify(shown.indexOf("The microphone “Quiet” is muted.") >= 0, JSON.stringify(shown))
            verify(shown.indexOf("Unmute the microphone") >= 0)

            // A new list with the same number of inputs keeps the cards.
            const before = a.contentItem ? top.findCards(a) : []
            compare(before.length, 4)
            fakeSetup.inputs = fakeSetup.inputs.map(d => Object.assign({}, d, { level: 0.5 }))
            const after = top.findCards(a)
            for (let i = 0; i < 4; ++i)
                verify(after[i] === before[i], "card " + i + " kept")
            fakeSetup.inputs = fakeSetup.inputs.concat([mic("New")])
            compare(top.findCards(a).length, 5)
        }

        function test_summary_data() {
            return [
                { tag: "nothing chosen", out: -1, inp: -1, heard: false, peaks: [],
                  has: ["System default", "Not done."] },
                { tag: "chosen, heard", out: 0, inp: 0, heard: true, peaks: [0.5],
                  has: ["Speakers", "Desk mic", "Your voice was recorded and played back."] },
                { tag: "recorded, no voice", out: 0, inp: -1, heard: false, peaks: [0.01],
                  has: ["Speakers", "System default", "No voice detected."] }
            ]
        }

        function test_summary(data) {
            fakeSetup.inputs = [mic("Desk mic")]
            fakeSetup.outputIndex = data.out
            fakeSetup.inputIndex = data.inp
            fakeSetup.voiceHeard = data.heard
            fakeSetup.peaks = data.peaks
            fakeSetup.step = 4
            const a = createTemporaryObject(assistantComponent, top)
            tryCompare(a, "opened", true)
            const shown = top.texts(a.contentItem)
            for (const t of data.has)
                verify(shown.indexOf(t) >= 0, t + " in " + JSON.stringify(shown))
            verify(shown.indexOf("Done") >= 0)
        }
    }

    // The microphone cards of an assistant: the items presented as radio buttons.
    function findCards(a) {
        const out = []
        const walk = (it) => {
            if (it.Accessible && it.Accessible.role === Accessible.RadioButton)
                out.push(it)
            for (let i = 0; i < it.children.length; ++i)
                walk(it.children[i])
        }
        walk(a.contentItem)
        return out
    }

    TestCase {
        name: "AudioDeviceBanner"
        when: windowShown

        function init() {
            fakeCore.calls.count = 0
            fakeCore.sent = []
        }

        function test_offerCallAndCheckBox() {
            const b = createTemporaryObject(deviceBannerComponent, top)
            verify(!b.visible)
            compare(b.height, 0)
            fakeCore.audioDeviceOffered({ device: "usb-1", description: "Jabra" })
            verify(b.visible && b.height > 0)
            compare(b.message, "Jabra plugged in: use it for calls?")
            verify(top.texts(b).indexOf("Use it") >= 0)
            fakeCore.calls.count = 1
            compare(b.message, "Jabra plugged in: move the call to it?")
            verify(top.texts(b).indexOf("Move the call") >= 0)
            fakeCore.calls.count = 0
            compare(b.message, "Jabra plugged in: use it for calls?")

            b.always.checked = true
            fakeCore.audioDeviceOffered({ device: "usb-1", description: "Jabra" })
            verify(!b.always.checked, "cleared on the same device offered again")
            fakeCore.audioDeviceOffered({ device: "usb-2" })
            compare(b.message, " plugged in: use it for calls?")
            fakeCore.audioDeviceOffered({})
            verify(!b.visible)
            compare(b.height, 0)
        }

        function test_hiddenDuringSetup() {
            const b = createTemporaryObject(deviceBannerComponent, top, { shown: false })
            fakeCore.audioDeviceOffered({ device: "usb-1", description: "Jabra" })
            verify(!b.visible)
        }
    }

    TestCase {
        name: "HeadsetButtonsBanner"
        when: windowShown

        function init() {
            fakeCore.prefs = {}
            fakeHeadsets.name = "Desk Headset"
            fakeHeadsets.state = "needs_access"
            fakeHeadsets.enables = 0
        }

        function test_states_data() {
            return ["ready", "none", "installing"].map(s => ({ tag: s, state: s }))
        }

        function test_states(data) {
            fakeHeadsets.state = data.state
            const b = createTemporaryObject(headsetBannerComponent, top)
            verify(!b.visible)
            compare(b.height, 0)
        }

        function test_notNowIsPerHeadset() {
            const b = createTemporaryObject(headsetBannerComponent, top)
            verify(b.visible)
            compare(b.key, "headset/asked/Desk Headset")
            compare(b.message, "Desk Headset has call and mute buttons: let Orvane Kiv use them? The system asks for your password once.")
            b.notNow()
            verify(!b.visible)
            compare(fakeCore.prefs["headset/asked/Desk Headset"], true)
            // Another headset is asked about; the first one stays answered.
            fakeHeadsets.name = "Travel Headset"
            verify(b.visible)
            fakeHeadsets.name = "Desk Headset"
            verify(!b.visible)
        }

        function test_storedAnswerAndEnable() {
            fakeCore.prefs = { "headset/asked/Desk Headset": true }
            const b = createTemporaryObject(headsetBannerComponent, top)
            verify(!b.visible)
            fakeHeadsets.name = "Other"
            verify(b.visible)
            const shown = top.texts(b)
            verify(shown.indexOf("Enable the buttons") >= 0)
            verify(!createTemporaryObject(headsetBannerComponent, top, { shown: false }).visible)
        }
    }
}
