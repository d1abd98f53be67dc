import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// What the provider tells the user: the list of notices on the left, the open
// one on the right with its thread, the provider's request for the logs and
// the answer row. The notices are the bridge's; the page keeps only the
// choice of the open notice and the answer being typed.
Rectangle {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    property var diag: typeof Diag !== "undefined" ? Diag : null
    property bool shown: false
    property string currentId: ""
    // Beside the calls column in a small window the page is too narrow for
    // the list and the open message side by side: it shows the list, or the
    // message chosen in it with a way back to the list.
    readonly property bool narrow: width > 0 && width < 600
    readonly property var notices: core ? core.notices || [] : []
    readonly property var current: {
        const list = notices
        return list.find(n => n.id === currentId) || (list.length > 0 ? list[0] : null)
    }
    readonly property string sending: diag ? diag.noticeLogsSending || "" : ""
    readonly property bool asking: current !== null && current.logs === "asked" && current.status === "open"
    // The last read asked for, so one change of the list that reaches the page
    // twice (the list and `current`) sends one read.
    property string askedRead: ""
    property alias answerField: answerField
    property alias thread: thread

    function openNotice(id) { currentId = id }

    function kindText(kind) {
        switch (kind) {
        case "incident": return qsTr("Incident")
        case "maintenance": return qsTr("Maintenance")
        case "info": return qsTr("Information")
        default: return qsTr("Message")
        }
    }

    function kindColor(kind) {
        return kind === "incident" ? Theme.dangerFill : kind === "maintenance" ? Theme.warningFill : Theme.accentFill
    }

    function kindTextColor(kind) {
        return kind === "maintenance" ? Theme.textOnWarningFill : Theme.textOnFill
    }

    function textOf(value) {
        return core && value !== undefined && value !== null ? core.noticeText(value) || "" : ""
    }

    function titleOf(n) {
        if (!n)
            return ""
        const title = textOf(n.title)
        if (title !== "")
            return title
        const first = (n.posts || []).find(p => p.from === "orvane")
        if (first)
            return textOf(first.text).split("\n")[0]
        return kindText(n.kind)
    }

    function nowMs() {
        return core && core.nowMs ? core.nowMs() : Date.now()
    }

    function when(sec) {
        if (!sec)
            return ""
        const loc = Qt.locale(core && core.language === "en" ? "en_CA" : "fr_CA")
        const d = new Date(sec * 1000)
        const now = new Date(nowMs())
        const today = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth()
            && d.getDate() === now.getDate()
        return today ? d.toLocaleTimeString(loc, Locale.ShortFormat) : d.toLocaleString(loc, Locale.ShortFormat)
    }

    function windowText(n) {
        if (!n || !n.starts_at)
            return ""
        return n.ends_at ? qsTr("From %1 to %2").arg(when(n.starts_at)).arg(when(n.ends_at))
                         : qsTr("From %1").arg(when(n.starts_at))
    }

    function lastOrvane(n) {
        let top = 0
        for (const p of (n && n.posts) || [])
            if (p.from === "orvane" && (p.seq || 0) > top)
                top = p.seq
        return top
    }

    function unread(n) {
        return !!n && lastOrvane(n) > (n.read_seq || 0)
    }

    function markRead() {
        if (!shown) {
            askedRead = ""
            return
        }
        const n = current
        if (!n || !unread(n) || !core)
            return
        const key = n.id + "\n" + lastOrvane(n)
        if (key === askedRead)
            return
        askedRead = key
        core.readNotice(n.id, lastOrvane(n))
    }

    function sendAnswer() {
        if (current && core)
            core.answerNotice(current.id, answerField.text)
    }

    function centre(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    color: Theme.bg
    onShownChanged: markRead()
    onCurrentChanged: markRead()

    Connections {
        target: root.core
        ignoreUnknownSignals: true
        function onNoticesChanged() { root.markRead() }
        function onNoticeAnswered(id, ok) {
            if (ok && root.current && id === root.current.id)
                answerField.clear()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: qsTr("Orvane")
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: Theme.text
            }
            Button {
                id: checkButton
                text: qsTr("Check now")
                onClicked: root.core.syncNotices()
            }
        }

        Text {
            id: emptyText
            Layout.fillWidth: true
            Layout.topMargin: 40
            visible: root.notices.length === 0
            text: qsTr("No message from Orvane.")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.textSecondary
        }
        Item {
            Layout.fillHeight: true
            visible: root.notices.length === 0
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.notices.length > 0
            spacing: 16

            ListView {
                id: list

                Layout.preferredWidth: 280
                Layout.fillWidth: root.narrow
                Layout.fillHeight: true
                visible: !root.narrow || root.currentId === ""
                clip: true
                spacing: 4
                model: root.notices
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }

                WheelScroll { flickable: list }
                FocusInView { flickable: list }

                delegate: NoticeRow {
                    page: root
                    width: ListView.view.width
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !root.narrow || root.currentId !== ""
                color: Theme.surface
                radius: 10
                border.width: 1
                border.color: Theme.divider

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 10
                    visible: root.current !== null

                    FlatButton {
                        objectName: "backToNotices"
                        visible: root.narrow
                        text: qsTr("All messages")
                        icon.source: Theme.icons + "megaphone.svg"
                        onClicked: root.currentId = ""
                    }

                    Text {
                        id: titleText
                        Layout.fillWidth: true
                        text: root.titleOf(root.current)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 17
                        font.bold: true
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: {
                            const n = root.current
                            if (!n)
                                return ""
                            const parts = [root.kindText(n.kind)]
                            if (n.status === "closed")
                                parts.push(qsTr("Closed"))
                            const w = root.windowText(n)
                            if (w !== "")
                                parts.push(w)
                            return parts.join(" · ")
                        }
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.textSecondary
                    }

                    Flickable {
                        id: thread

                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        contentWidth: width
                        contentHeight: posts.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { }
                        onContentHeightChanged: contentY = Math.max(0, contentHeight - height)

                        WheelScroll { flickable: thread }

                        Column {
                            id: posts
                            width: thread.width
                            spacing: 8

                            Repeater {
                                id: postRepeater
                                model: root.current ? root.current.posts || [] : []

                                NoticePost {
                                    page: root
                                    width: posts.width
                                }
                            }
                        }
                        FocusInView { flickable: thread }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        visible: root.asking
                        implicitHeight: logsColumn.implicitHeight + 24
                        radius: 8
                        color: Theme.accentSoft

                        ColumnLayout {
                            id: logsColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 8

                            Text {
                                Layout.fillWidth: true
                                text: qsTr("Orvane asks for this app's logs to look into it. They hold the technical details of your calls (numbers, times, connection), never what was said.")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: Theme.accentSoftText
                            }
                            RowLayout {
                                spacing: 8
                                PrimaryButton {
                                    id: sendLogs
                                    text: root.sending !== "" ? qsTr("Sending…") : qsTr("Send the logs")
                                    enabled: root.sending === ""
                                    onClicked: root.diag.sendNoticeLogs(root.current.id)
                                }
                                Button {
                                    id: declineLogs
                                    text: qsTr("No thanks")
                                    enabled: root.sending === ""
                                    onClicked: root.core.declineNoticeLogs(root.current.id)
                                }
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        visible: root.current !== null && root.current.replies === true
                        spacing: 8

                        TextField {
                            id: answerField
                            Layout.fillWidth: true
                            placeholderText: qsTr("Answer Orvane…")
                            onAccepted: root.sendAnswer()
                        }
                        PrimaryButton {
                            id: replySend
                            text: qsTr("Send")
                            enabled: answerField.text.trim() !== ""
                            onClicked: root.sendAnswer()
                        }
                    }
                }
            }
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.visible && !!root.core?.probing()
        onTriggered: {
            const rows = []
            const kids = list.contentItem.children
            for (let i = 0; i < kids.length; i++) {
                const r = kids[i]
                if (r.noticeId !== undefined)
                    rows.push({ index: r.index, id: r.noticeId, title: r.title, unread: r.unread,
                                closed: r.closed, pill: r.pillOpacity, at: root.centre(r) })
            }
            rows.sort((a, b) => a.index - b.index)
            rows.forEach(r => delete r.index)
            const shownPosts = []
            for (let i = 0; i < postRepeater.count; i++) {
                const p = postRepeater.itemAt(i)
                if (p)
                    shownPosts.push(p.shownText)
            }
            const metas = []
            for (let i = 0; i < postRepeater.count; i++) {
                const p = postRepeater.itemAt(i)
                if (p)
                    metas.push({ meta: p.meta, mine: p.mine, bubble: p.bubbleShown })
            }
            root.core.probe("notices-page", {
                rows: rows, current: root.current ? root.current.id : "", title: titleText.text,
                posts: shownPosts, metas: metas,
                send: root.asking ? root.centre(sendLogs) : null,
                sendText: root.asking ? sendLogs.text : "", sendEnabled: sendLogs.enabled,
                decline: root.asking ? root.centre(declineLogs) : null,
                logs: root.current ? root.current.logs || "" : "",
                reply: root.centre(answerField), replyText: answerField.text,
                replySend: root.centre(replySend), sending: root.sending,
                empty: emptyText.visible, atEnd: thread.atYEnd, check: root.centre(checkButton)
            })
        }
    }
}
