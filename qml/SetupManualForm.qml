import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The setup page's manual view: one SIP account typed in by hand. The fields
// keep their text while the page lives, so the form opens again as it was
// left. Its texts belong to the setup page's translation context.
GridLayout {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    readonly property bool canSave: mUser.text !== "" && mDomain.text !== ""
    readonly property string exampleDomain: qsTranslate("SetupPage", "company.sip.orvane.com")

    signal closed()

    // The map the bridge stores and adds to the core, all seven keys always.
    function account() {
        let proxy = mProxy.text
        if (proxy !== "" && proxy.indexOf("transport=") < 0)
            proxy += ";transport=" + mTransport.currentText
        return {
            username: mUser.text, domain: mDomain.text, auth_user: mAuth.text, password: mPass.text,
            proxy: proxy, transport: mTransport.currentText, display_name: mName.text
        }
    }

    // Where the tests click and type: the centre of each control.
    function places(centreOf) {
        return {
            user: centreOf(mUser), domain: centreOf(mDomain), auth: centreOf(mAuth), masked: centreOf(mPass),
            proxy: centreOf(mProxy), transport: centreOf(mTransport), name: centreOf(mName),
            back: centreOf(backButton), save: centreOf(saveButton), canSave: canSave
        }
    }

    // The form opens for typing: the keyboard goes to its first field.
    function focusFirst() {
        mUser.forceActiveFocus()
    }

    function save() {
        core.saveManualAccount(account())
        closed()
    }

    columns: 2
    columnSpacing: 12
    rowSpacing: 8

    component Label: Text {
        textFormat: Text.PlainText
        color: Theme.textSecondary
        Layout.alignment: Qt.AlignVCenter
    }
    component Field: TextField {
        Layout.fillWidth: true
        selectByMouse: true
        // Enter saves once the form is complete, as the Save button does.
        onAccepted: if (root.canSave) root.save()
    }

    Label { text: qsTranslate("SetupPage", "User") }
    Field { id: mUser; placeholderText: "610" }

    Label { text: qsTranslate("SetupPage", "Domain") }
    Field { id: mDomain; placeholderText: root.exampleDomain }

    Label { text: qsTranslate("SetupPage", "Authentication ID") }
    Field { id: mAuth; placeholderText: qsTranslate("SetupPage", "optional") }

    Label { text: qsTranslate("SetupPage", "Password") }
    Field { id: mPass; echoMode: TextInput.Password }

    Label { text: qsTranslate("SetupPage", "Proxy") }
    Field { id: mProxy; placeholderText: qsTranslate("SetupPage", "optional, e.g. sip:") + root.exampleDomain }

    Label { text: qsTranslate("SetupPage", "Transport") }
    Chooser { id: mTransport; model: ["tcp", "udp", "tls"] }

    Label { text: qsTranslate("SetupPage", "Display name") }
    Field { id: mName }

    RowLayout {
        Layout.columnSpan: 2
        Layout.alignment: Qt.AlignRight
        spacing: 8

        FlatButton {
            id: backButton

            text: qsTranslate("SetupPage", "Back")
            onClicked: root.closed()
        }
        PrimaryButton {
            id: saveButton

            text: qsTranslate("SetupPage", "Save")
            enabled: root.canSave
            onClicked: root.save()
        }
    }
}
