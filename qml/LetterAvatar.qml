import QtQuick
import OrKiv

// A round avatar holding the first letter or digit of a name.
Rectangle {
    id: root

    property string name: ""
    property int letterSize: 14
    readonly property string letter: letterOf(name)

    // Leading signs are skipped: ASCII letters and digits, the Latin-1 letters
    // and the letters of other scripts count; blanks, punctuation, symbols and
    // emoji do not. A name with nothing that counts gives "?".
    function counts(code) {
        if (code < 0x100)
            return (code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5a)
                || (code >= 0x61 && code <= 0x7a) || code >= 0xc0
        return !((code >= 0x2000 && code <= 0x2bff)      // punctuation, symbols, arrows, shapes
                 || (code >= 0x3000 && code <= 0x303f)   // CJK punctuation
                 || (code >= 0xd800 && code <= 0xf8ff)   // emoji and other astral signs, private use
                 || (code >= 0xfe00 && code <= 0xfe0f)   // variation selectors
                 || (code >= 0xff00 && code <= 0xff0f) || code >= 0xfff0)
    }
    function letterOf(text) {
        const s = String(text ?? "")
        for (let i = 0; i < s.length; i++) {
            if (counts(s.charCodeAt(i)))
                return s.charAt(i).toUpperCase()
        }
        return "?"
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
