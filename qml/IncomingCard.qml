import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// What an incoming-call window shows: who calls, where the number comes from,
// the keys that answer and decline from anywhere, and the two buttons. It
// takes everything through its properties, so the popup helper draws it too.
Rectangle {
    id: root

    property string display: ""
    property string number: ""
    property string place: ""
    property string keysText: ""
    readonly property string detail: {
        const parts = []
        if (number !== "" && number !== display)
            parts.push(number)
        if (place !== "")
            parts.push(place)
        return parts.join("  ·  ")
    }

    readonly property Item answerButton: answerButton
    readonly property Item declineButton: declineButton

    signal answer()
    signal decline()

    // Summed from the rows themselves: a column lays out only on the next
    // frame, and a window placed by this height must not grow afterwards.
    implicitHeight: 32 + Math.max(14, headerText.implicitHeight) + 10 + displayText.implicitHeight
                    + (wholeName.visible ? 10 + wholeName.implicitHeight : 0)
                    + (detailText.visible ? 10 + detailText.implicitHeight : 0)
                    + (keysLine.visible ? 10 + keysLine.implicitHeight : 0)
                    + 10 + answerButton.implicitHeight
    radius: 14
    color: Theme.overlayBg
    border.width: 1
    border.color: Theme.accent

    component CardButton: Button {
        id: button

        property color fill

        hoverEnabled: true
        implicitWidth: 96
        implicitHeight: 36
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            color: Theme.textOnFill
            font.pixelSize: 14
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8
            color: button.fill
            opacity: button.pressed ? 0.8 : 1
        }
    }

    Column {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 10

        Row {
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "phone"
                size: 14
                color: Theme.overlayTextSecondary
            }
            Text {
                id: headerText
                text: qsTr("Incoming call")
                textFormat: Text.PlainText
                color: Theme.overlayText
                font.pixelSize: 13
            }
        }
        Text {
            id: displayText
            objectName: "displayText"
            width: parent.width
            text: root.display
            textFormat: Text.PlainText
            color: Theme.overlayText
            font.pixelSize: 20
            font.bold: true
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
        // A name too long for the line above is shown whole here, wrapped.
        Text {
            id: wholeName
            objectName: "wholeName"
            width: parent.width
            visible: displayText.truncated
            text: root.display
            textFormat: Text.PlainText
            color: Theme.overlayText
            font.pixelSize: 14
            wrapMode: Text.WordWrap
        }
        Text {
            id: detailText
            objectName: "detailText"
            width: parent.width
            text: root.detail
            textFormat: Text.PlainText
            color: Theme.overlayTextSecondary
            maximumLineCount: 1
            elide: Text.ElideRight
            visible: text !== ""
        }
        Text {
            id: keysLine
            objectName: "keysText"
            width: parent.width
            text: root.keysText
            textFormat: Text.PlainText
            color: Theme.overlayTextSecondary
            font.pixelSize: 11
            maximumLineCount: 1
            elide: Text.ElideRight
            visible: text !== ""
        }
    }

    // At the card's bottom right, so a window taller than the content keeps
    // its buttons in the same place.
    Row {
        id: buttons

        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 10

        CardButton {
            id: declineButton
            objectName: "declineButton"
            text: qsTr("Decline")
            fill: Theme.dangerFill
            onClicked: root.decline()
        }
        CardButton {
            id: answerButton
            objectName: "answerButton"
            text: qsTr("Answer")
            fill: Theme.successFill
            onClicked: root.answer()
        }
    }
}
