import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// The release notes of one or more versions, in the interface language.
Dialog {
    id: root

    // The bridge; tests put a stand-in here.
    property var core: typeof Core !== "undefined" ? Core : null
    property var releases: []

    function openFor(list, heading) {
        releases = list || []
        title = heading
        open()
    }

    // The day of a release ("2026-03-01") as a long date of the interface's locale.
    function when(iso) {
        const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso))
        if (!m)
            return ""
        const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0)
        if (isNaN(d.getTime()) || d.getDate() !== Number(m[3]))
            return ""
        return d.toLocaleDateString(Qt.locale(core.language === "en" ? "en_CA" : "fr_CA"), Locale.LongFormat)
    }

    modal: true
    anchors.centerIn: parent
    padding: 20
    width: parent ? Math.min(560, parent.width - 48) : 560
    height: parent ? Math.min(implicitHeight, parent.height - 80) : 520

    onOpened: core.probe("notes-dialog", {
        title: title,
        versions: releases.map(r => r.version)
    })

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radius
        border.color: Theme.divider
    }

    header: Text {
        text: root.title
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 17
        font.bold: true
        padding: 20
        bottomPadding: 0
        wrapMode: Text.WordWrap
    }

    footer: DialogButtonBox {
        spacing: 8
        background: null
        Button {
            text: qsTr("OK")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    ScrollView {
        id: view

        anchors.fill: parent
        clip: true
        implicitHeight: column.implicitHeight

        Column {
            id: column

            width: view.availableWidth
            spacing: 14

            Text {
                visible: root.releases.length === 0
                text: qsTr("No notes to show.")
                textFormat: Text.PlainText
                color: Theme.textSecondary
            }

            Repeater {
                model: root.releases

                Column {
                    id: release

                    required property var modelData

                    width: column.width
                    spacing: 4

                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        font.bold: true
                        color: Theme.text
                        wrapMode: Text.WordWrap
                        text: qsTr("Version %1").arg(release.modelData.version)
                              + (release.modelData.date ? "  ·  " + root.when(release.modelData.date) : "")
                    }
                    Repeater {
                        model: (core.language === "en" ? release.modelData.en : release.modelData.fr) || []

                        Text {
                            required property var modelData

                            x: 8
                            width: release.width - 8
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            color: Theme.text
                            text: "•  " + modelData
                        }
                    }
                }
            }
        }
    }
}
