/**
 * @file tst_callalerts.cpp  CallAlerts: the key-text functions as tables, the
 * repeat guard on an injected clock, and the notification and portal paths
 * against stand-in desktop services on a private session bus.
 */
#include "desktop/CallAlerts.h"
#include "shell/ShellHooks.h"
#include "bridge_env.h"
#include "qt_tests.h"
#include "desktop_test.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

namespace {

/* The stand-in notification server and portal (tests/harness/fake_desktop_bus.py):
 * one process for the whole class, started by start(); a FakeDesktop made
 * in a test sets it up as a new one started with its arguments would be,
 * and leaves it offering nothing when it goes. */
class FakeDesktop
{
public:
	static bool start(const QString &logPath)
	{
		idleLog() = logPath;
		shared().start(QStringLiteral("/usr/bin/python3"),
			       {QString::fromUtf8(qttests::sourceDir()) + QStringLiteral("/tests/harness/fake_desktop_bus.py"),
				QStringLiteral("--log"), logPath});
		/* waits by time: a busy machine may take seconds to start Python */
		QDeadlineTimer deadline(60000);
		QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
		while (!bus->isServiceRegistered(QStringLiteral("com.orvane.test.Fake")).value()) {
			if (deadline.hasExpired() || shared().state() == QProcess::NotRunning)
				return false;
			QTest::qWait(25);
		}
		return true;
	}
	static void stop()
	{
		shared().kill();
		shared().waitForFinished(2000);
		delete &shared();
	}

	FakeDesktop(const QString &logPath, const QStringList &args) : m_log(logPath)
	{
		m_up = configure(QStringList{QStringLiteral("--log"), logPath} + args);
	}
	~FakeDesktop() { configure({QStringLiteral("--log"), idleLog()}); }
	/* Whether the stand-in took this test's set-up (its services are on the
	 * bus once it answered). */
	bool up() const { return m_up; }
	/* Asks the control object to emit a signal. */
	void control(const QString &method, const QVariantList &args)
	{
		QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("com.orvane.test.Fake"),
								QStringLiteral("/control"),
								QStringLiteral("com.orvane.test.Control"), method);
		m.setArguments(args);
		const QDBusMessage reply = QDBusConnection::sessionBus().call(m);
		QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
	}
	/* The calls the stand-in received, named @p m. */
	QList<QJsonObject> calls(const QString &m = QString()) const
	{
		QList<QJsonObject> out;
		QFile f(m_log);
		if (!f.open(QIODevice::ReadOnly))
			return out;
		for (const QByteArray &line : f.readAll().split('\n')) {
			const QJsonObject o = QJsonDocument::fromJson(line).object();
			if (!o.isEmpty() && (m.isEmpty() || o.value(QStringLiteral("m")).toString() == m))
				out << o;
		}
		return out;
	}

private:
	static QProcess &shared()
	{
		static QProcess *proc = new QProcess;
		return *proc;
	}
	/* Where the stand-in writes while no test has set it up. */
	static QString &idleLog()
	{
		static QString path;
		return path;
	}
	static bool configure(const QStringList &args)
	{
		QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("com.orvane.test.Fake"),
								QStringLiteral("/control"),
								QStringLiteral("com.orvane.test.Control"),
								QStringLiteral("Configure"));
		m.setArguments({args});
		const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 60000);
		if (reply.type() != QDBusMessage::ReplyMessage)
			qWarning("stand-in desktop not set up: %s", qPrintable(reply.errorMessage()));
		return reply.type() == QDBusMessage::ReplyMessage;
	}

	QString m_log;
	bool m_up = false;
};

}

class TstCallAlerts : public QObject
{
	Q_OBJECT

	PrivateBus bus;
	QTemporaryDir m_desktopLog;
	BridgeCase env;
	std::unique_ptr<CallAlerts> alerts;
	qint64 clockMs = 100000;

	void startBridge()
	{
		fakecore::setAnnounceReady(false);
		env.b = std::make_unique<CoreBridge>();
		QVERIFY(env.b->startCore());
		settleBridge();
		alerts = std::make_unique<CallAlerts>(env.b.get());
	}

	QString logDir() const { return env.home->dataDir(); }

