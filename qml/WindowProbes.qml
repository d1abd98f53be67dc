import QtQuick
import OrKiv

// The main window's timer probes for tests: where the rail entries and
// controls are and what they show. They run only while probing is on.
Item {
    id: root

    required property var window
    required property var rail
    required property var dialer
    required property var settingsPage
    required property var messagesPage
    readonly property bool probing: Core.probing()

    function at(item) { return window.at(item) }

    function rows(model, f) {
        const out = []
        for (let i = 0; i < model.count; ++i)
            f(model.item(i), out)
        return out
    }

    // Attachment links of each kind, to show the link policy at work.
    readonly property var testLinks: [
        "https://files.example.com/report.pdf?x=1",
        "http://127.0.0.1:8080/picture.png",
        "file:///etc/passwd",
        "smb://server/share/setup.exe",
        "javascript:alert(1)",
        "ms-msdt:/id PCWDiagnostic",
        "//server/share/file.txt",
        "C:/Windows/System32/calc.exe",
        "https:///nohost"
    ]

    Timer {
        interval: 400
        repeat: true
        running: root.probing && (Core.keys || []).length > 0
        onTriggered: Core.probe("park-nav", {
            badge: root.window.parkedCalls,
            pulse: root.rail.keysNav.pulse,
            tip: root.rail.keysNav.tip,
            at: (() => {
                const k = root.rail.keysNav
                const p = k.mapToItem(null, k.width / 2, k.height / 2)
                return [Math.round(p.x), Math.round(p.y)]
            })()
        })
    }

    Timer {
        interval: 400
        repeat: true
        running: root.probing
        onTriggered: Core.probe("history-nav", { at: root.at(root.rail.historyNav), badge: Core.missedCalls })
    }

    Timer {
        interval: 400
        repeat: true
        running: root.probing
        onTriggered: Core.probe("notices-nav", { at: root.at(root.rail.noticesNav), badge: Core.noticesUnread,
                                                 page: root.window.page, active: root.window.active })
    }

    Timer {
        interval: 400
        repeat: true
        running: root.probing
        onTriggered: Core.probe("contacts-nav", { at: root.at(root.rail.contactsNav) })
    }

    Timer {
        interval: 400
        repeat: true
        running: root.probing
        onTriggered: Core.probe("window-pages", { page: root.window.page, built: root.window.builtPages(),
                                                      parts: root.window.builtParts() })
    }

    Timer {
        interval: 400
        repeat: true
        running: root.probing && (Core.voicemailKnown || !!Voicemail?.available)
        onTriggered: Core.probe("voicemail", {
            new: Core.voicemailNew,
            old: Core.voicemailOld,
            nav: root.at(root.rail.voicemailNav),
            banner: root.at(root.dialer.voicemailButton)
        })
    }

    Timer {
        interval: 400
        repeat: true
        running: root.probing && (Core.agents || []).length > 0
        onTriggered: {
            const chip = root.rail.agentChips.count > 0 ? root.rail.agentChips.itemAt(0) : null
            const menu = []
            if (chip && chip.menu.opened) {
                for (let i = 0; i < chip.menu.count; ++i) {
                    const it = chip.menu.itemAt(i)
                    menu.push({ text: it.text, at: root.at(it) })
                }
            }
            Core.probe("agent", { agents: Core.agents, chip: root.at(chip), menu: menu })
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: root.probing && (Core.chatEnabled || Core.smsEnabled)
        onTriggered: Core.probe("chat", {
            nav: root.at(root.rail.messagesNav),
            unread: Core.chatUnread,
            open: Core.chatOpen,
            name: Core.chatOpenName,
            conversations: Core.conversations.count,
            bodies: root.rows(Core.chatMessages, (r, out) => out.push(r.body)),
            files: root.rows(Core.chatMessages, (r, out) => (r.attachments || []).forEach(a => out.push(a.name))),
            mine: (Core.chatMine || []).length,
            open_as: Core.chatOpenAs,
            partners: root.messagesPage ? root.messagesPage.partnersProbe() : { button: null, entries: [] },
            as: root.rows(Core.conversations, (r, out) => out.push(r.as_ext)),
            newTo: root.messagesPage ? root.at(root.messagesPage.newTo) : null,
            input: root.messagesPage ? root.at(root.messagesPage.input) : null,
            first: root.messagesPage ? root.messagesPage.firstConversation() : null,
            links: Core.probing() ? root.testLinks.map(l => String(Core.attachmentUrl(l, ""))) : []
        })
    }

    Timer {
        interval: 400
        repeat: true
        running: root.probing
        onTriggered: Core.probe("sms", {
            known: Core.iamKnown,
            signed: Core.iamSignedIn,
            email: Core.iamEmail,
            pending: Core.iamPending,
            enabled: Core.smsEnabled,
            boxes: (Core.smsBoxes || []).length,
            account: root.settingsPage?.visible ? root.at(root.settingsPage.accountButton) : null,
            settingsNav: root.at(root.rail.settingsNav),
            messagesNav: root.at(root.rail.messagesNav),
            conversations: root.rows(Core.conversations, (r, out) => out.push(r.kind + ":" + r.name)),
            open: Core.chatOpen,
            sms: Core.chatOpenSms,
            shown: Core.smsShown,
            page: root.messagesPage?.visible ? root.messagesPage.smsProbe() : null
        })
    }
}
