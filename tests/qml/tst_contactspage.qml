import QtQuick
import QtTest
import OrKiv

// The contacts page over a stand-in bridge: the letter of the disc is one
// whole character, the search goes through the bridge, and a number picked
// in the numbers-to-save dialog opens the page's editor with the caller's name.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeCore

        property var memo: ({})
        property var history: ({ count: 0 })
        property var contacts: rows
        property string directoryName: ""
        property bool chatEnabled: false
        property string memoPlaying: ""
        property var asked: []
        function memoToSave() { return ["5145550177"] }
        function memoNoteFor(n) { return "" }
        function memoClipFor(n) { return ({}) }
        function setMemoNote(n, text) { }
        function memoDismiss(n) { }
        function stopMemo() { }
        // Numbers as the bridge writes them (its own test checks the rule).
        function prettyNumber(n) {
            const d = n.replace(/[^0-9]/g, "").replace(/^1(?=[0-9]{10}$)/, "")
            return d.length === 10 ? "(" + d.slice(0, 3) + ") " + d.slice(3, 6) + "-" + d.slice(6) : n
        }
        function probing() { return false }
        function probe(name, map) { }
        function contactMatches(row, query) { asked.push([row.name, query]); return row.name.indexOf(query) >= 0 }
        function person(n) { return { name: "Who Called" } }
        function newContact(n, name) {
            return { first_name: name, last_name: "", phones: [{ type: "work", number: n }] }
        }
    }

    ListModel {
        id: rows

        function item(i) { return get(i) }

        ListElement { rid: "a1"; name: "Alice"; number: "5145550101"; source: "local" }
        ListElement { rid: "d1"; name: "Bob"; number: "300"; source: "directory" }
    }

    Component {
        id: pageComponent
        ContactsPage { core: fakeCore; anchors.fill: parent }
    }

    ListModel {
        id: localRows

        function item(i) { return get(i) }

        ListElement { rid: "m1"; name: "Marie Tremblay"; number: "+15145550142"; source: "local" }
    }

    // The page as wide as it is beside the calls column in the smallest window.
    Component {
        id: narrowComponent
        ContactsPage { core: fakeCore; width: 384; height: 500 }
    }

    Component {
        id: discComponent
        LetterDisc { }
    }

    TestCase {
        name: "ContactsPage"
        when: windowShown

        function test_initialIsOneWholeCharacter_data() {
            return [
                { tag: "plain", name: "alice", want: "A" },
                { tag: "empty", name: "", want: "?" },
                { tag: "blank", name: "   ", want: "?" },
                { tag: "accented", name: "élodie", want: "É" },
                { tag: "combining", name: "e\u0301lodie", want: "E\u0301" },
                { tag: "surrogate pair", name: "\uD83D\uDE00 Smile", want: "\uD83D\uDE00" },
                { tag: "emoji with selector", name: "\u2764\uFE0F Love", want: "\u2764\uFE0F" },
                { tag: "skin tone", name: "\uD83D\uDC4D\uD83C\uDFFDx", want: "\uD83D\uDC4D\uD83C\uDFFD" },
                { tag: "joined emoji", name: "\uD83D\uDC69\u200D\uD83D\uDCBBdev", want: "\uD83D\uDC69\u200D\uD83D\uDCBB" },
                { tag: "astral letter", name: "\uD835\uDC00bc", want: "\uD835\uDC00" },
            ]
        }

        function test_initialIsOneWholeCharacter(data) {
            const disc = createTemporaryObject(discComponent, top)
            compare(disc.initial(data.name), data.want)
        }

        // Without a name, a caller known by a SIP name shows its letter; a number the fallback.
        function test_discOfANumberWithoutName_data() {
            return [
                { tag: "sip name", name: "", number: "bob", want: "B" },
                { tag: "sip address", name: "", number: "sip:bob@pbx.example", want: "B" },
                { tag: "number", name: "", number: "+1 (514) 555-0199", want: "#" },
                { tag: "extension", name: "", number: "204", want: "#" },
                { tag: "nothing", name: "", number: "", want: "#" },
                { tag: "name wins", name: "Marie", number: "bob", want: "M" },
            ]
        }

        function test_discOfANumberWithoutName(data) {
            const disc = createTemporaryObject(discComponent, top, { fallback: "#", name: data.name, number: data.number })
            compare(disc.children[0].text, data.want)
        }

        function test_searchAsksTheBridge() {
            const page = createTemporaryObject(pageComponent, top)
            verify(page.matches({ name: "Alice" }))
            fakeCore.asked = []
            page.filter = "Ali"
            verify(page.matches({ name: "Alice" }))
            verify(!page.matches({ name: "Bob" }))
            verify(fakeCore.asked.some(a => a[0] === "Alice" && a[1] === "Ali"))
            verify(!page.toSaveCard.visible)
            page.filter = ""
            verify(page.toSaveCard.visible)
            compare(page.toSaveCard.count, 1)
        }

        function test_narrowRowShowsTheWholeNumber() {
            fakeCore.contacts = localRows
            try {
                const page = createTemporaryObject(narrowComponent, top)
                waitForRendering(page)
                const list = page.list
                let row = null
                tryVerify(() => {
                    const kids = list.contentItem.children
                    for (let i = 0; i < kids.length; ++i)
                        if (kids[i].secondLine !== undefined)
                            row = kids[i]
                    return row !== null && row.secondLine.width > 0
                })
                compare(row.secondLine.text, "(514) 555-0142")
                verify(!row.secondLine.truncated, "the number is cut at " + row.secondLine.width + " px")
                verify(!row.nameBlock.children[0].truncated, "the name is cut")
                // Every button of a personal contact is still there.
                verify(row.starButton.visible && row.editButton.visible && row.deleteButton.visible)
                verify(row.callButton.visible)
            } finally {
                fakeCore.contacts = rows
            }
        }

        function test_createFromTheDialogOpensTheEditorWithTheName() {
            const page = createTemporaryObject(pageComponent, top)
            page.toSave.open()
            tryCompare(page.toSave, "opened", true)
            page.toSave.createRequested("5145550177")
            tryCompare(page.toSave, "visible", false)
            tryCompare(page.editor, "visible", true)
            compare(page.editor.firstName.text, "Who Called")
            compare(page.editor.phones[0].number, "5145550177")
        }
    }
}
