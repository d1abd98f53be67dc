import QtQuick
import QtQuick.Controls.Basic
import OrKiv

// A text area of a form or a message box: Tab and Backtab move on to the
// next and the previous control, as from every other field, instead of
// typing a tab that keeps the keyboard inside the area for good. The focus
// ring marks it on its edge (a scroll view around it clips what stands
// outside) when Tab brings the keyboard here.
TextArea {
    id: root

    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

    FocusRing {
        control: root
        gap: 0
        radius: 4
    }
}
