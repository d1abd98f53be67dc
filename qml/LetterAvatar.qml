import QtQuick
import OrKiv

// A round avatar holding the first letter or digit of a name.
Rectangle {
    id: root

    property string name: ""
    property int letterSize: 14
    readonly property string letter: letterOf(name)

    // Leading signs are skipped: only ASCII letters and digits and the Latin-1
    // letters count; a name with none of them gives "?".
    function letterOf(text) {
        const s = String(text ?? "").replace(/^[^0-9A-Za-z\u00c0-\u00ff]+/, "")
        return s === "" ? "?" : s.charAt(0).toUpperCase()
    }

    implicitWidth: 36
    implicitHeight: implicitWidth
    width: implicitWidth
    height: implicitHeight
    radius: width / 2
    color: Theme.accentSoft

    Text {
        anchors.centerIn: parent
        text: root.letter
        textFormat: Text.PlainText
        font.pixelSize: root.letterSize
        font.bold: true
        color: Theme.accentSoftText
    }
}
