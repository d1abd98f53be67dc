import QtQuick
import OrKiv

// Placeholder: the page is built later; it has the members the main window uses.
Item {
    id: root

    property bool shown: false
    // The new-conversation and message fields; the page has none yet.
    property Item newTo: null
    property Item input: null

    function startWith(extension) { Core.openChatWith(extension) }
    function startSms(number) { Core.openSmsWith(number) }
    function partnersProbe() { return ({}) }
    function firstConversation() { return null }
    function smsProbe() { return ({}) }

    onShownChanged: Core.setChatVisible(shown)

    NotBuiltNote {
        anchors.centerIn: parent
        width: parent.width - 48
        what: qsTr("Messages")
    }
}
