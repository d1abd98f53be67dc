import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// The people of other companies who opened their extensions to ours, by
// company, found by extension or by part of a name, accents ignored.
Popup {
    id: root

    property var core: typeof Core !== "undefined" ? Core : null
    readonly property var shown: matching(core ? core.chatPartners || [] : [], search.text)
    property alias search: search
    property alias list: list

    signal chosen(string address)

    // NFD, combining marks dropped, lower case.
    function fold(text) {
        return String(text ?? "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase()
    }

    function matching(partners, text) {
        const q = fold(text).trim()
        const out = []
        for (const company of partners) {
            const all = q === "" || fold(company.name).includes(q)
            const entries = (company.entries || []).filter(e => all || fold(e.name).includes(q)
                                                             || String(e.extension ?? "").includes(q))
            if (entries.length > 0)
                out.push({ name: company.name || "", entries: entries })
        }
        return out
    }

    function entryText(e) {
        const name = e.name || ""
        const ext = e.extension || ""
        return name !== ext && ext !== "" ? name + "  ·  " + ext : name
    }

    function choose(address) {
        close()
        chosen(address)
    }

    // One {text, at} per entry item the list has created, in order.
    function entriesProbe(at) {
        const out = []
        if (!opened)
            return out
        for (let c = 0; c < companies.count; c++) {
            const group = companies.itemAt(c)
            if (!group)
                continue
            for (let i = 0; i < group.entries.count; i++) {
                const it = group.entries.itemAt(i)
                if (it)
                    out.push({ text: it.text, at: at(it) })
            }
        }
        return out
    }

    modal: true
    width: 340
    height: 460
    padding: 12
    background: Rectangle {
        color: Theme.surface
        radius: 10
        border.color: Theme.divider
    }
    onOpened: {
        search.text = ""
        search.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        TextField {
            id: search
            Layout.fillWidth: true
            placeholderText: qsTr("Search: extension or name")
            Accessible.name: qsTr("Search other companies")
            Keys.onReturnPressed: enter()
            Keys.onEnterPressed: enter()
            function enter() {
                const s = root.shown
                if (s.length === 1 && s[0].entries.length === 1)
                    root.choose(s[0].entries[0].address)
            }
        }
        Text {
            visible: root.shown.length === 0
            text: qsTr("No match")
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        Flickable {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: groups.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            WheelScroll { flickable: list }
            FocusInView { flickable: list }

            Column {
                id: groups
                width: list.width

                Repeater {
                    id: companies
                    model: root.shown

                    Column {
                        id: group
                        required property var modelData
                        property alias entries: entries
                        width: groups.width

                        Text {
                            topPadding: 6
                            text: group.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.bold: true
                            color: Theme.textSecondary
                        }
                        Repeater {
                            id: entries
                            model: group.modelData.entries
                            ItemDelegate {
                                required property var modelData
                                width: group.width
                                text: root.entryText(modelData)
                                contentItem: Text {
                                    text: parent.text
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                    elide: Text.ElideRight
                                    verticalAlignment: Text.AlignVCenter
                                }
                                onClicked: root.choose(modelData.address)

                                // On the entry's edge: the list clips what stands outside it.
                                FocusRing {
                                    gap: 0
                                    radius: 4
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
