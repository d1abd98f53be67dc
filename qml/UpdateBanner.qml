import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The bar that offers an update, shows its download, asks for a restart once
// it is installed, and reports a failed download or verification.
Rectangle {
    id: root

    property bool shown: true
    readonly property string st: Updater.state
    property bool dismissedError: false
    readonly property bool callsUp: Core.calls.count > 0
    readonly property bool hasNotes: Updater.notes !== undefined
                                     && Updater.notesBetween(Updater.currentCode, Updater.code).length > 0

    signal notesRequested()

    function centreOf(item) {
        if (!item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    visible: shown && Updater.enabled
             && (Updater.offering || st === "downloading"
                 || (st === "error" && !dismissedError && Updater.error.indexOf("_failed") > 0))
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    height: implicitHeight
    color: Theme.accentSoft
    border.width: 1
    border.color: Theme.divider

    Connections {
        target: Updater
        function onOffered() { root.dismissedError = false }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && Core.probing()
        onTriggered: Core.probe("update-banner", {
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
                  ? qsTr("Downloading Orvane Kiv %1… %2 %").arg(Updater.version).arg(Math.round(Updater.progress * 100))
                  : root.st === "ready" ? qsTr("Orvane Kiv %1 is installed. Restart to use it.").arg(Updater.version)
                  : root.st === "error" ? qsTr("The update couldn't be installed. It will be tried again later.")
                  : Updater.mandatory ? qsTr("Orvane Kiv %1 is available. This update is required.").arg(Updater.version)
                  : qsTr("Orvane Kiv %1 is available.").arg(Updater.version)
        }
        ProgressBar {
            Layout.preferredWidth: 140
            Layout.alignment: Qt.AlignVCenter
            from: 0
            to: 1
            value: Updater.progress
            visible: root.st === "downloading"
        }
        Button {
            Layout.alignment: Qt.AlignVCenter
            flat: true
            text: qsTr("What's new")
            visible: (root.st === "available" || root.st === "ready") && root.hasNotes
            onClicked: root.notesRequested()
        }
        PrimaryButton {
            id: installButton
            Layout.alignment: Qt.AlignVCenter
            visible: root.st === "available"
            text: Updater.canInstall ? qsTr("Install") : qsTr("Download")
            onClicked: {
                if (Updater.canInstall)
                    Updater.install()
                else
                    Qt.openUrlExternally(Updater.downloadUrl)
            }
        }
        Button {
            Layout.alignment: Qt.AlignVCenter
            flat: true
            text: qsTr("Later")
            visible: root.st === "available" && !Updater.mandatory
            onClicked: Updater.postpone()
        }
        PrimaryButton {
            id: restartButton
            Layout.alignment: Qt.AlignVCenter
            visible: root.st === "ready"
            enabled: !root.callsUp
            text: root.callsUp ? qsTr("After the call") : qsTr("Restart now")
            onClicked: Updater.restart()
        }
        Button {
            Layout.alignment: Qt.AlignVCenter
            flat: true
            text: qsTr("Close")
            visible: root.st === "error"
            onClicked: root.dismissedError = true
        }
    }
}
