import QtQuick
import QtTest
import OrKiv

// The pairing-code tiles over a stand-in bridge: words per letter and mode,
// cell heights, the mode row, the turn-in and its absence on a mode change.
Item {
    id: top

    width: 800
    height: 400

    QtObject {
        id: fakeCore

        property string codeTilesMode: "letters"
        property var probes: []
        function probe(name, map) { probes.push({ name: name, map: map }) }
    }

    Component {
        id: tilesComponent
        CodeTiles { core: fakeCore }
    }

    TestCase {
        name: "CodeTiles"
        when: windowShown

        function make(code) {
            const t = createTemporaryObject(tilesComponent, top, { code: code })
            verify(t)
            return t
        }

        // The delegates in order, found by their own properties.
        function cells(t) {
            const out = []
            const walk = (it) => {
                for (let i = 0; i < it.children.length; ++i) {
                    const c = it.children[i]
                    if (c.gap !== undefined && c.picture !== undefined)
                        out.push(c)
                    else
                        walk(c)
                }
            }
            walk(t)
            return out.sort((a, b) => a.x - b.x)
        }

        function textItems(item, acc) {
            acc = acc || []
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.text !== undefined && c.font !== undefined && c.visible)
                    acc.push(c)
                textItems(c, acc)
            }
            return acc
        }

        function angles(t) {
            return cells(t).filter(c => !c.gap).map(c => c.children[1].transform[0].angle)
        }

        function init() {
            fakeCore.codeTilesMode = "letters"
            fakeCore.probes = []
        }

        function test_words_data() {
            return [
                { tag: "letters", mode: "letters", code: "JB7K-Q4UZ",
                  words: ["Juliet", "Bravo", "", "Kilo", "", "Quebec", "", "Uniform", "Zulu"] },
                { tag: "pictures", mode: "images", code: "JB7K-Q4UZ",
                  words: ["Juggler", "Banana", "", "Kangaroo", "", "Quebec", "", "Uniform", "Zebra"] },
                { tag: "no pictures for I L O U", mode: "images", code: "IL-OU",
                  words: ["India", "Lima", "", "Oscar", "Uniform"] },
                { tag: "W and X", mode: "images", code: "WX", words: ["Wi-Fi", "X"] },
                { tag: "lower case and digits", mode: "images", code: "ab-12", words: ["", "", "", "", ""] },
            ]
        }

        function test_words(data) {
            fakeCore.codeTilesMode = data.mode
            const t = make(data.code)
            compare(t.chars.map(c => t.word(c)), data.words)
            tryVerify(() => fakeCore.probes.length > 0)
            const p = fakeCore.probes[fakeCore.probes.length - 1]
            compare(p.name, "code-tiles")
            compare(p.map.words, data.words)
            compare(p.map.mode, data.mode)
            compare(p.map.code, data.code)
        }

        function test_heights_data() {
            return [
                { tag: "placeholder", code: "", height: 62, letters: false, toggle: false },
                { tag: "digits", code: "1234-5678", height: 62, letters: false, toggle: false },
                { tag: "lower case", code: "abcd-efgh", height: 62, letters: false, toggle: false },
                { tag: "letters without pictures", code: "IL-OU", height: 82, letters: true, toggle: false },
                { tag: "pictured letters", code: "AB7U-Q4ZI", height: 114, letters: true, toggle: true },
            ]
        }

        function test_heights(data) {
            for (const mode of ["letters", "images"]) {
                fakeCore.codeTilesMode = mode
                const t = make(data.code)
                const cs = cells(t)
                compare(cs.length, data.code === "" ? 9 : data.code.length)
                for (const c of cs)
                    compare(c.height, data.height, mode + " " + c.modelData)
                compare(t.hasLetters, data.letters)
                // The mode row is the component's last child.
                compare(t.children[t.children.length - 1].visible, data.toggle)
                t.destroy()
            }
        }

        function test_placeholder() {
            const t = make("")
            compare(t.chars.join(""), "\u00b7\u00b7\u00b7\u00b7-\u00b7\u00b7\u00b7\u00b7")
            const gap = cells(t)[4]
            verify(gap.gap)
            compare(gap.width, 18)
            compare(angles(t), [0, 0, 0, 0, 0, 0, 0, 0])
            wait(350)
            compare(fakeCore.probes.length, 0)
        }

        function test_word_sizes_data() {
            return [
                { tag: "Charlie", word: "Charlie", size: 9 }, { tag: "Foxtrot", word: "Foxtrot", size: 9 },
                { tag: "November", word: "November", size: 9 }, { tag: "Alpha", word: "Alpha", size: 10 },
                { tag: "Kilo", word: "Kilo", size: 10 }, { tag: "Juggler", word: "Juggler", size: 9, mode: "images" },
                { tag: "Robot", word: "Robot", size: 10, mode: "images" },
            ]
        }

        function test_word_sizes(data) {
            fakeCore.codeTilesMode = data.mode || "letters"
            const t = make("CFNA-KJR")
            const hit = textItems(t).filter(x => x.text === data.word)
            compare(hit.length, 1)
            compare(hit[0].font.pixelSize, data.size)
        }

        function test_turn_in_then_no_turn_on_mode_change() {
            const t = make("AB7K-Q4ZE")
            // The last tile starts 8 × 45 ms after the first: some are turning.
            tryVerify(() => angles(t).some(a => a !== 0), 1000)
            tryVerify(() => angles(t).every(a => a === 0), 2000)
            const before = cells(t)
            const pic = before[0].children[2]
            verify(!pic.visible)
            fakeCore.codeTilesMode = "images"
            const after = cells(t)
            compare(after.length, before.length)
            for (let i = 0; i < after.length; ++i)
                verify(after[i] === before[i], "cell " + i + " kept")
            verify(pic.visible)
            compare(pic.source.toString(), "qrc:/qt/qml/OrKiv/assets/codes/a.png")
            compare(pic.status, Image.Ready)
            compare(angles(t), [0, 0, 0, 0, 0, 0, 0, 0])
            // A new code makes new cells that turn again.
            t.code = "ZZZZ-ZZZZ"
            tryVerify(() => angles(t).some(a => a !== 0), 1000)
        }

        function test_every_picture_loads() {
            fakeCore.codeTilesMode = "images"
            const t = make("ABCDEFGHJKMNPQRSTVWXYZ")
            const pics = cells(t).map(c => c.children[2])
            compare(pics.length, 22)
            for (const p of pics)
                tryCompare(p, "status", Image.Ready)
            for (const p of pics)
                compare(p.sourceSize.width, 72)
        }

        function test_mode_segments() {
            const t = make("AB-CD")
            tryVerify(() => fakeCore.probes.length > 0)
            const p = fakeCore.probes[fakeCore.probes.length - 1].map
            verify(p.toggle)
            verify(p.images)
            mouseClick(top, p.images[0], p.images[1])
            compare(fakeCore.codeTilesMode, "images")
            mouseClick(top, p.images[0], p.images[1])
            compare(fakeCore.codeTilesMode, "images")
            mouseClick(top, p.letters[0], p.letters[1])
            compare(fakeCore.codeTilesMode, "letters")
        }

        // Each segment is a radio button named by its word, ticked while its
        // mode is on.
        function test_segments_for_accessibility() {
            const t = make("AB-CD")
            const radios = []
            const walk = (it) => {
                for (let i = 0; i < it.children.length; ++i) {
                    const c = it.children[i]
                    if (c.Accessible.role === Accessible.RadioButton)
                        radios.push(c)
                    walk(c)
                }
            }
            walk(t)
            radios.sort((a, b) => a.x - b.x)
            compare(radios.map(r => r.Accessible.name), ["Letters", "Pictures"])
            compare(radios.map(r => r.Accessible.checked), [true, false])
            fakeCore.codeTilesMode = "images"
            compare(radios.map(r => r.Accessible.checked), [false, true])
            fakeCore.codeTilesMode = "letters"
        }
    }
}
