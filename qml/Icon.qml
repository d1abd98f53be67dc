import QtQuick
import OrKiv

// A monochrome picture tinted in one colour. The tint is drawn in C++ by the
// "tinted" image provider, so it shows on every scene graph back end.
Item {
    id: root

    property string name: ""
    property url source: name !== "" ? Theme.icons + name + ".svg" : ""
    property color color: Theme.text
    property int size: 20

    function tintedUrl(src, tint) {
        const text = String(src)
        if (text === "")
            return ""
        const path = text.startsWith("qrc:") ? text.substring(4) : text
        const hex = String(tint).substring(1)
        return "image://tinted/" + hex + "/" + path.replace(/^\/+/, "")
    }

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        source: root.tintedUrl(root.source, root.color)
        sourceSize.width: root.size * 2
        sourceSize.height: root.size * 2
        smooth: true
        asynchronous: false
        cache: true
        visible: String(root.source) !== ""
    }
}
