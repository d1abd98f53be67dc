// links: orkiv_app orkiv_qmlplugin fakecore
/**
 * @file bench_contacts_page.cpp  The contacts page over 10,000 contacts and
 * 2,000 directory rows, with the server call log's 2,200 rows behind the
 * numbers-to-save card. Measured, on the offscreen platform with the
 * software scene graph: one keystroke of a three-letter query up to the next
 * frame (the rows the list has made are matched again), the list of
 * numbers to save worked out again, as the card does on every change of the
 * notes and clips, and the person card opened up to its first frame for a
 * number with more calls in the log than the 30 it lists.
 */
#include "bridge/CoreBridge.h"
#include "shell/TintedSvgProvider.h"
#include "fakecore.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include "bench_frame.h"
#include "bench_qt_app.h"

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

/* One number in every 64 rows of the call log: 35 calls with one person. */
const QString kFrequent = QStringLiteral("+15145559999");

const char *const kFirst[] = {"John", "Élise", "Marc", "Chloé", "Ana", "Pierre", "Zoë", "Wei", "Omar", "Lucie"};
const char *const kLast[] = {"Smith", "Tremblay", "Gagnon", "Roy", "Côté", "Bouchard", "Lee", "Nguyen", "Martin", "Ouellet"};

QJsonObject people(int n)
{
	QJsonArray contacts;
	for (int i = 0; i < n; i++)
		contacts.append(QJsonObject{
			{"id", QStringLiteral("c%1").arg(i)},
			{"name", QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(kFirst[i % 10]),
							   QString::fromUtf8(kLast[(i / 10) % 10])).arg(i)},
			{"favorite", i % 97 == 0},
			{"phones", QJsonArray{QJsonObject{{"id", "p1"}, {"number", QStringLiteral("+1514%1").arg(5000000 + i)}}}}});
	return {{"books", QJsonArray()}, {"contacts", contacts}};
}

QJsonObject staff(int n)
{
	QJsonArray entries;
	for (int i = 0; i < n; i++)
		entries.append(QJsonObject{{"name", QStringLiteral("Poste %1").arg(i)}, {"number", QString::number(1000 + i)}});
	return {{"name", "Company"}, {"entries", entries}};
}

QJsonObject callLog(int n)
{
	QJsonArray entries;
	for (int i = 0; i < n; i++)
		entries.append(QJsonObject{{"id", QStringLiteral("s%1").arg(i)}, {"call", QStringLiteral("k%1").arg(i)},
					   {"dir", i % 2 ? "in" : "out"}, {"outcome", i % 5 ? "answered" : "missed"},
					   {"number", i % 64 == 7 ? kFrequent : QStringLiteral("+1438%1").arg(5000000 + i)},
					   {"at", 1700000000000.0 - i * 60000.0}, {"talk_s", i % 5 ? 30 : 0}});
	return {{"device", "me"}, {"enabled", true}, {"older", false}, {"entries", entries}};
}

void settle()
{
	for (int i = 0; i < 5; i++) {
		fakecore::drain();
		QCoreApplication::processEvents();
	}
}

CoreBridge &bridge()
{
	static std::unique_ptr<CoreBridge> b = [] {
		benchApp();
		fakecore::reset();
		fakecore::setAnnounceReady(false);
		fakecore::script(QStringLiteral("calllog.list"), fakecore::ok(callLog(2200)));
		auto made = std::make_unique<CoreBridge>();
		made->startCore();
		settle();
		fakecore::emitRaw(R"({"ev":"calllog.changed"})");
		settle();
		made->onContacts(people(10000));
		made->onDirectory(staff(2000));
		while (made->listsSettling())
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
		return made;
	}();
	return *b;
}

struct Page {
	QQmlEngine engine;
	std::unique_ptr<QQuickWindow> window;
	QObject *page = nullptr;

	/* @p item is the QML of the page's item, named "page" */
	Page(CoreBridge &b, const char *item)
	{
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
		engine.rootContext()->setContextProperty(QStringLiteral("Core"), &b);
		QQmlComponent c(&engine);
		c.setData(QByteArray("import QtQuick\nimport OrKiv\nWindow { width: 1000; height: 700; visible: true\n") +
				  item + " }",
			  QUrl(QStringLiteral("qrc:/bench/ContactsWindow.qml")));
		window.reset(qobject_cast<QQuickWindow *>(c.create()));
		if (window)
			page = window->findChild<QObject *>(QStringLiteral("page"));
	}

	bool nextFrame() { return benchNextFrame(window.get()); }
};

void ContactsPageKeystroke(benchmark::State &state)
{
	CoreBridge &b = bridge();
	if (b.contacts()->rowCount() < 12000) {
		state.SkipWithError("contacts not loaded");
		return;
	}
	Page p(b, "ContactsPage { objectName: \"page\"; anchors.fill: parent }");
	if (!p.window || !p.nextFrame()) {
		state.SkipWithError("no frame");
		return;
	}
	const QString typed[] = {QStringLiteral("m"), QStringLiteral("ma"), QStringLiteral("mar"), QString()};
	int k = 0;
	for (auto _ : state) {
		p.page->setProperty("filter", typed[k++ % 4]);
		p.nextFrame();
	}
}

void PersonCardOpen30Calls(benchmark::State &state)
{
	CoreBridge &b = bridge();
	Page p(b, "PersonCard { objectName: \"page\" }");
	if (!p.window || !p.page || !p.nextFrame()) {
		state.SkipWithError("no frame");
		return;
	}
	qsizetype calls = 0;
	for (auto _ : state) {
		QMetaObject::invokeMethod(p.page, "openFor", Q_ARG(QVariant, kFrequent));
		p.nextFrame();
		state.PauseTiming();
		const QVariant listed = p.page->property("calls");
		calls = listed.metaType() == QMetaType::fromType<QJSValue>()
				? listed.value<QJSValue>().property(QStringLiteral("length")).toInt()
				: listed.toList().size();
		QMetaObject::invokeMethod(p.page, "close");
		p.nextFrame();
		state.ResumeTiming();
	}
	state.counters["calls"] = double(calls);
}

void MemoToSaveOverHistory(benchmark::State &state)
{
	CoreBridge &b = bridge();
	qsizetype n = 0;
	for (auto _ : state)
		n = b.memoToSave().size();
	state.counters["numbers"] = double(n);
}

}

BENCHMARK(ContactsPageKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(PersonCardOpen30Calls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(MemoToSaveOverHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
