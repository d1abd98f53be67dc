import QtQuick
import OrKiv

// Says plainly that a page or dialog is still to come.
Text {
    id: root

    property string what: ""

    text: qsTr("%1: not built yet.").arg(what)
    textFormat: Text.PlainText
    color: Theme.textSecondary
    font.pixelSize: 15
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
}
