/**
 * @file tst_silentdesktop.cpp  A desktop portal and a notification server
 * that do not answer hold neither the window nor a ringing call.
 *
 * The stand-in services (tests/harness/fake_desktop_bus.py) run on a private
 * session bus and hold their answers until the test releases them. The
 * release is armed on a zero timer before the product asks: it runs only once
 * our event loop turns again, which a call that waits for its answer does not
 * let happen before it gives up; a late release then finds nobody listening.
 */
#include "desktop/CallAlerts.h"
#include "shell/AppTheme.h"
#include "bridge_env.h"
#include "qt_tests.h"
#include "desktop_test.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class FakeDesktop
{
public:
	FakeDesktop(const QString &logPath, const QStringList &args) : m_log(logPath)
	{
		m_proc.start(QStringLiteral("/usr/bin/python3"),
			     QStringList{QString::fromUtf8(qttests::sourceDir()) + QStringLiteral("/tests/harness/fake_desktop_bus.py"),
					 QStringLiteral("--log"), logPath} +
				     args);
	}
	~FakeDesktop()
	{
		m_proc.kill();
		m_proc.waitForFinished(2000);
	}
	bool up()
	{
		QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
		for (int i = 0; i < 200 && !bus->isServiceRegistered(QStringLiteral("com.orvane.test.Fake")).value(); ++i)
			QTest::qWait(25);
		return bus->isServiceRegistered(QStringLiteral("com.orvane.test.Fake")).value();
	}
	/* Calls the control object and waits for its answer: every answer the
	 * stand-in gave before has reached us by then. */
	bool control(const QString &method, const QVariantList &args = {})
	{
		QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("com.orvane.test.Fake"),
								QStringLiteral("/control"),
								QStringLiteral("com.orvane.test.Control"), method);
		m.setArguments(args);
		return QDBusConnection::sessionBus().call(m).type() == QDBusMessage::ReplyMessage;
	}
	/* The method names the stand-in logged, in order. */
	QStringList calls() const
	{
		QStringList out;
		QFile f(m_log);
		if (!f.open(QIODevice::ReadOnly))
			return out;
		for (const QByteArray &line : f.readAll().split('\n')) {
			const QJsonObject o = QJsonDocument::fromJson(line).object();
			if (o.isEmpty())
				continue;
			const QString m = o.value(QStringLiteral("m")).toString();
			out << (m == QLatin1String("Released") ? m + QLatin1Char(' ') + o.value(QStringLiteral("method")).toString()
							       : m);
		}
		return out;
	}
	QList<QJsonObject> entries(const QString &m) const
	{
		QList<QJsonObject> out;
		QFile f(m_log);
		if (!f.open(QIODevice::ReadOnly))
			return out;
		for (const QByteArray &line : f.readAll().split('\n')) {
			const QJsonObject o = QJsonDocument::fromJson(line).object();
			if (o.value(QStringLiteral("m")).toString() == m)
				out << o;
		}
		return out;
	}

private:
	QString m_log;
	QProcess m_proc;
};

}

class TstSilentDesktop : public QObject
{
	Q_OBJECT

	PrivateBus bus;
	BridgeCase env;
	std::unique_ptr<CallAlerts> alerts;
	QTemporaryDir dir;

	QString busLog() const { return env.home->dataDir() + QStringLiteral("/bus.jsonl"); }

	/* The stand-in's answer is released once our event loop turns again. */
	void releaseOnNextTurn(FakeDesktop &fake, QObject *scope)
	{
		QTimer::singleShot(0, scope, [&fake] { fake.control(QStringLiteral("Release")); });
	}

private slots:
	void initTestCase()
	{
		QVERIFY(bus.start());
		qunsetenv("ORKIV_COLOR_SCHEME");
	}

	void init()
	{
		env.setUp();
		fakecore::setAnnounceReady(false);
		env.b = std::make_unique<CoreBridge>();
		QVERIFY(env.b->startCore());
		settleBridge();
		alerts = std::make_unique<CallAlerts>(env.b.get());
	}

	void cleanup()
	{
		alerts.reset();
		env.tearDown();
	}

