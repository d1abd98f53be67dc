import QtQuick
import OrKiv

// The pairing code as flip-clock tiles, built for reading aloud: under each
// letter its ICAO word, or in picture mode a picture whose word starts with
// that letter in French and English. The mode lives in the bridge.
Column {
    id: root

    // The bridge; tests put a stand-in here.
    property var core: typeof Core !== "undefined" ? Core : null
    property string code: ""

    readonly property var chars: (code !== "" ? code : "\u00b7\u00b7\u00b7\u00b7-\u00b7\u00b7\u00b7\u00b7").split("")
    readonly property bool images: core?.codeTilesMode === "images"
    readonly property var icao: ({
        A: "Alpha", B: "Bravo", C: "Charlie", D: "Delta", E: "Echo", F: "Foxtrot", G: "Golf",
        H: "Hotel", I: "India", J: "Juliet", K: "Kilo", L: "Lima", M: "Mike", N: "November",
        O: "Oscar", P: "Papa", Q: "Quebec", R: "Romeo", S: "Sierra", T: "Tango", U: "Uniform",
        V: "Victor", W: "Whisky", X: "X-ray", Y: "Yankee", Z: "Zulu"
    })
    readonly property var pictures: ({
        A: qsTr("Anchor"), B: qsTr("Banana"), C: qsTr("Cactus"), D: qsTr("Dolphin"),
        E: qsTr("Elephant"), F: qsTr("Flamingo"), G: qsTr("Giraffe"), H: qsTr("Helicopter"),
        J: qsTr("Juggler"), K: qsTr("Kangaroo"), M: qsTr("Mountain"), N: qsTr("Nest"),
        P: qsTr("Panda"), Q: qsTr("Quebec"), R: qsTr("Robot"), S: qsTr("Sushi"), T: qsTr("Tiger"),
        V: qsTr("Violin"), W: "Wi-Fi", X: "X", Y: qsTr("Yo-yo"), Z: qsTr("Zebra")
    })
    readonly property bool hasLetters: /[A-Z]/.test(code)
    readonly property bool hasPictures: chars.some(c => pictures.hasOwnProperty(c))
    readonly property int tileHeight: 62
    readonly property int cellHeight: tileHeight + (hasPictures ? 52 : hasLetters ? 20 : 0)

    function isLetter(c) {
        return c.length === 1 && c >= "A" && c <= "Z"
    }

    function word(c) {
        if (!isLetter(c))
            return ""
        if (images && pictures.hasOwnProperty(c))
            return pictures[c]
        return icao[c]
    }

    function centreOf(item) {
        if (!item || !item.visible)
            return null
        const p = item.mapToItem(null, item.width / 2, item.height / 2)
        return [Math.round(p.x), Math.round(p.y)]
    }

    spacing: 6

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        Repeater {
            model: root.chars

            delegate: Item {
                id: cell

                required property string modelData
                required property int index
                readonly property bool gap: modelData === "-"
                readonly property bool letter: root.isLetter(modelData)
                readonly property bool picture: root.images && root.pictures.hasOwnProperty(modelData)

                width: gap ? 18 : 46
                height: root.cellHeight

                Rectangle {
                    visible: cell.gap
                    x: (parent.width - width) / 2
                    y: root.tileHeight / 2 - 2
                    width: 10
                    height: 4
                    radius: 2
                    color: Theme.textSecondary
                    opacity: 0.6
                }

                Rectangle {
                    id: tile

                    visible: !cell.gap
                    width: 46
                    height: root.tileHeight
                    radius: 10
                    color: Theme.accentSoft
                    border.width: 1
                    border.color: Theme.divider
                    transform: Rotation {
                        id: turn

                        axis { x: 1; y: 0; z: 0 }
                        origin.x: 23
                        origin.y: 31
                        angle: 0
                    }

                    Text {
                        anchors.centerIn: parent
                        text: cell.modelData
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 34
                        font.bold: true
                        color: Theme.accentSoftText
                    }

                    Rectangle {
                        y: Math.floor(parent.height / 2)
                        width: parent.width
                        height: 1
                        color: Theme.bg
                        opacity: 0.35
                    }
                }

                Image {
                    id: pic

                    visible: cell.picture
                    anchors.horizontalCenter: tile.horizontalCenter
                    y: root.tileHeight + 4
                    width: 30
                    height: 30
                    sourceSize.width: 72
                    sourceSize.height: 72
                    smooth: true
                    source: cell.picture ? "qrc:/qt/qml/OrKiv/assets/codes/" + cell.modelData.toLowerCase() + ".png" : ""
                }

                Text {
                    visible: cell.letter
                    anchors.horizontalCenter: tile.horizontalCenter
                    y: cell.picture ? pic.y + pic.height + 1 : root.tileHeight + 4
                    text: root.word(cell.modelData)
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: text.length > 6 ? 9 : 10
                }

                SequentialAnimation {
                    id: flipIn

                    PauseAnimation { duration: cell.index * 45 }
                    NumberAnimation {
                        target: turn
                        property: "angle"
                        from: -90
                        to: 0
                        duration: 260
                        easing.type: Easing.OutBack
                    }
                }

                Component.onCompleted: if (root.code !== "") flipIn.start()
            }
        }
    }

    Timer {
        interval: 300
        repeat: true
        running: root.visible && root.code !== ""
        onTriggered: root.core?.probe("code-tiles", {
            mode: root.core?.codeTilesMode ?? "",
            code: root.code,
            toggle: modes.visible,
            words: root.chars.map(c => root.word(c)),
            letters: modes.visible ? root.centreOf(segments.itemAt(0)) : null,
            images: modes.visible ? root.centreOf(segments.itemAt(1)) : null
        })
    }

    Row {
        id: modes

        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        visible: root.hasPictures

        Repeater {
            id: segments

            // The two modes stay while the language changes: only their words follow it.
            model: [{ mode: "letters" }, { mode: "images" }]

            delegate: Rectangle {
                id: segment

                required property var modelData
                readonly property bool on: root.core?.codeTilesMode === modelData.mode
                readonly property string label: modelData.mode === "letters" ? qsTr("Letters") : qsTr("Pictures")

                width: labelText.implicitWidth + 24
                height: 26
                radius: 13
                color: on ? Theme.accentFill : hover.containsMouse ? Theme.surfaceHover : Theme.surface
                border.width: on ? 0 : 1
                border.color: Theme.divider

                Accessible.role: Accessible.RadioButton
                Accessible.name: label
                Accessible.checkable: true
                Accessible.checked: on

                Text {
                    id: labelText

                    anchors.centerIn: parent
                    text: segment.label
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.bold: segment.on
                    color: segment.on ? Theme.textOnFill : Theme.textSecondary
                }

                MouseArea {
                    id: hover

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.core.codeTilesMode = segment.modelData.mode
                }
            }
        }
    }
}
