import QtQuick
import QtQuick.Controls.Basic
import OrKiv

// One message of the open conversation: its bubble with pictures, file chips
// and body, the actions on an own message, and the date and state line.
Item {
    id: msg

    required property var core
    required property var shares
    required property var model
    required property int index
    property string flashId: ""
    property real listWidth: width

    readonly property string messageId: model.id || ""
    readonly property bool mine: model.mine === true
    readonly property bool deleted: model.deleted === true
    readonly property bool pending: model.pending === true
    readonly property string body: deleted ? qsTr("Message deleted") : model.body || ""
    readonly property var attachments: deleted ? [] : model.attachments || []
    readonly property real maxWidth: listWidth * 0.75
    // One of my own photo links in a text of mine; follows the links I hold.
    readonly property string myLink: {
        if (!shares)
            return ""
        shares.mine
        return core.chatOpenSms && mine && !deleted && (model.body || "") !== "" ? shares.linkIn(model.body) : ""
    }
    readonly property string dateText: {
        if (model.failed === true)
            return qsTr("Not sent")
        if (pending)
            return qsTr("Sending…")
        const parts = [core.formatWhen(model.created_at || 0, core.language)]
        if (model.edited === true && !deleted)
            parts.push(qsTr("edited"))
        if (model.seen === true)
            parts.push(qsTr("Seen"))
        if (myLink !== "")
            parts.push(qsTr("Original-quality link"))
        return parts.join("  ·  ")
    }
    property alias linkOffButton: linkOff
    property alias editButton: editButton
    property alias deleteButton: deleteButton
    property alias bubble: bubble
    property alias bodyText: bodyText
    property alias files: files

    signal editRequested(string id, string body)

    // The picture and chip items, in order, for the page's probe.
    function fileItems() {
        const out = []
        for (let i = 0; i < fileRepeater.count; i++)
            out.push(fileRepeater.itemAt(i))
        return out
    }

    function isPicture(a) {
        return ["image/png", "image/jpeg", "image/gif", "image/webp"].includes(a.type)
    }

    width: listWidth
    height: bubble.height + dateLine.height + 2

    HoverHandler { id: hover }

    Rectangle {
        id: bubble
        anchors.right: msg.mine ? parent.right : undefined
        anchors.left: msg.mine ? undefined : parent.left
        width: Math.min(Math.max(bodyText.visible ? bodyText.implicitWidth : 0, files.implicitWidth) + 24,
                        msg.maxWidth)
        height: files.height + (bodyText.visible ? bodyText.height : 0)
                + (files.height > 0 && bodyText.visible ? 6 : 0) + 16
        radius: 12
        color: msg.deleted ? Theme.surfaceSunken : msg.mine ? Theme.accentFill : Theme.surface
        opacity: msg.pending ? 0.7 : 1
        border.width: msg.flashId !== "" && msg.flashId === msg.messageId ? 3 : 0
        border.color: Theme.warning

        Column {
            id: files
            x: 12
            y: 8
            spacing: 6
            height: msg.attachments.length > 0 ? implicitHeight : 0

            Repeater {
                id: fileRepeater
                model: msg.attachments

                Item {
                    id: file
                    required property var modelData
                    readonly property bool picture: msg.isPicture(modelData)
                    readonly property url link: msg.core.attachmentUrl(modelData.url || "", modelData.path || "")
                    // The picture's state and decoded size, for the page's probe.
                    readonly property int pictureStatus: image.status
                    readonly property size pictureSize: Qt.size(image.implicitWidth, image.implicitHeight)
                    // A picture that cannot be shown (no link to it, or it could not be
                    // downloaded or read) shows as a file: its name, size and why.
                    readonly property bool failed: picture && (image.status === Image.Error
                                                               || String(image.source) === "")
                    implicitWidth: picture && !failed ? pictureBox.width : chip.width
                    implicitHeight: picture && !failed ? pictureBox.height : chip.height
                    Accessible.role: Accessible.Link
                    Accessible.name: modelData.name || ""

                    Item {
                        id: pictureBox
                        readonly property size largest: Qt.size(260, 200)
                        visible: file.picture && !file.failed
                        width: Math.min(largest.width, msg.maxWidth - 24)
                        height: Math.max(40, Math.min(largest.height, image.implicitHeight * width
                                                             / Math.max(1, image.implicitWidth)))
                        Image {
                            id: image
                            anchors.fill: parent
                            asynchronous: true
                            fillMode: Image.PreserveAspectFit
                            horizontalAlignment: Image.AlignLeft
                            // Checked against its type and decoded no larger
                            // than the largest box it is shown in. A fixed
                            // size: a box narrowed by the window's layout
                            // scales the same picture down instead of
                            // fetching and decoding it again.
                            sourceSize: pictureBox.largest
                            source: file.picture ? msg.core.attachmentPicture(file.modelData.url || "",
                                                                              file.modelData.path || "",
                                                                              file.modelData.type || "") : ""
                        }
                    }
                    Rectangle {
                        id: chip
                        visible: !file.picture || file.failed
                        width: chipRow.implicitWidth + 20
                        height: Math.max(40, chipRow.implicitHeight + 16)
                        radius: 8
                        color: Theme.surfaceSunken
                        Row {
                            id: chipRow
                            anchors.verticalCenter: parent.verticalCenter
                            x: 10
                            spacing: 8
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "file"
                                size: 18
                                color: Theme.textSecondary
                            }
                            Column {
                                spacing: 2
                                Text {
                                    width: Math.min(implicitWidth, msg.maxWidth - 80)
                                    text: (file.modelData.name || "") + "  ·  " + msg.core.formatSize(file.modelData.size || 0)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: Theme.text
                                    elide: Text.ElideMiddle
                                }
                                Text {
                                    id: failedText
                                    visible: file.failed
                                    width: Math.min(implicitWidth, msg.maxWidth - 80)
                                    text: qsTr("This picture couldn't be shown.")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.danger
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: msg.core.openAttachment(file.modelData.url || "", file.modelData.path || "")
                    }
                }
            }
        }

        TextEdit {
            id: bodyText
            x: 12
            y: files.height > 0 ? files.height + 14 : 8
            visible: text !== ""
            width: Math.min(implicitWidth, msg.maxWidth - 24)
            text: msg.body
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 14
            font.italic: msg.deleted
            color: msg.deleted ? Theme.textSecondary : msg.mine ? Theme.textOnFill : Theme.text
            selectionColor: Theme.selection
            selectedTextColor: Theme.selectionText
        }
    }

    Row {
        anchors.right: bubble.left
        anchors.rightMargin: 4
        anchors.verticalCenter: bubble.verticalCenter
        spacing: 2

        IconButton {
            id: editButton
            visible: hover.hovered && msg.mine && !msg.deleted && !msg.pending && !msg.core.chatOpenSms
            diameter: 28
            iconName: "edit"
            fill: Theme.transparent
            tint: Theme.textSecondary
            Accessible.name: qsTr("Edit message")
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: msg.editRequested(msg.messageId, msg.model.body || "")
        }
        IconButton {
            id: deleteButton
            visible: editButton.visible
            diameter: 28
            iconName: "trash"
            fill: Theme.transparent
            tint: Theme.textSecondary
            Accessible.name: qsTr("Delete message")
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: msg.core.deleteChat(msg.messageId)
        }
        IconButton {
            id: linkOff
            visible: msg.myLink !== ""
            diameter: 28
            iconName: "eye-off"
            fill: Theme.transparent
            tint: Theme.textSecondary
            Accessible.name: qsTr("Turn this link off")
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: msg.shares.turnOffUrl(msg.myLink)
        }
    }

    Text {
        id: dateLine
        anchors.top: bubble.bottom
        anchors.topMargin: 2
        anchors.right: msg.mine ? parent.right : undefined
        anchors.left: msg.mine ? undefined : parent.left
        anchors.rightMargin: 4
        anchors.leftMargin: 4
        text: msg.dateText
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.textSecondary
    }
}
