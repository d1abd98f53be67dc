import QtQuick
import OrKiv

// Placeholder for the panel shown after the last call ended.
Rectangle {
    id: root

    // The ended call shown; the empty map when none.
    property var row: ({})

    signal smsRequested(string number)
    signal chatRequested(string number)

    function show(r) { }

    color: Theme.surfaceSunken

    NotBuiltNote {
        anchors.centerIn: parent
        width: parent.width - 32
        what: qsTr("After the call")
    }
}
