import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrKiv

// How long a new original-quality link works and, for several photos, one
// link for all or one each; accepting asks Shares for the link.
Dialog {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var shares: typeof Shares !== "undefined" ? Shares : null
    property var pictures: []
    property string mode: "hour"
    property bool gallery: true
    property alias oneButton: oneButton
    property alias eachButton: eachButton
    property alias createButton: createButton
    property alias modes: modeRepeater

    function openFor(list) {
        pictures = Array.from(list)
        const last = shares ? String(shares.lastMode) : ""
        mode = last === "once" || last === "days" ? last : "hour"
        gallery = true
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
    width: Math.min(420, parent ? parent.width - 40 : 420)
    title: qsTr("Original-quality link")

    onAccepted: shares.create(pictures, mode, gallery)

    ColumnLayout {
        width: parent.width
        spacing: 4

        Text {
            text: qsTr("The link works")
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: Theme.textSecondary
        }
        Repeater {
            id: modeRepeater
            // The lifetimes stay while the language changes: only their
            // words follow it (a new list would make new rows in the layout).
            model: [{ mode: "once" }, { mode: "hour" }, { mode: "days" }]
            delegate: ChoiceRadio {
                required property var modelData
                text: modelData.mode === "once" ? qsTr("For one opening")
                    : modelData.mode === "hour" ? qsTr("1 hour after it's opened") : qsTr("30 days")
                checked: root.mode === modelData.mode
                onClicked: root.mode = modelData.mode
            }
        }
        Text {
            visible: root.pictures.length > 1
            Layout.topMargin: 8
            text: qsTr("%n photo(s)", "", root.pictures.length)
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: Theme.textSecondary
        }
        // Its own parent: radio buttons are exclusive among siblings.
        ColumnLayout {
            visible: root.pictures.length > 1
            spacing: 4
            ChoiceRadio {
                id: oneButton
                text: qsTr("One link for all (gallery)")
                checked: root.gallery
                onClicked: root.gallery = true
            }
            ChoiceRadio {
                id: eachButton
                text: qsTr("One link per photo")
                checked: !root.gallery
                onClicked: root.gallery = false
            }
        }
    }

    footer: DialogButtonBox {
        spacing: 8
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            id: createButton
            objectName: "createButton"
            text: qsTr("Make the link")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    Timer {
        interval: 300
        repeat: true
        running: root.opened
        onTriggered: {
            const modes = {}
            for (let i = 0; i < modeRepeater.count; i++) {
                const item = modeRepeater.itemAt(i)
                modes[item.modelData.mode] = root.at(item)
            }
            root.core.probe("link-options", {
                count: root.pictures.length,
                mode: root.mode,
                gallery: root.gallery,
                modes: modes,
                one: root.at(oneButton),
                each: root.at(eachButton),
                create: root.at(createButton)
            })
        }
    }
}
