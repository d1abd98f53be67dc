import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The phone system's star-code features, one click from the dialer. Every
// entry closes the dialog before it acts, so a caller-id question raised by a
// feature code is never hidden behind it.
Dialog {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null

    signal forwardRequested()
    signal voicemailRequested()

    component Item_: AbstractButton {
        id: entry

        property string iconName: ""
        property string title: ""
        property string explain: ""

        width: parent ? parent.width : implicitWidth
        hoverEnabled: true
        implicitHeight: content.implicitHeight + 16
        text: title
        Accessible.name: title

        background: Rectangle {
            radius: 8
            color: entry.hovered ? Theme.surfaceHover : Theme.transparent
        }
        contentItem: Item {
            Row {
                id: content

                anchors.verticalCenter: parent.verticalCenter
                x: 8
                width: parent.width - 16
                spacing: 14

                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.iconName
                    size: 22
                    color: Theme.accent
                }
                Column {
                    width: parent.width - 22 - 14
                    spacing: 1

                    Text {
                        text: entry.title
                        textFormat: Text.PlainText
                        color: Theme.text
                        opacity: entry.enabled ? 1 : 0.5
                    }
                    Text {
                        width: parent.width
                        text: entry.explain
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pixelSize: 12
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    // Closes first, then acts.
    function act(f) {
        close()
        f()
    }

    function report() {
        const items = []
        for (const e of [take, forward, dnd, voicemail, hide, straight]) {
            if (!e.visible)
                continue
            const p = e.mapToItem(null, e.width / 2, e.height / 2)
            items.push({ title: e.title, enabled: e.enabled, pos: [Math.round(p.x), Math.round(p.y)] })
        }
        core.probe("features", { take: take.enabled, items: items })
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 520) : 520
    modal: true
    padding: 16
    title: qsTr("Phone features")
    standardButtons: Dialog.NoButton

    // Laid out by the time the entries are drawn.
    onOpened: Qt.callLater(report)

    Column {
        width: parent.width
        spacing: 2

        Item_ {
            id: take
            iconName: "phone"
            title: qsTr("Take my call here")
            explain: qsTr("Brings your call from your desk phone or another computer to this one, without ringing (*11).")
            enabled: !!root.core.callElsewhere.account
            onClicked: {
                const account = root.core.callElsewhere.account
                root.act(() => root.core.takeCallHere(account))
            }
        }
        Item_ {
            id: forward
            iconName: "forward"
            title: qsTr("Call forwarding")
            explain: qsTr("Send your calls to another number or extension.")
            visible: (root.core.forwards || []).length > 0
            onClicked: root.act(() => root.forwardRequested())
        }
        Item_ {
            id: dnd
            iconName: "bell-off"
            title: root.core.dnd ? qsTr("Turn Do not disturb off") : qsTr("Turn Do not disturb on")
            explain: qsTr("Calls go to voicemail.")
            onClicked: {
                const on = !root.core.dnd
                root.act(() => root.core.dnd = on)
            }
        }
        Item_ {
            id: voicemail
            iconName: "voicemail"
            title: qsTr("Voicemail")
            explain: qsTr("Your messages and greetings.")
            onClicked: root.act(() => root.voicemailRequested())
        }
        Item_ {
            id: hide
            iconName: "eye-off"
            title: qsTr("Hide my number on the next call")
            explain: qsTr("The next person you call doesn't see your number (*67).")
            onClicked: root.act(() => root.core.featureCode("*67"))
        }
        Item_ {
            id: straight
            iconName: "call-out"
            title: qsTr("Next call straight to voicemail")
            explain: qsTr("Your next call to a colleague goes to their voicemail without ringing (*97).")
            onClicked: root.act(() => root.core.featureCode("*97"))
        }
    }

    footer: DialogButtonBox {
        spacing: 8
        Button {
            text: qsTr("Close")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
