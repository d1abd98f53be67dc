import QtQuick
import QtQuick.Dialogs
import QtQuick.Templates as T
import OrKiv

// Chooses files: with the file dialog drawn in the window, or, where that
// dialog cannot load (its QML module is missing, and opening it would bring
// the program down), with the system's own. Without a folder of its own it
// opens in the user's home folder, never in the program's working folder.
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
    // The window's dialog as drawn (its popup item), once it has opened.
    property Item drawn: null
    // The filter box whose text is elided to its width.
    property Item elidedFilter: null

    signal chosen(var urls)

    function folder() {
        if (String(currentFolder) !== "")
            return currentFolder
        return core && core.homeFolder ? core.homeFolder() : currentFolder
    }

    function open() {
        if (core && core.windowFileDialog()) {
            const f = folder()
            if (String(f) !== "")
                dialog.currentFolder = f
            dialog.open()
            dress()
            return
        }
        const urls = core ? core.chooseFiles(title, nameFilters, many, folder()) : []
        if (urls.length > 0)
            chosen(urls)
    }

    function close() {
        dialog.close()
    }

    function find(item, test) {
        if (!item)
            return null
        if (test(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const r = find(item.children[i], test)
            if (r)
                return r
        }
        return null
    }

    // Qt's dialog takes the window's palette, and three of its parts do
    // not suit the theme: the chosen file is drawn in the selection's text
    // colour on a faint tint of the selection (white on pale blue), the
    // folder path's bar keeps a white background under the button text
    // (near-white in the dark theme), and a filter too long for its box is
    // cut without an ellipsis.
    function dress() {
        const overlay = T.Overlay.overlay
        if (!overlay)
            return
        const list = find(overlay, c => c.objectName === "fileDialogListView")
        if (!list)
            return
        let item = list
        while (item.parent && item.parent !== overlay)
            item = item.parent
        drawn = item
        item.palette.highlightedText = Theme.text

        const bar = find(item, c => c.upButton !== undefined && c.textField !== undefined
                                     && c.background !== undefined)
        if (bar && bar.background) {
            bar.background.color = Theme.inputBg
            bar.background.border.color = Theme.inputBorder
        }

        const filter = find(item, c => c.displayText !== undefined && c.textAt !== undefined)
        if (filter && filter !== elidedFilter) {
            elidedFilter = filter
            const fit = () => {
                const field = filter.contentItem
                elider.font = filter.font
                elider.elideWidth = field ? field.width - field.leftPadding - field.rightPadding
                                          : filter.availableWidth
                elider.text = filter.currentText
                filter.displayText = elider.elidedText
            }
            filter.widthChanged.connect(fit)
            filter.currentTextChanged.connect(fit)
            fit()
        }
    }

    visible: false

    TextMetrics {
        id: elider
        elide: Text.ElideRight
    }

    FileDialog {
        id: dialog
        title: root.title
        nameFilters: root.nameFilters
        fileMode: root.many ? FileDialog.OpenFiles : FileDialog.OpenFile
        onAccepted: root.chosen(root.many ? selectedFiles : [selectedFile])
    }
}
