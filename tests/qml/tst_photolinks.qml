import QtQuick
import QtTest
import OrKiv

// The photo link dialogs and the composer's wiring to them, over stand-ins
// for the core and Shares.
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
        property bool smsEnabled: true
        property bool chatEnabled: true
        property bool smsSearching: false
        property string messageSearch: ""
        property string chatOpen: "sms:15145550142"
        property bool chatOpenSms: true
        property var chatPartners: []
        property ListModel conversations: ListModel { }
        property ListModel smsFound: ListModel { }
        property QtObject history: QtObject { property int count: 0 }
        property QtObject contacts: QtObject { property int count: 0 }
        signal smsChanged()
        property bool chatFiles: true
        property string chatOpenName: ""
        property string chatOpenAs: ""
        property string chatOpenFrom: ""
        property string provState: "active"
        property ListModel chatMessages: ListModel { }
        signal chatTargetFound(int row, string id)
        function attachableFiles(urls) { return urls.filter(u => !u.endsWith("/")) }
        function attachFolder() { return "file:///tmp" }
        function testAttach() { return [] }
        function smsUnreadOf(did) { return 0 }
        function prettyNumber(n) { return n }
        function chatPeerDetails() { return ({}) }
        function setChatVisible(v) { }
        function formatWhen(t, lang) { return "T" + t }
        function formatUntil(t, lang) { return "U" + t }
        function probe(name, map) { }
    }

    QtObject {
        id: fakeShares

        property var links: []
        property bool listing: false
        property string lastMode: ""
        property int making: 0
        property var mine: []
        property var created: []
        property int refreshed: 0
        property var copied: []
        property var turnedOff: []
        signal linkReady(string url)
        function linkable(f) { return /\.(png|jpg)$/.test(f) }
        function create(files, mode, gallery) { created = created.concat([[files, mode, gallery]]) }
        function refresh() { refreshed++ }
        function copy(t) { copied = copied.concat([t]) }
        function turnOff(id) { turnedOff = turnedOff.concat([id]) }
        function linkIn(t) { return "" }
    }

    Component {
        id: pageComponent
        MessagesPage { core: fakeCore; shares: fakeShares; anchors.fill: parent }
    }
    Component {
        id: sendAsComponent
        SendAsDialog { core: fakeCore }
    }
    Component {
        id: optionsComponent
        LinkOptionsDialog { core: fakeCore; shares: fakeShares }
    }
    Component {
        id: linksComponent
        MyLinksDialog { core: fakeCore; shares: fakeShares }
    }

    SignalSpy { id: chosenSpy; signalName: "chosen" }
    SignalSpy { id: insertSpy; signalName: "insert" }

    TestCase {
        name: "PhotoLinks"
        when: windowShown

        function init() {
            fakeShares.created = []
            fakeShares.copied = []
            fakeShares.turnedOff = []
            fakeShares.links = []
            fakeShares.lastMode = ""
        }

        function test_sendAsTitleAndChoice() {
            const d = createTemporaryObject(sendAsComponent, top)
            d.openFor(["file:///a.png"])
            compare(d.title, "Send the photo as…")
            d.openFor(["file:///a.png", "file:///b.png"])
            compare(d.title, "Send the photos as…")
            tryCompare(d, "opened", true)
            chosenSpy.target = d
            chosenSpy.clear()
            const both = d.choices.itemAt(2)
            compare(both.Accessible.name, "Both")
            mouseClick(both)
            compare(chosenSpy.count, 1)
            compare(chosenSpy.signalArguments[0][0], "both")
            compare(chosenSpy.signalArguments[0][1], ["file:///a.png", "file:///b.png"])
            verify(!d.visible || !d.opened)
        }

        function test_linkOptionsLastModeAndGallery_data() {
            return [
                { tag: "never stored", last: "", mode: "hour" },
                { tag: "once", last: "once", mode: "once" },
                { tag: "days", last: "days", mode: "days" },
                { tag: "unknown", last: "week", mode: "hour" }
            ]
        }
        function test_linkOptionsLastModeAndGallery(data) {
            fakeShares.lastMode = data.last
            const d = createTemporaryObject(optionsComponent, top)
            d.gallery = false
            d.openFor(["file:///a.png"])
            compare(d.mode, data.mode)
            compare(d.gallery, true)
            compare(d.oneButton.visible, false, "no gallery choice for one photo")
            compare(d.modes.itemAt(["once", "hour", "days"].indexOf(data.mode)).checked, true)
        }

        function test_linkOptionsMakeTheLink() {
            const d = createTemporaryObject(optionsComponent, top)
            d.openFor(["file:///a.png", "file:///b.png"])
            tryCompare(d, "opened", true)
            verify(d.oneButton.visible)
            waitForRendering(d.contentItem)
            mouseClick(d.modes.itemAt(0))
            mouseClick(d.eachButton)
            compare(d.mode, "once")
            compare(d.gallery, false)
            mouseClick(d.createButton)
            compare(fakeShares.created.length, 1)
            compare(fakeShares.created[0], [["file:///a.png", "file:///b.png"], "once", false])
        }

        function test_myLinksRows() {
            fakeShares.links = [
                { id: "1", url: "https://l/1", state: "live", live: true, mode: "hour", count: 3,
                  names: ["a.png"], thumb: "", ends_at: 200, opened_at: 0 },
                { id: "2", url: "https://l/2", state: "live", live: true, mode: "once", count: 1,
                  names: ["<b>x</b>.png"], thumb: "", ends_at: 300, opened_at: 100 },
                { id: "3", url: "https://l/3", state: "ended", live: false, mode: "days", count: 1,
                  names: ["c.png"], thumb: "", ends_at: 50, opened_at: 10 },
                { id: "4", url: "https://l/4", state: "off", live: false, mode: "week", count: 1,
                  names: [], thumb: "", ends_at: 50, opened_at: 0 }
            ]
            const d = createTemporaryObject(linksComponent, top)
            const before = fakeShares.refreshed
            d.open()
            tryCompare(d, "opened", true)
            compare(fakeShares.refreshed, before + 1)
            compare(d.titleOf(fakeShares.links[0]), "3 photo(s)")
            compare(d.titleOf(fakeShares.links[1]), "<b>x</b>.png")
            compare(d.titleOf(fakeShares.links[3]), "")
            compare(d.stateText(fakeShares.links[0]), "Not opened yet · until U200")
            compare(d.stateText(fakeShares.links[1]), "Opened T100 · until U300")
            compare(d.stateText(fakeShares.links[2]), "Ended")
            compare(d.stateText(fakeShares.links[3]), "Turned off")
            compare(d.modeLabel("week"), "1 hour after it's opened")
            tryVerify(() => d.list.itemAtIndex(2) !== null)
            compare(d.list.itemAtIndex(0).Accessible.name, "3 photo(s)")
            verify(d.list.itemAtIndex(0).menuButton.visible)
            verify(!d.list.itemAtIndex(2).menuButton.visible, "an ended link has no menu")
            insertSpy.target = d
            insertSpy.clear()
            mouseClick(d.list.itemAtIndex(2))
            compare(insertSpy.count, 0, "an ended link ignores clicks")
            verify(d.opened)
            mouseClick(d.list.itemAtIndex(1))
            compare(insertSpy.count, 1)
            compare(insertSpy.signalArguments[0][0], "https://l/2")
        }

        function test_pageWiring() {
            const p = createTemporaryObject(pageComponent, top)
            p.addFiles(["file:///a.png", "file:///notes.txt", "file:///b.jpg"])
            compare(p.files.length, 3)
            tryCompare(p.sendAs, "opened", true)
            compare(p.sendAs.pictures, ["file:///a.png", "file:///b.jpg"])
            mouseClick(p.sendAs.choices.itemAt(1))
            compare(p.files, ["file:///notes.txt"], "a link unstages its pictures")
            tryCompare(p.linkOptions, "opened", true)
            compare(p.linkOptions.pictures, ["file:///a.png", "file:///b.jpg"])
            p.linkOptions.close()
            tryCompare(p.linkOptions, "visible", false)
            p.input.text = "hi  "
            p.myLinks.insert("https://l/9")
            compare(p.input.text, "hi https://l/9")
        }

        function test_notEnrolledAsksNothing() {
            fakeCore.provState = ""
            const p = createTemporaryObject(pageComponent, top)
            p.addFiles(["file:///a.png"])
            compare(p.files, ["file:///a.png"])
            verify(!p.sendAs.visible)
            fakeCore.provState = "active"
        }
    }
}
