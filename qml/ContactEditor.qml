import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrKiv

// Creates or edits one contact. The record is saved whole from the copy the
// dialog was opened with, so members it does not show (book, tags, addresses,
// the entries' ids...) go back as the core gave them.
Dialog {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var contact: ({})
    property var phones: []
    property var emails: []
    property bool saving: false
    property string error: ""
    property int revision: 0
    readonly property var phoneTypes: [
        { value: "work", text: qsTr("Work") },
        { value: "mobile", text: qsTr("Mobile") },
        { value: "home", text: qsTr("Home") },
        { value: "fax", text: qsTr("Fax") },
        { value: "other", text: qsTr("Other") }
    ]
    readonly property var emailTypes: [
        { value: "work", text: qsTr("Work") },
        { value: "home", text: qsTr("Home") },
        { value: "other", text: qsTr("Other") }
    ]
    readonly property bool empty: {
        revision
        const blank = (s) => String(s ?? "").trim() === ""
        return blank(firstName.text) && blank(lastName.text) && blank(company.text)
            && !phones.some(p => !blank(p.number)) && !emails.some(e => !blank(e.address))
    }
    property alias firstName: firstName
    property alias lastName: lastName
    property alias company: company
    property alias jobTitle: jobTitle
    property alias note: note
    property alias favorite: favorite
    property alias saveButton: saveButton
    property alias addNumber: addNumber
    property alias addEmail: addEmail
    property alias phoneRows: phoneRows
    property alias emailRows: emailRows

    function copy(list) {
        return (list || []).map(e => Object.assign({}, e))
    }

    function openFor(c) {
        contact = c || ({})
        firstName.text = contact.first_name || ""
        lastName.text = contact.last_name || ""
        company.text = contact.company || ""
        jobTitle.text = contact.title || ""
        note.text = contact.note || ""
        favorite.checked = contact.favorite === true
        const ps = copy(contact.phones)
        phones = ps.length > 0 ? ps : [{ type: "mobile", number: "" }]
        emails = copy(contact.emails)
        error = ""
        saving = false
        open()
        firstName.forceActiveFocus()
    }

    function save() {
        if (empty || saving)
            return
        const out = Object.assign({}, contact)
        delete out.name
        const first = firstName.text.trim()
        const last = lastName.text.trim()
        if (first !== (contact.first_name || "") || last !== (contact.last_name || ""))
            out.display_name = null
        out.first_name = first
        out.last_name = last
        out.company = company.text.trim()
        out.title = jobTitle.text.trim()
        out.note = note.text.trim()
        out.favorite = favorite.checked
        out.phones = phones.map(p => Object.assign({}, p, { number: String(p.number ?? "").trim() }))
                           .filter(p => p.number !== "")
        out.emails = emails.map(e => Object.assign({}, e, { address: String(e.address ?? "").trim() }))
                           .filter(e => e.address !== "")
        saving = true
        core.saveContact(out)
    }

    function messageFor(code) {
        if (code === "invalid")
            return qsTr("Enter a name, a company, a number or an email.")
        if (code === "read_only")
            return qsTr("This contact belongs to a shared address book.")
        return qsTr("The contact couldn't be saved (%1).").arg(code)
    }

    // Scrolls the form to its end, where the error text stands.
    function showError() {
        const f = scroller.contentItem
        f.contentY = Math.max(0, f.contentHeight - f.height)
    }

    function typeIndex(types, type) {
        const i = types.findIndex(t => t.value === (type || "work"))
        return i < 0 ? 0 : i
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    title: contact && contact.id ? qsTr("Edit contact") : qsTr("New contact")
    width: Math.min(560, parent ? parent.width - 48 : 560)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : 640)

    component FieldLabel: Text {
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12
    }

    Connections {
        target: root.core
        ignoreUnknownSignals: true
        function onContactSaved(ok, code) {
            if (!root.visible || !root.saving)
                return
            root.saving = false
            if (ok)
                root.close()
            else {
                root.error = root.messageFor(code || "failed")
                Qt.callLater(root.showError)
            }
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: {
            const rows = []
            for (let i = 0; i < phoneRows.count; i++) {
                const r = phoneRows.itemAt(i)
                if (r)
                    rows.push({ type: root.centre(r.typeBox), number: root.centre(r.numberField),
                                remove: root.centre(r.removeButton), text: r.numberField.text,
                                focus: r.numberField.activeFocus })
            }
            root.core.probe("contact-editor", {
                id: root.contact.id || "", empty: root.empty, error: root.error,
                firstName: root.centre(firstName), lastName: root.centre(lastName),
                first: firstName.text, last: lastName.text, company: root.centre(company),
                phones: rows, addNumber: root.centre(addNumber), addEmail: root.centre(addEmail),
                emails: root.emails.length, favorite: root.centre(favorite), save: root.centre(saveButton),
                labelColor: String(nameLabel.color), background: String(root.background ? root.background.color : "")
            })
        }
    }

    contentItem: ScrollView {
        id: scroller
        clip: true
        implicitHeight: form.implicitHeight
        contentWidth: availableWidth
        // A form cut by a short window shows its scroll bar at all times,
        // beside the fields rather than over them.
        readonly property bool cut: contentHeight > availableHeight + 0.5
        rightPadding: cut ? ScrollBar.vertical.width + 2 : 0
        ScrollBar.vertical.policy: cut ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

        ColumnLayout {
            id: form
            width: scroller.availableWidth
            spacing: 10

            WheelScroll { flickable: scroller.contentItem }
            FocusInView { flickable: scroller.contentItem }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 12
                rowSpacing: 4

                FieldLabel { id: nameLabel; text: qsTr("First name") }
                FieldLabel { text: qsTr("Last name") }
                TextField {
                    id: firstName
                    Layout.fillWidth: true
                    Accessible.name: nameLabel.text
                    onAccepted: root.save()
                }
                TextField {
                    id: lastName
                    Layout.fillWidth: true
                    Accessible.name: qsTr("Last name")
                    onAccepted: root.save()
                }
                FieldLabel { text: qsTr("Company"); Layout.topMargin: 6 }
                FieldLabel { text: qsTr("Title"); Layout.topMargin: 6 }
                TextField {
                    id: company
                    Layout.fillWidth: true
                    Accessible.name: qsTr("Company")
                    onAccepted: root.save()
                }
                TextField {
                    id: jobTitle
                    Layout.fillWidth: true
                    Accessible.name: qsTr("Title")
                    onAccepted: root.save()
                }
            }

            FieldLabel { text: qsTr("Numbers"); Layout.topMargin: 6 }
            Repeater {
                id: phoneRows
                model: root.phones

                RowLayout {
                    id: phoneRow
                    required property var modelData
                    required property int index
                    property alias typeBox: typeBox
                    property alias numberField: numberField
                    property alias removeButton: removeButton

                    Layout.fillWidth: true
                    spacing: 8

                    Chooser {
                        id: typeBox
                        Layout.preferredWidth: 140
                        model: root.phoneTypes
                        textRole: "text"
                        valueRole: "value"
                        valueIndex: root.typeIndex(root.phoneTypes, phoneRow.modelData.type)
                        Accessible.name: qsTr("Number type")
                        onActivated: (i) => { root.phones[phoneRow.index].type = root.phoneTypes[i].value }
                    }
                    TextField {
                        id: numberField
                        Layout.fillWidth: true
                        text: phoneRow.modelData.number || ""
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        Accessible.name: qsTr("Number")
                        onTextEdited: {
                            root.phones[phoneRow.index].number = text
                            root.revision++
                        }
                        onAccepted: root.save()
                    }
                    IconButton {
                        id: removeButton
                        iconName: "close"
                        diameter: 32
                        fill: Theme.transparent
                        tint: Theme.textSecondary
                        Accessible.name: qsTr("Remove this number")
                        onClicked: root.phones = root.phones.filter((p, i) => i !== phoneRow.index)
                    }
                }
            }
            FlatButton {
                id: addNumber
                text: qsTr("Add a number")
                icon.source: Theme.icons + "plus.svg"
                onClicked: root.phones = root.phones.concat([{ type: "mobile", number: "" }])
            }

            FieldLabel { text: qsTr("Emails"); Layout.topMargin: 6 }
            Repeater {
                id: emailRows
                model: root.emails

                RowLayout {
                    id: emailRow
                    required property var modelData
                    required property int index
                    property alias typeBox: emailType
                    property alias addressField: addressField
                    property alias removeButton: removeEmail

                    Layout.fillWidth: true
                    spacing: 8

                    Chooser {
                        id: emailType
                        Layout.preferredWidth: 140
                        model: root.emailTypes
                        textRole: "text"
                        valueRole: "value"
                        valueIndex: root.typeIndex(root.emailTypes, emailRow.modelData.type)
                        Accessible.name: qsTr("Email type")
                        onActivated: (i) => { root.emails[emailRow.index].type = root.emailTypes[i].value }
                    }
                    TextField {
                        id: addressField
                        Layout.fillWidth: true
                        text: emailRow.modelData.address || ""
                        inputMethodHints: Qt.ImhEmailCharactersOnly
                        Accessible.name: qsTr("Email")
                        onTextEdited: {
                            root.emails[emailRow.index].address = text
                            root.revision++
                        }
                        onAccepted: root.save()
                    }
                    IconButton {
                        id: removeEmail
                        iconName: "close"
                        diameter: 32
                        fill: Theme.transparent
                        tint: Theme.textSecondary
                        Accessible.name: qsTr("Remove this email")
                        onClicked: root.emails = root.emails.filter((e, i) => i !== emailRow.index)
                    }
                }
            }
            FlatButton {
                id: addEmail
                text: qsTr("Add an email")
                icon.source: Theme.icons + "plus.svg"
                onClicked: root.emails = root.emails.concat([{ type: "work", address: "" }])
            }

            FieldLabel { text: qsTr("Note"); Layout.topMargin: 6 }
            NoteArea {
                id: note
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(60, implicitHeight)
                wrapMode: TextEdit.Wrap
                Accessible.name: qsTr("Note")
                background: Rectangle {
                    color: Theme.inputBg
                    radius: 6
                    border.color: note.activeFocus ? Theme.inputBorderFocus : Theme.inputBorder
                }
            }

            Switch {
                id: favorite
                text: qsTr("Favorite")
            }

            Text {
                id: errorText
                objectName: "errorText"
                Layout.fillWidth: true
                visible: root.error !== ""
                text: root.error
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.danger
                font.pixelSize: 13
            }
        }
    }

    footer: Item {
        implicitHeight: footerRow.implicitHeight + 20
        RowLayout {
            id: footerRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.bottomMargin: 20
            spacing: 8

            Item { Layout.fillWidth: true }
            FlatButton {
                text: qsTr("Cancel")
                onClicked: root.close()
            }
            PrimaryButton {
                id: saveButton
                text: root.saving ? qsTr("Saving…") : qsTr("Save")
                enabled: !root.empty && !root.saving
                onClicked: root.save()
            }
        }
    }
}
