import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// A circular action button with an optional caption under the disc.
AbstractButton {
    id: root

    property string iconName: ""
    property color tint: Theme.text
    property color fill: Theme.accentSoft
    property int diameter: 48
    property string caption: ""
    property bool active: false

    hoverEnabled: true
    implicitWidth: Math.max(diameter, captionText.visible ? captionText.implicitWidth : 0)
    implicitHeight: diameter + (caption !== "" ? captionText.implicitHeight + 4 : 0)
    Accessible.name: caption !== "" ? caption : iconName

    contentItem: Item {
        Rectangle {
            id: disc
            width: root.diameter
            height: root.diameter
            radius: width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            color: root.active ? Theme.activeFill : root.fill
            opacity: root.enabled ? 1 : 0.4

            FocusRing {
                control: root
            }

            Icon {
                anchors.centerIn: parent
                name: root.iconName
                size: Math.round(root.diameter * 0.45)
                color: root.active ? Theme.textOnFill : root.tint
            }
        }

        Text {
            id: captionText
            anchors.top: disc.bottom
            anchors.topMargin: 4
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.caption
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.textSecondary
            visible: root.caption !== ""
        }
    }
    background: null
}
