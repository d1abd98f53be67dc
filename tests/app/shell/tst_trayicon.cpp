/**
 * @file tst_trayicon.cpp  The tray picture: registration dot, missed badge,
 * styles, tooltip and the debounced refresh.
 */
#include "shell/AppTheme.h"
#include "shell/TrayIcon.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QImage>

// Compares single pixels of a 64-pixel rendering with the theme's colour tokens, and counts
// refreshes by the probe lines the tray writes to the log. Each test gets its own TempHome, so
// preferences and log lines do not carry over, and the fake core supplies the registration state.
class TstTrayIcon : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

	static void registrationOf(CoreBridge &bridge, const QString &state)
	{
		// The event is raised on the core's thread and reaches the bridge through the event loop,
		// so the state is polled. A failed check returns from this helper only; the caller goes
		// on.
		fakecore::emitOnCoreThread(QJsonObject{{QStringLiteral("ev"), QStringLiteral("account.state")},
						       {QStringLiteral("account"), QStringLiteral("manual")},
						       {QStringLiteral("state"), state}});
		fakecore::drain();
		QTRY_COMPARE(bridge.registration(), state);
	}

	int trayProbes() const
	{
		int n = 0;
		for (const QString &l : logLines(home->logPath()))
			n += l.contains(QLatin1String(" probe tray "));
		return n;
	}

private slots:
	void initTestCase()
	{
		qputenv("ORKIV_TEST_PROBE", "1");
		// With no bus at this address, the tests do not depend on the desktop session they run in.
		qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
	}

	void init()
	{
		home = std::make_unique<TempHome>();
		fakecore::reset();
		qunsetenv("ORKIV_TRAY_STYLE");
	}

	void cleanup()
	{
		fakecore::reset();
		home.reset();
	}

	void dotColourFollowsRegistration_data()
	{
		QTest::addColumn<QString>("state");
		QTest::addColumn<QString>("token");
		QTest::newRow("registered") << QStringLiteral("registered") << QStringLiteral("railSuccess");
		QTest::newRow("failed") << QStringLiteral("failed") << QStringLiteral("railDanger");
		QTest::newRow("registering") << QStringLiteral("registering") << QStringLiteral("railWarning");
	}

	void dotColourFollowsRegistration()
	{
		QFETCH(QString, state);
		QFETCH(QString, token);
		AppTheme theme(home->configFile());
		CoreBridge bridge;
		QVERIFY(bridge.startCore());
		registrationOf(bridge, state);
		TrayIcon tray(&bridge, &theme);
		// At this size (52, 52) lies inside the dot at the bottom right and (40, 6) inside the
		// missed-call badge at the top.
		const QImage img = tray.renderIcon(64);
		QCOMPARE(img.pixelColor(52, 52).name(), theme.tokens().value(token).toString());
		/* No missed calls: the top-right corner keeps the picture's own colours. */
		QVERIFY(img.pixelColor(40, 6).name() != theme.tokens().value(QStringLiteral("dangerFill")).toString());
	}

	void noLineDrawsTheOfflineDotAndTheBadge()
	{
		// Stored before the bridge and the tray exist, so the first rendering already has the
		// count.
		home->setPref(QStringLiteral("missed"), 12);
		AppTheme theme(home->configFile());
		CoreBridge bridge;
		TrayIcon tray(&bridge, &theme);
		const QImage img = tray.renderIcon(64);
		QCOMPARE(img.pixelColor(52, 52).name(), theme.tokens().value(QStringLiteral("offline")).toString());
		QCOMPARE(img.pixelColor(40, 6).name(), theme.tokens().value(QStringLiteral("dangerFill")).toString());
		QVERIFY(tray.tooltipText().startsWith(QStringLiteral("Orvane Kiv\n")));
		QVERIFY(tray.tooltipText().contains(QStringLiteral("12 missed call")));
	}

	void styles_data()
	{
		QTest::addColumn<QString>("env");
		QTest::addColumn<QString>("style");
		QTest::newRow("unset") << QString() << QStringLiteral("color");
		QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("light");
		QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("dark");
		QTest::newRow("capital is no style") << QStringLiteral("Light") << QStringLiteral("color");
	}

	void styles()
	{
		QFETCH(QString, env);
		QFETCH(QString, style);
		// The "unset" row keeps the variable absent, as init() left it, instead of setting it to
		// an empty string.
		if (!env.isEmpty())
			qputenv("ORKIV_TRAY_STYLE", env.toUtf8());
		QCOMPARE(TrayIcon::trayStyle(), style);
	}

	void burstOfChangesGivesOneRefresh()
	{
		AppTheme theme(home->configFile());
		CoreBridge bridge;
		TrayIcon tray(&bridge, &theme);
		const int first = trayProbes();
		QCOMPARE(first, 1); /* the constructor's own refresh */
		for (int i = 0; i < 5; ++i)
			emit bridge.registrationChanged();
		// Five signals add one refresh, 1 + 1 = 2. The 300 ms wait then shows that the other four
		// were merged and not just late.
		QTRY_COMPARE(trayProbes(), 2);
		QTest::qWait(300);
		QCOMPARE(trayProbes(), 2);
		/* ... and one more two seconds later. */
		QTRY_COMPARE_WITH_TIMEOUT(trayProbes(), 3, 3000);
	}
};

QTTESTS_MAIN(TstTrayIcon)
#include "tst_trayicon.moc"
