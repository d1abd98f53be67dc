import QtQuick
import OrKiv

// Says that the setting of its row is managed by the administrator and
// cannot be changed here. Shown exactly while the row's control is disabled
// for a lock.
Row {
    id: root

    spacing: 4

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: "lock"
        size: 12
        color: Theme.textSecondary
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Managed by your administrator")
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.textSecondary
    }
}
