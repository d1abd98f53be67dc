import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// The twelve-key telephone keypad. Its keys never take the keyboard focus, so
// typing goes on into whatever field had it. A long press on 0 is reported
// apart (the dialer makes it a "+"); a long press on any key types nothing.
Grid {
    id: root

    property int keySize: 64

    signal keyPressed(string key)
    signal zeroHeld()

    columns: 3
    rowSpacing: 10
    columnSpacing: 18

    Repeater {
        model: [
            { key: "1", letters: "" }, { key: "2", letters: "ABC" }, { key: "3", letters: "DEF" },
            { key: "4", letters: "GHI" }, { key: "5", letters: "JKL" }, { key: "6", letters: "MNO" },
            { key: "7", letters: "PQRS" }, { key: "8", letters: "TUV" }, { key: "9", letters: "WXYZ" },
            { key: "*", letters: "" }, { key: "0", letters: "+" }, { key: "#", letters: "" }
        ]

        delegate: AbstractButton {
            id: button

            required property var modelData
            // The press lasted the press-and-hold delay: its release types nothing.
            property bool held: false

            objectName: "key-" + modelData.key
            width: root.keySize
            height: root.keySize
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            Accessible.name: modelData.key

            // Connected on every key: without a handler the button never
            // reports a hold, and a long press on 5 would still type a 5.
            onPressAndHold: {
                held = true
                if (modelData.key === "0")
                    root.zeroHeld()
            }
            onPressed: held = false
            onClicked: if (!held) root.keyPressed(modelData.key)

            background: Rectangle {
                radius: width / 2
                color: button.pressed ? Theme.keypadBgDown : button.hovered ? Theme.keypadBgHover : Theme.keypadBg
            }

            contentItem: Item {
                Column {
                    anchors.centerIn: parent

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: button.modelData.key
                        textFormat: Text.PlainText
                        font.pixelSize: 24
                        color: Theme.keypadText
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: button.modelData.letters !== ""
                        text: button.modelData.letters
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.letterSpacing: 1.5
                        color: Theme.keypadSubtext
                    }
                }
            }
        }
    }
}
