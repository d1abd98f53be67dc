import QtQuick
import OrKiv

// The popup helper's one window: the incoming-call card of the call that the
// helper's Popup object has on show. It takes no keyboard focus and places
// itself each time it appears.
Window {
    id: root

    // In the corner of the desktop without its panels, or in its middle a
    // third of the way down; from the area's own origin, so that a top or
    // left panel does not cover the window.
    function place() {
        const area = Popup.availableArea()
        if (Popup.mode === "window_corner") {
            x = area.x + area.width - width - 24
            y = area.y + 24
        } else {
            x = area.x + Math.floor((area.width - width) / 2)
            y = area.y + Math.floor((area.height - height) / 3)
        }
    }

    function follow() {
        if (Popup.shown && !visible) {
            place()
            visible = true
        } else if (!Popup.shown && visible) {
            visible = false
        }
    }

    visible: false
    width: 340
    height: Math.max(150, card.implicitHeight)
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    color: Theme.transparent
    title: qsTranslate("IncomingPopup", "Incoming call")

    Component.onCompleted: follow()

    Connections {
        target: Popup
        function onChanged() { root.follow() }
    }

    IncomingCard {
        id: card

        anchors.fill: parent
        display: Popup.display
        number: Popup.number
        place: Popup.place
        keysText: Popup.keysText
        onAnswer: Popup.answer()
        onDecline: Popup.decline()
    }
}
