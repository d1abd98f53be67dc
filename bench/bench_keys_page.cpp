// links: orkiv_app orkiv_qmlplugin
/**
 * @file bench_keys_page.cpp  The keys page with 128 keys
 *
 * Builds the keys page in a shown offscreen window over a stand-in bridge
 * holding the most keys the core makes (128, a third of them blinking), and
 * measures (1) laying out a new key list: the grid's cells made again and
 * the window drawn, and (2) the page left idle with its blink timer: the
 * process's CPU time per second of wall time, as the counter "cpu_pct".
 */
#include "shell/TintedSvgProvider.h"
#include "bench_qt_app.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <ctime>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

const char kScene[] = R"(
import QtQuick
import OrKiv

Item {
    width: 1000
    height: 700

    property alias core: core

    QtObject {
        id: core

        signal lineKeyPressed(string account)

        property var keys: []
        property bool keysPlaced: false
        property var calls: ({ count: 0 })
        property var contacts: ListModel { }
        function probing() { return false }
        function probe(name, map) { }
        function lineName(account) { return account }
        function answeredCall() { return "" }
        function pressKey(slot, call) { }
        function watchContact(id, phone, watch) { }
    }

    KeysPage {
        anchors.fill: parent
        core: core
    }
}
)";

QVariantList keyList(int round, bool steady = false)
{
	static const char *const states[] = {"idle", "ringing", "busy", "offline", "parked"};
	QVariantList keys;
	for (int i = 0; i < 128; ++i) {
		const char *mode = i < 4 ? "line" : i % 17 == 0 ? "park" : i % 11 == 0 ? "speed" : "blf";
		keys.append(QVariantMap{{"slot", i + 1},
					{"mode", mode},
					{"state", steady ? "idle" : states[(i + round) % 5]},
					{"label", i % 3 ? QStringLiteral("Colleague %1").arg(i) : QString()},
					{"number", QString::number(200 + i)},
					{"line", i + 1},
					{"orbit", "default"}});
	}
	return keys;
}

double cpuSeconds()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Scene
{
	QQmlEngine engine;
	QQuickWindow window;
	std::unique_ptr<QObject> root;
	QObject *core = nullptr;

	bool create()
	{
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
		window.resize(1000, 700);
		QQmlComponent c(&engine);
		c.setData(kScene, QUrl::fromLocalFile(QStringLiteral("/bench/Scene.qml")));
		root.reset(c.create());
		if (!root) {
			qWarning("%s", qPrintable(c.errorString()));
			return false;
		}
		qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
		core = root->property("core").value<QObject *>();
		window.show();
		QCoreApplication::processEvents();
		return true;
	}

	/** Runs the event loop for @p ms [ms]. */
	void spin(int ms)
	{
		QEventLoop loop;
		QTimer::singleShot(ms, &loop, &QEventLoop::quit);
		loop.exec();
	}
};

void BM_KeysPageLayout(benchmark::State &state)
{
	benchApp();
	Scene scene;
	if (!scene.create()) {
		state.SkipWithError("the scene did not load");
		return;
	}
	const QVariantList lists[] = {keyList(0), keyList(1)};
	int round = 0;
	for (auto _ : state) {
		scene.core->setProperty("keys", lists[round++ % 2]);
		QCoreApplication::processEvents();
		(void)scene.window.grabWindow();
	}
}
BENCHMARK(BM_KeysPageLayout)->Unit(benchmark::kMillisecond);

/* Argument 1: a third of the lamps blink; 0: every lamp steady, for comparison. */
void BM_KeysPageIdle(benchmark::State &state)
{
	benchApp();
	Scene scene;
	if (!scene.create()) {
		state.SkipWithError("the scene did not load");
		return;
	}
	scene.core->setProperty("keys", keyList(0, state.range(0) == 0));
	scene.spin(200);
	double cpu = 0, wall = 0;
	for (auto _ : state) {
		const double c0 = cpuSeconds();
		QElapsedTimer t;
		t.start();
		scene.spin(2000);
		cpu += cpuSeconds() - c0;
		wall += double(t.nsecsElapsed()) / 1e9;
	}
	state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
BENCHMARK(BM_KeysPageIdle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}
