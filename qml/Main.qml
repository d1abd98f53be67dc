import QtQuick
import QtQuick.Window

// The main window. It only tells that the program started until the
// application shell is in place.
Window {
    id: root

    width: 480
    height: 320
    visible: true
    title: qsTr("Orvane Kiv")

    Text {
        objectName: "startedText"
        anchors.centerIn: parent
        text: qsTr("Orvane Kiv started")
        font.pixelSize: 20
    }
}
