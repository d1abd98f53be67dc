import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// A button drawn as its text alone, for the second action beside a main one
// ("Not now", "Cancel", "Change"). The style draws no box around a flat
// button, so the focus ring marks it when Tab brings the keyboard here.
Button {
    id: root

    flat: true

    FocusRing {
        control: root
        gap: 0
        radius: 6
    }
}
