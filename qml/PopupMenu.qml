import QtQuick
import QtQuick.Controls.Basic
import OrKiv

// A menu whose entry under the keyboard or the pointer stands out from the
// rest in either theme: the style lit it in the surface colour, which all
// but vanishes on the menu's own background. It takes the colour of a
// pressed key, on which the menu's text reads as well as on the menu.
Menu {
    palette.light: Theme.keypadBgDown
    palette.midlight: Theme.keypadBgDown
}
