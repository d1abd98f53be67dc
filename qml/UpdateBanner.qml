import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The bar that offers an update, shows its download, asks for a restart once
// it is installed, and reports a failed download or verification.
Rectangle {
    id: root

    // The updater and the bridge; tests put stand-ins here.
    property var updater: typeof Updater !== "undefined" ? Updater : null
    property var core: typeof Core !== "undefined" ? Core : null
    property bool shown: true
    readonly property string st: updater?.state ?? ""
    property bool dismissedError: false
    // A build without an update-signing key offers updates but cannot install them.
    readonly property bool noKey: st === "error" && updater?.error === "no_signing_key"
    readonly property bool callsUp: core?.calls.count > 0
    readonly property bool hasNotes: updater?.notes !== undefined
                                     && (updater?.notesBetween(updater?.currentCode, updater?.code) ?? []).length > 0

    signal notesRequested()

    function centreOf(item) {
        if (!item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    visible: shown && !!updater?.enabled
             && (updater?.offering || st === "downloading"
                 || (st === "error" && !dismissedError
                     && (updater?.error.indexOf("_failed") > 0 || noKey)))
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    height: implicitHeight
    color: Theme.accentSoft
    border.width: 1
    border.color: Theme.divider

    Connections {
        target: root.updater
        function onOffered() { root.dismissedError = false }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && core?.probing()
        onTriggered: core?.probe("update-banner", {
            state: root.st,
            install: root.centreOf(installButton),
            restart: root.centreOf(restartButton)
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
            text: root.st === "downloading"
                  ? qsTr("Downloading Orvane Kiv %1… %2 %").arg(updater?.version).arg(Math.round(updater?.progress * 100))
                  : root.st === "ready" ? qsTr("Orvane Kiv %1 is installed. Restart to use it.").arg(updater?.version)
                  : root.noKey ? qsTr("Orvane Kiv %1 can't be installed from here: this version has no key to check updates with. Download it and install it yourself.").arg(updater?.version)
                  : root.st === "error" ? qsTr("The update couldn't be installed. It will be tried again later.")
                  : updater?.mandatory ? qsTr("Orvane Kiv %1 is available. This update is required.").arg(updater?.version)
                  : qsTr("Orvane Kiv %1 is available.").arg(updater?.version)
        }
        ProgressBar {
            Layout.preferredWidth: 140
            Layout.alignment: Qt.AlignVCenter
            from: 0
            to: 1
            value: updater?.progress ?? 0
            visible: root.st === "downloading"
        }
        FlatButton {
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("What's new")
            visible: (root.st === "available" || root.st === "ready") && root.hasNotes
            onClicked: root.notesRequested()
        }
        PrimaryButton {
            id: installButton
            Layout.alignment: Qt.AlignVCenter
            visible: root.st === "available"
            text: updater?.canInstall ? qsTr("Install") : qsTr("Download")
            onClicked: {
                if (updater?.canInstall)
                    updater?.install()
                else
                    Qt.openUrlExternally(updater?.downloadUrl)
            }
        }
        PrimaryButton {
            Layout.alignment: Qt.AlignVCenter
            visible: root.noKey && !!updater?.downloadUrl
            text: qsTr("Download")
            onClicked: Qt.openUrlExternally(updater?.downloadUrl)
        }
        FlatButton {
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Later")
            visible: root.st === "available" && !updater?.mandatory
            onClicked: updater?.postpone()
        }
        PrimaryButton {
            id: restartButton
            Layout.alignment: Qt.AlignVCenter
            visible: root.st === "ready"
            enabled: !root.callsUp
            text: root.callsUp ? qsTr("After the call") : qsTr("Restart now")
            onClicked: updater?.restart()
        }
        FlatButton {
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Close")
            visible: root.st === "error"
            onClicked: root.dismissedError = true
        }
    }
}
