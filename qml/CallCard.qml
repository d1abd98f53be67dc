import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// One call in the calls panel: who it is with, its state in words with a
// running timer, and the actions that fit the state. It shows only what its
// row says: a press goes to the core and the row brings back the outcome.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var voicemailStore: typeof Voicemail !== "undefined" ? Voicemail : null
    required property var call
    property bool conferenceExists: false
    property real now: Date.now()

    readonly property string callId: call.call || ""
    readonly property string state_: call.state || ""
    readonly property bool live: state_ === "established"
    readonly property bool held: !!call.on_hold
    readonly property bool inConf: !!call.conference && conferenceExists
    readonly property bool isVoicemail: call.voicemail === true
    readonly property bool muted: !!call.muted
    readonly property string shownName: {
        const name = call.display_name || ""
        const number = call.display_number || ""
        if (!isVoicemail && (name !== "" || number !== ""))
            return name !== "" ? name : core ? core.displayFor(number, "") : number
        return call.display || ""
    }
    readonly property string shownNumber: !isVoicemail && (call.display_number || "") !== ""
        ? call.display_number : call.number || ""
    // Numbers are written as the history writes them: "(514) 555-0142".
    readonly property string titleShown: core ? core.nameOrNumber(shownName) : shownName
    readonly property string numberShown: core ? core.prettyNumber(shownNumber) : shownNumber
    // The spam mark of the row; a row without one reads the bridge's lists.
    readonly property string spam: {
        if (call.spam !== undefined)
            return call.spam || ""
        if (!core || typeof core.spamOf !== "function")
            return ""
        void core.spamRevision
        return core.spamOf(call.number || "") || ""
    }
    readonly property string place: {
        if (isVoicemail || !core || shownNumber === "")
            return ""
        void core.placesRevision
        return core.placeOf(shownNumber) || ""
    }
    readonly property string stateText: {
        switch (state_) {
        case "incoming": return qsTr("Incoming call")
        case "outgoing": return qsTr("Calling\u2026")
        case "ringing":
        case "early": return qsTr("Ringing\u2026")
        case "established":
            if (held)
                return qsTr("On hold")
            if (!!call.remote_hold)
                return qsTr("Put on hold by the other party")
            return core ? core.formatDuration(seconds, core.language) : ""
        case "ended":
            return core ? core.endReason(call.code || 0, call.reason || "", core.language) : ""
        }
        return state_
    }
    readonly property int seconds: {
        const at = Number(call.established_at || 0)
        return at ? Math.max(0, Math.floor((now - at) / 1000)) : 0
    }
    // The detail line: the number and the place (when shown), then the state.
    readonly property string detailLead: {
        const parts = []
        if (shownNumber !== shownName && numberShown !== titleShown)
            parts.push(numberShown)
        if (place !== "")
            parts.push(place)
        return parts.join("  \u00b7  ")
    }
    readonly property string detail: detailLead !== "" ? detailLead + "  \u00b7  " + stateText : stateText

    // Who left the voicemail message that plays now.
    readonly property string vmNumber: String(call.display_number || "").replace(/[^0-9+*#]/g, "")
    readonly property string vmName: (call.display_name || "") !== "" ? call.display_name
        : vmNumber !== "" && core ? core.displayFor(vmNumber, "") : ""
    readonly property string vmCaller: {
        const number = core ? core.prettyNumber(vmNumber) : vmNumber
        const name = core && vmName !== "" ? core.nameOrNumber(vmName) : vmName
        return name !== "" && number !== "" && name !== number ? name + "  \u00b7  " + number
                                                               : name !== "" ? name : number
    }

    // Transfer target and suggestions.
    readonly property string xferExtension: {
        const t = xferTo.text.trim()
        return /^[0-9]{1,32}$/.test(t) ? t : ""
    }
    readonly property var xferMatches: {
        const q = xferTo.text.trim()
        const contacts = core ? core.contacts : null
        const out = []
        if (!contacts)
            return out
        if (q === "") {
            // read by the bridge: a row by row walk here would turn every
            // row of a large book into a script object as the card is made
            void contacts.count
            return core.directoryNumbers(6) || []
        }
        void contacts.count
        const hits = core.searchContacts(q, 5) || []
        for (let i = 0; i < hits.length && out.length < 4; i++) {
            if (hits[i].number !== q)
                out.push({ name: hits[i].name || "", number: hits[i].number || "" })
        }
        return out
    }

    // The park slots the telephone system reports, and the one the button uses.
    readonly property var parks: (core && core.keys ? core.keys : []).filter(k => k.mode === "park")
    readonly property var key: parks.length === 0 ? null : parks.find(k => free(k)) || parks[0]
    readonly property bool usable: key !== null && free(key)

    property bool keypadShown: false
    property bool statsShown: false
    property bool xferShown: false

    signal keypadToggled(bool open)
    signal smsRequested(string number)

    function free(k) {
        return !!k && (k.state === "idle" || k.state === "parked")
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    // The centre of a round button's disc, not of the disc with its caption.
    function disc(button) {
        if (!button || !button.visible)
            return null
        const p = button.mapToItem(null, button.width / 2, button.diameter / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function transferTyped() {
        if (!xferGo.enabled)
            return
        core.transfer(callId, xferTo.text)
        xferTo.text = ""
        xferShown = false
    }

    function transferToVoicemail() {
        if (!xferVm.enabled)
            return
        voicemailStore.transferToVoicemail(callId, xferExtension)
        xferTo.text = ""
        xferShown = false
    }

    function park() {
        if (!usable)
            core.notice(qsTr("The park isn't available right now, so the call stays here: a parked call couldn't be taken back."))
        else if (parks.length > 1)
            parkMenu.popup()
        else
            core.pressKey(key.slot, callId)
    }

    function parkEntry(k) {
        const label = (k.label || "") !== "" ? k.label : qsTr("Park")
        return k.state === "parked" ? label + "  \u00b7  " + qsTr("a call is waiting") : label
    }

    component CallButton: IconButton {
        diameter: 42
    }

    radius: Theme.radius
    color: Theme.surface
    border.width: live && !held ? 2 : 1
    border.color: live && !held ? Theme.accent : Theme.divider
    implicitHeight: column.implicitHeight + 28

    ColumnLayout {
        id: column

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                color: root.inConf ? Theme.activeFill : Theme.accentSoft

                Text {
                    anchors.centerIn: parent
                    text: (root.shownName !== "" ? root.shownName : "?").charAt(0).toUpperCase()
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    color: root.inConf ? Theme.textOnFill : Theme.accentSoftText
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Text {
                    id: titleText
                    Layout.fillWidth: true
                    text: root.core && root.core.confRoomCall !== "" && root.core.confRoomCall === root.callId
                        ? qsTr("Conference on the server") : root.titleShown
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.text
                }
                // The state ("On hold", the timer) is what the line is for: in a
                // narrow card the number and the place give way to it.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    WholeText {
                        id: detailLeadText
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: root.detailLead
                        font.pixelSize: 12
                        color: detailText.color
                    }
                    WholeText {
                        id: detailText
                        Layout.fillWidth: true
                        Layout.minimumWidth: wholeWidth
                        Layout.maximumWidth: Number.POSITIVE_INFINITY
                        text: root.detailLead !== "" ? "  \u00b7  " + root.stateText : root.stateText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 12
                        color: root.held ? Theme.warning : Theme.textSecondary
                    }
                }
                SpamBadge {
                    Layout.topMargin: 3
                    kind: root.spam
                }
            }
        }
        // Where the title or the number and place give way in a narrow card,
        // they are shown whole here, across the card's width, a line each.
        Text {
            id: wholeCaller
            objectName: "wholeCaller"
            Layout.fillWidth: true
            Layout.topMargin: -4
            visible: titleText.truncated || detailLeadText.truncated
            text: [titleText.text, root.detailLead].filter(t => t !== "").join("\n")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }

        // The call goes on without a device: which one, and for a few seconds
        // after it came back, that it works again
        Text {
            id: audioDeviceText
            readonly property bool failed: !!root.call.mic_failed || !!root.call.speaker_failed
            readonly property bool back: (root.call.audio_back || "") !== ""
                && root.now - (root.call.audio_back_at || 0) < 5000
            Layout.fillWidth: true
            visible: text !== ""
            text: root.state_ === "ended" ? ""
                : root.call.mic_failed && root.call.speaker_failed ? qsTr("Microphone and speaker not working")
                : root.call.mic_failed ? qsTr("Microphone not working")
                : root.call.speaker_failed ? qsTr("Speaker not working")
                : back && root.call.audio_back === "microphone" ? qsTr("Microphone working again")
                : back ? qsTr("Speaker working again") : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            font.bold: failed
            color: failed ? Theme.warning : Theme.textSecondary
        }

        Rectangle {
            id: vmRow
            Layout.fillWidth: true
            visible: root.isVoicemail && root.state_ !== "ended" && (root.vmNumber !== "" || root.vmName !== "")
            implicitHeight: vmContent.implicitHeight + 16
            radius: 8
            color: Theme.accentSoft

            RowLayout {
                id: vmContent
                anchors.fill: parent
                anchors.margins: 8
                anchors.leftMargin: 12
                spacing: 10

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    Text {
                        text: qsTr("Message from")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.accentSoftText
                    }
                    Text {
                        id: vmCallerText
                        Layout.fillWidth: true
                        text: root.vmCaller
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.text
                    }
                }
                PrimaryButton {
                    id: callBack
                    visible: root.vmNumber.length >= 2
                    text: qsTr("Call back")
                    onClicked: root.core.callBackFrom(root.callId, root.vmNumber)
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            visible: root.state_ === "incoming"
            spacing: 24

            IconButton {
                id: declineButton
                iconName: "hangup"
                fill: Theme.dangerFill
                tint: Theme.textOnFill
                caption: qsTr("Decline")
                onClicked: root.core.decline(root.callId)
            }
            IconButton {
                id: answerButton
                iconName: "phone"
                fill: Theme.successFill
                tint: Theme.textOnFill
                caption: qsTr("Answer")
                onClicked: root.core.answer(root.callId)
            }
        }

        // The buttons wrap into as many columns as fit, but never so that
        // one button (the hang-up, the last one) is left alone on a row.
        Grid {
            id: actions

            Layout.alignment: Qt.AlignHCenter
            visible: root.live
            columns: {
                const widths = []
                for (let i = 0; i < children.length; ++i) {
                    if (children[i].visible)
                        widths.push(children[i].implicitWidth)
                }
                const n = widths.length
                for (let c = n; c > 1; --c) {
                    let total = (c - 1) * columnSpacing
                    for (let k = 0; k < c; ++k) {
                        let w = 0
                        for (let j = k; j < n; j += c)
                            w = Math.max(w, widths[j])
                        total += w
                    }
                    if (total <= column.width && (n % c !== 1 || c === 2))
                        return c
                }
                return 1
            }
            columnSpacing: 10
            rowSpacing: 10
            horizontalItemAlignment: Grid.AlignHCenter

            CallButton {
                id: muteButton
                iconName: root.muted ? "mic-off" : "mic"
                caption: root.muted ? qsTr("Unmute") : qsTr("Mute")
                fill: root.muted ? Theme.dangerFill : Theme.accentSoft
                tint: root.muted ? Theme.textOnFill : Theme.text
                onClicked: root.core.setMute(root.callId, !root.muted)
            }
            CallButton {
                id: holdButton
                visible: !root.inConf || root.held
                iconName: root.held ? "play" : "pause"
                caption: root.held ? qsTr("Resume") : qsTr("Hold")
                active: root.held
                onClicked: root.core.setHold(root.callId, !root.held)
            }
            CallButton {
                id: keypadButton
                iconName: "keypad"
                caption: qsTr("Keypad")
                active: root.keypadShown
                onClicked: {
                    root.keypadShown = !root.keypadShown
                    root.keypadToggled(root.keypadShown)
                }
            }
            CallButton {
                id: transferButton
                visible: !root.inConf
                iconName: "transfer"
                caption: qsTr("Transfer")
                active: root.xferShown
                onClicked: {
                    root.xferShown = !root.xferShown
                    // The number typed next is the transfer's target, never
                    // the dialer's.
                    if (root.xferShown)
                        xferTo.forceActiveFocus()
                }
            }
            CallButton {
                id: smsButton
                visible: !!root.core && root.core.smsEnabled === true && !root.inConf && !root.isVoicemail
                         && root.core.spamReportable(root.call.number || "")
                iconName: "chat"
                caption: qsTr("Text")
                onClicked: root.smsRequested(root.call.number || "")
            }
            CallButton {
                id: parkButton
                visible: root.key !== null && !root.inConf && !root.held
                opacity: root.usable ? 1 : 0.4
                iconName: "park"
                caption: qsTr("Park")
                ToolTip.visible: hovered
                ToolTip.delay: 300
                ToolTip.text: root.usable ? qsTr("The call waits in the park; you or a colleague take it back from Keys")
                                          : qsTr("The park isn't available: the call couldn't be taken back")
                onClicked: root.park()
            }
            CallButton {
                id: splitButton
                visible: root.inConf
                iconName: "split"
                caption: qsTr("Split")
                onClicked: root.core.splitCall(root.callId)
            }
            CallButton {
                id: joinButton
                visible: !root.inConf && root.conferenceExists
                iconName: "merge"
                caption: qsTr("Join")
                onClicked: root.core.addToConference(root.callId)
            }
            CallButton {
                id: statsButton
                iconName: "stats"
                caption: qsTr("Statistics")
                active: root.statsShown
                onClicked: root.statsShown = !root.statsShown
            }
            CallButton {
                id: hangupButton
                iconName: "hangup"
                caption: qsTr("Hang up")
                fill: Theme.dangerFill
                tint: Theme.textOnFill
                onClicked: root.core.hangup(root.callId)
            }
        }

        CallStats {
            id: stats
            Layout.fillWidth: true
            visible: root.statsShown
            core: root.core
            callId: root.callId
        }

        IconButton {
            id: cancelButton
            Layout.alignment: Qt.AlignHCenter
            visible: root.state_ === "outgoing" || root.state_ === "ringing" || root.state_ === "early"
            iconName: "hangup"
            fill: Theme.dangerFill
            tint: Theme.textOnFill
            caption: qsTr("Cancel")
            onClicked: root.core.hangup(root.callId)
        }

        Keypad {
            id: keypad
            Layout.alignment: Qt.AlignHCenter
            visible: root.keypadShown
            keySize: 46
            onKeyPressed: (k) => root.core.sendDtmf(root.callId, k)
            onZeroHeld: root.core.sendDtmf(root.callId, "0")
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: root.xferShown
            spacing: 6

            RowLayout {
                Layout.fillWidth: true

                TextField {
                    id: xferTo
                    objectName: "xferTo"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Transfer to\u2026 (number)")
                    onAccepted: root.transferTyped()
                }
                Button {
                    id: xferGo
                    objectName: "xferGo"
                    text: qsTr("Transfer")
                    enabled: xferTo.text.trim() !== ""
                    onClicked: root.transferTyped()
                }
            }
            Button {
                id: xferVm
                objectName: "transferToVoicemail"
                Layout.fillWidth: true
                icon.source: Theme.icons + "voicemail.svg"
                text: qsTr("To the voicemail of %1").arg(root.xferExtension !== "" ? root.xferExtension : "\u2026")
                enabled: root.xferExtension !== ""
                onClicked: root.transferToVoicemail()
            }
            Repeater {
                id: suggestions
                model: root.xferShown ? root.xferMatches : []

                ItemDelegate {
                    required property var modelData
                    Layout.fillWidth: true
                    text: modelData.name + "  \u00b7  " + modelData.number
                    contentItem: Text {
                        text: parent.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.text
                    }
                    onClicked: xferTo.text = modelData.number

                    FocusRing {
                        gap: 0
                        radius: 4
                    }
                }
            }
        }
    }

    PopupMenu {
        id: parkMenu

        Instantiator {
            model: root.parks
            delegate: MenuItem {
                required property var modelData
                text: root.parkEntry(modelData)
                enabled: root.free(modelData)
                onTriggered: root.core.pressKey(modelData.slot, root.callId)
            }
            onObjectAdded: (index, object) => parkMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => parkMenu.removeItem(object)
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: {
            const items = []
            for (let i = 0; i < parkMenu.count; i++)
                items.push(parkMenu.itemAt(i))
            const rows = []
            for (let i = 0; i < suggestions.count; i++)
                rows.push(root.centre(suggestions.itemAt(i)))
            root.core.probe("call-card", {
                call: root.callId, state: root.state_, held: root.held, conference: root.inConf,
                hold: root.disc(holdButton), split: root.disc(splitButton), mute: root.disc(muteButton),
                join: root.disc(joinButton), hangup: root.disc(hangupButton), keypad: root.disc(keypadButton),
                transfer: root.disc(transferButton), park: root.disc(parkButton), sms: root.disc(smsButton),
                stats: root.disc(statsButton), muted: root.muted, parkUsable: root.usable,
                parks: root.parks.length, xferList: root.xferMatches.map(m => m.name),
                xferField: root.centre(xferTo), xferVoicemail: root.centre(xferVm),
                xferVoicemailEnabled: xferVm.enabled, report: root.centre(stats.reportButton),
                reported: stats.reported, title: root.shownName, spam: root.spam,
                vmCaller: vmRow.visible ? root.vmCaller : null, vmCallBack: root.centre(callBack),
                // Further keys of the test bench.
                titleText: titleText.text, detail: root.detail, detailColor: String(detailText.color),
                stateCut: detailText.truncated || detailText.width < detailText.implicitWidth - 0.5,
                border: [root.border.width, String(root.border.color)], decline: root.disc(declineButton),
                answer: root.disc(answerButton), cancel: root.disc(cancelButton), xferGo: root.centre(xferGo),
                xferGoEnabled: xferGo.enabled, xferText: xferTo.text, xferShown: root.xferShown,
                xferVoicemailText: xferVm.text, xferRows: rows, keypadShown: root.keypadShown,
                parkOpacity: parkButton.opacity, parkTip: parkButton.ToolTip.text,
                parkMenu: !parkMenu.visible ? null : items.map(m => ({ text: m.text, enabled: m.enabled,
                                                                       at: root.centre(m) })),
                quality: stats.qualityText(stats.last), statsShown: root.statsShown,
                statsCodec: stats.textOr(stats.last.codec), graphs: stats.samples.length > 1,
                holdCaption: holdButton.caption, holdActive: holdButton.active,
                muteCaption: muteButton.caption, avatarConf: root.inConf
            })
        }
    }
}
