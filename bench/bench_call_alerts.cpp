// links: orkiv_app fakecore
/**
 * @file bench_call_alerts.cpp  From an incoming "call.state" to the desktop's
 * notification server holding the Notify
 *
 * A private session bus with the stand-in notification server
 * (tests/harness/fake_desktop_bus.py); the fake core emits the event on its
 * own thread, the bridge adds the row and signals the new incoming call, and
 * the alert is asked for as the main window does. One iteration ends when the
 * server has answered Notify; p50 and p95 are reported as counters.
 */
#include "desktop/CallAlerts.h"
#include "bridge/CoreBridge.h"
#include "fakecore.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

static void BM_IncomingToNotify(benchmark::State &state)
{
	int argc = 1;
	char name[] = "bench_call_alerts";
	char *argv[] = {name, nullptr};
	qputenv("QT_QPA_PLATFORM", "offscreen");
	QTemporaryDir home;
	qputenv("HOME", home.path().toUtf8());
	qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
	qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());

	QProcess daemon;
	daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
						     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
	if (!daemon.waitForReadyRead(5000)) {
		state.SkipWithError("no dbus-daemon");
		return;
	}
	qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.readLine().trimmed());
	QApplication app(argc, argv);

	QProcess fake;
	fake.start(QStringLiteral("/usr/bin/python3"),
		   {QStringLiteral(ORKIV_SOURCE_DIR "/tests/harness/fake_desktop_bus.py"), QStringLiteral("--log"),
		    home.path() + QStringLiteral("/bus.jsonl"), QStringLiteral("--notifications"), QStringLiteral("actions")});
	QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
	for (int i = 0; i < 400 && !bus->isServiceRegistered(QStringLiteral("com.orvane.test.Fake")).value(); ++i)
		QThread::msleep(25);

	fakecore::setAnnounceReady(false);
	CoreBridge bridge;
	bridge.startCore();
	CallAlerts alerts(&bridge);
	QElapsedTimer clock;
	bool shown = false;
	QObject::connect(&bridge, &CoreBridge::incomingCall, &alerts,
			 [&](const QString &call) { shown = alerts.notify(call, QStringLiteral("Alice"), QString()); });

	std::vector<double> ms;
	int n = 0;
	for (auto _ : state) {
		const QString call = QStringLiteral("b%1").arg(++n);
		shown = false;
		clock.start();
		fakecore::emitOnCoreThread({{QStringLiteral("ev"), QStringLiteral("call.state")},
					    {QStringLiteral("call"), call},
					    {QStringLiteral("state"), QStringLiteral("incoming")},
					    {QStringLiteral("dir"), QStringLiteral("in")},
					    {QStringLiteral("peer"), QStringLiteral("sip:5145550100@example.net")}});
		while (!shown && clock.elapsed() < 5000) {
			fakecore::drain();
			QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
		}
		ms.push_back(clock.nsecsElapsed() / 1e6);
		if (!shown) {
			state.SkipWithError("no notification");
			break;
		}
		alerts.close(call);
	}
	std::sort(ms.begin(), ms.end());
	if (!ms.empty()) {
		state.counters["p50_ms"] = ms[ms.size() / 2];
		state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
	}
	fake.kill();
	fake.waitForFinished(2000);
	daemon.kill();
	daemon.waitForFinished(2000);
}
BENCHMARK(BM_IncomingToNotify)->Iterations(200)->Unit(benchmark::kMillisecond);
