import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// The left column of the messages page: title, extension picker, filter
// chips, "Mark all as read", the search, the new-conversation row, the
// conversations and, while texts are searched, the texts found.
ColumnLayout {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    // The page's height, for the list's share while texts are searched.
    property real pageHeight: 0
    // Builds a found snippet's styled text (the page's `marked`).
    property var marked: (text, q) => text
    readonly property bool findingTexts: core.messageSearch.length >= 2 && core.smsEnabled
    readonly property var mineEntries: [{ text: qsTr("All my extensions"), value: "" }].concat(
        (core.chatMine || []).map(m => ({ text: m.name && m.name !== m.ext ? m.ext + "  ·  " + m.name : m.ext,
                                          value: m.address })))
    readonly property var chips: {
        core.language
        const out = [{ key: "", label: qsTr("All") }]
        if (core.chatEnabled)
            out.push({ key: "chats", label: qsTr("Extensions") })
        for (const box of core.smsBoxes || []) {
            const label = box.label || core.prettyNumber(box.did)
            const n = core.smsUnreadOf(box.did)
            out.push({ key: box.did, label: n > 0 ? label + " (" + n + ")" : label })
        }
        return out
    }
    readonly property int shownUnread: {
        core.smsBoxes
        return core.smsShown === "chats" ? 0 : core.smsUnreadOf(core.smsShown)
    }
    readonly property bool hasDigit: /[0-9]/.test(newTo.text)
    property alias newTo: newTo
    property alias search: search
    property alias clearSearch: clearSearch
    property alias searchDelay: searchDelay
    property alias shownChips: shownChips
    property alias chipRepeater: chipRepeater
    property alias mineBox: mineBox
    property alias markAll: markAll
    property alias convs: convs
    property alias found: found
    property alias foundHeading: foundHeading
    property alias emptyText: emptyText
    property alias partnersButton: partnersButton
    property alias newButton: newButton

    signal chatRequested(string extension)
    signal smsRequested(string number)
    signal conversationOpened()
    signal partnersRequested()

    // The "New conversation" button: ten digits or more make a text when texts
    // are offered, anything shorter a chat; a text with no digit does nothing.
    function startNew() {
        const digits = newTo.text.replace(/[^0-9]/g, "")
        if (digits === "")
            return
        if (core.smsEnabled && digits.length >= 10)
            smsRequested(digits)
        else if (core.chatEnabled)
            chatRequested(digits)
        newTo.text = ""
    }

    spacing: 12

    Text {
        text: qsTr("Messages")
        textFormat: Text.PlainText
        font.pixelSize: 22
        font.bold: true
        color: Theme.text
    }

    Chooser {
        id: mineBox
        function indexOfFilter() {
            const i = root.mineEntries.findIndex(e => e.value === root.core.chatFilter)
            return i < 0 ? 0 : i
        }
        Layout.fillWidth: true
        visible: (root.core.chatMine || []).length > 1
        model: root.mineEntries
        textRole: "text"
        valueRole: "value"
        valueIndex: indexOfFilter()
        Accessible.name: qsTr("Extension shown")
        onActivated: (i) => {
            root.core.chatFilter = root.mineEntries[i].value
        }
    }

    Flow {
        id: shownChips
        // The rows the chips take once they are placed, passed on after the
        // column's own layout pass: the column can miss a height change the
        // Flow makes during that pass (a window resized while a call narrows
        // the page) and would keep an empty row's space.
        property real placedHeight: 26
        Layout.fillWidth: true
        Layout.preferredHeight: placedHeight
        visible: root.core.smsEnabled
        spacing: 6
        onImplicitHeightChanged: Qt.callLater(() => placedHeight = implicitHeight)

        Repeater {
            id: chipRepeater
            model: root.chips

            Rectangle {
                id: chip
                required property var modelData
                readonly property bool current: root.core.smsShown === modelData.key
                width: chipText.implicitWidth + 20
                height: 26
                radius: 13
                color: current ? Theme.accentFill : Theme.surfaceSunken
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checked: current

                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: chip.modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: chip.current ? Theme.textOnFill : Theme.text
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.core.smsShown = chip.modelData.key
                }
            }
        }
    }

    FlatButton {
        id: markAll
        visible: root.core.smsEnabled && root.core.smsShown !== "chats" && root.shownUnread > 0
        text: qsTr("Mark all as read (%1)").arg(root.shownUnread)
        onClicked: root.core.smsMarkAllRead()
    }

    TextField {
        id: search
        Layout.fillWidth: true
        // The core keeps 127 characters of a search: a longer one would never
        // be answered.
        maximumLength: 127
        rightPadding: clearSearch.visible ? clearSearch.width + 8 : leftPadding
        placeholderText: root.core.smsEnabled ? qsTr("Search messages") : qsTr("Search conversations")
        Accessible.name: placeholderText
        onTextChanged: searchDelay.restart()
        Keys.onEscapePressed: text = ""

        IconButton {
            id: clearSearch
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            visible: search.text !== ""
            diameter: 26
            iconName: "close"
            fill: Theme.transparent
            tint: Theme.textSecondary
            Accessible.name: qsTr("Clear the search")
            onClicked: search.text = ""
        }
        Timer {
            id: searchDelay
            interval: 250
            onTriggered: root.core.messageSearch = search.text
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: root.core.messageSearch === ""
        spacing: 6

        TextField {
            id: newTo
            Layout.fillWidth: true
            maximumLength: 24
            validator: RegularExpressionValidator { regularExpression: /[0-9*#+() \-]{1,24}/ }
            inputMethodHints: Qt.ImhDigitsOnly
            Accessible.name: qsTr("Write to an extension")
            placeholderText: {
                const mine = root.core.chatMine || []
                if (root.core.smsEnabled && !root.core.chatEnabled)
                    return qsTr("Phone number")
                if (root.core.smsEnabled)
                    return qsTr("Extension or phone number")
                if (mine.length > 1)
                    return qsTr("Extension (from %1)").arg(root.core.chatFilter !== ""
                        ? root.core.chatFilter.split("/").pop() : mine[0].ext)
                return qsTr("Extension")
            }
            Keys.onReturnPressed: root.startNew()
            Keys.onEnterPressed: root.startNew()
        }
        IconButton {
            id: partnersButton
            visible: (root.core.chatPartners || []).length > 0
            diameter: 34
            iconName: "contacts"
            fill: Theme.accentSoft
            tint: Theme.accentSoftText
            Accessible.name: qsTr("Other companies")
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            onClicked: root.partnersRequested()
        }
        IconButton {
            id: newButton
            diameter: 34
            iconName: "plus"
            fill: Theme.accentSoft
            tint: Theme.accentSoftText
            enabled: root.hasDigit
            Accessible.name: qsTr("New conversation")
            onClicked: root.startNew()
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: !root.findingTexts
        Layout.preferredHeight: root.findingTexts ? Math.min(convs.contentHeight, root.pageHeight * 0.4) : -1

        ListView {
            id: convs
            anchors.fill: parent
            spacing: 2
            clip: true
            model: root.core.conversations
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            WheelScroll { flickable: convs }
            FocusInView { flickable: convs }

            delegate: ConversationRow {
                width: ListView.view.width
                core: root.core
                onTapped: (conversation) => {
                    root.core.openChat(conversation)
                    root.conversationOpened()
                }
            }
        }
        Text {
            id: emptyText
            anchors.centerIn: parent
            width: parent.width - 20
            visible: root.core.conversations.count === 0 && text !== ""
            text: root.core.messageSearch === ""
                ? qsTr("No messages yet. Type an extension above to write to a colleague.")
                : root.findingTexts ? "" : qsTr("No conversation found")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.textSecondary
        }
    }

    Text {
        id: foundHeading
        visible: root.findingTexts
        text: root.core.smsSearching ? qsTr("Searching the texts…")
            : root.core.smsFound.count > 0 ? qsTr("In the texts") : qsTr("No text found")
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.bold: true
        color: Theme.textSecondary
    }

    ListView {
        id: found
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: root.findingTexts
        spacing: 2
        clip: true
        model: root.core.smsFound
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        WheelScroll { flickable: found }
        FocusInView { flickable: found }

        delegate: MessageHitRow {
            width: ListView.view.width
            core: root.core
            styled: root.marked(model.snippet || "", root.core.messageSearch)
        }
    }
}
