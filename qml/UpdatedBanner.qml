import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The bar that says the program was updated, with its notes one click away.
Rectangle {
    id: root

    // The bridge; tests put a stand-in here.
    property var core: typeof Core !== "undefined" ? Core : null
    property bool shown: false

    signal notesRequested()
    signal dismissed()

    function centreOf(item) {
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    visible: shown
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    height: implicitHeight
    color: Theme.accentSoft
    border.width: 1
    border.color: Theme.divider

    // Reported once each time the bar appears, after its layout settled.
    onVisibleChanged: if (visible) Qt.callLater(reportProbe)
    Component.onCompleted: if (visible) Qt.callLater(reportProbe)
    function reportProbe() {
        if (visible)
            core?.probe("updated-banner", { notes: centreOf(notesButton), hide: centreOf(hideButton) })
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignVCenter
            source: "qrc:/qt/qml/OrKiv/assets/app-mark.svg"
            size: 22
            color: Theme.accentSoftText
        }
        Text {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Theme.accentSoftText
            text: qsTr("Orvane Kiv was updated to version %1.").arg(core?.appVersion)
        }
        FlatButton {
            id: notesButton
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("See what's new")
            onClicked: root.notesRequested()
        }
        FlatButton {
            id: hideButton
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Hide")
            onClicked: root.dismissed()
        }
    }
}
