// links: orkiv_app orkiv_qmlplugin fakecore
/**
 * @file bench_messages_page.cpp  Typing in the messages page's search over
 * 2,000 conversations (bench_chat_data.h), on the offscreen platform with the software scene graph.
 *
 * Each step types one more character of a search into the field and fires
 * the field's 250 ms delay at once (the delay is the page's own choice, not
 * work), so the time is the search text reaching the bridge, the list built
 * again and the next frame drawn. Counters `p50_ms` and `p95_ms` over all
 * keystrokes, `rows` the rows left by the full search.
 *
 * Also: scrolling an open conversation of 200 messages, 20 of them with a
 * picture, from its end to its start in 100-pixel steps, one frame each
 * (counters `p50_ms`, `p95_ms` per frame and `slow_frames` above 60 Hz).
 *
 * And the memory of a conversation of 50 pictures, half of them PNGs of a
 * few kilobytes that unpack to 5000 x 5000, half SVG markup of 5000 x 6000
 * labelled as PNG, scrolled from its end to its start: the resident size
 * before the conversation opens (`rss_before_mb`), the highest while it
 * scrolls (`rss_peak_mb`) and at the end (`rss_after_mb`). `PlainImage` shows
 * the same 50 files in plain Image items with no source size, as the rows
 * did before their pictures were checked and decoded at the size shown.
 */
#include "objects/AttachmentImageProvider.h"
#include "bridge/CoreBridge.h"
#include "shell/TintedSvgProvider.h"
#include "fakecore.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <QFile>

#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_chat_data.h"
#include "bench_frame.h"
#include "bench_qt_app.h"

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

/* The page in a window of its own over the bridge. */
std::unique_ptr<QQuickWindow> pageWindow(QQmlEngine &engine, CoreBridge *b)
{
	engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
	engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
	engine.addImageProvider(QStringLiteral("attachment"), new AttachmentImageProvider);
	engine.rootContext()->setContextProperty(QStringLiteral("Core"), b);
	QQmlComponent c(&engine);
	c.setData("import QtQuick\nimport OrKiv\nWindow { width: 1280; height: 800; visible: true\n"
		  "  MessagesPage { objectName: \"page\"; anchors.fill: parent; shown: true } }",
		  QUrl(QStringLiteral("qrc:/bench/MessagesWindow.qml")));
	return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(c.create()));
}

double percentile(std::vector<double> v, double p)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	return v[size_t(p * double(v.size() - 1))];
}

void MessagesTypeToFilteredList(benchmark::State &state)
{
	auto b = benchChatBridge();
	QQmlEngine engine;
	std::unique_ptr<QQuickWindow> window = pageWindow(engine, b.get());
	QObject *page = window ? window->findChild<QQuickItem *>(QStringLiteral("page")) : nullptr;
	QObject *column = page ? page->property("column").value<QObject *>() : nullptr;
	QObject *field = column ? column->property("search").value<QObject *>() : nullptr;
	QObject *delay = column ? column->property("searchDelay").value<QObject *>() : nullptr;
	if (!field || !delay || !benchNextFrame(window.get()) || b->conversations()->count() != 2000) {
		state.SkipWithError("the page did not load");
		return;
	}
	const QString typed = QStringLiteral("élise 12");
	std::vector<double> ms;
	for (auto _ : state) {
		for (qsizetype n = 0; n <= typed.size(); n++) {
			/* Back to the empty field after the whole text. */
			const QString text = n == typed.size() ? QString() : typed.left(n + 1);
			QElapsedTimer t;
			t.start();
			field->setProperty("text", text);
			QMetaObject::invokeMethod(delay, "triggered");
			benchNextFrame(window.get());
			ms.push_back(double(t.nsecsElapsed()) / 1e6);
			if (n == typed.size() - 1)
				state.counters["rows"] = b->conversations()->count();
		}
	}
	state.counters["p50_ms"] = percentile(ms, 0.5);
	state.counters["p95_ms"] = percentile(ms, 0.95);
}

