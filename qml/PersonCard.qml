import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrKiv

// One person's card, reached from a number: who it is, what can be done and
// what went on with them. Everything comes from the bridge's person lookup,
// made again while the card is open whenever contacts, notes and clips or
// the spam list change.
Dialog {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property string number: ""
    property var p: ({})
    readonly property string source: p && p.source ? p.source : ""
    readonly property string name: p && p.name ? p.name : ""
    readonly property var calls: p && p.calls ? p.calls : []
    readonly property var texts: p && p.texts ? p.texts : []
    readonly property bool extension: source === "directory" || (number.length >= 2 && number.length <= 6)
    readonly property bool textable: !!core && core.smsEnabled && core.spamReportable(number)
    readonly property string spam: { core.spamRevision; return core.spamOf(number) }
    property alias editor: editor
    property alias spamDialog: spamDialog

    signal smsRequested(string number)
    signal chatRequested(string number)
    signal conversationRequested(string conversation)

    function openFor(n) {
        number = n
        refresh()
        open()
    }

    function refresh() {
        p = core.person(number) || {}
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const pt = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(pt.x), Math.round(pt.y)]
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(460, parent.width - 40) : 460
    height: parent ? Math.min(620, parent.height - 40) : 620
    modal: true
    padding: 16
    onClosed: core.stopMemo()

    Connections {
        target: root.core
        enabled: root.opened
        function onMemoChanged() { root.refresh() }
        function onSpamChanged() { root.refresh() }
    }
    Connections {
        target: root.core ? root.core.contacts : null
        enabled: root.opened
        function onCountChanged() { root.refresh() }
        function onDataChanged() { root.refresh() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        LetterDisc {
            Layout.alignment: Qt.AlignHCenter
            diameter: 64
            pixelSize: 26
            fallback: "#"
            name: root.name
            number: root.number
            color: Theme.accentSoft
        }
        Text {
            id: title
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.name !== "" ? root.name : root.core.prettyNumber(root.number)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 20
            font.bold: true
            color: Theme.text
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            visible: root.name !== ""
            text: root.core.prettyNumber(root.number)
            textFormat: Text.PlainText
            color: Theme.textSecondary
        }
        Text {
            id: placeText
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
            visible: root.source !== ""
            text: root.source === "directory" ? qsTr("Company directory")
                : root.source === "local" ? qsTr("My contacts") : qsTr("Shared contacts")
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.accent
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            spacing: 8
            Button {
                id: callButton
                text: qsTr("Call")
                icon.source: Theme.icons + "phone.svg"
                onClicked: {
                    const n = root.number
                    root.close()
                    root.core.dial(n, root.core.lineForNumber(n))
                }
            }
            Button {
                id: smsButton
                visible: root.textable
                text: qsTr("Text")
                icon.source: Theme.icons + "chat.svg"
                onClicked: {
                    root.close()
                    root.smsRequested(root.number)
                }
            }
            Button {
                id: chatButton
                visible: root.core.chatEnabled && root.extension
                text: qsTr("Message")
                icon.source: Theme.icons + "chat.svg"
                onClicked: {
                    root.close()
                    root.chatRequested(root.number)
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            FlatButton {
                id: createButton
                // A directory colleague is saved as a contact too: busy
                // lamps and speed dials need one.
                visible: root.source === "" || root.source === "directory"
                text: qsTr("Create contact")
                icon.source: Theme.icons + "plus.svg"
                onClicked: editor.openFor(root.core.newContact(root.number, root.name))
            }
            FlatButton {
                id: editButton
                visible: root.source === "local" && !!root.p.contact
                text: qsTr("Edit contact")
                icon.source: Theme.icons + "edit.svg"
                onClicked: editor.openFor(root.p.contact)
            }
            FlatButton {
                id: notSpamButton
                visible: root.spam === "mine"
                text: qsTr("Not spam")
                onClicked: root.core.unmarkSpam(root.number)
            }
            FlatButton {
                id: reportButton
                visible: root.spam !== "mine" && root.source === "" && root.core.spamReportable(root.number)
                text: qsTr("Report as spam")
                icon.source: Theme.icons + "bell-off.svg"
                onClicked: spamDialog.openFor(root.number)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: root.source === ""
            spacing: 4
            TextField {
                id: note
                Layout.fillWidth: true
                placeholderText: qsTr("Who was this?")
                text: { root.core.memo; return root.core.memoNoteFor(root.number) }
                onEditingFinished: root.core.setMemoNote(root.number, text)
            }
            MemoClipRow {
                id: clipRow
                Layout.fillWidth: true
                core: root.core
                clip: { root.core.memo; return root.core.memoClipFor(root.number) }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }
        Text {
            visible: root.calls.length === 0 && root.texts.length === 0
            text: qsTr("No calls or texts with them yet")
            textFormat: Text.PlainText
            color: Theme.textSecondary
        }
        ListView {
            id: activity
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.texts.map(t => ({ text: t })).concat(root.calls.map(c => ({ call: c })))

            WheelScroll { flickable: activity }
            FocusInView { flickable: activity }

            delegate: Item {
                id: act
                required property var modelData
                readonly property bool isText: !!modelData.text
                readonly property var r: isText ? modelData.text : modelData.call
                width: ListView.view.width
                height: 44

                RowLayout {
                    anchors.fill: parent
                    spacing: 10
                    Icon {
                        size: 16
                        name: act.isText ? "chat" : act.r.missed ? "call-missed"
                            : act.r.dir === "in" ? "call-in" : "call-out"
                        color: !act.isText && act.r.missed ? Theme.danger : Theme.textSecondary
                    }
                    Text {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        color: Theme.text
                        text: {
                            const lang = root.core.language
                            const r = act.r
                            if (act.isText)
                                return (r.last_body || "") + "  ·  " + root.core.formatWhen(r.last_at || 0, lang)
                            let s = root.core.formatWhen(r.started || 0, lang)
                            if ((r.duration || 0) > 0)
                                s += "  ·  " + root.core.formatDuration(r.duration, lang)
                            else if (r.outcome)
                                s += "  ·  " + r.outcome
                            else if (r.missed)
                                s += "  ·  " + qsTr("Missed")
                            return s
                        }
                    }
                }
                TapHandler {
                    enabled: act.isText
                    onTapped: {
                        root.close()
                        root.conversationRequested(act.r.id)
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        spacing: 8
        Button {
            id: closeButton
            text: qsTr("Close")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    ContactEditor {
        id: editor
        core: root.core
    }

    SpamDialog {
        id: spamDialog
        core: root.core
    }

    Timer {
        interval: 400
        repeat: true
        running: root.opened && !!root.core?.probing()
        onTriggered: root.core.probe("person", {
            number: root.number, name: title.text, source: root.source,
            calls: root.calls.length, texts: root.texts.length,
            call: root.centre(callButton), sms: root.centre(smsButton), chat: root.centre(chatButton),
            create: root.centre(createButton), edit: root.centre(editButton),
            report: root.centre(reportButton), notSpam: root.centre(notSpamButton), close: root.centre(closeButton),
            spam: root.spam, place: placeText.text, note: root.centre(note),
            clip: root.centre(clipRow), playing: root.core.memoPlaying || "",
            // Further key of the test bench: the kinds of the activity rows, in list order.
            activity: activity.model.map(r => r.text ? "text" : "call")
        })
    }
}
