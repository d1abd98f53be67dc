import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import OrKiv

// One notice in the notices page's list: its kind, whether it is closed or
// unread, its title and when it was created. A click opens it.
Button {
    id: row

    required property var modelData
    required property int index
    required property var page

    readonly property string noticeId: modelData.id || ""
    readonly property bool chosen: page.current !== null && page.current.id === noticeId
    readonly property bool closed: modelData.status === "closed"
    readonly property bool unread: page.unread(modelData)
    readonly property string title: page.titleOf(modelData)
    readonly property real pillOpacity: pill.opacity

    hoverEnabled: true
    padding: 10
    onClicked: page.currentId = noticeId

    background: Rectangle {
        radius: 8
        border.width: 1
        border.color: Theme.divider
        color: row.chosen ? Theme.selection : row.hovered ? Theme.surfaceHover : Theme.surface

        // On the row's edge: the list clips what stands outside it.
        FocusRing {
            control: row
            gap: 0
        }
    }

    contentItem: ColumnLayout {
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Rectangle {
                id: pill
                implicitWidth: pillText.implicitWidth + 12
                implicitHeight: 18
                radius: 9
                // A closed notice's pill is muted, yet its word stays readable:
                // neutral colours rather than the kind's colours made faint.
                color: row.closed ? Theme.surfaceSunken : row.page.kindColor(row.modelData.kind)
                // On the selected row the pill may share the selection's
                // colour: a ring keeps it seen.
                border.width: row.chosen || row.closed ? 1 : 0
                border.color: row.chosen ? Theme.selectionText : Theme.divider

                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: row.page.kindText(row.modelData.kind)
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.bold: true
                    color: row.closed ? Theme.textSecondary : row.page.kindTextColor(row.modelData.kind)
                }
            }
            Text {
                Layout.fillWidth: true
                text: row.closed ? qsTr("Closed") : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: row.chosen ? Theme.selectionText : Theme.textSecondary
            }
            Rectangle {
                visible: row.unread
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: row.chosen ? Theme.selectionText : Theme.accent
            }
        }
        Text {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            font.bold: row.unread
            color: row.chosen ? Theme.selectionText : Theme.text
        }
        Text {
            Layout.fillWidth: true
            text: row.page.when(row.modelData.created_at)
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: row.chosen ? Theme.selectionText : Theme.textSecondary
        }
    }
}
