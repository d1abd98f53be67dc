// links: orkiv_app orkiv_qmlplugin
/**
 * @file bench_settings_page.cpp  The settings page over a settings map of 200 entries
 *
 * Builds the whole settings page in an offscreen window over a stand-in
 * bridge, and measures (1) creating the page with 200 setting entries and
 * (2) the page taking a new "settings.changed" map of 200 entries: every
 * binding that reads the map evaluated again and the layouts redone.
 */
#include "bench_qml_scene.h"

#include <QQmlExtensionPlugin>

// Feeds generated settings maps to a QML scene holding the real settings page and a stub bridge.
// `settingsMap` makes the data, and the shared scene helpers write it to the bridge's `settings`
// property, from where the page's bindings pick it up. The plugin import links the statically
// built module into the program; without it `import OrKiv` in the scene would not resolve.
Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

// The root must expose `core`, because the scene helpers find the bridge by that property name.
// `setting()` and `settingLocked()` read the whole `settings` object, so a binding that calls
// either one depends on the entire map and runs again whenever a new map is assigned, even if its
// own key kept its value. An entry counts as locked when `lock` is set or `edit` is not.
const char kScene[] = R"(
import QtQuick
import OrKiv

Item {
    width: 1000
    height: 2400

    property alias core: core
    property alias page: page

    QtObject {
        id: core

        signal suggestionSent(bool ok, string ref, string code)

        property var settings: ({})
        property string mode: "managed"
        property string language: "en"
        property string appVersion: "0.1.92"
        property var accounts: ListModel { }
        property var lines: [{ account: "a", label: "A", caller_ids: ["1"] }, { account: "b", label: "B" }]
        property var forwards: [{ account: "a", label: "A", mode: "external", to: "5145550123" }]
        property var syncState: ({ last: 1765000000 })
        property string deviceId: "dev-1"
        property string defaultLine: ""
        property bool defaultLineLocked: false
        property bool iamKnown: true
        property bool iamSignedIn: true
        property bool iamPending: false
        property string iamEmail: "a@example.com"
        property var smsBoxes: [{ did: "5145550123", label: "" }]
        property var suggestions: []
        property var audioDevices: ({})
        property string languageMode: ""
        property bool languageLocked: false
        property bool ringtoneEnabled: true

        function setting(key, fallback) { const e = settings[key]; return e === undefined ? fallback : e.v }
        function settingLocked(key) { const e = settings[key]; return e !== undefined && (!!e.lock || !e.edit) }
        function setSetting(key, value) { }
        function lineName(id) { return id }
        function registrationReason(reason, lang) { return reason }
        function formatWhen(t, lang) { return String(t) }
        function prettyNumber(n) { return n }
        function dataDir() { return "/data" }
        function loadSuggestions() { }
        function probing() { return false }
        function probe(name, map) { }
    }

    QtObject {
        id: updater

        signal notesChanged()

        property string state: "idle"
        property bool enabled: true
        property string version: ""
        property int nightMinute: 187
        property int currentCode: 192
    }

    SettingsPage {
        id: page

        anchors.fill: parent
        core: core
        updater: updater
    }
}
)";

QVariantMap settingsMap(int round)
{
	static const char *const managed[] = {"media.encryption", "sip.transport", "codecs.audio.opus",
					      "codecs.audio.pcmu", "codecs.audio.pcma", "sip.register_expires",
					      "update.auto_install", "calls.caller_id_mode"};
	QVariantMap map;
	// Round 0 gives v true, lock true, edit false; round 1 gives false, false, true; round 2 gives
	// true, false, false. Going between rounds 1 and 2 therefore flips both the value and what
	// `settingLocked()` returns.
	for (const char *key : managed)
		map.insert(QLatin1String(key), QVariantMap{{"v", round % 2 == 0}, {"src", "prov"}, {"lock", round % 3 == 0},
							   {"edit", round % 2 != 0}, {"hide", false}});
	// Filler starts after the eight named keys, so `bench.key_8` to `bench.key_199` bring the
	// total to 200. Their values move with the round as well: `bench.key_8` is 9 in round 1 and 10
	// in round 2.
	for (int i = int(map.size()); i < 200; ++i)
		map.insert(QStringLiteral("bench.key_%1").arg(i),
			   QVariantMap{{"v", i + round}, {"src", "user"}, {"lock", false}, {"edit", true}, {"hide", false}});
	return map;
}

void BM_SettingsPageCreate(benchmark::State &state)
{
	// The map is built once, before the timed loop. Each iteration also includes destroying the
	// page it created.
	benchSceneCreate(state, kScene, "settings", settingsMap(0));
}
BENCHMARK(BM_SettingsPageCreate)->Unit(benchmark::kMillisecond);

void BM_SettingsPageChanged(benchmark::State &state)
{
	// Starting on round 0 makes even the first timed assignment, round 1, a real change.
	benchSceneChanged(state, kScene, "settings", settingsMap(0), settingsMap(1), settingsMap(2));
}
BENCHMARK(BM_SettingsPageChanged)->Unit(benchmark::kMicrosecond);

}
