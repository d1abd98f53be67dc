import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// What to do once a call is over: who it was, when and how long, and the next
// steps (call back, text, chat, contact, spam). An unknown number also gets
// the "Who was this?" note and the call's first seconds as a clip. Left
// alone the panel closes by itself; once touched it stays until closed.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    // The ended call shown; the empty map when none.
    property var row: ({})
    property bool touched: false
    // How long an untouched panel stays after the call ended.
    property int idleMs: 10000

    readonly property string number: row && row.number ? String(row.number) : ""
    property string name: ""
    readonly property bool named: name !== "" && name !== number
    readonly property bool unknown: {
        if (!core)
            return false
        core.memo
        core.contacts.count
        return core.memoUnknown(number)
    }
    readonly property bool extension: /^[0-9]{2,6}$/.test(number)
    readonly property string spam: { core.spamRevision; return core.spamOf(number) }
    readonly property var clip: { core.memo; return core.memoClipOfCall(row && row.id ? String(row.id) : "") || {} }
    readonly property bool asking: { core.memo; return unknown && !extension
        && (core.setting("calls.memo_ask", true) !== false
            || core.memoNoteFor(number) !== "" || !!(clip && clip.id)) }
    property alias note: note
    property alias editor: editor
    property alias spamDialog: spamDialog
    property alias idleTimer: idleTimer

    signal smsRequested(string number)
    signal chatRequested(string number)

    function show(r) {
        save()
        row = r || {}
        name = nameFor(row)
        touched = false
        note.text = number !== "" ? core.memoNoteFor(number) : ""
        idleTimer.restart()
    }

    function save() {
        if (number === "")
            return
        if (note.text.trim() !== core.memoNoteFor(number).trim())
            core.setMemoNote(number, note.text)
    }

    function close() {
        save()
        // Only the call's own clip: one the user plays elsewhere (History)
        // goes on.
        if (clip && clip.id && core.memoPlaying === clip.id)
            core.stopMemo()
        row = ({})
        name = ""
    }

    // Worked out once per row: a contact saved from the panel changes the
    // contact button at once, but the title keeps the name it had.
    function nameFor(r) {
        const num = r && r.number ? String(r.number) : ""
        const n = r && r.name && String(r.name) !== num ? String(r.name) : ""
        return num === "" ? "" : core.displayFor(num, n)
    }

    function callBack() {
        const n = number
        const line = row.dir === "in" ? (row.account || "") : core.lineForNumber(n)
        close()
        core.dial(n, line)
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const pt = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(pt.x), Math.round(pt.y)]
    }

    color: Theme.surfaceSunken

    Timer {
        id: idleTimer
        interval: root.idleMs
        onTriggered: if (!root.touched) root.close()
    }

    HoverHandler {
        onHoveredChanged: if (hovered) root.touched = true
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 10

            Item { implicitHeight: 14 }
            Text {
                id: status
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: (root.row.duration || 0) > 0 ? qsTr("Call ended") : qsTr("No answer")
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.bold: true
                color: Theme.accent
            }
            Text {
                id: when
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: {
                    const r = root.row
                    if (!r || !r.started)
                        return ""
                    let s = root.core.formatWhen(r.started, root.core.language)
                    if ((r.duration || 0) > 0)
                        s += "  ·  " + root.core.formatDuration(r.duration, root.core.language)
                    return s
                }
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textSecondary
            }
            LetterDisc {
                id: avatar
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                diameter: 72
                pixelSize: 30
                fallback: "#"
                name: root.named ? root.name : ""
                number: root.number
                color: Theme.accentSoft
            }
            Text {
                id: title
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                horizontalAlignment: Text.AlignHCenter
                text: root.named ? root.name : root.core.prettyNumber(root.number)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 20
                font.bold: true
                color: Theme.text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                visible: root.named
                text: root.core.prettyNumber(root.number)
                textFormat: Text.PlainText
                color: Theme.textSecondary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: { root.core.placesRevision; return root.core.placeOf(root.number) }
                visible: text !== ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textSecondary
            }
            SpamBadge {
                Layout.alignment: Qt.AlignHCenter
                kind: root.spam
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                visible: !!root.row.did
                text: qsTr("Your number: %1").arg(root.core.prettyNumber(root.row.did || ""))
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textSecondary
            }
            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                spacing: 14

                IconButton {
                    id: callBack
                    iconName: "phone"
                    fill: Theme.successFill
                    tint: Theme.textOnFill
                    caption: qsTr("Call back")
                    onClicked: root.callBack()
                }
                IconButton {
                    id: smsButton
                    iconName: "chat"
                    caption: qsTr("Text")
                    visible: root.core.smsEnabled && root.core.spamReportable(root.number)
                    onClicked: {
                        const n = root.number
                        root.close()
                        root.smsRequested(n)
                    }
                }
                IconButton {
                    id: chatButton
                    iconName: "chat"
                    caption: qsTr("Message")
                    visible: root.core.chatEnabled && root.extension
                    onClicked: {
                        const n = root.number
                        root.close()
                        root.chatRequested(n)
                    }
                }
                IconButton {
                    id: contactButton
                    iconName: root.unknown ? "plus" : "contacts"
                    caption: root.unknown ? qsTr("Add contact") : qsTr("Contact")
                    onClicked: {
                        root.touched = true
                        // A number no contact holds (a caller known by a SIP
                        // name, a colleague's extension) goes into a new
                        // contact with the call's name, never an empty form.
                        const known = root.unknown ? ({}) : root.core.contactFor(root.number)
                        editor.openFor(Object.keys(known || {}).length > 0 ? known
                            : root.core.newContact(root.number, root.row.name || ""))
                    }
                }
                IconButton {
                    id: unmarkButton
                    iconName: "close"
                    caption: qsTr("Not spam")
                    visible: root.spam === "mine"
                    onClicked: {
                        root.touched = true
                        root.core.unmarkSpam(root.number)
                    }
                }
                IconButton {
                    id: spamButton
                    iconName: "bell-off"
                    caption: qsTr("Spam")
                    visible: root.spam !== "mine" && root.unknown && root.core.spamReportable(root.number)
                    onClicked: {
                        root.touched = true
                        spamDialog.openFor(root.number)
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 10
                spacing: 6
                visible: root.asking

                Text {
                    text: qsTr("Who was this?")
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.text
                }
                NoteArea {
                    id: note
                    Layout.fillWidth: true
                    Layout.preferredHeight: 70
                    wrapMode: TextEdit.Wrap
                    placeholderText: qsTr("E.g. Jean, plumber, call back Monday")
                    color: Theme.inputText
                    placeholderTextColor: Theme.inputPlaceholder
                    background: Rectangle {
                        radius: 6
                        color: Theme.inputBg
                        border.width: note.activeFocus ? 2 : 1
                        border.color: note.activeFocus ? Theme.inputBorderFocus : Theme.inputBorder
                    }
                    onActiveFocusChanged: {
                        if (activeFocus)
                            root.touched = true
                        else
                            root.save()
                    }
                }
                MemoClipRow {
                    Layout.fillWidth: true
                    core: root.core
                    clip: root.clip
                    deletable: false
                }
            }
            Button {
                id: closeButton
                Layout.fillWidth: true
                Layout.margins: 16
                text: qsTr("Close")
                onClicked: root.close()
            }
        }
    }

    SpamDialog {
        id: spamDialog
        core: root.core
    }

    ContactEditor {
        id: editor
        core: root.core
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: root.core.probe("after-call", {
            number: root.number, title: title.text, status: status.text,
            // Further keys of the test bench.
            when: when.text, letter: avatar.initial(avatar.name), contactCaption: contactButton.caption,
            spam: root.spam, asking: root.asking,
            clip: root.clip && root.clip.id ? String(root.clip.id) : "",
            note: note.text,
            callBack: root.centre(callBack), sms: root.centre(smsButton), chat: root.centre(chatButton),
            contact: root.centre(contactButton), report: root.centre(spamButton),
            unmark: root.centre(unmarkButton), noteField: root.centre(note), close: root.centre(closeButton),
            touched: root.touched,
            spamYes: spamDialog.opened ? root.centre(spamDialog.yes) : null
        })
    }
}
