import QtQuick
import OrKiv

// Placeholder: the page is built later; it has the members the main window uses.
Item {
    id: root

    signal smsRequested(string number)
    signal personRequested(string number)

    NotBuiltNote {
        anchors.centerIn: parent
        width: parent.width - 48
        what: qsTr("History")
    }
}
