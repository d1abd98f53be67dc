import QtQuick
import OrKiv

// Placeholder: the banner is built later. Until then its own condition never
// holds, so it stays hidden and takes no height.
Rectangle {
    id: root

    property bool shown: true
    signal openRequested(string id)

    visible: false
    implicitHeight: 0
    height: visible ? implicitHeight : 0
    color: Theme.accentSoft
}
