import QtQuick
import OrKiv
import QtQuick.Layouts

// A call of one of the user's lines is up on another of their phones while
// nothing is going on here: says with whom, and brings it over with "*11".
Rectangle {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null
    property bool shown: true
    readonly property var c: core?.callElsewhere ?? ({})

    visible: shown && !!c.account
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    height: implicitHeight
    color: Theme.accentSoft
    border.width: 1
    border.color: Theme.divider

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: {
            const p = take.mapToItem(null, take.width / 2, take.height / 2)
            root.core.probe("call-elsewhere", {
                text: label.text,
                account: root.c.account,
                take: [Math.round(p.x), Math.round(p.y)]
            })
        }
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "phone"
            size: 20
            color: Theme.accentSoftText
        }
        Text {
            id: label

            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Call on another phone: %1").arg(root.c.label ?? "")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Theme.accentSoftText
        }
        PrimaryButton {
            id: take

            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Take my call here")
            onClicked: root.core.takeCallHere(root.c.account)
        }
    }
}
