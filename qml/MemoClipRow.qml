import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrKiv

// One "Who was this?" clip: play and stop, its length, the voices to hear and,
// where allowed, deletion after a confirmation. What plays is the bridge's, so
// every row of one clip shows the same state.
RowLayout {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var clip: ({})
    property bool deletable: true
    readonly property string clipId: clip && clip.id ? String(clip.id) : ""
    readonly property bool playing: clipId !== "" && core !== null && core.memoPlaying === clipId
    readonly property alias playButton: playButton
    readonly property alias deleteButton: deleteButton
    readonly property alias confirm: confirm
    // The voices stay while the language changes: only their words follow
    // it (a new list would make new chips in the row's layout).
    readonly property var voices: ["both", "me", "them"]

    function voiceLabel(value) {
        return value === "both" ? qsTr("Both") : value === "me" ? qsTr("Me") : qsTr("Them")
    }

    signal deleted()

    spacing: 8
    visible: clipId !== ""

    IconButton {
        id: playButton
        diameter: 34
        iconName: root.playing ? "stop" : "play"
        fill: Theme.transparent
        tint: Theme.textSecondary
        Accessible.name: root.playing ? qsTr("Stop") : qsTr("Play the start of the call")
        ToolTip.visible: hovered
        ToolTip.text: Accessible.name
        onClicked: {
            if (root.playing)
                root.core.stopMemo()
            else
                root.core.playMemo(root.clipId, root.core.memoVoices)
        }
    }

    Text {
        id: lengthText
        objectName: "clipLength"
        text: qsTr("%1 s").arg(root.clip && root.clip.seconds ? root.clip.seconds : 0)
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textSecondary
    }

    Repeater {
        id: chips
        model: root.voices

        Rectangle {
            required property var modelData
            readonly property bool on: root.core !== null && root.core.memoVoices === value
            readonly property string value: modelData
            readonly property string label: root.voiceLabel(value)

            objectName: "voice-" + value
            implicitHeight: 24
            implicitWidth: chipText.implicitWidth + 16
            radius: 12
            color: on ? Theme.accentFill : Theme.surfaceSunken
            Accessible.role: Accessible.Button
            Accessible.name: label

            Text {
                id: chipText
                anchors.centerIn: parent
                text: parent.label
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: parent.on ? Theme.textOnFill : Theme.text
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.core.playMemo(root.clipId, parent.value)
            }
        }
    }

    Item { Layout.fillWidth: true }

    IconButton {
        id: deleteButton
        visible: root.deletable
        diameter: 30
        iconName: "trash"
        fill: Theme.transparent
        tint: Theme.textSecondary
        Accessible.name: qsTr("Delete")
        ToolTip.visible: hovered
        ToolTip.text: Accessible.name
        onClicked: confirm.open()
    }

    Dialog {
        id: confirm
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete this recording?")
        // The text's width comes from the text alone, and the dialog's from
        // the text: a width taken from the dialog would go round in a loop.
        // The width is set rather than left to the dialog's own implicit
        // width, which also reads the footer's buttons, whose widths follow
        // the dialog's (new words after a language switch went round it).
        contentWidth: confirmText.width
        width: contentWidth + leftPadding + rightPadding

        Label {
            id: confirmText
            width: Math.min(implicitWidth, 360)
            text: qsTr("The start of this call will be erased from this computer.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }

        footer: DialogButtonBox {
            spacing: 8
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            DangerButton {
                text: qsTr("OK")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: {
            const id = root.clipId
            root.core.deleteMemo(id)
            root.deleted()
        }
    }
}
