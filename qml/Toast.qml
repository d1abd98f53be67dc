import QtQuick
import OrKiv

// One short message over the window's bottom; a newer one replaces it.
Rectangle {
    id: root

    function show(message) {
        text.text = message
        opacity = 1
        timer.interval = Math.max(3500, 60 * message.length)
        timer.restart()
        Core.probe("toast", { text: message })
    }

    readonly property real maxTextWidth: parent.width - 96

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(text.implicitWidth, maxTextWidth) + 32
    height: text.height + 20
    radius: 20
    color: Theme.overlayBg
    opacity: 0
    visible: opacity > 0

    Behavior on opacity { NumberAnimation { duration: 180 } }

    Timer {
        id: timer
        onTriggered: root.opacity = 0
    }

    Text {
        id: text

        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.maxTextWidth)
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Theme.overlayText
    }
}
