import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// The column of current calls: one card per call, and above the cards what
// concerns the calls as a whole (the mute banner, the conference title and
// actions, the people in a server's room). It owns the clock of every card's
// timer and remembers whose card keypad takes the typed digits.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    readonly property var calls: core ? core.calls : null
    property real now: Date.now()
    property string dtmfCall: ""
    property int established: 0
    property int conference: 0
    property var mutedCalls: []
    readonly property bool micOff: !!core && !!core.mic && !!core.mic.muted
    readonly property bool server: !!core && core.confMode === "server"
    readonly property var others: (core && core.confParticipants ? core.confParticipants : []).filter(p => !p.self)
    readonly property bool mergeShown: established >= 2 && (server || conference < established)
    readonly property string title: server ? qsTr("Conference on the server (%1)").arg(others.length + 1)
        : conference >= 2 ? qsTr("Conference (%1)").arg(conference) : qsTr("Calls")
    readonly property string mutedText: !micOff ? qsTr("You are muted: nobody hears you.")
        : (core.mic.description || "") !== ""
        ? qsTr("The microphone \u201c%1\u201d is muted in the system: nobody hears you.").arg(core.mic.description)
        : qsTr("The microphone is muted in the system: nobody hears you.")
    property int lastCount: 0
    property bool followEnd: false
    readonly property alias list: list

    signal addCallRequested()
    signal smsRequested(string number)

    function recount() {
        let e = 0
        let c = 0
        const m = []
        let dtmfLive = false
        const n = calls ? calls.count : 0
        for (let i = 0; i < n; i++) {
            const r = calls.item(i)
            if (r.state === "established") {
                e++
                if (r.conference === true)
                    c++
                if (r.muted === true)
                    m.push(r.call)
            }
            if (r.state !== "ended" && r.call === dtmfCall)
                dtmfLive = true
        }
        established = e
        mutedCalls = m
        if (dtmfCall !== "" && !dtmfLive)
            dtmfCall = ""
        conference = server ? Math.max(c, others.length + 1) : c
    }

    function unmute() {
        if (micOff)
            core.unmuteMic()
        for (const id of mutedCalls)
            core.setMute(id, false)
    }

    // Shows the end of the list, but never scrolls the newest card's top
    // (who the call is with, its state and timer) out of sight when the
    // card grows taller than the list: its statistics or transfer opened.
    function toEnd() {
        const last = cards.count > 0 ? cards.itemAt(cards.count - 1) : null
        const end = Math.max(0, list.contentHeight - list.height)
        list.contentY = last ? Math.min(end, Math.max(0, last.y)) : end
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    // An item's box in window coordinates, [x, y, w, h], for the test probe.
    function box(item) {
        const p = item.mapToItem(null, 0, 0)
        return [Math.round(p.x), Math.round(p.y), Math.round(item.width), Math.round(item.height)]
    }

    color: Theme.surfaceSunken

    Component.onCompleted: recount()

    Connections {
        target: root.calls
        function onDataChanged() { root.recount() }
        function onCountChanged() { root.recount() }
    }
    Connections {
        target: root.core
        ignoreUnknownSignals: true
        function onConfChanged() { root.recount() }
    }

    Timer {
        interval: 1000
        repeat: true
        running: root.visible && !!root.calls && root.calls.count > 0
        onTriggered: root.now = Date.now()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        Rectangle {
            id: banner

            Layout.fillWidth: true
            visible: root.micOff || root.mutedCalls.length > 0
            implicitHeight: bannerContent.implicitHeight + 20
            radius: Theme.radius
            color: Theme.dangerFill

            ColumnLayout {
                id: bannerContent

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    Icon {
                        name: "mic-off"
                        size: 22
                        color: Theme.textOnFill

                        SequentialAnimation on opacity {
                            running: banner.visible
                            loops: Animation.Infinite
                            NumberAnimation { to: 0.35; duration: 700 }
                            NumberAnimation { to: 1; duration: 700 }
                        }
                    }
                    Text {
                        id: bannerText
                        Layout.fillWidth: true
                        text: root.mutedText
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        font.bold: true
                        color: Theme.textOnFill
                    }
                }
                Button {
                    id: unmuteButton
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("Unmute")
                    icon.source: Theme.icons + "mic.svg"
                    onClicked: root.unmute()
                }
            }
        }

        Text {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.bold: true
            color: Theme.text
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8

            Button {
                id: addButton
                text: qsTr("Add call")
                icon.source: Theme.icons + "plus.svg"
                onClicked: root.addCallRequested()
            }
            Button {
                id: mergeButton
                visible: root.mergeShown
                text: qsTr("Merge")
                icon.source: Theme.icons + "merge.svg"
                onClicked: root.core.mergeCalls()
            }
            Button {
                id: endButton
                visible: root.conference >= 2 || root.server
                text: qsTr("End conference")
                onClicked: root.core.endConference()
            }
        }

        Text {
            id: hint
            Layout.fillWidth: true
            visible: root.mergeShown
            text: root.conference >= 2 ? qsTr("Join adds a call to the conference.")
                                       : qsTr("Merge puts everyone in one conference.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: root.server && root.others.length > 0
            spacing: 4

            Repeater {
                id: room
                model: root.server ? root.others : []

                Rectangle {
                    id: person

                    required property var modelData
                    readonly property string name: modelData.name || ""
                    readonly property Item removeButton: removeButton

                    Layout.fillWidth: true
                    implicitHeight: 40
                    radius: 8
                    color: Theme.surface

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.right: removeButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: person.name !== "" ? person.name : qsTr("Participant")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.text
                    }
                    IconButton {
                        id: removeButton
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        diameter: 30
                        iconName: "hangup"
                        fill: Theme.dangerFill
                        tint: Theme.textOnFill
                        Accessible.name: qsTr("Remove %1").arg(person.name)
                        onClicked: root.core.removeParticipant(person.modelData.id)
                    }
                }
            }
        }

        // Every card stays made while its row lasts (a list view would drop
        // the cards scrolled out of sight, and with them their open keypad,
        // statistics and transfer field).
        Flickable {
            id: list

            readonly property int count: cards.count

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: cardColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            onCountChanged: {
                if (count > root.lastCount)
                    root.followEnd = true
                root.lastCount = count
                if (root.followEnd)
                    Qt.callLater(root.toEnd)
            }
            onContentHeightChanged: if (root.followEnd) Qt.callLater(root.toEnd)
            onMovementStarted: root.followEnd = false

            WheelScroll {
                flickable: list
                onScrolled: root.followEnd = false
            }
            FocusInView { flickable: list }

            // Always shown while cards lie out of view, so a held card scrolled
            // away leaves a sign; its handle stands out from the column.
            ScrollBar.vertical: ScrollBar {
                id: bar
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                // The style draws the handle at three-quarter opacity.
                palette.mid: Theme.textSecondary
                palette.dark: Theme.text
            }

            Column {
                id: cardColumn

                // The scroll bar lies over the cards' right edge: taking its
                // width from them would wrap their row of buttons.
                width: list.width
                spacing: 10

                Repeater {
                    id: cards
                    model: root.calls

                    // A wrapper: the card's own required "call" would also take the role of that name.
                    delegate: Item {
                        id: slot

                        required property var model
                        // Kept apart: once the row is gone its roles can no longer be read.
                        readonly property string callId: model.call || ""

                        width: cardColumn.width
                        height: card.implicitHeight

                        Component.onDestruction: {
                            if (root.dtmfCall !== "" && root.dtmfCall === callId)
                                root.dtmfCall = ""
                        }

                        CallCard {
                            id: card

                            width: parent.width
                            core: root.core
                            call: slot.model
                            now: root.now
                            conferenceExists: root.conference >= 2
                            onSmsRequested: (number) => root.smsRequested(number)
                            onKeypadToggled: (open) => {
                                if (open)
                                    root.dtmfCall = slot.callId
                                else if (root.dtmfCall === slot.callId)
                                    root.dtmfCall = ""
                            }
                        }
                    }
                }
            }
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: {
            const people = []
            for (let i = 0; i < room.count; i++) {
                const r = room.itemAt(i)
                if (r)
                    people.push({ id: r.modelData.id, name: r.name, remove: root.centre(r.removeButton),
                                  removeName: r.removeButton.Accessible.name })
            }
            root.core.probe("calls-panel", {
                established: root.established, conference: root.conference, add: root.centre(addButton),
                muted: banner.visible ? bannerText.text : null,
                unmute: banner.visible ? root.centre(unmuteButton) : null,
                merge: root.centre(mergeButton), end: root.centre(endButton),
                // Further keys of the test bench.
                title: root.title, hint: hint.visible ? hint.text : null, dtmfCall: root.dtmfCall,
                mutedCalls: root.mutedCalls, room: people, count: list.count, followEnd: root.followEnd,
                contentY: Math.round(list.contentY), atEnd: list.atYEnd, atStart: list.atYBeginning,
                listAt: root.centre(list), now: root.now,
                bar: bar.policy === ScrollBar.AlwaysOn && bar.contentItem ? root.box(bar.contentItem) : null
            })
        }
    }
}
