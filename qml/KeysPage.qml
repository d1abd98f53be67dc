import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// The phone's programmable keys as a desk phone shows them: lines, the busy
// lamps of colleagues, speed dials and the park, each with its lamp. The core
// keeps the keys and decides what a press does; the page draws and presses.
Rectangle {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null
    readonly property var keys: core?.keys ?? []
    // Phase of the blinking lamps.
    property bool blink: true
    readonly property int parked: {
        let n = 0
        for (const k of keys) {
            if (k.mode === "park" && k.state === "parked")
                n += Math.max(1, k.calls || 0)
        }
        return n
    }
    readonly property string parkedText: parked === 0 ? ""
        : (parked === 1 ? qsTr("A call is waiting in the park.") : qsTr("%1 calls are waiting in the park.").arg(parked))
          + " " + qsTr("Press the blinking Park key to take it back.")
    readonly property alias columns: grid.columns

    signal lineChosen(string account)

    function stateText(k) {
        const s = k.state ?? ""
        switch (k.mode) {
        case "line":
            return s === "idle" ? qsTr("Free") : s === "ringing" ? qsTr("Ringing")
                 : s === "busy" ? qsTr("Busy") : s === "offline" ? qsTr("Offline") : ""
        case "blf":
            return s === "idle" ? qsTr("Available") : s === "ringing" ? qsTr("Ringing")
                 : s === "busy" ? qsTr("Busy") : ""
        case "park":
            if (s === "idle")
                return qsTr("Empty")
            if (s === "parked")
                return (k.calls || 0) > 1 ? qsTr("%1 calls parked").arg(k.calls) : qsTr("A call is parked")
            return ""
        }
        return ""
    }

    function lampColor(k) {
        switch (k.state) {
        case "idle": return k.mode === "park" ? Theme.offline : Theme.success
        case "ringing":
        case "parked": return Theme.warning
        case "busy": return Theme.danger
        }
        return Theme.offline
    }

    function name(k) {
        const label = k.label ?? ""
        if (label !== "" && !(k.mode === "park" && label === "Park"))
            return label
        if (k.mode === "line")
            return k.account ? core.lineName(k.account) : qsTr("Line %1").arg(k.line ?? "")
        if (k.mode === "park")
            return k.orbit && k.orbit !== "default" ? qsTr("Park %1").arg(k.orbit) : qsTr("Park")
        return k.number ?? ""
    }

    function detail(k) {
        const parts = []
        if ((k.mode === "blf" || k.mode === "speed") && (k.label ?? "") !== "" && (k.number ?? "") !== "")
            parts.push(k.number)
        const st = k.mode === "speed" ? qsTr("Speed dial") : stateText(k)
        if (st !== "")
            parts.push(st)
        return parts.join("  ·  ")
    }

    // A colleague's key transfers the answered call, a park key parks it.
    function press(k) {
        const withCall = k.mode === "blf" || k.mode === "park"
        core.pressKey(k.slot, withCall ? core.answeredCall() : "")
    }

    // The id of the last phone of the contact with the row's number.
    function phoneIdFor(contact, number) {
        let id = ""
        for (const p of (contact?.phones ?? [])) {
            if (p.number === number)
                id = p.id ?? ""
        }
        return id
    }

    function watching(contactId) {
        return keys.some(k => k.mode === "blf" && k.contact_id === contactId)
    }

    function at(item, dx) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, dx === undefined ? item.width / 2 : dx, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function report() {
        const shown = []
        for (let i = 0; i < grid.count; ++i) {
            const b = grid.itemAtIndex(i)
            if (b)
                shown.push({ slot: b.key.slot, mode: b.key.mode, state: b.key.state ?? "", name: root.name(b.key),
                             pos: root.at(b) })
        }
        const rows = []
        if (lamps.opened) {
            for (let i = 0; i < lampList.count; ++i) {
                const r = lampList.itemAtIndex(i)
                if (r && r.shown)
                    rows.push({ id: r.rowId, checked: r.checked, pos: root.at(r, 20) })
            }
        }
        core.probe("keys", { keys: shown, placed: !!core.keysPlaced, edit: at(editButton), watching: lamps.opened,
                             rows: rows, parkedBanner: parkedText, columns: grid.columns,
                             cellWidth: grid.cellWidth, gridWidth: grid.width, blink: blink,
                             during: core.calls.count > 0, answered: core.answeredCall() })
    }

    color: Theme.bg

    Connections {
        target: root.core
        function onLineKeyPressed(account) { root.lineChosen(account) }
    }

    Timer {
        interval: 500
        repeat: true
        running: root.visible
        onTriggered: root.blink = !root.blink
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: root.report()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    text: qsTr("Keys")
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.bold: true
                    color: Theme.text
                }
                Text {
                    Layout.fillWidth: true
                    text: root.core.calls.count > 0
                          ? qsTr("During a call, a colleague's key transfers the call to them and a park key parks it.")
                          : qsTr("Your lines, your colleagues (busy lamps) and the park, like on a desk phone.")
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: Theme.textSecondary
                }
            }
            Button {
                id: editButton

                Layout.alignment: Qt.AlignTop
                visible: !root.core.keysPlaced
                text: qsTr("Choose colleagues…")
                onClicked: lamps.open()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: root.parked > 0
            implicitHeight: parkText.implicitHeight + 20
            radius: 8
            color: Theme.surfaceSunken
            border.width: 1
            border.color: Theme.warning

            Text {
                id: parkText

                anchors.fill: parent
                anchors.margins: 10
                text: root.parkedText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Theme.text
            }
        }

        Text {
            Layout.fillWidth: true
            visible: root.keys.length === 0
            text: qsTr("No keys yet: they appear once a line is connected.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.textSecondary
        }

        GridView {
            id: grid
            objectName: "keyGrid"

            readonly property int columns: Math.max(1, Math.floor(width / 260))

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            cellWidth: Math.floor(width / columns)
            cellHeight: 72
            model: root.keys
            ScrollBar.vertical: ScrollBar { }

            WheelScroll { flickable: grid }
            FocusInView { flickable: grid }

            delegate: T.AbstractButton {
                id: button

                required property var modelData
                readonly property var key: modelData
                readonly property bool lamp: key.mode !== "speed"
                readonly property bool blinking: key.state === "ringing" || key.state === "parked"

                width: grid.cellWidth - 10
                height: grid.cellHeight - 10
                hoverEnabled: true
                Accessible.name: root.name(key) + ", " + root.stateText(key)
                onClicked: root.press(key)

                // Inset 5 px in its cell.
                transform: Translate { x: 5; y: 5 }

                background: Rectangle {
                    radius: Theme.radius
                    color: button.pressed ? Theme.surfaceSunken : button.hovered ? Theme.surfaceHover : Theme.surface
                    border.width: 1
                    border.color: Theme.divider
                }

                contentItem: RowLayout {
                    spacing: 12

                    Item {
                        Layout.leftMargin: 10
                        Layout.preferredWidth: 22
                        Layout.preferredHeight: 22

                        Rectangle {
                            anchors.centerIn: parent
                            visible: button.lamp
                            width: 14
                            height: 14
                            radius: 7
                            color: root.lampColor(button.key)
                            opacity: button.blinking && !root.blink ? 0.25 : 1
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: !button.lamp
                            name: "phone"
                            size: 18
                            color: Theme.accent
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1

                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: root.name(button.key)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 15
                            color: Theme.text
                        }
                        // A key without a detail (a lamp whose state is not
                        // known yet) shows its name alone, in the middle.
                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: root.detail(button.key)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: Theme.textSecondary
                        }
                    }
                    Icon {
                        Layout.rightMargin: 10
                        name: button.key.mode === "park" ? "park" : button.key.mode === "line" ? "call-out" : "contacts"
                        size: 16
                        color: Theme.textSecondary
                    }
                }
            }
        }
    }

    Dialog {
        id: lamps

        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 480)
        height: Math.min(root.height - 60, 560)
        modal: true
        title: qsTr("Busy lamps")
        standardButtons: Dialog.NoButton

        ColumnLayout {
            anchors.fill: parent
            spacing: 8

            Text {
                Layout.fillWidth: true
                text: qsTr("Check the colleagues you want to see busy or ringing. The choice follows you on all your phones.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Theme.textSecondary
            }
            ListView {
                id: lampList

                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.core.contacts
                ScrollBar.vertical: ScrollBar { }

                WheelScroll { flickable: lampList }
                FocusInView { flickable: lampList }

                // A directory entry has no contact to carry the lamp, and a
                // contact without a number has nothing to watch.
                delegate: CheckBox {
                    id: lampRow

                    required property var model
                    readonly property string rowId: model.id ?? ""
                    readonly property string number: model.number ?? ""
                    readonly property bool shown: number !== "" && model.source !== "directory"

                    width: lampList.width
                    visible: shown
                    height: shown ? implicitHeight : 0
                    checkable: false
                    checked: root.watching(rowId)
                    text: (model.name ?? "") + "  ·  " + number
                    onClicked: root.core.watchContact(rowId, root.phoneIdFor(model.contact, number), !checked)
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
}
