import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// One entry of the main window's navigation rail.
AbstractButton {
    id: root

    property string iconName: ""
    property bool current: false
    property int badge: 0
    property color badgeColor: Theme.dangerFill
    property color badgeTextColor: Theme.textOnFill
    property bool pulse: false
    property string tip: ""

    hoverEnabled: true
    implicitWidth: 72
    implicitHeight: 64
    Accessible.name: text

    background: Rectangle {
        anchors.fill: parent
        anchors.margins: 6
        radius: 10
        color: root.current ? Theme.railActive : (root.hovered ? Theme.railHover : Theme.transparent)

        FocusRing {
            control: root
            gap: 2
        }
    }

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 3

            Icon {
                id: icon
                anchors.horizontalCenter: parent.horizontalCenter
                name: root.iconName
                size: 22
                color: root.pulse ? Theme.railWarning : (root.current ? Theme.railTextActive : Theme.railText)

                SequentialAnimation on opacity {
                    id: breathe
                    running: root.pulse
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.35; duration: 700; easing.type: Easing.InOutSine }
                    NumberAnimation { to: 1; duration: 700; easing.type: Easing.InOutSine }
                    onRunningChanged: if (!running) icon.opacity = 1
                }
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.text
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: root.current ? Theme.railTextActive : Theme.railText
            }
        }
    }

    Rectangle {
        objectName: "badge"
        visible: root.badge > 0
        width: 18
        height: 18
        radius: 9
        x: root.width - 24
        y: 8
        color: root.badgeColor

        Text {
            anchors.centerIn: parent
            text: root.badge
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.bold: true
            color: root.badgeTextColor
        }
    }

    ToolTip.visible: root.hovered && root.tip !== ""
    ToolTip.delay: 300
    ToolTip.text: root.tip
}
