import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// The line's registration: a dot (split in two with a backup server) over a
// one-word label.
Column {
    id: root

    readonly property bool split: Core.backupRegistration !== "none"
    readonly property string label: Core.dnd ? qsTr("DND")
                                   : Core.registration === "registered" ? qsTr("Online") : qsTr("Offline")

    function colorOf(state) {
        return state === "registered" ? Theme.railSuccess
             : state === "failed" ? Theme.railDanger
             : state === "none" ? Theme.offline
             : Theme.railWarning
    }

    function report() {
        Core.probe("line-dot", { split: split, main: Core.registration, backup: Core.backupRegistration,
                                 label: label })
    }

    spacing: 4
    Component.onCompleted: report()

    Item {
        id: dot

        objectName: "lineDot"
        width: 12
        height: 12
        anchors.horizontalCenter: parent.horizontalCenter

        Rectangle {
            visible: !root.split
            anchors.fill: parent
            radius: 6
            color: root.colorOf(Core.registration)
        }
        Item {
            visible: root.split
            width: 6
            height: 12
            clip: true
            Rectangle { width: 12; height: 12; radius: 6; color: root.colorOf(Core.registration) }
        }
        Item {
            visible: root.split
            x: 6
            width: 6
            height: 12
            clip: true
            Rectangle { x: -6; width: 12; height: 12; radius: 6; color: root.colorOf(Core.backupRegistration) }
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
        }
        ToolTip.visible: root.split && hover.containsMouse
        ToolTip.delay: 400
        ToolTip.text: qsTr("Main server: %1\nBackup server: %2")
                      .arg(Core.registration === "registered" ? qsTr("connected") : qsTr("not connected"))
                      .arg(Core.backupRegistration === "registered" ? qsTr("connected") : qsTr("not connected"))
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: Core.dnd ? Theme.railWarning : Theme.railText
    }
}
