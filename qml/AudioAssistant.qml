import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// The audio setup assistant: the speaker by playing the ring on it, the
// microphone by speaking into it, a short voice test, then a summary. Every
// state is read from AudioSetup and every action is one of its calls; only
// the played fraction of the voice test lives here.
Popup {
    id: root

    // The assistant and the bridge; tests put stand-ins here.
    property var setup: typeof AudioSetup !== "undefined" ? AudioSetup : null
    property var core: typeof Core !== "undefined" ? Core : null
    readonly property int step: setup?.step ?? 1
    readonly property string ring: setup?.ringState ?? "idle"
    property real playProgress: -1
    readonly property int outputCount: (setup?.outputs ?? []).length
    readonly property int inputCount: (setup?.inputs ?? []).length
    readonly property string phase: setup?.voicePhase ?? "idle"
    readonly property bool playback: phase === "playing" || phase === "done"

    // A bar waveform: the newest value is the rightmost bar; a list shorter
    // than the slots leaves flat bars on the left.
    component Wave: Rectangle {
        id: wave

        property var values: []
        property real progress: -1
        property int slots: 120
        readonly property real innerHeight: height - 16
        readonly property real barWidth: (width - 16 - (slots - 1)) / slots

        // The value bar i shows: values are aligned on the right.
        function valueAt(i) {
            const k = i - (slots - values.length)
            return k >= 0 && k < values.length ? Number(values[k]) : 0
        }
        function lit(i) {
            return progress < 0 || i / slots <= progress
        }

        implicitHeight: 72
        radius: 8
        color: Theme.surfaceSunken

        Row {
            x: 8
            y: 8
            spacing: 1

            Repeater {
                model: wave.slots

                Rectangle {
                    required property int index
                    readonly property bool on: wave.lit(index)

                    width: Math.max(0, wave.barWidth)
                    height: wave.innerHeight
                    color: "transparent"

                    Rectangle {
                        width: parent.width
                        height: Math.max(2, wave.innerHeight * Math.min(1, Math.sqrt(Math.max(0, wave.valueAt(parent.index)))))
                        anchors.verticalCenter: parent.verticalCenter
                        radius: width / 2
                        color: parent.on ? Theme.accent : Theme.textSecondary
                        opacity: parent.on ? 1 : 0.45
                    }
                }
            }
        }
    }

    // A boxed message; child items go into a row under the text.
    component Hint: Rectangle {
        id: hint

        property string text: ""
        property color tone: Theme.warning
        default property alias extra: extraRow.data

        Layout.fillWidth: true
        implicitHeight: hintColumn.implicitHeight + 20
        radius: 8
        color: Theme.surfaceSunken
        border.color: tone

        Column {
            id: hintColumn

            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8

            Text {
                width: parent.width
                text: hint.text
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.text
            }
            Row {
                id: extraRow
                spacing: 8
                visible: children.length > 0
            }
        }
    }

    function dismiss() {
        if (setup.offered && step === 1)
            setup.later()
        else
            setup.close()
    }

    // The centre of an item in window coordinates, null while it is hidden.
    function at(item) {
        if (!item || !item.visible)
            return null
        for (let p = item.parent; p; p = p.parent)
            if (!p.visible)
                return null
        const c = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(c.x), Math.round(c.y)]
    }

    function input(i) {
        const list = setup?.inputs ?? []
        return i >= 0 && i < list.length ? list[i] : ({})
    }

    function firstUnmute() {
        for (let i = 0; i < hints.count; ++i) {
            const h = hints.itemAt(i)
            if (h && h.visible)
                return at(h.button)
        }
        return null
    }

    function micStatus(d) {
        if (d.error)
            return qsTr("Unavailable")
        if (d.muted)
            return qsTr("Muted")
        if (d.silent)
            return qsTr("No sound")
        if (d.voice)
            return qsTr("Voice detected")
        if (d.heard)
            return qsTr("Heard you")
        return ""
    }

    function phaseLine(p) {
        switch (p) {
        case "listening": return qsTr("Say a short sentence, for example “Hello, this is a test.”")
        case "recording": return qsTr("Recording…")
        case "playing": return qsTr("Listen to yourself…")
        case "done": return qsTr("Did you hear yourself clearly?")
        case "error": return qsTr("The microphone could not be opened. Go back and choose another one.")
        }
        return ""
    }

    function primaryText(s) {
        switch (s) {
        case 1: return qsTr("Skip")
        case 2: return qsTr("Next")
        case 3: return qsTr("Finish")
        }
        return qsTr("Done")
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    visible: !!setup?.open
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    width: Math.min(660, (parent ? parent.width : 708) - 48)
    height: parent ? Math.min(implicitHeight, parent.height - 48) : 600

    // The popup sets its dimming item's opacity to its own (1), so the 0.55
    // goes into the colour: the window stays seen behind the assistant.
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(Theme.overlayBg.r, Theme.overlayBg.g, Theme.overlayBg.b, 0.55)
    }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radius
        border.color: Theme.divider
    }

    Connections {
        target: root.setup
        function onPlaybackStarted(durationMs) {
            playAnimation.stop()
            playAnimation.duration = Math.max(200, durationMs)
            root.playProgress = 0
            playAnimation.start()
        }
        function onStepChanged() {
            playAnimation.stop()
            root.playProgress = -1
        }
    }

    NumberAnimation {
        id: playAnimation

        target: root
        property: "playProgress"
        from: 0
        to: 1
        easing.type: Easing.Linear
    }

    // Whatever control has the focus: a ringing ring is silenced first, and
    // only then does Escape leave.
    Shortcut {
        sequence: "Space"
        enabled: root.visible && root.ring === "ringing"
        onActivated: root.setup.silence()
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.visible
        onActivated: {
            if (root.ring === "ringing")
                root.setup.silence()
            else
                root.dismiss()
        }
    }

    Timer {
        interval: 300
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: {
            const inputs = root.setup.inputs
            root.core.probe("audio-assistant", {
                step: root.step,
                ring: root.ring,
                output: root.setup.outputIndex,
                outputs: root.outputCount,
                input: root.setup.inputIndex,
                heard: inputs.map(d => !!d.heard),
                silent: inputs.map(d => !!d.silent),
                muted: root.setup.anyMuted,
                hint: root.setup.micHint,
                noOutput: root.setup.noOutputHeard,
                voice: root.phase,
                voiceHeard: root.setup.voiceHeard,
                ringButton: root.at(ringButton),
                yes: root.at(yesButton),
                no: root.at(noButton),
                next: root.at(primaryButton),
                back: root.at(backButton),
                later: root.at(laterButton),
                unmute: root.firstUnmute(),
                replay: root.at(replayButton),
                again: root.at(againButton),
                cards: inputs.map((d, i) => root.at(cards.itemAt(i)))
            })
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: qsTr("Audio setup")
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                color: Theme.text
            }
            IconButton {
                iconName: "close"
                diameter: 34
                fill: Theme.surfaceSunken
                Accessible.name: qsTr("Close")
                onClicked: root.dismiss()
            }
        }

        Row {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 16
            spacing: 8

            Repeater {
                model: [qsTr("Speaker"), qsTr("Microphone"), qsTr("Voice test")]

                Row {
                    id: entry

                    required property int index
                    required property string modelData
                    readonly property int n: index + 1

                    spacing: 8

                    Rectangle {
                        width: 22
                        height: 22
                        radius: 11
                        anchors.verticalCenter: parent.verticalCenter
                        color: root.step > entry.n ? Theme.successFill
                             : root.step === entry.n ? Theme.accentFill : Theme.surfaceSunken

                        Text {
                            anchors.centerIn: parent
                            text: root.step > entry.n ? "✓" : String(entry.n)
                            font.pixelSize: 12
                            font.bold: true
                            color: root.step >= entry.n ? Theme.textOnFill : Theme.textSecondary
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData
                        textFormat: Text.PlainText
                        font.bold: root.step === entry.n
                        color: root.step === entry.n ? Theme.text : Theme.textSecondary
                    }
                    Rectangle {
                        visible: entry.n < 3
                        width: 28
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.divider
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        Flickable {
            id: stepArea

            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: pages.implicitHeight + 40
            contentHeight: pages.implicitHeight + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: pages

                x: 20
                y: 20
                width: stepArea.width - 40
                spacing: 0

                // Step 1: the speaker.
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: root.step === 1
                    spacing: 12

                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Let's find where you will hear your calls and the ring. Play the ring, then tell us if you hear it.")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.text
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12

                        Text {
                            text: qsTr("Output")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                        }
                        Chooser {
                            Layout.fillWidth: true
                            model: (root.setup?.outputs ?? []).map(
                                       o => String(o.description ?? "") + (o.default ? qsTr(" (default)") : ""))
                            valueIndex: root.setup?.outputIndex ?? -1
                            Accessible.name: qsTr("Output")
                            onActivated: (i) => {
                                root.setup.chooseOutput(i)
                            }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: root.outputCount === 0
                        text: qsTr("No audio output was found. Plug in a headset or speakers.")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.danger
                    }
                    RowLayout {
                        spacing: 12

                        PrimaryButton {
                            id: ringButton
                            enabled: root.outputCount > 0
                            text: root.ring === "ringing" ? qsTr("Pause")
                                : root.ring === "paused" ? qsTr("Resume") : qsTr("Play the ring")
                            onClicked: root.setup.toggleRing()
                        }
                        Text {
                            visible: root.ring === "ringing"
                            text: qsTr("Space or Escape silences it.")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textSecondary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: root.ring !== "idle"
                        spacing: 8

                        Text {
                            text: qsTr("Do you hear the ring?")
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.text
                        }
                        RowLayout {
                            spacing: 12

                            PrimaryButton {
                                id: yesButton
                                text: qsTr("Yes")
                                onClicked: root.setup.answerRing(true)
                            }
                            Button {
                                id: noButton
                                text: root.outputCount > 1 ? qsTr("No, try the next output") : qsTr("No")
                                onClicked: root.setup.answerRing(false)
                            }
                        }
                    }
                    Text {
                        visible: root.ring === "ended"
                        text: qsTr("The ring stopped after 2 minutes.")
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                    }
                    Hint {
                        visible: !!root.setup?.noOutputHeard
                        text: qsTr("None of the outputs could be heard. Check the system volume and that your headset or speakers are plugged in and turned on, then play the ring again.")
                    }
                }

                // Step 2: the microphone. Rows are keyed by the number of
                // inputs, not by the list, which is replaced at every level
                // report: they stay in place (hover, focus, a click under
                // way) and are made again only when the count changes.
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: root.step === 2
                    spacing: 10

                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Speak normally, for example count to ten. The microphone that hears you is chosen; click another one to choose it instead.")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.text
                    }
                    Repeater {
                        id: hints

                        model: root.inputCount

                        Hint {
                            id: muteHint

                            required property int index
                            readonly property var d: root.input(index)
                            property alias button: unmuteButton

                            visible: !!d.muted
                            tone: Theme.danger
                            text: qsTr("The microphone “%1” is muted.").arg(String(d.description ?? ""))

                            Button {
                                id: unmuteButton
                                text: qsTr("Unmute the microphone")
                                onClicked: root.setup.unmute(muteHint.index)
                            }
                        }
                    }
                    Repeater {
                        id: cards

                        model: root.inputCount

                        Rectangle {
                            id: card

                            required property int index
                            readonly property var d: root.input(index)
                            readonly property bool chosen: (root.setup?.inputIndex ?? -1) === index
                            readonly property string status: root.micStatus(d)

                            Layout.fillWidth: true
                            implicitHeight: cardColumn.implicitHeight + 20
                            radius: 8
                            color: chosen ? Theme.accentSoft : Theme.surfaceSunken
                            border.width: chosen ? 2 : 1
                            border.color: chosen ? Theme.accent : Theme.divider
                            activeFocusOnTab: true
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: String(d.description ?? "")
                            Accessible.checkable: true
                            Accessible.checked: chosen
                            Keys.onPressed: (event) => {
                                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                                        || event.key === Qt.Key_Enter) {
                                    root.setup.chooseInput(index)
                                    event.accepted = true
                                }
                            }

                            MouseArea {
                                anchors.fill: parent
                                onClicked: root.setup.chooseInput(card.index)
                            }
                            FocusRing { }

                            Column {
                                id: cardColumn

                                x: 12
                                y: 10
                                width: parent.width - 24
                                spacing: 8

                                RowLayout {
                                    width: parent.width
                                    spacing: 8

                                    Icon {
                                        name: card.d.muted ? "mic-off" : "mic"
                                        size: 18
                                        color: card.chosen ? Theme.accentSoftText : Theme.text
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: String(card.d.description ?? "") + (card.d.default ? qsTr(" (default)") : "")
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.bold: card.chosen
                                        color: card.chosen ? Theme.accentSoftText : Theme.text
                                    }
                                    Text {
                                        visible: card.status !== ""
                                        text: card.status
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        font.bold: true
                                        color: card.d.error || card.d.muted || card.d.silent ? Theme.danger : Theme.success
                                    }
                                }
                                Rectangle {
                                    id: track

                                    width: parent.width
                                    height: 8
                                    radius: 4
                                    color: Theme.keypadBg

                                    Rectangle {
                                        height: parent.height
                                        radius: 4
                                        width: track.width * Math.max(0, Math.min(1, Number(card.d.level ?? 0)))
                                        color: card.d.voice ? Theme.success : Theme.textSecondary

                                        Behavior on width {
                                            NumberAnimation { duration: 90 }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: root.inputCount === 0
                        text: qsTr("No microphone was found. Plug in a headset or a microphone.")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.danger
                    }
                    Hint {
                        visible: !!root.setup?.micHint
                        text: qsTr("We don't hear your voice yet. Check the mute key on your keyboard or on the headset cable, and that the headset is plugged in all the way.")
                    }
                }

                // Step 3: the voice test.
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: root.step === 3
                    spacing: 12

                    Text {
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: root.phaseLine(root.phase)
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 15
                        color: Theme.text
                    }
                    Wave {
                        id: wave

                        Layout.fillWidth: true
                        values: root.playback ? (root.setup?.peaks ?? []) : (root.setup?.liveLevels ?? [])
                        slots: root.playback ? 120 : 160
                        progress: root.phase === "playing" ? root.playProgress : root.phase === "done" ? 1 : -1
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: root.playback && !root.setup?.voiceHeard
                        text: qsTr("No voice was detected; these are the 4 seconds the microphone recorded.")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.warning
                    }
                    RowLayout {
                        visible: root.playback
                        spacing: 12

                        Button {
                            id: replayButton
                            text: qsTr("Play again")
                            onClicked: root.setup.replay()
                        }
                        Button {
                            id: againButton
                            text: qsTr("Start over")
                            onClicked: root.setup.restartVoice()
                        }
                    }
                    Button {
                        visible: root.phase === "error"
                        text: qsTr("Start over")
                        onClicked: root.setup.restartVoice()
                    }
                }

                // Step 4: the summary.
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: root.step === 4
                    spacing: 14

                    Text {
                        text: qsTr("Your audio is ready.")
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.bold: true
                        color: Theme.text
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 16
                        rowSpacing: 8

                        Text {
                            text: qsTr("Calls and ring")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                        }
                        Text {
                            id: outputValue
                            Layout.fillWidth: true
                            text: {
                                root.setup?.step
                                const name = root.setup?.outputName() ?? ""
                                return name !== "" ? name : qsTr("System default")
                            }
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.text
                        }
                        Text {
                            text: qsTr("Microphone")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                        }
                        Text {
                            id: inputValue
                            Layout.fillWidth: true
                            text: {
                                root.setup?.step
                                const name = root.setup?.inputName() ?? ""
                                return name !== "" ? name : qsTr("System default")
                            }
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.text
                        }
                        Text {
                            text: qsTr("Voice test")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                        }
                        Text {
                            id: voiceValue
                            Layout.fillWidth: true
                            text: root.setup?.voiceHeard ? qsTr("Your voice was recorded and played back.")
                                : (root.setup?.peaks ?? []).length > 0 ? qsTr("No voice detected.") : qsTr("Not done.")
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            color: root.setup?.voiceHeard ? Theme.success : Theme.warning
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("You can run this assistant again from Settings › Audio or from the Diagnostic page.")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.textSecondary
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 12

            FlatButton {
                id: laterButton
                visible: !!root.setup?.offered && root.step === 1
                text: qsTr("Later")
                onClicked: root.setup.later()
            }
            Item { Layout.fillWidth: true }
            Button {
                id: backButton
                visible: root.step === 2 || root.step === 3
                text: qsTr("Back")
                onClicked: root.setup.back()
            }
            PrimaryButton {
                id: primaryButton
                text: root.primaryText(root.step)
                onClicked: root.setup.next()
            }
        }
    }
}
