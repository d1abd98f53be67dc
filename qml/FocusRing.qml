import QtQuick
import OrKiv

// The keyboard's place: a ring around the control that Tab or Backtab
// brought the keyboard to, never after a click. The controls the program
// draws itself mark it with this one ring (the style's own fields, choosers,
// switches and plain buttons keep the style's focus border). It is drawn
// `gap` pixels outside its parent, in the focus colour with a hairline of
// the surface colour inside it, so that it stands out on the light pages
// and on the dark rail of either theme, whatever the control's own fill.
Rectangle {
    id: ring

    // The control whose keyboard focus it shows: a Quick Control while its
    // focus came from the keyboard (visualFocus), any other item while it
    // holds the keyboard (such an item takes it from Tab only).
    property Item control: parent
    property real gap: 3
    readonly property bool keyboard: !!control
        && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -gap
    visible: keyboard
    radius: (parent && parent.radius !== undefined ? parent.radius : 0) + gap
    color: Theme.transparent
    border.width: 2
    border.color: Theme.inputBorderFocus

    Rectangle {
        anchors.fill: parent
        anchors.margins: ring.border.width
        radius: Math.max(0, ring.radius - ring.border.width)
        color: Theme.transparent
        border.width: 1
        border.color: Theme.surface
    }
}
