import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// One ringing call in a window of its own, outside the main window. It takes
// no keyboard focus, and closes once its call no longer rings.
Window {
    id: root

    property string callId: ""
    property var row: ({})

    // Re-reads the call's row; closes the window once the call left "incoming".
    function refresh() {
        const calls = Core.calls
        let found = null
        for (let i = 0; i < calls.count; ++i) {
            const r = calls.item(i)
            if (r.call === callId) {
                found = r
                break
            }
        }
        if (found === null || found.state !== "incoming") {
            close()
            return
        }
        row = found
    }

    width: 340
    height: Math.max(150, card.implicitHeight)
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    color: Theme.transparent
    title: qsTr("Incoming call")

    Connections {
        target: Core.calls
        function onDataChanged() { root.refresh() }
        function onCountChanged() { root.refresh() }
    }

    Rectangle {
        id: card

        anchors.fill: parent
        implicitHeight: content.implicitHeight + 32
        radius: Theme.radius
        color: Theme.overlayBg

        Column {
            id: content

            anchors.fill: parent
            anchors.margins: 16
            spacing: 8

            Text {
                text: qsTr("Incoming call")
                textFormat: Text.PlainText
                color: Theme.overlayTextSecondary
                font.pixelSize: 12
            }
            Text {
                width: parent.width
                text: root.row.display || root.row.number || ""
                textFormat: Text.PlainText
                color: Theme.overlayText
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
            Row {
                anchors.right: parent.right
                spacing: 16

                IconButton {
                    objectName: "declineButton"
                    iconName: "hangup"
                    caption: qsTr("Decline")
                    fill: Theme.dangerFill
                    tint: Theme.textOnFill
                    diameter: 44
                    onClicked: Core.decline(root.callId)
                }
                IconButton {
                    objectName: "answerButton"
                    iconName: "phone"
                    caption: qsTr("Answer")
                    fill: Theme.successFill
                    tint: Theme.textOnFill
                    diameter: 44
                    onClicked: {
                        Core.answer(root.callId)
                        root.close()
                    }
                }
            }
        }
    }
}
