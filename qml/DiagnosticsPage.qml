import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The diagnostics: the network test, the call-quality and audio tests, the
// logging switches and the support report. Every test runs in Diag and the
// core; the page shows Diag's state and calls its methods.
Rectangle {
    id: root

    // The application objects; tests and benchmarks put stand-ins here.
    property var core: typeof Core !== "undefined" ? Core : null
    property var diag: typeof Diag !== "undefined" ? Diag : null
    property var audioSetup: typeof AudioSetup !== "undefined" ? AudioSetup : null
    readonly property var quality: diag.quality || ({})
    readonly property bool measured: quality.mos !== undefined
    // The meter's share of the track and its colour for a level in dBFS.
    readonly property real meterFill: Math.max(0, Math.min(1, (diag.micLevel + 60) / 60))
    readonly property color meterColor: diag.micLevel > -6 ? Theme.danger
                                        : diag.micLevel > -40 ? Theme.success : Theme.warning

    signal back()

    // The centre of an item in window coordinates, visible or not.
    function at(item) {
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    // A number with one decimal, 0 when absent.
    function decimal(v) {
        return Number(v || 0).toFixed(1)
    }

    // The visible texts under an item, in order, for the probe.
    function texts(item) {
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

    color: Theme.bg
    onVisibleChanged: {
        if (!visible && diag.micRunning)
            diag.stopMic()
    }

    // A titled card; its children go into its body column.
    component Section: Rectangle {
        id: section

        property string title
        property string subtitle
        default property alias content: body.children

        width: parent ? parent.width : 0
        implicitHeight: body.implicitHeight + head.implicitHeight + 44
        height: implicitHeight
        radius: Theme.radius
        color: Theme.surface
        border.color: Theme.divider

        Column {
            id: head

            x: 18
            y: 14
            width: section.width - 36
            spacing: 2

            Text {
                text: section.title
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.bold: true
                color: Theme.text
            }
            Text {
                width: parent.width
                visible: section.subtitle !== ""
                text: section.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
        }
        Column {
            id: body

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: head.bottom
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            anchors.topMargin: 12
            spacing: 10
        }
    }

    // One mark for a step's status.
    component StatusMark: Text {
        property string status

        text: status === "ok" ? "✓" : status === "warn" ? "⚠" : status === "fail" ? "✗" : "…"
        color: status === "ok" ? Theme.success : status === "warn" ? Theme.warning
             : status === "fail" ? Theme.danger : Theme.textSecondary
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        Layout.preferredWidth: 22
    }

    // A measured value above its label.
    component Number_: Column {
        property string label
        property string value

        spacing: 0

        Text {
            text: parent.value
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            color: Theme.text
        }
        Text {
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.textSecondary
        }
    }

    ScrollView {
        id: view

        anchors.fill: parent

        Flickable {
            id: flick

            contentWidth: width
            contentHeight: column.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: column

                x: 20
                width: flick.width - 40
                spacing: 14

                WheelScroll {
                    flickable: flick
                }
                FocusInView {
                    flickable: flick
                }

                Row {
                    topPadding: 16
                    spacing: 10

                    FlatButton {
                        id: backButton

                        text: "‹ " + qsTr("Settings")
                        onClicked: root.back()
                    }
                    Text {
                        anchors.verticalCenter: backButton.verticalCenter
                        text: qsTr("Diagnostics")
                        textFormat: Text.PlainText
                        font.pixelSize: 22
                        font.bold: true
                        color: Theme.text
                    }
                }

                Section {
                    title: qsTr("Network")
                    subtitle: qsTr("Checks the Internet connection, the phone server and the audio path.")

                    RowLayout {
                        width: parent.width
                        spacing: 14

                        PrimaryButton {
                            id: netButton

                            text: root.diag.networkRunning ? qsTr("Testing…") : qsTr("Test the network")
                            enabled: !root.diag.networkRunning
                            onClicked: root.diag.runNetworkTest()
                        }
                        Text {
                            id: summary

                            Layout.fillWidth: true
                            text: root.diag.networkSummary
                            textFormat: Text.PlainText
                            font.bold: true
                            color: Theme.text
                            elide: Text.ElideRight
                        }
                    }
                    Repeater {
                        id: stepRows

                        model: root.diag.steps

                        RowLayout {
                            id: stepRow

                            required property var modelData
                            property alias adviceText: advice

                            width: parent ? parent.width : 0
                            spacing: 10

                            StatusMark {
                                Layout.alignment: Qt.AlignTop
                                status: stepRow.modelData.status
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 1

                                Text {
                                    width: parent.width
                                    text: stepRow.modelData.title
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                    elide: Text.ElideRight
                                }
                                Text {
                                    width: parent.width
                                    visible: text !== ""
                                    text: stepRow.modelData.detail || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.textSecondary
                                    elide: Text.ElideRight
                                }
                                Text {
                                    id: advice

                                    width: parent.width
                                    visible: text !== ""
                                    text: stepRow.modelData.advice || ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: stepRow.modelData.status === "fail" ? Theme.danger : Theme.warning
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                    }
                }

                Section {
                    title: qsTr("Call quality")
                    subtitle: qsTr("Calls the echo test of your phone system for 10 seconds and measures the delay, the loss and the jitter.")

                    // The field beside its label, or under it where the card
                    // is too narrow for both.
                    SettingLine {
                        id: echoLine
                        labelWidth: echoLabel.implicitWidth
                        controlWidth: 200

                        Text {
                            id: echoLabel
                            Layout.fillWidth: echoLine.stacked
                            text: qsTr("Echo test number")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            wrapMode: Text.WordWrap
                        }
                        TextField {
                            id: echoField

                            Layout.preferredWidth: 200
                            text: root.diag.echoNumber
                            readOnly: { root.core.settings; return root.core.settingLocked("diag.echo_number") }
                            selectByMouse: true
                            onEditingFinished: {
                                if (!readOnly)
                                    root.diag.echoNumber = text
                                // Back to what Diag holds: the trimmed number, or
                                // the default for blanks, once the core confirms.
                                text = Qt.binding(() => root.diag.echoNumber)
                            }
                        }
                    }
                    CheckBox {
                        id: voice

                        text: qsTr("Hear myself: speak and listen to the echo")
                    }
                    RowLayout {
                        spacing: 14

                        PrimaryButton {
                            id: qualityButton

                            text: root.diag.qualityRunning ? qsTr("Stop") : qsTr("Test call quality")
                            onClicked: root.diag.qualityRunning ? root.diag.stopQualityTest()
                                                                : root.diag.startQualityTest(voice.checked)
                        }
                        ProgressBar {
                            id: progress

                            Layout.preferredWidth: 160
                            visible: root.diag.qualityRunning
                            from: 0
                            to: 10
                            value: root.quality.seconds || 0
                        }
                        Text {
                            id: phaseText

                            visible: root.diag.qualityRunning
                            text: root.quality.phase === "calling" ? qsTr("Calling…") : qsTr("Measuring…")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                        }
                    }
                    Row {
                        id: numbers

                        visible: root.measured
                        spacing: 24

                        Number_ {
                            label: qsTr("Verdict")
                            value: root.quality.verdictText || "–"
                        }
                        Number_ {
                            label: qsTr("MOS (1–5)")
                            value: root.decimal(root.quality.mos)
                        }
                        Number_ {
                            label: qsTr("Round trip")
                            value: Math.round(root.quality.rtt_ms || 0) + " ms"
                        }
                        Number_ {
                            label: qsTr("Packet loss")
                            value: root.decimal(root.quality.loss_pct) + " %"
                        }
                        Number_ {
                            label: qsTr("Jitter")
                            value: root.decimal(root.quality.jitter_ms) + " ms"
                        }
                        Number_ {
                            label: qsTr("Codec")
                            value: root.quality.codec || "–"
                        }
                    }
                    Text {
                        id: qualityError

                        width: parent.width
                        visible: text !== ""
                        text: root.quality.errorText || ""
                        textFormat: Text.PlainText
                        color: Theme.danger
                        wrapMode: Text.WordWrap
                    }
                }

                Section {
                    title: qsTr("Audio")
                    subtitle: qsTr("Speak to see the microphone level; play a tone on the speaker or the ring device.")

                    RowLayout {
                        width: parent.width
                        spacing: 12

                        Button {
                            id: micButton

                            text: root.diag.micRunning ? qsTr("Stop") : qsTr("Test the microphone")
                            onClicked: root.diag.micRunning ? root.diag.stopMic() : root.diag.startMic()
                        }
                        Rectangle {
                            id: track

                            Layout.fillWidth: true
                            Layout.preferredHeight: 14
                            radius: 7
                            color: Theme.keypadBg

                            Rectangle {
                                id: bar

                                height: parent.height
                                radius: 7
                                width: track.width * root.meterFill
                                color: root.meterColor

                                Behavior on width {
                                    NumberAnimation { duration: 80 }
                                }
                            }
                        }
                        Text {
                            id: dbText

                            Layout.preferredWidth: 60
                            text: root.diag.micRunning ? Math.round(root.diag.micLevel) + " dB" : ""
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                        }
                    }
                    Text {
                        id: micWarning

                        width: parent.width
                        visible: root.diag.micSilent || root.diag.micError !== ""
                        text: root.diag.micError !== "" ? root.diag.micError
                              : qsTr("No sound from the microphone. Check that it is plugged in, not muted, and selected in Settings › Audio.")
                        textFormat: Text.PlainText
                        color: Theme.danger
                        wrapMode: Text.WordWrap
                    }
                    Flow {
                        width: parent.width
                        spacing: 10

                        Button {
                            text: qsTr("Audio setup assistant")
                            onClicked: root.audioSetup.start()
                        }
                        Button {
                            id: speakerButton

                            text: qsTr("Test the speaker")
                            onClicked: root.diag.testSpeaker()
                        }
                        Button {
                            id: ringButton

                            text: qsTr("Test the ring device")
                            onClicked: root.diag.testRing()
                        }
                    }
                }

                Section {
                    title: qsTr("Logs and support")

                    RowLayout {
                        width: parent.width

                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Detailed logs (debug)")
                            textFormat: Text.PlainText
                            color: Theme.text
                        }
                        Switch {
                            id: debugSwitch

                            checked: root.diag.debugLogs
                            enabled: { root.core.settings; return !root.core.settingLocked("logs.level") }
                            onToggled: {
                                root.diag.debugLogs = checked
                                // The switch follows the core's confirmed setting.
                                checked = Qt.binding(() => root.diag.debugLogs)
                            }
                        }
                    }
                    RowLayout {
                        width: parent.width

                        Column {
                            Layout.fillWidth: true

                            Text {
                                text: qsTr("SIP trace")
                                textFormat: Text.PlainText
                                color: Theme.text
                            }
                            Text {
                                width: parent.width
                                text: qsTr("Passwords and authentication are removed from the logs.")
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.textSecondary
                                wrapMode: Text.WordWrap
                            }
                        }
                        Switch {
                            id: traceSwitch

                            checked: root.diag.sipTrace
                            enabled: { root.core.settings; return !root.core.settingLocked("logs.sip_trace") }
                            onToggled: {
                                root.diag.sipTrace = checked
                                checked = Qt.binding(() => root.diag.sipTrace)
                            }
                        }
                    }
                    Button {
                        id: logsButton

                        text: qsTr("Open the logs folder")
                        onClicked: root.diag.openLogsFolder()
                    }
                    ScrollView {
                        width: parent.width
                        height: 70

                        NoteArea {
                            id: note

                            wrapMode: TextEdit.Wrap
                            placeholderText: qsTr("Describe the problem (optional)")
                            color: Theme.text
                            background: Rectangle {
                                color: Theme.surfaceSunken
                                radius: 6
                                border.color: note.activeFocus ? Theme.accent : Theme.divider
                            }
                        }
                    }
                    RowLayout {
                        spacing: 12

                        PrimaryButton {
                            id: reportButton

                            text: root.core.mode === "managed" && root.core.provState === "active"
                                  ? qsTr("Send a report to support") : qsTr("Save a report (ZIP)")
                            enabled: root.diag.reportState !== "working"
                            onClicked: root.diag.sendReport(note.text)
                        }
                        BusyIndicator {
                            id: busy

                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            visible: root.diag.reportState === "working"
                            running: visible
                        }
                    }
                    RowLayout {
                        id: sentRow

                        width: parent.width
                        spacing: 10
                        visible: root.diag.reportState === "sent"

                        Text {
                            text: qsTr("Report sent. Reference:")
                            textFormat: Text.PlainText
                            color: Theme.text
                        }
                        Text {
                            id: refText

                            text: root.diag.reportRef
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            font.bold: true
                            font.family: "monospace"
                            color: Theme.accent
                        }
                        Button {
                            id: copyButton

                            text: qsTr("Copy")
                            onClicked: root.core.copyText(root.diag.reportRef)
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                    }
                    RowLayout {
                        id: savedRow

                        width: parent.width
                        spacing: 10
                        visible: root.diag.reportState === "saved"

                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Report saved: %1").arg(root.diag.reportPath)
                            textFormat: Text.PlainText
                            color: Theme.text
                            elide: Text.ElideMiddle
                        }
                        Button {
                            id: folderButton

                            text: qsTr("Open the folder")
                            onClicked: root.diag.openReportFolder()
                        }
                    }
                    Text {
                        id: failedText

                        width: parent.width
                        visible: root.diag.reportState === "failed"
                        text: qsTr("The report couldn't be sent. Try again, or save it and email it to support.")
                        textFormat: Text.PlainText
                        color: Theme.danger
                        wrapMode: Text.WordWrap
                    }
                }

                Item {
                    width: 1
                    height: 20
                }
            }
        }
    }

    // What the UI tests read: the specified button centres and counts, then
    // further controls and the shown texts.
    Timer {
        interval: 400
        repeat: true
        running: root.visible && root.core.probing()
        onTriggered: {
            const rows = []
            for (let i = 0; i < stepRows.count; ++i) {
                const r = stepRows.itemAt(i)
                if (r)
                    rows.push({ id: r.modelData.id, status: r.modelData.status, title: r.modelData.title,
                                detail: r.modelData.detail || "", advice: r.modelData.advice || "",
                                adviceColor: String(r.adviceText.color) })
            }
            root.core.probe("diag-buttons", {
                network: root.at(netButton),
                quality: root.at(qualityButton),
                mic: root.at(micButton),
                report: root.at(reportButton),
                steps: (root.diag.steps || []).length,
                summary: root.diag.networkSummary,
                reportState: root.diag.reportState,
                reportRef: root.diag.reportRef,
                // Further controls and states for the UI tests.
                netText: netButton.text,
                netEnabled: netButton.enabled,
                rows: rows,
                qualityText: qualityButton.text,
                qualityEnabled: qualityButton.enabled,
                progress: progress.visible ? progress.value : null,
                phase: phaseText.visible ? phaseText.text : null,
                numbers: numbers.visible ? root.texts(numbers) : null,
                qualityError: qualityError.visible ? qualityError.text : null,
                echo: root.at(echoField),
                echoReadOnly: echoField.readOnly,
                micText: micButton.text,
                micEnabled: micButton.enabled,
                meter: track.width > 0 ? bar.width / track.width : 0,
                meterColor: String(bar.color),
                dB: dbText.text,
                micWarning: micWarning.visible ? micWarning.text : null,
                debugOn: debugSwitch.checked,
                debugEnabled: debugSwitch.enabled,
                traceEnabled: traceSwitch.enabled,
                reportText: reportButton.text,
                reportEnabled: reportButton.enabled,
                busy: busy.visible,
                note: root.at(note),
                copy: sentRow.visible ? root.at(copyButton) : null,
                saved: savedRow.visible ? qsTr("Report saved: %1").arg(root.diag.reportPath) : null,
                failed: failedText.visible,
                openFolder: savedRow.visible ? root.at(folderButton) : null,
                colors: { success: String(Theme.success), danger: String(Theme.danger),
                          warning: String(Theme.warning) },
                contentY: flick.contentY,
                height: flick.height,
                texts: root.texts(column)
            })
        }
    }
}
