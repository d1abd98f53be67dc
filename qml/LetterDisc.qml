import QtQuick
import OrKiv

// A round disc with the first character of a name, upper-cased, or the
// fallback for an empty name.
Rectangle {
    id: root

    property string name: ""
    // Without a name, a caller known by a SIP name ("bob", "sip:bob@host")
    // shows its first letter; a number shows the fallback.
    property string number: ""
    property string fallback: "?"
    property int diameter: 36
    property alias pixelSize: letter.font.pixelSize

    // The first whole character of a name, upper-cased: a surrogate pair, a
    // base letter with its combining marks, an emoji with its selectors and
    // joined parts. One UTF-16 unit alone would draw half a glyph.
    function initial(name) {
        const text = String(name || "").trim()
        if (text === "")
            return fallback
        // The code point at i and its length in UTF-16 units.
        function at(i) {
            const hi = text.charCodeAt(i)
            if (hi >= 0xd800 && hi <= 0xdbff && i + 1 < text.length) {
                const lo = text.charCodeAt(i + 1)
                if (lo >= 0xdc00 && lo <= 0xdfff)
                    return { v: (hi - 0xd800) * 0x400 + (lo - 0xdc00) + 0x10000, n: 2 }
            }
            return { v: hi, n: 1 }
        }
        function joins(v) {
            return (v >= 0x300 && v <= 0x36f) || (v >= 0x1ab0 && v <= 0x1aff)
                || (v >= 0x1dc0 && v <= 0x1dff) || (v >= 0x20d0 && v <= 0x20ff)
                || (v >= 0xfe20 && v <= 0xfe2f) || (v >= 0xfe00 && v <= 0xfe0f)
                || (v >= 0x1f3fb && v <= 0x1f3ff) || (v >= 0xe0020 && v <= 0xe007f)
        }
        let end = at(0).n
        while (end < text.length) {
            const c = at(end)
            if (joins(c.v))
                end += c.n
            else if (c.v === 0x200d && end + 1 < text.length)
                end += 1 + at(end + 1).n
            else
                break
        }
        return text.substring(0, end).toUpperCase()
    }

    function sipName(number) {
        let t = String(number || "").trim().replace(/^sips?:/i, "")
        const at = t.indexOf("@")
        if (at > 0)
            t = t.substring(0, at)
        return /^[0-9+*#().\s-]*$/.test(t) ? "" : t
    }

    implicitWidth: diameter
    implicitHeight: diameter
    radius: diameter / 2
    color: Theme.keypadBg

    Text {
        id: letter
        anchors.centerIn: parent
        text: root.initial(root.name !== "" ? root.name : root.sipName(root.number))
        textFormat: Text.PlainText
        font.bold: true
        color: Theme.accentSoftText
    }
}
