import QtQuick
import QtQuick.Controls.Basic
import QtTest
import OrKiv

// The contact editor over a stand-in core that records what it is asked.
Item {
    id: top

    width: 800
    height: 700

    QtObject {
        id: fakeCore

        property var sent: []
        signal contactSaved(bool ok, string code)
        function saveContact(c) { sent.push(JSON.parse(JSON.stringify(c))) }
        function probe(name, map) { }
    }

    Component {
        id: editorComponent
        ContactEditor { core: fakeCore }
    }

    TestCase {
        name: "ContactEditor"
        when: windowShown

        function init() { fakeCore.sent = [] }

        function open(c) {
            const e = createTemporaryObject(editorComponent, top)
            e.openFor(c)
            tryCompare(e, "opened", true)
            return e
        }

        function type(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const ch of text)
                keyClick(ch)
        }

        // A form taller than the window shows its scroll bar, not over the fields.
        function test_cutFormShowsItsScrollBar() {
            const phones = []
            for (let i = 0; i < 14; ++i)
                phones.push({ type: "work", number: "51455501" + String(i).padStart(2, "0") })
            const e = open({ id: "c1", first_name: "Ann", phones: phones })
            const view = e.contentItem
            const bar = view.ScrollBar.vertical
            tryVerify(() => view.contentHeight > view.availableHeight)
            wait(300)
            verify(bar.visible)
            verify(bar.contentItem.opacity > 0.3, "the scroll bar is not drawn: " + bar.contentItem.opacity)
            const field = e.phoneRows.itemAt(0).numberField
            const right = field.mapToItem(view, field.width, 0).x
            verify(right <= bar.x, "field ends at " + right + ", bar starts at " + bar.x)
        }

        // A short form has none.
        function test_shortFormHasNoScrollBar() {
            const e = open({ id: "c1", first_name: "Ann" })
            const bar = e.contentItem.ScrollBar.vertical
            tryVerify(() => !bar.visible || bar.contentItem.opacity === 0, 3000)
        }

        function test_noNumbersOpensOneMobileRowAndSavesNone() {
            const e = open({ id: "c1", first_name: "Ann" })
            compare(e.phones.length, 1)
            compare(e.phoneRows.itemAt(0).typeBox.currentText, "Mobile")
            compare(e.title, "Edit contact")
            e.save()
            compare(fakeCore.sent.length, 1)
            compare(fakeCore.sent[0].phones, [])
            compare(fakeCore.sent[0].emails, [])
        }

        function test_unknownTypeShowsWorkAndIsKept() {
            const e = open({ id: "c1", first_name: "Ann", phones: [{ id: "p1", type: "pager", number: "5145550100" }] })
            compare(e.phoneRows.itemAt(0).typeBox.currentText, "Work")
            e.save()
            compare(fakeCore.sent[0].phones, [{ id: "p1", type: "pager", number: "5145550100" }])
        }

        function test_draftIsNewWithAWorkRow() {
            const e = open({ phones: [{ type: "work", number: "5145550100" }] })
            compare(e.title, "New contact")
            compare(e.phoneRows.itemAt(0).typeBox.currentText, "Work")
        }

        function test_displayName_data() {
            return [
                { tag: "company only", field: "company", text: "Acme", display: "Ann B." },
                { tag: "first name", field: "firstName", text: "Anna", display: null },
                { tag: "last name", field: "lastName", text: "C", display: null },
                { tag: "trimmed same first name", field: "firstName", text: "  Ann ", display: "Ann B." }
            ]
        }

        function test_displayName(data) {
            const e = open({ id: "c1", first_name: "Ann", last_name: "B", display_name: "Ann B.", name: "Ann B.",
                             book: "personal", tags: ["vip"], addresses: [{ street: "1 Main" }] })
            e[data.field].text = data.text
            e.save()
            const s = fakeCore.sent[0]
            compare(s.display_name, data.display)
            verify(!("name" in s))
            compare(s.book, "personal")
            compare(s.tags, ["vip"])
            compare(s.addresses, [{ street: "1 Main" }])
        }

        function test_textsTrimmedAndBlanksLeftOut() {
            const e = open({ id: "c1", phones: [{ id: "p1", type: "work", number: "1" }],
                             emails: [{ id: "e1", type: "home", address: "   " }] })
            e.firstName.text = "  Ann  Marie "
            e.company.text = " Acme "
            e.jobTitle.text = " Boss "
            e.note.text = "  hello \n"
            e.addNumber.clicked()
            e.phones[0].number = "  514 555 0100 "
            e.phones[1].number = "   "
            e.revision++
            e.save()
            const s = fakeCore.sent[0]
            compare(s.first_name, "Ann  Marie")
            compare(s.company, "Acme")
            compare(s.title, "Boss")
            compare(s.note, "hello")
            compare(s.phones, [{ id: "p1", type: "work", number: "514 555 0100" }])
            compare(s.emails, [])
        }

        function test_emptiness_data() {
            return [
                { tag: "nothing", set: {}, empty: true },
                { tag: "blank first name", set: { firstName: "   " }, empty: true },
                { tag: "title alone", set: { jobTitle: "Boss" }, empty: true },
                { tag: "note alone", set: { note: "met at the fair" }, empty: true },
                { tag: "company", set: { company: "Acme" }, empty: false },
                { tag: "last name", set: { lastName: "B" }, empty: false },
                { tag: "address alone", email: "a@b.c", empty: false },
                { tag: "blank address", email: "   ", empty: true }
            ]
        }

        function test_emptiness(data) {
            const e = open({})
            for (const k in data.set)
                e[k].text = data.set[k]
            if (data.email !== undefined) {
                e.addEmail.clicked()
                const f = e.emailRows.itemAt(0).addressField
                type(f, data.email)
            }
            compare(e.empty, data.empty)
            compare(e.saveButton.enabled, !data.empty)
            e.save()
            compare(fakeCore.sent.length, data.empty ? 0 : 1)
        }

        function test_typingANumberKeepsTheFocusAndEnablesSave() {
            const e = open({})
            verify(e.empty)
            const field = e.phoneRows.itemAt(0).numberField
            type(field, "514")
            verify(field.activeFocus)
            compare(e.phoneRows.itemAt(0).numberField, field)
            compare(e.phones[0].number, "514")
            verify(!e.empty)
            verify(e.saveButton.enabled)
        }

        function test_removingTheMiddleNumberKeepsTheOthers() {
            const e = open({ id: "c1", first_name: "Ann", phones: [
                { id: "p1", type: "work", number: "1" }, { id: "p2", type: "home", number: "2" },
                { id: "p3", type: "mobile", number: "3", ext: "9" }] })
            e.phoneRows.itemAt(1).removeButton.clicked()
            compare(e.phoneRows.count, 2)
            e.save()
            compare(fakeCore.sent[0].phones, [{ id: "p1", type: "work", number: "1" },
                                              { id: "p3", type: "mobile", number: "3", ext: "9" }])
        }

        function test_pickingATypeChangesOnlyThatRow() {
            const opened = { id: "c1", first_name: "Ann", phones: [{ id: "p1", type: "work", number: "1" }] }
            const e = open(opened)
            e.phoneRows.itemAt(0).typeBox.activated(2)
            e.save()
            compare(fakeCore.sent[0].phones[0].type, "home")
            compare(opened.phones[0].type, "work")
        }

        function test_doubleSaveSendsOneCommand() {
            const e = open({ first_name: "Ann" })
            mouseClick(e.saveButton)
            mouseClick(e.saveButton)
            e.save()
            compare(fakeCore.sent.length, 1)
            compare(e.saveButton.text, "Saving…")
            verify(!e.saveButton.enabled)
        }

        function test_answer_data() {
            return [
                { tag: "ok", ok: true, code: "", open: false, error: "" },
                { tag: "invalid", ok: false, code: "invalid", open: true,
                  error: "Enter a name, a company, a number or an email." },
                { tag: "read_only", ok: false, code: "read_only", open: true,
                  error: "This contact belongs to a shared address book." },
                { tag: "not_found", ok: false, code: "not_found", open: true,
                  error: "The contact couldn't be saved (not_found)." },
                { tag: "no code", ok: false, code: "", open: true, error: "The contact couldn't be saved (failed)." }
            ]
        }

        function test_answer(data) {
            const e = open({ first_name: "Ann" })
            e.save()
            fakeCore.contactSaved(data.ok, data.code)
            compare(e.saving, false)
            if (data.open)
                compare(e.visible, true)
            else
                tryCompare(e, "visible", false)
            compare(e.error, data.error)
            if (data.open) {
                verify(e.saveButton.enabled)
                e.save()
                compare(fakeCore.sent.length, 2)
            }
        }

        function test_onlyTheVisibleSavingEditorReacts() {
            const a = open({ first_name: "Ann" })
            const b = createTemporaryObject(editorComponent, top)
            b.saving = true
            const c = open({ first_name: "Cy" })
            a.save()
            fakeCore.contactSaved(false, "invalid")
            compare(a.error, "Enter a name, a company, a number or an email.")
            compare(b.saving, true)
            compare(b.error, "")
            compare(c.error, "")
            compare(c.saving, false)
        }

        function test_escapeClosesAndAPressOutsideDoesNot() {
            const e = open({ first_name: "Ann" })
            mouseClick(top, 2, 2)
            verify(e.visible)
            keyClick(Qt.Key_Escape)
            tryCompare(e, "visible", false)
            compare(fakeCore.sent.length, 0)
        }

        function test_openForResetsTheLastUse() {
            const e = open({ first_name: "Ann" })
            e.save()
            fakeCore.contactSaved(false, "invalid")
            e.openFor({ first_name: "Bo" })
            compare(e.error, "")
            compare(e.saving, false)
            compare(e.firstName.text, "Bo")
            verify(e.firstName.activeFocus)
        }
    }
}
