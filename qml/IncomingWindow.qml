import QtQuick
import OrKiv

// One ringing call in a window of its own, outside the main window. It stays
// above the others, takes no keyboard focus, and closes once its call no
// longer rings.
Window {
    id: root

    property string callId: ""
    property var call: ({})
    property var core: typeof Core !== "undefined" ? Core : null
    property var alerts: typeof Alerts !== "undefined" ? Alerts : null

    // Re-reads the call's row; closes the window once the call left "incoming".
    function refresh() {
        const calls = core.calls
        for (let i = 0; i < calls.count; ++i) {
            const r = calls.item(i)
            if (r.call === callId) {
                call = r
                if (r.state !== "incoming")
                    close()
                return
            }
        }
        close()
    }

    // The keys that answer and decline from anywhere, as one hint line: only
    // keys the desktop really gave us, since this window never has the keyboard.
    function keysText() {
        const parts = []
        if (alerts && alerts.answerGlobal && alerts.answerKeys !== "")
            parts.push(qsTr("%1 answers").arg(alerts.answerKeys))
        if (alerts && alerts.declineGlobal && alerts.declineKeys !== "")
            parts.push(qsTr("%1 declines").arg(alerts.declineKeys))
        return parts.join("  ·  ")
    }

    // For the UI bench: what the card shows and where its buttons are.
    function report() {
        const at = (item) => {
            const p = item.mapToItem(null, item.width / 2, item.height / 2)
            return [Math.round(p.x), Math.round(p.y)]
        }
        core.probe("incoming-card", { call: callId, display: card.display, detail: card.detail,
                                      keys: card.keysText, h: height,
                                      answer: at(card.answerButton), decline: at(card.declineButton) })
    }

    width: 340
    height: Math.max(150, card.implicitHeight)
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    color: Theme.transparent
    title: qsTr("Incoming call")

    Timer {
        interval: 300
        repeat: true
        running: root.visible && root.core.probing()
        onTriggered: root.report()
    }

    Connections {
        target: root.core.calls
        function onDataChanged() { root.refresh() }
        function onCountChanged() { root.refresh() }
    }

    IncomingCard {
        id: card

        anchors.fill: parent
        // Numbers as the history writes them: "(514) 555-0142".
        display: root.core.nameOrNumber(root.call.display || "")
        number: root.core.prettyNumber(root.call.number || "")
        place: { root.core.placesRevision; return root.core.placeOf(root.call.number || "") }
        keysText: {
            if (root.alerts) {
                root.alerts.answerKeys
                root.alerts.declineKeys
                root.alerts.answerGlobal
                root.alerts.declineGlobal
            }
            return root.keysText()
        }
        onAnswer: {
            root.core.answer(root.callId)
            root.close()
        }
        onDecline: root.core.decline(root.callId)

    }
}
