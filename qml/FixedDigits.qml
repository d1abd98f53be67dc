import QtQuick
import OrKiv

// A short text whose digits each take the same width, so a running time does
// not shift as its figures change: every digit is centred in a cell as wide as
// the widest digit of the font; other characters keep their own width.
Row {
    id: root

    property string text: ""
    property color color: Theme.text
    property int pixelSize: 12
    readonly property real cell: {
        let w = 0
        for (let d = 0; d <= 9; ++d)
            w = Math.max(w, metrics.advanceWidth(String(d)))
        return Math.ceil(w)
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font.pixelSize: root.pixelSize
    }

    Repeater {
        model: root.text.split("")

        Text {
            required property string modelData
            readonly property bool digit: modelData >= "0" && modelData <= "9"

            width: digit ? root.cell : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: modelData === " " ? "\u00a0" : modelData
            textFormat: Text.PlainText
            font.pixelSize: root.pixelSize
            color: root.color
        }
    }
}
