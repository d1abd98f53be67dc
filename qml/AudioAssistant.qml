import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// Placeholder for the audio setup assistant, open while AudioSetup.open.
Popup {
    id: root

    modal: true
    anchors.centerIn: parent
    width: Math.min(480, (parent ? parent.width : 520) - 40)
    visible: typeof AudioSetup !== "undefined" && AudioSetup ? AudioSetup.open : false
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radius
        border.color: Theme.divider
    }

    NotBuiltNote {
        width: parent.width
        what: qsTr("Audio setup")
    }
}
