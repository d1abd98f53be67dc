/**
 * @file tst_corebridge_events.cpp  CoreBridge against fakecore: command ids,
 * refused commands, the start-up batch, event order across threads, the event
 * dispatch and its notices, and the core's start and stop.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

#include <thread>

// Drives a CoreBridge from both of its ends. A case either calls bridge methods and reads back the
// commands that fakecore recorded, or has fakecore emit events and then looks at the bridge's
// signals, stores, notices and log. Events and refusals reach the bridge's users through the event
// loop, so a case has to let that loop run before it checks a result. To show that something did
// not happen, a case waits a short while or emits a marker event last and checks what came before
// it. The home and the fake core are renewed around each case, and the bridges are locals that end
// with the case.
class TstCoreBridgeEvents : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

	/* A bridge with the core started and no start-up batch, unless asked. */
	std::unique_ptr<CoreBridge> started(bool announceReady = false)
	{
		// Set before the start, because the announced readiness is what sets off the start-up
		// batch. With it off, the recorded commands begin with the case's own and its first id is
		// 1.
		fakecore::setAnnounceReady(announceReady);
		auto b = std::make_unique<CoreBridge>();
		// QVERIFY can't be used in a function that returns a value, so a failed start is handed to
		// the caller as null.
		if (!b->startCore())
			return nullptr;
		return b;
	}

