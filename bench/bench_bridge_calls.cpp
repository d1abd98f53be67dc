// links: orkiv_app fakecore
/**
 * @file bench_bridge_calls.cpp  Cost of handling one "call.state" in the
 * bridge, from the core thread to the row updated by its "call.list" reply
 * (the round trip through the fake core included).
 */
#include "CoreBridge.h"
#include "JsonListModel.h"
#include "fakecore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QCoreApplication &app()
{
	static int argc = 1;
	static char name[] = "bench_bridge_calls";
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

void CallStateWithListRoundTrip(benchmark::State &state)
{
	app();
	fakecore::reset();
	fakecore::setAnnounceReady(false);
	CoreBridge bridge;
	if (!bridge.startCore()) {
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

}
