import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// "Numbers to save": the numbers the user talked with that belong to nobody
// yet, each with its note and clip, to make a contact of or to forget. Each
// row stays bound to its number while the list is worked out again, and a
// note being typed is never overwritten by a background change of the notes.
Dialog {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null
    readonly property var numbers: {
        core.memo
        core.history
        core.history.count
        core.contacts.count
        return core.memoToSave()
    }

    signal createRequested(string number)

    // Brings the rows in line with the list, keeping the row of every number
    // that stays: its field keeps what is typed in it.
    function sync() {
        const wanted = numbers
        for (let i = rows.count - 1; i >= 0; --i) {
            if (wanted.indexOf(rows.get(i).number) < 0)
                rows.remove(i)
        }
        for (let i = 0; i < wanted.length; ++i) {
            if (i < rows.count && rows.get(i).number === wanted[i])
                continue
            let j = i + 1
            while (j < rows.count && rows.get(j).number !== wanted[i])
                ++j
            if (j < rows.count)
                rows.move(j, i, 1)
            else
                rows.insert(i, { number: wanted[i] })
        }
    }

    function at(item) {
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(560, parent.width - 40) : 560
    height: parent ? Math.min(560, parent.height - 40) : 560
    modal: true
    title: qsTr("Numbers to save")
    standardButtons: Dialog.NoButton

    onNumbersChanged: sync()
    Component.onCompleted: sync()
    onClosed: core.stopMemo()

    ListModel { id: rows }

    Timer {
        interval: 400
        repeat: true
        running: root.opened && !!root.core?.probing()
        onTriggered: {
            const out = []
            for (let i = 0; i < list.count; ++i) {
                const r = list.itemAt(i)
                if (r)
                    out.push({ number: r.number, note: r.noteText, create: root.at(r.createButton),
                               dismiss: root.at(r.dismissButton), field: root.at(r.noteField) })
            }
            root.core.probe("to-save", { rows: out })
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Text {
            Layout.fillWidth: true
            text: qsTr("The numbers you talked with that aren't in your contacts yet.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        Text {
            visible: root.numbers.length === 0
            text: qsTr("Every number is saved.")
            textFormat: Text.PlainText
            color: Theme.textSecondary
        }
        ScrollView {
            id: view

            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                width: view.availableWidth
                spacing: 4

                Repeater {
                    id: list

                    model: rows

                    ColumnLayout {
                        id: row

                        required property string number
                        readonly property string noteText: note.text
                        readonly property alias createButton: createButton
                        readonly property alias dismissButton: dismissButton
                        readonly property alias noteField: note

                        // The stored note, unless the user is typing in the field.
                        function reload() {
                            if (!note.activeFocus)
                                note.text = root.core.memoNoteFor(number)
                        }

                        Layout.fillWidth: true
                        spacing: 4
                        Component.onCompleted: reload()

                        Connections {
                            target: root.core
                            function onMemoChanged() { row.reload() }
                        }

                        Text {
                            Layout.topMargin: 8
                            text: root.core.prettyNumber(row.number)
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.bold: true
                            color: Theme.text
                        }
                        TextField {
                            id: note

                            objectName: "note"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Who was this?")
                            onEditingFinished: root.core.setMemoNote(row.number, text)
                        }
                        MemoClipRow {
                            Layout.fillWidth: true
                            core: root.core
                            clip: { root.core.memo; return root.core.memoClipFor(row.number) }
                        }
                        RowLayout {
                            spacing: 8

                            Button {
                                id: createButton

                                text: qsTr("Create contact")
                                icon.source: Theme.icons + "plus.svg"
                                onClicked: {
                                    root.core.setMemoNote(row.number, note.text)
                                    root.createRequested(row.number)
                                }
                            }
                            FlatButton {
                                id: dismissButton

                                text: qsTr("Don't remind me")
                                icon.source: Theme.icons + "bell-off.svg"
                                onClicked: root.core.memoDismiss(row.number)
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            implicitHeight: 1
                            color: Theme.divider
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        spacing: 8
        Button {
            text: qsTr("Close")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