private slots:
	void init()
	{
		// A new home for each case keeps the preferences and log lines of one case out of the
		// next.
		home = std::make_unique<TempHome>();
		fakecore::reset();
	}

	// Qt Test runs this after a failed case too, so scripted answers or a forced start failure
	// don't leak into the next one. The case's local bridge is already destroyed here, and the
	// home outlives it.
	void cleanup()
	{
		fakecore::reset();
		home.reset();
	}

	void idsCountFromOneAndOverwriteParameters()
	{
		auto b = started();
		QVERIFY(b);
		// The caller's own "id" and "cmd" must lose to the bridge's: 99 becomes 1 and "x" becomes
		// "a.one", while "k" goes through untouched.
		QCOMPARE(b->sendCommand(QStringLiteral("a.one"), obj(R"({"id":99,"cmd":"x","k":1})")), 1);
		QCOMPARE(b->sendCommand(QStringLiteral("a.two")), 2);
		const QList<QJsonObject> sent = fakecore::commandObjects();
		QCOMPARE(sent.size(), 2);
		QCOMPARE(sent[0], obj(R"({"id":1,"cmd":"a.one","k":1})"));
		// Compares the raw bytes: compact JSON, with "cmd" before "id" because QJsonObject keeps
		// its keys sorted.
		QCOMPARE(fakecore::commands()[1], QByteArray(R"({"cmd":"a.two","id":2})"));
	}

	void refusedCommandTellsItsHandler()
	{
		// The core is not started here, so the bridge itself has to make up the reply that the
		// handler receives.
		CoreBridge b;
		int calls = 0;
		QJsonObject got;
		QCOMPARE(b.sendCommand(QStringLiteral("x.y"), {}, [&](const QJsonObject &r) { calls++; got = r; }), -1);
		/* Never from inside sendCommand: the caller has not even seen the -1 yet. */
		QCOMPARE(calls, 0);
		// The refusal is delivered from the event loop, which this macro keeps running until the
		// handler has been called.
		QTRY_COMPARE(calls, 1);
		// The reply carries the id the command was given, although sendCommand returned -1.
		QCOMPARE(got.value(QStringLiteral("id")).toInt(), 1);
		QCOMPARE(got.value(QStringLiteral("ok")).toBool(), false);
		QCOMPARE(got.value(QStringLiteral("error")).toString(), QStringLiteral("not_running"));
		QVERIFY(fakecore::commands().isEmpty());

		/* The refused command used up its id. */
		fakecore::setAnnounceReady(false);
		QVERIFY(b.startCore());
		QCOMPARE(b.sendCommand(QStringLiteral("x.y")), 2);
		// Gives a repeated call of the first handler time to show itself before the count is read
		// again.
		QTest::qWait(20);
		QCOMPARE(calls, 1);
	}

	void commandNeverSentShowsNoNotice()
	{
		/* Handlers whose failure shows a notice hear of the refusal, but
		 * the user is told nothing of a command the core never saw. */
		CoreBridge b;
		QSignalSpy notices(&b, &CoreBridge::notice);
		int refused = 0;
		b.sendCommand(QStringLiteral("x.y"), {}, [&](const QJsonObject &) { refused++; });
		b.setSetting(QStringLiteral("ui.theme"), QStringLiteral("dark"));
		b.selectAudio(QStringLiteral("player"), QString(), QStringLiteral("X"));
		b.dialWith(QStringLiteral("5145550100"), QString(), QString());
		// Only the first command counts its refusal here. The other calls were made in the same
		// turn of the event loop, so the wait below gives any notice of theirs time to appear.
		QTRY_COMPARE(refused, 1);
		QTest::qWait(20);
		QCOMPARE(notices.count(), 0);
		QVERIFY(fakecore::commands().isEmpty());
	}

	void afterStopEveryCommandIsRefused()
	{
		auto b = started();
		b->stopCore();
		bool failed = false;
		// A stopped bridge answers like one that was never started: -1 at once, and a reply with
		// "ok" false later.
		QCOMPARE(b->sendCommand(QStringLiteral("x"), {}, [&](const QJsonObject &r) {
			failed = !r.value(QStringLiteral("ok")).toBool();
		}),
			 -1);
		QTRY_VERIFY(failed);
	}

	void resultCallsItsHandlerOnceAndLogsFailures()
	{
		auto b = started();
		// Scripted before the command is sent, since the fake core gives this answer as soon as
		// the command reaches it.
		fakecore::script(QStringLiteral("x.fail"), fakecore::failed(QStringLiteral("nope")));
		int calls = 0;
		const int id = b->sendCommand(QStringLiteral("x.fail"), {}, [&](const QJsonObject &r) {
			// Counted before the comparison, because a failing QCOMPARE returns from the lambda
			// and the wait below would then also time out.
			calls++;
			QCOMPARE(r.value(QStringLiteral("error")).toString(), QStringLiteral("nope"));
		});
		QTRY_COMPARE(calls, 1);
		/* A second result with the same id finds nobody waiting. */
		fakecore::emitOnCoreThread(QJsonObject{{QStringLiteral("ev"), QStringLiteral("result")},
						       {QStringLiteral("id"), id},
						       {QStringLiteral("ok"), true}});
		fakecore::drain();
		// Runs this thread's event loop, where a second call of the handler would show up.
		QTest::qWait(20);
		QCOMPARE(calls, 1);
		// The log line names the command by its id, so the expected text is built from the id that
		// sendCommand returned.
		QVERIFY(logBodies(home->logPath()).contains(QStringLiteral("warn command %1 failed: nope").arg(id)));
	}

	void startupBatchInOrder()
	{
		// Both preferences are stored before the bridge exists. The manual account is what puts
		// "account.add" into the expected batch.
		home->setPref(QStringLiteral("mode"), QStringLiteral("manual"));
		home->setPref(QStringLiteral("manual/account"),
			      QVariantMap{{QStringLiteral("uri"), QStringLiteral("sip:100@pbx.test")},
					  {QStringLiteral("proxy"), QString()}});
		fakecore::setAnnounceReady(true);
		CoreBridge b;
		QStringList order;
		// -1 stands for a signal that never came, which no real command count can equal.
		int sentAtReady = -1;
		// Connected before startCore, so that a readiness announced during the start is not
		// missed.
		connect(&b, &CoreBridge::readyChanged, this, [&] {
			sentAtReady = int(fakecore::commands().size());
			order << QStringLiteral("readyChanged");
		});
		// Notes how many commands had gone out when the signal came. The expected
		// "update:startup@17" means that all 17 commands of the batch were sent before the update
		// check was asked for.
		connect(&b, &CoreBridge::updateCheckRequested, this, [&](const QString &reason) {
			order << QStringLiteral("update:") + reason + QStringLiteral("@%1").arg(fakecore::commands().size());
		});
		QVERIFY(b.startCore());
		QTRY_VERIFY(b.ready());

		const QStringList batch{
			QStringLiteral("log.file"),	 QStringLiteral("settings.list"), QStringLiteral("dnd.get"),
			QStringLiteral("keys.get"),	 QStringLiteral("audio.setup_devices"), QStringLiteral("audio.mic"),
			QStringLiteral("contacts.list"), QStringLiteral("chat.list"),	  QStringLiteral("iam.state"),
			QStringLiteral("sms.state"),	 QStringLiteral("sms.list"),	  QStringLiteral("memo.list"),	 QStringLiteral("spam.list"),	  QStringLiteral("notices.list"),
			QStringLiteral("agent.list"),	 QStringLiteral("account.add"),	  QStringLiteral("voicemail.get")};
		// Compares only the head of the list, so commands sent after the batch don't disturb the
		// check.
		QCOMPARE(fakecore::commandNames().mid(0, batch.size()), batch);
		// Exactly one command, "log.file", goes out before readyChanged. The rest of the batch
		// follows the signal.
		QCOMPARE(sentAtReady, 1);
		QCOMPARE(order, QStringList({QStringLiteral("readyChanged"),
					     QStringLiteral("update:startup@%1").arg(batch.size())}));

		const QJsonObject logFile = fakecore::commandObjects().first();
		QCOMPARE(logFile.value(QStringLiteral("path")).toString(), home->dataDir() + QStringLiteral("/logs/core.log"));
		QCOMPARE(logFile.value(QStringLiteral("max_kb")).toInt(), 8192);
		QCOMPARE(logFile.value(QStringLiteral("keep")).toInt(), 2);
		// The position in the expected batch also serves as the position among the sent commands.
		// This holds because the comparison above has shown the two lists to be equal.
		const QJsonObject add = fakecore::commandObjects().at(int(batch.indexOf(QStringLiteral("account.add")))).value(QStringLiteral("account")).toObject();
		// The stored preference has no id, so "manual" is added by the bridge. The empty proxy is
		// left out rather than sent as an empty string.
		QCOMPARE(add.value(QStringLiteral("id")).toString(), QStringLiteral("manual"));
		QVERIFY(!add.contains(QStringLiteral("proxy")));
	}

	void eventsFromAForeignThreadArriveInOrderOnTheGuiThread()
	{
		auto b = started();
		QList<int> seen;
		bool offThread = false;
		connect(b.get(), &CoreBridge::coreEvent, this, [&](const QString &, const QVariantMap &ev) {
			offThread |= QThread::currentThread() != qApp->thread();
			seen << ev.value(QStringLiteral("n")).toInt();
		});
		enum { N = 500 };
		std::thread media([] {
			for (int i = 0; i < N; i++)
				fakecore::emitEvent({{QStringLiteral("ev"), QStringLiteral("diag.tick")}, {QStringLiteral("n"), i}});
		});
		// The event loop does not run during the join, so all 500 events pile up first. Emitting
		// must therefore never wait for the GUI thread, or the join would not return.
		media.join();
		// The size is checked first, which keeps the indexes in the loop below within range.
		QTRY_COMPARE(seen.size(), int(N));
		QVERIFY(!offThread);
		for (int i = 0; i < N; i++)
			QCOMPARE(seen[i], i);
	}

	void coreEventForwarding_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("forwarded");
		QTest::newRow("diag.") << "diag.result" << true;
		QTest::newRow("audio.device") << "audio.device" << true;
		QTest::newRow("audio.mic_levels") << "audio.mic_levels" << true;
		// "audio.mic" is the beginning of "audio.mic_levels", yet only the longer name is
		// forwarded. The bridge keeps the shorter one as its microphone state, which smallStores()
		// reads through mic().
		QTest::newRow("audio.mic is handled") << "audio.mic" << false;
		QTest::newRow("share.") << "share.ready" << true;
		QTest::newRow("prov.report") << "prov.report" << true;
		// Forwarding "prov.report" must not open the whole "prov." family. The two voicemail rows
		// make the same point.
		QTest::newRow("prov.config") << "prov.config" << false;
		QTest::newRow("voicemail.list") << "voicemail.list" << true;
		QTest::newRow("voicemail.state") << "voicemail.state" << false;
		QTest::newRow("call.state") << "call.state" << false;
		QTest::newRow("prefix is case-sensitive") << "Diag.result" << false;
	}

	void coreEventForwarding()
	{
		QFETCH(QString, name);
		QFETCH(bool, forwarded);
		auto b = started();
		QSignalSpy spy(b.get(), &CoreBridge::coreEvent);
		fakecore::emitEvent({{QStringLiteral("ev"), name}, {QStringLiteral("x"), 1}});
		// A marker that is always forwarded. Once it has arrived, the event before it has been
		// handled too, so a missing signal is proof and not just a matter of waiting too little.
		fakecore::emitEvent({{QStringLiteral("ev"), QStringLiteral("diag.end")}});
		/* Emitted on this thread, so the queued deliveries are all posted already. */
		QCoreApplication::processEvents();
		QVERIFY(!spy.isEmpty() && spy.last().at(0).toString() == QLatin1String("diag.end"));
		// Two signals are the event and the marker, one is the marker alone.
		QCOMPARE(spy.size(), forwarded ? 2 : 1);
		if (forwarded) {
			QCOMPARE(spy.first().at(0).toString(), name);
			QCOMPARE(spy.first().at(1).toMap().value(QStringLiteral("x")).toInt(), 1);
		}
	}

	void smallStores()
	{
		auto b = started();
		// The call has to be in the model before its events come in. "c2" is never added, and the
		// count of 1 checked further down shows that an event for an unknown call creates no row.
		b->calls()->upsert({{QStringLiteral("call"), QStringLiteral("c1")}});
		QSignalSpy stats(b.get(), &CoreBridge::callStatsChanged);
		// One sample more than the 60 kept for a call. The one with n = 0 drops out, so the oldest
		// left has n = 1, while the change signal is still given all 61 times.
		for (int i = 0; i < 61; i++)
			fakecore::emitEvent({{QStringLiteral("ev"), QStringLiteral("call.stats")},
					     {QStringLiteral("call"), QStringLiteral("c1")},
					     {QStringLiteral("n"), i}});
		// A JSON true is not taken as a hold, because the value is expected as the text "true".
		// "remote_hold" therefore reads false below.
		fakecore::emitRaw(R"({"ev":"call.remote_hold","call":"c1","hold":true})");
		fakecore::emitRaw(R"({"ev":"call.remote_hold","call":"c2","hold":"true"})");
		fakecore::emitRaw(R"({"ev":"call.display","call":"c1","name":"Ann","number":"42"})");
		fakecore::emitRaw(R"({"ev":"audio.mic","muted":true})");
		fakecore::emitRaw(R"({"ev":"memo.playback","clip":"k1","state":"playing"})");
		fakecore::emitRaw(R"({"ev":"forward.state","account":"a1","mode":"always"})");
		fakecore::emitRaw(R"({"ev":"dialog.state","account":"a1","calls":[{"id":"d1","state":"confirmed"},{"id":"d2","state":"early"}]})");
		fakecore::emitRaw(R"({"ev":"dialog.state","account":"a1","target":"x","calls":[]})");
		fakecore::emitRaw(R"({"ev":"notices.changed","notices":[{"id":"n1"}],"unread":3})");
		fakecore::emitRaw(R"({"ev":"agent.changed","agents":[{"id":"q"}]})");
		fakecore::emitRaw(R"({"ev":"conference.changed","mode":"","call":"room","calls":["c1"],"participants":[{"id":"p"}]})");
		// Creating the spy after the events were emitted is early enough: they are still queued
		// and are handled only when the wait below runs the event loop.
		QSignalSpy conf(b.get(), &CoreBridge::confChanged);
		// The conference event was emitted last, so its signal means that the earlier events have
		// been handled as well.
		QTRY_COMPARE(conf.size(), 1);

		QCOMPARE(stats.size(), 61);
		const QVariantList samples = b->callStats(QStringLiteral("c1"));
		QCOMPARE(samples.size(), 60);
		QCOMPARE(samples.first().toMap().value(QStringLiteral("n")).toInt(), 1);
		// A sample is the whole event, with its "ev" name still in it.
		QCOMPARE(samples.last().toMap().value(QStringLiteral("ev")).toString(), QStringLiteral("call.stats"));

		const QJsonObject c1 = b->calls()->objectById(QStringLiteral("c1"));
		QCOMPARE(c1.value(QStringLiteral("remote_hold")), QJsonValue(false)); /* the core sends text */
		QCOMPARE(c1.value(QStringLiteral("display_name")).toString(), QStringLiteral("Ann"));
		// Set because the conference event lists "c1" among its calls.
		QCOMPARE(c1.value(QStringLiteral("conference")), QJsonValue(true));
		QCOMPARE(b->calls()->count(), 1);
		QCOMPARE(b->mic(), QVariantMap({{QStringLiteral("muted"), true}}));
		QCOMPARE(b->memoPlaying(), QStringLiteral("k1"));
		QCOMPARE(b->noticesUnread(), 3);
		QCOMPARE(b->agents().size(), 1);
		// The event's empty mode is reported as "local".
		QCOMPARE(b->confMode(), QStringLiteral("local"));
		QCOMPARE(b->confRoomCall(), QStringLiteral("room"));
		QCOMPARE(b->confParticipants().size(), 1);
		/* "conference.changed" also refreshed the calls. */
		QVERIFY(fakecore::commandNames().contains(QStringLiteral("call.list")));
	}

	// An empty expected text means that the event must show no notice at all.
	void noticesOfFailureEvents_data()
	{
		QTest::addColumn<QByteArray>("event");
		QTest::addColumn<QString>("text");
		QTest::newRow("settings.rejected") << QByteArray(R"({"ev":"settings.rejected","key":"ui.theme"})")
						   << "Setting refused by the administrator: ui.theme";
		// The error "notice_closed" has its own text. The next row has no error and gets the
		// general one, which invites another try.
		QTest::newRow("notice closed") << QByteArray(R"({"ev":"notice.answered","ok":false,"error":"notice_closed"})")
					       << "This message is closed: it takes no more answers";
		QTest::newRow("notice answer failed") << QByteArray(R"({"ev":"notice.answered","ok":false})")
						      << "Your answer couldn't be sent to Orvane. Try again.";
		QTest::newRow("logs sent") << QByteArray(R"({"ev":"notice.logs","ok":true,"logs":"sent"})")
					   << "Thank you: the logs were sent to Orvane.";
		QTest::newRow("logs declined") << QByteArray(R"({"ev":"notice.logs","ok":true,"logs":"declined"})") << "";
		QTest::newRow("logs failed") << QByteArray(R"({"ev":"notice.logs","ok":false})")
					     << "Your choice couldn't be sent to Orvane. Try again.";
		QTest::newRow("spam with clip") << QByteArray(R"({"ev":"spam.reported","ok":true,"clip":"sent","ref":"R1"})")
						<< "Report and clip sent to Orvane (R1)";
		QTest::newRow("spam") << QByteArray(R"({"ev":"spam.reported","ok":true,"ref":"R2"})") << "Report sent to Orvane (R2)";
		// "not_active" reads as a plain local marking, whereas another error, such as "network" in
		// the next row, also says that the report wasn't sent.
		QTest::newRow("spam local") << QByteArray(R"({"ev":"spam.reported","ok":false,"error":"not_active"})")
					    << "Marked as spam on this computer";
		QTest::newRow("spam not sent") << QByteArray(R"({"ev":"spam.reported","ok":false,"error":"network"})")
					       << "Marked as spam here, but the report couldn't be sent to Orvane";
		QTest::newRow("agent") << QByteArray(R"({"ev":"agent.failed","code":"busy"})") << "The agent status didn't change (busy).";
		QTest::newRow("iam refresh") << QByteArray(R"({"ev":"iam.failed","code":"refresh"})")
					     << "Your Orvane account session expired: sign in again.";
		QTest::newRow("iam other") << QByteArray(R"({"ev":"iam.failed"})") << "The Orvane account sign-in did not finish.";
		QTest::newRow("sms unsupported") << QByteArray(R"({"ev":"sms.failed","code":"unsupported_type"})")
						 << "The carrier refused these files.";
		// A code without a text of its own is shown in brackets, so "x1" gives "Message not sent
		// (x1).".
		QTest::newRow("chat other") << QByteArray(R"({"ev":"chat.failed","code":"x1"})") << "Message not sent (x1).";
		// The 403 in the reason selects the longer explanation. A reason of 500 gets only the
		// short text.
		QTest::newRow("transfer 403") << QByteArray(R"({"ev":"call.transfer_failed","reason":"403 Forbidden"})")
					      << "The system refused the transfer: only a call with a person can be transferred, "
						 "not one with voicemail or a menu.";
		QTest::newRow("transfer") << QByteArray(R"({"ev":"call.transfer_failed","reason":"500"})") << "Transfer failed.";
		QTest::newRow("contacts") << QByteArray(R"({"ev":"contacts.rejected"})") << "A contact change was refused by the server.";
	}

	void noticesOfFailureEvents()
	{
		QFETCH(QByteArray, event);
		QFETCH(QString, text);
		auto b = started();
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		fakecore::emitRaw(event);
		// A marker with a notice of its own, emitted last. When it has arrived, a notice of the
		// tested event would already be in the spy.
		fakecore::emitRaw(R"({"ev":"conference.fallback"})");
		QCoreApplication::processEvents();
		QVERIFY(!notices.isEmpty() && notices.last().at(0).toString().startsWith(QLatin1String("No conference")));
		// An event with a text gives two notices, its own and the marker's. A silent one leaves
		// just the marker's.
		QCOMPARE(notices.size(), text.isEmpty() ? 1 : 2);
		if (!text.isEmpty())
			QCOMPARE(notices.first().at(0).toString(), text);
	}

	void eventLogIsShortened()
	{
		auto b = started();
		// Text under "body" is replaced by its length even inside a nested object: "secret words"
		// becomes "<12 chars>". The results shrink to "<2 items>", while the list under "tags"
		// stays as it is.
		fakecore::emitRaw(R"({"ev":"sms.found","results":[{"id":"1"},{"id":"2"}],"q":{"body":"secret words","tags":["a"]}})");
		// A "body" that is a list keeps its shape and has each string shortened, so "hello" and
		// "hi" become "<5 chars>" and "<2 chars>". An empty message list still shows as "<0
		// items>".
		fakecore::emitRaw(R"({"ev":"chat.x","messages":[],"body":["hello","hi"]})");
		// Level readings leave no event line. The voice test is left out while it carries levels,
		// but its "done" phase is logged.
		fakecore::emitRaw(R"({"ev":"audio.mic_levels","levels":[1]})");
		fakecore::emitRaw(R"({"ev":"audio.voice_test","levels":[1]})");
		fakecore::emitRaw(R"({"ev":"audio.voice_test","phase":"done"})");
		fakecore::emitRaw(R"({"ev":"log","msg":"core line"})");
		// Input that doesn't parse still leaves a line, with the empty object "{}".
		fakecore::emitRaw("not json");
		fakecore::emitRaw(R"({"ev":"end.marker"})");
		// The end marker is emitted last, so once it is in the log the lines of the events before
		// it can be read in full.
		QTRY_VERIFY(logBodies(home->logPath()).contains(QStringLiteral(R"(event {"ev":"end.marker"})")));
		QStringList events;
		for (const QString &l : logBodies(home->logPath())) {
			// Keeps the event lines only and cuts off the six characters of "event ".
			if (l.startsWith(QLatin1String("event ")))
				events << l.mid(6);
		}
		// Keys appear in alphabetical order, as QJsonObject writes them, and not in the order in
		// which they were emitted.
		QCOMPARE(events, QStringList({QStringLiteral(R"({"ev":"sms.found","q":{"body":"<12 chars>","tags":["a"]},"results":"<2 items>"})"),
					      QStringLiteral(R"({"body":["<5 chars>","<2 chars>"],"ev":"chat.x","messages":"<0 items>"})"),
					      QStringLiteral(R"({"ev":"audio.voice_test","phase":"done"})"),
					      QStringLiteral("{}"),
					      QStringLiteral(R"({"ev":"end.marker"})")}));
	}

	void stopCoreStopsOnce()
	{
		{
			// The inner block also ends the bridge's life before the count is read, so neither
			// stopCore() nor the destructor may stop a core that was never started.
			CoreBridge never;
			never.stopCore();
		}
		QCOMPARE(fakecore::stopCalls(), 0);

		auto b = started();
		QVERIFY(b->netWatch().isRunning());
		b->stopCore();
		b->stopCore();
		QCOMPARE(fakecore::stopCalls(), 1);
		QVERIFY(!b->coreRunning());
		QVERIFY(!b->ready());
		QVERIFY(!b->netWatch().isRunning());
		// The destructor after an explicit stop must not stop the core again, so the count stays
		// at 1.
		b.reset();
		QCOMPARE(fakecore::stopCalls(), 1);

		auto c = started();
		c.reset(); /* the destructor stops a running core */
		QCOMPARE(fakecore::stopCalls(), 2);
		QVERIFY(!fakecore::running());
	}

	void failedStartIsLogged()
	{
		// Makes the next start fail with this error number, which is then expected as a number in
		// the log.
		fakecore::failStart(EINVAL);
		CoreBridge b;
		QVERIFY(!b.startCore());
		QVERIFY(!b.coreRunning());
		QVERIFY(!b.netWatch().isRunning());
		QVERIFY(logBodies(home->logPath()).contains(QStringLiteral("error core start failed: %1").arg(EINVAL)));

		// The same bridge object has to be able to start after a failed attempt.
		fakecore::failStart(0);
		QVERIFY(b.startCore());
		/* A second start while the core runs is refused by the core. */
		QVERIFY(!b.startCore());
		// The refused second start must leave the running core alone. It is logged with EALREADY.
		QVERIFY(b.coreRunning());
		QVERIFY(logBodies(home->logPath()).contains(QStringLiteral("error core start failed: %1").arg(EALREADY)));
	}

	void dialUriWaitsForALine()
	{
		auto b = started();
		// No line is registered yet, so nothing can be dialled. The second number takes the place
		// of this one, and the bare "tel:" has no number and does not displace "*98#".
		b->dialUri(QStringLiteral("  TEL:+1 (514) 555-0100 "));
		b->dialUri(QStringLiteral("callto:*98#"));
		b->dialUri(QStringLiteral("tel:"));
		QTest::qWait(20);
		QVERIFY(!fakecore::commandNames().contains(QStringLiteral("caller_id.suggest")));
		fakecore::emitRaw(R"({"ev":"account.state","account":"a1","state":"failed"})");
		fakecore::emitRaw(R"({"ev":"account.state","account":"a1","state":"registered"})");
		QTRY_VERIFY(fakecore::commandNames().contains(QStringLiteral("caller_id.suggest")));
		QTest::qWait(20);
		// One command in all, not one for each URI that was handed over.
		QCOMPARE(fakecore::commandNames().count(QStringLiteral("caller_id.suggest")), 1);
		for (const QJsonObject &c : fakecore::commandObjects()) {
			if (c.value(QStringLiteral("cmd")) == QLatin1String("caller_id.suggest"))
				QCOMPARE(c.value(QStringLiteral("to")).toString(), QStringLiteral("*98#"));
		}
	}
};

QTTESTS_MAIN(TstCoreBridgeEvents)
#include "tst_corebridge_events.moc"
