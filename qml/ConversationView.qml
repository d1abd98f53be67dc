import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// The open conversation: the header, the number a text goes from, and the
// messages, newest at the bottom. The list keeps the newest message in view
// while the user is at the end, when a message of theirs arrives, and after
// another conversation opens; reading back stays where it is.
ColumnLayout {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var shares: null
    readonly property bool open: core.chatOpen !== ""
    readonly property var senders: (core.smsBoxes || []).filter(b => b.can_send === true)
    property alias thread: thread
    property alias fromButton: fromButton
    property alias fromMenu: fromMenu
    property alias header: header

    signal editRequested(string id, string body)

    function senderName(did) {
        const box = (core.smsBoxes || []).find(b => b.did === did && (b.label || "") !== "")
        return box ? box.label + "  ·  " + core.prettyNumber(did) : core.prettyNumber(did)
    }

    spacing: 10

    Text {
        id: header
        Layout.fillWidth: true
        visible: root.open
        text: core.chatOpenName + ((core.chatMine || []).length > 1 && core.chatOpenAs !== ""
                                   ? "  ·  " + qsTr("as %1").arg(core.chatOpenAs) : "")
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.bold: true
        color: Theme.text
        elide: Text.ElideRight
    }

    FlatButton {
        id: fromButton
        visible: root.core.chatOpenSms && root.core.chatOpenFrom !== ""
        text: qsTr("Your number: %1").arg(root.senderName(root.core.chatOpenFrom))
              + (root.senders.length > 1 ? "  ▾" : "")
        onClicked: {
            if (root.senders.length > 1)
                fromMenu.popup()
        }

        PopupMenu {
            id: fromMenu
            Repeater {
                model: root.senders
                MenuItem {
                    required property var modelData
                    text: root.senderName(modelData.did)
                    checkable: true
                    checked: modelData.did === root.core.chatOpenFrom
                    onTriggered: root.core.smsChooseFrom(modelData.did)
                }
            }
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ListView {
            id: thread

            property bool follow: true
            property string shownId: root.core.chatOpen
            property int seen: 0
            property string flashId: ""
            property string editing: ""
            // The model's own count: it changes as the rows arrive, before the
            // view lays them out (and so before a search hit is announced).
            readonly property int rows: root.core.chatMessages.count

            function toEnd() { endLater.restart() }

            anchors.fill: parent
            clip: true
            spacing: 6
            model: root.core.chatMessages
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            onShownIdChanged: follow = true
            onRowsChanged: {
                const last = rows > 0 ? root.core.chatMessages.item(rows - 1) : null
                if (follow || seen === 0 || (last && last.mine === true)) {
                    follow = true
                    toEnd()
                }
                seen = rows
            }
            onContentHeightChanged: {
                if (follow)
                    toEnd()
            }
            onMovementEnded: follow = atYEnd

            WheelScroll {
                flickable: thread
                onScrolled: thread.follow = thread.atYEnd
            }
            FocusInView { flickable: thread }

            // Positioning requests of one turn of the event loop collapse into one.
            Timer {
                id: endLater
                interval: 0
                onTriggered: thread.positionViewAtEnd()
            }
            Timer {
                id: unflash
                interval: 2500
                onTriggered: thread.flashId = ""
            }
            Timer {
                id: centreLater
                property int row: -1
                interval: 0
                onTriggered: thread.positionViewAtIndex(row, ListView.Center)
            }
            Connections {
                target: root.core
                function onChatTargetFound(row, id) {
                    thread.follow = false
                    thread.flashId = id
                    unflash.restart()
                    centreLater.row = row
                    centreLater.restart()
                }
            }

            delegate: MessageRow {
                core: root.core
                shares: root.shares
                listWidth: ListView.view.width
                flashId: thread.flashId
                onEditRequested: (id, body) => root.editRequested(id, body)
            }
        }

        Text {
            anchors.centerIn: parent
            visible: !root.open
            text: qsTr("Choose a conversation")
            textFormat: Text.PlainText
            color: Theme.textSecondary
        }
    }
}
