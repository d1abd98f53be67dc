import QtQuick
import QtQuick.Layouts
import OrKiv

// One conversation of the messages page's list: avatar, name and time, the
// last message, the mailbox or extension badge and the unread counter.
Rectangle {
    id: root

    required property var core
    required property var model

    readonly property string conversation: model.id || ""
    readonly property string kind: model.kind || ""
    readonly property string name: model.name || ""
    readonly property string last_body: model.last_body || ""
    readonly property real last_at: model.last_at || 0
    readonly property bool last_mine: model.last_mine === true
    readonly property int unread: model.unread || 0
    readonly property string as_ext: model.as_ext || ""

    readonly property bool sms: kind === "sms"
    readonly property string badge: {
        if (sms)
            return (core.smsBoxes || []).length <= 1 ? qsTr("SMS") : qsTr("SMS · ") + as_ext
        return (core.chatMine || []).length > 1 && core.chatFilter === "" ? as_ext : ""
    }
    readonly property string lastLine: (last_mine ? qsTr("You: ") : "")
        + String(last_body || "").replace(/\s+/g, " ")

    signal tapped(string conversation)

    implicitHeight: 58
    radius: 8
    color: conversation === core.chatOpen ? Theme.surfaceSunken : hover.hovered ? Theme.surface : Theme.transparent
    // Tab reaches the row; Enter or Space opens it as a click does.
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    Keys.onReturnPressed: root.tapped(root.conversation)
    Keys.onEnterPressed: root.tapped(root.conversation)
    Keys.onSpacePressed: root.tapped(root.conversation)

    HoverHandler { id: hover }
    TapHandler { onTapped: root.tapped(root.conversation) }

    // On the row's edge: the list clips what stands outside it.
    FocusRing {
        gap: 0
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10

        LetterAvatar {
            name: root.name
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    text: root.name
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.bold: root.unread > 0
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Text {
                    visible: root.last_at > 0
                    text: root.last_at > 0 ? root.core.formatWhen(root.last_at, root.core.language) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.textSecondary
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    text: root.lastLine
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                }
                Rectangle {
                    visible: root.badge !== ""
                    implicitWidth: badgeText.implicitWidth + 10
                    implicitHeight: 16
                    radius: 4
                    color: Theme.surfaceSunken
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: root.badge
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.textSecondary
                    }
                }
                Rectangle {
                    visible: root.unread > 0
                    implicitWidth: 18
                    implicitHeight: 18
                    radius: 9
                    color: Theme.dangerFill
                    Text {
                        anchors.centerIn: parent
                        text: root.unread
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.bold: true
                        color: Theme.textOnFill
                    }
                }
            }
        }
    }
}