	/* notify() once the server has told what it can show: until then the
	 * call is left to a window of ours. */
	bool notifyOnceReady(const QString &call, const QString &who, const QString &number)
	{
		return waitFor([&] { return alerts->notify(call, who, number); }, 10000);
	}

private slots:
	void initTestCase()
	{
		QVERIFY(bus.start());
		QVERIFY(m_desktopLog.isValid());
		QVERIFY(FakeDesktop::start(m_desktopLog.filePath(QStringLiteral("start.jsonl"))));
		CallAlerts::setClock([this] { return clockMs; });
	}

	void cleanupTestCase() { FakeDesktop::stop(); }

	void init()
	{
		/* The key-text tables need no bridge. */
		const QByteArray fn = QTest::currentTestFunction();
		if (fn == "parseHotKey" || fn == "keyTexts")
			return;
		env.setUp();
		clockMs += 100000; /* far from the previous test's acts */
		startBridge();
	}

	void cleanup()
	{
		alerts.reset();
		if (env.home)
			env.tearDown();
	}

	void parseHotKey_data()
	{
		QTest::addColumn<QString>("sequence");
		QTest::addColumn<bool>("ok");
		QTest::addColumn<uint>("modifiers");
		QTest::addColumn<uint>("key");
		QTest::newRow("ctrl alt a") << "Ctrl+Alt+A" << true << 0x4003u << 0x41u;
		QTest::newRow("lower case with blanks") << " ctrl + alt + a " << true << 0x4003u << 0x41u;
		QTest::newRow("ctrl f12") << "Ctrl+F12" << true << 0x4002u << 0x7Bu;
		QTest::newRow("f24") << "F24" << true << 0x4000u << 0x87u;
		QTest::newRow("digit with shift and meta") << "Shift+Meta+7" << true << 0x400Cu << 0x37u;
		QTest::newRow("later key replaces") << "Ctrl+A+B" << true << 0x4002u << 0x42u;
		QTest::newRow("f25") << "F25" << false << 0u << 0u;
		QTest::newRow("f0") << "Ctrl+F0" << false << 0u << 0u;
		QTest::newRow("fx") << "Ctrl+Fx" << false << 0u << 0u;
		QTest::newRow("space") << "Ctrl+Alt+Space" << false << 0u << 0u;
		QTest::newRow("modifiers alone") << "Ctrl+Alt" << false << 0u << 0u;
		QTest::newRow("accented letter") << QStringLiteral("Ctrl+\u00e9") << false << 0u << 0u;
	}
	void parseHotKey()
	{
		QFETCH(QString, sequence);
		QFETCH(bool, ok);
		QFETCH(uint, modifiers);
		QFETCH(uint, key);
		const CallAlerts::HotKey k = CallAlerts::parseHotKey(sequence);
		QCOMPARE(k.ok, ok);
		if (ok) {
			QCOMPARE(k.modifiers, modifiers);
			QCOMPARE(k.key, key);
		}
	}

	void keyTexts_data()
	{
		QTest::addColumn<bool>("trigger");
		QTest::addColumn<QString>("in");
		QTest::addColumn<QString>("out");
		QTest::newRow("trigger meta shift f3") << true << "Meta+Shift+F3" << "LOGO+SHIFT+F3";
		QTest::newRow("trigger ctrl alt a") << true << "Ctrl+Alt+A" << "CTRL+ALT+a";
		QTest::newRow("trigger ctrl f5") << true << "Ctrl+F5" << "CTRL+F5";
		QTest::newRow("desc control alt a") << false << "<Control><Alt>a" << "Ctrl+Alt+A";
		QTest::newRow("desc super f9") << false << "<Super>F9" << "Super+F9";
		QTest::newRow("desc inside a sentence") << false << "Press <Shift>x to answer" << "Shift+X";
		QTest::newRow("desc without brackets") << false << "Ctrl+Alt+A" << "Ctrl+Alt+A";
		QTest::newRow("desc primary and unknown") << false << "<Primary><Hyper>k" << "Ctrl+hyper+K";
	}
	void keyTexts()
	{
		QFETCH(bool, trigger);
		QFETCH(QString, in);
		QFETCH(QString, out);
		QCOMPARE(trigger ? CallAlerts::portalTrigger(in) : CallAlerts::parseTriggerDescription(in), out);
	}

