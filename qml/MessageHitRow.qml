import QtQuick
import QtQuick.Layouts
import OrKiv

// One text found by the message search: the conversation's name and time,
// then the snippet with the searched text in bold.
Rectangle {
    id: root

    required property var core
    required property var model
    // The snippet as styled text, built by the page (remote text escaped).
    required property string styled

    readonly property string hitId: model.id || ""
    readonly property string conversation: model.conversation || ""
    readonly property string name: model.name || ""
    readonly property string snippet: model.snippet || ""

    implicitHeight: content.implicitHeight + 14
    radius: 8
    color: hover.hovered ? Theme.surface : Theme.transparent

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler { onTapped: root.core.openSearchHit(root.conversation, root.hitId) }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: root.name
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.bold: true
                color: Theme.text
                elide: Text.ElideRight
            }
            Text {
                text: root.core.formatWhen(root.model.created_at || 0, root.core.language)
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.textSecondary
            }
        }
        Text {
            Layout.fillWidth: true
            text: (root.model.out === true ? qsTr("You: ") : "") + root.styled
            textFormat: Text.StyledText
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
