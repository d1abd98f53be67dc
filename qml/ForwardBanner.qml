import QtQuick
import OrKiv
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Stays up while calls of any line are forwarded, so nobody forgets it: one
// row per forwarded line with "Change" and a one-click "Turn off".
Rectangle {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null
    property bool shown: true
    readonly property var on: (core?.forwards ?? []).filter(f => f.mode === "external" || f.mode === "internal")
    readonly property bool named: (core?.forwards ?? []).length > 1

    signal changeRequested(string account)

    // Ten characters read as 3-3-4; anything else as it is.
    function pretty(n) {
        if (typeof n !== "string" || n.length !== 10)
            return n
        return n.slice(0, 3) + "-" + n.slice(3, 6) + "-" + n.slice(6)
    }

    function describe(fw) {
        let text = named ? qsTr("Line %1:").arg(fw.label ?? "") + " " : ""
        if (fw.mode === "internal")
            text += qsTr("Your calls are forwarded to extension %1.").arg(fw.to ?? "")
        else if (fw.confirm === true)
            text += qsTr("Your calls also ring at %1 (key press to answer).").arg(pretty(fw.to ?? ""))
        else
            text += qsTr("Your calls also ring at %1.").arg(pretty(fw.to ?? ""))
        if (fw.assumed === true)
            text += " " + qsTr("(not confirmed by the server)")
        return text
    }

    function centreOf(item) {
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    visible: shown && on.length > 0
    implicitHeight: visible ? rows.implicitHeight + 16 : 0
    height: implicitHeight
    color: Theme.accentSoft
    border.width: 1
    border.color: Theme.divider

    ColumnLayout {
        id: rows

        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 6

        Repeater {
            model: root.on

            // The text beside its buttons, or the buttons under the text
            // where the text would keep less than 160 px beside them.
            GridLayout {
                id: line

                required property var modelData
                required property int index
                readonly property bool narrow: width - 20 - buttons.implicitWidth - 2 * columnSpacing < 160

                Layout.fillWidth: true
                columns: narrow ? 2 : 3
                columnSpacing: 12
                rowSpacing: 4

                Timer {
                    interval: 400
                    repeat: true
                    running: line.index === 0 && root.visible && !!root.core?.probing()
                    onTriggered: root.core.probe("forward-banner", {
                        text: said.text,
                        account: line.modelData.account,
                        lines: root.on.length,
                        change: root.centreOf(change),
                        off: root.centreOf(off)
                    })
                }

                Icon {
                    Layout.alignment: Qt.AlignVCenter
                    source: Theme.icons + "forward.svg"
                    size: 20
                    color: Theme.accentSoftText
                }
                Text {
                    id: said

                    // In a narrow window the text wraps onto more lines;
                    // the buttons beside it keep their width.
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: root.describe(line.modelData)
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: Theme.accentSoftText
                }
                RowLayout {
                    id: buttons

                    Layout.alignment: Qt.AlignVCenter | (line.narrow ? Qt.AlignRight : 0)
                    Layout.columnSpan: line.narrow ? 2 : 1
                    spacing: 12

                    FlatButton {
                        id: change

                        Layout.alignment: Qt.AlignVCenter
                        Layout.minimumWidth: implicitWidth
                        text: qsTr("Change")
                        onClicked: root.changeRequested(line.modelData.account)
                    }
                    PrimaryButton {
                        id: off

                        Layout.alignment: Qt.AlignVCenter
                        Layout.minimumWidth: implicitWidth
                        text: qsTr("Turn off")
                        onClicked: root.core.setForward(line.modelData.account, "off", "", false)
                    }
                }
            }
        }
    }
}
