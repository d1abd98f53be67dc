import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// Under the open conversation: the staged files, the two status lines, and
// the row with the attach button, the message box and the send button.
ColumnLayout {
    id: root

    required property var page
    property var core: typeof Core !== "undefined" ? Core : null
    property var shares: null
    property var thread: null
    readonly property bool editing: thread !== null && thread.editing !== ""
    readonly property bool canSend: input.text.trim() !== "" || (page.files.length > 0 && !editing)
    property alias input: input
    property alias sendButton: sendButton
    property alias attachButton: attachButton
    property alias attachMenu: attachMenu
    property alias attachFileItem: attachFileItem
    property alias myLinksItem: myLinksItem
    property alias staged: staged

    signal pickFile()
    signal myLinksRequested()

    // The box and the staged files empty only when the message went out, so
    // a message the bridge refuses keeps what the user wrote; an edit ends
    // either way.
    function send() {
        if (editing) {
            core.editChat(thread.editing, input.text)
            thread.editing = ""
            input.text = ""
            return
        }
        if (core.sendChat(input.text, page.files)) {
            input.text = ""
            page.files = []
        }
    }

    spacing: 6

    Flow {
        id: staged
        Layout.fillWidth: true
        visible: root.page.files.length > 0
        spacing: 6

        Repeater {
            model: root.page.files

            Rectangle {
                id: chip
                required property string modelData
                required property int index
                readonly property string name: root.page.fileName(modelData)
                width: chipRow.implicitWidth + 12
                height: 30
                radius: 15
                color: Theme.surfaceSunken

                Row {
                    id: chipRow
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Image {
                        visible: /\.(png|jpe?g|gif|webp|bmp)$/i.test(chip.modelData)
                        width: visible ? 22 : 0
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                        sourceSize.width: 44
                        source: visible ? chip.modelData : ""
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.name
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.text
                    }
                    IconButton {
                        anchors.verticalCenter: parent.verticalCenter
                        diameter: 22
                        iconName: "close"
                        fill: Theme.transparent
                        tint: Theme.textSecondary
                        Accessible.name: qsTr("Remove %1").arg(chip.name)
                        onClicked: {
                            const left = root.page.files.slice()
                            left.splice(chip.index, 1)
                            root.page.files = left
                        }
                    }
                }
            }
        }
    }

    Text {
        visible: root.shares !== null && root.shares.making > 0 && root.core.chatOpenSms
        text: qsTr("Making the original-quality link…")
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textSecondary
    }
    Text {
        visible: root.editing
        text: qsTr("Editing a message — Esc to cancel")
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textSecondary
    }

    RowLayout {
        Layout.fillWidth: true
        visible: root.core.chatOpen !== ""
        spacing: 8

        IconButton {
            id: attachButton
            Layout.alignment: Qt.AlignBottom
            visible: !root.editing && (root.core.chatOpenSms || root.core.chatFiles)
            diameter: 40
            iconName: "attach"
            fill: Theme.transparent
            tint: Theme.textSecondary
            Accessible.name: root.core.chatOpenSms ? qsTr("Attach pictures") : qsTr("Attach files")
            onClicked: {
                if (root.core.chatOpenSms && root.core.provState === "active")
                    attachMenu.popup(attachButton, 0, -attachMenu.implicitHeight)
                else
                    root.pickFile()
            }

            PopupMenu {
                id: attachMenu
                MenuItem {
                    id: attachFileItem
                    text: qsTr("Photo or file")
                    onTriggered: root.pickFile()
                }
                MenuItem {
                    id: myLinksItem
                    text: qsTr("My shared links")
                    onTriggered: root.myLinksRequested()
                }
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(120, input.implicitHeight)

            NoteArea {
                id: input
                placeholderText: qsTr("Write a message")
                Accessible.name: qsTr("Message")
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                Keys.onPressed: (event) => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        root.send()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape && root.editing) {
                        root.thread.editing = ""
                        input.text = ""
                        event.accepted = true
                    }
                }
            }
        }
        IconButton {
            id: sendButton
            Layout.alignment: Qt.AlignBottom
            diameter: 40
            iconName: "send"
            fill: Theme.accentFill
            tint: Theme.textOnFill
            enabled: root.canSend
            Accessible.name: qsTr("Send")
            onClicked: root.send()
        }
    }
}
