// links: orkiv_app fakecore
/**
 * @file bench_bridge_events.cpp  Cost of the bridge's event path (core thread
 * to onEvent on the GUI thread, event log on), of one "call.state" up to the
 * row updated by its "call.list" reply, and of replacing the rows of a
 * 10,000-row list model.
 */
#include "bridge/CoreBridge.h"
#include "bridge/JsonListModel.h"
#include "fakecore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

QCoreApplication &app()
{
	static int argc = 1;
	static char name[] = "bench_bridge_events";
	static char *argv[] = {name, nullptr};
	static QTemporaryDir home;
	static bool env = [] {
		qputenv("XDG_DATA_HOME", home.path().toUtf8());
		qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
		return true;
	}();
	(void)env;
	static QCoreApplication a(argc, argv);
	return a;
}

/* A fresh bridge on the fake core (without "core.ready"); check coreRunning(). */
CoreBridge &startedBridge()
{
	app();
	static std::unique_ptr<CoreBridge> bridge;
	bridge.reset();
	fakecore::reset();
	fakecore::setAnnounceReady(false);
	bridge = std::make_unique<CoreBridge>();
	bridge->startCore();
	return *bridge;
}

void EventsThroughOnEvent(benchmark::State &state)
{
	CoreBridge &bridge = startedBridge();
	if (!bridge.coreRunning()) {
		state.SkipWithError("core did not start");
		return;
	}
	qint64 handled = 0;
	QObject::connect(&bridge, &CoreBridge::coreEvent, [&handled] { handled++; });

	const int batch = int(state.range(0));
	const QJsonObject ev{{QStringLiteral("ev"), QStringLiteral("diag.step")},
			     {QStringLiteral("step"), QStringLiteral("dns")},
			     {QStringLiteral("ms"), 12},
			     {QStringLiteral("detail"), QJsonObject{{QStringLiteral("server"), QStringLiteral("127.0.0.1")}}}};
	for (auto _ : state) {
		const qint64 target = handled + batch;
		std::thread core([&] {
			for (int i = 0; i < batch; i++)
				fakecore::emitEvent(ev);
		});
		while (handled < target)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
		core.join();
	}
	state.SetItemsProcessed(state.iterations() * batch);
	bridge.stopCore();
}
BENCHMARK(EventsThroughOnEvent)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void CallStateWithListRoundTrip(benchmark::State &state)
{
	CoreBridge &bridge = startedBridge();
	if (!bridge.coreRunning()) {
		state.SkipWithError("core did not start");
		return;
	}
	const QString call = QStringLiteral("c1");
	const QJsonObject ev{{QStringLiteral("ev"), QStringLiteral("call.state")},
			     {QStringLiteral("call"), call},
			     {QStringLiteral("state"), QStringLiteral("established")},
			     {QStringLiteral("dir"), QStringLiteral("out")},
			     {QStringLiteral("peer"), QStringLiteral("sip:5145550100@pbx.example.net")},
			     {QStringLiteral("account"), QStringLiteral("acc1")}};
	bool hold = false;
	for (auto _ : state) {
		/* Each round the core reports the other hold flag, so the reply's
		 * effect on the row shows when the round trip is over. */
		hold = !hold;
		fakecore::script(QStringLiteral("call.list"),
				 fakecore::ok(QJsonObject{{QStringLiteral("calls"),
							   QJsonArray{QJsonObject{{QStringLiteral("call"), call},
										  {QStringLiteral("on_hold"), hold}}}}}));
		fakecore::emitOnCoreThread(ev);
		while (bridge.calls()->objectById(call).value(QStringLiteral("on_hold")).toBool() != hold)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
	}
	state.SetItemsProcessed(state.iterations());
	bridge.stopCore();
}
BENCHMARK(CallStateWithListRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

QList<QJsonObject> rows(const QString &prefix, int n)
{
	QList<QJsonObject> out;
	out.reserve(n);
	for (int i = 0; i < n; i++) {
		out.append({{QStringLiteral("id"), prefix + QString::number(i)},
			    {QStringLiteral("number"), QStringLiteral("514555%1").arg(i, 4, 10, QLatin1Char('0'))},
			    {QStringLiteral("name"), QStringLiteral("Contact %1").arg(i)},
			    {QStringLiteral("started"), 1700000000 + i}});
	}
	return out;
}

const QStringList &roles()
{
	static const QStringList r{QStringLiteral("id"), QStringLiteral("number"), QStringLiteral("name"),
				   QStringLiteral("started")};
	return r;
}

void SetItemsUnchanged(benchmark::State &state)
{
	JsonListModel m(QStringLiteral("id"), roles());
	const QList<QJsonObject> a = rows(QStringLiteral("a"), 10000);
	m.setItems(a);
	for (auto _ : state)
		m.setItems(a);
}
BENCHMARK(SetItemsUnchanged)->Unit(benchmark::kMicrosecond);

void SetItemsOnePrepended(benchmark::State &state)
{
	JsonListModel m(QStringLiteral("id"), roles());
	const QList<QJsonObject> a = rows(QStringLiteral("a"), 10000);
	QList<QJsonObject> b = a;
	b.prepend({{QStringLiteral("id"), QStringLiteral("new")}, {QStringLiteral("name"), QStringLiteral("New")}});
	for (auto _ : state) {
		state.PauseTiming();
		m.setItems(a);
		state.ResumeTiming();
		m.setItems(b);
	}
}
BENCHMARK(SetItemsOnePrepended)->Unit(benchmark::kMicrosecond);

void SetItemsFullReplacement(benchmark::State &state)
{
	JsonListModel m(QStringLiteral("id"), roles());
	const QList<QJsonObject> a = rows(QStringLiteral("a"), 10000);
	const QList<QJsonObject> c = rows(QStringLiteral("c"), 10000);
	bool flip = false;
	for (auto _ : state) {
		m.setItems(flip ? a : c);
		flip = !flip;
	}
}
BENCHMARK(SetItemsFullReplacement)->Unit(benchmark::kMicrosecond);

}
