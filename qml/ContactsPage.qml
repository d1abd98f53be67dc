import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// Everybody the user can reach in one list: personal contacts (editable),
// shared books and the company directory (read only). The search hides rows
// (height 0, no spacing) and never reorders the bridge's model.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property string filter: ""
    property alias list: list
    property alias editor: editor
    property alias toSave: toSave
    property alias toSaveCard: toSaveCard
    property alias search: search

    signal messageRequested(string number)
    signal personRequested(string number)

    function matches(c) {
        return filter === "" || (!!core && core.contactMatches(c, filter))
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    color: Theme.bg

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: qsTr("Contacts")
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: Theme.text
            }
            Button {
                id: newButton
                text: qsTr("New contact")
                icon.source: Theme.icons + "plus.svg"
                onClicked: editor.openFor({})
            }
        }

        TextField {
            id: search
            Layout.fillWidth: true
            placeholderText: qsTr("Search a name or number")
            onTextChanged: root.filter = text
        }

        AbstractButton {
            id: toSaveCard

            readonly property int count: {
                const c = root.core
                if (!c)
                    return 0
                c.memo
                c.history
                c.history.count
                c.contacts.count
                return c.memoToSave().length
            }

            Layout.fillWidth: true
            Layout.preferredHeight: 44
            visible: root.filter === "" && count > 0
            hoverEnabled: true
            onClicked: toSave.open()

            background: Rectangle {
                radius: Theme.radius
                color: toSaveCard.hovered ? Theme.surfaceHover : Theme.accentSoft

                FocusRing {
                    control: toSaveCard
                }
            }
            contentItem: RowLayout {
                spacing: 10
                Item { implicitWidth: 2 }
                Icon {
                    name: "plus"
                    size: 18
                    color: Theme.accentSoftText
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("%n number(s) to save", "", toSaveCard.count)
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.accentSoftText
                    elide: Text.ElideRight
                }
            }
        }

        Text {
            Layout.fillWidth: true
            visible: !!root.core && root.core.directoryName !== ""
            text: qsTr("Includes the directory: %1").arg(root.core ? root.core.directoryName : "")
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textSecondary
            elide: Text.ElideRight
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: root.core ? root.core.contacts : null
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            WheelScroll { flickable: list }
            FocusInView { flickable: list }

            delegate: Item {
                id: row

                required property int index
                required property var model
                readonly property string rowId: model.id || ""
                readonly property string number: model.number || ""
                readonly property string source: model.source || ""
                readonly property bool favorite: model.favorite === true
                readonly property bool local: source === "local"
                readonly property bool isShown: root.matches(root.core.contacts.item(index))
                property alias editButton: editButton
                property alias starButton: starButton
                property alias deleteButton: deleteButton
                property alias chatButton: chatButton
                property alias callButton: callButton
                property alias nameBlock: nameBlock
                property alias secondLine: secondLine

                width: ListView.view.width
                visible: isShown
                // The list's spacing of 2 lives in the row, so hidden rows take none.
                height: isShown ? 58 : 0

                Rectangle {
                    width: row.width
                    height: 56
                    radius: 8
                    color: rowHover.hovered ? Theme.surface : Theme.transparent

                    HoverHandler { id: rowHover }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 8
                        spacing: 12

                        LetterDisc {
                            name: row.model.name || ""
                            color: row.source === "directory" ? Theme.accentSoft : Theme.keypadBg
                        }

                        Column {
                            id: nameBlock
                            Layout.fillWidth: true
                            Text {
                                width: parent.width
                                text: row.model.name || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.text
                                elide: Text.ElideRight
                            }
                            Text {
                                id: secondLine
                                width: parent.width
                                // The number as the history writes it: "(514) 555-0142".
                                readonly property string number: root.core.prettyNumber(row.number || "")
                                text: row.source === "shared" ? number + "  ·  " + (row.model.bookName || "")
                                    : row.source === "directory" ? number + "  ·  " + qsTr("Directory")
                                    : number
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.textSecondary
                                elide: Text.ElideRight
                            }
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            TapHandler { onTapped: root.personRequested(row.number) }
                        }

                        // The round buttons draw their own margins: in a
                        // narrow row they close up, so that the name and the
                        // number keep the room to show whole.
                        RowLayout {
                            spacing: row.width < 420 ? 0 : 12

                            IconButton {
                                id: starButton
                                visible: row.local
                                diameter: 34
                                fill: Theme.transparent
                                iconName: row.favorite ? "star-on" : "star"
                                tint: row.favorite ? Theme.warning : Theme.textSecondary
                                Accessible.name: row.favorite ? qsTr("Remove from favorites") : qsTr("Add to favorites")
                                onClicked: root.core.setFavorite(row.rowId, !row.favorite)
                            }
                            IconButton {
                                id: editButton
                                visible: row.local
                                diameter: 34
                                fill: Theme.transparent
                                iconName: "edit"
                                tint: Theme.textSecondary
                                Accessible.name: qsTr("Edit contact")
                                onClicked: editor.openFor(row.model.contact || {})
                            }
                            IconButton {
                                id: deleteButton
                                visible: row.local
                                diameter: 34
                                fill: Theme.transparent
                                iconName: "trash"
                                tint: Theme.textSecondary
                                onClicked: root.core.deleteContact(row.rowId)
                            }
                            IconButton {
                                id: chatButton
                                visible: row.source === "directory" && root.core.chatEnabled
                                diameter: 34
                                fill: Theme.accentSoft
                                iconName: "chat"
                                tint: Theme.accentSoftText
                                Accessible.name: qsTr("Send a message")
                                onClicked: root.messageRequested(row.number)
                            }
                            IconButton {
                                id: callButton
                                diameter: 36
                                fill: Theme.successFill
                                iconName: "phone"
                                tint: Theme.textOnFill
                                onClicked: root.core.dial(row.number, root.core.lineForNumber(row.number))
                            }
                        }
                    }
                }
            }

            Text {
                anchors.centerIn: parent
                visible: list.count === 0
                text: qsTr("No contacts")
                textFormat: Text.PlainText
                color: Theme.textSecondary
            }
        }
    }

    ContactEditor {
        id: editor
        core: root.core
    }

    ToSaveDialog {
        id: toSave
        core: root.core
        onCreateRequested: (number) => {
            toSave.close()
            const p = root.core.person(number) || {}
            editor.openFor(root.core.newContact(number, p.name || ""))
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !editor.visible && !!root.core?.probing()
        onTriggered: {
            let firstEdit = null
            const rows = []
            const kids = list.contentItem.children
            const sorted = []
            for (let i = 0; i < kids.length; i++) {
                if (kids[i].rowId !== undefined)
                    sorted.push(kids[i])
            }
            sorted.sort((a, b) => a.index - b.index)
            for (const r of sorted) {
                if (firstEdit === null && r.editButton.visible)
                    firstEdit = root.centre(r.editButton)
                if (!r.visible)
                    continue
                rows.push({ index: r.index, id: r.rowId, source: r.source, name: r.model.name || "",
                            y: Math.round(r.mapToItem(null, 0, 0).y),
                            star: root.centre(r.starButton), edit: root.centre(r.editButton),
                            del: root.centre(r.deleteButton), chat: root.centre(r.chatButton),
                            call: root.centre(r.callButton), who: root.centre(r.nameBlock),
                            favorite: r.favorite, line: r.secondLine.text })
            }
            root.core.probe("contacts-page", {
                rows: list.count,
                newContact: root.centre(newButton),
                firstEdit: firstEdit,
                toSave: toSaveCard.visible ? toSaveCard.count : 0,
                toSaveList: root.core.memoToSave(),
                toSaveCard: root.centre(toSaveCard),
                search: root.centre(search),
                filter: root.filter,
                empty: list.count === 0,
                shown: rows,
                dialog: toSave.visible
            })
        }
    }
}
