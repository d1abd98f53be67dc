import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// The navigation rail: the mark, the page entries, the agent chips and the
// line status.
Rectangle {
    id: root

    required property var window
    readonly property alias lineStatus: lineStatus
    readonly property alias keysNav: keysNav
    readonly property alias voicemailNav: voicemailNav
    readonly property alias messagesNav: messagesNav
    readonly property alias historyNav: historyNav
    readonly property alias noticesNav: noticesNav
    readonly property alias contactsNav: contactsNav
    readonly property alias settingsNav: settingsNav
    readonly property alias agentChips: agentChips

    // The entries over the free space: their height, lower when the window
    // is too short for full-height entries above the bottom column.
    readonly property int shownEntries: [keypadNav, contactsNav, keysNav, historyNav, voicemailNav, messagesNav,
                                         noticesNav].filter(e => e.visible).length
    readonly property int entryHeight: 40 + 10 + shownEntries * 64 + (shownEntries + 1) * top.spacing
                                       <= entries.height ? 64 : 52

    color: Theme.rail

    // The page entries scroll when even lower entries do not fit, so that
    // they never run under "Settings" and the line status.
    Flickable {
        id: entries

        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.bottom: bottom.top
        anchors.bottomMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        contentWidth: width
        contentHeight: top.height
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true

        WheelScroll { flickable: entries }
        FocusInView { flickable: entries }

        Column {
            id: top

            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/qt/qml/OrKiv/assets/app-mark.svg"
                size: 40
                color: Theme.railTextActive
                Accessible.name: "Orvane Kiv"
            }
            Item { width: 1; height: 10 }

            NavButton {
                id: keypadNav
                height: root.entryHeight
                text: qsTr("Keypad")
                iconName: "keypad"
                current: root.window.page === 0
                onClicked: root.window.page = 0
            }
            NavButton {
                id: contactsNav
                height: root.entryHeight
                text: qsTr("Contacts")
                iconName: "contacts"
                current: root.window.page === 1
                onClicked: root.window.page = 1
            }
            NavButton {
                id: keysNav
                height: root.entryHeight
                text: qsTr("Keys")
                iconName: "keys"
                current: root.window.page === 6
                badge: root.window.parkedCalls
                badgeColor: Theme.warningFill
                badgeTextColor: Theme.textOnWarningFill
                pulse: root.window.parkedCalls > 0
                tip: root.window.parkedCalls === 1 ? qsTr("A call is parked: open Keys to take it back")
                   : root.window.parkedCalls >= 2 ? qsTr("%1 calls are parked: open Keys to take them back").arg(root.window.parkedCalls)
                   : ""
                onClicked: root.window.page = 6
            }
            NavButton {
                id: historyNav
                height: root.entryHeight
                text: qsTr("History")
                iconName: "history"
                current: root.window.page === 2
                badge: Core.missedCalls
                onClicked: {
                    root.window.page = 2
                    Core.clearMissedCalls()
                }
            }
            NavButton {
                id: voicemailNav
                height: root.entryHeight
                text: qsTr("Voicemail")
                iconName: "voicemail"
                visible: Core.lineOk || Core.voicemailKnown || !!Voicemail?.available
                current: root.window.page === 5
                badge: Core.voicemailNew
                onClicked: root.window.openVoicemail()
            }
            NavButton {
                id: messagesNav
                height: root.entryHeight
                text: qsTr("Messages")
                iconName: "chat"
                visible: Core.chatEnabled || Core.smsEnabled
                current: root.window.page === 7
                badge: Core.chatUnread
                onClicked: root.window.page = 7
            }
            NavButton {
                id: noticesNav
                height: root.entryHeight
                text: qsTr("Orvane")
                iconName: "megaphone"
                visible: (Core.notices || []).length > 0
                current: root.window.page === 8
                badge: Core.noticesUnread
                onClicked: root.window.page = 8
            }
        }
    }

    Column {
        id: bottom

        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2

        NavButton {
            id: settingsNav
            height: root.entryHeight
            text: qsTr("Settings")
            iconName: "settings"
            current: root.window.page === 3 || root.window.page === 4
            onClicked: root.window.page = 3
        }

        Repeater {
            id: agentChips

            model: Core.agents

            AgentChip {
                anchors.horizontalCenter: parent.horizontalCenter
                window: root.window
            }
        }

        Item { width: 1; height: 4 }

        LineStatus {
            id: lineStatus
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
