import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Suggest an improvement to Orvane, and see the suggestions sent before with
// Orvane's decision and answer.
Dialog {
    id: root

    // The bridge; tests put a stand-in here.
    property var core: typeof Core !== "undefined" ? Core : null
    property string kind: "feature"
    property string error: ""
    property bool sending: false
    property string sentRef: ""
    readonly property var items: core ? core.suggestions || [] : []

    function openNow() {
        kind = "feature"
        titleField.text = ""
        details.text = ""
        error = ""
        sentRef = ""
        sending = false
        core.loadSuggestions()
        open()
        // The dialog opens to be written in.
        titleField.forceActiveFocus()
    }

    function statusText(status) {
        switch (status) {
        case "new": return qsTr("Received")
        case "reviewing": return qsTr("Being reviewed")
        case "planned": return qsTr("Planned")
        case "done": return qsTr("Done")
        case "declined": return qsTr("Not planned")
        }
        return String(status)
    }

    function statusColor(status) {
        switch (status) {
        case "planned": return Theme.accent
        case "done": return Theme.success
        case "declined": return Theme.textSecondary
        }
        return Theme.warning
    }

    function errorText(code) {
        if (code === "rate_limited")
            return qsTr("You sent many suggestions today: try again tomorrow.")
        if (code === "not_active")
            return qsTr("Suggestions need a phone activated with Orvane.")
        return qsTr("The suggestion couldn't be sent (%1).").arg(code)
    }

    function send() {
        sending = true
        error = ""
        core.sendSuggestion(kind, titleField.text, details.text)
    }

    // The kind, the reference and the day of a suggestion; a part the
    // provider left out leaves no separator behind.
    function metaText(s) {
        return [s.kind === "change" ? qsTr("Change") : qsTr("New feature"), s.ref || "", day(s.created_at)]
            .filter(t => t !== "").join("  ·  ")
    }

    function day(seconds) {
        if (!(Number(seconds) > 0))
            return ""
        const lang = core.language
        return new Date(Number(seconds) * 1000).toLocaleDateString(Qt.locale(lang === "en" ? "en_CA" : "fr_CA"),
                                                                   Locale.ShortFormat)
    }

    // The centre of an item in window coordinates, null while it is hidden.
    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    modal: true
    anchors.centerIn: parent
    padding: 20
    width: parent ? Math.min(600, parent.width - 48) : 600
    height: parent ? Math.min(620, parent.height - 60) : 620
    title: qsTr("Suggest an improvement")

    Connections {
        target: root.core
        function onSuggestionSent(ok, ref, code) {
            root.sending = false
            if (ok) {
                // Emptying the title clears the confirmation, so the fields
                // are emptied before the reference is shown.
                titleField.text = ""
                details.text = ""
                root.sentRef = ref
            } else {
                root.error = root.errorText(code)
            }
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.opened
        onTriggered: root.core.probe("suggestions", {
            kind: root.kind,
            error: root.error,
            sent: root.sentRef,
            count: root.items.length,
            statuses: root.items.map(s => s.status),
            metas: root.items.map(s => root.metaText(s)),
            colors: root.items.map(s => String(root.statusColor(s.status))),
            messageColor: String(message.color),
            feature: root.at(featureChoice),
            change: root.at(changeChoice),
            title: root.at(titleField),
            body: root.at(details),
            send: root.at(sendButton),
            sendText: sendButton.text,
            sendEnabled: sendButton.enabled,
            message: message.text,
            titleText: titleField.text,
            bodyText: details.text,
            close: root.at(closeButton)
        })
    }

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
    }

    footer: DialogButtonBox {
        spacing: 8
        background: null

        Button {
            id: closeButton

            text: qsTr("Close")
            onClicked: root.close()
        }
    }

    ScrollView {
        id: view

        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        Column {
            id: column

            width: view.availableWidth
            spacing: 10

            Text {
                width: parent.width
                text: qsTr("Tell Orvane what you'd like Orvane Kiv to do, or to do differently. We read every suggestion and you'll see our decision here.")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }

            Row {
                spacing: 16

                ChoiceRadio {
                    id: featureChoice

                    objectName: "featureChoice"

                    text: qsTr("A new feature")
                    checked: root.kind === "feature"
                    onClicked: root.kind = "feature"
                }
                ChoiceRadio {
                    id: changeChoice

                    objectName: "changeChoice"

                    text: qsTr("A change")
                    checked: root.kind === "change"
                    onClicked: root.kind = "change"
                }
            }

            TextField {
                id: titleField

                objectName: "titleField"

                width: parent.width
                maximumLength: 120
                placeholderText: qsTr("In a few words")
                onTextChanged: {
                    root.error = ""
                    root.sentRef = ""
                }
            }

            ScrollView {
                width: parent.width
                height: 110

                NoteArea {
                    id: details

                    objectName: "details"

                    wrapMode: TextEdit.Wrap
                    placeholderText: qsTr("Details: what you do, what would help (optional)")
                    color: Theme.text
                    background: Rectangle {
                        color: Theme.surfaceSunken
                        radius: 6
                        border.color: details.activeFocus ? Theme.accent : Theme.divider
                    }
                }
            }

            RowLayout {
                width: parent.width
                spacing: 10

                Text {
                    id: message

                    objectName: "message"

                    Layout.fillWidth: true
                    text: root.error !== "" ? root.error
                        : root.sentRef !== "" ? qsTr("Thank you! Suggestion %1 was sent.").arg(root.sentRef) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: root.error !== "" ? Theme.danger : Theme.success
                    wrapMode: Text.WordWrap
                }
                PrimaryButton {
                    id: sendButton

                    objectName: "sendButton"

                    text: root.sending ? qsTr("Sending…") : qsTr("Send")
                    enabled: !root.sending && titleField.text.trim() !== ""
                    onClicked: root.send()
                }
            }

            Text {
                topPadding: 10
                visible: root.items.length > 0
                text: qsTr("My suggestions")
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.text
            }

            Repeater {
                model: root.items

                Rectangle {
                    id: card

                    required property var modelData

                    width: column.width
                    height: cardColumn.height + 16
                    radius: 8
                    color: Theme.surfaceSunken

                    Column {
                        id: cardColumn

                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 4

                        RowLayout {
                            width: parent.width
                            spacing: 8

                            Text {
                                Layout.fillWidth: true
                                text: String(card.modelData.title || "")
                                textFormat: Text.PlainText
                                color: Theme.text
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "status"
                                text: root.statusText(card.modelData.status)
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.bold: true
                                color: root.statusColor(card.modelData.status)
                            }
                        }
                        Text {
                            width: parent.width
                            text: root.metaText(card.modelData)
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.textSecondary
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            visible: !!card.modelData.reply
                            text: qsTr("Orvane: %1").arg(card.modelData.reply || "")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.italic: true
                            color: Theme.text
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }
    }
}
