import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrKiv

// "Report as spam": reports one number to the core's spam service with an
// optional note and, when the number has a clip, optionally that clip.
Dialog {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property string number: ""
    property var memoClip: ({})
    readonly property bool hasClip: !!(memoClip && memoClip.id)
    property alias yes: reportButton
    property alias note: noteField
    property alias sendClip: sendClipBox
    property alias always: alwaysBox
    property alias clipRow: clipRow

    readonly property string settingKey: "calls.spam_send_clip"

    function openFor(n) {
        number = n
        memoClip = core.memoClipFor(n)
        noteField.text = ""
        const send = core.setting(settingKey, false) === true
        sendClipBox.checked = send
        alwaysBox.checked = send
        open()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(460, parent ? parent.width - 40 : 460)
    title: qsTr("Report as spam")

    onAccepted: {
        if (hasClip && alwaysBox.checked !== (core.setting(settingKey, false) === true))
            core.setSetting(settingKey, alwaysBox.checked)
        core.markSpam(number, noteField.text, hasClip && sendClipBox.checked ? String(memoClip.id) : "")
    }
    onClosed: core.stopMemo()

    ColumnLayout {
        width: parent.width
        spacing: 8

        Text {
            text: root.core ? root.core.prettyNumber(root.number) : root.number
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 16
            color: Theme.text
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Its calls will show « Reported spam » on this computer (they still ring). Orvane gets the report; once the number is confirmed, all its customers see it as likely spam.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        TextField {
            id: noteField
            Layout.fillWidth: true
            placeholderText: qsTr("What they wanted (optional)")
        }
        MemoClipRow {
            id: clipRow
            Layout.fillWidth: true
            core: root.core
            clip: root.memoClip
            deletable: false
        }
        CheckBox {
            id: sendClipBox
            visible: root.hasClip
            text: qsTr("Send the first 15 seconds to Orvane to confirm")
            onToggled: if (!checked) alwaysBox.checked = false
        }
        CheckBox {
            id: alwaysBox
            visible: root.hasClip && sendClipBox.checked
            leftPadding: 28
            text: qsTr("Always send them, without asking")
        }
    }

    footer: DialogButtonBox {
        spacing: 8
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        DangerButton {
            id: reportButton
            text: qsTr("Report")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