	/* The theme asks the portal for the desktop's scheme without waiting:
	 * the window is built while the question is out, and the answer, when
	 * the portal gives it, is applied then. */
	void themeDoesNotWaitForThePortal()
	{
		FakeDesktop fake(busLog(), {QStringLiteral("--scheme"), QStringLiteral("1"), QStringLiteral("--hold-portal")});
		QVERIFY(fake.up());
		QObject scope;
		releaseOnNextTurn(fake, &scope);
		AppTheme theme(dir.filePath(QStringLiteral("or-kiv.conf")));
		QSignalSpy changed(&theme, &AppTheme::changed);
		/* Built before the portal answered: light for now. */
		QVERIFY(!theme.dark());
		QCOMPARE(theme.systemScheme(), QStringLiteral("unknown"));
		QVERIFY2(waitFor([&] { return theme.dark(); }, 10000), qPrintable(fake.calls().join(QLatin1Char(','))));
		QCOMPARE(theme.systemScheme(), QStringLiteral("dark"));
		QCOMPARE(changed.size(), 1);
		QCOMPARE(theme.tokens().value(QStringLiteral("bg")).toString(), QStringLiteral("#10161f"));
		QCOMPARE(fake.calls().mid(0, 2), QStringList({QStringLiteral("ReadOne"), QStringLiteral("Released ReadOne")}));
	}

	/* A portal busy at the session's start answers seconds late: its answer
	 * is applied when it comes, not dropped after a short wait. Held here
	 * well past the second each question used to be given. */
	void lateAnswerIsApplied()
	{
		FakeDesktop fake(busLog(), {QStringLiteral("--scheme"), QStringLiteral("1"), QStringLiteral("--hold-portal")});
		QVERIFY(fake.up());
		AppTheme theme(dir.filePath(QStringLiteral("or-kiv.conf")));
		QVERIFY(waitFor([&] { return fake.calls().contains(QStringLiteral("ReadOne")); }, 10000));
		QTest::qWait(3000);
		QVERIFY(!theme.dark());
		QVERIFY(fake.control(QStringLiteral("Release")));
		QVERIFY2(waitFor([&] { return theme.dark(); }, 10000), qPrintable(fake.calls().join(QLatin1Char(','))));
		QCOMPARE(theme.systemScheme(), QStringLiteral("dark"));
	}

	/* A portal that starts after the program is asked then, and its
	 * announced changes are followed; with the override set it is asked
	 * nothing. */
	void portalStartedLaterIsFollowed()
	{
		FakeDesktop fake(busLog(), {});
		QVERIFY(fake.up());
		AppTheme theme(dir.filePath(QStringLiteral("or-kiv.conf")));
		qputenv("ORKIV_COLOR_SCHEME", "light");
		AppTheme pinned(dir.filePath(QStringLiteral("or-kiv.conf")));
		qunsetenv("ORKIV_COLOR_SCHEME");
		settleBridge();
		QCOMPARE(theme.systemScheme(), QStringLiteral("unknown"));
		QVERIFY(fake.control(QStringLiteral("Configure"),
				     {QStringList{QStringLiteral("--log"), busLog(), QStringLiteral("--scheme"), QStringLiteral("1")}}));
		QVERIFY2(waitFor([&] { return theme.dark(); }, 10000), qPrintable(fake.calls().join(QLatin1Char(','))));
		QCOMPARE(fake.calls().count(QStringLiteral("ReadOne")), 1);   // the pinned theme asked nothing
		QVERIFY(!pinned.dark());
	}

	/* An answer the portal gives after it announced a change is older than
	 * that change: the announced scheme stays. */
	void portalChangeWinsOverALateAnswer()
	{
		FakeDesktop fake(busLog(), {QStringLiteral("--scheme"), QStringLiteral("1"), QStringLiteral("--hold-portal")});
		QVERIFY(fake.up());
		AppTheme theme(dir.filePath(QStringLiteral("or-kiv.conf")));
		QVERIFY(waitFor([&] { return fake.calls().contains(QStringLiteral("ReadOne")); }, 10000));
		QMetaObject::invokeMethod(&theme, "portalSettingChanged", Q_ARG(QString, QStringLiteral("org.freedesktop.appearance")),
					  Q_ARG(QString, QStringLiteral("color-scheme")),
					  Q_ARG(QDBusVariant, QDBusVariant(QVariant::fromValue(uint(2)))));
		QCOMPARE(theme.systemScheme(), QStringLiteral("light"));
		/* The released answer reaches us before the answer to the release. */
		QVERIFY(fake.control(QStringLiteral("Release")));
		QVERIFY(fake.calls().contains(QStringLiteral("Released ReadOne")));
		settleBridge();
		QCOMPARE(theme.systemScheme(), QStringLiteral("light"));
		QVERIFY(!theme.dark());
	}

