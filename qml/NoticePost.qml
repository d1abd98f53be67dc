import QtQuick
import QtQuick.Controls.Basic
import OrKiv

// One post of a notice's thread: the user's own posts on the right in the
// accent colour, every other post on the left. The text is plain and can be
// selected; the line under it says who wrote it, when, and what became of a
// request for the logs.
Item {
    id: post

    required property var modelData
    required property var page

    readonly property bool mine: modelData.from === "me"
    readonly property string shownText: page.textOf(modelData.text)
    readonly property bool bubbleShown: shownText !== ""
    readonly property string sender: modelData.from === "orvane" ? "Orvane"
        : mine ? qsTr("You")
        : modelData.name ? String(modelData.name) : qsTr("Someone else")
    readonly property string meta: {
        const parts = [sender]
        const at = page.when(modelData.at)
        if (at !== "")
            parts.push(at)
        if (modelData.logs === "sent")
            parts.push(qsTr("logs sent"))
        else if (modelData.logs === "declined")
            parts.push(qsTr("logs not sent"))
        return parts.join(" · ")
    }

    implicitHeight: (bubbleShown ? bubble.height + 2 : 0) + metaText.implicitHeight

    // The text's own width on one line per paragraph, to size the bubble.
    Text {
        id: measure
        visible: false
        text: post.shownText
        textFormat: Text.PlainText
        font.pixelSize: 13
    }

    Rectangle {
        id: bubble
        visible: post.bubbleShown
        anchors.right: post.mine ? parent.right : undefined
        anchors.left: post.mine ? undefined : parent.left
        width: Math.min(Math.ceil(measure.implicitWidth) + 24, post.width * 0.85)
        height: body.implicitHeight + 16
        radius: 12
        color: post.mine ? Theme.accentFill : Theme.surfaceSunken

        TextEdit {
            id: body
            x: 12
            y: 8
            width: parent.width - 24
            text: post.shownText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 13
            color: post.mine ? Theme.textOnFill : Theme.text
            selectionColor: Theme.selection
            selectedTextColor: Theme.selectionText
        }
    }

    Text {
        id: metaText
        y: post.bubbleShown ? bubble.height + 2 : 0
        width: post.width
        horizontalAlignment: post.mine ? Text.AlignRight : Text.AlignLeft
        text: post.meta
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.textSecondary
    }
}
