import QtQuick
import OrKiv

// Placeholder for the calls column shown while calls exist.
Rectangle {
    id: root

    // The call whose card keypad is open; no card has a keypad yet.
    property string dtmfCall: ""

    signal addCallRequested()
    signal smsRequested(string number)

    color: Theme.surfaceSunken

    NotBuiltNote {
        anchors.centerIn: parent
        width: parent.width - 32
        what: qsTr("Calls")
    }
}
