// links: orkiv_app fakecore
/**
 * @file bench_window_books.cpp  The window while a large contact book
 * arrives: a drawn window (a ListView over the bridge's contact list and a
 * turning square, so it draws every frame) on the bridge over the fake core,
 * fed from the core's side the whole-book events of
 * - Sync20k: a first sync of 20,000 contacts in pages of 500 (40 events,
 *   one every 100 ms, each the whole book so far);
 * - Import5k: 5,000 contacts arriving in pages of 50 (100 events, one every
 *   20 ms);
 * with an incoming call 3 s into the run.
 *
 * Counters:
 * - stall_max_ms: the longest time between two drawn frames
 *   (QQuickWindow::frameSwapped) from the first event until the last book
 *   is shown;
 * - incoming_ms: from the incoming call's event leaving the core to the
 *   first frame drawn after the bridge announced the call and looked up
 *   its caller (what the incoming window asks first);
 * - rss_idle_mb: the process's resident memory with the book of the first
 *   page shown, before the rest;
 * - rss_peak_mb: the highest resident memory sampled every 10 ms during the run;
 * - rss_after_mb: 3 s after the last book was shown.
 * Held20k gives rss_held_mb: a fresh program holding the 20,000-contact book,
 * idle 3 s after it was shown (rss_empty_mb: before it came). The figure set:
 * during the sync the program stays within twice rss_held_mb, and after it
 * comes back to rss_held_mb (within a tenth).
 * Run each benchmark in a program of its own (--benchmark_filter), so the
 * figures of one are not left in the next.
 */
#include "bridge/CoreBridge.h"
#include "fakecore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_qt_app.h"

