import QtQuick
import OrKiv

// The spam mark next to a number: "mine" is the user's own report, any other
// mark the provider's confirmed list; no mark shows nothing and takes no room.
Rectangle {
    id: root

    property string kind: ""

    readonly property string text: kind === "" ? "" : kind === "mine" ? qsTr("Reported spam") : qsTr("Likely spam")

    visible: kind !== ""
    implicitHeight: 20
    implicitWidth: label.implicitWidth + 14
    radius: 4
    color: Theme.warningFill

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: 11
        color: Theme.textOnWarningFill
    }
}
