import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// The main action of a banner, dialog or page.
Button {
    id: root

    hoverEnabled: true

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        color: Theme.textOnFill
        font.pixelSize: 14
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: root.enabled ? 1 : 0.6
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 40
        radius: 8
        color: root.pressed || root.hovered ? Theme.activeFill : Theme.accentFill
        opacity: root.enabled ? 1 : 0.5

        FocusRing {
            control: root
        }
    }
}
