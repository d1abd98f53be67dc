import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A telephony headset whose call and mute buttons the system does not let the
// program read yet: asked once per headset name whether to enable them.
Rectangle {
    id: root

    // The bridge and the headsets; tests put stand-ins here.
    property var core: typeof Core !== "undefined" ? Core : null
    property var headsets: typeof Headsets !== "undefined" ? Headsets : null
    property bool shown: true
    // The headset names put off with "Not now" in this run. The stored answer
    // is read again only when the headsets change, so this keeps the banner
    // hidden at once, and only for the headset it was answered for.
    property var dismissedNames: []
    readonly property string name: headsets?.name ?? ""
    readonly property bool dismissed: dismissedNames.indexOf(name) >= 0
    readonly property string key: "headset/asked/" + name
    readonly property string message:
        qsTr("%1 has call and mute buttons: let Orvane Kiv use them? The system asks for your password once.")
            .arg(name)

    // The centre of an item in window coordinates, null while it is hidden.
    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function notNow() {
        const n = name
        core.setPref(key, true)
        if (dismissedNames.indexOf(n) < 0)
            dismissedNames = dismissedNames.concat([n])
    }

    visible: shown && !dismissed && headsets?.state === "needs_access" && core?.pref(key, false) !== true
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    height: implicitHeight
    color: Theme.accentSoft
    border.width: 1
    border.color: Theme.divider

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: root.core.probe("headset-buttons", {
            text: root.message,
            enable: root.at(enableButton),
            later: root.at(laterButton)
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
        FlatButton {
            id: laterButton
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Not now")
            onClicked: root.notNow()
        }
        PrimaryButton {
            id: enableButton
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Enable the buttons")
            onClicked: {
                root.core.setPref(root.key, true)
                root.headsets.enableButtons()
            }
        }
    }
}
