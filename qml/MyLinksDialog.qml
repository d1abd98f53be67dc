import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrKiv

// The original-quality links of the last 30 days with their state: a live
// one can be put in the message, copied or turned off.
Dialog {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var shares: typeof Shares !== "undefined" ? Shares : null
    readonly property var links: shares ? shares.links : []
    property alias list: linkList

    signal insert(string url)

    function at(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    function modeLabel(mode) {
        if (mode === "once")
            return qsTr("For one opening")
        if (mode === "days")
            return qsTr("30 days")
        return qsTr("1 hour after it's opened")
    }

    function stateText(link) {
        if (link.state === "off")
            return qsTr("Turned off")
        if (!link.live)
            return qsTr("Ended")
        // A link the service lists without an end shows no "until".
        const ends = Number(link.ends_at || 0) > 0
        // The end lies ahead: "until" a date, not a past weekday.
        const until = ends ? core.formatUntil(link.ends_at, core.language) : ""
        if (link.opened_at) {
            const opened = core.formatWhen(link.opened_at, core.language)
            return ends ? qsTr("Opened %1 · until %2").arg(opened).arg(until) : qsTr("Opened %1").arg(opened)
        }
        return ends ? qsTr("Not opened yet · until %1").arg(until) : qsTr("Not opened yet")
    }

    function titleOf(link) {
        if (link.count > 1)
            return qsTr("%n photo(s)", "", link.count)
        return link.names && link.names.length > 0 ? String(link.names[0]) : ""
    }

    function put(url) {
        close()
        insert(url)
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(480, parent ? parent.width - 40 : 480)
    height: Math.min(560, parent ? parent.height - 60 : 560)
    title: qsTr("My shared links")

    onOpened: shares.refresh()

    Item {
        anchors.fill: parent

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            running: visible
            visible: root.shares && root.shares.listing && root.links.length === 0
        }
        Text {
            visible: root.shares && !root.shares.listing && root.links.length === 0
            text: qsTr("No links in the last 30 days.")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.textSecondary
        }
        ListView {
            id: linkList
            anchors.fill: parent
            clip: true
            spacing: 4
            model: root.links
            delegate: ItemDelegate {
                id: row
                required property var modelData
                readonly property bool live: !!modelData.live && modelData.state !== "off"
                property alias menuButton: moreButton
                property alias menu: linkMenu
                property alias putItem: putItem
                property alias copyItem: copyItem
                property alias offItem: offItem
                width: ListView.view.width
                height: 64
                hoverEnabled: live
                Accessible.name: titleText.text
                background: Rectangle {
                    radius: 8
                    color: row.live && row.hovered ? Theme.surfaceHover : "transparent"
                }
                onClicked: if (live) root.put(String(modelData.url))

                contentItem: RowLayout {
                    spacing: 10
                    Rectangle {
                        implicitWidth: 52
                        implicitHeight: 52
                        radius: 8
                        color: Theme.surfaceSunken
                        clip: true
                        Image {
                            anchors.fill: parent
                            visible: !!row.modelData.thumb
                            source: row.modelData.thumb ? row.modelData.thumb : ""
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: !row.modelData.thumb
                            name: "file"
                            size: 22
                            color: Theme.textSecondary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            id: titleText
                            Layout.fillWidth: true
                            text: root.titleOf(row.modelData)
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.pixelSize: 14
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.modeLabel(row.modelData.mode) + "  ·  " + root.stateText(row.modelData)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: row.modelData.live ? Theme.textSecondary : Theme.danger
                        }
                    }
                    IconButton {
                        id: moreButton
                        visible: row.live
                        diameter: 32
                        iconName: "more"
                        fill: "transparent"
                        tint: Theme.textSecondary
                        Accessible.name: qsTr("Options for the link %1")
                            .arg(row.modelData.names && row.modelData.names.length > 0 ? row.modelData.names[0] : "")
                        onClicked: linkMenu.popup()
                        PopupMenu {
                            id: linkMenu
                            MenuItem {
                                id: putItem
                                text: qsTr("Put the link here")
                                onTriggered: root.put(String(row.modelData.url))
                            }
                            MenuItem {
                                id: copyItem
                                text: qsTr("Copy the link")
                                onTriggered: root.shares.copy(String(row.modelData.url))
                            }
                            MenuItem {
                                id: offItem
                                text: qsTr("Turn this link off")
                                onTriggered: root.shares.turnOff(String(row.modelData.id))
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        spacing: 8
        Button {
            text: qsTr("Close")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    Timer {
        interval: 300
        repeat: true
        running: root.opened
        onTriggered: {
            const rows = []
            let menu = null
            for (let i = 0; i < linkList.count; i++) {
                const item = linkList.itemAtIndex(i)
                if (!item)
                    continue
                const l = item.modelData
                rows.push({ id: l.id, url: l.url, state: l.state, mode: l.mode, count: l.count,
                            thumb: !!l.thumb, stateText: root.stateText(l), at: root.at(item),
                            menu: root.at(item.menuButton) })
                if (item.menu.opened)
                    menu = { id: l.id, put: root.at(item.putItem), copy: root.at(item.copyItem),
                             off: root.at(item.offItem) }
            }
            // linkMenu: the items of the open row menu, null while none is open.
            root.core.probe("my-links", { listing: root.shares.listing, rows: rows, linkMenu: menu })
        }
    }
}