	/* On Wayland the portal is told who we are before the keys are asked
	 * for; a portal that does not answer that keeps the keys pending and
	 * never the window. The session is asked for only once Register was
	 * answered, so a Register that waited (and gave up) before our loop
	 * turned would show CreateSession before the release. */
	void portalRegisterDoesNotHoldTheKeys()
	{
		FakeDesktop fake(busLog(), {QStringLiteral("--portal"), QStringLiteral("ok"), QStringLiteral("--hold-portal")});
		QVERIFY(fake.up());
		alerts->setPlatformName(QStringLiteral("wayland"));
		QObject scope;
		/* Released on the first turn after Register reached the stand-in. */
		QTimer releaser;
		releaser.setInterval(0);
		connect(&releaser, &QTimer::timeout, &scope, [&] {
			if (fake.calls().contains(QStringLiteral("Register"))) {
				releaser.stop();
				fake.control(QStringLiteral("Release"));
			}
		});
		releaser.start();
		alerts->setShortcuts(QStringLiteral("Ctrl+Alt+A"), QStringLiteral("Ctrl+Alt+R"));
		QCOMPARE(alerts->shortcutState(), QStringLiteral("pending"));
		QVERIFY2(waitFor([&] { return alerts->shortcutState() == QLatin1String("global"); }, 60000),
			 qPrintable(fake.calls().join(QLatin1Char(','))));
		const QStringList calls = fake.calls();
		QVERIFY2(calls.indexOf(QStringLiteral("Released Register")) >= 0 &&
				 calls.indexOf(QStringLiteral("Released Register")) < calls.indexOf(QStringLiteral("CreateSession")),
			 qPrintable(calls.join(QLatin1Char(','))));
		QCOMPARE(calls.count(QStringLiteral("Register")), 1);
	}

	/* A notification server that tells its capabilities but never shows a
	 * call: after the first call it failed, later calls ring in a window of
	 * ours at once (notify gives false) although the server answered its
	 * capabilities again. A call it does show makes it trusted again. */
	void serverThatHangsOnNotifyIsNotTrustedAgainByItsCapabilities()
	{
		FakeDesktop fake(busLog(), {QStringLiteral("--notifications"), QStringLiteral("actions"), QStringLiteral("--hold"),
					    QStringLiteral("notify")});
		QVERIFY(fake.up());
		emitAndSettle(ringing("c1"));
		emitAndSettle(ringing("c2"));
		emitAndSettle(ringing("c3"));
		QSignalSpy failed(alerts.get(), &CallAlerts::notificationFailed);
		QVERIFY(waitFor([&] { return alerts->notify(QStringLiteral("c1"), QStringLiteral("Alice"), QString()); }, 10000));
		/* The server's own time-out for a call it does not show. */
		QVERIFY(waitFor([&] { return failed.size() == 1; }, 10000));
		/* It has answered its capabilities again since, and that answer is in. */
		QVERIFY(waitFor([&] { return fake.calls().count(QStringLiteral("GetCapabilities")) >= 2; }, 10000));
		QVERIFY(fake.control(QStringLiteral("Ping")));
		settleBridge();
		QTest::qWait(50);
		settleBridge();
		QVERIFY(!alerts->notify(QStringLiteral("c2"), QStringLiteral("Bob"), QString()));
		QVERIFY(!alerts->notify(QStringLiteral("c3"), QStringLiteral("Carol"), QString()));

		/* c2 was still offered to the server to find out (one at a time);
		 * shown once released, it proves the server and closes at once. */
		QVERIFY(waitFor([&] { return fake.entries(QStringLiteral("Notify")).size() == 2; }, 10000));
		const QJsonObject probe = fake.entries(QStringLiteral("Notify")).last();
		QCOMPARE(probe.value(QStringLiteral("body")).toString(), QStringLiteral("Incoming call: Bob"));
		QVERIFY(fake.control(QStringLiteral("Release")));
		QVERIFY(waitFor([&] {
			const QList<QJsonObject> closed = fake.entries(QStringLiteral("CloseNotification"));
			return !closed.isEmpty() && closed.last().value(QStringLiteral("id")) == probe.value(QStringLiteral("id"));
		}, 10000));
		QCOMPARE(failed.size(), 1);
		QVERIFY(alerts->notify(QStringLiteral("c3"), QStringLiteral("Carol"), QString()));
	}
};

QTTESTS_MAIN(TstSilentDesktop)
#include "tst_silentdesktop.moc"
