import QtQuick

// Keeps the control that holds the keyboard in view inside a scrolling page:
// Tab moves through the page's controls and the page follows, so the focus
// never sits on a control out of sight.
Item {
    id: root

    required property Flickable flickable
    property real margin: 12

    function reveal() {
        const w = root.Window.window
        const item = w ? w.activeFocusItem : null
        const f = flickable
        if (!item || !f.visible)
            return
        let p = item.parent
        while (p && p !== f.contentItem)
            p = p.parent
        if (!p)
            return
        const y = item.mapToItem(f.contentItem, 0, 0).y
        const top = f.originY
        const bottom = Math.max(top, f.originY + f.contentHeight - f.height)
        if (y - margin < f.contentY)
            f.contentY = Math.max(top, y - margin)
        else if (y + item.height + margin > f.contentY + f.height)
            f.contentY = Math.min(bottom, y + item.height + margin - f.height)
    }

    visible: false

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { Qt.callLater(root.reveal) }
    }
}
