import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrKiv

// The user's calls, newest first and grouped by day, all of them or only the
// missed ones. The page shows the bridge's model as it stands: the filter hides
// rows (height 0) instead of building a second model, so row indices stay the
// model's for the day headers, paging and the probe.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    readonly property var history: core ? core.history : null
    property bool missedOnly: false
    property Item allTab: null
    property Item missedTab: null
    readonly property int missedCount: {
        const h = history
        if (!h)
            return 0
        let n = 0
        for (let i = 0; i < h.count; i++)
            if (h.item(i).missed === true)
                n++
        return n
    }
    property alias list: list
    property alias clearDialog: clearDialog
    property alias editor: editor
    property alias spamDialog: spamDialog
    // The times of today's calls are relative ("just now", "5 min ago") and
    // the day headers say "Today": both are worked out again once a minute
    // while the page shows, when it shows again and when the bridge's clock
    // jumps, through this count that their bindings name.
    property int minute: 0
    property alias minuteTimer: minuteTimer

    signal smsRequested(string number)
    signal personRequested(string number)

    function lineLabel(account) {
        const lines = core ? core.lines || [] : []
        const l = lines.find(x => x.account === account)
        return l ? l.label || "" : ""
    }

    function shown(row) {
        return !!row && row.id !== undefined && (!missedOnly || row.missed === true)
    }

    function dayOf(row) {
        const d = new Date((row.started || 0) * 1000)
        return d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate()
    }

    function startsDay(i) {
        const h = history
        const row = h.item(i)
        if (!shown(row))
            return false
        for (let j = i - 1; j >= 0; j--) {
            const prev = h.item(j)
            if (shown(prev))
                return dayOf(prev) !== dayOf(row)
        }
        return true
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function digits(number) {
        return String(number || "").replace(/[^0-9]/g, "").length
    }

    color: Theme.bg
    onVisibleChanged: if (visible) minute++

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: qsTr("History")
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: Theme.text
            }
            Button {
                id: clearButton
                text: qsTr("Clear")
                enabled: root.history !== null && root.history.count > 0
                onClicked: clearDialog.open()
            }
        }

        Row {
            spacing: 6

            Repeater {
                model: [false, true]

                Rectangle {
                    id: chip
                    required property bool modelData
                    readonly property bool current: root.missedOnly === modelData
                    readonly property string label: !modelData ? qsTr("All")
                        : root.missedCount > 0 ? qsTr("Missed (%1)").arg(root.missedCount)
                        : qsTr("Missed", "history filter: the missed calls")

                    width: chipText.implicitWidth + 20
                    height: 26
                    radius: 13
                    color: current ? Theme.accentFill : Theme.surfaceSunken
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: label
                    Accessible.checked: current
                    Component.onCompleted: {
                        if (modelData)
                            root.missedTab = chip
                        else
                            root.allTab = chip
                    }

                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: chip.label
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: chip.current ? Theme.textOnFill : Theme.text
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.missedOnly = chip.modelData
                    }
                }
            }
        }

        ListView {
            id: list

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.history
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }
            onAtYEndChanged: {
                if (atYEnd && root.core && root.core.callLogOlder)
                    root.core.callLogMore()
            }

            WheelScroll { flickable: list }
            FocusInView { flickable: list }

            delegate: Column {
                id: row

                required property int index
                required property var model

                readonly property string number: model.number || ""
                readonly property string rowId: model.id || ""
                readonly property string rowName: model.name || ""
                readonly property string outcomeText: model.outcome || ""
                readonly property bool isPending: model.pending === true
                readonly property bool missed: model.missed === true
                readonly property bool isShown: !root.missedOnly || missed
                readonly property bool named: /[^0-9+*#(). \-]/.test(rowName)
                // A row the filter hides shows nothing: its lookups wait until it is shown.
                readonly property bool known: {
                    if (!isShown)
                        return false
                    root.core.memo
                    root.core.contacts.count
                    return number !== "" && root.core.hasContact(number)
                }
                readonly property string memoNote: {
                    if (!isShown)
                        return ""
                    root.core.memo
                    return named || known ? "" : root.core.memoNoteFor(number)
                }
                readonly property string contactName: known ? root.core.displayFor(number, rowName) || "" : ""
                readonly property string titleText: !isShown ? ""
                    : contactName !== "" ? contactName
                    : named ? rowName
                    : memoNote !== "" ? memoNote.split("\n")[0]
                    : root.core.prettyNumber(number)
                readonly property string spam: {
                    if (!isShown)
                        return ""
                    root.core.spamRevision
                    return root.core.spamOf(number)
                }
                readonly property string place: {
                    if (!isShown)
                        return ""
                    root.core.placesRevision
                    return root.core.placeOf(number)
                }
                readonly property var clip: {
                    if (!isShown)
                        return ({})
                    root.core.memo
                    return root.core.memoClipOfCall(rowId) || ({})
                }
                readonly property bool hasClip: !!(clip && clip.id)
                readonly property bool playing: hasClip && root.core.memoPlaying === clip.id
                readonly property bool header: {
                    root.missedOnly
                    root.history.count
                    return root.startsDay(index)
                }
                readonly property string dayText: {
                    root.minute
                    return header ? root.core.formatDay(model.started, root.core.language) : ""
                }
                readonly property string clipNote: (model.clipLabels || []).join("  ·  ")
                readonly property string lineText: (root.core.lines || []).length > 1
                    ? root.lineLabel(model.account || "") : ""
                readonly property string detail: {
                    if (!isShown)
                        return ""
                    const parts = []
                    if (named || memoNote !== "" || contactName !== "")
                        parts.push(root.core.prettyNumber(number))
                    if (place !== "")
                        parts.push(place)
                    if (model.duration > 0)
                        parts.push(root.core.formatDuration(model.duration, root.core.language))
                    else if (model.dnd === true)
                        parts.push(qsTr("Missed (Do not disturb)"))
                    else if (missed && outcomeText === "")
                        parts.push(qsTr("Missed"))
                    else if (model.elsewhere === true && outcomeText === "")
                        parts.push(qsTr("Answered on another phone"))
                    else if (model.interrupted === true)   // the program stopped during the call
                        parts.push(qsTr("Interrupted"))
                    if (outcomeText !== "")
                        parts.push(outcomeText)
                    if (model.queue)
                        parts.push(model.queue)
                    if (isPending)
                        parts.push(qsTr("syncing"))
                    if (lineText !== "")
                        parts.push(lineText)
                    return parts.join("  ·  ")
                }
                property alias deleteButton: deleteButton
                property alias addButton: addButton
                property alias playButton: playButton
                property alias whoArea: whoArea
                property alias smsButton: smsButton
                property alias callButton: callButton
                property alias detailText: detailText
                property alias headerText: headerText

                width: ListView.view.width
                visible: isShown
                height: isShown ? implicitHeight : 0

                Text {
                    id: headerText
                    visible: row.header
                    text: row.dayText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.textSecondary
                    leftPadding: 12
                    bottomPadding: 4
                    topPadding: row.index === 0 ? 2 : 14
                }

                Rectangle {
                    id: callRect
                    width: row.width
                    height: Math.max(54, content.implicitHeight + 12)
                    radius: 8
                    color: rowHover.hovered ? Theme.surface : Theme.transparent

                    HoverHandler { id: rowHover }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: (point) => {
                            const p = callRect.mapToItem(root, point.position.x, point.position.y)
                            menu.spam = row.spam
                            menu.number = row.number
                            menu.rowId = row.rowId
                            menu.reportable = row.spam === "mine"
                                || (root.core.spamReportable(row.number) && !row.known)
                            menu.popup(root, p.x, p.y)
                        }
                    }

                    RowLayout {
                        id: content
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 12
                        anchors.rightMargin: 8
                        // Beside the calls column in a small window the row is
                        // narrow: the name gives up its width, never the buttons.
                        readonly property bool narrow: width < 400
                        // The title line's room while the time stands beside it:
                        // the row's width less the icon, the buttons shown, the
                        // time and the gaps between them (worked out from their
                        // own widths, not from the layout's, which follows this).
                        readonly property real besideTime: {
                            const shown = [directionIcon, playButton, addButton, smsButton, deleteButton, callButton]
                                .filter(it => it.visible)
                            const used = shown.reduce((sum, it) => sum + it.implicitWidth, 0)
                            return width - used - timeText.Layout.preferredWidth - (shown.length + 1) * spacing
                        }
                        // In a narrow row, and where the title needs the time's
                        // room, the time leads the detail line instead: the name
                        // is cut only where even that room is not enough.
                        readonly property bool timeBelow: narrow || titleLine.implicitWidth > besideTime
                        spacing: narrow ? 4 : 12

                        Icon {
                            id: directionIcon
                            size: 18
                            name: row.missed ? "call-missed" : model.dir === "in" ? "call-in" : "call-out"
                            color: row.missed ? Theme.danger : model.dir === "in" ? Theme.success : Theme.accent
                        }

                        Column {
                            id: whoArea
                            // All the width the time and the buttons leave,
                            // however long the texts it wraps or elides.
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            Layout.preferredWidth: 0
                            spacing: 0

                            RowLayout {
                                id: titleLine
                                width: parent.width
                                // No spacing: the space after the title takes the rest
                                // of the line without taking a gap from the title.
                                spacing: 0
                                WholeText {
                                    // Its own width when there is room, less (elided) in
                                    // a narrow row.
                                    Layout.fillWidth: true
                                    text: row.titleText
                                    font.pixelSize: 14
                                    font.italic: !row.named && row.memoNote !== ""
                                    color: row.missed ? Theme.danger : Theme.text
                                    elide: Text.ElideRight
                                }
                                SpamBadge {
                                    Layout.leftMargin: 6
                                    kind: row.spam
                                }
                                Item { Layout.fillWidth: true }
                            }
                            Text {
                                id: detailText
                                width: parent.width
                                visible: text !== ""
                                text: content.timeBelow ? [timeText.text, row.detail].filter(t => t !== "").join("  ·  ")
                                                        : row.detail
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.textSecondary
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                visible: text !== ""
                                text: row.clipNote
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.italic: true
                                color: Theme.textSecondary
                                elide: Text.ElideRight
                            }
                            TapHandler {
                                onTapped: root.personRequested(row.number)
                            }
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                        }

                        Text {
                            id: timeText
                            Layout.minimumWidth: Math.ceil(implicitWidth)
                            Layout.preferredWidth: Math.ceil(implicitWidth)
                            visible: !content.timeBelow
                            text: {
                                root.minute
                                return root.core.formatTime(model.started, root.core.language)
                            }
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textSecondary
                        }

                        IconButton {
                            id: playButton
                            Layout.minimumWidth: implicitWidth
                            visible: row.hasClip
                            diameter: 34
                            iconName: row.playing ? "stop" : "play"
                            fill: Theme.transparent
                            tint: Theme.textSecondary
                            Accessible.name: row.playing ? qsTr("Stop") : qsTr("Play the start of the call")
                            ToolTip.visible: hovered
                            ToolTip.text: Accessible.name
                            onClicked: {
                                if (row.playing)
                                    root.core.stopMemo()
                                else
                                    root.core.playMemo(row.clip.id, root.core.memoVoices)
                            }
                        }
                        IconButton {
                            id: addButton
                            Layout.minimumWidth: implicitWidth
                            visible: !row.known && row.number !== ""
                            diameter: 34
                            iconName: "plus"
                            fill: Theme.transparent
                            tint: Theme.textSecondary
                            Accessible.name: qsTr("Add to contacts")
                            ToolTip.visible: hovered
                            ToolTip.text: Accessible.name
                            onClicked: editor.openFor(root.core.newContact(row.number, row.rowName))
                        }
                        IconButton {
                            id: smsButton
                            Layout.minimumWidth: implicitWidth
                            visible: root.core.smsEnabled && root.digits(row.number) >= 10
                            diameter: 34
                            iconName: "chat"
                            fill: Theme.transparent
                            tint: Theme.textSecondary
                            Accessible.name: qsTr("Send a text message")
                            ToolTip.visible: hovered
                            ToolTip.text: Accessible.name
                            onClicked: root.smsRequested(row.number)
                        }
                        IconButton {
                            id: deleteButton
                            Layout.minimumWidth: implicitWidth
                            diameter: 34
                            iconName: "trash"
                            fill: Theme.transparent
                            tint: Theme.textSecondary
                            // Seen under the pointer, and where Tab brings the keyboard.
                            opacity: rowHover.hovered || visualFocus ? 1 : 0
                            Accessible.name: qsTr("Delete this call")
                            ToolTip.visible: hovered
                            ToolTip.text: Accessible.name
                            onClicked: root.core.deleteHistory(row.rowId)
                        }
                        IconButton {
                            id: callButton
                            Layout.minimumWidth: implicitWidth
                            diameter: 34
                            iconName: "phone"
                            fill: Theme.accentSoft
                            tint: Theme.accentSoftText
                            Accessible.name: qsTr("Call back")
                            onClicked: root.core.dial(row.number, model.dir === "in"
                                ? (model.account || "") : root.core.lineForNumber(row.number))
                        }
                    }
                }
            }
        }
    }

    Text {
        id: emptyText
        anchors.centerIn: parent
        visible: root.history === null || root.history.count === 0 || (root.missedOnly && root.missedCount === 0)
        text: root.missedOnly && root.history !== null && root.history.count > 0
            ? qsTr("No missed calls") : qsTr("No calls yet")
        textFormat: Text.PlainText
        color: Theme.textSecondary
    }

    PopupMenu {
        id: menu

        property string spam: ""
        property string number: ""
        property string rowId: ""
        property bool reportable: false

        MenuItem {
            id: menuSpam
            text: menu.spam === "mine" ? qsTr("Not spam") : qsTr("Report as spam")
            enabled: menu.reportable
            onTriggered: {
                if (menu.spam === "mine")
                    root.core.unmarkSpam(menu.number)
                else
                    spamDialog.openFor(menu.number)
            }
        }
        MenuItem {
            id: menuDelete
            text: qsTr("Delete this call")
            onTriggered: root.core.deleteHistory(menu.rowId)
        }
    }

    Dialog {
        id: clearDialog

        property alias yes: clearYes

        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Clear the history?")
        // The text's width comes from the window and the text alone, and the
        // dialog's from the text: a text as wide as the dialog went round in a
        // loop once the window was narrower than the dialog's first width.
        contentWidth: clearBody.width
        width: contentWidth + leftPadding + rightPadding

        Label {
            id: clearBody
            width: Math.min(Math.ceil(implicitWidth), 420 - clearDialog.leftPadding - clearDialog.rightPadding,
                            (clearDialog.parent ? clearDialog.parent.width : 420) - 40
                            - clearDialog.leftPadding - clearDialog.rightPadding)
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: root.core && root.core.callLogEnabled
                ? qsTr("Every call in the call list is deleted, here and on your other devices.")
                : qsTr("Every call in the history is deleted from this computer.")
        }

        footer: DialogButtonBox {
            spacing: 8
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            DangerButton {
                id: clearYes
                text: qsTr("Clear")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.core.clearHistory()
    }

    ContactEditor {
        id: editor
        core: root.core
    }

    SpamDialog {
        id: spamDialog
        core: root.core
    }

    // Once a minute while the page shows: the relative times move on.
    Timer {
        id: minuteTimer
        interval: 60000
        repeat: true
        running: root.visible
        onTriggered: root.minute++
    }

    Connections {
        target: root.core
        ignoreUnknownSignals: true
        function onClockChanged() { root.minute++ }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: {
            const rows = []
            const kids = list.contentItem.children
            for (let i = 0; i < kids.length; i++) {
                const r = kids[i]
                if (r.rowId === undefined || !r.visible)
                    continue
                rows.push({ index: r.index, id: r.rowId, name: r.rowName, day: r.dayText, title: r.titleText,
                            spam: r.spam, place: r.place, play: root.centre(r.playButton),
                            who: root.centre(r.whoArea), line: r.lineText, outcome: r.outcomeText,
                            clipNote: r.clipNote, pending: r.isPending, detail: r.detail,
                            del: root.centre(r.deleteButton), add: root.centre(r.addButton),
                            top: r.headerText.visible ? r.headerText.topPadding : null,
                            call: root.centre(r.callButton), sms: root.centre(r.smsButton), playing: r.playing,
                            known: r.known })
            }
            rows.sort((a, b) => a.index - b.index)
            root.core.probe("history", {
                all: root.centre(root.allTab), missed: root.centre(root.missedTab),
                missedLabel: root.missedTab ? root.missedTab.label : "", missedOnly: root.missedOnly,
                clear: root.centre(clearButton), clearEnabled: clearButton.enabled,
                confirm: clearDialog.visible ? root.centre(clearYes) : null,
                confirmText: clearDialog.visible ? clearBody.text : "",
                empty: emptyText.visible ? emptyText.text : "", rows: rows,
                editor: editor.visible, atStart: list.atYBeginning, atEnd: list.atYEnd,
                spamDialog: !spamDialog.opened ? null : {
                    yes: root.centre(spamDialog.yes), sendClip: root.centre(spamDialog.sendClip),
                    sendChecked: spamDialog.sendClip.checked, clipRow: root.centre(spamDialog.clipRow) },
                menu: !menu.visible ? null : [menuSpam, menuDelete].map(m => ({
                    text: m.text, enabled: m.enabled, at: root.centre(m) }))
            })
        }
    }
}
