import QtQuick
import OrKiv

// Placeholder: the page is built later; it has the members the main window uses.
Item {
    id: root

    // The provider-account sign-in button; the page has none yet.
    property Item accountButton: null

    signal openDiagnostics()
    signal openForward(string account)

    NotBuiltNote {
        anchors.centerIn: parent
        width: parent.width - 48
        what: qsTr("Settings")
    }
}
