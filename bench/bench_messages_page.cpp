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
 */
#include "CoreBridge.h"
#include "TintedSvgProvider.h"
#include "fakecore.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_chat_data.h"
#include "bench_frame.h"
#include "bench_qt_app.h"

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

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
	engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
	engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
	engine.rootContext()->setContextProperty(QStringLiteral("Core"), b.get());
	QQmlComponent c(&engine);
	c.setData("import QtQuick\nimport OrKiv\nWindow { width: 1280; height: 800; visible: true\n"
		  "  MessagesPage { objectName: \"page\"; anchors.fill: parent; shown: true } }",
		  QUrl(QStringLiteral("qrc:/bench/MessagesWindow.qml")));
	std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(c.create()));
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

}

BENCHMARK(MessagesTypeToFilteredList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
