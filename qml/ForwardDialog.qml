import QtQuick
import OrKiv
import QtQuick.Controls.Basic

// Placeholder: the dialog is built later; it has the members the main window uses.
Dialog {
    id: root

    function openNow(account) { open() }

    modal: true
    anchors.centerIn: parent
    width: Math.min(460, (parent ? parent.width : 500) - 40)
    title: qsTr("Call forwarding")
    standardButtons: Dialog.NoButton

    NotBuiltNote {
        width: parent.width
        what: root.title
    }

    footer: DialogButtonBox {
        Button {
            text: qsTr("Close")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
