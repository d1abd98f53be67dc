import QtQuick
import QtQuick.Layouts
import OrKiv

// Extension chat and text messages: the conversations column, the open
// conversation and, on a wide window, the other party's details. The page
// shows the bridge's lists as they are and writes only its filters.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property bool shown: false
    property alias newTo: column.newTo
    property Item input: null
    property alias column: column
    property alias details: details
    property alias partnersPopup: partnersPopup
    property alias contactEditor: contactEditor

    // NFD, combining marks dropped, lower case.
    function fold(text) {
        return String(text ?? "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase()
    }

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    // The text escaped for a styled label with the first match of q, accents
    // and case aside, in bold; the bold part keeps the text's own letters.
    function marked(text, q) {
        const t = String(text ?? "")
        const ft = fold(t)
        const fq = fold(q)
        const i = fq === "" ? -1 : ft.indexOf(fq)
        if (i < 0 || ft.length !== t.length)
            return escaped(t)
        return escaped(t.slice(0, i)) + "<b>" + escaped(t.slice(i, i + fq.length)) + "</b>"
            + escaped(t.slice(i + fq.length))
    }

    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function focusInput() {
        if (input)
            input.forceActiveFocus()
    }

    function startWith(extension) {
        core.openChatWith(extension)
        focusInput()
    }

    function startSms(number) {
        core.openSmsWith(number)
        focusInput()
    }

    function firstConversation() {
        const row = column.convs.itemAtIndex(0)
        return visible && row ? at(row) : null
    }

    function hits() {
        const out = []
        const model = core.smsFound
        for (let i = 0; i < model.count; i++) {
            const r = model.item(i)
            const d = column.found.itemAtIndex(i)
            out.push({ name: r.name, snippet: r.snippet, at: d ? at(d) : null })
        }
        return out
    }

    function partnersProbe() {
        return { button: at(column.partnersButton), entries: partnersPopup.entriesProbe(at) }
    }

    function smsProbe() {
        const chips = []
        for (let i = 0; i < column.chipRepeater.count; i++) {
            const c = column.chipRepeater.itemAt(i)
            if (c)
                chips.push([c.modelData.label, at(c)])
        }
        const convs = []
        for (let i = 0; i < core.conversations.count; i++)
            convs.push(core.conversations.item(i).name)
        return {
            chips: chips, convs: convs,
            from: null, fromText: "", threadY: 0, threadEnd: true, thread: null,
            details: details.visible ? details.peer : null,
            call: at(details.callButton), contact: at(details.contactButton),
            contactText: details.contactButton.text,
            search: at(column.search), found: column.found.visible ? hits() : null,
            searching: core.smsSearching, flash: "",
            attach: null, staged: 0, attachFolder: "", attachMenu: null, making: false, mine: [],
            text: input ? input.text : "", linkOff: [],
            // Beyond the shared keys: what the column shows, for the page's own tests.
            markAll: column.markAll.visible ? [column.markAll.text, at(column.markAll)] : null,
            heading: column.foundHeading.visible ? column.foundHeading.text : null,
            empty: column.emptyText.visible ? column.emptyText.text : null,
            mineBox: column.mineBox.visible ? [column.mineBox.currentText, at(column.mineBox)] : null,
            newTo: at(column.newTo), newToText: column.newTo.text, newEnabled: column.newButton.enabled,
            newButton: at(column.newButton), clear: at(column.clearSearch),
            searchText: column.search.text, searchMax: column.search.maximumLength,
            convsHeight: Math.round(column.convs.height), detailCalls: details.visible ? details.callsProbe() : null,
            editor: contactEditor.visible, partners: partnersProbe(), open: core.chatOpen
        }
    }

    // A mailbox chip that no longer names a mailbox, or texts no longer
    // offered, would leave a list without chats and no chip to recover.
    function keepShownValid() {
        const shownKey = core.smsShown
        if (shownKey === "")
            return
        if (!core.smsEnabled || (shownKey !== "chats" && !(core.smsBoxes || []).some(b => b.did === shownKey)))
            core.smsShown = ""
    }

    color: Theme.bg
    onShownChanged: core.setChatVisible(shown)
    Component.onCompleted: keepShownValid()

    Connections {
        target: root.core
        function onSmsChanged() { root.keepShownValid() }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ConversationsColumn {
            id: column
            Layout.preferredWidth: 280
            Layout.maximumWidth: 280
            Layout.fillHeight: true
            Layout.margins: 20
            Layout.rightMargin: 12
            core: root.core
            pageHeight: root.height
            marked: root.marked
            onChatRequested: (extension) => root.startWith(extension)
            onSmsRequested: (number) => root.startSms(number)
            onConversationOpened: root.focusInput()
            onPartnersRequested: partnersPopup.open()
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.divider
        }
        Item {
            id: middle
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                anchors.centerIn: parent
                text: qsTr("Choose a conversation")
                textFormat: Text.PlainText
                color: Theme.textSecondary
            }
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            visible: details.visible
            color: Theme.divider
        }
        PeerDetails {
            id: details
            Layout.preferredWidth: 250
            Layout.maximumWidth: 250
            Layout.fillHeight: true
            Layout.margins: 20
            visible: root.width >= 960 && hasPeer
            core: root.core
            onContactRequested: (record) => contactEditor.openFor(record)
        }
    }

    PartnersPopup {
        id: partnersPopup
        x: 20
        y: 120
        core: root.core
        onChosen: (address) => {
            root.core.openChatWithAddress(address)
            root.focusInput()
        }
    }

    ContactEditor {
        id: contactEditor
        core: root.core
    }
}
