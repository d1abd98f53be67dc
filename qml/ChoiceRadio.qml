import QtQuick
import QtQuick.Controls.Basic
import OrKiv

// A radio button whose ring stands out from any panel of either theme: the
// Basic style draws it in the divider colour, which all but vanishes on the
// dark theme's panels.
RadioButton {
    palette.mid: Theme.textSecondary
}
