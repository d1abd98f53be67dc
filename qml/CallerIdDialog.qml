import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// Which outside number a call about to go out shows. For an emergency call
// the question cannot be dismissed: it counts down and then calls with the
// proposed number. Every way out but Cancel places exactly one call.
Dialog {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null
    property var ask: ({})
    property int left: 0
    // A call was placed or the dialog closed: nothing more goes out.
    property bool done: false
    readonly property bool emergency: ask.emergency === true

    function callerIdTitle(c) {
        const extra = c.main ? qsTr("Main number") : (c.label || "")
        const title = core.prettyNumber(c.number || "")
        return extra !== "" ? title + "  ·  " + extra : title
    }

    function openFor(a) {
        ask = a
        done = false
        const ms = a.wait_ms ? a.wait_ms : 5000
        left = Math.max(1, Math.floor(ms / 1000 + 0.5))
        open()
        probeTimer.restart()
    }

    function go(number) {
        if (done)
            return
        done = true
        let main = ""
        for (const c of ask.choices || []) {
            if (c.main)
                main = c.number
        }
        // An emergency call with the main number lets the phone system use its own.
        core.dialWith(ask.to || "", ask.account || "", emergency && number === main ? "" : number)
        close()
    }

    function probeChoices() {
        if (!core.probing())
            return
        const choices = []
        for (let i = 0; i < buttons.count; ++i) {
            const b = buttons.itemAt(i)
            const p = b.mapToItem(null, b.width / 2, b.height / 2)
            choices.push({ number: b.entry.number, pos: [Math.round(p.x), Math.round(p.y)] })
        }
        const b = emergency ? callNow : cancel
        const p = b.mapToItem(null, b.width / 2, b.height / 2)
        core.probe("caller-id-ask", { emergency: emergency, pick: ask.pick || "", left: left, choices: choices,
                                      button: [Math.round(p.x), Math.round(p.y)] })
    }

    objectName: "callerIdDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(440, parent.width - 40) : 440
    modal: true
    closePolicy: emergency ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: emergency ? qsTr("Emergency 911") : qsTr("Call with which number?")
    standardButtons: Dialog.NoButton

    onClosed: done = true

    Timer {
        id: probeTimer
        interval: 300
        onTriggered: root.probeChoices()
    }

    Timer {
        interval: 1000
        repeat: true
        running: root.visible && root.emergency && !root.done
        onTriggered: {
            root.left -= 1
            if (root.left <= 0)
                root.go(root.ask.pick || "")
        }
    }

    Column {
        width: parent.width
        spacing: 6

        Text {
            width: parent.width
            visible: root.emergency
            text: qsTr("Calling 911 with the main number in %1 s").arg(root.left)
            textFormat: Text.PlainText
            color: Theme.danger
            font.pixelSize: 15
            font.bold: true
            wrapMode: Text.WordWrap
        }
        Text {
            visible: root.emergency
            text: qsTr("Which number and address?")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12
        }

        Repeater {
            id: buttons

            model: root.ask.choices || []

            delegate: AbstractButton {
                id: choice

                required property var modelData
                readonly property var entry: modelData
                readonly property string label: root.callerIdTitle(modelData)

                objectName: "callerId-" + modelData.number
                width: parent.width
                hoverEnabled: true
                implicitHeight: content.implicitHeight + 16
                Accessible.name: label
                onClicked: root.go(modelData.number)

                background: Rectangle {
                    radius: 8
                    color: choice.hovered ? Theme.surfaceHover : Theme.transparent
                    border.color: Theme.divider
                }
                contentItem: Item {
                    Column {
                        id: content

                        x: 12
                        y: 8
                        width: parent.width - 24
                        spacing: 2

                        Text {
                            width: parent.width
                            text: choice.label
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: 14
                            font.bold: choice.modelData.number === root.ask.pick
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            visible: root.emergency && !!choice.modelData.address
                            text: choice.modelData.address || ""
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.pixelSize: 12
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right

            PrimaryButton {
                id: callNow

                visible: root.emergency
                text: qsTr("Call now")
                onClicked: root.go(root.ask.pick || "")
            }
            Button {
                id: cancel

                visible: !root.emergency
                text: qsTr("Cancel")
                onClicked: root.close()
            }
        }
    }
}
