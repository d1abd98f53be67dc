import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// A button whose action cannot be undone (clear, delete, report): filled in
// the danger colour, so that it never looks like the "Cancel" beside it.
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
        implicitWidth: 100
        implicitHeight: 40
        radius: 8
        color: Theme.dangerFill
        opacity: !root.enabled ? 0.45 : root.pressed ? 0.8 : 1

        FocusRing {
            control: root
        }
    }
}
