import QtQuick
import OrKiv

// Moves a view by a fixed distance per wheel notch (a touchpad by the exact
// distance of the fingers) instead of starting a slow flick.
WheelHandler {
    id: root

    required property Flickable flickable
    property real notch: 120

    signal scrolled()

    // The step for one wheel event; returns whether it was taken.
    function step(pixelDy, angleDy) {
        const dy = pixelDy !== 0 ? pixelDy : angleDy / 120 * notch
        if (dy === 0)
            return false
        const f = flickable
        const top = f.originY - f.topMargin
        const bottom = Math.max(top, f.originY + f.contentHeight + f.bottomMargin - f.height)
        f.cancelFlick()
        f.contentY = Math.min(bottom, Math.max(top, f.contentY - dy))
        scrolled()
        return true
    }

    target: null
    orientation: Qt.Vertical
    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
    onWheel: (event) => { event.accepted = step(event.pixelDelta.y, event.angleDelta.y) }
}
