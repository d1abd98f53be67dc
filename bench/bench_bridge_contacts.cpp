// links: orkiv_app fakecore
/**
 * @file bench_bridge_contacts.cpp  Cost of the bridge's people and history
 * work: rebuilding the contact list and index, off the GUI thread and then
 * shown (10,000
 * contacts, 2,000 directory entries, with the server call log's 2,000 rows
 * converted again), one search keystroke over 10,000 rows, writing the local
 * history file of 500 rows, and one pass of 200 place labels (counter
 * `commands`: the lookups that pass sends, 1 when batched).
 */
#include "bridge/CoreBridge.h"
#include "fakecore.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_qt_app.h"

namespace {

QGuiApplication &app()
{
	return benchApp();
}

const char *const kFirst[] = {"John", "Élise", "Marc", "Chloé", "Ana", "Pierre", "Zoë", "Wei", "Omar", "Lucie"};
const char *const kLast[] = {"Smith", "Tremblay", "Gagnon", "Roy", "Côté", "Bouchard", "Lee", "Nguyen", "Martin", "Ouellet"};

QJsonObject contactList(int n)
{
	QJsonArray contacts;
	for (int i = 0; i < n; i++) {
		const QString name = QStringLiteral("%1 %2 %3")
					     .arg(QString::fromUtf8(kFirst[i % 10]), QString::fromUtf8(kLast[(i / 10) % 10]))
					     .arg(i);
		contacts.append(QJsonObject{
			{QStringLiteral("id"), QStringLiteral("c%1").arg(i)},
			{QStringLiteral("name"), name},
			{QStringLiteral("favorite"), i % 97 == 0},
			{QStringLiteral("phones"),
			 QJsonArray{QJsonObject{{QStringLiteral("number"), QStringLiteral("+1 514 %1").arg(5000000 + i)}},
				    QJsonObject{{QStringLiteral("number"), QStringLiteral("438-%1").arg(2000000 + i)}}}}});
	}
	return {{QStringLiteral("books"), QJsonArray()}, {QStringLiteral("contacts"), contacts}};
}

QJsonObject directory(int n)
{
	QJsonArray entries;
	for (int i = 0; i < n; i++)
		entries.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Poste %1").arg(i)},
					   {QStringLiteral("number"), QString::number(1000 + i)}});
	return {{QStringLiteral("name"), QStringLiteral("Company")}, {QStringLiteral("entries"), entries}};
}

QJsonObject callLog(int n)
{
	QJsonArray entries;
	for (int i = 0; i < n; i++)
		entries.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("s%1").arg(i)},
					   {QStringLiteral("dir"), i % 2 ? QStringLiteral("in") : QStringLiteral("out")},
					   {QStringLiteral("outcome"), i % 3 ? QStringLiteral("answered") : QStringLiteral("elsewhere")},
					   {QStringLiteral("number"), QStringLiteral("+1514%1").arg(5000000 + i * 3)},
					   {QStringLiteral("answered_by"), QJsonObject{{QStringLiteral("extension"), QString::number(1000 + i % 50)}}},
					   {QStringLiteral("at"), 1700000000000.0 - i * 60000.0},
					   {QStringLiteral("talk_s"), i % 300}});
	return {{QStringLiteral("device"), QStringLiteral("me")},
		{QStringLiteral("enabled"), true},
		{QStringLiteral("older"), true},
		{QStringLiteral("entries"), entries}};
}

void settle()
{
	for (int i = 0; i < 5; i++) {
		fakecore::drain();
		QCoreApplication::processEvents();
	}
}

/* A bridge on the stand-in core; with call-log rows, the server call log is on. */
std::unique_ptr<CoreBridge> bridge(int callLogRows)
{
	app();
	fakecore::reset();
	fakecore::setAnnounceReady(false);
	if (callLogRows > 0)
		fakecore::script(QStringLiteral("calllog.list"), fakecore::ok(callLog(callLogRows)));
	auto b = std::make_unique<CoreBridge>();
	b->startCore();
	settle();
	fakecore::emitRaw(R"({"ev":"calllog.changed"})");
	settle();
	return b;
}

/* The lists are built off the GUI thread: wait until the built one is shown. */
void shown(CoreBridge &b)
{
	while (b.listsSettling())
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void RebuildContactIndex(benchmark::State &state)
{
	auto b = bridge(2000);
	b->onDirectory(directory(2000));
	shown(*b);
	const QJsonObject list = contactList(10000);
	for (auto _ : state) {
		b->onContacts(list);
		shown(*b);
	}
	state.counters["rows"] = b->contacts()->count();
	state.counters["callLogRows"] = b->history()->count();
	b.reset();
	fakecore::reset();
}
BENCHMARK(RebuildContactIndex)->Unit(benchmark::kMillisecond);

void SearchKeystroke(benchmark::State &state)
{
	auto b = bridge(0);
	b->onContacts(contactList(10000));
	shown(*b);
	const QString query = state.range(0) ? QStringLiteral("5145001") : QStringLiteral("eli tr");
	qsizetype hits = 0;
	for (auto _ : state)
		hits = b->searchContacts(query, 0).size();
	state.counters["hits"] = double(hits);
	b.reset();
	fakecore::reset();
}
BENCHMARK(SearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SaveLocalHistory(benchmark::State &state)
{
	auto b = bridge(0);
	for (int i = 0; i < 500; i++)
		b->recordDndCall(QJsonObject{{QStringLiteral("peer"), QStringLiteral("sip:514555%1@x").arg(1000 + i)},
					     {QStringLiteral("at"), 1700000000 + i}});
	for (auto _ : state)
		b->saveLocalHistory();
	state.counters["rows"] = b->history()->count();
	b.reset();
	fakecore::reset();
}
BENCHMARK(SaveLocalHistory)->Unit(benchmark::kMillisecond);

void PlaceLabelsOfVisibleRows(benchmark::State &state)
{
	auto b = bridge(0);
	fakecore::script(QStringLiteral("places.lookup"), fakecore::ok(QJsonObject{{QStringLiteral("pending"), 0}}));
	int pass = 0;
	qsizetype commands = 0;
	for (auto _ : state) {
		const qsizetype before = fakecore::commands().size();
		/* Fresh numbers each pass: every one misses the cache, as after a scroll. */
		for (int i = 0; i < 200; i++)
			benchmark::DoNotOptimize(b->placeOf(QStringLiteral("+1 514 %1").arg(pass * 200 + i)));
		QCoreApplication::processEvents();
		commands = fakecore::commands().size() - before;
		pass++;
		state.PauseTiming();
		settle(); /* the answers empty the requests before the next pass */
		state.ResumeTiming();
	}
	state.counters["commands"] = double(commands);
	b.reset();
	fakecore::reset();
}
BENCHMARK(PlaceLabelsOfVisibleRows)->Unit(benchmark::kMicrosecond);

}
