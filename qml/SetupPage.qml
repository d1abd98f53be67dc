import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The first-run setup, over the whole window until the phone is set up: the
// choice between enrolling with Orvane and a manual account, then the
// pairing code, the activation key and the sign-in with its softphone list.
// Everything it shows comes from the bridge; it keeps only two view flags.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property bool manualForm: false
    property bool tokenForm: false
    // Enter was pressed on a key too short to be one: the form of a key
    // shows under the field until the key is changed.
    property bool keyTooShort: false
    readonly property bool pairing: core?.mode === "managed"
    readonly property bool offerManual: typeof manualSetupOffered !== "undefined" && manualSetupOffered
    readonly property string portal: typeof portalHost !== "undefined" ? portalHost : ""
    readonly property string signin: core?.signinState ?? ""
    property double now: Date.now()
    readonly property int secondsLeft: Math.max(0, Math.round(((core?.pairingExpiresAt ?? 0) - now) / 1000))
    readonly property string expiryText: secondsLeft > 3600
                                         ? qsTr("Code good until %1").arg(core.formatUntil(core.pairingExpiresAt / 1000, core.language))
                                         : qsTr("New code in %1").arg(Theme.duration(secondsLeft))

    function centreOf(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    // A softphone's first line: its name, else its first line's, else its id.
    function softphoneName(s) {
        const first = (s.lines ?? [])[0]
        return s.display_name || first?.display_name || s.endpoint_id || ""
    }

    function softphoneDetail(s) {
        return [s.enterprise_id ?? ""].concat((s.lines ?? []).map(l => l.username ?? "")).join(" \u00b7 ")
    }

    function activateKey() {
        if (!keyButton.enabled) {
            keyTooShort = true
            return
        }
        core.enrollToken(keyField.text)
        tokenForm = false
        keyField.text = ""
    }

    color: Theme.bg

    Connections {
        target: root.core
        // A new code restarts the count from this instant, not the last tick.
        function onProvChanged() { root.now = Date.now() }
    }

    Timer {
        id: tick

        interval: 1000
        repeat: true
        running: root.visible && root.pairing
        onTriggered: root.now = Date.now()
    }

    // The card scrolls when its content (a long softphone list, a big
    // font) is taller than the window.
    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: card.height + 48
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        WheelScroll {
            flickable: scroller
        }
        FocusInView {
            flickable: scroller
        }

        Rectangle {
            id: card

            x: Math.round((scroller.width - width) / 2)
            y: Math.max(24, Math.round((scroller.height - height) / 2))
            width: Math.min(root.width - 48, 520)
            height: content.implicitHeight + 64
            radius: 16
            color: Theme.surface
            border.width: 1
            border.color: Theme.divider

            ColumnLayout {
                id: content

                anchors.fill: parent
                anchors.margins: 32
                spacing: 18

                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: Theme.logo
                    sourceSize.height: 56
                    fillMode: Image.PreserveAspectFit
                }

                ColumnLayout {
                    id: choice

                    Layout.fillWidth: true
                    visible: !root.pairing && !root.manualForm
                    spacing: 14

                    Heading {
                        text: qsTr("Welcome to Orvane Kiv")
                        font.pixelSize: 22
                    }
                    Explanation {
                        text: qsTr("Activate this phone with Orvane: your administrator links it to your line in a few seconds.")
                    }
                    PrimaryButton {
                        id: activate

                        Layout.fillWidth: true
                        text: qsTr("Activate with Orvane")
                        onClicked: root.core.chooseManaged()
                        contentItem: Text {
                            text: activate.text
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.bold: true
                            color: Theme.textOnFill
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            implicitHeight: 44
                            radius: 8
                            color: activate.pressed ? Theme.activeFill : Theme.accentFill
                        }
                    }
                    FlatButton {
                        id: manualButton

                        Layout.alignment: Qt.AlignHCenter
                        visible: root.offerManual
                        text: qsTr("Manual setup (advanced)")
                        onClicked: {
                            root.manualForm = true
                            manual.focusFirst()
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: root.pairing
                    spacing: 12

                    ColumnLayout {
                        id: codePart

                        Layout.fillWidth: true
                        visible: root.signin === ""
                        spacing: 12

                        Heading {
                            text: root.core?.provState === "enrolling" ? qsTr("Activating…") : qsTr("Activation code")
                        }
                        Explanation {
                            text: qsTr("Give this code to your administrator, or enter it at %1 (Devices › Activate a device).")
                                  .arg(root.portal)
                        }
                        CodeTiles {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 4
                            core: root.core
                            code: root.core?.pairingCode ?? ""
                        }
                        Row {
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 12

                            Button {
                                id: copy

                                text: qsTr("Copy code")
                                icon.source: Theme.icons + "copy.svg"
                                enabled: (root.core?.pairingCode ?? "") !== ""
                                // Before the first code the button must not look
                                // usable: the style only greys its text a little.
                                opacity: enabled ? 1 : 0.4
                                onClicked: {
                                    root.core.copyText(root.core.pairingCode)
                                    copied.visible = true
                                    copiedTimer.restart()
                                }
                            }
                            Text {
                                id: copied

                                anchors.verticalCenter: parent.verticalCenter
                                visible: false
                                text: qsTr("Copied")
                                textFormat: Text.PlainText
                                color: Theme.success

                                Timer {
                                    id: copiedTimer

                                    interval: 1500
                                    onTriggered: copied.visible = false
                                }
                            }
                        }
                        Explanation {
                            visible: (root.core?.pairingCode ?? "") !== ""
                            text: root.expiryText
                            font.pixelSize: 12
                        }
                        Explanation {
                            visible: text !== ""
                            text: root.core?.provNotice ?? ""
                            color: Theme.warning
                        }
                        FlatButton {
                            id: keyOffer

                            Layout.alignment: Qt.AlignHCenter
                            visible: !root.tokenForm
                            text: qsTr("I have an activation key")
                            onClicked: {
                                root.tokenForm = true
                                // The key typed next goes into its field.
                                keyField.forceActiveFocus()
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            visible: root.tokenForm
                            spacing: 8

                            TextField {
                                id: keyField

                                Layout.fillWidth: true
                                placeholderText: "XXXX-XXXX-XXXX"
                                font.capitalization: Font.AllUppercase
                                selectByMouse: true
                                // The core takes at most 32 characters and none of these
                                // three; refusing them here keeps the refusal visible.
                                maximumLength: 32
                                validator: RegularExpressionValidator { regularExpression: /[^"\\\r\n]*/ }
                                onAccepted: root.activateKey()
                                onTextChanged: root.keyTooShort = false
                            }
                            Button {
                                id: keyButton

                                text: qsTr("Activate")
                                enabled: keyField.text.trim().length >= 12
                                onClicked: root.activateKey()
                            }
                        }
                        Explanation {
                            id: keyHint

                            visible: root.tokenForm && root.keyTooShort
                            text: qsTr("An activation key has 12 to 32 characters, like XXXX-XXXX-XXXX.")
                            color: Theme.warning
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            visible: root.core?.pairingSignin ?? false
                            spacing: 10

                            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }
                            Text {
                                text: qsTr("or")
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.textSecondary
                            }
                            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }
                        }
                        Button {
                            id: signinButton

                            Layout.alignment: Qt.AlignHCenter
                            visible: root.core?.pairingSignin ?? false
                            text: qsTr("Sign in with Orvane")
                            icon.source: Theme.icons + "contacts.svg"
                            onClicked: root.core.signinStart()
                        }
                    }

                    ColumnLayout {
                        id: signinPart

                        Layout.fillWidth: true
                        visible: root.signin !== ""
                        spacing: 12

                        Heading { text: qsTr("Sign in with Orvane") }
                        Explanation {
                            color: root.signin === "error" ? Theme.warning : Theme.textSecondary
                            text: {
                                const email = root.core?.iamEmail ?? ""
                                switch (root.signin) {
                                case "login": return qsTr("Finish signing in in your browser, then come back here.")
                                case "loading": return qsTr("Looking for your softphones…")
                                case "enrolling": return qsTr("Activating…")
                                case "error": return root.core?.signinError ?? ""
                                case "list":
                                    return (root.core?.signinSoftphones ?? []).length === 0
                                           ? qsTr("No softphone is given to %1 yet. Ask your administrator, or use the activation code.").arg(email)
                                           : qsTr("Signed in as %1. Choose the softphone to use on this computer:").arg(email)
                                }
                                return ""
                            }
                        }
                        BusyIndicator {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            visible: running
                            running: ["login", "loading", "enrolling"].indexOf(root.signin) >= 0
                        }
                        Repeater {
                            id: choices

                            model: root.signin === "list" ? root.core?.signinSoftphones ?? [] : []

                            delegate: Rectangle {
                                id: row

                                required property var modelData

                                Layout.fillWidth: true
                                Layout.preferredHeight: 56
                                radius: 10
                                color: rowMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceSunken
                                border.width: 1
                                border.color: Theme.divider

                                Column {
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.margins: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2

                                    Text {
                                        width: parent.width
                                        text: root.softphoneName(row.modelData)
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.bold: true
                                        color: Theme.text
                                    }
                                    Text {
                                        width: parent.width
                                        text: root.softphoneDetail(row.modelData)
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: 12
                                        color: Theme.textSecondary
                                    }
                                }

                                MouseArea {
                                    id: rowMouse

                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: root.core.signinEnroll(row.modelData.endpoint_id)
                                }
                            }
                        }
                        Button {
                            id: retry

                            Layout.alignment: Qt.AlignHCenter
                            visible: root.signin === "error"
                            text: qsTr("Try again")
                            onClicked: root.core.signinStart()
                        }
                    }

                    FlatButton {
                        id: leaveButton

                        Layout.alignment: Qt.AlignHCenter
                        text: root.signin !== "" ? qsTr("Back to the code") : qsTr("Cancel")
                        onClicked: root.signin !== "" ? root.core.signinCancel() : root.core.leaveSetup()
                    }
                }

                SetupManualForm {
                    id: manual

                    Layout.fillWidth: true
                    core: root.core
                    visible: root.manualForm && !root.pairing
                    onClosed: root.manualForm = false
                }
            }

            Row {
                id: languages

                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 12
                spacing: 2
                visible: !(root.core?.languageLocked ?? false)

                Repeater {
                    id: languageButtons

                    model: [{ code: "fr", label: "FR", name: "Français" }, { code: "en", label: "EN", name: "English" }]

                    delegate: Button {
                        id: lang

                        required property var modelData
                        readonly property bool current: root.core?.language === modelData.code

                        width: 34
                        height: 26
                        text: modelData.label
                        Accessible.name: modelData.name
                        onClicked: root.core.languageMode = modelData.code

                        contentItem: Text {
                            text: lang.text
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.bold: true
                            color: lang.current ? Theme.textOnFill : Theme.textSecondary
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 6
                            color: lang.current ? Theme.activeFill : Theme.transparent
                        }
                    }
                }
            }
        }
    }

    component Heading: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 18
        font.bold: true
        color: Theme.text
    }
    component Explanation: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Theme.textSecondary
    }




    Timer {
        interval: 300
        repeat: true
        running: choice.visible
        onTriggered: root.core?.probe("setup-choice", { manual: manualButton.visible })
    }

    Timer {
        interval: 300
        repeat: true
        running: root.visible && root.pairing
        onTriggered: {
            const rows = []
            for (let i = 0; i < choices.count; ++i)
                rows.push(root.centreOf(choices.itemAt(i)))
            root.core?.probe("setup-signin", {
                state: root.signin, button: root.centreOf(signinButton), choices: rows,
                error: root.core?.signinError ?? ""
            })
        }
    }

    // For the tests: what the page shows and where its controls are.
    Timer {
        interval: 300
        repeat: true
        running: root.visible && (root.core?.probing() ?? false)
        onTriggered: root.core.probe("setup-page", {
            view: choice.visible ? "choice" : root.pairing ? (root.signin === "" ? "code" : "signin")
                                                           : manual.visible ? "manual" : "",
            title: root.core.provState === "enrolling" ? "enrolling" : "",
            expiry: (root.core.pairingCode !== "") ? root.expiryText : "",
            activate: root.centreOf(activate),
            manualButton: root.centreOf(manualButton),
            copy: root.centreOf(copy), copyEnabled: copy.enabled, copied: copied.visible,
            keyOffer: root.centreOf(keyOffer),
            keyField: root.centreOf(keyField), keyButton: root.centreOf(keyButton),
            keyEnabled: keyButton.enabled, keyText: keyField.text, keyHint: keyHint.visible ? keyHint.text : "",
            retry: root.centreOf(retry), leave: root.centreOf(leaveButton),
            leaveText: leaveButton.text,
            languages: languages.visible ? [root.centreOf(languageButtons.itemAt(0)),
                                            root.centreOf(languageButtons.itemAt(1))] : null, form: manual.visible ? manual.places(root.centreOf) : null
        })
    }
}
