import QtQuick
import QtQuick.Dialogs
import OrKiv

// Chooses files: with the file dialog drawn in the window, or, where that
// dialog cannot load (its QML module is missing, and opening it would bring
// the program down), with the system's own.
Item {
    id: root

    // The core bridge; a test hands in a stand-in.
    property var core: typeof Core !== "undefined" ? Core : null
    property string title: ""
    property var nameFilters: []
    property bool many: false
    property url currentFolder
    // True while the window's dialog is open.
    readonly property bool opened: dialog.visible
    readonly property alias dialog: dialog

    signal chosen(var urls)

    function open() {
        if (core && core.windowFileDialog()) {
            if (String(currentFolder) !== "")
                dialog.currentFolder = currentFolder
            dialog.open()
            return
        }
        const urls = core ? core.chooseFiles(title, nameFilters, many, currentFolder) : []
        if (urls.length > 0)
            chosen(urls)
    }

    function close() {
        dialog.close()
    }

    visible: false

    FileDialog {
        id: dialog
        title: root.title
        nameFilters: root.nameFilters
        fileMode: root.many ? FileDialog.OpenFiles : FileDialog.OpenFile
        onAccepted: root.chosen(root.many ? selectedFiles : [selectedFile])
    }
}
