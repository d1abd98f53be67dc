import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// The other party of the open conversation: who they are, a call button, the
// contact button of a text conversation and the last calls with them.
ColumnLayout {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    // Named before the call so that the column follows the open conversation
    // and the history and contacts counts.
    readonly property var peer: {
        if (!core)
            return ({})
        core.chatOpen
        core.history.count
        core.contacts.count
        return core.chatPeerDetails() || ({})
    }
    readonly property bool hasPeer: !!peer.number
    readonly property string second: [peer.contact ? peer.contact.company || "" : "",
                                      peer.pretty !== peer.name ? peer.pretty || "" : ""]
                                     .filter(s => s !== "").join("  ·  ")
    property alias callButton: detailsCall
    property alias contactButton: detailsContact

    signal contactRequested(var record)

    // The calls as shown, for the probe.
    function callsProbe() {
        const out = []
        for (let i = 0; i < calls.count; i++) {
            const c = calls.itemAt(i)
            if (c)
                out.push({ when: c.whenText, length: c.lengthText, missed: c.missed })
        }
        return out
    }

    spacing: 10

    LetterAvatar {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 72
        letterSize: 30
        name: root.peer.name || ""
    }
    Text {
        Layout.fillWidth: true
        text: root.peer.name || ""
        textFormat: Text.PlainText
        font.pixelSize: 17
        font.bold: true
        color: Theme.text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        visible: root.second !== ""
        text: root.second
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Row {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        Button {
            id: detailsCall
            text: qsTr("Call")
            onClicked: root.core.dial(root.peer.number, root.core.lineForNumber(root.peer.number))
        }
        Button {
            id: detailsContact
            visible: root.core ? root.core.chatOpenSms : false
            text: root.peer.contact ? qsTr("Edit contact") : qsTr("Add to contacts")
            onClicked: root.contactRequested(root.peer.contact
                ? root.peer.contact : { phones: [{ type: "mobile", number: root.peer.number }] })
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.divider
    }
    Text {
        text: qsTr("Calls")
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.bold: true
        color: Theme.textSecondary
    }
    Text {
        visible: !root.peer.calls || root.peer.calls.length === 0
        text: qsTr("No calls with them")
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.textSecondary
    }
    Repeater {
        id: calls
        model: root.peer.calls || []

        RowLayout {
            id: call
            required property var modelData
            readonly property bool missed: modelData.missed === true
            readonly property string whenText: root.core.formatWhen(modelData.started, root.core.language)
            readonly property string lengthText: modelData.duration > 0
                ? root.core.formatDuration(modelData.duration, root.core.language)
                : missed ? qsTr("Missed") : ""
            Layout.fillWidth: true
            spacing: 8

            Icon {
                size: 16
                name: call.missed ? "call-missed" : call.modelData.dir === "in" ? "call-in" : "call-out"
                color: call.missed ? Theme.danger : call.modelData.dir === "in" ? Theme.success : Theme.accent
            }
            Text {
                Layout.fillWidth: true
                text: call.whenText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: call.missed ? Theme.danger : Theme.text
                elide: Text.ElideRight
            }
            Text {
                text: call.lengthText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }
    }
    Item { Layout.fillHeight: true }
}
