import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// The live statistics of one call: the estimated quality, six figures with
// the last minute of each as a graph, the media details and the poor-audio
// report. It follows the bridge's samples while hidden too, so it is current
// when the card opens it.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var diag: typeof Diag !== "undefined" ? Diag : null
    property string callId: ""
    readonly property Item reportButton: reportButton
    property bool reported: false
    property var samples: []
    readonly property var last: samples.length > 0 ? samples[samples.length - 1] : ({})

    // For each sample, oldest first, the field as a number (absent counts as 0).
    function series(key) {
        return samples.map(s => Number(s[key] || 0) || 0)
    }

    // A figure rounded to a tenth, halves upwards, in its shortest form.
    function fmt(v, unit) {
        if (v === undefined)
            return "\u2013"
        return String(Math.round(Number(v) * 10) / 10) + unit
    }

    function verdict(mos) {
        return mos >= 4.2 ? "excellent" : mos >= 3.8 ? "good" : mos >= 3.3 ? "fair" : "poor"
    }

    function qualityText(sample) {
        if (sample.mos === undefined)
            return "\u2013"
        const mos = Number(sample.mos)
        return fmt(mos, "") + " / 5 \u00b7 " + (diag ? diag.verdictText(verdict(mos)) : "")
    }

    function textOr(v) {
        return v === undefined || v === null || v === "" ? "\u2013" : String(v)
    }

    function reload() {
        samples = core && callId !== "" ? core.callStats(callId) || [] : []
    }

    component Metric: ColumnLayout {
        id: metric

        property string label: ""
        property string value: ""
        property var graph: []
        property real graphMax: 0
        property color graphColor: Theme.accent

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 2

        // The label over its value: beside it, a half-column label would
        // have to break inside its words.
        Text {
            Layout.fillWidth: true
            text: metric.label
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: Theme.textSecondary
        }
        Text {
            Layout.fillWidth: true
            text: metric.value
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: Theme.text
            elide: Text.ElideRight
        }
        Sparkline {
            objectName: "graph"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: metric.graph.length > 1
            values: metric.graph
            maximum: metric.graphMax
            lineColor: metric.graphColor
        }
    }

    component Detail: Text {
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.text
        elide: Text.ElideRight
    }

    radius: 8
    color: Theme.surfaceSunken
    implicitHeight: column.implicitHeight + 20

    Component.onCompleted: reload()

    Connections {
        target: root.core
        ignoreUnknownSignals: true

        function onCallStatsChanged(call) {
            if (call === root.callId)
                root.reload()
        }
        function onAudioReportsChanged() {
            root.reported = root.core.audioReported(root.callId)
        }
    }

    ColumnLayout {
        id: column

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: qsTr("Estimated quality")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.textSecondary
            }
            Text {
                objectName: "quality"
                text: root.qualityText(root.last)
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.text
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 14
            rowSpacing: 8

            Metric {
                objectName: "metric-loss"
                label: qsTr("Packet loss")
                value: root.fmt(root.last.loss_pct, " %")
                graph: root.series("loss_pct")
                graphMax: 5
                graphColor: Theme.danger
            }
            Metric {
                objectName: "metric-jitter"
                label: qsTr("Jitter")
                value: root.fmt(root.last.rx_jitter_ms, " ms")
                graph: root.series("rx_jitter_ms")
                graphMax: 30
            }
            Metric {
                objectName: "metric-rtt"
                label: qsTr("Round trip")
                value: root.fmt(root.last.rtt_ms, " ms")
                graph: root.series("rtt_ms")
                graphMax: 200
            }
            Metric {
                objectName: "metric-bitrate"
                label: qsTr("Bitrate in / out")
                value: root.fmt(root.last.rx_kbps, "") + " / " + root.fmt(root.last.tx_kbps, " kbit/s")
                graph: root.series("rx_kbps")
                graphMax: 64
                graphColor: Theme.success
            }
            Metric {
                objectName: "metric-jb"
                label: qsTr("Jitter buffer")
                value: root.fmt(root.last.jb_delay_ms, " ms")
                graph: root.series("jb_delay_ms")
                graphMax: 200
            }
            Metric {
                objectName: "metric-mos"
                label: qsTr("Estimated MOS")
                value: root.fmt(root.last.mos, "")
                graph: root.series("mos")
                graphMax: 5
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 10
            rowSpacing: 2

            Detail { text: qsTr("Codec"); color: Theme.textSecondary }
            Detail { objectName: "codec"; Layout.fillWidth: true; text: root.textOr(root.last.codec) }
            Detail { text: qsTr("Encryption"); color: Theme.textSecondary }
            Detail {
                objectName: "encryption"
                Layout.fillWidth: true
                text: root.last.secure === true ? qsTr("Encrypted (SRTP)") : qsTr("Not encrypted")
            }
            Detail { text: qsTr("Local media"); color: Theme.textSecondary }
            Detail { objectName: "local"; Layout.fillWidth: true; text: root.textOr(root.last.local_addr) }
            Detail { text: qsTr("Remote media"); color: Theme.textSecondary }
            Detail { objectName: "remote"; Layout.fillWidth: true; text: root.textOr(root.last.remote_addr) }
        }

        Button {
            id: reportButton

            objectName: "report"
            Layout.alignment: Qt.AlignHCenter
            visible: !!root.core && root.core.canReportAudio === true
            enabled: !root.reported
            text: root.reported ? qsTr("Reported: sent after the call") : qsTr("Report poor audio quality")
            onClicked: root.core.reportAudio(root.callId)
        }
    }
}