	/* An act without a call takes the first ringing call; repeats on one call
	 * within a second are dropped whatever their action. */
	void actAndRepeatGuard()
	{
		emitAndSettle(ringing("c1"));
		emitAndSettle(ringing("c2"));
		int from = sentCount();
		alerts->act(QStringLiteral("answer"), QString());
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("call.answer"), from).size(), 1);
		QCOMPARE(sentNamed(QStringLiteral("call.answer"), from).first().value(QStringLiteral("call")).toString(),
			 QStringLiteral("c1"));

		clockMs += 999;
		from = sentCount();
		alerts->act(QStringLiteral("decline"), QStringLiteral("c1"));
		alerts->act(QStringLiteral("decline"), QStringLiteral("c2")); /* another call is not held back */
		settleBridge();
		const QList<QJsonObject> hangups = sentNamed(QStringLiteral("call.hangup"), from);
		QCOMPARE(hangups.size(), 1);
		QCOMPARE(hangups.first().value(QStringLiteral("call")).toString(), QStringLiteral("c2"));
		QCOMPARE(hangups.first().value(QStringLiteral("code")).toInt(), 486);

		clockMs += 1000; /* 1999 ms after the first act on c1, 1000 after the one on c2 */
		from = sentCount();
		alerts->act(QStringLiteral("whatever"), QStringLiteral("c2"));
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("call.hangup"), from).size(), 1);
		QVERIFY(logBodies(env.home->logPath()).contains(QStringLiteral("info alerts: whatever c2")));
	}

	void actWithoutRingingCallDoesNothing()
	{
		emitAndSettle(ringing("c1", "established"));
		const int from = sentCount();
		const int lines = logBodies(env.home->logPath()).size();
		alerts->act(QStringLiteral("answer"), QString());
		settleBridge();
		QCOMPARE(sentCount(), from);
		QCOMPARE(logBodies(env.home->logPath()).size(), lines);
	}

	void notificationActions()
	{
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"),
				 {QStringLiteral("--notifications"), QStringLiteral("actions,body,body-markup")});
		QVERIFY(fake.up());
		emitAndSettle(ringing("c1"));
		QVERIFY(notifyOnceReady(QStringLiteral("c1"), QStringLiteral("<b>x</b> & y"), QStringLiteral("5145550100")));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("Notify")).size() == 1; }));
		const QList<QJsonObject> shown = fake.calls(QStringLiteral("Notify"));
		const QJsonObject n = shown.first();
		QCOMPARE(n.value(QStringLiteral("actions")).toArray(),
			 QJsonArray({"default", "", "answer", "Answer", "decline", "Decline"}));
		/* The caller's name cannot inject markup into the server's text. */
		QCOMPARE(n.value(QStringLiteral("body")).toString(), QStringLiteral("Incoming call: &lt;b&gt;x&lt;/b&gt; &amp; y"));
		const uint id = n.value(QStringLiteral("id")).toInt();

		/* The same signal from another connection than the server's is not believed. */
		int from = sentCount();
		fake.control(QStringLiteral("RogueInvoke"), {id, QStringLiteral("answer")});
		QTest::qWait(200);
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("call.answer"), from).size(), 0);

		QSignalSpy raise(env.b.get(), &CoreBridge::raiseRequested);
		fake.control(QStringLiteral("Invoke"), {id, QStringLiteral("default")});
		QVERIFY(waitFor([&] { return raise.size() == 1; }));

		fake.control(QStringLiteral("Invoke"), {id, QStringLiteral("answer")});
		QVERIFY(waitFor([&] { return sentNamed(QStringLiteral("call.answer"), from).size() == 1; }));
		QCOMPARE(sentNamed(QStringLiteral("call.answer"), from).first().value(QStringLiteral("call")).toString(),
			 QStringLiteral("c1"));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("CloseNotification")).size() == 1; }));
	}

	void notificationClosesOnceWhenTheCallStopsRinging_data()
	{
		QTest::addColumn<QString>("state");
		QTest::newRow("established") << "established";
		QTest::newRow("ended and removed") << "ended";
	}
	void notificationClosesOnceWhenTheCallStopsRinging()
	{
		QFETCH(QString, state);
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"),
				 {QStringLiteral("--notifications"), QStringLiteral("actions")});
		QVERIFY(fake.up());
		emitAndSettle(ringing("c1"));
		QVERIFY(notifyOnceReady(QStringLiteral("c1"), QString(), QStringLiteral("5145550100")));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("Notify")).size() == 1; }));
		QCOMPARE(fake.calls(QStringLiteral("Notify")).first().value(QStringLiteral("body")).toString(),
			 QStringLiteral("Incoming call: 5145550100"));
		emitAndSettle(ringing("c1", state.toUtf8().constData()));
		emitAndSettle(ringing("c1", state.toUtf8().constData()));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("CloseNotification")).size() == 1; }));
		if (state == QLatin1String("ended"))
			QVERIFY(waitFor([&] { return env.b->calls()->count() == 0; }, 4000));
		QTest::qWait(200);
		settleBridge();
		QCOMPARE(fake.calls(QStringLiteral("CloseNotification")).size(), 1);
	}

	/* Every message balloon reaches the notification server with a body
	 * that cannot carry markup of a stranger's making; a server without
	 * markup gets the text as it is. */
	void balloonsEscapeMarkup_data()
	{
		QTest::addColumn<QString>("caps");
		QTest::addColumn<bool>("escaped");
		QTest::newRow("server reads markup") << "actions,body,body-markup" << true;
		QTest::newRow("plain server") << "body" << false;
	}

	void balloonsEscapeMarkup()
	{
		QFETCH(QString, caps);
		QFETCH(bool, escaped);
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"), {QStringLiteral("--notifications"), caps});
		QVERIFY(fake.up());
		QSystemTrayIcon tray;
		auto page = std::make_shared<int>(-1);
		connectBalloons(env.b.get(), &tray, alerts.get(), page);

		const QString img = QStringLiteral("<img src=\"file:///etc/passwd\">");
		const QString link = QStringLiteral("<a href=\"https://evil.example/\">pay here</a> & now");
		emit env.b->callEnded({{QStringLiteral("missed"), true}, {QStringLiteral("number"), QStringLiteral("5145550100")},
				       {QStringLiteral("name"), img}});
		emit env.b->chatArrived(QStringLiteral("<b>Bob</b> & co"), link);
		emit env.b->noticeArrived(img, img + QStringLiteral(" <b>now</b>"));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("Notify")).size() == 3; }));
		/* Each balloon asks the server on its own: their order there is
		 * free. Titles (a sender's name, a notice's title) are plain text
		 * for every server: they go as written, and tell the three apart. */
		QList<QJsonObject> shown(3);
		for (const QJsonObject &n : fake.calls(QStringLiteral("Notify"))) {
			const QString title = n.value(QStringLiteral("summary")).toString();
			const int i = title == QLatin1String("<b>Bob</b> & co") ? 1 : title == img ? 2 : 0;
			QVERIFY2(shown.at(i).isEmpty(), qPrintable(title));
			shown[i] = n;
		}
		const auto body = [&](int i) { return shown.at(i).value(QStringLiteral("body")).toString(); };
		const auto as = [escaped](const QString &t) { return escaped ? t.toHtmlEscaped() : t; };
		QVERIFY2(body(0).startsWith(as(img) + QStringLiteral(" \u00b7 ")), qPrintable(body(0)));
		QCOMPARE(body(1), as(link));
		QCOMPARE(body(2), as(img + QStringLiteral(" <b>now</b>")));
		if (escaped) {
			for (int i = 0; i < 3; ++i)
				QVERIFY2(!body(i).contains(QLatin1Char('<')), qPrintable(body(i)));
		}
		QCOMPARE(*page, 8);

		/* A click on the message opens its page, as the tray's balloon did. */
		QSignalSpy clicked(alerts.get(), &CallAlerts::balloonClicked);
		fake.control(QStringLiteral("Invoke"), {uint(shown.at(1).value(QStringLiteral("id")).toInt()),
							QStringLiteral("default")});
		QVERIFY(waitFor([&] { return clicked.size() == 1; }));
	}

	/* A title with "&", "<" and ">" reaches the server as written, whether
	 * or not it reads markup in bodies: the notification protocol keeps
	 * titles plain, and a server that follows it would show an escaped
	 * title's entities. */
	void titlesAsWritten_data()
	{
		QTest::addColumn<QString>("caps");
		QTest::newRow("server reads markup in bodies") << "actions,body,body-markup";
		QTest::newRow("plain server") << "body";
	}
	void titlesAsWritten()
	{
		QFETCH(QString, caps);
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"), {QStringLiteral("--notifications"), caps});
		QVERIFY(fake.up());
		QSystemTrayIcon tray;
		connectBalloons(env.b.get(), &tray, alerts.get(), std::make_shared<int>(-1));

		const QString title = QStringLiteral("AT&T Support <team>");
		emit env.b->chatArrived(title, QStringLiteral("Your bill & you"));
		emit env.b->noticeArrived(QStringLiteral("Outage > 1 h & <maybe> more"), QStringLiteral("x"));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("Notify")).size() == 2; }));
		/* Each balloon asks the server on its own: their order there is free. */
		QMap<QString, QString> bodyOf;
		for (const QJsonObject &n : fake.calls(QStringLiteral("Notify")))
			bodyOf.insert(n.value(QStringLiteral("summary")).toString(), n.value(QStringLiteral("body")).toString());
		QCOMPARE(bodyOf.keys(), QStringList({title, QStringLiteral("Outage > 1 h & <maybe> more")}));
		QCOMPARE(bodyOf.value(title), caps.contains(QLatin1String("body-markup"))
						      ? QStringLiteral("Your bill &amp; you")
						      : QStringLiteral("Your bill & you"));
	}

	/* A notification server that takes seconds to answer never holds the
	 * window: the balloon is asked for and the event loop goes on; the
	 * message still reaches the server, and the tray is not used as well. */
	void slowServerNeverBlocks()
	{
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"),
				 {QStringLiteral("--notifications"), QStringLiteral("body"), QStringLiteral("--slow"),
				  QStringLiteral("1.5")});
		QVERIFY(fake.up());
		int fallbacks = 0;
		alerts->balloon(QStringLiteral("Bob"), QStringLiteral("hello"), 10000, [&] { ++fallbacks; });
		/* Returned before the server answered its first question: a blocking
		 * call would have waited for both answers, and Notify would be in. */
		QCOMPARE(fake.calls(QStringLiteral("Notify")).size(), 0);
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("Notify")).size() == 1; }, 8000));
		QTest::qWait(1800);
		QCOMPARE(fallbacks, 0);
	}

	void balloonFallsBackWithoutServer()
	{
		int fallbacks = 0;
		alerts->balloon(QStringLiteral("Bob"), QStringLiteral("hello"), 10000, [&] { ++fallbacks; });
		QVERIFY(waitFor([&] { return fallbacks == 1; }, 8000));
	}

	/* What the tray shows when no notification server answers may reach a
	 * server that reads markup or a plain label: it reads the same in both. */
	void markupFreeTexts_data()
	{
		QTest::addColumn<QString>("in");
		QTest::addColumn<QString>("out");
		QTest::newRow("tags") << "<img src=\"file:///etc/passwd\">" << "‹img src=\"file:///etc/passwd\"›";
		QTest::newRow("entity and ampersand") << "Tom &amp; Jerry & co" << "Tom ＆amp; Jerry ＆ co";
		QTest::newRow("plain") << "Bob" << "Bob";
	}
	void markupFreeTexts()
	{
		QFETCH(QString, in);
		QFETCH(QString, out);
		QCOMPARE(CallAlerts::markupFree(in), out);
	}

	void notifyFailsWithoutServerOrActions()
	{
		emitAndSettle(ringing("c1"));
		QVERIFY(!alerts->notify(QStringLiteral("c1"), QStringLiteral("Alice"), QString()));
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"),
				 {QStringLiteral("--notifications"), QStringLiteral("body,persistence")});
		QVERIFY(fake.up());
		/* Its answer is in before a later one of the same server. */
		QVERIFY(waitFor([&] { return !fake.calls(QStringLiteral("GetCapabilities")).isEmpty(); }));
		fake.control(QStringLiteral("Release"), {});
		settleBridge();
		QVERIFY(!alerts->notify(QStringLiteral("c1"), QStringLiteral("Alice"), QString()));
		QCOMPARE(fake.calls(QStringLiteral("Notify")).size(), 0);
	}

	/* A server that comes while the question to the one before it is still
	 * out (that one holds its answers, then leaves) is asked what it can
	 * show all the same, and gets the next call: the answer still out is
	 * not the new server's. */
	void newServerIsAskedWhileAnAskIsOut()
	{
		emitAndSettle(ringing("c1"));
		{
			FakeDesktop held(logDir() + QStringLiteral("/held.jsonl"),
					 {QStringLiteral("--notifications"), QStringLiteral("actions,body"),
					  QStringLiteral("--hold"), QStringLiteral("all")});
			QVERIFY(held.up());
			QVERIFY(waitFor([&] { return !held.calls(QStringLiteral("GetCapabilities")).isEmpty(); }));
		}
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"),
				 {QStringLiteral("--notifications"), QStringLiteral("actions,body")});
		QVERIFY(fake.up());
		QVERIFY(waitFor([&] { return !fake.calls(QStringLiteral("GetCapabilities")).isEmpty(); }));
		QVERIFY(waitFor([&] { return alerts->notify(QStringLiteral("c1"), QStringLiteral("Alice"), QString()); }));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("Notify")).size() == 1; }));
	}

	/* A notification server that does not answer never holds the window
	 * nor the ringing call. The stand-in holds every answer until it is
	 * released, and the release comes from a zero timer armed before each
	 * ask: it runs only once our event loop runs again, which a blocking
	 * ask does not let happen before it gives up. Until the server has
	 * answered anything a call is left to a window of ours at once; after
	 * that a call goes to it, and the answer released only once our loop
	 * ran on still names the notification the user answers from. */
	void silentServerNeverHoldsTheWindow()
	{
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"),
				 {QStringLiteral("--notifications"), QStringLiteral("actions,body"), QStringLiteral("--hold"),
				  QStringLiteral("all")});
		QVERIFY(fake.up());
		emitAndSettle(ringing("c1"));
		emitAndSettle(ringing("c2"));
		QObject scope; /* a release still pending at the end dies with the stand-in */
		const auto releaseLater = [&] {
			QTimer::singleShot(0, &scope, [&] { fake.control(QStringLiteral("Release"), {}); });
		};

		releaseLater();
		QVERIFY(!alerts->notify(QStringLiteral("c1"), QStringLiteral("Alice"), QString()));
		QCOMPARE(fake.calls(QStringLiteral("Notify")).size(), 0);

		QVERIFY(waitFor(
			[&] {
				releaseLater();
				return alerts->notify(QStringLiteral("c2"), QStringLiteral("Bob"), QString());
			},
			15000));
		QVERIFY(waitFor([&] {
			const QList<QJsonObject> released = fake.calls(QStringLiteral("Released"));
			return !released.isEmpty() &&
			       released.last().value(QStringLiteral("method")).toString() == QLatin1String("Notify");
		}));
		const QList<QJsonObject> shown = fake.calls(QStringLiteral("Notify"));
		QCOMPARE(shown.size(), 1);
		QCOMPARE(shown.first().value(QStringLiteral("body")).toString(), QStringLiteral("Incoming call: Bob"));
		const int from = sentCount();
		fake.control(QStringLiteral("Invoke"), {uint(shown.first().value(QStringLiteral("id")).toInt()),
							QStringLiteral("answer")});
		QVERIFY(waitFor([&] { return sentNamed(QStringLiteral("call.answer"), from).size() == 1; }));
		QCOMPARE(sentNamed(QStringLiteral("call.answer"), from).first().value(QStringLiteral("call")).toString(),
			 QStringLiteral("c2"));
	}

	/* A server that refuses a call it was asked to show: the call, still
	 * ringing, is handed back so that a window of ours shows it, and the
	 * server is not trusted with the next call until it answers again. */
	void refusedNotificationGivesTheCallBack()
	{
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"),
				 {QStringLiteral("--notifications"), QStringLiteral("actions"),
				  QStringLiteral("--notify-error")});
		QVERIFY(fake.up());
		emitAndSettle(ringing("c1"));
		QSignalSpy failed(alerts.get(), &CallAlerts::notificationFailed);
		QVERIFY(notifyOnceReady(QStringLiteral("c1"), QStringLiteral("Alice"), QString()));
		QVERIFY(waitFor([&] { return failed.size() == 1; }));
		QCOMPARE(failed.first().first().toString(), QStringLiteral("c1"));
		QVERIFY(logBodies(env.home->logPath())
				.contains(QStringLiteral("warn alerts: c1 not shown by the notification server "
							 "(org.freedesktop.DBus.Error.Failed)")));
		/* Asked again at once: the next call only goes to it once it has answered. */
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("GetCapabilities")).size() >= 2; }));
	}

	/* A call that stops ringing while the server is still asked to show
	 * it: its notification is closed as soon as the server names it, and
	 * the call is not handed back. */
	void callThatStopsRingingBeforeTheServerAnswers()
	{
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"),
				 {QStringLiteral("--notifications"), QStringLiteral("actions"), QStringLiteral("--hold"),
				  QStringLiteral("notify")});
		QVERIFY(fake.up());
		emitAndSettle(ringing("c1"));
		QSignalSpy failed(alerts.get(), &CallAlerts::notificationFailed);
		QVERIFY(notifyOnceReady(QStringLiteral("c1"), QStringLiteral("Alice"), QString()));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("Notify")).size() == 1; }));
		emitAndSettle(ringing("c1", "established"));
		fake.control(QStringLiteral("Release"), {});
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("CloseNotification")).size() == 1; }));
		QCOMPARE(fake.calls(QStringLiteral("CloseNotification")).first().value(QStringLiteral("id")).toInt(),
			 fake.calls(QStringLiteral("Notify")).first().value(QStringLiteral("id")).toInt());
		QCOMPARE(failed.size(), 0);
	}

	void keysOnX11AndOff()
	{
		alerts->setPlatformName(QStringLiteral("xcb"));
		QSignalSpy keys(alerts.get(), &CallAlerts::keysChanged);
		alerts->setShortcuts(QStringLiteral("Ctrl+Alt+A"), QStringLiteral("Ctrl+Alt+R"));
		QCOMPARE(alerts->shortcutState(), QStringLiteral("app"));
		QCOMPARE(alerts->answerKeys(), QStringLiteral("Ctrl+Alt+A"));
		QCOMPARE(alerts->declineKeys(), QStringLiteral("Ctrl+Alt+R"));
		QCOMPARE(keys.size(), 1);
		alerts->setShortcuts(QString(), QString());
		QCOMPARE(alerts->shortcutState(), QStringLiteral("off"));
		QCOMPARE(alerts->answerKeys(), QString());
	}

	void portalWithoutServiceGivesApp()
	{
		alerts->setPlatformName(QStringLiteral("wayland"));
		alerts->setShortcuts(QStringLiteral("Ctrl+Alt+A"), QStringLiteral("Ctrl+Alt+R"));
		/* The bus is asked without waiting: "app" once it has answered. */
		QVERIFY(waitFor([&] { return alerts->shortcutState() == QLatin1String("app"); }));
	}

	void portalBindsAndActivates()
	{
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"), {QStringLiteral("--portal"), QStringLiteral("ok")});
		QVERIFY(fake.up());
		alerts->setPlatformName(QStringLiteral("wayland"));
		QSignalSpy state(alerts.get(), &CallAlerts::shortcutStateChanged);
		alerts->setShortcuts(QStringLiteral("Ctrl+Alt+A"), QStringLiteral("Meta+D"));
		QCOMPARE(alerts->shortcutState(), QStringLiteral("pending"));
		QVERIFY(waitFor([&] { return alerts->shortcutState() == QLatin1String("global"); }));
		QCOMPARE(alerts->answerKeys(), QStringLiteral("Ctrl+Alt+A"));
		QCOMPARE(alerts->declineKeys(), QStringLiteral("Super+D"));
		QCOMPARE(fake.calls(QStringLiteral("Register")).size(), 1);
		const QJsonObject bind = fake.calls(QStringLiteral("BindShortcuts")).first();
		const QJsonArray list = bind.value(QStringLiteral("shortcuts")).toArray();
		QCOMPARE(list.size(), 2);
		QCOMPARE(list[0].toArray()[1].toObject().value(QStringLiteral("preferred_trigger")).toString(),
			 QStringLiteral("CTRL+ALT+a"));
		QCOMPARE(list[1].toArray()[1].toObject().value(QStringLiteral("preferred_trigger")).toString(),
			 QStringLiteral("LOGO+d"));
		const QString session = bind.value(QStringLiteral("session")).toString();

		emitAndSettle(ringing("c1"));
		int from = sentCount();
		fake.control(QStringLiteral("Activate"),
			     {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/session/x/other"))),
			      QStringLiteral("answer")});
		QTest::qWait(200);
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("call.answer"), from).size(), 0);
		fake.control(QStringLiteral("Activate"), {QVariant::fromValue(QDBusObjectPath(session)), QStringLiteral("answer")});
		QVERIFY(waitFor([&] { return sentNamed(QStringLiteral("call.answer"), from).size() == 1; }));

		/* The same sequences again request nothing. */
		const int requests = fake.calls().size();
		alerts->setShortcuts(QStringLiteral("Ctrl+Alt+A"), QStringLiteral("Meta+D"));
		QTest::qWait(200);
		QCOMPARE(fake.calls().size(), requests);
		QVERIFY(alerts->answerGlobal());
		QVERIFY(alerts->declineGlobal());

		/* Both keys cleared: the session is closed, and the desktop's key no
		 * longer answers a call. */
		emitAndSettle(ringing("c1", "established"));
		emitAndSettle(ringing("c2"));
		alerts->setShortcuts(QString(), QString());
		QCOMPARE(alerts->shortcutState(), QStringLiteral("off"));
		QVERIFY(!alerts->answerGlobal());
		QVERIFY(waitFor([&] {
			const QList<QJsonObject> closed = fake.calls(QStringLiteral("SessionClose"));
			return closed.size() == 1 && closed.first().value(QStringLiteral("path")).toString() == session;
		}));
		from = sentCount();
		fake.control(QStringLiteral("Activate"), {QVariant::fromValue(QDBusObjectPath(session)), QStringLiteral("answer")});
		QTest::qWait(300);
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("call.answer"), from).size(), 0);
	}

	void portalRefusals_data()
	{
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("logged");
		QTest::newRow("response 1") << "refuse" << "warn alerts: portal session refused (1)";
		QTest::newRow("error reply") << "error" << "";
	}
	void portalRefusals()
	{
		QFETCH(QString, mode);
		QFETCH(QString, logged);
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"), {QStringLiteral("--portal"), mode});
		QVERIFY(fake.up());
		alerts->setPlatformName(QStringLiteral("wayland"));
		alerts->setShortcuts(QStringLiteral("Ctrl+Alt+A"), QStringLiteral("Ctrl+Alt+R"));
		QVERIFY(waitFor([&] { return alerts->shortcutState() == QLatin1String("app"); }));
		QCOMPARE(alerts->answerKeys(), QStringLiteral("Ctrl+Alt+A"));
		QCOMPARE(fake.calls(QStringLiteral("BindShortcuts")).size(), 0);
		if (!logged.isEmpty())
			QVERIFY(logBodies(env.home->logPath()).contains(logged));
	}

	/* A Response on the path of an earlier request is not the answer to the
	 * one in hand. */
	void staleResponseIsIgnored()
	{
		FakeDesktop fake(logDir() + QStringLiteral("/bus.jsonl"), {QStringLiteral("--portal"), QStringLiteral("hold")});
		QVERIFY(fake.up());
		alerts->setPlatformName(QStringLiteral("wayland"));
		alerts->setShortcuts(QStringLiteral("Ctrl+Alt+A"), QStringLiteral("Ctrl+Alt+R"));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("CreateSession")).size() == 1; }));
		alerts->setShortcuts(QStringLiteral("Ctrl+Alt+B"), QStringLiteral("Ctrl+Alt+R"));
		QVERIFY(waitFor([&] { return fake.calls(QStringLiteral("CreateSession")).size() == 2; }));

		fake.control(QStringLiteral("RespondSession"), {0, 0u});
		QTest::qWait(200);
		settleBridge();
		QCOMPARE(alerts->shortcutState(), QStringLiteral("pending"));
		QCOMPARE(fake.calls(QStringLiteral("BindShortcuts")).size(), 0);

		fake.control(QStringLiteral("RespondSession"), {1, 0u});
		QVERIFY(waitFor([&] { return alerts->shortcutState() == QLatin1String("global"); }));
		QCOMPARE(fake.calls(QStringLiteral("BindShortcuts")).size(), 1);
	}
};

QTTESTS_MAIN(TstCallAlerts)
#include "tst_callalerts.moc"
