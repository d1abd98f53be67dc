import QtQuick
import QtTest
import OrKiv

// The numbers-to-save dialog over a stand-in bridge: rows that stay bound to
// their number while the list is worked out again, a note being typed that
// survives background changes, and what the buttons hand to the bridge.
Item {
    id: top

    width: 900
    height: 700

    QtObject {
        id: fakeCore

        property var memo: ({})
        property var history: ({ count: 0 })
        property var contacts: ({ count: 0 })
        property string memoPlaying: ""
        property var toSave: []
        property var notes: ({})
        property var calls: []
        function memoToSave() { return toSave }
        function memoNoteFor(n) { return notes[n] || "" }
        function memoClipFor(n) { return ({}) }
        function setMemoNote(n, text) { calls.push(["note", n, text]) }
        function memoDismiss(n) { calls.push(["dismiss", n]) }
        function stopMemo() { calls.push(["stop"]) }
        function prettyNumber(n) { return n }
        function probing() { return false }
        function probe(name, map) { }
        // What the bridge does after a change of notes, clips or contacts.
        function changed(list, stored) {
            toSave = list
            notes = stored
            memo = ({})
        }
    }

    Component {
        id: dialogComponent
        ToSaveDialog { core: fakeCore }
    }

    SignalSpy { id: createSpy; signalName: "createRequested" }

    TestCase {
        name: "ToSaveDialog"
        when: windowShown

        function init() {
            fakeCore.calls = []
            fakeCore.changed(["5145550101", "5145550102"], { "5145550102": "Plumber" })
        }

        function dialog() {
            const d = createTemporaryObject(dialogComponent, top)
            d.open()
            tryCompare(d, "opened", true)
            return d
        }

        function row(d, number) { return findRow(d.contentItem, number) }

        function findRow(item, number) {
            const children = item ? item.children : []
            for (let i = 0; i < children.length; ++i) {
                const c = children[i]
                if (c.number === number && c.createButton !== undefined)
                    return c
                const r = findRow(c, number)
                if (r)
                    return r
            }
            return null
        }

        function test_notesShownPerNumber() {
            const d = dialog()
            compare(d.numbers, ["5145550101", "5145550102"])
            compare(row(d, "5145550101").noteText, "")
            compare(row(d, "5145550102").noteText, "Plumber")
        }

        // A background change (a call log answer, a contact rebuild) while a
        // note is being typed keeps the row and what was typed.
        function test_typedNoteSurvivesAListChange() {
            const d = dialog()
            const r = row(d, "5145550101")
            const field = findChild(r, "note")
            field.forceActiveFocus()
            field.text = "The dentist"
            fakeCore.changed(["5145550199", "5145550101", "5145550102"],
                             { "5145550101": "Stored elsewhere", "5145550102": "Plumber, again" })
            compare(d.numbers.length, 3)
            verify(row(d, "5145550101") === r, "the same row for the same number")
            compare(r.noteText, "The dentist")
            compare(row(d, "5145550102").noteText, "Plumber, again", "a field without the focus follows")
            compare(row(d, "5145550199").noteText, "")
        }

        function test_dismissedRowLeaves() {
            const d = dialog()
            mouseClick(row(d, "5145550101").dismissButton)
            compare(fakeCore.calls, [["dismiss", "5145550101"]])
            fakeCore.changed(["5145550102"], { "5145550102": "Plumber" })
            compare(row(d, "5145550101"), null)
            verify(row(d, "5145550102") !== null)
        }

        function test_createHandsTheNoteOverFirst() {
            const d = dialog()
            createSpy.target = d
            createSpy.clear()
            const r = row(d, "5145550101")
            findChild(r, "note").text = "The dentist"
            mouseClick(r.createButton)
            compare(fakeCore.calls[0], ["note", "5145550101", "The dentist"])
            compare(createSpy.count, 1)
            compare(createSpy.signalArguments[0][0], "5145550101")
        }

        function test_closingStopsTheClip() {
            const d = dialog()
            d.close()
            tryCompare(d, "visible", false)
            compare(fakeCore.calls, [["stop"]])
        }
    }
}
