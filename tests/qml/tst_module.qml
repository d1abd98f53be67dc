import QtQuick
import QtTest
import OrKiv

// The module imports by its name and its root component is creatable.
TestCase {
    name: "Module"

    function test_mainIsCreatable() {
        const component = Qt.createComponent("qrc:/qt/qml/OrKiv/qml/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        const window = component.createObject(null, { visible: false })
        verify(window !== null)
        compare(window.title, "Orvane Kiv")
        window.destroy()
    }
}
