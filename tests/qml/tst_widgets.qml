import QtQuick
import QtTest
import OrKiv

// The shared widgets and the theme's duration text.
Item {
    id: top

    width: 400
    height: 300

    Component {
        id: listComponent

        ListView {
            id: list

            property alias wheel: wheel
            width: 200
            height: 100
            model: 20
            delegate: Rectangle { width: 200; height: 30 }

            WheelScroll {
                id: wheel
                flickable: list
            }
        }
    }

    Component {
        id: iconButton
        IconButton { }
    }

    Component {
        id: navButton
        NavButton { }
    }

    Component {
        id: icon
        Icon { }
    }

    TestCase {
        name: "Duration"

        function test_duration_data() {
            return [
                { tag: "zero", s: 0, text: "0:00" },
                { tag: "minute", s: 65, text: "1:05" },
                { tag: "hour", s: 3600, text: "1:00:00" },
                { tag: "hour and more", s: 3725, text: "1:02:05" },
                { tag: "negative", s: -5, text: "0:00" },
                { tag: "fraction", s: 59.9, text: "0:59" }
            ]
        }

        function test_duration(data) {
            compare(Theme.duration(data.s), data.text)
        }

        function test_constants() {
            compare(Theme.radius, 10)
            compare(Theme.icons, "qrc:/qt/qml/OrKiv/assets/icons/")
            compare(String(Theme.transparent), "#00000000")
        }
    }

    TestCase {
        name: "WheelScroll"

        function test_fixedStepsWithinLimits() {
            const list = createTemporaryObject(listComponent, top)
            let scrolled = 0
            list.wheel.scrolled.connect(() => ++scrolled)
            // One notch down moves 120 pixels at once.
            verify(list.wheel.step(0, -120))
            compare(list.contentY, 120)
            // A touchpad moves by the fingers' distance.
            verify(list.wheel.step(-7, 0))
            compare(list.contentY, 127)
            // Far beyond the end: held at the bottom (20 x 30 - 100).
            list.wheel.step(0, -120 * 20)
            compare(list.contentY, 500)
            // Up past the top: held at the top, and still reported.
            list.wheel.step(0, 120 * 20)
            compare(list.contentY, 0)
            compare(scrolled, 4)
            // A horizontal scroll is left to the view.
            verify(!list.wheel.step(0, 0))
            compare(scrolled, 4)
        }

        function test_shortContentStaysAtTop() {
            const list = createTemporaryObject(listComponent, top, { model: 2 })
            list.wheel.step(0, -120)
            compare(list.contentY, 0)
        }
    }

    TestCase {
        name: "Buttons"

        function test_iconButtonWidensToItsCaption() {
            const b = createTemporaryObject(iconButton, top, { caption: "A rather long caption" })
            verify(b.implicitWidth > 48)
            verify(b.implicitHeight > 48 + 4)
            compare(b.Accessible.name, "A rather long caption")
            const plain = createTemporaryObject(iconButton, top, { iconName: "mic" })
            compare(plain.implicitWidth, 48)
            compare(plain.implicitHeight, 48)
            compare(plain.Accessible.name, "mic")
        }

        function test_navButtonBadge() {
            const b = createTemporaryObject(navButton, top, { text: "Keys", badge: 250 })
            compare(b.implicitWidth, 72)
            compare(b.implicitHeight, 64)
            const badge = findChild(b, "badge")
            verify(badge.visible)
            compare(badge.width, 18)
            b.badge = 0
            verify(!badge.visible)
        }

        function test_iconWithoutSourceKeepsItsSize() {
            const i = createTemporaryObject(icon, top, { size: 30 })
            compare(String(i.source), "")
            compare(i.implicitWidth, 30)
            i.name = "mic"
            compare(String(i.source), "qrc:/qt/qml/OrKiv/assets/icons/mic.svg")
        }
    }

    Component {
        id: chooserComponent
        Chooser {
            model: ["Short", "An entry much wider than the box itself"]
        }
    }

    TestCase {
        name: "Chooser"
        when: windowShown

        // At the window's right edge the list opens leftwards, inside the window.
        function test_listStaysInsideTheWindow_data() {
            return [ { tag: "left edge", x: 0 }, { tag: "right edge", x: top.width - 90 } ]
        }

        function test_listStaysInsideTheWindow(data) {
            const c = createTemporaryObject(chooserComponent, top, { x: data.x, width: 90 })
            tryVerify(() => c.widestEntry > 90)
            c.popup.open()
            tryCompare(c.popup, "opened", true)
            const left = c.popup.contentItem.mapToItem(null, 0, 0).x - c.popup.leftPadding
            verify(c.popup.width > c.width, "the list is as wide as its longest entry")
            verify(left >= 0, "left " + left)
            verify(left + c.popup.width <= top.Window.width, "right " + (left + c.popup.width))
            c.popup.close()
        }

        function test_fittingWidthShowsTheWidestEntryWhole() {
            const c = createTemporaryObject(chooserComponent, top, { width: 60, currentIndex: 1 })
            tryVerify(() => c.widestEntry > 0)
            verify(c.contentItem.truncated)
            c.width = c.fittingWidth
            verify(!c.contentItem.truncated)
        }
    }
}
