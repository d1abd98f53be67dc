/**
 * @file tst_netwatch.cpp  The network-change watcher: its tick rules through
 * the snapshot and clock files, and the bridge turning a report into
 * "net.changed".
 */
#include "desktop/NetWatch.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QDir>
#include <QProcess>

class TstNetWatch : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;
	QTemporaryDir files;

	QString snapPath() const { return files.path() + QStringLiteral("/snapshot"); }
	QString clockPath() const { return files.path() + QStringLiteral("/clock"); }

	void write(const QString &path, const QByteArray &text)
	{
		QFile f(path);
		QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
		f.write(text);
	}

	/* One tick with the snapshot file holding @p snap; the reasons it gave. */
	QStringList tickWith(NetWatch &w, const QByteArray &snap)
	{
		write(snapPath(), snap);
		QSignalSpy spy(&w, &NetWatch::changed);
		w.tick();
		QStringList out;
		for (const auto &args : spy)
			out << args.at(0).toString();
		return out;
	}

private slots:
	void init()
	{
		home = std::make_unique<TempHome>();
		qputenv("ORKIV_NETWATCH_FILE", snapPath().toUtf8());
		qputenv("ORKIV_NETWATCH_CLOCK", clockPath().toUtf8());
		QFile::remove(clockPath());
		write(snapPath(), "eth0=192.0.2.10");
		fakecore::reset();
	}

	void cleanup()
	{
		qunsetenv("ORKIV_NETWATCH_FILE");
		qunsetenv("ORKIV_NETWATCH_CLOCK");
		qunsetenv("ORKIV_NET_INTERFACE");
		home.reset();
	}

	/* Each row: the snapshots of successive ticks after start on "A", and
	 * the reasons reported on each tick ("" for none). */
	void addressRules_data()
	{
		QTest::addColumn<QStringList>("ticks");
		QTest::addColumn<QStringList>("reports");
		QTest::newRow("unchanged") << QStringList{"A", "A", "A"} << QStringList{"", "", ""};
		QTest::newRow("one tick only") << QStringList{"B", "A", "A"} << QStringList{"", "", ""};
		QTest::newRow("two ticks, once") << QStringList{"B", "B", "B"} << QStringList{"", "addresses", ""};
		QTest::newRow("A to B to C") << QStringList{"B", "C", "C", "C"}
					     << QStringList{"", "", "addresses", ""};
		QTest::newRow("back before confirmed")
			<< QStringList{"B", "A", "B", "A"} << QStringList{"", "", "", ""};
		QTest::newRow("white space") << QStringList{"  A\n", "\tA  "} << QStringList{"", ""};
		QTest::newRow("every address lost") << QStringList{"", "", ""} << QStringList{"", "addresses", ""};
	}

	void addressRules()
	{
		QFETCH(QStringList, ticks);
		QFETCH(QStringList, reports);
		write(snapPath(), "A");
		NetWatch w;
		w.start();
		QCOMPARE(w.current(), QStringLiteral("A"));
		for (int i = 0; i < ticks.size(); ++i) {
			const QStringList got = tickWith(w, ticks[i].toUtf8());
			QCOMPARE(got.join(QLatin1Char(',')), reports[i]);
		}
	}

	void unreadableFileIsTheEmptyText()
	{
		write(snapPath(), "A");
		NetWatch w;
		w.start();
		QFile::remove(snapPath());
		QSignalSpy spy(&w, &NetWatch::changed);
		w.tick();
		QCOMPARE(spy.size(), 0);
		QCOMPARE(w.pending(), QString());
		w.tick();
		QCOMPARE(spy.size(), 1);
		QCOMPARE(w.current(), QString());
	}

	void clockJumps()
	{
		write(clockPath(), "0");
		NetWatch w;
		w.start();
		QSignalSpy spy(&w, &NetWatch::changed);
		/* The first tick has no previous one: never a resume. */
		write(clockPath(), "1000000");
		w.tick();
		QCOMPARE(spy.size(), 0);
		/* 60 s more between two ticks: one resume, adopting the new snapshot. */
		write(clockPath(), "1060000");
		write(snapPath(), "eth0=198.51.100.7");
		w.tick();
		QCOMPARE(spy.size(), 1);
		QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("resume"));
		QCOMPARE(w.current(), QStringLiteral("eth0=198.51.100.7"));
		w.tick();
		w.tick();
		QCOMPARE(spy.size(), 1);
		/* A clock that goes back is no resume. */
		write(clockPath(), "-500000");
		w.tick();
		QCOMPARE(spy.size(), 1);
		/* A restart forgets the previous tick; junk in the file adds 0. */
		w.stop();
		write(clockPath(), "soon");
		w.start();
		w.tick();
		write(clockPath(), "0");
		w.tick();
		QCOMPARE(spy.size(), 1);
	}

	void realInterfacesSnapshot()
	{
		/* Only a rough check here: the private-namespace test checks the
		 * exact text. Loopback and link-local addresses never appear. */
		const QString s = NetWatch::interfaceSnapshot();
		QVERIFY(!s.contains(QLatin1String("=127.")));
		QVERIFY(!s.contains(QLatin1String("=::1")));
		QVERIFY(!s.contains(QLatin1String("=fe80")));
		QStringList entries = s.split(QLatin1Char(';'), Qt::SkipEmptyParts);
		QStringList sorted = entries;
		sorted.sort(Qt::CaseSensitive);
		QCOMPARE(entries, sorted);
	}

	/* Run inside a private network namespace by the integration test: the
	 * address steps come as arguments, separated by "--". */
	void namespaceSteps()
	{
		const QString steps = qEnvironmentVariable("ORKIV_NETNS_STEPS");
		if (steps.isEmpty())
			QSKIP("run by tests/integration/test_netwatch.py inside a network namespace");
		qunsetenv("ORKIV_NETWATCH_FILE");
		qunsetenv("ORKIV_NETWATCH_CLOCK");
		NetWatch w;
		w.start();
		QSignalSpy spy(&w, &NetWatch::changed);
		QStringList out;
		for (const QString &step : steps.split(QLatin1String(";;"))) {
			if (!step.trimmed().isEmpty())
				QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), step}), 0);
			w.tick();
			w.tick();
			out << QStringLiteral("%1|%2").arg(spy.size()).arg(w.current());
		}
		qInfo().noquote() << "NETNS" << out.join(QLatin1String("##"));
	}

	void bridgeSendsNetChanged()
	{
		write(snapPath(), "A");
		CoreBridge bridge;
		QVERIFY(bridge.startCore());
		QVERIFY(bridge.netWatch().isRunning());
		fakecore::drain();
		write(snapPath(), "B");
		/* Two ticks of 3 s each confirm the change. */
		QTRY_VERIFY_WITH_TIMEOUT(fakecore::commandNames().contains(QStringLiteral("net.changed")), 10000);
		QVERIFY(logBodies(home->logPath()).contains(QStringLiteral("info network changed (addresses): net.changed")));
		bridge.stopCore();
		QVERIFY(!bridge.netWatch().isRunning());
	}

	void pinnedInterfaceNeedsNoWatcher()
	{
		qputenv("ORKIV_NET_INTERFACE", "eth9");
		qunsetenv("ORKIV_NETWATCH_FILE");
		{
			CoreBridge bridge;
			QVERIFY(bridge.startCore());
			QVERIFY(!bridge.netWatch().isRunning());
			bridge.stopCore();
		}
		qputenv("ORKIV_NETWATCH_FILE", snapPath().toUtf8());
		CoreBridge bridge;
		QVERIFY(bridge.startCore());
		QVERIFY(bridge.netWatch().isRunning());
		bridge.stopCore();
	}
};

QTTESTS_MAIN(TstNetWatch)
#include "tst_netwatch.moc"
