import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// The dialer: a number field with contact suggestions, the keypad, the call
// button, and under it the line, caller id, voicemail and feature rows. The
// column never moves with what is typed: the suggestions lie over the page.
Rectangle {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null
    property alias number: field.text
    property bool keysToDtmf: false
    readonly property Item voicemailButton: rows.voicemailBanner
    readonly property var suggestions: {
        core.contacts.count
        return field.text.trim().length < 2 ? [] : core.searchContacts(field.text, 3)
    }
    property bool suggestionsClosed: false
    readonly property bool sideRoom: (width - column.width) / 2 >= 236
    readonly property string lastDialed: {
        const history = core.history
        for (let i = 0; i < history.count; ++i) {
            const r = history.item(i)
            if (r.dir === "out" && r.number)
                return r.number
        }
        return ""
    }

    // The line and caller id of the next call.
    property string chosenLine: ""
    readonly property string proposedLine: { core.history.count; return core.lineForNumber(field.text) }
    readonly property string autoLine: {
        const lines = core.lines || []
        let first = ""
        for (const l of lines) {
            if (l.state !== "registered")
                continue
            if (l.account === core.defaultLine)
                return l.account
            if (first === "")
                first = l.account
        }
        return first !== "" ? first : lines.length > 0 ? lines[0].account : ""
    }
    readonly property string callLine: chosenLine || proposedLine || autoLine
    readonly property var callerIds: {
        const lines = core.lines || []
        for (const l of lines) {
            if (l.account === callLine)
                return l.caller_ids || []
        }
        return lines.length === 1 ? (lines[0].caller_ids || []) : []
    }
    // Lines are listed anew on every registration change: only a change of
    // the numbers themselves drops the user's pick.
    readonly property string callerIdsKey: JSON.stringify(callerIds)
    property string chosenCallerId: ""
    property string suggestedCallerId: ""
    readonly property string callerIdShown: chosenCallerId || suggestedCallerId
                                            || (callerIds.length > 0 ? callerIds[0].number : "")

    signal dtmfKey(string key)
    signal voicemailClicked()
    signal featuresRequested()
    signal openForward(string account)

    function callerIdTitle(c) {
        const extra = c.main ? qsTr("Main number") : (c.label || "")
        const title = core.prettyNumber(c.number || "")
        return extra !== "" ? title + "  ·  " + extra : title
    }

    function suggestCallerId() {
        if (callerIds.length === 0) {
            suggestedCallerId = ""
            return
        }
        const t = field.text.trim().replace(/\s/g, "")
        const args = { to: t !== "" ? t : "-" }
        if (callLine !== "")
            args.account = callLine
        core.command("caller_id.suggest", args, (res) => {
            // A reply for a text the user has typed on from is stale.
            if (res.ok && field.text.trim().replace(/\s/g, "") === t)
                root.suggestedCallerId = (res.data && res.data.pick) || ""
        })
    }

    function call() {
        let t = field.text.trim()
        if (t === "") {
            if (lastDialed !== "") {
                field.text = lastDialed
                field.cursorPosition = field.text.length
                field.forceActiveFocus()
            }
            return
        }
        if (!/^[+0-9*#]/.test(t) && t.indexOf(":") < 0 && suggestions.length > 0)
            t = suggestions[0].number
        core.dial(t, (core.lines || []).length > 1 ? callLine : "", chosenCallerId)
        field.text = ""
    }

    function closeOrClear() {
        if (matches.visible)
            suggestionsClosed = true
        else
            field.text = ""
    }

    function paste() {
        const n = core.pastedNumber(core.clipboardText())
        if (n === "") {
            core.notice(qsTr("No phone number in what you copied"))
            return
        }
        field.insert(field.cursorPosition, n)
        field.forceActiveFocus()
    }

    function append(text) {
        field.text += text
        field.cursorPosition = field.text.length
        field.forceActiveFocus()
    }

    function handleKey(event) {
        if (event.matches(StandardKey.Paste)) {
            paste()
            return true
        }
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
            return false
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            // The focused field has called already through its accepted signal.
            if (!field.activeFocus)
                call()
            return true
        }
        if (event.key === Qt.Key_Escape) {
            closeOrClear()
            return true
        }
        if (event.key === Qt.Key_Backspace) {
            field.text = field.text.slice(0, -1)
            field.forceActiveFocus()
            return true
        }
        if (event.text.length === 1 && /^[0-9*#+A-Za-zÀ-ÿ@.:_ -]$/.test(event.text)) {
            append(event.text)
            return true
        }
        return false
    }

    function focusNumber() {
        field.forceActiveFocus()
        report()
    }

    // The centre of an item in window coordinates, null while it is hidden.
    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function rect(item) {
        const p = item.mapToItem(null, 0, 0)
        return [Math.round(p.x), Math.round(p.y), Math.round(item.width), Math.round(item.height)]
    }

    function point(item, x, y) {
        const p = item.mapToItem(null, x, y)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function report() {
        if (!core.probing())
            return
        const f = field.mapToItem(null, 0, 0)
        const k = keypad.mapToItem(null, 0, 0)
        core.probe("dialer", {
            textCenter: Math.round(f.x + field.width / 2),
            keypadCenter: Math.round(k.x + keypad.width / 2),
            alignment: field.horizontalAlignment,
            text: field.text,
            x: Math.round(f.x), y: Math.round(f.y), width: Math.round(field.width), height: Math.round(field.height),
            color: String(field.color), placeholder: String(field.placeholderTextColor),
            pixelSize: field.font.pixelSize, weight: field.font.weight,
            focus: field.activeFocus,
            suggestions: suggestions.length,
            shown: matches.visible,
            shownList: suggestions.map(s => s.name + " · " + s.number),
            matchesRect: rect(matches),
            keypadRect: rect(keypad),
            callButton: point(callButton, 32, 32),
            callEnabled: callButton.enabled,
            lastDialed: lastDialed,
            paste: pasteButton.visible ? point(pasteButton, 18, 18) : null,
            zero: [Math.round(k.x + keypad.width / 2), Math.round(k.y + keypad.height - 32)],
            line: callLine,
            proposed: proposedLine,
            callerId: callerIdShown,
            callerIdChip: centre(rows.callerIdChip),
            linePick: centre(rows.linePick)
        })
    }

    function reportLater() { Qt.callLater(report) }

    color: Theme.bg

    onVisibleChanged: if (visible) field.forceActiveFocus()
    onSuggestionsClosedChanged: reportLater()
    onCallLineChanged: {
        report()
        Qt.callLater(suggestCallerId)
    }
    onCallerIdsKeyChanged: {
        chosenCallerId = ""
        Qt.callLater(suggestCallerId)
        reportLater()
    }
    onCallerIdShownChanged: reportLater()
    Component.onCompleted: if (visible) field.forceActiveFocus()

    Connections {
        target: root.core
        ignoreUnknownSignals: true
        function onLinesChanged() { root.reportLater() }
    }

    TapHandler {
        onTapped: (point) => {
            if (!matches.visible || !matches.contains(matches.mapFromItem(root, point.position)))
                root.suggestionsClosed = true
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && root.core.probing()
        onTriggered: {
            root.core.probe("dialer-features", { pos: root.centre(rows.featuresLink) })
            if (rows.forwardLink.visible)
                root.core.probe("dialer-forward", { pos: root.centre(rows.forwardLink), text: rows.forwardLink.text })
        }
    }

    // The column scrolls when banners over the page or rows under the call
    // button leave it less height than it needs.
    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: column.y + column.height + 48
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        WheelScroll {
            flickable: scroller
        }
        FocusInView {
            flickable: scroller
        }

        Column {
            id: column

            width: 320
            x: Math.round((root.width - width) / 2)
            y: Math.max(24, Math.round((root.height - 560) / 2))
            spacing: 18

            Rectangle {
                id: fieldBox

                z: 10
                width: parent.width
                height: 60
                radius: Theme.radius
                color: Theme.inputBg
                border.color: field.activeFocus ? Theme.inputBorderFocus : Theme.inputBorder

                IconButton {
                    id: pasteButton

                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "paste"
                    diameter: 36
                    fill: Theme.transparent
                    tint: Theme.textSecondary
                    focusPolicy: Qt.NoFocus
                    visible: field.text === ""
                    Accessible.name: qsTr("Paste")
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: qsTr("Paste a number")
                    onClicked: root.paste()
                }

                TextField {
                    id: field

                    anchors.fill: parent
                    anchors.leftMargin: 48
                    anchors.rightMargin: 48
                    focus: true
                    horizontalAlignment: TextInput.AlignHCenter
                    verticalAlignment: TextInput.AlignVCenter
                    background: null
                    color: Theme.inputText
                    selectionColor: Theme.selection
                    selectedTextColor: Theme.selectionText
                    placeholderTextColor: Theme.inputPlaceholder
                    Accessible.description: hint.text
                    font.weight: Font.Medium
                    font.pixelSize: text !== "" ? 30 : 20
                    Accessible.name: qsTr("Number or name")
                    // The caret of a centred empty field would blink in the
                    // middle of the hint: it shows once there is a number,
                    // and the field's border tells the focus until then.
                    cursorDelegate: Rectangle {
                        id: caret

                        property bool lit: true

                        width: 2
                        color: field.color
                        opacity: field.activeFocus && field.text !== "" && lit ? 1 : 0

                        Timer {
                            interval: 530
                            repeat: true
                            running: field.activeFocus && field.text !== ""
                            onRunningChanged: caret.lit = true
                            onTriggered: caret.lit = !caret.lit
                        }
                        Connections {
                            target: field
                            // Typing restarts the blink with the caret lit.
                            function onCursorPositionChanged() { caret.lit = true }
                        }
                    }

                    Keys.onPressed: (event) => {
                        if (root.keysToDtmf && event.text.length === 1 && "0123456789*#".indexOf(event.text) >= 0) {
                            root.dtmfKey(event.text)
                            event.accepted = true
                        } else if (event.matches(StandardKey.Paste)) {
                            // The raw clipboard never enters the field.
                            root.paste()
                            event.accepted = true
                        } else if (event.key === Qt.Key_Escape) {
                            root.closeOrClear()
                            event.accepted = true
                        }
                    }
                    onAccepted: root.call()
                    onTextChanged: {
                        // Later in this turn: the bindings on the text (suggestions,
                        // lines) are redone after this handler.
                        root.reportLater()
                        root.suggestionsClosed = false
                        if (text === "") {
                            root.chosenLine = ""
                            root.chosenCallerId = ""
                        }
                        Qt.callLater(root.suggestCallerId)
                    }
                }

                // The field's own placeholder hides while a centred field has
                // the focus, which it has nearly always here: this one stays,
                // and shrinks to fit long translations instead of being cut.
                Text {
                    id: hint

                    anchors.fill: field
                    visible: field.text === "" && field.preeditText === ""
                    text: root.core.calls.count > 0 ? qsTr("Number for a new call") : qsTr("Number or name")
                    textFormat: Text.PlainText
                    color: field.placeholderTextColor
                    font.weight: Font.Medium
                    font.pixelSize: 20
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 11
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }

                IconButton {
                    id: backspace

                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "backspace"
                    diameter: 36
                    fill: Theme.transparent
                    tint: Theme.textSecondary
                    focusPolicy: Qt.NoFocus
                    opacity: field.text !== "" ? 1 : 0
                    enabled: field.text !== ""
                    Accessible.name: qsTr("Delete")
                    onClicked: field.text = field.text.slice(0, -1)
                }

                Rectangle {
                    id: matches

                    // A name is being typed: the box may cover the keypad.
                    readonly property bool named: /[^0-9*#+\s()\-.]/.test(field.text)

                    x: root.sideRoom ? fieldBox.width + 16 : 0
                    y: root.sideRoom ? 0 : fieldBox.height + 4
                    width: root.sideRoom ? Math.min(300, (root.width - column.width) / 2 - 32) : fieldBox.width
                    height: 40 * root.suggestions.length + 8
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.divider
                    visible: root.suggestions.length > 0 && field.activeFocus && !root.suggestionsClosed
                             && (root.sideRoom || named)

                    ListView {
                        id: list

                        anchors.fill: parent
                        anchors.margins: 4
                        interactive: false
                        model: root.suggestions
                        delegate: ItemDelegate {
                            id: suggestion

                            required property var modelData

                            width: ListView.view.width
                            height: 40
                            focusPolicy: Qt.NoFocus
                            contentItem: Text {
                                text: suggestion.modelData.name + "  ·  " + root.core.prettyNumber(suggestion.modelData.number)
                                textFormat: Text.PlainText
                                color: Theme.text
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                            }
                            onClicked: {
                                const n = modelData.number
                                root.core.dial(n, root.core.lineForNumber(n), "")
                                field.text = ""
                            }
                        }
                    }
                }
            }

            Keypad {
                id: keypad

                anchors.horizontalCenter: parent.horizontalCenter
                onKeyPressed: (key) => {
                    root.core.keyTone(key)
                    root.append(key)
                }
                onZeroHeld: root.append("+")
            }

            IconButton {
                id: callButton

                anchors.horizontalCenter: parent.horizontalCenter
                iconName: "phone"
                diameter: 64
                fill: Theme.successFill
                tint: Theme.textOnFill
                focusPolicy: Qt.NoFocus
                enabled: field.text.trim() !== "" || root.lastDialed !== ""
                Accessible.name: qsTr("Call")
                onClicked: root.call()
            }

            DialerRows {
                id: rows

                anchors.horizontalCenter: parent.horizontalCenter
                page: root
            }
        }
    }
}
