import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Records a keyboard shortcut into a setting: the keys button waits for a
// key pressed with Ctrl, Alt or Meta and writes it as "Ctrl+Alt+Shift+Meta+Key"
// (modifiers in that order). While it waits it takes every key press, before
// the window's own shortcuts, so the answer key itself can be recorded.
GridLayout {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property string key
    property string fallback
    property string label
    readonly property string value: { core.settings; return String(core.setting(key, fallback)) }
    readonly property bool locked: { core.settings; return core.settingLocked(key) }
    property bool recording: false
    property alias button: keysButton
    property alias offButton: offButton
    // Too narrow for the label beside its buttons (a small window with a
    // call): the label stands over them.
    readonly property bool narrow: width < 440

    // The name of the key of a key event: "F1" to "F24", "A" to "Z", "0" to
    // "9"; empty for every other key, the modifiers among them.
    function name(event) {
        const k = event.key
        if (k >= Qt.Key_F1 && k <= Qt.Key_F24)
            return "F" + (k - Qt.Key_F1 + 1)
        if ((k >= Qt.Key_A && k <= Qt.Key_Z) || (k >= Qt.Key_0 && k <= Qt.Key_9))
            return String.fromCharCode(k)
        return ""
    }

    function take(event) {
        event.accepted = true
        if (event.key === Qt.Key_Escape) {
            recording = false
            return
        }
        const key = name(event)
        const m = event.modifiers
        const mods = []
        if (m & Qt.ControlModifier)
            mods.push("Ctrl")
        if (m & Qt.AltModifier)
            mods.push("Alt")
        if (m & Qt.ShiftModifier)
            mods.push("Shift")
        if (m & Qt.MetaModifier)
            mods.push("Meta")
        if (key === "" || !(m & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)))
            return
        recording = false
        core.setSetting(root.key, mods.concat([key]).join("+"))
    }

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    columns: narrow ? 2 : 4
    columnSpacing: 8
    rowSpacing: 4

    Column {
        Layout.columnSpan: root.narrow ? 2 : 1
        spacing: 2

        Text {
            text: root.label
            textFormat: Text.PlainText
            color: Theme.text
        }
        LockLabel {
            visible: root.locked
        }
    }
    Item {
        Layout.fillWidth: true
        visible: !root.narrow
    }
    Button {
        id: keysButton

        objectName: "keysButton"
        Layout.preferredWidth: 180
        enabled: !root.locked
        text: root.recording ? qsTr("Press the keys…") : root.value !== "" ? root.value : qsTr("None")
        Accessible.name: root.label
        onClicked: {
            root.recording = true
            forceActiveFocus()
        }
        onActiveFocusChanged: {
            if (!activeFocus)
                root.recording = false
        }
        // Ahead of the window's shortcuts, so that they don't fire while recording.
        Keys.onShortcutOverride: (event) => { event.accepted = root.recording }
        Keys.onPressed: (event) => {
            if (root.recording)
                root.take(event)
        }
    }
    FlatButton {
        id: offButton

        objectName: "turnOff"
        visible: !root.locked && root.value !== ""
        text: qsTr("Turn off")
        onClicked: root.core.setSetting(root.key, "")
    }
}
