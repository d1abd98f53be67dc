import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A headset or other audio device was plugged in: use it for calls (or move
// the running call to it), this time or always for this device.
Rectangle {
    id: root

    // The bridge; tests put a stand-in here.
    property var core: typeof Core !== "undefined" ? Core : null
    // The device on offer, as the bridge's audioDeviceOffered gives it.
    property var dev: ({})
    property bool shown: true
    readonly property bool inCall: (core?.calls.count ?? 0) > 0
    readonly property string message: inCall
        ? qsTr("%1 plugged in: move the call to it?").arg(dev.description ?? "")
        : qsTr("%1 plugged in: use it for calls?").arg(dev.description ?? "")
    property alias always: alwaysBox

    // The centre of an item in window coordinates, null while it is hidden.
    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    visible: shown && dev !== null && dev !== undefined && dev.device !== undefined
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    height: implicitHeight
    color: Theme.accentSoft
    border.width: 1
    border.color: Theme.divider

    Connections {
        target: root.core
        function onAudioDeviceOffered(d) {
            root.dev = d || ({})
            alwaysBox.checked = false
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: root.core.probe("device-banner", {
            text: root.message,
            device: root.dev.device,
            use: root.at(useButton),
            skip: root.at(skipButton),
            always: root.at(alwaysBox),
            checked: alwaysBox.checked
        })
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "headset"
            size: 20
            color: Theme.accentSoftText
        }
        Text {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Theme.accentSoftText
            text: root.message
        }
        CheckBox {
            id: alwaysBox
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Always for this one")
        }
        FlatButton {
            id: skipButton
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Not now")
            onClicked: root.core.skipAudioDevice(root.dev, alwaysBox.checked)
        }
        PrimaryButton {
            id: useButton
            Layout.alignment: Qt.AlignVCenter
            text: root.inCall ? qsTr("Move the call") : qsTr("Use it")
            onClicked: root.core.useAudioDevice(root.dev, alwaysBox.checked)
        }
    }
}