namespace {

void waitMs(int ms)
{
	QElapsedTimer t;
	t.start();
	while (t.elapsed() < ms)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double rssMb()
{
	QFile f(QStringLiteral("/proc/self/statm"));
	if (!f.open(QIODevice::ReadOnly))
		return 0;
	const QList<QByteArray> parts = f.readAll().split(' ');
	return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

/* The whole-book event of the first @p n contacts. */
QByteArray book(int n)
{
	QByteArray t = R"({"ev":"contacts.changed","books":[{"id":"co","name":"Company"}],"contacts":[)";
	t.reserve(n * 260 + 100);
	for (int i = 0; i < n; i++) {
		if (i)
			t += ',';
		t += QStringLiteral(R"({"id":"c%1","book":"co","name":"Person %1 Lastname","company":"Acme %2",)"
				    R"("phones":[{"id":"w","number":"+1 514 %3"},{"id":"m","number":"438-%4"}],"primary_phone":"w"})")
			     .arg(i)
			     .arg(i % 50)
			     .arg(5000000 + i)
			     .arg(2000000 + i)
			     .toUtf8();
	}
	return t + "]}";
}

const char *const kScene = R"(
import QtQuick
Item {
    width: 760; height: 560
    property var core
    Rectangle { id: spin; width: 40; height: 40; color: "teal"
        NumberAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }
    ListView { anchors.fill: parent; anchors.leftMargin: 50; model: core.contacts
        delegate: Text { text: model.name + "  " + model.number } }
})";

void run(benchmark::State &state, int total, int page, int periodMs)
{
	benchApp();
	QTemporaryDir dir;
	fakecore::reset();
	fakecore::setAnnounceReady(false);
	auto bridge = std::make_unique<CoreBridge>();
	bridge->startCore();

	QQmlEngine engine;
	QQmlComponent comp(&engine);
	comp.setData(kScene, QUrl());
	std::unique_ptr<QObject> root(comp.createWithInitialProperties({{"core", QVariant::fromValue(bridge.get())}}));
	QQuickWindow window;
	window.resize(760, 560);
	qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
	window.show();

	const QString lastId = QStringLiteral("c%1").arg(total - 1);
	const QString callerNumber = QStringLiteral("+1 514 %1").arg(5000000 + total / 2);

	for (auto _ : state) {
		fakecore::emitRaw(book(page));
		QElapsedTimer wait;
		wait.start();
		while (bridge->contacts()->count() != page && wait.elapsed() < 30000)
			waitMs(10);
		waitMs(500);
		const double idle = rssMb();

		QElapsedTimer clock;
		qint64 lastFrame = -1, worst = 0;
		qint64 callSent = -1, callSeen = -1, callDrawn = -1;
		bool shown = false;
		auto frames = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
			const qint64 now = clock.nsecsElapsed() / 1000;
			if (lastFrame >= 0 && !shown)
				worst = std::max(worst, now - lastFrame);
			lastFrame = now;
			if (callSeen >= 0 && callDrawn < 0)
				callDrawn = now;
		});
		auto calls = QObject::connect(bridge.get(), &CoreBridge::incomingCall, [&](const QString &) {
			(void)bridge->person(callerNumber);
			callSeen = clock.nsecsElapsed() / 1000;
			window.update();
		});

		std::atomic<double> peak{idle};
		std::atomic<bool> sampling{true};
		std::thread sampler([&] {
			while (sampling) {
				peak = std::max(peak.load(), rssMb());
				usleep(10000);
			}
		});
		clock.start();
		std::atomic<qint64> sentAt{-1};
		std::thread feeder([&] {
			QElapsedTimer t;
			t.start();
			bool called = false;
			for (int n = 2 * page; n <= total; n += page) {
				fakecore::emitRaw(book(n));
				if (!called && t.elapsed() >= 3000) {
					sentAt = clock.nsecsElapsed() / 1000;
					fakecore::emitRaw(R"({"ev":"call.state","call":"in1","state":"incoming","dir":"in",)"
							  R"("peer":"sip:+15145010000@example.com","account":"a1"})");
					called = true;
				}
				usleep(periodMs * 1000);
			}
			if (!called) {
				sentAt = clock.nsecsElapsed() / 1000;
				fakecore::emitRaw(R"({"ev":"call.state","call":"in1","state":"incoming","dir":"in",)"
						  R"("peer":"sip:+15145010000@example.com","account":"a1"})");
			}
		});
		while ((bridge->contacts()->count() != total || bridge->contacts()->objectById(lastId).isEmpty() ||
			callDrawn < 0) &&
		       clock.elapsed() < 600000)
			waitMs(5);
		shown = true;
		feeder.join();
		callSent = sentAt;
		waitMs(3000);
		sampling = false;
		sampler.join();
		QObject::disconnect(frames);
		QObject::disconnect(calls);

		state.counters["stall_max_ms"] = double(worst) / 1000.0;
		state.counters["incoming_ms"] = double(callDrawn - callSent) / 1000.0;
		state.counters["rss_idle_mb"] = idle;
		state.counters["rss_peak_mb"] = peak.load();
		state.counters["rss_after_mb"] = rssMb();

		state.counters["shown_s"] = double(clock.elapsed()) / 1000.0;
	}
	root.reset();
	bridge.reset();
	fakecore::reset();
}

/* The memory of the program holding the 20,000-contact book, idle: the
 * figure the sync's peak and its after are set against. */
void Held20k(benchmark::State &state)
{
	benchApp();
	fakecore::reset();
	fakecore::setAnnounceReady(false);
	auto bridge = std::make_unique<CoreBridge>();
	bridge->startCore();
	for (auto _ : state) {
		const double before = rssMb();
		fakecore::emitRaw(book(20000));
		QElapsedTimer wait;
		wait.start();
		while (bridge->contacts()->count() != 20000 && wait.elapsed() < 60000)
			waitMs(10);
		waitMs(3000);
		state.counters["rss_empty_mb"] = before;
		state.counters["rss_held_mb"] = rssMb();
	}
	bridge.reset();
	fakecore::reset();
}

void Sync20k(benchmark::State &state)
{
	run(state, 20000, 500, 100);
}
void Import5k(benchmark::State &state)
{
	run(state, 5000, 50, 20);
}

}

BENCHMARK(Held20k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sync20k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Import5k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
