import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// The mailboxes of this device: the messages (listen, seek, keep, delete, call
// back) and the greetings callers hear (choose, listen, record or import, save).
// Everything shown is the voicemail store's; every action is one of its calls.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var store: typeof Voicemail !== "undefined" ? Voicemail : null
    property int tab: 0
    property Item messagesTabItem: null
    property Item greetingsTabItem: null
    property string targetSlot: "1"
    readonly property var boxes: (core ? core.lines || [] : []).filter(l => Number(l.line) > 0)
    readonly property bool multiLine: boxes.length > 1
    readonly property var lineEntries: tab === 0
        ? [{ line: 0, label: qsTr("All lines") }].concat(boxes) : boxes
    property alias messageList: messageList
    property alias fileDialog: fileDialog
    property alias defaultChoice: defaultChoice
    property alias greetingCards: greetingCards

    function box(n) {
        return boxes.find(b => Number(b.line) === Number(n))
    }

    function lineLabel(n) {
        const b = box(n)
        return b ? String(b.label || "") : ""
    }

    function lineAccount(n) {
        const b = box(n)
        return b ? String(b.account || "") : ""
    }

    function when(iso) {
        const d = new Date(iso)
        if (iso === undefined || iso === null || iso === "" || isNaN(d.getTime()))
            return ""
        const loc = Qt.locale(core && core.language === "en" ? "en_CA" : "fr_CA")
        if (d.toDateString() === new Date().toDateString())
            return d.toLocaleTimeString(loc, Locale.ShortFormat)
        return d.toLocaleString(loc, Locale.ShortFormat)
    }

    function mmss(ms) {
        const s = typeof ms === "number" && isFinite(ms) ? Math.max(0, Math.floor(ms / 1000 + 0.5)) : 0
        const rest = s % 60
        return Math.floor(s / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    function errorText(code) {
        switch (code || "") {
        case "": return ""
        case "unreachable": return qsTr("Voicemail can't be reached right now.")
        case "silence": return qsTr("Nothing was heard. Check the microphone and try again.")
        case "unsupported": return qsTr("This file can't be used: choose a WAV file.")
        case "too_long": return qsTr("This greeting is too long (2 minutes at most).")
        case "rate_limited": return qsTr("Too many changes: try again in a moment.")
        case "network": return qsTr("Voicemail can't be reached right now.")
        case "invalid": return qsTr("Voicemail didn't accept this request. Try again.")
        case "failed": return qsTr("Voicemail couldn't do that. Try again.")
        case "busy": return qsTr("Voicemail is busy: try again in a moment.")
        case "no_storage": return qsTr("The recording couldn't be kept on this computer.")
        case "not_active": return qsTr("Voicemail isn't ready on this computer yet.")
        case "no_account": return qsTr("No line with voicemail is set up.")
        // A code without a text of its own still names itself, for support.
        default: return qsTr("Something went wrong (%1).").arg(code)
        }
    }

    function slotName(slot) {
        return String(slot) === "name" ? qsTr("Your name") : qsTr("Greeting %1").arg(slot)
    }

    // The service may give slots as numbers or as text: they match by their text form.
    function sameSlot(a, b) {
        return a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b)
    }

    // The slot as the whole number the store takes, or -1 when it is none.
    function slotNumber(slot) {
        const text = slot === null || slot === undefined ? "" : String(slot).trim()
        return /^[0-9]+$/.test(text) ? parseInt(text, 10) : -1
    }

    function activate(slot) {
        const n = slotNumber(slot)
        if (n >= 1)
            store.setActive(n)
    }

    // The caller of a message row: a map {name, number}, or a bare number as text.
    function callerOf(from) {
        if (typeof from === "string" || typeof from === "number")
            return { name: "", number: String(from) }
        return { name: from && from.name ? String(from.name) : "", number: from && from.number ? String(from.number) : "" }
    }

    // A caller's number as the history shows it: "(514) 555-0199".
    function numberText(number) {
        return core && number !== "" ? core.prettyNumber(number) : number
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    color: Theme.bg

    onTabChanged: {
        if (tab === 1 && store && store.line === 0 && boxes.length > 0)
            store.line = Number(boxes[0].line)
    }
    onVisibleChanged: {
        if (visible && store) {
            store.refresh()
            store.loadGreetings()
        }
    }

    component IconPrimary: PrimaryButton {
        id: ib
        property string iconFile: ""
        contentItem: RowLayout {
            spacing: 6
            Icon {
                Layout.alignment: Qt.AlignVCenter
                source: Theme.icons + ib.iconFile
                color: Theme.textOnFill
                size: 16
            }
            Text {
                Layout.alignment: Qt.AlignVCenter
                text: ib.text
                textFormat: Text.PlainText
                color: Theme.textOnFill
                font.pixelSize: 14
                font.bold: true
            }
        }
        leftPadding: 14
        rightPadding: 14
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        // Anchored rather than laid out: a row layout that first met the line
        // list while the page was hidden kept it squeezed and the title gone.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(pageTitle.implicitHeight, linePick.implicitHeight, callMailbox.implicitHeight)

            Text {
                id: pageTitle

                anchors.left: parent.left
                anchors.right: linePick.visible ? linePick.left : callMailbox.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: qsTr("Voicemail")
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: Theme.text
            }
            Chooser {
                id: linePick

                anchors.right: callMailbox.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 220
                visible: root.multiLine
                model: root.lineEntries
                textRole: "label"
                valueIndex: root.store ? root.lineEntries.findIndex(e => Number(e.line) === root.store.line) : -1
                // The index may still be the old list's while a new list of
                // lines (a provisioning sync) is handed to the box.
                displayText: root.lineEntries[currentIndex]?.label ?? ""
                Accessible.name: qsTr("Line")
                onActivated: (i) => {
                    root.store.line = Number(root.lineEntries[i].line)
                }
            }
            Button {
                id: callMailbox

                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Call voicemail")
                icon.source: Theme.icons + "phone.svg"
                icon.width: 16
                icon.height: 16
                onClicked: root.core.callVoicemail(root.lineAccount(root.store ? root.store.line : 0))
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 40
            radius: 20
            color: Theme.surfaceSunken
            border.color: Theme.divider

            Row {
                anchors.fill: parent
                anchors.margins: 3

                Repeater {
                    model: 2

                    Rectangle {
                        id: segment
                        required property int index
                        readonly property bool checked: root.tab === index
                        readonly property string label: index === 1 ? qsTr("Greetings")
                            : root.core && root.core.voicemailNew > 0
                              ? qsTr("Messages (%1 new)").arg(root.core.voicemailNew) : qsTr("Messages")

                        objectName: index === 0 ? "messagesTab" : "greetingsTab"
                        width: parent.width / 2
                        height: parent.height
                        radius: height / 2
                        color: checked ? Theme.accentFill : segArea.containsMouse ? Theme.surfaceHover : Theme.transparent
                        Accessible.role: Accessible.PageTab
                        Accessible.name: label
                        Accessible.checked: checked
                        Component.onCompleted: {
                            if (index === 0)
                                root.messagesTabItem = segment
                            else
                                root.greetingsTabItem = segment
                        }

                        Text {
                            // Smaller rather than past the segment's ends in a
                            // narrow page.
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 12)
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: segment.label
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.bold: segment.checked
                            color: segment.checked ? Theme.textOnFill : Theme.text
                        }
                        MouseArea {
                            id: segArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.tab = segment.index
                        }
                    }
                }
            }
        }

        Text {
            id: errorLine
            Layout.fillWidth: true
            readonly property string code: root.store ? root.store.error : ""
            visible: code !== "" && code !== "not_found"
            text: root.errorText(code)
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.danger
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.tab

            // The messages view.
            Item {
                ListView {
                    id: messageList

                    anchors.fill: parent
                    clip: true
                    spacing: 6
                    model: root.store ? root.store.messages : null
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { }

                    WheelScroll { flickable: messageList }
                    FocusInView { flickable: messageList }

                    delegate: Rectangle {
                        id: card

                        required property int index
                        required property var model
                        property bool confirming: false
                        readonly property string msgId: model.id || ""
                        readonly property bool isRead: model.read === true
                        readonly property bool isSaved: model.saved === true
                        readonly property int lineNo: Number(model.line) || 0
                        readonly property var caller: root.callerOf(model.from)
                        readonly property string callerText: caller.name !== "" ? caller.name
                            : caller.number !== "" ? root.numberText(caller.number) : qsTr("Unknown caller")
                        readonly property bool playing: root.store !== null && msgId !== ""
                            && root.store.playingId === msgId
                        readonly property string details: {
                            let text = ""
                            const label = root.multiLine ? root.lineLabel(lineNo) : ""
                            if (label !== "")
                                text += label + "  ·  "
                            if (caller.name !== "")
                                text += root.numberText(caller.number) + "  ·  "
                            if (root.core)
                                root.core.language
                            return text + root.when(model.received_at) + "  ·  " + root.mmss(model.duration_ms)
                        }
                        readonly property string timeText: root.mmss(seekBar.pressed ? seekBar.value
                            : root.store.positionMs) + " / " + root.mmss(root.store.durationMs)
                        readonly property alias playButton: playBtn
                        readonly property alias seekBar: seekBar
                        readonly property alias backButton: backBtn
                        readonly property alias aheadButton: aheadBtn
                        readonly property alias deleteButton: delBtn
                        readonly property alias saveButton: saveBtn
                        readonly property alias confirmButton: yesBtn
                        readonly property alias callBackButton: callBackBtn
                        readonly property alias noButton: noBtn

                        width: ListView.view.width
                        implicitHeight: cardColumn.implicitHeight + 20
                        radius: Theme.radius
                        border.color: Theme.divider
                        color: playing ? Theme.accentSoft : Theme.surface

                        ColumnLayout {
                            id: cardColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 10
                            spacing: 8

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 10

                                IconButton {
                                    id: playBtn
                                    readonly property bool on: card.playing && !root.store.paused
                                    diameter: 40
                                    fill: Theme.accentFill
                                    tint: Theme.textOnFill
                                    iconName: on ? "pause" : "play"
                                    Accessible.name: on ? qsTr("Pause") : qsTr("Listen")
                                    onClicked: root.store.play(card.msgId)
                                }

                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.minimumWidth: 0
                                    Layout.preferredWidth: 0
                                    spacing: 2

                                    RowLayout {
                                        Layout.fillWidth: true
                                        // No spacing: the space after the marks takes the
                                        // rest of the line without taking a gap from the name.
                                        spacing: 0
                                        WholeText {
                                            id: callerLabel
                                            // Whole where the card has room, elided where the
                                            // buttons need it: the buttons never give way.
                                            Layout.fillWidth: true
                                            text: card.callerText
                                            font.pixelSize: 15
                                            font.bold: !card.isRead
                                            color: Theme.text
                                            elide: Text.ElideRight
                                        }
                                        Rectangle {
                                            id: newPill
                                            Layout.leftMargin: 6
                                            visible: !card.isRead
                                            implicitWidth: newText.implicitWidth + 12
                                            implicitHeight: newText.implicitHeight + 4
                                            radius: height / 2
                                            color: Theme.accentFill
                                            Text {
                                                id: newText
                                                anchors.centerIn: parent
                                                text: qsTr("New")
                                                textFormat: Text.PlainText
                                                font.pixelSize: 11
                                                font.bold: true
                                                color: Theme.textOnFill
                                            }
                                        }
                                        Icon {
                                            id: savedStar
                                            Layout.leftMargin: 6
                                            visible: card.isSaved
                                            name: "star"
                                            size: 14
                                            color: Theme.warning
                                        }
                                        Item { Layout.fillWidth: true }
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: card.details
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Theme.textSecondary
                                        elide: Text.ElideRight
                                    }
                                }

                                IconButton {
                                    id: callBackBtn
                                    visible: card.caller.number !== "" && !card.confirming
                                    diameter: 34
                                    iconName: "phone"
                                    fill: Theme.transparent
                                    tint: Theme.textSecondary
                                    Accessible.name: qsTr("Call back")
                                    ToolTip.visible: hovered
                                    ToolTip.text: Accessible.name
                                    onClicked: root.store.callBack(card.caller.number, card.lineNo)
                                }
                                IconButton {
                                    id: saveBtn
                                    visible: !card.confirming
                                    diameter: 34
                                    iconName: "star"
                                    active: card.isSaved
                                    fill: Theme.transparent
                                    tint: Theme.textSecondary
                                    Accessible.name: card.isSaved ? qsTr("Don't keep") : qsTr("Keep")
                                    ToolTip.visible: hovered
                                    ToolTip.text: Accessible.name
                                    onClicked: root.store.setSaved(card.msgId, !card.isSaved)
                                }
                                IconButton {
                                    id: delBtn
                                    visible: !card.confirming
                                    diameter: 34
                                    iconName: "trash"
                                    fill: Theme.transparent
                                    tint: Theme.textSecondary
                                    Accessible.name: qsTr("Delete")
                                    ToolTip.visible: hovered
                                    ToolTip.text: Accessible.name
                                    onClicked: card.confirming = true
                                }
                                Text {
                                    visible: card.confirming
                                    text: qsTr("Delete this message?")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: Theme.text
                                }
                                Button {
                                    id: noBtn
                                    visible: card.confirming
                                    text: qsTr("No")
                                    onClicked: card.confirming = false
                                }
                                Button {
                                    id: yesBtn
                                    visible: card.confirming
                                    text: qsTr("Yes, delete")
                                    contentItem: Text {
                                        text: yesBtn.text
                                        textFormat: Text.PlainText
                                        color: Theme.textOnFill
                                        font.pixelSize: 14
                                        font.bold: true
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    background: Rectangle {
                                        implicitHeight: 36
                                        radius: 8
                                        color: Theme.dangerFill

                                        FocusRing {
                                            control: yesBtn
                                        }
                                    }
                                    onClicked: {
                                        card.confirming = false
                                        root.store.remove(card.msgId)
                                    }
                                }
                            }

                            RowLayout {
                                Layout.fillWidth: true
                                visible: card.playing
                                spacing: 8

                                FlatButton {
                                    id: backBtn
                                    text: "\u221210"
                                    Accessible.name: qsTr("Back 10 seconds")
                                    ToolTip.visible: hovered
                                    ToolTip.text: Accessible.name
                                    onClicked: root.store.skip(-10000)
                                }
                                Slider {
                                    id: seekBar

                                    Layout.fillWidth: true
                                    from: 0
                                    to: Math.max(1, root.store.durationMs)
                                    stepSize: 100
                                    Accessible.name: qsTr("Position in the message")
                                    // A keyboard move seeks at once; a drag only when it ends.
                                    onMoved: {
                                        if (!pressed)
                                            root.store.seek(value)
                                    }
                                    onPressedChanged: {
                                        if (!pressed)
                                            root.store.seek(value)
                                    }

                                    Binding on value {
                                        when: !seekBar.pressed
                                        value: root.store.positionMs
                                        restoreMode: Binding.RestoreNone
                                    }

                                    background: Rectangle {
                                        x: seekBar.leftPadding
                                        y: seekBar.topPadding + seekBar.availableHeight / 2 - height / 2
                                        implicitWidth: 200
                                        implicitHeight: 6
                                        width: seekBar.availableWidth
                                        height: 6
                                        radius: 3
                                        color: Theme.divider
                                        Rectangle {
                                            width: seekBar.visualPosition * parent.width
                                            height: parent.height
                                            radius: 3
                                            color: Theme.accentFill
                                        }
                                    }
                                    handle: Rectangle {
                                        x: seekBar.leftPadding + seekBar.visualPosition * (seekBar.availableWidth - width)
                                        y: seekBar.topPadding + seekBar.availableHeight / 2 - height / 2
                                        implicitWidth: 16
                                        implicitHeight: 16
                                        radius: 8
                                        color: Theme.accentFill
                                        border.width: 2
                                        border.color: Theme.surface
                                        scale: seekBar.pressed ? 1.15 : 1

                                        FocusRing {
                                            control: seekBar
                                        }
                                    }
                                }
                                FlatButton {
                                    id: aheadBtn
                                    text: "+10"
                                    Accessible.name: qsTr("Ahead 10 seconds")
                                    ToolTip.visible: hovered
                                    ToolTip.text: Accessible.name
                                    onClicked: root.store.skip(10000)
                                }
                                FixedDigits {
                                    id: timeLabel
                                    text: card.timeText
                                    pixelSize: 12
                                    color: Theme.textSecondary
                                }
                            }
                        }
                    }
                }

                Text {
                    id: emptyText
                    anchors.centerIn: parent
                    visible: root.store !== null && root.store.messages.count === 0 && !root.store.loading
                    text: qsTr("No messages")
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: Theme.textSecondary
                }
                BusyIndicator {
                    id: busy
                    anchors.centerIn: parent
                    running: root.store !== null && root.store.loading && root.store.messages.count === 0
                    visible: running
                }
            }

            // The greetings view.
            Flickable {
                id: greetFlick

                clip: true
                contentWidth: width
                contentHeight: greetColumn.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }

                WheelScroll { flickable: greetFlick }
                FocusInView { flickable: greetFlick }

                ButtonGroup { id: activeGroup }

                ColumnLayout {
                    id: greetColumn
                    width: greetFlick.width
                    spacing: 14

                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Callers hear the active greeting. The default greeting says your number (or your recorded name).")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }

                    // Checked from the store only: a click asks, the answer checks.
                    ChoiceRadio {
                        id: defaultChoice
                        text: qsTr("Default greeting")
                        checkable: false
                        checked: root.store !== null && (root.store.activeSlot === null
                                                         || root.store.activeSlot === undefined)
                        ButtonGroup.group: activeGroup
                        onClicked: root.store.setActive(0)
                    }

                    Repeater {
                        id: greetingCards
                        model: root.store ? root.store.greetings : []

                        Rectangle {
                            id: greetCard

                            required property var modelData
                            readonly property string slotText: modelData && modelData.slot !== undefined
                                && modelData.slot !== null ? String(modelData.slot) : ""
                            readonly property bool isActive: root.sameSlot(root.store.activeSlot, modelData.slot)
                            readonly property alias radio: slotRadio
                            readonly property alias nameText: slotLabel
                            readonly property alias playButton: greetPlay
                            readonly property alias deleteButton: greetDelete

                            Layout.fillWidth: true
                            implicitHeight: 54
                            color: Theme.surface
                            border.color: Theme.divider
                            radius: Theme.radius

                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 8
                                anchors.rightMargin: 10
                                spacing: 8

                                ChoiceRadio {
                                    id: slotRadio
                                    checkable: false
                                    checked: greetCard.isActive
                                    ButtonGroup.group: activeGroup
                                    Accessible.name: root.slotName(greetCard.slotText)
                                    onClicked: root.activate(greetCard.modelData.slot)
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        id: slotLabel
                                        Layout.fillWidth: true
                                        text: root.slotName(greetCard.slotText)
                                        textFormat: Text.PlainText
                                        font.pixelSize: 14
                                        font.bold: greetCard.isActive
                                        color: Theme.text
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: {
                                            const m = greetCard.modelData
                                            const at = m.recorded_at
                                            if (root.core)
                                                root.core.language
                                            return root.mmss(m.duration_ms)
                                                + (at !== undefined && at !== null && at !== ""
                                                   ? "  ·  " + root.when(at) : "")
                                        }
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Theme.textSecondary
                                        elide: Text.ElideRight
                                    }
                                }
                                IconButton {
                                    id: greetPlay
                                    diameter: 34
                                    iconName: root.store.playingId === greetCard.slotText ? "stop" : "play"
                                    fill: Theme.transparent
                                    tint: Theme.textSecondary
                                    Accessible.name: qsTr("Listen")
                                    onClicked: root.store.playGreeting(greetCard.slotText)
                                }
                                IconButton {
                                    id: greetDelete
                                    diameter: 34
                                    iconName: "trash"
                                    fill: Theme.transparent
                                    tint: Theme.textSecondary
                                    Accessible.name: qsTr("Delete")
                                    onClicked: root.store.deleteGreeting(greetCard.slotText)
                                }
                            }
                        }
                    }

                    RowLayout {
                        id: nameRow
                        Layout.fillWidth: true
                        visible: root.store !== null && root.store.hasName

                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Your recorded name")
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.text
                        }
                        IconButton {
                            id: namePlay
                            diameter: 34
                            iconName: root.store && root.store.playingId === "name" ? "stop" : "play"
                            fill: Theme.transparent
                            tint: Theme.textSecondary
                            onClicked: root.store.playGreeting("name")
                        }
                    }

                    Rectangle {
                        id: draftBox

                        readonly property string draft: root.store ? root.store.draftState : "idle"

                        Layout.fillWidth: true
                        implicitHeight: draftColumn.implicitHeight + 28
                        color: Theme.surfaceSunken
                        border.color: Theme.divider
                        radius: Theme.radius

                        ColumnLayout {
                            id: draftColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 14
                            spacing: 10

                            Text {
                                text: qsTr("New greeting")
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                font.bold: true
                                color: Theme.text
                            }
                            // The label and the list, the list under the label
                            // where the box is narrower than both.
                            Flow {
                                Layout.fillWidth: true
                                spacing: 10
                                Text {
                                    height: slotBox.height
                                    text: qsTr("Save as")
                                    textFormat: Text.PlainText
                                    color: Theme.textSecondary
                                    verticalAlignment: Text.AlignVCenter
                                }
                                Chooser {
                                    id: slotBox
                                    // Whole, so the user sees which greeting a save replaces.
                                    width: Math.min(Math.max(180, fittingWidth), parent.width)
                                    model: [
                                        { value: "1", text: root.slotName("1") },
                                        { value: "2", text: root.slotName("2") },
                                        { value: "3", text: root.slotName("3") },
                                        { value: "name", text: root.slotName("name") }
                                    ]
                                    textRole: "text"
                                    valueRole: "value"
                                    Accessible.name: qsTr("Save as")
                                    onActivated: root.targetSlot = currentValue
                                }
                            }

                            Flow {
                                id: startRow
                                Layout.fillWidth: true
                                visible: draftBox.draft !== "recording" && draftBox.draft !== "ready"
                                spacing: 10
                                IconPrimary {
                                    id: recordButton
                                    text: qsTr("Record")
                                    iconFile: "mic.svg"
                                    onClicked: root.store.startRecording()
                                }
                                Button {
                                    id: chooseButton
                                    text: qsTr("Choose a file\u2026")
                                    icon.source: Theme.icons + "upload.svg"
                                    icon.width: 16
                                    icon.height: 16
                                    onClicked: fileDialog.open()
                                }
                            }

                            // The time recorded, then the meter and "Stop": on one
                            // line where the meter keeps 120 px, else the meter and
                            // "Stop" go under the time.
                            Flow {
                                id: recordingRow
                                Layout.fillWidth: true
                                visible: draftBox.draft === "recording"
                                spacing: 10
                                RowLayout {
                                    id: recordingLead
                                    height: stopButton.height
                                    spacing: 10
                                    Rectangle {
                                        implicitWidth: 12
                                        implicitHeight: 12
                                        radius: 6
                                        color: Theme.danger
                                    }
                                    Text {
                                        id: recordingText
                                        text: qsTr("Recording\u2026 %1 / %2").arg(root.mmss(root.store ? root.store.draftMs : 0))
                                            .arg(root.mmss((root.store ? root.store.maxSeconds : 120) * 1000))
                                        textFormat: Text.PlainText
                                        color: Theme.text
                                    }
                                }
                                RowLayout {
                                    readonly property real beside: recordingRow.width - recordingLead.width - recordingRow.spacing
                                    width: beside >= 120 + stopButton.implicitWidth + spacing ? beside : recordingRow.width
                                    spacing: 10
                                    ProgressBar {
                                        id: levelBar
                                        Layout.fillWidth: true
                                        from: 0
                                        to: 1
                                        value: Math.min(1, 3 * (root.store ? root.store.draftLevel : 0))
                                    }
                                    IconPrimary {
                                        id: stopButton
                                        Layout.minimumWidth: implicitWidth
                                        text: qsTr("Stop")
                                        iconFile: "stop.svg"
                                        onClicked: root.store.stopRecording()
                                    }
                                }
                            }

                            // What is ready and its three buttons: the text beside the
                            // buttons where it keeps 160 px, else above them; the
                            // buttons wrap where even they do not fit in one line.
                            Flow {
                                id: reviewRow
                                readonly property real buttonsWidth: Math.ceil(draftListen.implicitWidth + discardButton.implicitWidth
                                                                               + saveDraftButton.implicitWidth + 2 * spacing)
                                readonly property bool beside: width - buttonsWidth - spacing >= 160
                                Layout.fillWidth: true
                                visible: draftBox.draft === "ready"
                                spacing: 10
                                Text {
                                    id: reviewText
                                    width: reviewRow.beside ? reviewRow.width - reviewRow.buttonsWidth - reviewRow.spacing
                                                            : reviewRow.width
                                    height: reviewRow.beside ? Math.max(implicitHeight, reviewButtons.height) : implicitHeight
                                    text: qsTr("Ready: %1. Listen to it before saving.")
                                        .arg(root.mmss(root.store ? root.store.draftMs : 0))
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    verticalAlignment: Text.AlignVCenter
                                    color: Theme.text
                                }
                                Flow {
                                    id: reviewButtons
                                    width: Math.min(reviewRow.buttonsWidth, reviewRow.width)
                                    spacing: 10
                                    Button {
                                        id: draftListen
                                        readonly property bool on: root.store !== null && root.store.playingId === "draft"
                                        text: on ? qsTr("Stop") : qsTr("Listen")
                                        icon.source: Theme.icons + (on ? "stop.svg" : "play.svg")
                                        icon.width: 16
                                        icon.height: 16
                                        onClicked: root.store.playDraft()
                                    }
                                    Button {
                                        id: discardButton
                                        text: qsTr("Discard")
                                        onClicked: root.store.discardDraft()
                                    }
                                    PrimaryButton {
                                        id: saveDraftButton
                                        text: qsTr("Save")
                                        onClicked: root.store.saveDraft(root.targetSlot)
                                    }
                                }
                            }

                            Text {
                                id: draftError
                                Layout.fillWidth: true
                                visible: draftBox.draft === "error"
                                text: root.errorText(root.store ? root.store.draftError : "")
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                color: Theme.danger
                            }
                            Text {
                                Layout.fillWidth: true
                                text: qsTr("Up to 2 minutes. Silence at the start and end is removed and the volume is evened out.")
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.textSecondary
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
        }
    }

    FilePicker {
        id: fileDialog
        core: root.core
        title: qsTr("Choose a greeting")
        nameFilters: [qsTr("WAV audio (*.wav)")]
        onChosen: (urls) => root.store.importFile(urls[0])
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing() && root.store !== null
        onTriggered: {
            const s = root.store
            const rows = []
            const kids = messageList.contentItem.children
            for (let i = 0; i < kids.length; i++) {
                const r = kids[i]
                if (r.msgId === undefined || r.index === undefined || r.index >= messageList.count)
                    continue
                const bar = r.seekBar
                let seek = null
                if (bar.visible) {
                    const p = bar.mapToItem(null, 0, bar.height / 2)
                    seek = [Math.round(p.x), Math.round(p.y), Math.round(bar.width)]
                }
                rows.push({ index: r.index, id: r.msgId, read: r.isRead, saved: r.isSaved,
                            caller: r.callerText, details: r.details, time: bar.visible ? r.timeText : null,
                            confirming: r.confirming, playIcon: r.playButton.iconName,
                            play: root.centre(r.playButton), del: root.centre(r.deleteButton),
                            save: root.centre(r.saveButton), confirm: root.centre(r.confirmButton),
                            no: root.centre(r.noButton), callBack: root.centre(r.callBackButton),
                            back: root.centre(r.backButton), ahead: root.centre(r.aheadButton), seek: seek })
            }
            rows.sort((a, b) => a.index - b.index)
            const cards = []
            for (let i = 0; i < greetingCards.count; i++) {
                const c = greetingCards.itemAt(i)
                if (c)
                    cards.push({ slot: c.slotText, checked: c.radio.checked, bold: c.nameText.font.bold,
                                 name: c.nameText.text, radio: root.centre(c.radio),
                                 play: root.centre(c.playButton), del: root.centre(c.deleteButton) })
            }
            root.core.probe("voicemail-page", {
                tab: root.tab, available: s.available, count: s.messages.count, rows: rows,
                playing: s.playingId, paused: s.paused, position: s.positionMs, duration: s.durationMs,
                messagesTab: root.centre(root.messagesTabItem), greetingsTab: root.centre(root.greetingsTabItem),
                record: root.centre(recordButton), stopRecord: root.centre(stopButton),
                saveDraft: root.centre(saveDraftButton), draft: s.draftState,
                active: s.activeSlot === undefined ? null : s.activeSlot,
                defaultChoice: root.centre(defaultChoice), callMailbox: root.centre(callMailbox),
                linePick: root.centre(linePick), line: s.line,
                // Beyond the list above, what the UI bench reads back.
                tabLabel: root.messagesTabItem ? root.messagesTabItem.label : "",
                lines: linePick.visible ? root.lineEntries.map(e => e.label) : null,
                lineText: linePick.displayText, error: errorLine.visible ? errorLine.text : "",
                empty: emptyText.visible, busy: busy.running, loading: s.loading,
                defaultChecked: defaultChoice.checked, cards: cards, name: root.centre(namePlay),
                choose: root.centre(chooseButton), fileDialogOpen: fileDialog.opened,
                discard: root.centre(discardButton),
                listenDraft: root.centre(draftListen), listenText: draftListen.text,
                recordingText: recordingText.visible ? recordingText.text : "",
                level: levelBar.visible ? levelBar.value : null,
                review: reviewText.visible ? reviewText.text : "",
                draftError: draftError.visible ? draftError.text : "",
                slotBox: root.centre(slotBox), target: root.targetSlot
            })
        }
    }
}
