import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// Data the program could not save, or could not read at start, above every
// page: one line per file, which data it is and what the user can do. A
// failed save leaves once the file is saved again; a failed read stays until
// the user dismisses it.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property bool shown: true
    readonly property var problems: core ? core.storeProblems || [] : []

    // The name of the data a file holds, as the user knows it.
    function dataName(what) {
        switch (what) {
        case "contacts": return qsTr("Contacts")
        case "chat": return qsTr("Team chat")
        case "calllog": return qsTr("Call history")
        case "notices": return qsTr("Messages from Orvane")
        case "spam": return qsTr("Spam list")
        case "places": return qsTr("Caller places")
        case "memo": return qsTr("Call memos")
        case "voicemail": return qsTr("Voicemail")
        case "prov": return qsTr("Account setup")
        case "signin": return qsTr("Orvane sign-in")
        case "accounts": return qsTr("Phone lines")
        case "callerid": return qsTr("Caller ID choices")
        case "audio": return qsTr("Audio device choices")
        case "settings": return qsTr("Settings")
        default: return qsTr("Other data")
        }
    }

    function describe(p) {
        if (!p)
            return ""
        const reason = p.message || ""
        if (p.op === "load")
            return reason !== ""
                ? qsTr("%1: the saved copy couldn't be read at start (%2), so the latest changes may be missing. Check them and enter again what is missing.").arg(dataName(p.what)).arg(reason)
                : qsTr("%1: the saved copy couldn't be read at start, so the latest changes may be missing. Check them and enter again what is missing.").arg(dataName(p.what))
        return reason !== ""
            ? qsTr("%1: changes can't be saved (%2). Free some disk space or check that the data folder can be written to. This goes away once saving works again.").arg(dataName(p.what)).arg(reason)
            : qsTr("%1: changes can't be saved. Free some disk space or check that the data folder can be written to. This goes away once saving works again.").arg(dataName(p.what))
    }

    // The centre of an item in window coordinates, null while it is hidden.
    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    visible: shown && problems.length > 0
    implicitHeight: visible ? lines.implicitHeight + 16 : 0
    height: implicitHeight
    color: Theme.warningFill
    border.width: 1
    border.color: Theme.divider

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: {
            const rows = []
            for (let i = 0; i < lineRepeater.count; i++) {
                const item = lineRepeater.itemAt(i)
                if (item)
                    rows.push({ key: item.problem.key, text: item.text, dismiss: root.at(item.dismissButton) })
            }
            root.core.probe("store-banner", { rows: rows })
        }
    }

    ColumnLayout {
        id: lines

        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 6

        Repeater {
            id: lineRepeater

            model: root.problems

            RowLayout {
                id: line

                required property var modelData
                readonly property var problem: modelData
                readonly property string text: {
                    root.core ? root.core.language : ""
                    return root.describe(problem)
                }
                property alias dismissButton: dismiss

                Layout.fillWidth: true
                spacing: 12

                Icon {
                    Layout.alignment: Qt.AlignVCenter
                    name: "file"
                    size: 20
                    color: Theme.textOnWarningFill
                }
                Text {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: Theme.textOnWarningFill
                    text: line.text
                }
                FlatButton {
                    id: dismiss

                    Layout.alignment: Qt.AlignVCenter
                    visible: line.problem.op === "load"
                    text: qsTr("Dismiss")
                    onClicked: root.core.dismissStoreProblem(line.problem.key)
                }
            }
        }
    }
}
