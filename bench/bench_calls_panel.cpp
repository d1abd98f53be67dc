// links: orkiv_app orkiv_qmlplugin fakecore
/**
 * @file bench_calls_panel.cpp  The calls panel with its cards and live statistics
 *
 * Builds the calls panel in an offscreen window over a stand-in bridge whose
 * call list is the program's own JsonListModel, every card with its
 * statistics open, and measures on the GUI thread:
 *   (1) one "call.stats" update when every call already holds 60 samples:
 *       the sample stored, the panel re-reading the call's list, its six
 *       series rebuilt and the window rendered (the six graphs repainted),
 *       with 1 and 8 cards;
 *   (2) one frame of 10 established cards when the panel's clock ticks:
 *       every card's timer text redone and the window rendered.
 */
#include "bench_qt_app.h"

#include "bridge/JsonListModel.h"
#include "shell/TintedSvgProvider.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

const char kScene[] = R"(
import QtQuick
import OrKiv

Item {
    width: 420
    height: 2400

    property alias core: core
    property alias panel: panel

    QtObject {
        id: core

        signal callStatsChanged(string call)
        signal audioReportsChanged()
        signal confChanged()
        signal notice(string text)

        property var calls: null
        property var stats: ({})
        property var mic: ({ muted: false })
        property string confMode: "local"
        property string confRoomCall: ""
        property var confParticipants: []
        property var keys: [{ slot: 1, mode: "park", state: "idle" }]
        property var contacts: ({ count: 0, item: (i) => ({}) })
        property string language: "en"
        property int placesRevision: 0
        property int spamRevision: 0
        property bool smsEnabled: true
        property bool canReportAudio: true

        function push(call, i) {
            const list = (stats[call] || []).slice(Math.max(0, (stats[call] || []).length - 59))
            list.push({ call: call, mos: 4.1 + (i % 5) / 50, loss_pct: i % 17 === 0 ? 2 : 0,
                        rx_jitter_ms: 3 + i % 7, rtt_ms: 40 + i % 11, rx_kbps: 31.2, tx_kbps: 30.8,
                        jb_delay_ms: 60 + i % 9, codec: "opus/48000/2", secure: true,
                        local_addr: "127.0.0.1:40000", remote_addr: "127.0.0.1:40002" })
            stats[call] = list
            callStatsChanged(call)
        }
        function callStats(call) { return stats[call] || [] }
        function audioReported(call) { return false }
        function displayFor(number, name) { return number }
        function placeOf(number) { return "Montreal, QC" }
        function spamOf(number) { return "" }
        function spamReportable(number) { return number.length >= 10 }
        function formatDuration(s, lang) { return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0") }
        function endReason(code, reason, lang) { return "" }
        function searchContacts(q, max) { return [] }
        function probe(name, map) { }
    }

    CallsPanel {
        id: panel

        anchors.fill: parent
        core: core
    }
}
)";

struct Scene
{
	QQmlEngine engine;
	QQuickWindow window;
	JsonListModel calls{QStringLiteral("call"),
			    QStringList{"call", "account", "state", "dir", "peer", "peer_name", "display", "number",
					"on_hold", "remote_hold", "conference", "muted", "established_at", "reason",
					"code", "display_name", "display_number", "voicemail"}};
	std::unique_ptr<QObject> root;
	QObject *core = nullptr;
	QObject *panel = nullptr;

	explicit Scene(int cards)
	{
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
		window.resize(420, 2400);
		const double at = double(QDateTime::currentMSecsSinceEpoch());
		for (int i = 0; i < cards; ++i) {
			const QString number = QStringLiteral("51455501%1").arg(i, 2, 10, QLatin1Char('0'));
			calls.upsert(QJsonObject{{"call", QStringLiteral("c%1").arg(i)}, {"state", "established"},
						 {"dir", "in"}, {"display", QStringLiteral("Caller %1").arg(i)},
						 {"number", number}, {"established_at", at - 1000.0 * i}});
		}
	}

	bool create()
	{
		QQmlComponent c(&engine);
		c.setData(kScene, QUrl::fromLocalFile(QStringLiteral("/bench/Scene.qml")));
		QObject *obj = c.beginCreate(engine.rootContext());
		if (!obj) {
			qWarning("%s", qPrintable(c.errorString()));
			return false;
		}
		core = obj->property("core").value<QObject *>();
		core->setProperty("calls", QVariant::fromValue<QObject *>(&calls));
		c.completeCreate();
		root.reset(obj);
		panel = obj->property("panel").value<QObject *>();
		qobject_cast<QQuickItem *>(obj)->setParentItem(window.contentItem());
		window.show();
		QCoreApplication::processEvents();
		return true;
	}

	/* Every card's statistics open, and 60 samples for every call. */
	void openStats(int cards)
	{
		for (QQuickItem *item : panel->findChildren<QQuickItem *>()) {
			if (item->property("statsShown").isValid())
				item->setProperty("statsShown", true);
		}
		for (int s = 0; s < 60; ++s)
			for (int i = 0; i < cards; ++i)
				push(i, s);
		frame();
	}

	void push(int card, int seq)
	{
		QMetaObject::invokeMethod(core, "push", Q_ARG(QVariant, QStringLiteral("c%1").arg(card)),
					  Q_ARG(QVariant, seq));
	}

	/* What the GUI thread does for one frame: events, polish, sync and the
	 * software renderer's paint. */
	void frame()
	{
		QCoreApplication::processEvents();
		benchmark::DoNotOptimize(window.grabWindow());
	}
};

void BM_CallStatsUpdate(benchmark::State &state)
{
	benchApp();
	const int cards = int(state.range(0));
	Scene scene(cards);
	if (!scene.create()) {
		state.SkipWithError("the scene did not load");
		return;
	}
	scene.openStats(cards);
	int seq = 60;
	for (auto _ : state) {
		scene.push(seq % cards, seq);
		scene.frame();
		++seq;
	}
}
BENCHMARK(BM_CallStatsUpdate)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_CallsPanelClockFrame(benchmark::State &state)
{
	benchApp();
	Scene scene(10);
	if (!scene.create()) {
		state.SkipWithError("the scene did not load");
		return;
	}
	scene.frame();
	double now = double(QDateTime::currentMSecsSinceEpoch());
	for (auto _ : state) {
		now += 1000;
		scene.panel->setProperty("now", now);
		scene.frame();
	}
}
BENCHMARK(BM_CallsPanelClockFrame)->Unit(benchmark::kMillisecond);

}
