import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window

// The main window: the navigation rail, the banners over the nine pages, the
// calls column, and over all of that the setup page, the busy cover and the
// toast. It also presents incoming calls and reports the test probes.
ApplicationWindow {
    id: root

    property int page: 0
    readonly property bool setupNeeded: Core.ready
                                        && (Core.mode === ""
                                            || (Core.mode === "managed" && Core.provState !== "active"))
    readonly property int parkedCalls: {
        let n = 0
        const keys = Core.keys || []
        for (let i = 0; i < keys.length; ++i) {
            const k = keys[i]
            if (k.mode === "park" && k.state === "parked")
                n += Math.max(1, k.calls || 0)
        }
        return n
    }
    readonly property bool audioSetupDue: Core.ready && !setupNeeded && Core.lineOk
                                          && Core.calls.count === 0 && visible
    property int whatsNewSince: 0
    property var incomingSlots: ({})
    property var popupCalls: ({})
    // The width of the calls column and of the after-call panel: they give
    // up some of it in a small window, so that the page beside them keeps
    // room for its controls.
    readonly property int sideWidth: Math.max(300, Math.min(380, width - 76 - 400))
    property Component incomingWindowComponent: Component { IncomingWindow { } }

    // A part of the window that is built when it is first wanted (or asked
    // for through get()) and kept from then on, so that what the user left on
    // it is still there when they come back: the setup page, the audio
    // assistant, the after-call panel, the person card and the shared
    // dialogs, which many users never open. The pages all exist from the
    // start (eager slots): only the current one is visible.
    // Only `built` drives the loader, and nothing sets it while the loader
    // loads: a handler of the load that wrote it would re-enter the binding
    // that is loading (a binding loop on `active`).
    component LazySlot: Loader {
        property bool wanted: false
        property bool built: false

        function get() {
            built = true
            return item
        }

        active: built
        onWantedChanged: if (wanted) built = true
        Component.onCompleted: if (wanted) built = true
    }

    function agentLabel(status) {
        switch (status) {
        case "Available": return qsTr("Available")
        case "Available (On Demand)": return qsTr("On demand")
        case "On Break": return qsTr("On break")
        case "Logged Out": return qsTr("Logged out")
        }
        return status
    }

    function agentColor(status) {
        switch (status) {
        case "Available":
        case "Available (On Demand)": return Theme.railSuccess
        case "On Break": return Theme.railWarning
        }
        return Theme.offline
    }

    function stateColor(state) {
        return state === "registered" ? Theme.railSuccess
             : state === "failed" ? Theme.railDanger
             : state === "none" ? Theme.offline
             : Theme.railWarning
    }

    function openVoicemail() {
        if (Voicemail.available)
            page = 5
        else
            Core.callVoicemail()
    }

    // The messages page, shown, for a request to text or write to someone.
    function messagesPage() {
        page = 7
        return messagesSlot.item
    }

    // The pages built so far, by index.
    function builtPages() {
        const out = [0]
        for (let i = 1; i < pages.children.length; ++i) {
            if (pages.children[i].item)
                out.push(i)
        }
        return out
    }

    // The parts built when first wanted that exist so far, by name.
    function builtParts() {
        const slots = { setup: setupSlot, assistant: assistantSlot, afterCall: afterCallSlot,
                        person: personSlot, forward: forwardSlot, callerId: callerIdSlot,
                        notes: notesSlot, features: featuresSlot }
        return Object.keys(slots).filter(k => !!slots[k].item)
    }

    function seeMissed() {
        if (page === 2 && active && Core.missedCalls > 0)
            Core.clearMissedCalls()
    }

    function showWhatsNew() {
        notesSlot.get().openFor(Updater.notesBetween(whatsNewSince, Updater.currentCode),
                                qsTr("What's new in Orvane Kiv %1").arg(Core.appVersion))
        whatsNewSince = 0
    }

    function showUpdateNotes() {
        notesSlot.get().openFor(Updater.notesBetween(Updater.currentCode, Updater.code),
                                qsTr("What's new in Orvane Kiv %1").arg(Updater.version))
    }

    // The centre of an item in window coordinates, null while it is hidden.
    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    // Keys go back where the key routing expects them once nothing holds
    // them: after the setup page, a dialog, a popup or a panel closed, or a
    // focused control went away. On the dialer the number field takes them.
    function restoreKeys() {
        if (setupNeeded)
            return
        // Nothing holds the keys when the focus sits on the window's own
        // items or on an item that went away.
        const item = activeFocusItem
        if (item !== null && item !== contentItem && item !== contentItem.parent && item.visible)
            return
        if (page === 0)
            dialer.focusNumber()
        else
            keyRouter.forceActiveFocus()
    }

    function callRow(call) {
        for (let i = 0; i < Core.calls.count; ++i) {
            const r = Core.calls.item(i)
            if (r.call === call)
                return r
        }
        return null
    }

    function keysText() {
        const parts = []
        if (Alerts.answerGlobal && Alerts.answerKeys !== "")
            parts.push(qsTr("%1 answers").arg(Alerts.answerKeys))
        if (Alerts.declineGlobal && Alerts.declineKeys !== "")
            parts.push(qsTr("%1 declines").arg(Alerts.declineKeys))
        return parts.join("  ·  ")
    }

    function showPopup(call, mode) {
        const r = callRow(call)
        X11Popup.show(call, r ? Core.nameOrNumber(r.display || "") : "", r ? Core.prettyNumber(r.number || "") : "",
                      r ? Core.placeOf(r.number || "") : "", keysText(), mode, Core.language, Theme.dark)
    }

    function closeStalePopups() {
        const calls = Object.keys(popupCalls)
        if (calls.length === 0)
            return
        const left = Object.assign({}, popupCalls)
        for (const call of calls) {
            const r = callRow(call)
            if (!r || r.state !== "incoming") {
                X11Popup.close(call)
                delete left[call]
            }
        }
        popupCalls = left
    }

    function presentCall(call) {
        if (notesSlot.item)
            notesSlot.item.close()
        let mode = String(Core.setting("ui.incoming_call", "window_center"))
        if (mode === "notification") {
            const r = callRow(call)
            if (Alerts.notify(call, r ? Core.nameOrNumber(r.display || "") : "", r ? Core.prettyNumber(r.number || "") : "")) {
                Core.probe("incoming", { call: call, mode: mode })
                return
            }
            mode = "window_corner"
        }
        presentInWindow(call, mode)
    }

    // A notification the server did not show after all: the call, while it
    // still rings, gets the window a call without a notification gets.
    function takeBackNotification(call) {
        const r = callRow(call)
        if (r && r.state === "incoming")
            presentInWindow(call, "window_corner")
    }

    function presentInWindow(call, mode) {
        if (X11Popup.available) {
            showPopup(call, mode)
            const calls = Object.assign({}, popupCalls)
            calls[call] = mode
            popupCalls = calls
            Core.probe("incoming", { call: call, mode: mode, window: "x11" })
            return
        }
        openIncomingWindow(call, mode)
    }

    // Calls the popup helper can no longer show (it died with its X server):
    // they ring on in a window of our own.
    function takeBackPopups(lost) {
        const left = Object.assign({}, popupCalls)
        for (const call of lost) {
            const mode = left[call]
            if (mode === undefined)
                continue
            delete left[call]
            const r = callRow(call)
            if (r && r.state === "incoming")
                openIncomingWindow(call, mode)
        }
        popupCalls = left
    }

    // An incoming-call window must not hide the main window's own "Answer"
    // and "Decline": when it would lie over the calls column (at the main
    // window's right, where the ringing call's card is shown; the column may
    // not be laid out yet when the call rings), it goes beside the main
    // window, at the right or else at the left, where the screen has room
    // for it; where neither side has room it keeps its place. Given the
    // window's x (its y already set), gives the x to use.
    function besideMainWindow(screen, win, x) {
        if (!root.visible || root.visibility === Window.Minimized || !Alerts.canPlaceWindows)
            return x
        const laidOut = callsPanel.visible && callsPanel.width > 0
        const column = laidOut ? callsPanel.mapToGlobal(0, 0) : Qt.point(root.x + root.width - root.sideWidth, root.y)
        const columnWidth = laidOut ? callsPanel.width : root.sideWidth
        const columnHeight = laidOut ? callsPanel.height : root.height
        const overColumn = x < column.x + columnWidth && x + win.width > column.x
                           && win.y < column.y + columnHeight && win.y + win.height > column.y
        if (!overColumn)
            return x
        const right = root.x + root.width + 12
        if (right + win.width <= screen.virtualX + screen.width)
            return right
        const left = root.x - 12 - win.width
        if (left >= screen.virtualX)
            return left
        return x
    }

    function openIncomingWindow(call, mode) {
        const win = incomingWindowComponent.createObject(null, { callId: call })
        win.refresh()
        const corner = mode === "window_corner" && Alerts.canPlaceWindows
        const screen = Qt.application.screens[0]
        let slot = 0
        while (incomingSlots[slot])
            ++slot
        const slots = Object.assign({}, incomingSlots)
        slots[slot] = true
        incomingSlots = slots
        const offset = slot * (win.height + 12)
        win.screen = screen
        win.y = screen.virtualY + (corner ? 24 : (screen.height - win.height) / 3) + offset
        win.x = besideMainWindow(screen, win,
                                 screen.virtualX + (corner ? screen.width - win.width - 24 : (screen.width - win.width) / 2))
        win.closing.connect(() => {
            const s = Object.assign({}, root.incomingSlots)
            delete s[slot]
            root.incomingSlots = s
            win.destroy()
        })
        win.show()
        Core.probe("incoming", { call: call, mode: mode, x: win.x, y: win.y, w: win.width, h: win.height,
                                 screenW: screen.width })
    }

    width: 1040
    height: 680
    // Never more than the screen offers (a scale of 2 on a 1080-pixel
    // screen), so the window can still be placed whole on it.
    minimumWidth: Math.min(760, Screen.desktopAvailableWidth)
    minimumHeight: Math.min(560, Screen.desktopAvailableHeight)
    visible: !startMinimized
    title: qsTr("Orvane Kiv")
    color: Theme.bg
    font.family: Theme.font

    // The theme's colours for the active and inactive groups; the disabled
    // group keeps them too, except for its texts, so that a control that
    // cannot be used looks it.
    palette.active.window: Theme.bg
    palette.active.windowText: Theme.text
    palette.active.base: Theme.inputBg
    palette.active.alternateBase: Theme.surfaceHover
    palette.active.text: Theme.inputText
    palette.active.button: Theme.buttonBg
    palette.active.buttonText: Theme.buttonText
    palette.placeholderText: Theme.inputPlaceholder
    palette.active.highlight: Theme.selection
    palette.active.highlightedText: Theme.selectionText
    palette.active.toolTipBase: Theme.overlayBg
    palette.active.toolTipText: Theme.overlayText
    palette.active.light: Theme.surface
    palette.active.mid: Theme.divider
    palette.active.dark: Theme.textSecondary
    palette.inactive.window: Theme.bg
    palette.inactive.windowText: Theme.text
    palette.inactive.base: Theme.inputBg
    palette.inactive.alternateBase: Theme.surfaceHover
    palette.inactive.text: Theme.inputText
    palette.inactive.button: Theme.buttonBg
    palette.inactive.buttonText: Theme.buttonText
    palette.inactive.highlight: Theme.selection
    palette.inactive.highlightedText: Theme.selectionText
    palette.inactive.toolTipBase: Theme.overlayBg
    palette.inactive.toolTipText: Theme.overlayText
    palette.inactive.light: Theme.surface
    palette.inactive.mid: Theme.divider
    palette.inactive.dark: Theme.textSecondary
    palette.disabled.window: Theme.bg
    palette.disabled.windowText: Theme.textSecondary
    palette.disabled.base: Theme.inputBg
    palette.disabled.alternateBase: Theme.surfaceHover
    palette.disabled.text: Theme.textSecondary
    palette.disabled.button: Theme.surfaceSunken
    palette.disabled.buttonText: Theme.textSecondary
    palette.disabled.highlight: Theme.selection
    palette.disabled.highlightedText: Theme.selectionText
    palette.disabled.toolTipBase: Theme.overlayBg
    palette.disabled.toolTipText: Theme.overlayText
    palette.disabled.light: Theme.surface
    palette.disabled.mid: Theme.divider
    palette.disabled.dark: Theme.textSecondary

    onClosing: (close) => {
        const entry = Core.settings["ui.exit_on_close"]
        if (entry && entry.v === true) {
            Qt.quit()
            return
        }
        close.accepted = false
        root.hide()
    }
    onActiveChanged: seeMissed()
    onActiveFocusItemChanged: Qt.callLater(restoreKeys)
    onSetupNeededChanged: Qt.callLater(restoreKeys)
    onAudioSetupDueChanged: if (audioSetupDue) AudioSetup.offerIfDue()

    Connections {
        target: Core
        function onMissedCallsChanged() { root.seeMissed() }
        function onNotice(text) { toast.show(text) }
        function onCallerIdAsk(ask) { callerIdSlot.get().openFor(ask) }
        function onOpenPageRequested(name) { if (name === "diagnostics") root.page = 4 }
        function onRegistrationChanged() { rail.lineStatus.report() }
        function onCallEnded(row) {
            if (row.dir === "out" || (!row.missed && !row.elsewhere))
                afterCallSlot.get().show(row)
        }
        function onIncomingCall(call) { root.presentCall(call) }
        function onPlacesChanged() {
            for (const call in root.popupCalls)
                root.showPopup(call, root.popupCalls[call])
        }
    }
    Connections {
        target: Core.calls
        function onDataChanged() { root.closeStalePopups() }
        function onCountChanged() { root.closeStalePopups() }
    }
    Connections {
        target: Alerts
        function onNotificationFailed(call) { root.takeBackNotification(call) }
    }
    Connections {
        target: X11Popup
        function onAnswered(call) { Core.answer(call) }
        function onDeclined(call) { Core.decline(call) }
        function onLost(calls) { root.takeBackPopups(calls) }
    }
    Connections {
        target: Updater
        function onWhatsNew(since) {
            Core.probe("whats-new", { since: since })
            root.whatsNewSince = since
        }
    }

    Shortcut {
        sequence: { Core.settings; return String(Core.setting("ui.answer_shortcut", "Ctrl+Alt+A")) }
        enabled: sequence !== ""
        context: Qt.ApplicationShortcut
        onActivated: {
            const call = Core.ringingCall()
            if (call !== "")
                Core.answer(call)
        }
    }
    Shortcut {
        sequence: { Core.settings; return String(Core.setting("ui.decline_shortcut", "Ctrl+Alt+R")) }
        enabled: sequence !== ""
        context: Qt.ApplicationShortcut
        onActivated: {
            const call = Core.ringingCall()
            if (call !== "")
                Core.decline(call)
        }
    }

    // Keys that no control took end here.
    Item {
        id: keyRouter

        anchors.fill: parent
        focus: true

        Keys.onPressed: (event) => {
            if (root.setupNeeded)
                return
            if (callsPanel.dtmfCall !== "" && event.text.length === 1 && "0123456789*#".indexOf(event.text) >= 0) {
                Core.sendDtmf(callsPanel.dtmfCall, event.text)
                event.accepted = true
                return
            }
            if (root.page === 0 && dialer.handleKey(event))
                event.accepted = true
        }

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Rail {
                id: rail

                Layout.fillHeight: true
                Layout.preferredWidth: 76
                window: root
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                UpdateBanner {
                    Layout.fillWidth: true
                    shown: !root.setupNeeded
                    onNotesRequested: root.showUpdateNotes()
                }
                UpdatedBanner {
                    Layout.fillWidth: true
                    shown: root.whatsNewSince > 0 && !root.setupNeeded
                    onNotesRequested: root.showWhatsNew()
                    onDismissed: root.whatsNewSince = 0
                }
                CallElsewhereBanner {
                    Layout.fillWidth: true
                    shown: !root.setupNeeded
                }
                AudioDeviceBanner {
                    Layout.fillWidth: true
                    shown: !root.setupNeeded
                }
                HeadsetButtonsBanner {
                    Layout.fillWidth: true
                    shown: !root.setupNeeded
                }
                StoreBanner {
                    Layout.fillWidth: true
                    shown: !root.setupNeeded
                }
                NoticeBanner {
                    Layout.fillWidth: true
                    shown: !root.setupNeeded
                    onOpenRequested: (id) => {
                        root.page = 8
                        noticesSlot.item.openNotice(id)
                    }
                }
                ForwardBanner {
                    Layout.fillWidth: true
                    shown: !root.setupNeeded
                    onChangeRequested: (account) => forwardSlot.get().openNow(account)
                }

                StackLayout {
                    id: pages

                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    currentIndex: root.page

                    DialerPage {
                        id: dialer
                        keysToDtmf: callsPanel.dtmfCall !== ""
                        onVoicemailClicked: root.openVoicemail()
                        onFeaturesRequested: featuresSlot.get().open()
                        onOpenForward: (account) => forwardSlot.get().openNow(account)
                        onDtmfKey: (key) => Core.sendDtmf(callsPanel.dtmfCall, key)
                    }
                    LazySlot {
                        built: true
                        sourceComponent: Component {
                            ContactsPage {
                                onMessageRequested: (number) => root.messagesPage().startWith(number)
                                onPersonRequested: (number) => personSlot.get().openFor(number)
                            }
                        }
                    }
                    LazySlot {
                        built: true
                        sourceComponent: Component {
                            HistoryPage {
                                onSmsRequested: (number) => root.messagesPage().startSms(number)
                                onPersonRequested: (number) => personSlot.get().openFor(number)
                            }
                        }
                    }
                    LazySlot {
                        id: settingsSlot
                        built: true
                        sourceComponent: Component {
                            SettingsPage {
                                onOpenDiagnostics: root.page = 4
                                onOpenForward: (account) => forwardSlot.get().openNow(account)
                            }
                        }
                    }
                    LazySlot {
                        built: true
                        sourceComponent: Component {
                            DiagnosticsPage {
                                onBack: root.page = 3
                            }
                        }
                    }
                    LazySlot {
                        built: true
                        sourceComponent: Component {
                            VoicemailPage { }
                        }
                    }
                    LazySlot {
                        built: true
                        sourceComponent: Component {
                            KeysPage {
                                onLineChosen: (account) => {
                                    root.page = 0
                                    dialer.chosenLine = account
                                    dialer.focusNumber()
                                }
                            }
                        }
                    }
                    LazySlot {
                        id: messagesSlot
                        built: true
                        sourceComponent: Component {
                            MessagesPage {
                                shown: root.page === 7 && root.active
                            }
                        }
                    }
                    LazySlot {
                        id: noticesSlot
                        built: true
                        sourceComponent: Component {
                            NoticesPage {
                                shown: root.page === 8 && root.active
                            }
                        }
                    }
                }
            }

            CallsPanel {
                id: callsPanel

                Layout.fillHeight: true
                Layout.preferredWidth: root.sideWidth
                visible: Core.calls.count > 0
                onAddCallRequested: {
                    root.page = 0
                    dialer.focusNumber()
                }
                onSmsRequested: (number) => {
                    root.messagesPage().startSms(number)
                }
            }

            LazySlot {
                id: afterCallSlot

                Layout.fillHeight: true
                Layout.preferredWidth: root.sideWidth
                visible: Core.calls.count === 0 && !!item && !!item.row && !!item.row.number && !root.setupNeeded
                sourceComponent: Component {
                    AfterCallPanel {
                        onSmsRequested: (number) => root.messagesPage().startSms(number)
                        onChatRequested: (number) => root.messagesPage().startWith(number)
                    }
                }
            }
        }
    }

    LazySlot {
        id: personSlot
        sourceComponent: Component {
            PersonCard {
                onSmsRequested: (number) => root.messagesPage().startSms(number)
                onChatRequested: (number) => root.messagesPage().startWith(number)
                onConversationRequested: (conversation) => {
                    root.page = 7
                    Core.openChat(conversation)
                }
            }
        }
    }

    LazySlot {
        id: setupSlot
        anchors.fill: parent
        visible: root.setupNeeded
        wanted: root.setupNeeded
        sourceComponent: Component { SetupPage { } }
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top

        UpdateBanner {
            width: parent.width
            shown: root.setupNeeded
            onNotesRequested: root.showUpdateNotes()
        }
        UpdatedBanner {
            width: parent.width
            shown: root.whatsNewSince > 0 && root.setupNeeded
            onNotesRequested: root.showWhatsNew()
            onDismissed: root.whatsNewSince = 0
        }
        StoreBanner {
            width: parent.width
            shown: root.setupNeeded
        }
    }

    LazySlot {
        id: assistantSlot
        wanted: AudioSetup.open
        sourceComponent: Component { AudioAssistant { } }
    }

    LazySlot {
        id: forwardSlot
        sourceComponent: Component { ForwardDialog { } }
    }
    LazySlot {
        id: callerIdSlot
        sourceComponent: Component { CallerIdDialog { } }
    }
    LazySlot {
        id: notesSlot
        sourceComponent: Component { NotesDialog { } }
    }
    LazySlot {
        id: featuresSlot
        sourceComponent: Component {
            FeaturesDialog {
                onForwardRequested: forwardSlot.get().openNow("")
                onVoicemailRequested: root.openVoicemail()
            }
        }
    }

    // Busy until the core reports ready.
    Rectangle {
        objectName: "busyCover"
        anchors.fill: parent
        color: Theme.bg
        visible: !Core.ready

        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Toast {
        id: toast
    }

    WindowProbes {
        window: root
        rail: rail
        dialer: dialer
        settingsPage: settingsSlot.item
        messagesPage: messagesSlot.item
    }
}
