import QtQuick
import OrKiv

// Placeholder: the page is built later; it has the members the main window uses.
Item {
    id: root

    property bool keysToDtmf: false
    property string chosenLine: ""
    // The new-voicemail button; the dialer has none yet.
    property Item voicemailButton: null

    signal voicemailClicked()
    signal featuresRequested()
    signal openForward(string account)
    signal dtmfKey(string key)

    // Takes the keys typed outside any field; the dialer takes none yet.
    function handleKey(event) { return false }
    function focusNumber() { }

    NotBuiltNote {
        anchors.centerIn: parent
        width: parent.width - 48
        what: qsTr("Keypad")
    }
}
