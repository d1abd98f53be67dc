import QtQuick
import QtQuick.Layouts

// One line of text in a row layout: whole where the row has room, elided
// at the right where it has not. The layout's width hints are the text's
// own width in whole pixels, rounded up: a layout rounds a fractional width
// down, and the last letters of a name whose width ends in a fraction gave
// way to "…" beside blank room.
Text {
    readonly property int wholeWidth: Math.ceil(implicitWidth)

    Layout.minimumWidth: 0
    Layout.preferredWidth: wholeWidth
    Layout.maximumWidth: wholeWidth
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
}
