import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The settings: one scrolling column of titled cards. Every control shows the
// effective value of the core's settings and writes through Core; a value the
// administrator manages is shown greyed with the lock label.
Rectangle {
    id: root

    // The application objects; tests and benchmarks put stand-ins here.
    property var core: typeof Core !== "undefined" ? Core : null
    property var updater: typeof Updater !== "undefined" ? Updater : null
    property var theme: typeof AppTheme !== "undefined" ? AppTheme : null
    property var headsets: typeof Headsets !== "undefined" ? Headsets : null
    property var alerts: typeof Alerts !== "undefined" ? Alerts : null
    property var audioSetup: typeof AudioSetup !== "undefined" ? AudioSetup : null
    property alias accountButton: accountButton
    property bool notesWanted: false
    readonly property bool managed: core.mode === "managed"
    readonly property bool memoAllowed: { core.settings; return core.setting("calls.memo_allowed", false) === true }

    signal openDiagnostics()
    signal openForward(string account)

    // The key's entry {v, src, lock, edit, hide}, undefined when it has none.
    function entry(key) {
        const e = core.settings[key]
        return e === null ? undefined : e
    }
    function editable(key) {
        const e = entry(key)
        return e === undefined || !!e.edit
    }
    function hidden(key) {
        const e = entry(key)
        return e !== undefined && !!e.hide
    }

    // The centre of an item in window coordinates, null while it is hidden.
    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function lineText(id, state, reason) {
        core.lines
        const name = core.lineName(id)
        if (state === "registered")
            return name + "  ·  " + qsTr("Connected")
        if (state === "failed")
            return name + "  ·  " + qsTr("Failed (%1)").arg(core.registrationReason(reason || "", core.language))
        return name + "  ·  " + qsTr("Connecting…")
    }

    function syncLine() {
        const s = core.syncState || {}
        if (s.syncing)
            return qsTr("Syncing…")
        if (s.error)
            return qsTr("The sync failed (%1).").arg(s.error)
        if (s.last > 0)
            return qsTr("Last sync: %1").arg(core.formatWhen(s.last, core.language))
        return ""
    }

    function forwardText(f) {
        const many = (core.forwards || []).length > 1
        const head = many ? f.label + " : " : ""
        const to = String(f.to || "")
        if (f.mode === "internal")
            return head + qsTr("To extension %1").arg(to)
        if (f.mode === "external")
            return head + qsTr("Also rings at %1").arg(to.substring(0, 3) + "-" + to.substring(3, 6) + "-"
                                                        + to.substring(6))
        return head + qsTr("Off")
    }

    function smsLine() {
        const boxes = core.smsBoxes || []
        if (boxes.length === 0)
            return qsTr("No number for text messages on this account.")
        return qsTr("Text messages from: %1").arg(boxes.map(b => core.prettyNumber(b.did)
                                                             + (b.label ? " (" + b.label + ")" : "")).join(", "))
    }

    // The nightly check time: "3:07 AM" in English, "3 h 07" in French.
    function nightTime(minute, lang) {
        const d = new Date(2000, 0, 1, Math.floor(minute / 60), minute % 60)
        return Qt.formatTime(d, lang === "en" ? "h:mm AP" : "H 'h' mm")
    }

    function updateStatus(state) {
        switch (state) {
        case "checking": return qsTr("Checking…")
        case "idle": return qsTr("You have the latest version.")
        case "available":
        case "ready": return qsTr("Version %1 is available.").arg(updater.version)
        case "error":
            if (updater.error === "no_signing_key")
                return qsTr("Version %1 is available, but this version can't check updates: download it and install it yourself.").arg(updater.version)
            // A download that failed its checks was refused, not lost on the way.
            if (updater.error === "signature_invalid" || updater.error === "verify_failed")
                return qsTr("Version %1 was refused: the download could not be verified.").arg(updater.version)
            return qsTr("Can't reach the update server.")
        }
        return ""
    }

    // The line under the answer and decline keys: how they work here.
    function keysText(state) {
        switch (state) {
        case "global": return qsTr("They work from any application, even while you type in a document.")
        case "pending": return qsTr("Waiting for the system to confirm the keys…")
        case "app": return qsTr("They work while Orvane Kiv is in front: the desktop refused them for other applications, or another application already uses them.")
        }
        return qsTr("No keys: answer with the mouse.")
    }

    // The centres of the do-not-disturb day buttons by day name.
    function dayCentres(box) {
        const out = {}
        const walk = (it) => {
            if (String(it.objectName).startsWith("dndDay_"))
                out[it.objectName.substring(7)] = at(it)
            for (let i = 0; i < it.children.length; ++i)
                walk(it.children[i])
        }
        walk(box)
        return out
    }

    // The visible texts under an item, in order, for the probe.
    // What every chooser of the page shows, in page order, with its name.
    function choosers(item) {
        const out = []
        const walk = (it) => {
            if (it.displayText !== undefined && it.popup !== undefined)
                out.push([it.objectName, it.displayText])
            for (let i = 0; i < it.children.length; ++i)
                walk(it.children[i])
        }
        walk(item)
        return out
    }

    function texts(item) {
        const out = []
        const walk = (it) => {
            if (!it.visible)
                return
            if (typeof it.text === "string" && it.text !== ""
                    && (it.textFormat !== undefined || it.checkable !== undefined))
                out.push(it.text)
            for (let i = 0; i < it.children.length; ++i)
                walk(it.children[i])
        }
        walk(item)
        return out
    }

    color: Theme.bg

    // A titled card; its children go into its content column.
    component Section: Rectangle {
        id: section

        property string title
        default property alias content: body.children

        width: parent ? parent.width : 0
        height: body.height + heading.height + 40
        radius: Theme.radius
        color: Theme.surface
        border.color: Theme.divider

        Text {
            id: heading

            x: 18
            y: 14
            text: section.title
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.bold: true
            color: Theme.text
        }
        Column {
            id: body

            x: 18
            width: section.width - 36
            anchors.top: heading.bottom
            anchors.topMargin: 10
            spacing: 10
        }
    }

    // One boolean core setting. Its lock comes from the entry's `edit` alone.
    component SettingSwitch: RowLayout {
        id: row

        property var core: typeof Core !== "undefined" ? Core : null
        property string key
        property string label
        readonly property var entry: { const e = core.settings[key]; return e === null ? undefined : e }
        readonly property bool editable: entry === undefined || !!entry.edit
        readonly property bool on: entry !== undefined && !!entry.v
        property alias toggle: toggle

        width: parent ? parent.width : implicitWidth
        visible: !(entry !== undefined && !!entry.hide)

        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                width: parent.width
                text: row.label
                textFormat: Text.PlainText
                color: Theme.text
                wrapMode: Text.WordWrap
            }
            LockLabel {
                visible: !row.editable
            }
        }
        Switch {
            id: toggle

            objectName: "switch"
            checked: row.on
            enabled: row.editable
            onToggled: {
                row.core.setSetting(row.key, checked)
                // Back to the effective value at once: a refused write leaves
                // the settings as they were, and a confirmed one brings the
                // new value with the core's settings map.
                checked = Qt.binding(() => row.on)
            }
        }
    }

    // The locked setting row over a fixed list of {value, text} items. Its lock
    // comes from Core.settingLocked.
    component SettingChoice: SettingLine {
        id: choiceRow

        property var core: typeof Core !== "undefined" ? Core : null
        property string key
        property string label
        property string hint
        property var items: []
        property var fallback
        property int chooserWidth: 240
        readonly property bool locked: { core.settings; return core.settingLocked(key) }
        readonly property int index: {
            core.settings
            const v = core.setting(key, fallback)
            const i = items.findIndex(it => it.value === v)
            return i < 0 ? 0 : i
        }
        property alias chooser: box

        // After the write of a value the user chose.
        signal chosen(var value)

        labelWidth: choiceLabel.implicitWidth
        // Its set width, or more where a chosen text needs it and the row
        // has the room: a French choice was cut with blank room beside it.
        controlWidth: Math.min(Math.max(chooserWidth, box.fittingWidth), width)

        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                id: choiceLabel
                width: parent.width
                text: choiceRow.label
                textFormat: Text.PlainText
                color: Theme.text
                wrapMode: Text.WordWrap
            }
            Text {
                width: parent.width
                visible: choiceRow.hint !== ""
                text: choiceRow.hint
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
            LockLabel {
                visible: choiceRow.locked
            }
        }
        Chooser {
            id: box

            objectName: choiceRow.objectName
            Layout.preferredWidth: choiceRow.controlWidth
            enabled: !choiceRow.locked
            model: choiceRow.items.map(it => it.text)
            valueIndex: choiceRow.index
            Accessible.name: choiceRow.label
            onActivated: (i) => {
                choiceRow.core.setSetting(choiceRow.key, choiceRow.items[i].value)
                choiceRow.chosen(choiceRow.items[i].value)
            }
        }
    }

    // The chooser of the audio device for one role ("source", "player" or "alert").
    component DeviceRow: RowLayout {
        id: deviceRow

        property var core: typeof Core !== "undefined" ? Core : null
        property string kind
        property string label
        property var devices: []
        readonly property int current: {
            const sel = ((core.audioDevices || {}).selected || {})[kind]
            if (!sel)
                return -1
            return devices.findIndex(d => d.name === sel.name && d.driver === sel.driver)
        }
        readonly property var choices: devices.map(d => title(d))
        // the sound server does not answer: the devices are the last known
        readonly property bool stale: !!(core && core.audioDevices || {}).stale
        readonly property string shown: {
            const s = current < 0 ? qsTr("System default") : choices[current]
            return stale ? qsTr("%1 (last known)").arg(s) : s
        }
        readonly property real chooserNeeds: deviceBox.fittingWidth - deviceBox.widestEntry
            + Math.max(deviceBox.widestEntry, shownMetrics.advanceWidth)

        function title(device) {
            const t = device.description ? device.description : device.name
            return device["default"] ? t + qsTr(" (default)") : t
        }

        width: parent ? parent.width : implicitWidth
        spacing: 10

        // The width that shows the chooser's text whole: its longest device,
        // or "System default" when no device is chosen.
        TextMetrics {
            id: shownMetrics
            font: deviceBox.font
            text: deviceRow.shown
        }
        Text {
            // The column the three rows share, 140 px, where the chooser keeps
            // its text whole beside it; narrower, down to the label's own width,
            // where the chooser needs the room (beside the calls column).
            readonly property int column: Math.max(Math.ceil(implicitWidth),
                Math.min(140, deviceRow.width - deviceRow.spacing - deviceRow.chooserNeeds))
            Layout.preferredWidth: column
            Layout.minimumWidth: column
            text: deviceRow.label
            textFormat: Text.PlainText
            color: Theme.text
            elide: Text.ElideRight
        }
        Chooser {
            id: deviceBox

            Layout.fillWidth: true
            model: deviceRow.choices
            valueIndex: deviceRow.current
            displayText: deviceRow.shown
            hoverEnabled: true
            Accessible.name: deviceRow.label
            ToolTip.visible: hovered && deviceRow.current >= 0
            ToolTip.delay: 600
            ToolTip.text: deviceRow.current >= 0 ? String(deviceRow.devices[deviceRow.current].name) : ""
            onActivated: (i) => {
                const d = deviceRow.devices[i]
                deviceRow.core.selectAudio(deviceRow.kind, d.driver, d.name)
            }

            delegate: ItemDelegate {
                id: item

                required property int index
                required property var modelData
                readonly property var device: deviceRow.devices[index] || {}
                readonly property bool sub: !!device.name && device.name !== modelData

                width: ListView.view ? ListView.view.width : deviceBox.width
                highlighted: deviceBox.highlightedIndex === index
                background: Rectangle {
                    color: item.highlighted ? Theme.surfaceHover : Theme.transparent
                }
                contentItem: Column {
                    spacing: 1

                    Text {
                        width: parent.width
                        text: item.modelData
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.bold: item.index === deviceRow.current
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        visible: item.sub
                        text: item.device.name || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.textSecondary
                        elide: Text.ElideMiddle
                    }
                }
            }
        }
    }

    // A call setting switch: on only when the effective value is the boolean
    // true; its lock comes from Core.settingLocked.
    component CallSwitch: RowLayout {
        id: callRow

        property var core: typeof Core !== "undefined" ? Core : null
        property string key
        property string label
        property string hint
        property bool fallback
        readonly property bool locked: { core.settings; return core.settingLocked(key) }
        readonly property bool on: { core.settings; return core.setting(key, fallback) === true }
        property alias toggle: callToggle
        property alias switchName: callToggle.objectName

        width: parent ? parent.width : implicitWidth
        spacing: 10

        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                width: parent.width
                text: callRow.label
                textFormat: Text.PlainText
                color: Theme.text
                wrapMode: Text.WordWrap
            }
            Text {
                width: parent.width
                visible: callRow.hint !== ""
                text: callRow.hint
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
            LockLabel {
                visible: callRow.locked
            }
        }
        Switch {
            id: callToggle

            checked: callRow.on
            enabled: !callRow.locked
            Accessible.name: callRow.label
            onToggled: {
                callRow.core.setSetting(callRow.key, checked)
                checked = Qt.binding(() => callRow.on)
            }
        }
    }

    ScrollView {
        id: view

        anchors.fill: parent

        Flickable {
            id: flick

            objectName: "settingsFlick"
            contentWidth: width
            contentHeight: column.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            onContentYChanged: root.core.probe("settings.scroll", { y: contentY, height: height,
                                                                   contentHeight: contentHeight })

            Column {
                id: column

                x: 20
                width: flick.width - 40
                spacing: 14

                WheelScroll {
                    flickable: flick
                }
                FocusInView {
                    flickable: flick
                }

                Text {
                    topPadding: 20
                    text: qsTr("Settings")
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.bold: true
                    color: Theme.text
                }

                Section {
                    title: qsTr("Lines")

                    Repeater {
                        model: root.core.accounts

                        RowLayout {
                            id: lineRow

                            required property var model

                            width: parent.width
                            spacing: 10

                            Rectangle {
                                width: 10
                                height: 10
                                radius: 5
                                color: lineRow.model.state === "registered" ? Theme.success
                                     : lineRow.model.state === "failed" ? Theme.danger : Theme.warning
                            }
                            Text {
                                Layout.fillWidth: true
                                text: root.lineText(lineRow.model.id, lineRow.model.state, lineRow.model.reason)
                                textFormat: Text.PlainText
                                color: Theme.text
                                wrapMode: Text.WordWrap
                            }
                        }
                    }

                    SettingChoice {
                        id: callerIdMode

                        objectName: "callerIdMode"
                        core: root.core
                        visible: (root.core.lines || []).some(l => (l.caller_ids || []).length > 0)
                        key: "calls.caller_id_mode"
                        label: qsTr("Number shown")
                        fallback: "remember"
                        items: [
                            { value: "remember", text: qsTr("The last one used with each person") },
                            { value: "main", text: qsTr("Always the main number") },
                            { value: "ask", text: qsTr("Ask on every call") }
                        ]
                    }

                    SettingLine {
                        visible: (root.core.lines || []).length > 1
                        labelWidth: defaultLineLabel.implicitWidth
                        controlWidth: 240

                        Column {
                            Layout.fillWidth: true
                            spacing: 2

                            Text {
                                id: defaultLineLabel
                                width: parent.width
                                text: qsTr("Default line for calls")
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                color: Theme.text
                            }
                            LockLabel {
                                visible: root.core.defaultLineLocked
                            }
                        }
                        Chooser {
                            id: defaultLinePick

                            readonly property var values: [""].concat((root.core.lines || []).map(l => l.account))
                            readonly property int index: Math.max(0, values.indexOf(root.core.defaultLine))

                            Layout.preferredWidth: 240
                            enabled: !root.core.defaultLineLocked
                            model: [qsTr("Automatic (first connected line)")]
                                   .concat((root.core.lines || []).map(l => l.label))
                            valueIndex: index
                            Accessible.name: qsTr("Default line for calls")
                            onActivated: (i) => {
                                root.core.defaultLine = values[i]
                            }
                        }
                    }

                    Text {
                        visible: root.managed
                        text: qsTr("Managed by Orvane  ·  %1").arg(root.core.deviceId || "")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.textSecondary
                    }

                    Text {
                        id: syncText

                        width: parent.width
                        visible: root.managed && text !== ""
                        text: root.syncLine()
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: (root.core.syncState || {}).error ? Theme.danger : Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }

                    Flow {
                        width: parent.width
                        spacing: 10
                        visible: root.core.mode === "managed" || root.core.mode === "manual"

                        Button {
                            id: syncButton

                            visible: root.managed
                            enabled: !(root.core.syncState || {}).syncing
                            text: qsTr("Sync now")
                            onClicked: root.core.syncProvisioning()
                        }
                        Button {
                            id: resetButton

                            visible: root.managed
                            text: qsTr("Reactivate this phone…")
                            onClicked: resetDialog.open()
                        }
                        Button {
                            id: leaveButton

                            visible: root.core.mode === "manual"
                            text: qsTr("Change setup")
                            onClicked: root.core.leaveSetup()
                        }
                    }
                }

                Section {
                    id: forwardSection

                    title: qsTr("Call forwarding")
                    visible: (root.core.forwards || []).length > 0

                    Repeater {
                        model: root.core.forwards || []

                        RowLayout {
                            id: forwardRow

                            required property var modelData

                            width: parent.width
                            spacing: 10

                            Text {
                                Layout.fillWidth: true
                                text: root.forwardText(forwardRow.modelData)
                                textFormat: Text.PlainText
                                color: Theme.text
                                wrapMode: Text.WordWrap
                            }
                            Button {
                                text: qsTr("Set up…")
                                onClicked: root.openForward(forwardRow.modelData.account)
                            }
                        }
                    }
                }

                Section {
                    objectName: "accountSection"
                    title: qsTr("Orvane account")
                    visible: root.core.iamKnown

                    RowLayout {
                        width: parent.width
                        spacing: 10

                        Text {
                            Layout.fillWidth: true
                            text: root.core.iamSignedIn ? qsTr("Signed in as %1").arg(root.core.iamEmail)
                                : root.core.iamPending ? qsTr("Finish signing in in your browser…")
                                : qsTr("Sign in with your Orvane account to send and receive text messages (SMS) from your numbers.")
                            textFormat: Text.PlainText
                            color: Theme.text
                            wrapMode: Text.WordWrap
                        }
                        Button {
                            id: accountButton

                            objectName: "accountButton"
                            text: root.core.iamSignedIn ? qsTr("Sign out")
                                : root.core.iamPending ? qsTr("Open again") : qsTr("Sign in")
                            onClicked: root.core.iamSignedIn ? root.core.iamLogout() : root.core.iamLogin()
                        }
                    }
                    Text {
                        width: parent.width
                        visible: root.core.iamSignedIn
                        text: root.smsLine()
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                }

                // Language, appearance, audio and headset.
                Section {
                    title: qsTr("Language")

                    SettingLine {
                        labelWidth: langLabel.implicitWidth
                        controlWidth: 220

                        Column {
                            Layout.fillWidth: true
                            spacing: 2

                            // The same text in both languages: never translated.
                            Text {
                                id: langLabel
                                width: parent.width
                                text: "Langue / Language"
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                color: Theme.text
                            }
                            LockLabel {
                                visible: root.core.languageLocked
                            }
                        }
                        Chooser {
                            id: langCombo

                            readonly property var values: ["fr", "en", "system"]
                            // The imposed language while locked, else the local choice.
                            readonly property int shownIndex: root.core.languageLocked
                                ? (root.core.language === "en" ? 1 : 0)
                                : root.core.languageMode === "fr" ? 0 : root.core.languageMode === "en" ? 1 : 2

                            objectName: "langCombo"
                            Layout.preferredWidth: 220
                            enabled: !root.core.languageLocked
                            model: ["Français", "English", qsTr("System language")]
                            valueIndex: shownIndex
                            Accessible.name: "Langue / Language"
                            onActivated: (i) => {
                                root.core.languageMode = values[i]
                            }
                        }
                    }
                }

                Section {
                    title: qsTr("Appearance")

                    SettingLine {
                        labelWidth: themeLabel.implicitWidth
                        controlWidth: 220

                        Text {
                            id: themeLabel
                            Layout.fillWidth: true
                            text: qsTr("Theme")
                            textFormat: Text.PlainText
                            color: Theme.text
                            wrapMode: Text.WordWrap
                        }
                        Chooser {
                            id: themeCombo

                            readonly property var values: ["system", "light", "dark"]
                            readonly property int shownIndex: Math.max(0, values.indexOf(root.theme ? root.theme.mode : ""))

                            objectName: "themePick"
                            Layout.preferredWidth: 220
                            enabled: { root.core.settings; return !root.core.settingLocked("ui.theme") }
                            model: [qsTr("System"), qsTr("Light"), qsTr("Dark")]
                            valueIndex: shownIndex
                            Accessible.name: qsTr("Theme")
                            onActivated: (i) => {
                                if (root.theme)
                                    root.theme.mode = values[i]
                            }
                        }
                    }
                }

                Section {
                    title: qsTr("Audio")

                    DeviceRow {
                        id: micRow

                        core: root.core
                        kind: "source"
                        label: qsTr("Microphone")
                        devices: (root.core.audioDevices || {}).sources || []
                    }
                    DeviceRow {
                        id: speakerRow

                        core: root.core
                        kind: "player"
                        label: qsTr("Speaker")
                        devices: (root.core.audioDevices || {}).players || []
                    }
                    DeviceRow {
                        id: ringRow

                        core: root.core
                        kind: "alert"
                        label: qsTr("Ring on")
                        devices: (root.core.audioDevices || {}).players || []
                    }
                    SettingChoice {
                        id: newDevicePick

                        objectName: "newDevicePick"
                        core: root.core
                        key: "audio.new_device"
                        label: qsTr("When a headset is plugged in")
                        fallback: "ask"
                        items: [
                            { value: "ask", text: qsTr("Ask") },
                            { value: "use", text: qsTr("Use it right away") },
                            { value: "ignore", text: qsTr("Do nothing") }
                        ]
                    }
                    FlatButton {
                        id: forgetButton

                        text: qsTr("Forget my answers for headsets")
                        onClicked: root.core.forgetAudioDevices()
                    }
                    SettingChoice {
                        id: noisePick

                        objectName: "noisePick"
                        core: root.core
                        key: "audio.noise_reduction"
                        label: qsTr("Background noise reduction")
                        hint: qsTr("Strong on a speakerphone in a noisy room")
                        fallback: "auto"
                        items: [
                            { value: "auto", text: qsTr("Automatic (stronger without a headset)") },
                            { value: "off", text: qsTr("Off", "noise reduction") },
                            { value: "normal", text: qsTr("Normal") },
                            { value: "strong", text: qsTr("Strong") },
                            { value: "max", text: qsTr("Maximum") }
                        ]
                    }
                    CallSwitch {
                        id: autoGain

                        switchName: "autoGainSwitch"
                        core: root.core
                        key: "audio.auto_gain"
                        label: qsTr("Automatic microphone level")
                        hint: qsTr("Your voice at the same level, near or far from the microphone")
                        fallback: true
                    }
                    // The second button goes under the first when the page is narrow.
                    Flow {
                        width: parent.width
                        spacing: 10

                        PrimaryButton {
                            id: audioSetupButton

                            text: qsTr("Audio setup assistant")
                            onClicked: if (root.audioSetup) root.audioSetup.start()
                        }
                        Button {
                            id: refreshButton

                            text: qsTr("Refresh list")
                            onClicked: root.core.refreshAudioDevices()
                        }
                    }
                }

                Section {
                    id: headsetSection

                    readonly property var devices: root.headsets ? root.headsets.devices || [] : []
                    readonly property string headsetState: root.headsets ? root.headsets.state : "none"

                    title: qsTr("Headset")
                    visible: devices.length > 0

                    RowLayout {
                        width: parent.width
                        spacing: 10

                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Answer, hang up and mute with the headset buttons")
                            textFormat: Text.PlainText
                            color: Theme.text
                            wrapMode: Text.WordWrap
                        }
                        Switch {
                            id: headsetSwitch

                            objectName: "headsetSwitch"
                            checked: !!root.headsets && root.headsets.enabled
                            onToggled: {
                                root.headsets.enabled = checked
                                checked = Qt.binding(() => !!root.headsets && root.headsets.enabled)
                            }
                        }
                    }
                    Repeater {
                        model: headsetSection.devices

                        RowLayout {
                            id: headsetRow

                            required property var modelData

                            width: parent.width
                            spacing: 10

                            Rectangle {
                                width: 10
                                height: 10
                                radius: 5
                                color: headsetRow.modelData.state === "ready" ? Theme.success
                                     : headsetRow.modelData.state === "no_access" ? Theme.warning : Theme.danger
                            }
                            Text {
                                Layout.fillWidth: true
                                text: headsetRow.modelData.name + "  ·  "
                                      + (headsetRow.modelData.state === "ready" ? qsTr("Buttons ready")
                                         : headsetRow.modelData.state === "no_access"
                                           ? qsTr("The system doesn't let the app read the buttons yet")
                                           : qsTr("Unavailable"))
                                textFormat: Text.PlainText
                                color: Theme.text
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                    Button {
                        id: enableButtons

                        objectName: "enableButtons"
                        visible: headsetSection.headsetState === "needs_access" || headsetSection.headsetState === "installing"
                        enabled: headsetSection.headsetState === "needs_access"
                        text: qsTr("Enable the headset buttons")
                        onClicked: root.headsets.enableButtons()
                    }
                }

                // Calls: the do-not-disturb rules, then the call settings.
                Section {
                    title: qsTr("Calls")

                    DndBox {
                        id: dndBox

                        core: root.core
                    }
                    RowLayout {
                        width: parent.width
                        spacing: 10

                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Ringtone")
                            textFormat: Text.PlainText
                            color: Theme.text
                        }
                        Switch {
                            id: ringSwitch

                            objectName: "ringSwitch"
                            checked: root.core.ringtoneEnabled
                            enabled: { root.core.settings; return !root.core.settingLocked("audio.ring") }
                            onToggled: {
                                root.core.ringtoneEnabled = checked
                                checked = Qt.binding(() => root.core.ringtoneEnabled)
                            }
                        }
                    }
                    CallSwitch {
                        switchName: "endToneSwitch"
                        core: root.core
                        key: "audio.end_tone"
                        label: qsTr("Call-ended tone")
                        hint: qsTr("A soft tone when the other person hangs up or the line drops")
                        fallback: true
                    }
                    CallSwitch {
                        switchName: "memoRecordSwitch"
                        core: root.core
                        visible: root.memoAllowed
                        key: "calls.memo_record"
                        label: qsTr("Record the first 15 seconds of calls with numbers not in your contacts")
                        hint: qsTr("To remember who it was: kept on this computer only, until you delete it. Both voices are recorded; your company must tell callers.")
                    }
                    CallSwitch {
                        switchName: "memoAskSwitch"
                        core: root.core
                        key: "calls.memo_ask"
                        label: qsTr("Ask « Who was this? » after a call with a number not in your contacts")
                        fallback: true
                    }
                    CallSwitch {
                        switchName: "spamClipSwitch"
                        core: root.core
                        visible: root.memoAllowed
                        key: "calls.spam_send_clip"
                        label: qsTr("Send the clip with a spam report, without asking")
                    }
                    SettingChoice {
                        id: keypadTonesPick

                        objectName: "keypadTonesPick"
                        core: root.core
                        key: "ui.keypad_tones"
                        label: qsTr("Keypad tones")
                        fallback: "soft"
                        chooserWidth: 280
                        items: [
                            { value: "off", text: qsTr("Off") },
                            { value: "soft", text: qsTr("Soft") },
                            { value: "medium", text: qsTr("Medium") },
                            { value: "loud", text: qsTr("Loud") }
                        ]
                        onChosen: (value) => root.core.keyTone("5", value)
                    }
                    SettingChoice {
                        objectName: "conferencePick"
                        core: root.core
                        key: "calls.conference"
                        label: qsTr("Conferences")
                        fallback: "local"
                        chooserWidth: 280
                        items: [
                            { value: "local", text: qsTr("Mixed on this computer") },
                            { value: "server", text: qsTr("On the server") }
                        ]
                    }
                    SettingChoice {
                        id: incomingPick

                        objectName: "incomingPick"
                        core: root.core
                        key: "ui.incoming_call"
                        label: qsTr("Show incoming calls")
                        fallback: "window_center"
                        chooserWidth: 280
                        items: [
                            { value: "window_center", text: qsTr("Window in the middle") },
                            { value: "window_corner", text: qsTr("Window in the top right corner") },
                            { value: "notification", text: qsTr("Desktop notification") }
                        ].filter(it => Qt.platform.os !== "windows" || it.value !== "notification")
                    }
                    Text {
                        objectName: "windowHint"
                        width: parent.width
                        visible: !!root.alerts && !root.alerts.canPlaceWindows
                                 && incomingPick.items[incomingPick.index].value === "window_corner"
                        text: qsTr("This desktop places windows itself (Wayland): the window opens in the middle. Choose the desktop notification to keep it out of the way.")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    ShortcutField {
                        id: answerKeys

                        core: root.core
                        key: "ui.answer_shortcut"
                        fallback: "Ctrl+Alt+A"
                        label: qsTr("Answer key")
                    }
                    ShortcutField {
                        id: declineKeys

                        core: root.core
                        key: "ui.decline_shortcut"
                        fallback: "Ctrl+Alt+R"
                        label: qsTr("Decline key")
                    }
                    Text {
                        id: keysLine

                        objectName: "keysLine"
                        width: parent.width
                        text: root.keysText(root.alerts ? root.alerts.shortcutState : "off")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    SettingSwitch {
                        core: root.core
                        key: "ui.exit_on_close"
                        label: qsTr("Quit when closing the window")
                    }
                    SettingSwitch {
                        core: root.core
                        key: "ui.auto_start"
                        label: qsTr("Start with the computer")
                    }
                }

                Section {
                    title: qsTr("Managed settings")
                    visible: root.managed

                    Repeater {
                        model: ["media.encryption", "sip.transport", "codecs.audio.opus", "codecs.audio.pcmu",
                                "codecs.audio.pcma", "sip.register_expires"]

                        RowLayout {
                            id: managedRow

                            required property string modelData
                            readonly property var entry: root.entry(modelData)

                            width: parent.width
                            spacing: 8
                            visible: entry !== undefined && !root.hidden(modelData)

                            Text {
                                Layout.fillWidth: true
                                text: managedRow.modelData
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.textSecondary
                                elide: Text.ElideRight
                            }
                            Text {
                                text: managedRow.entry !== undefined ? String(managedRow.entry.v) : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.text
                            }
                            Icon {
                                visible: !root.editable(managedRow.modelData)
                                name: "lock"
                                size: 12
                                color: Theme.textSecondary
                            }
                        }
                    }
                }

                Section {
                    title: qsTr("Diagnostics")

                    Text {
                        width: parent.width
                        text: qsTr("Test the network, the call quality and the audio, and send a report to support.")
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    Column {
                        width: parent.width
                        spacing: 8

                        Button {
                            text: qsTr("Open diagnostics")
                            onClicked: root.openDiagnostics()
                        }
                        Text {
                            width: parent.width
                            visible: { root.core.settings; return root.core.setting("diag.call_recording", true) === true }
                            text: {
                                root.core.settings
                                return qsTr("Your calls of the last %1 hours are kept on this computer, encrypted, so Orvane support can find the cause of an audio problem. Only Orvane can listen to them, and nothing is sent without you.")
                                    .arg(root.core.setting("diag.call_recording_hours", 24))
                            }
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            wrapMode: Text.WordWrap
                        }
                    }
                }

                Section {
                    title: qsTr("Suggestions")
                    visible: root.managed

                    Text {
                        width: parent.width
                        text: qsTr("An idea for Orvane Kiv, or something you'd like to work differently? Tell us.")
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    Button {
                        id: suggestButton

                        text: qsTr("Suggest an improvement")
                        onClicked: suggestionsDialog.openNow()
                    }
                }

                Section {
                    title: qsTr("About")

                    Text {
                        text: qsTr("Orvane Kiv %1").arg(root.core.appVersion)
                        textFormat: Text.PlainText
                        color: Theme.text
                    }
                    Text {
                        width: parent.width
                        text: qsTr("Activation code pictures: Twemoji, © Twitter and others, CC-BY 4.0")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    FlatButton {
                        text: qsTr("Privacy policy")
                        onClicked: Qt.openUrlExternally("https://www.orvane.com/privacy")
                    }
                    RowLayout {
                        width: parent.width
                        spacing: 10
                        visible: root.updater.enabled

                        Button {
                            id: checkButton

                            objectName: "checkUpdates"
                            text: qsTr("Check for updates")
                            enabled: root.updater.state !== "checking" && root.updater.state !== "downloading"
                            onClicked: root.updater.check("manual")
                        }
                        Text {
                            id: updateStatus

                            objectName: "updateStatus"
                            Layout.fillWidth: true
                            text: root.updateStatus(root.updater.state)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textSecondary
                            wrapMode: Text.WordWrap
                        }
                    }
                    Text {
                        id: nightText

                        objectName: "nightText"
                        width: parent.width
                        visible: root.updater.enabled
                        text: qsTr("Updates are checked every night around %1, or at the next start if the computer was off.")
                              .arg(root.nightTime(root.updater.nightMinute, root.core.language))
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    SettingSwitch {
                        id: autoInstall

                        core: root.core
                        key: "update.auto_install"
                        label: qsTr("Install updates by themselves at night (never during a call)")
                        visible: root.updater.enabled
                    }
                    FlatButton {
                        id: notesButton

                        objectName: "whatsNew"
                        text: qsTr("What's new")
                        onClicked: {
                            root.updater.loadNotes()
                            root.notesWanted = true
                        }
                    }
                    Text {
                        width: parent.width
                        text: qsTr("Data: %1").arg(root.core.dataDir())
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.WrapAnywhere
                    }
                }

                Item {
                    width: 1
                    height: 20
                }
            }
        }
    }


    Connections {
        target: root.updater
        function onNotesChanged() {
            if (!root.notesWanted)
                return
            root.notesWanted = false
            notesDialog.openFor(root.updater.notesBetween(0, root.updater.currentCode), qsTr("What's new"))
        }
    }

    SuggestionsDialog {
        id: suggestionsDialog

        core: root.core
    }

    NotesDialog {
        id: notesDialog

        core: root.core
    }

    Dialog {
        id: resetDialog

        objectName: "resetDialog"
        modal: true
        anchors.centerIn: parent
        padding: 20
        title: qsTr("Reactivate this phone?")
        onAccepted: root.core.resetProvisioning()

        background: Rectangle {
            color: Theme.surface
            radius: Theme.radius
            border.color: Theme.divider
        }
        header: Text {
            text: resetDialog.title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 17
            font.bold: true
            padding: 20
            bottomPadding: 0
        }
        footer: DialogButtonBox {
            spacing: 8
            background: null

            Button {
                objectName: "resetCancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                id: resetYes

                objectName: "resetYes"
                text: qsTr("Yes")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        Text {
            width: 360
            text: qsTr("This phone forgets its configuration and shows a new activation code.")
            textFormat: Text.PlainText
            color: Theme.text
            wrapMode: Text.WordWrap
        }
    }
    Timer {
        interval: 400
        repeat: true
        running: root.visible && root.core.probing()
        onTriggered: root.core.probe("settings", {
            audioSetup: root.at(audioSetupButton),
            mic: micRow.shown,
            speaker: speakerRow.shown,
            ring: ringRow.shown,
            micChoices: micRow.choices,
            speakerChoices: speakerRow.choices,
            dnd: root.at(dndBox.modePick),
            dndMode: dndBox.modePick.currentIndex >= 0 ? ["off", "on", "schedule"][dndBox.modePick.currentIndex] : "",
            dndDays: dndBox.days,
            suggest: root.at(suggestButton),
            syncText: syncText.visible ? syncText.text : "",
            sync: root.at(syncButton),
            // Further controls for the UI tests.
            reset: root.at(resetButton),
            resetYes: resetDialog.opened ? root.at(resetYes) : null,
            change: root.at(leaveButton),
            callerId: callerIdMode.visible ? callerIdMode.chooser.displayText : null,
            callerIdAt: root.at(callerIdMode.chooser),
            callerIdEnabled: callerIdMode.chooser.enabled,
            autoInstall: root.at(autoInstall.toggle),
            autoInstallOn: autoInstall.toggle.checked,
            autoInstallEnabled: autoInstall.toggle.enabled,
            check: root.at(checkButton),
            checkEnabled: checkButton.enabled,
            updateStatus: updateStatus.visible ? updateStatus.text : null,
            night: nightText.visible ? nightText.text : null,
            notes: root.at(notesButton),
            // The language, appearance, audio, headset and calls sections.
            lang: langCombo.displayText,
            langAt: root.at(langCombo),
            langEnabled: langCombo.enabled,
            themeAt: root.at(themeCombo),
            micAt: root.at(micRow),
            refresh: root.at(refreshButton),
            forget: root.at(forgetButton),
            newDeviceAt: root.at(newDevicePick.chooser),
            noiseAt: root.at(noisePick.chooser),
            autoGain: root.at(autoGain.toggle),
            headsetSwitch: root.at(headsetSwitch),
            headsetOn: headsetSwitch.checked,
            enableButtons: root.at(enableButtons),
            enableButtonsEnabled: enableButtons.enabled,
            dndDayAt: root.dayCentres(dndBox),
            dndStartAt: root.at(dndBox.startPick),
            dndOvernight: dndBox.overnight,
            keypadAt: root.at(keypadTonesPick.chooser),
            answerKeys: root.at(answerKeys.button),
            answerText: answerKeys.button.text,
            answerRecording: answerKeys.recording,
            answerOff: root.at(answerKeys.offButton),
            declineOff: root.at(declineKeys.offButton),
            declineText: declineKeys.button.text,
            keysLine: keysLine.text,
            texts: root.texts(column),
            choosers: root.choosers(column)
        })
    }
}