void MessagesScrollPictures(benchmark::State &state)
{
	auto b = benchChatBridge();
	QTemporaryDir dir;
	QImage img(1600, 1200, QImage::Format_RGB32);
	img.fill(Qt::darkCyan);
	const QString pic = dir.filePath(QStringLiteral("photo.jpg"));
	img.save(pic);
	QJsonArray msgs;
	for (int i = 0; i < 200; i++) {
		QJsonObject m{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
			      {QStringLiteral("seq"), i + 1},
			      {QStringLiteral("mine"), i % 3 == 0},
			      {QStringLiteral("body"), QStringLiteral("Message %1 with a few words to wrap").arg(i)},
			      {QStringLiteral("created_at"), 1700000000 + i * 60}};
		if (i % 10 == 0)
			m.insert(QStringLiteral("attachments"),
				 QJsonArray{QJsonObject{{QStringLiteral("path"), pic},
							{QStringLiteral("name"), QStringLiteral("photo.jpg")},
							{QStringLiteral("type"), QStringLiteral("image/jpeg")},
							{QStringLiteral("size"), 100000}}});
		msgs.append(m);
	}
	fakecore::script(QStringLiteral("chat.messages"), fakecore::ok({{QStringLiteral("messages"), msgs}}));
	QQmlEngine engine;
	std::unique_ptr<QQuickWindow> window = pageWindow(engine, b.get());
	b->openChat(QStringLiteral("c1"));
	for (int i = 0; i < 20 && b->chatMessages()->count() != 200; i++) {
		fakecore::drain();
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
	}
	QObject *page = window ? window->findChild<QQuickItem *>(QStringLiteral("page")) : nullptr;
	QObject *view = page ? page->property("conversation").value<QObject *>() : nullptr;
	QObject *thread = view ? view->property("thread").value<QObject *>() : nullptr;
	if (!thread || b->chatMessages()->count() != 200 || !benchNextFrame(window.get())) {
		state.SkipWithError("the conversation did not load");
		return;
	}
	std::vector<double> ms;
	int slow = 0;
	for (auto _ : state) {
		QMetaObject::invokeMethod(thread, "positionViewAtEnd");
		benchNextFrame(window.get());
		for (double y = thread->property("contentY").toDouble(); y > 0; y -= 100) {
			QElapsedTimer t;
			t.start();
			thread->setProperty("contentY", y);
			benchNextFrame(window.get());
			ms.push_back(double(t.nsecsElapsed()) / 1e6);
			if (ms.back() > 1000.0 / 60)
				slow++;
		}
	}
	state.counters["frames"] = double(ms.size());
	state.counters["p50_ms"] = percentile(ms, 0.5);
	state.counters["p95_ms"] = percentile(ms, 0.95);
	state.counters["slow_frames"] = slow;
}

/* Resident size of this process [MB] */
double rssMb()
{
	QFile f(QStringLiteral("/proc/self/statm"));
	if (!f.open(QIODevice::ReadOnly))
		return 0;
	const QList<QByteArray> parts = f.readAll().split(' ');
	return parts.size() > 1 ? parts[1].toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

/* 50 attachments: PNGs that unpack to 5000 x 5000, SVG labelled PNG */
QJsonArray fiftyPictures(const QTemporaryDir &dir)
{
	QImage img(5000, 5000, QImage::Format_RGB32);
	img.fill(Qt::darkCyan);
	const QString png = dir.filePath(QStringLiteral("big.png"));
	img.save(png);
	const QString svg = dir.filePath(QStringLiteral("markup.png"));
	QFile f(svg);
	if (f.open(QIODevice::WriteOnly))
		f.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5000\" height=\"6000\">"
			"<rect width=\"5000\" height=\"6000\" fill=\"red\"/></svg>");
	f.close();
	QJsonArray msgs;
	for (int i = 0; i < 50; i++) {
		const QString path = i % 2 ? svg : png;
		msgs.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("p%1").arg(i)},
					{QStringLiteral("seq"), i + 1},
					{QStringLiteral("mine"), false},
					{QStringLiteral("body"), QStringLiteral("Picture %1").arg(i)},
					{QStringLiteral("created_at"), 1700000000 + i * 60},
					{QStringLiteral("attachments"),
					 QJsonArray{QJsonObject{{QStringLiteral("path"), path},
								{QStringLiteral("name"), QStringLiteral("p.png")},
								{QStringLiteral("type"), QStringLiteral("image/png")},
								{QStringLiteral("size"), 120}}}}});
	}
	return msgs;
}

