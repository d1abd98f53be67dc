import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// An open incident, or a maintenance that is coming or under way, above every
// page until it is over. The first such notice of the list gives the colour
// and the text; Details opens it in the notices page.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property bool shown: true
    // How often the passing of time is looked at while a maintenance is
    // listed [ms]: its start changes the text, its end hides it.
    property int tickMs: 60000
    // The time the list and the text were worked out at [ms since the epoch].
    property double nowMs: 0
    readonly property var notices: core ? core.notices || [] : []
    readonly property var open: notices.filter(n => n.status === "open" && (n.kind === "incident"
        || (n.kind === "maintenance" && (!n.ends_at || n.ends_at * 1000 > nowMs))))
    readonly property var first: open.length > 0 ? open[0] : null
    readonly property bool incident: first !== null && first.kind === "incident"
    readonly property color fg: incident ? Theme.textOnFill : Theme.textOnWarningFill
    readonly property bool timed: notices.some(n => n.status === "open" && n.kind === "maintenance")
    readonly property string text: {
        core ? core.language : ""
        return describe(first)
    }

    signal openRequested(string id)

    function clockMs() {
        return core && core.nowMs ? core.nowMs() : Date.now()
    }

    function refresh() { nowMs = clockMs() }

    function textOf(value) {
        return core && value !== undefined && value !== null ? core.noticeText(value) || "" : ""
    }

    function describe(n) {
        if (!n)
            return ""
        let title = textOf(n.title)
        if (title === "") {
            const post = (n.posts || []).find(p => p.from === "orvane")
            title = post ? textOf(post.text).split("\n")[0] : ""
        }
        let head
        if (n.kind === "incident") {
            head = qsTr("Incident")
        } else if (n.starts_at && n.starts_at * 1000 > nowMs) {
            const loc = Qt.locale(core && core.language === "en" ? "en_CA" : "fr_CA")
            head = qsTr("Maintenance on %1").arg(new Date(n.starts_at * 1000).toLocaleString(loc, Locale.ShortFormat))
        } else {
            head = qsTr("Maintenance under way")
        }
        let out = title !== "" ? head + " · " + title : head
        if (open.length > 1)
            out += " " + qsTr("(+%n more)", "", open.length - 1)
        return out
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    visible: shown && first !== null
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    height: implicitHeight
    color: incident ? Theme.dangerFill : Theme.warningFill
    Component.onCompleted: refresh()

    Connections {
        target: root.core
        ignoreUnknownSignals: true
        function onNoticesChanged() { root.refresh() }
        function onClockChanged() { root.refresh() }
    }

    // The list and the text change with time too, not only with the list.
    Timer {
        interval: root.tickMs
        repeat: true
        running: root.timed
        onTriggered: root.refresh()
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: root.core.probe("notice-banner", {
            text: label.text, id: root.first ? root.first.id : "", details: root.centre(details),
            incident: root.incident
        })
    }

    RowLayout {
        id: row

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "megaphone"
            size: 20
            color: root.fg
        }
        Text {
            id: label
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            color: root.fg
        }
        Button {
            id: details
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Details")
            onClicked: root.openRequested(root.first.id)
        }
    }
}
