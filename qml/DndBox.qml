import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The do-not-disturb rules: the six "dnd." core settings, shown from
// Core.settings and written one control at a time. Each control is locked by
// its own key alone; only the mode row carries the lock label.
ColumnLayout {
    id: dndBox

    property var core: typeof Core !== "undefined" ? Core : null
    readonly property string mode: { core.settings; return String(core.setting("dnd.mode", "off")) }
    readonly property string days: { core.settings; return String(core.setting("dnd.days", "mon,tue,wed,thu,fri")) }
    readonly property string start: { core.settings; return String(core.setting("dnd.start", "22:00")) }
    readonly property string end: { core.settings; return String(core.setting("dnd.end", "07:00")) }
    readonly property var times: {
        const out = []
        for (let m = 0; m < 24 * 60; m += 15)
            out.push(hhmm(m))
        return out
    }
    readonly property var dayNames: ["mon", "tue", "wed", "thu", "fri", "sat", "sun"]
    readonly property bool overnight: mode === "schedule" && minutes(start) > minutes(end)
    property alias modePick: dndMode
    property alias startPick: dndStart

    function locked(key) {
        core.settings
        return core.settingLocked(key)
    }
    function hhmm(m) {
        const two = (n) => (n < 10 ? "0" : "") + n
        return two(Math.floor(m / 60)) + ":" + two(m % 60)
    }
    function minutes(t) {
        const parts = String(t).split(":")
        return parseInt(parts[0], 10) * 60 + parseInt(parts[1], 10)
    }
    function dayLabel(day) {
        switch (day) {
        case "mon": return qsTr("Mon")
        case "tue": return qsTr("Tue")
        case "wed": return qsTr("Wed")
        case "thu": return qsTr("Thu")
        case "fri": return qsTr("Fri")
        case "sat": return qsTr("Sat")
        }
        return qsTr("Sun")
    }
    function hasDay(list, day) {
        return String(list).split(",").indexOf(day) >= 0
    }
    // The days text after the user turned `day` on or off: in week order,
    // without repeats, and without any stored word that is no day name.
    function toggledDays(day, on) {
        return dayNames.filter(d => d === day ? on : hasDay(days, d)).join(",")
    }
    // The entry of `values` equal to the stored value, the first one when none is.
    function indexOf(values, value) {
        const i = values.indexOf(value)
        return i < 0 ? 0 : i
    }

    objectName: "dndBox"
    width: parent ? parent.width : implicitWidth
    spacing: 10

    // A chooser over (value, text) entries: shows the stored value, writes
    // only when the user chooses, also the entry already shown.
    component DndChoice: Chooser {
        id: pick

        property var core
        property string key
        property bool locked
        property var values: []
        property int selected: 0

        Layout.preferredWidth: 220
        enabled: !locked
        valueIndex: selected
        onActivated: (i) => {
            core.setSetting(key, values[i])
        }
    }

    SettingLine {
        Layout.fillWidth: true
        labelWidth: modeLabel.implicitWidth
        controlWidth: 220

        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                id: modeLabel
                width: parent.width
                text: qsTr("Do not disturb")
                textFormat: Text.PlainText
                color: Theme.text
                wrapMode: Text.WordWrap
            }
            LockLabel {
                visible: dndBox.locked("dnd.mode")
            }
        }
        DndChoice {
            id: dndMode

            objectName: "dndMode"
            core: dndBox.core
            key: "dnd.mode"
            locked: dndBox.locked("dnd.mode")
            values: ["off", "on", "schedule"]
            model: [qsTr("Off"), qsTr("On"), qsTr("On a schedule")]
            selected: dndBox.indexOf(values, dndBox.mode)
            Accessible.name: qsTr("Do not disturb")
        }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Calls held back get a busy signal (they go to voicemail) and show in the history as missed, without a sound.")
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textSecondary
        wrapMode: Text.WordWrap
    }

    // The days wrap onto a second line where the seven do not fit in one.
    Flow {
        Layout.fillWidth: true
        visible: dndBox.mode === "schedule"
        spacing: 4

        Repeater {
            // The seven buttons stay while the language changes (only their
            // words follow it), so the keyboard stays on the day it was on.
            model: dndBox.dayNames

            Button {
                id: dayButton

                required property string modelData
                readonly property bool on: dndBox.hasDay(dndBox.days, modelData)

                objectName: "dndDay_" + modelData
                width: 52
                checkable: true
                checked: on
                enabled: !dndBox.locked("dnd.days")
                text: dndBox.dayLabel(modelData)
                onToggled: {
                    dndBox.core.setSetting("dnd.days", dndBox.toggledDays(modelData, checked))
                    checked = Qt.binding(() => dayButton.on)
                }

                contentItem: Text {
                    text: dayButton.text
                    textFormat: Text.PlainText
                    color: dayButton.checked ? Theme.textOnFill : Theme.text
                    opacity: dayButton.enabled ? 1 : 0.5
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 32
                    radius: 6
                    // The fill that white text reads on in both themes.
                    color: dayButton.checked ? Theme.accentFill : Theme.surfaceSunken
                    border.color: dayButton.checked ? Theme.accentFill : Theme.divider

                    // Space toggles the day that holds the keyboard.
                    FocusRing {
                        control: dayButton
                    }
                }
            }
        }
    }

    // "From" and its chooser, then "to" and its own: the second pair goes
    // under the first where both do not fit in one line.
    Flow {
        Layout.fillWidth: true
        visible: dndBox.mode === "schedule"
        spacing: 10

        RowLayout {
            spacing: 10

            Text {
                text: qsTr("From")
                textFormat: Text.PlainText
                color: Theme.text
            }
            DndChoice {
                id: dndStart

                objectName: "dndStart"
                Layout.preferredWidth: Math.max(110, fittingWidth)
                core: dndBox.core
                key: "dnd.start"
                locked: dndBox.locked("dnd.start")
                values: dndBox.times
                model: dndBox.times
                selected: dndBox.indexOf(values, dndBox.hhmm(dndBox.minutes(dndBox.start)))
                Accessible.name: qsTr("From")
            }
        }
        RowLayout {
            spacing: 10

            Text {
                text: qsTr("to")
                textFormat: Text.PlainText
                color: Theme.text
            }
            DndChoice {
                objectName: "dndEnd"
                Layout.preferredWidth: Math.max(110, fittingWidth)
                core: dndBox.core
                key: "dnd.end"
                locked: dndBox.locked("dnd.end")
                values: dndBox.times
                model: dndBox.times
                selected: dndBox.indexOf(values, dndBox.hhmm(dndBox.minutes(dndBox.end)))
                Accessible.name: qsTr("to")
            }
        }
    }

    Text {
        objectName: "dndOvernight"
        Layout.fillWidth: true
        visible: dndBox.overnight
        text: qsTr("Until the next morning for the chosen days.")
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textSecondary
        wrapMode: Text.WordWrap
    }

    SettingLine {
        Layout.fillWidth: true
        visible: dndBox.mode !== "off"
        labelWidth: allowLabel.implicitWidth
        controlWidth: 220

        Text {
            id: allowLabel
            Layout.fillWidth: true
            text: qsTr("Can still ring")
            textFormat: Text.PlainText
            color: Theme.text
            wrapMode: Text.WordWrap
        }
        DndChoice {
            objectName: "dndAllow"
            core: dndBox.core
            key: "dnd.allow"
            locked: dndBox.locked("dnd.allow")
            values: ["none", "favorites", "contacts"]
            model: [qsTr("Nobody"), qsTr("Favorites"), qsTr("All contacts")]
            selected: { dndBox.core.settings; return dndBox.indexOf(values, dndBox.core.setting("dnd.allow", "none")) }
            Accessible.name: qsTr("Can still ring")
        }
    }

    SettingLine {
        Layout.fillWidth: true
        visible: dndBox.mode !== "off"
        labelWidth: repeatLabel.implicitWidth
        controlWidth: 220

        Text {
            id: repeatLabel
            Layout.fillWidth: true
            text: qsTr("A number that calls again rings")
            textFormat: Text.PlainText
            color: Theme.text
            wrapMode: Text.WordWrap
        }
        DndChoice {
            objectName: "dndRepeat"
            core: dndBox.core
            key: "dnd.repeat_s"
            locked: dndBox.locked("dnd.repeat_s")
            values: [0, 60, 180, 300, 900]
            model: [qsTr("Never")].concat([1, 3, 5, 15].map(n => qsTr("within %1 min").arg(n)))
            selected: {
                dndBox.core.settings
                return dndBox.indexOf(values, Number(dndBox.core.setting("dnd.repeat_s", 0)))
            }
            Accessible.name: qsTr("A number that calls again rings")
        }
    }
}
