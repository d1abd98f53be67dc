import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// A flat link of the dialer: a small icon and a 13 px text; takes no focus.
AbstractButton {
    id: root

    property string iconName: ""

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: 6
    Accessible.name: text

    background: Rectangle {
        radius: 6
        color: root.hovered ? Theme.surfaceHover : Theme.transparent
    }
    contentItem: Row {
        spacing: 6

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.iconName
            size: 16
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.accent
        }
    }
}
