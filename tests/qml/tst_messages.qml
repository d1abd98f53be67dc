import QtQuick
import QtTest
import OrKiv

// The messages page's text helpers: avatar letters, the bold search match and
// the other companies' matching, over a stand-in core.
Item {
    id: top

    width: 1000
    height: 700

    QtObject {
        id: fakeCore

        property string language: "en"
        property var chatMine: []
        property string chatFilter: ""
        property var smsBoxes: []
        property string smsShown: ""
        property bool smsEnabled: false
        property bool chatEnabled: true
        property bool smsSearching: false
        property string messageSearch: ""
        property string chatOpen: ""
        property bool chatOpenSms: false
        property var chatPartners: [
            { name: "Bolt Freight", entries: [
                { name: "Émilie Roy", extension: "7001", address: "ext:bolt/7001" },
                { name: "Marc Ouellet", extension: "310", address: "ext:bolt/310" }] },
            { name: "Cedar Labs", entries: [
                { name: "Paul Dion", extension: "2700", address: "ext:cedar/2700" },
                { name: "Zoé Hall", extension: "41", address: "ext:cedar/41" }] }
        ]
        property ListModel conversations: ListModel { }
        property ListModel smsFound: ListModel { }
        property QtObject history: QtObject { property int count: 0 }
        property QtObject contacts: QtObject { property int count: 0 }
        signal smsChanged()
        property bool chatFiles: true
        property string chatOpenName: ""
        property string chatOpenAs: ""
        property string chatOpenFrom: ""
        property string provState: ""
        property ListModel chatMessages: ListModel { }
        signal chatTargetFound(int row, string id)
        // Folders (ending in "/") are left out, as the bridge leaves them out.
        function attachableFiles(urls) { return urls.filter(u => !u.endsWith("/")) }
        function attachFolder() { return "file:///tmp" }
        function testAttach() { return [] }
        function smsUnreadOf(did) { return 0 }
        function prettyNumber(n) { return n }
        function chatPeerDetails() { return ({}) }
        function setChatVisible(v) { }
        function formatWhen(t, lang) { return "" }
        function probe(name, map) { }
    }

    Component {
        id: pageComponent
        MessagesPage { core: fakeCore; anchors.fill: parent }
    }
    Component {
        id: avatarComponent
        LetterAvatar { }
    }
    Component {
        id: popupComponent
        PartnersPopup { core: fakeCore }
    }

    TestCase {
        name: "Messages"
        when: windowShown

        function test_engineDecomposes() {
            // The folding relies on the engine's own canonical decomposition.
            compare("é".normalize("NFD"), "e\u0301")
            compare("É".normalize("NFD").length, 2)
        }

        function test_letter_data() {
            return [
                { tag: "number", name: "(514) 555-0199", letter: "5" },
                { tag: "accent", name: "émile", letter: "É" },
                { tag: "signs only", name: "…!!", letter: "?" },
                { tag: "empty", name: "", letter: "?" },
                { tag: "leading signs", name: "  «Ann»", letter: "A" },
                { tag: "outside Latin-1", name: "łukasz", letter: "Ł" },
                { tag: "Cyrillic", name: "«иван»", letter: "И" },
                { tag: "Greek after a sign", name: "— ωmega", letter: "Ω" },
                { tag: "CJK after its punctuation", name: "「日本」", letter: "日" },
                { tag: "emoji first", name: "🙂 Ann", letter: "A" },
                { tag: "symbols only", name: "→ ★ ✓", letter: "?" }
            ]
        }

        function test_letter(data) {
            const a = createTemporaryObject(avatarComponent, top, { name: data.name })
            compare(a.letter, data.letter)
        }

        function test_marked_data() {
            return [
                { tag: "accent in the query", text: "Émile est là", q: "e", out: "<b>É</b>mile est là" },
                { tag: "accent in the text", text: "Chez Émile", q: "emile", out: "Chez <b>Émile</b>" },
                { tag: "case kept", text: "CALL me", q: "call", out: "<b>CALL</b> me" },
                { tag: "first only", text: "ab ab", q: "ab", out: "<b>ab</b> ab" },
                { tag: "escaped", text: "a<b>&c", q: "c", out: "a&lt;b&gt;&amp;<b>c</b>" },
                { tag: "markup around", text: "<img src=x>555", q: "555", out: "&lt;img src=x&gt;<b>555</b>" },
                { tag: "decomposed text", text: "Cafe\u0301 noir", q: "noir", out: "Cafe\u0301 noir" },
                { tag: "no match", text: "<x>", q: "zz", out: "&lt;x&gt;" },
                { tag: "empty query", text: "a&b", q: "", out: "a&amp;b" },
                { tag: "missing", text: null, q: "a", out: "" }
            ]
        }

        function test_marked(data) {
            const page = createTemporaryObject(pageComponent, top)
            compare(page.marked(data.text, data.q), data.out)
        }

        function test_partners_data() {
            return [
                { tag: "all", q: "", out: [["Bolt Freight", 2], ["Cedar Labs", 2]] },
                { tag: "company name", q: "bolt", out: [["Bolt Freight", 2]] },
                { tag: "accent aside", q: "emilie", out: [["Bolt Freight", 1]] },
                { tag: "accent typed", q: " ém ", out: [["Bolt Freight", 1]] },
                { tag: "accent typed, other company", q: "ZOÉ", out: [["Cedar Labs", 1]] },
                { tag: "extension part", q: "700", out: [["Bolt Freight", 1], ["Cedar Labs", 1]] },
                { tag: "nobody", q: "xyz", out: [] }
            ]
        }

        function test_partners(data) {
            const p = createTemporaryObject(popupComponent, top)
            p.search.text = data.q
            compare(p.shown.map(c => [c.name, c.entries.length]), data.out)
        }

        function test_newToAcceptsDialSignsOnly() {
            const page = createTemporaryObject(pageComponent, top)
            page.newTo.forceActiveFocus()
            for (const ch of "(5a1)-*x#+ 2")
                keyClick(ch)
            compare(page.newTo.text, "(51)-*#+ 2")
            verify(page.column.newButton.enabled)
            page.newTo.text = "(-) "
            verify(!page.column.newButton.enabled, "no digit, nothing to start")
            compare(page.column.search.maximumLength, 127)
        }

        function test_insertLink_data() {
            return [
                { tag: "empty", text: "", out: "https://l.example/a" },
                { tag: "blanks only", text: " \n ", out: "https://l.example/a" },
                { tag: "trailing blanks", text: "see  \n\n", out: "see https://l.example/a" },
                { tag: "plain", text: "see", out: "see https://l.example/a" }
            ]
        }

        function test_insertLink(data) {
            const page = createTemporaryObject(pageComponent, top)
            page.input.text = data.text
            page.insertLink("https://l.example/a")
            compare(page.input.text, data.out)
            compare(page.input.cursorPosition, data.out.length)
        }

        function test_addFilesLimitsAndDuplicates() {
            const page = createTemporaryObject(pageComponent, top)
            const urls = []
            for (let i = 0; i < 12; i++)
                urls.push("file:///tmp/f" + i + ".txt")
            fakeCore.chatOpenSms = true
            page.addFiles(["file:///tmp/dir/", urls[0], urls[0], urls[1]])
            compare(page.files, [urls[0], urls[1]])
            page.addFiles(urls)
            compare(page.files, urls.slice(0, 5), "five for a text")
            fakeCore.chatOpenSms = false
            page.addFiles(urls)
            compare(page.files, urls.slice(0, 10), "ten for chat")
            compare(page.fileName("file:///tmp/My%20photo%C3%A9.png"), "My photoé.png")
        }

        function test_textsTurnedOffReturnToAll() {
            const page = createTemporaryObject(pageComponent, top)
            fakeCore.smsEnabled = true
            fakeCore.smsBoxes = [{ did: "5145559999" }]
            fakeCore.smsShown = "5145559999"
            fakeCore.smsChanged()
            compare(fakeCore.smsShown, "5145559999")
            fakeCore.smsBoxes = [{ did: "4385550000" }]
            fakeCore.smsChanged()
            compare(fakeCore.smsShown, "", "a mailbox that went away")
            fakeCore.smsShown = "chats"
            fakeCore.smsEnabled = false
            fakeCore.smsChanged()
            compare(fakeCore.smsShown, "")
        }
    }
}
