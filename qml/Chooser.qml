import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// A drop-down list of choices. The chosen value ends with "…" when the box
// is too narrow for it, and shows whole in a tool tip; the list itself is
// at least as wide as its longest entry (up to the window's width) and stays
// inside the window, and its
// highlighted entry is drawn in the selection colours of the theme.
ComboBox {
    id: control

    // The widest entry's text, measured once the model changes.
    property real widestEntry: 0
    // The box's width that shows every entry whole.
    readonly property real fittingWidth: Math.ceil(widestEntry + leftPadding + rightPadding
                                                   + shown.leftPadding + shown.rightPadding + 2)
    // The entry that stands for the stored value; owners bind this instead
    // of currentIndex. ComboBox puts currentIndex back on the first entry
    // whenever its model is replaced (a language switch rebuilds every
    // translated list) and a binding on currentIndex is not evaluated again
    // then, so the chooser would show a value that is not stored. After a
    // choice the index follows the value again, which may still be the old
    // one when the change is refused.
    property var valueIndex

    function followValue() {
        if (valueIndex !== undefined)
            currentIndex = Qt.binding(() => control.valueIndex)
    }

    function measure() {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            metrics.text = textAt(i)
            widest = Math.max(widest, metrics.advanceWidth)
        }
        widestEntry = widest
    }

    hoverEnabled: true
    onCountChanged: Qt.callLater(measure)
    onModelChanged: {
        followValue()
        Qt.callLater(measure)
    }
    onActivated: Qt.callLater(followValue)
    Component.onCompleted: {
        followValue()
        measure()
    }

    TextMetrics {
        id: metrics
        font: control.font
    }

    ToolTip.visible: hovered && shown.truncated && !popup.visible
    ToolTip.delay: 500
    ToolTip.text: displayText

    contentItem: Text {
        id: shown

        // The box's own padding already keeps the text clear of the arrow.
        leftPadding: 10
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: control.palette.buttonText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    delegate: ItemDelegate {
        id: entry

        required property int index

        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        text: control.textAt(index)
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            font: entry.font
            color: entry.highlighted ? Theme.selectionText : entry.enabled ? Theme.text : Theme.textSecondary
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
        }
        background: Rectangle {
            color: entry.highlighted ? Theme.selection : Theme.transparent
        }
    }

    popup.width: Math.max(width, Math.min(widestEntry + 24 + 16,
                                          control.Window.window ? control.Window.window.width - 16 : width))
    // A box near the window's right edge opens its list leftwards, inside the window.
    popup.leftMargin: 8
    popup.rightMargin: 8
}
