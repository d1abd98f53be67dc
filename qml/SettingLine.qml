import QtQuick
import QtQuick.Layouts

// A setting's label and its control: the label on the left taking the free
// width, the control on the right. When the row is too narrow to leave the
// label its text on one line (or 160 px of a longer one) beside the control,
// as beside the calls column in a small window, the control goes under the
// label instead, so that neither is squeezed.
GridLayout {
    id: line

    // The width the label's text needs on one line.
    property real labelWidth: 0
    // The control's width beside the label.
    property real controlWidth: 0
    readonly property bool stacked: width - controlWidth - columnSpacing < Math.min(labelWidth, 160)

    width: parent ? parent.width : implicitWidth
    columns: stacked ? 1 : 2
    columnSpacing: 10
    rowSpacing: 6
}
