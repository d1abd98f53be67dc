import QtQuick
import QtTest
import OrKiv

// The diagnostics page over stand-ins for the bridge and the diagnostics
// object: the locked echo number, the logging switches, the meter's width
// and colour, and the microphone stopped when the page is hidden. The page
// is read through its own test probe.
Item {
    id: top

    width: 1000
    height: 1800

    QtObject {
        id: fakeCore

        property var settings: ({})
        property string mode: "manual"
        property string provState: "off"
        property var probes: []
        function settingLocked(key) {
            const e = settings[key]
            return e !== undefined && (!!e.lock || !e.edit)
        }
        function probing() { return true }
        function probe(name, map) { if (name === "diag-buttons") probes.push(map) }
        function copyText(text) { }
    }

    QtObject {
        id: fakeDiag

        property var steps: []
        property bool networkRunning: false
        property string networkSummary: ""
        property bool qualityRunning: false
        property var quality: ({})
        property string echoNumber: "orstd_echotest"
        property var echoWrites: []
        property bool micRunning: false
        property real micLevel: -120
        property bool micSilent: false
        property string micError: ""
        property bool debugLogs: false
        property bool sipTrace: false
        property string reportState: "idle"
        property string reportRef: ""
        property string reportPath: ""
        property int stops: 0
        onEchoNumberChanged: echoWrites.push(echoNumber)
        function stopMic() { ++stops; micRunning = false }
        function startMic() { micRunning = true }
    }

    Component {
        id: pageComponent
        DiagnosticsPage { width: 1000; height: 1800; core: fakeCore; diag: fakeDiag }
    }

    TestCase {
        name: "DiagnosticsPage"
        when: windowShown

        property var page

        function init() {
            fakeCore.settings = {}
            fakeCore.probes = []
            fakeDiag.echoNumber = "orstd_echotest"
            fakeDiag.echoWrites = []
            fakeDiag.micLevel = -120
            fakeDiag.micRunning = false
            fakeDiag.stops = 0
            page = createTemporaryObject(pageComponent, top)
        }

        // The newest probe once it fulfils pred.
        function probeWhere(pred) {
            const fresh = fakeCore.probes.length
            tryVerify(() => fakeCore.probes.length > fresh && pred(fakeCore.probes[fakeCore.probes.length - 1]),
                      3000)
            return fakeCore.probes[fakeCore.probes.length - 1]
        }

        function typeIntoEcho(text) {
            const at = probeWhere(p => true).echo
            mouseDoubleClickSequence(page, at[0], at[1])
            keySequence(StandardKey.SelectAll)
            for (const c of text)
                keyClick(c)
            keyClick(Qt.Key_Return)
        }

        function test_echoNumberLockedWritesNothing() {
            fakeCore.settings = { "diag.echo_number": { v: "8000", lock: true, edit: false } }
            verify(probeWhere(p => p.echoReadOnly).echoReadOnly)
            typeIntoEcho("123")
            compare(fakeDiag.echoWrites, [])
        }

        function test_echoNumberWrittenOnEditingFinished() {
            verify(!probeWhere(p => true).echoReadOnly)
            typeIntoEcho("4242")
            compare(fakeDiag.echoWrites, ["4242"])
        }

        function test_loggingSwitchesFollowTheirLocks() {
            let p = probeWhere(q => true)
            verify(p.debugEnabled && p.traceEnabled)
            fakeCore.settings = { "logs.level": { v: "info", lock: true, edit: false } }
            p = probeWhere(q => !q.debugEnabled)
            verify(p.traceEnabled)
            fakeDiag.debugLogs = true
            verify(probeWhere(q => q.debugOn).debugOn)
        }

        function test_meter_data() {
            return [
                { tag: "-30 dBFS", level: -30, fill: 0.5, colour: "success" },
                { tag: "-3 dBFS", level: -3, fill: 0.95, colour: "danger" },
                { tag: "-50 dBFS", level: -50, fill: 1 / 6, colour: "warning" },
                { tag: "-6 dBFS", level: -6, fill: 0.9, colour: "success" },
                { tag: "-40 dBFS", level: -40, fill: 1 / 3, colour: "warning" },
                { tag: "above 0", level: 3, fill: 1, colour: "danger" },
                { tag: "silence", level: -120, fill: 0, colour: "warning" }
            ]
        }

        function test_meter(data) {
            fakeDiag.micRunning = true
            fakeDiag.micLevel = data.level
            const p = probeWhere(q => Math.abs(q.meter - data.fill) < 0.005)
            compare(p.meterColor, p.colors[data.colour])
        }

        function test_hidingStopsOnlyARunningMicrophone() {
            page.visible = false
            compare(fakeDiag.stops, 0)
            page.visible = true
            fakeDiag.micRunning = true
            page.visible = false
            compare(fakeDiag.stops, 1)
        }
    }
}
