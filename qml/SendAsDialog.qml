import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrKiv

// How the pictures picked for a text message go: shrunk in an MMS, as an
// original-quality link, or both.
Dialog {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var pictures: []
    property alias choices: choiceRepeater

    signal chosen(string how, var pictures)

    function openFor(list) {
        pictures = Array.from(list)
        open()
    }

    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(440, parent ? parent.width - 40 : 440)
    title: pictures.length > 1 ? qsTr("Send the photos as…") : qsTr("Send the photo as…")

    ColumnLayout {
        width: parent.width
        spacing: 6

        Repeater {
            id: choiceRepeater
            // The choices stay while the language changes: only their words
            // follow it (a new list would make new rows in the layout).
            model: [{ how: "mms" }, { how: "link" }, { how: "both" }]
            delegate: ItemDelegate {
                required property var modelData
                readonly property string label: modelData.how === "mms" ? qsTr("Photo (MMS)")
                    : modelData.how === "link" ? qsTr("Original-quality link") : qsTr("Both")
                readonly property string hint: modelData.how === "mms"
                    ? qsTr("Shrunk for cell phones, it shows in the conversation.")
                    : modelData.how === "link" ? qsTr("A private link to the original: you choose how long it works.")
                    : qsTr("The shrunk photo, and the link to the original.")
                Layout.fillWidth: true
                Accessible.name: label
                contentItem: ColumnLayout {
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: label
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: hint
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.textSecondary
                    }
                }
                onClicked: {
                    const list = root.pictures
                    root.close()
                    root.chosen(modelData.how, list)
                }
            }
        }
    }

    footer: DialogButtonBox {
        spacing: 8
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    Timer {
        interval: 300
        repeat: true
        running: root.opened
        onTriggered: {
            const at = {}
            for (let i = 0; i < choiceRepeater.count; i++) {
                const item = choiceRepeater.itemAt(i)
                at[item.modelData.how] = root.at(item)
            }
            root.core.probe("send-as", { count: root.pictures.length, at: at })
        }
    }
}
