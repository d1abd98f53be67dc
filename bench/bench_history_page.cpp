// links: orkiv_app orkiv_qmlplugin fakecore
/**
 * @file bench_history_page.cpp  The history page over 2,200 calls with the
 * missed filter on: rows the filter hides stay in the list with height 0 and
 * every day header walks back over them, so this is the page's worst case.
 *
 * The page runs over the real bridge (its local history read from a
 * history.json of 2,200 rows, one call in 40 missed) on the offscreen
 * platform with the software scene graph. Measured: the first frame of a
 * new page with the filter on (and the process's resident memory after it),
 * one filter toggle up to the next frame, and a flick through the whole list
 * in 100-pixel steps (counter `slow_frames`: steps that took longer than a
 * 60 Hz frame).
 */
#include "bridge/CoreBridge.h"
#include "shell/TintedSvgProvider.h"
#include "fakecore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include "bench_frame.h"
#include "bench_qt_app.h"
#include "bench_quick_util.h"

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

constexpr int kRows = 2200;

void writeHistory()
{
	const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
	QDir().mkpath(dir);
	const double now = double(QDateTime::currentSecsSinceEpoch());
	QJsonArray rows;
	for (int i = 0; i < kRows; i++) {
		const bool missed = i % 40 == 0;
		rows.append(QJsonObject{{"id", QStringLiteral("c%1:1").arg(i)},
					{"number", QStringLiteral("514555%1").arg(1000 + i % 9000)},
					{"name", i % 3 == 0 ? QStringLiteral("Caller %1").arg(i) : QString()},
					{"dir", i % 2 ? "out" : "in"},
					{"missed", missed},
					{"started", now - i * 1800.0},
					{"duration", missed ? 0 : 30 + i % 600},
					{"account", "manual"}});
	}
	QFile f(dir + QStringLiteral("/history.json"));
	if (f.open(QIODevice::WriteOnly))
		f.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}


/* The page in a window of its own, with the filter on. */
struct Page {
	QQmlEngine engine;
	std::unique_ptr<QQuickWindow> window;
	QQuickItem *page = nullptr;

	explicit Page(CoreBridge &bridge)
	{
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
		engine.rootContext()->setContextProperty(QStringLiteral("Core"), &bridge);
		QQmlComponent c(&engine);
		c.setData("import QtQuick\nimport OrKiv\nWindow { width: 1000; height: 700; visible: true\n"
			  "  HistoryPage { objectName: \"page\"; anchors.fill: parent; missedOnly: true } }",
			  QUrl(QStringLiteral("qrc:/bench/HistoryWindow.qml")));
		window.reset(qobject_cast<QQuickWindow *>(c.create()));
		if (window)
			page = window->findChild<QQuickItem *>(QStringLiteral("page"));
	}

	/* Runs the loop until the window has drawn a frame. */
	bool nextFrame() { return benchNextFrame(window.get()); }

	/* Whether the page drew its first frame; the benchmark is skipped if not. */
	bool shown(benchmark::State &state)
	{
		if (window && nextFrame())
			return true;
		state.SkipWithError("no frame");
		return false;
	}

	QObject *list() const { return page ? page->property("list").value<QObject *>() : nullptr; }
};

CoreBridge &bridge()
{
	benchApp();
	static bool written = (writeHistory(), true);
	(void)written;
	static CoreBridge b;
	return b;
}

void HistoryFirstFrameMissedOnly(benchmark::State &state)
{
	CoreBridge &b = bridge();
	if (b.history()->count() != kRows) {
		state.SkipWithError("history not loaded");
		return;
	}
	for (auto _ : state) {
		Page p(b);
		if (!p.shown(state))
			return;
		state.PauseTiming();
		state.counters["rss_kib"] = double(rssKiB());
		state.ResumeTiming();
	}
}

void HistoryFilterToggle(benchmark::State &state)
{
	Page p(bridge());
	if (!p.shown(state))
		return;
	bool missed = true;
	for (auto _ : state) {
		missed = !missed;
		p.page->setProperty("missedOnly", missed);
		p.nextFrame();
	}
}

void HistoryFlickAllRows(benchmark::State &state)
{
	Page p(bridge());
	if (!p.shown(state))
		return;
	p.page->setProperty("missedOnly", false);
	p.nextFrame();
	QObject *list = p.list();
	int slow = 0, steps = 0;
	for (auto _ : state) {
		list->setProperty("contentY", 0);
		p.nextFrame();
		const double end = list->property("contentHeight").toDouble() - list->property("height").toDouble();
		for (double y = 100; y < end; y += 100) {
			QElapsedTimer t;
			t.start();
			list->setProperty("contentY", y);
			p.nextFrame();
			steps++;
			if (t.nsecsElapsed() > 16'666'667)
				slow++;
		}
	}
	state.counters["steps"] = double(steps);
	state.counters["slow_frames"] = double(slow);
}

}

BENCHMARK(HistoryFirstFrameMissedOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(HistoryFilterToggle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(HistoryFlickAllRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
