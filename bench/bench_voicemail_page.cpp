// links: orkiv_app orkiv_qmlplugin fakecore
/**
 * @file bench_voicemail_page.cpp  The voicemail page over 500 messages
 *
 * The page runs over the real bridge and voicemail store, fed by the stand-in
 * core, on the offscreen platform with the software scene graph. Measured:
 * (1) a new page taking a list of 500 messages up to its next frame (and the
 * process's resident memory after it); (2) one step of a drag on the seek bar
 * of the playing message up to the next frame, while playback events keep
 * arriving every fourth step (counter `slow_frames`: steps longer than a
 * 60 Hz frame).
 */
#include "bridge/CoreBridge.h"
#include "shell/TintedSvgProvider.h"
#include "objects/VoicemailStore.h"
#include "fakecore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_qt_app.h"
#include "bench_quick_util.h"

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

constexpr int kMessages = 500;

QJsonObject messagesEvent()
{
	QJsonArray rows;
	const QDateTime now = QDateTime::currentDateTime();
	for (int i = 0; i < kMessages; i++) {
		rows.append(QJsonObject{
			{"id", QStringLiteral("m%1").arg(i)},
			{"line", 1 + i % 2},
			{"from", QJsonObject{{"name", i % 3 == 0 ? QStringLiteral("Caller %1").arg(i) : QString()},
					     {"number", QStringLiteral("514555%1").arg(1000 + i)}}},
			{"received_at", now.addSecs(-i * 3600).toString(Qt::ISODate)},
			{"duration_ms", 5000 + i * 97},
			{"read", i % 4 != 0},
			{"saved", i % 7 == 0}});
	}
	return QJsonObject{{"ev", "voicemail.messages"}, {"messages", rows}, {"tag", "page"}};
}


/* The bridge on the stand-in core with two mailbox lines, and its store. */
struct Backend {
	std::unique_ptr<CoreBridge> bridge;
	std::unique_ptr<VoicemailStore> store;

	Backend()
	{
		benchApp();
		fakecore::reset();
		bridge = std::make_unique<CoreBridge>();
		store = std::make_unique<VoicemailStore>(bridge.get());
		bridge->startCore();
		for (int line = 1; line <= 2; line++)
			deliver(QJsonObject{{"ev", "account.state"}, {"account", QStringLiteral("prov:%1").arg(line)},
					    {"state", "registered"}, {"line", line}});
	}
	~Backend() { bridge->stopCore(); }

	/* One event through the bridge, handled when this returns. */
	void deliver(const QJsonObject &ev)
	{
		int seen = 0;
		auto conn = QObject::connect(bridge.get(), &CoreBridge::coreEvent, [&seen] { seen++; });
		fakecore::emitOnCoreThread(ev);
		fakecore::drain();
		QElapsedTimer t;
		t.start();
		while (!seen && t.elapsed() < 5000)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
		QObject::disconnect(conn);
	}
};

struct Page {
	QQmlEngine engine;
	std::unique_ptr<QQuickWindow> window;
	QQuickItem *page = nullptr;

	explicit Page(Backend &b)
	{
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
		engine.rootContext()->setContextProperty(QStringLiteral("Core"), b.bridge.get());
		engine.rootContext()->setContextProperty(QStringLiteral("Voicemail"), b.store.get());
		QQmlComponent c(&engine);
		c.setData("import QtQuick\nimport OrKiv\nWindow { width: 1000; height: 700; visible: true\n"
			  "  VoicemailPage { objectName: \"page\"; anchors.fill: parent } }",
			  QUrl(QStringLiteral("qrc:/bench/VoicemailWindow.qml")));
		window.reset(qobject_cast<QQuickWindow *>(c.create()));
		if (!window)
			qWarning("%s", qPrintable(c.errorString()));
		else
			page = window->findChild<QQuickItem *>(QStringLiteral("page"));
	}

	void mouse(QEvent::Type type, QPoint at)
	{
		const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
		QMouseEvent ev(type, at, window->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
			       held, Qt::NoModifier);
		QCoreApplication::sendEvent(window.get(), &ev);
	}

	bool nextFrame() { return benchNextFrame(window.get()); }

	/* The seek bar of the first message's card. */
	QQuickItem *seekBar() const
	{
		auto *list = page->property("messageList").value<QQuickItem *>();
		if (!list)
			return nullptr;
		QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
		for (QQuickItem *card : content->childItems()) {
			if (card->property("msgId").toString() == QLatin1String("m0"))
				return card->property("seekBar").value<QQuickItem *>();
		}
		return nullptr;
	}
};

void VoicemailPageBuild500(benchmark::State &state)
{
	Backend b;
	const QJsonObject list = messagesEvent();
	const QJsonObject empty{{"ev", "voicemail.messages"}, {"messages", QJsonArray()}};
	for (auto _ : state) {
		state.PauseTiming();
		b.deliver(empty);
		state.ResumeTiming();
		Page p(b);
		if (!p.window || !p.nextFrame()) {
			state.SkipWithError("no frame");
			return;
		}
		b.deliver(list);
		p.nextFrame();
		state.PauseTiming();
		if (b.store->messages()->count() != kMessages) {
			state.SkipWithError("list not taken");
			return;
		}
		state.counters["rss_kib"] = double(rssKiB());
		state.ResumeTiming();
	}
}

void VoicemailSeekDrag(benchmark::State &state)
{
	Backend b;
	b.deliver(messagesEvent());
	Page p(b);
	if (!p.window || !p.nextFrame()) {
		state.SkipWithError("no frame");
		return;
	}
	b.deliver(QJsonObject{{"ev", "voicemail.playback"}, {"id", "m0"}, {"state", "playing"},
			      {"position_ms", 1000}, {"duration_ms", 120000}});
	p.nextFrame();
	QQuickItem *bar = p.seekBar();
	if (!bar || !bar->isVisible()) {
		state.SkipWithError("no seek bar");
		return;
	}
	const QPointF origin = bar->mapToScene(QPointF(0, bar->height() / 2));
	const int left = int(origin.x()) + 8, width = int(bar->width()) - 16, y = int(origin.y());
	p.mouse(QEvent::MouseButtonPress, QPoint(left, y));
	int step = 0, slow = 0;
	for (auto _ : state) {
		QElapsedTimer t;
		t.start();
		const int x = left + (step * 7) % width;
		p.mouse(QEvent::MouseMove, QPoint(x, y));
		if (step % 4 == 0)
			fakecore::emitOnCoreThread(QJsonObject{{"ev", "voicemail.playback"}, {"id", "m0"},
							       {"state", "playing"}, {"position_ms", 1000 + step * 25},
							       {"duration_ms", 120000}});
		p.nextFrame();
		if (t.nsecsElapsed() > 16'666'667)
			slow++;
		step++;
	}
	p.mouse(QEvent::MouseButtonRelease, QPoint(left + (step * 7) % width, y));
	state.counters["slow_frames"] = double(slow);
	state.counters["seeks_sent"] = double(fakecore::commandNames().count(QStringLiteral("voicemail.seek")));
}

}

BENCHMARK(VoicemailPageBuild500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(VoicemailSeekDrag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
