import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// One call-centre agent of this computer's lines, with its status menu.
ItemDelegate {
    id: root

    required property var modelData
    required property var window
    readonly property alias menu: menu

    width: 66
    height: 46
    hoverEnabled: true
    Accessible.name: qsTr("Agent %1: %2").arg(modelData.id).arg(window.agentLabel(modelData.status))

    background: Rectangle {
        radius: 8
        color: root.hovered ? Theme.railHover : Theme.transparent

        FocusRing {
            control: root
            gap: 2
        }
    }

    contentItem: Column {
        spacing: 2

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 12
            height: 12
            radius: 6
            color: root.window.agentColor(root.modelData.status)
            opacity: root.modelData.pending ? 0.5 : 1
        }
        Text {
            width: 64
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: root.window.agentLabel(root.modelData.status)
            color: Theme.railText
            font.pixelSize: 10
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: (Core.agents || []).length >= 2
            textFormat: Text.PlainText
            text: root.modelData.id
            color: Theme.railText
            font.pixelSize: 9
        }
    }

    onClicked: menu.popup(root, root.width, 0)

    PopupMenu {
        id: menu

        Repeater {
            model: ["Available", "On Break", "Logged Out"]

            MenuItem {
                required property string modelData
                checkable: true
                checked: root.modelData.status === modelData
                text: root.window.agentLabel(modelData)
                onTriggered: Core.setAgentStatus(root.modelData.id, modelData)
            }
        }
    }
}
