import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// The dialer's rows under the call button: the line's state and the line
// picker, the callback hint, the caller-id chip and its menu, the
// new-voicemail banner and the links to forwarding and the phone features.
// Its texts belong to the dialer page's catalogue context.
Column {
    id: root

    required property var page
    readonly property var core: page.core
    readonly property var lines: core.lines || []
    readonly property bool picking: lines.length > 1 && core.lineOk
    property alias linePick: linePick
    property alias callerIdChip: callerIdChip
    property alias callerIdMenu: callerIdMenu
    property alias voicemailBanner: voicemailBanner
    property alias forwardLink: forwardLink
    property alias featuresLink: featuresLink

    function probeMenu() {
        if (!core.probing())
            return
        // The entries' list lays itself out lazily: positions are read after it did.
        if (callerIdMenu.contentItem && callerIdMenu.contentItem.forceLayout)
            callerIdMenu.contentItem.forceLayout()
        const items = []
        for (let i = 0; i < callerIdMenu.count; ++i) {
            const it = callerIdMenu.itemAt(i)
            items.push({ text: it.text, pos: page.centre(it) })
        }
        core.probe("caller-id-menu", { items: items })
    }

    spacing: 10

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: root.core.lineOk ? Theme.success : root.core.registration === "failed" ? Theme.danger : Theme.warning
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.picking
            text: { root.core.language; return root.core.lineStatus }
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: root.core.lineOk ? Theme.textSecondary : Theme.text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: linePick.visible
            text: qsTranslate("DialerPage", "Call from")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.textSecondary
        }
        Chooser {
            id: linePick

            function indexOf(account) {
                for (let i = 0; i < root.lines.length; ++i) {
                    if (root.lines[i].account === account)
                        return i
                }
                return -1
            }

            visible: root.picking
            implicitWidth: 220
            implicitHeight: 32
            focusPolicy: Qt.NoFocus
            model: root.lines
            textRole: "label"
            valueRole: "account"
            valueIndex: indexOf(root.page.callLine)
            Accessible.name: qsTranslate("DialerPage", "Line for this call")
            onActivated: (i) => {
                root.page.chosenLine = root.lines[i].account
                // Choosing wrote the index: follow the page's line again.
            }
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.lines.length > 1 && root.page.chosenLine === "" && root.page.proposedLine !== ""
        text: qsTranslate("DialerPage", "The line this number last called you on")
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textSecondary
    }

    AbstractButton {
        id: callerIdChip

        objectName: "callerIdChip"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.page.callerIds.length > 0
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        implicitHeight: 30
        implicitWidth: chipRow.implicitWidth + 24
        text: qsTranslate("DialerPage", "Call with: %1").arg(root.core.prettyNumber(root.page.callerIdShown))
        Accessible.name: text
        onClicked: callerIdMenu.popup(callerIdChip, 0, callerIdChip.height)

        background: Rectangle {
            radius: 15
            color: callerIdChip.hovered ? Theme.surfaceHover : Theme.accentSoft
        }
        contentItem: Item {
            Row {
                id: chipRow

                anchors.centerIn: parent
                spacing: 4

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: callerIdChip.text
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.accentSoftText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "▾"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.accentSoftText
                }
            }
        }

        PopupMenu {
            id: callerIdMenu

            // As wide as its longest entry: a number and its label are read whole.
            width: {
                let w = 200
                for (let i = 0; i < count; ++i) {
                    const item = itemAt(i)
                    if (item)
                        w = Math.max(w, item.implicitWidth + leftPadding + rightPadding)
                }
                const win = callerIdChip.Window.window
                return win ? Math.min(w, win.width - 16) : w
            }

            onOpened: Qt.callLater(root.probeMenu)
            onClosed: root.page.focusNumber()

            Instantiator {
                model: root.page.callerIds
                delegate: MenuItem {
                    required property var modelData

                    text: root.page.callerIdTitle(modelData)
                    font.bold: modelData.number === root.page.callerIdShown
                    onTriggered: root.page.chosenCallerId = modelData.number
                }
                onObjectAdded: (index, object) => callerIdMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => callerIdMenu.removeItem(object)
            }
        }
    }

    AbstractButton {
        id: voicemailBanner

        objectName: "voicemailBanner"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.core.voicemailNew > 0
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        implicitHeight: 40
        implicitWidth: bannerRow.implicitWidth + 28
        text: { root.core.language; return qsTranslate("DialerPage", "%n new voicemail(s)", "", root.core.voicemailNew) }
        Accessible.name: text
        onClicked: root.page.voicemailClicked()

        background: Rectangle {
            radius: 20
            color: voicemailBanner.hovered ? Theme.surfaceHover : Theme.accentSoft
        }
        contentItem: Item {
            Row {
                id: bannerRow

                anchors.centerIn: parent
                spacing: 8

                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "voicemail"
                    size: 18
                    color: Theme.accentSoftText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: voicemailBanner.text
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.accentSoftText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: { root.core.language; return qsTranslate("DialerPage", "Listen") }
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.underline: true
                    color: Theme.accentSoftText
                }
            }
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4

        DialerLink {
            id: forwardLink

            iconName: "forward"
            visible: (root.core.forwards || []).length > 0
            text: (root.core.forwards || []).some(f => f.mode === "internal" || f.mode === "external")
                  ? qsTranslate("DialerPage", "Forward on") : qsTranslate("DialerPage", "Call forwarding")
            onClicked: root.page.openForward("")
        }
        DialerLink {
            id: featuresLink

            iconName: "keypad"
            text: qsTranslate("DialerPage", "Phone features")
            onClicked: root.page.featuresRequested()
        }
    }
}