/* Lets the loader and decoding threads finish what the frame asked for */
void settle(QQuickWindow *window, int ms)
{
	QElapsedTimer t;
	t.start();
	while (t.elapsed() < ms) {
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		benchNextFrame(window);
	}
}

void MessagesFiftyPictures(benchmark::State &state)
{
	auto b = benchChatBridge();
	QTemporaryDir dir;
	fakecore::script(QStringLiteral("chat.messages"),
			 fakecore::ok({{QStringLiteral("messages"), fiftyPictures(dir)}}));
	QQmlEngine engine;
	std::unique_ptr<QQuickWindow> window = pageWindow(engine, b.get());
	settle(window.get(), 500);
	const double before = rssMb();
	b->openChat(QStringLiteral("c1"));
	for (int i = 0; i < 20 && b->chatMessages()->count() != 50; i++) {
		fakecore::drain();
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
	}
	QObject *page = window ? window->findChild<QQuickItem *>(QStringLiteral("page")) : nullptr;
	QObject *view = page ? page->property("conversation").value<QObject *>() : nullptr;
	QObject *thread = view ? view->property("thread").value<QObject *>() : nullptr;
	if (!thread || b->chatMessages()->count() != 50) {
		state.SkipWithError("the conversation did not load");
		return;
	}
	double peak = 0;
	for (auto _ : state) {
		QMetaObject::invokeMethod(thread, "positionViewAtEnd");
		settle(window.get(), 1000);
		for (double y = thread->property("contentY").toDouble(); y > 0; y -= 200) {
			thread->setProperty("contentY", y);
			settle(window.get(), 150);
			peak = std::max(peak, rssMb());
		}
		settle(window.get(), 1000);
	}
	state.counters["rss_before_mb"] = before;
	state.counters["rss_peak_mb"] = peak;
	state.counters["rss_after_mb"] = rssMb();
}

void PlainImageFiftyPictures(benchmark::State &state)
{
	benchApp();
	QTemporaryDir dir;
	const QJsonArray msgs = fiftyPictures(dir);
	QQmlEngine engine;
	QQmlComponent c(&engine);
	c.setData("import QtQuick\nWindow { width: 1280; height: 800; visible: true\n"
		  "  property alias flick: flick\n  property var files: []\n"
		  "  Flickable { id: flick; anchors.fill: parent; contentHeight: col.height\n"
		  "    Column { id: col; Repeater { model: files\n"
		  "      Image { width: 260; height: 200; asynchronous: true; fillMode: Image.PreserveAspectFit\n"
		  "              source: \"file://\" + modelData } } } } }",
		  QUrl(QStringLiteral("qrc:/bench/PlainWindow.qml")));
	std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(c.create()));
	if (!window) {
		state.SkipWithError("the window did not load");
		return;
	}
	settle(window.get(), 500);
	const double before = rssMb();
	QStringList files;
	for (const QJsonValue &m : msgs)
		files.append(m[QStringLiteral("attachments")][0][QStringLiteral("path")].toString());
	window->setProperty("files", files);
	QObject *flick = window->property("flick").value<QObject *>();
	double peak = 0;
	for (auto _ : state) {
		for (double y = 0; y < 50 * 200; y += 200) {
			flick->setProperty("contentY", y);
			settle(window.get(), 150);
			peak = std::max(peak, rssMb());
		}
		settle(window.get(), 1000);
	}
	state.counters["rss_before_mb"] = before;
	state.counters["rss_peak_mb"] = peak;
	state.counters["rss_after_mb"] = rssMb();
}

}

BENCHMARK(MessagesTypeToFilteredList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(MessagesScrollPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MessagesFiftyPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(PlainImageFiftyPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
