import QtQuick
import OrKiv

// Placeholder for the first-run setup, which covers the window while no line
// is set up.
Rectangle {
    id: root

    color: Theme.bg

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: Theme.logo
            sourceSize.width: 200
            sourceSize.height: 50
        }

        NotBuiltNote {
            width: parent.width
            what: qsTr("First-run setup")
        }
    }
}
