import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// Extension chat and text messages: the conversations column, the open
// conversation and, on a wide window, the other party's details. The page
// shows the bridge's lists as they are and writes only its filters.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var shares: typeof Shares !== "undefined" ? Shares : null
    property bool shown: false
    property alias newTo: column.newTo
    property alias input: composer.input
    // The files going with the next message, as local file URL texts.
    property var files: []
    property alias conversation: conversation
    property alias composer: composer
    property alias column: column
    property alias details: details
    // Beside the calls column in a small window the page is too narrow for
    // two columns: it shows the list, or the open conversation with a way
    // back to the list.
    readonly property bool narrow: width > 0 && width < 600
    property alias partnersPopup: partnersPopup
    property alias contactEditor: contactEditor
    property alias sendAs: sendAs
    property alias linkOptions: linkOptions
    property alias myLinks: myLinks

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
        input.forceActiveFocus()
    }

    // Stages existing local files, without duplicates, up to 5 for a text
    // (what an MMS carries) and 10 for chat.
    function addFiles(urls) {
        const given = []
        for (let i = 0; i < urls.length; i++)
            given.push(String(urls[i]))
        const kept = core.attachableFiles(given)
        const list = files.slice()
        const limit = core.chatOpenSms ? 5 : 10
        const pictures = []
        for (const f of kept) {
            if (list.length >= limit)
                break
            if (list.includes(f))
                continue
            list.push(f)
            if (shares && shares.linkable(f))
                pictures.push(f)
        }
        files = list
        focusInput()
        if (core.chatOpenSms && core.provState === "active" && pictures.length > 0)
            sendAs.openFor(pictures)
    }

    function insertLink(url) {
        const text = input.text.replace(/\s+$/, "")
        input.text = text === "" ? url : text + " " + url
        input.cursorPosition = input.length
        focusInput()
    }

    function fileName(u) {
        const s = String(u)
        try {
            return decodeURIComponent(s.slice(s.lastIndexOf("/") + 1))
        } catch (e) {
            return s.slice(s.lastIndexOf("/") + 1)
        }
    }

    function pickFile() {
        const test = core.testAttach()
        if (test.length > 0)
            addFiles(test.map(p => "file://" + p))
        else {
            fileDialog.currentFolder = core.attachFolder()
            fileDialog.open()
        }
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
        const thread = conversation.thread
        const linkOff = []
        for (let i = 0; i < thread.count; i++) {
            const row = thread.itemAtIndex(i)
            if (row && row.myLink !== "")
                linkOff.push({ url: row.myLink, at: at(row.linkOffButton) })
        }
        const rows = []
        for (let i = 0; i < thread.count; i++) {
            const row = thread.itemAtIndex(i)
            if (row)
                rows.push({ id: row.messageId, body: row.bodyText.text, italic: row.bodyText.font.italic,
                            files: row.files.height > 0 ? row.attachments.length : 0, date: row.dateText,
                            fileAt: row.fileItems().map(f => at(f)),
                            pictures: row.fileItems().map(f => f && f.picture
                                ? [f.pictureStatus, f.pictureSize.width, f.pictureSize.height] : null),
                            at: at(row.bubble), border: row.bubble.border.width, edit: at(row.editButton),
                            del: at(row.deleteButton), mine: row.mine })
        }
        const menu = composer.attachMenu
        return {
            chips: chips, convs: convs,
            from: at(conversation.fromButton), fromText: conversation.fromButton.text,
            threadY: Math.round(thread.contentY), threadEnd: thread.atYEnd, thread: at(thread),
            details: details.visible ? details.peer : null,
            call: at(details.callButton), contact: at(details.contactButton),
            contactText: details.contactButton.text,
            search: at(column.search), found: column.found.visible ? hits() : null,
            searching: core.smsSearching, flash: thread.flashId,
            attach: at(composer.attachButton), staged: files.length, attachFolder: String(core.attachFolder()),
            attachMenu: menu.opened ? { file: at(composer.attachFileItem), links: at(composer.myLinksItem) } : null,
            making: shares ? shares.making : 0, mine: shares ? shares.mine : [],
            text: input.text, linkOff: linkOff,
            // Beyond the shared keys: the open conversation's rows and the composer.
            rows: rows, follow: thread.follow, editing: thread.editing, header: conversation.header.text,
            send: at(composer.sendButton), sendEnabled: composer.sendButton.enabled, files: files,
            fromMenu: conversation.fromMenu.opened, fileDialogOpen: fileDialog.opened,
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
            Layout.maximumWidth: root.narrow ? Number.POSITIVE_INFINITY : 280
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !root.narrow || root.core.chatOpen === ""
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
            visible: !root.narrow
            color: Theme.divider
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            visible: !root.narrow || root.core.chatOpen !== ""
            spacing: 10

            FlatButton {
                id: backToList

                objectName: "backToList"
                visible: root.narrow
                text: qsTr("All conversations")
                icon.source: Theme.icons + "chat.svg"
                onClicked: root.core.closeChat()
            }

            ConversationView {
                id: conversation
                Layout.fillWidth: true
                Layout.fillHeight: true
                core: root.core
                shares: root.shares
                onEditRequested: (id, body) => {
                    thread.editing = id
                    root.input.text = body
                    root.input.cursorPosition = root.input.length
                    root.focusInput()
                }
            }
            Composer {
                id: composer
                Layout.fillWidth: true
                page: root
                core: root.core
                shares: root.shares
                thread: conversation.thread
                onPickFile: root.pickFile()
                onMyLinksRequested: myLinks.open()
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

    SendAsDialog {
        id: sendAs
        core: root.core
        onChosen: (how, pictures) => {
            if (how === "link") {
                root.files = root.files.filter(f => !pictures.includes(f))
                root.focusInput()
            }
            if (how === "link" || how === "both")
                linkOptions.openFor(pictures)
        }
    }

    LinkOptionsDialog {
        id: linkOptions
        core: root.core
        shares: root.shares
    }

    MyLinksDialog {
        id: myLinks
        core: root.core
        shares: root.shares
        onInsert: (url) => root.insertLink(url)
    }

    FilePicker {
        id: fileDialog
        core: root.core
        many: true
        title: root.core.chatOpenSms ? qsTr("Attach pictures") : qsTr("Attach files")
        nameFilters: [root.core.chatOpenSms
            ? qsTr("Pictures and media (%1)").arg("*.jpg *.jpeg *.png *.gif *.webp *.heic *.bmp *.tif *.tiff *.pdf "
                                                  + "*.mp4 *.3gp *.mov *.mp3 *.amr *.wav *.m4a *.aac *.ogg *.vcf *.txt")
            : qsTr("All files (*)")]
        onChosen: (urls) => root.addFiles(urls)
    }

    DropArea {
        anchors.fill: parent
        enabled: root.core.chatOpen !== "" && (root.core.chatFiles || root.core.chatOpenSms)
        onDropped: (drop) => {
            if (!drop.hasUrls)
                return
            root.addFiles(drop.urls)
            drop.acceptProposedAction()
        }
    }

    Connections {
        target: root.shares
        ignoreUnknownSignals: true
        function onLinkReady(url) {
            if (root.core.chatOpenSms)
                root.insertLink(url)
        }
    }
}
