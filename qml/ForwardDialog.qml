import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// Call forwarding of one line, as the provider's server keeps it: off, a
// phone number that rings as well, or another extension instead. The target
// is checked here before anything is sent; the core's answer closes the
// dialog or says why not.
Dialog {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null
    property string account: ""
    readonly property var fw: {
        const list = core?.forwards ?? []
        for (const f of list) {
            if (f.account === account)
                return f
        }
        return list.length > 0 ? list[0] : ({})
    }
    property string mode: "off"
    property string error: ""
    property bool saving: false

    // Ten characters read as 3-3-4; anything else as it is.
    function pretty(n) {
        if (typeof n !== "string" || n.length !== 10)
            return n
        return n.slice(0, 3) + "-" + n.slice(3, 6) + "-" + n.slice(6)
    }

    // A typed number without its punctuation and without the country's 1.
    function digits(t) {
        let d = String(t).replace(/[\s().+\-]/g, "")
        if (d.length === 11 && d[0] === "1")
            d = d.substring(1)
        return d
    }

    function validate() {
        if (mode === "external" && !/^[0-9]{10}$/.test(digits(number.text)))
            return qsTr("Enter a 10-digit number, e.g. 514-555-1234.")
        if (mode === "internal" && !/^[0-9]{2,6}$/.test(extension.text.trim()))
            return qsTr("Enter an extension number.")
        return ""
    }

    function load() {
        const m = fw.mode || "off"
        mode = m
        number.text = m === "external" ? pretty(fw.to ?? "") : ""
        confirmKey.checked = m === "external" && fw.confirm === true
        extension.text = m === "internal" ? (fw.to ?? "") : ""
        error = ""
        saving = false
    }

    function openNow(acc) {
        const list = core?.forwards ?? []
        let line = acc
        if (!line) {
            const on = list.find(f => f.mode === "external" || f.mode === "internal")
            line = on ? on.account : list.length > 0 ? list[0].account : ""
        }
        account = line ?? ""
        load()
        open()
    }

    function save() {
        error = validate()
        if (error !== "")
            return
        saving = true
        const to = mode === "external" ? digits(number.text) : mode === "internal" ? extension.text.trim() : ""
        core.setForward(account, mode, to, mode === "external" && confirmKey.checked)
    }

    function messageFor(code) {
        switch (code) {
        case "busy": return qsTr("Finish the current call first.")
        case "self": return qsTr("You can't forward a line to itself.")
        case "invalid_number": return validate() || qsTr("This number isn't valid.")
        }
        return qsTr("The forward couldn't be changed (%1).").arg(code)
    }

    function at(item) {
        if (!item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 520) : 520
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Call forwarding")
    standardButtons: Dialog.NoButton

    Connections {
        target: root.core
        // Only the answer to this dialog's own Save: an answer to a Save
        // abandoned with Cancel, or to the banner's "Turn off", finds the
        // dialog not waiting and changes nothing.
        function onForwardResult(ok, code) {
            if (!root.visible || !root.saving)
                return
            root.saving = false
            if (ok)
                root.close()
            else
                root.error = root.messageFor(code)
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: root.core.probe("forward-dialog", {
            mode: root.mode,
            error: root.error,
            account: root.account,
            line: root.at(linePick),
            off: root.at(optOff),
            external: root.at(optExternal),
            internal: root.at(optInternal),
            number: root.at(number),
            confirm: root.at(confirmKey),
            extension: root.at(extension),
            save: root.at(saveButton)
        })
    }

    ColumnLayout {
        width: parent.width
        spacing: 10

        Text {
            Layout.fillWidth: true
            text: qsTr("Set on the Orvane server: it works even when this app is closed, and your desk phones show it too.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Theme.textSecondary
        }

        RowLayout {
            visible: (root.core?.forwards ?? []).length > 1
            spacing: 10

            Text {
                text: qsTr("Line")
                textFormat: Text.PlainText
                color: Theme.text
            }
            Chooser {
                id: linePick
                objectName: "linePick"

                Layout.preferredWidth: 240
                model: root.core?.forwards ?? []
                textRole: "label"
                valueRole: "account"
                // Follows the dialog's line: the control's own change on a
                // pick leaves this binding in place.
                valueIndex: (root.core?.forwards ?? []).findIndex(f => f.account === root.account)
                onActivated: (index) => {
                    root.account = (root.core.forwards[index] || {}).account ?? ""
                    root.load()
                }
            }
        }

        // Each option follows the dialog's mode; a click only sets the mode.
        ChoiceRadio {
            id: optOff
            objectName: "optOff"

            checkable: false
            checked: root.mode === "off"
            text: qsTr("No forwarding")
            onClicked: root.mode = "off"
        }

        ChoiceRadio {
            id: optExternal
            objectName: "optExternal"

            checkable: false
            checked: root.mode === "external"
            text: qsTr("To a phone number")
            onClicked: {
                root.mode = "external"
                number.forceActiveFocus()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            visible: root.mode === "external"
            spacing: 6

            TextField {
                id: number
                objectName: "number"

                Layout.preferredWidth: 220
                placeholderText: "514-555-1234"
                inputMethodHints: Qt.ImhDialableCharactersOnly
                Accessible.name: qsTr("Phone number")
                onTextChanged: root.error = ""
                onAccepted: root.save()
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("This number rings at the same time as your phones.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Theme.textSecondary
            }
            CheckBox {
                id: confirmKey
                objectName: "confirmKey"

                text: qsTr("Ask to press a key to take the call")
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                text: qsTr("So a cell phone's voicemail can't take your calls.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }

        ChoiceRadio {
            id: optInternal
            objectName: "optInternal"

            checkable: false
            checked: root.mode === "internal"
            text: qsTr("To another extension")
            onClicked: {
                root.mode = "internal"
                extension.forceActiveFocus()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            visible: root.mode === "internal"
            spacing: 6

            TextField {
                id: extension
                objectName: "extension"

                Layout.preferredWidth: 120
                placeholderText: qsTr("Extension")
                inputMethodHints: Qt.ImhDigitsOnly
                Accessible.name: qsTr("Extension")
                onTextChanged: root.error = ""
                onAccepted: root.save()
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Your phones don't ring: calls go straight to that extension.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }

        Text {
            objectName: "warning"
            Layout.fillWidth: true
            visible: root.fw.supported === false
            text: qsTr("The server doesn't report the forward state: it will be set with the **10x codes, without confirmation.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.warning
        }

        Text {
            Layout.fillWidth: true
            visible: root.error !== ""
            text: root.error
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Theme.danger
        }

        RowLayout {
            Layout.topMargin: 6
            Layout.alignment: Qt.AlignRight
            spacing: 8

            FlatButton {
                text: qsTr("Cancel")
                onClicked: root.close()
            }
            PrimaryButton {
                id: saveButton
                objectName: "saveButton"

                text: root.saving ? qsTr("Saving…") : qsTr("Save")
                enabled: !root.saving
                onClicked: root.save()
            }
        }
    }
}
