/**
 * @file tst_corebridge_replies.cpp  What the bridge does with the answers to
 * its own commands: lines, dialling, keys, audio devices, sign-in, history,
 * clips, spam, places and messages.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

// Drives a CoreBridge against a fake core inside the test process and checks how the bridge turns
// replies into models, signals, notices, preferences, log lines and follow-up commands. A test
// scripts a reply under a command name, calls a bridge method, lets the exchange run out, then
// reads the recorded commands and the bridge's state. Preferences that the bridge should find at
// startup are written before start(), and replies are scripted before the call that needs them.
// The command recorder belongs to the fake core and is reset around each test, so counts and ids
// start afresh.
class TstCoreBridgeReplies : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;
	std::unique_ptr<CoreBridge> b;

	/* Wait until the core answered everything and the GUI thread handled it. */
	void settle()
	{
		// One round isn't enough, because handling a reply can send another command: dial() first
		// asks caller_id.suggest and sends call.dial only once that is answered. Each round drains
		// the core, delivers what it posted and leaves 5 ms for late events.
		for (int i = 0; i < 3; i++) {
			fakecore::drain();
			QCoreApplication::processEvents();
			QTest::qWait(5);
		}
	}

	// Returns an empty object when no such command was recorded, so a caller can read isEmpty() as
	// "never sent", as callerIdChoice() does while the user is being asked.
	QJsonObject lastSent(const QString &name) const
	{
		const QList<QJsonObject> all = fakecore::commandObjects();
		// Walks backwards so that a repeated command yields its newest instance, for example the
		// calllog.list with limit 200 rather than the earlier one with 100.
		for (auto it = all.crbegin(); it != all.crend(); ++it) {
			if (it->value(QStringLiteral("cmd")).toString() == name)
				return *it;
		}
		return {};
	}

	// Separate from init() so that a test can store preferences first. A failed QVERIFY in here
	// marks the test as failed but returns only from this helper, not from the test that called
	// it.
	void start()
	{
		// Has to come before the bridge starts the core. Without the ready announcement the first
		// command a test causes is also the first one recorded: keyPress() expects id 1 and
		// forgetAudioDevices() expects id 3.
		fakecore::setAnnounceReady(false);
		b = std::make_unique<CoreBridge>();
		QVERIFY(b->startCore());
	}

private slots:
	// Qt Test calls this before each test function and again before each data row, so rows share
	// neither preferences nor scripted replies.
	void init()
	{
		home = std::make_unique<TempHome>();
		fakecore::reset();
	}

	void cleanup()
	{
		// The order matters: the bridge goes first, while the fake core and the home directory it
		// works with still exist, and the directory goes last.
		b.reset();
		fakecore::reset();
		home.reset();
	}

	/* Runs first: the saved devices are applied once per process. */
	void savedDevicesAppliedOnFirstListingOnly()
	{
		// Three saved choices cover three outcomes: the source is in the listing, the player
		// "Gone" is not, and the alert device was saved without a driver.
		home->setPref(QStringLiteral("audio/source"),
			      QVariantMap{{QStringLiteral("driver"), QStringLiteral("pulse")}, {QStringLiteral("name"), QStringLiteral("Mic A")}});
		home->setPref(QStringLiteral("audio/player"),
			      QVariantMap{{QStringLiteral("driver"), QStringLiteral("pulse")}, {QStringLiteral("name"), QStringLiteral("Gone")}});
		home->setPref(QStringLiteral("audio/alert"),
			      QVariantMap{{QStringLiteral("driver"), QString()}, {QStringLiteral("name"), QStringLiteral("Spk")}});
		start();
		fakecore::script(QStringLiteral("audio.setup_devices"),
				 fakecore::ok(obj(R"({"inputs":[{"name":"Mic A","driver":"pulse"}],"outputs":[{"name":"Spk","driver":"pulse"}],"selected":{}})")));
		QSignalSpy devices(b.get(), &CoreBridge::audioDevicesChanged);
		b->refreshAudioDevices();
		settle();
		QVERIFY(devices.size() >= 1);
		QCOMPARE(b->audioDevices().value(QStringLiteral("sources")).toList().size(), 1);
		QList<QJsonObject> selects;
		for (const QJsonObject &c : fakecore::commandObjects()) {
			if (c.value(QStringLiteral("cmd")) == QLatin1String("audio.select"))
				selects << c;
		}
		// Two selects from three saved choices: nothing is sent for "Gone", since the listing has
		// no such output. "Spk" is found by its name alone, and its empty driver is left out of
		// the command instead of being sent as an empty string.
		QCOMPARE(selects.size(), 2);
		QCOMPARE(selects[0].value(QStringLiteral("source")).toObject(), obj(R"({"name":"Mic A","driver":"pulse"})"));
		QCOMPARE(selects[1].value(QStringLiteral("alert")).toObject(), obj(R"({"name":"Spk"})"));

		// Remembers how many commands exist so that namesFrom() looks only at later ones. The
		// second listing must be the sole new command; an audio.select here would mean that the
		// saved devices were applied again.
		const int before = int(fakecore::commands().size());
		b->refreshAudioDevices();
		settle();
		QCOMPARE(namesFrom(before), QStringList(QStringLiteral("audio.setup_devices")));
	}

	void manualAccount_data()
	{
		QTest::addColumn<bool>("ok");
		QTest::newRow("accepted") << true;
		QTest::newRow("rejected") << false;
	}

	// Adds the account stored in the preferences and follows both answers. On success a row
	// appears at once in the state "registering", without waiting for a registration event; on
	// refusal no row is added and the error code ends up in the notice.
	void manualAccount()
	{
		QFETCH(bool, ok);
		home->setPref(QStringLiteral("manual/account"),
			      QVariantMap{{QStringLiteral("uri"), QStringLiteral("sips:100@pbx.test")},
					  {QStringLiteral("caller_id"), QStringLiteral("5145550100")},
					  {QStringLiteral("auth_user"), QString()}});
		start();
		fakecore::script(QStringLiteral("account.add"), ok ? fakecore::ok() : fakecore::failed(QStringLiteral("invalid")));
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		QSignalSpy reg(b.get(), &CoreBridge::registrationChanged);
		b->addManualAccount();
		settle();
		const QJsonObject sent = lastSent(QStringLiteral("account.add")).value(QStringLiteral("account")).toObject();
		QCOMPARE(sent.value(QStringLiteral("id")).toString(), QStringLiteral("manual"));
		QCOMPARE(sent.value(QStringLiteral("register")).toBool(), true);
		// An empty preference is omitted from the command, so the core sees no auth_user at all
		// rather than a blank one.
		QVERIFY(!sent.contains(QStringLiteral("auth_user")));
		if (ok) {
			const QJsonObject row = b->accounts()->objectById(QStringLiteral("manual"));
			QCOMPARE(row.value(QStringLiteral("label")).toString(), QStringLiteral("100"));
			QCOMPARE(row.value(QStringLiteral("state")).toString(), QStringLiteral("registering"));
			QCOMPARE(row.value(QStringLiteral("managed")), QJsonValue(false));
			QCOMPARE(row.value(QStringLiteral("caller_ids")), QJsonValue(QJsonArray()));
			QCOMPARE(b->registration(), QStringLiteral("registering"));
			QCOMPARE(reg.size(), 1);
			QCOMPARE(notices.size(), 0);
		} else {
			QCOMPARE(b->accounts()->count(), 0);
			QCOMPARE(notices.size(), 1);
			QCOMPARE(notices[0][0].toString(), QStringLiteral("Account rejected: invalid"));
			QCOMPARE(reg.size(), 0);
		}
	}

	// A prov.config event makes the bridge fetch account.list by itself; the test sends no command
	// of its own.
	void accountListAfterProvisionedConfig()
	{
		home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		start();
		fakecore::script(QStringLiteral("account.list"),
				 fakecore::ok(obj(R"({"accounts":[{"id":"prov:7","aor":"sip:7@pbx","display_name":"Desk","line":2},{"id":"prov:8","aor":"","line":0,"caller_id":"99"}]})")));
		QSignalSpy lines(b.get(), &CoreBridge::linesChanged);
		QSignalSpy fwd(b.get(), &CoreBridge::forwardChanged);
		QSignalSpy reg(b.get(), &CoreBridge::registrationChanged);
		fakecore::emitRaw(R"({"ev":"prov.config"})");
		// The event and the listing that follows are asynchronous, so this waits for the end of
		// the chain. The other two signals are then compared without waiting, which requires them
		// to have been emitted by that time.
		QTRY_COMPARE(lines.size(), 1);
		QCOMPARE(fwd.size(), 1);
		QCOMPARE(reg.size(), 1);
		QCOMPARE(b->accounts()->item(0), obj(R"({"id":"prov:7","aor":"sip:7@pbx","managed":true,"label":"7","display_name":"Desk","line":2,"caller_id":"","caller_ids":[]})").toVariantMap());
		// With an empty aor the label can only come from the id: "prov:8" gives "8".
		QCOMPARE(b->accounts()->item(1), obj(R"({"id":"prov:8","aor":"","managed":true,"label":"8","caller_id":"99","caller_ids":[]})").toVariantMap());
	}

	void callerIdChoice_data()
	{
		QTest::addColumn<QByteArray>("reply");
		QTest::addColumn<QString>("givenCallerId");
		QTest::addColumn<bool>("asked");
		QTest::addColumn<QString>("dialledCallerId");

		// A null QByteArray stands for a failed command, which callerIdChoice() detects with
		// isNull(). The call still goes out, but without the 555 the caller had given.
		QTest::newRow("failure dials without caller id") << QByteArray() << "555" << false << "";
		// An empty list of choices outweighs the pick: "1" is suggested, yet no caller ID is
		// dialled.
		QTest::newRow("no choices") << QByteArray(R"({"choices":[],"pick":"1"})") << "" << false << "";
		// A given caller ID normally settles the question, but with the emergency flag the user is
		// asked anyway. The account named in the reply, a2, replaces the requested a1 in the
		// question.
		QTest::newRow("ask, emergency, caller id given")
			<< QByteArray(R"({"choices":["1"],"ask":true,"emergency":true,"account":"a2"})") << "555" << true << "";
		QTest::newRow("ask, none given") << QByteArray(R"({"choices":["1"],"ask":true})") << "" << true << "";
		// The given 555 both spares the user the question and wins over the suggested "1".
		QTest::newRow("ask, caller id given") << QByteArray(R"({"choices":["1"],"ask":true,"pick":"1"})") << "555" << false << "555";
		// An emergency call that needs no question goes out without a caller ID, even though both
		// a given and a suggested one are available.
		QTest::newRow("emergency without asking")
			<< QByteArray(R"({"choices":["1"],"emergency":true,"pick":"1"})") << "555" << false << "";
		QTest::newRow("pick") << QByteArray(R"({"choices":["1","2"],"pick":"2"})") << "" << false << "2";
	}

	// Follows one dial() through the suggestion reply to one of two ends: a callerIdAsk signal
	// with nothing dialled, or a call.dial with the chosen caller ID.
	void callerIdChoice()
	{
		QFETCH(QByteArray, reply);
		QFETCH(QString, givenCallerId);
		QFETCH(bool, asked);
		QFETCH(QString, dialledCallerId);
		start();
		// The line has to be known to the bridge, otherwise the account is dropped from the
		// commands, as dialOnAnUnknownLineSendsNoAccount() shows.
		b->accounts()->upsert({{QStringLiteral("id"), QStringLiteral("a1")}});
		fakecore::script(QStringLiteral("caller_id.suggest"),
				 reply.isNull() ? fakecore::failed(QStringLiteral("failed"))
						: fakecore::ok(QJsonDocument::fromJson(reply).object()));
		QSignalSpy ask(b.get(), &CoreBridge::callerIdAsk);
		// Spaces inside and around the number are removed before the first command, so " 514 555
		// 0100 " is looked up as "5145550100".
		b->dial(QStringLiteral(" 514 555 0100 "), QStringLiteral("a1"), givenCallerId);
		settle();
		QCOMPARE(lastSent(QStringLiteral("caller_id.suggest")).value(QStringLiteral("to")).toString(),
			 QStringLiteral("5145550100"));
		QCOMPARE(lastSent(QStringLiteral("caller_id.suggest")).value(QStringLiteral("account")).toString(),
			 QStringLiteral("a1"));
		QCOMPARE(ask.size(), asked ? 1 : 0);
		const QJsonObject dial = lastSent(QStringLiteral("call.dial"));
		if (asked) {
			// While the question is open no call may exist; the signal carries the number and
			// account needed to dial later.
			QVERIFY(dial.isEmpty());
			const QVariantMap m = ask[0][0].toMap();
			QCOMPARE(m.value(QStringLiteral("to")).toString(), QStringLiteral("5145550100"));
			QCOMPARE(m.value(QStringLiteral("account")).toString(),
				 reply.contains("a2") ? QStringLiteral("a2") : QStringLiteral("a1"));
			return;
		}
		QCOMPARE(dial.value(QStringLiteral("to")).toString(), QStringLiteral("5145550100"));
		QCOMPARE(dial.value(QStringLiteral("account")).toString(), QStringLiteral("a1"));
		QCOMPARE(dial.value(QStringLiteral("caller_id")).toString(), dialledCallerId);
		// Having no caller ID means having no key. The value check above can't tell a missing key
		// from an empty string, so the key itself is checked here.
		QCOMPARE(dial.contains(QStringLiteral("caller_id")), !dialledCallerId.isEmpty());
		QVERIFY(logBodies(home->logPath()).contains(
			QStringLiteral("info dial 5145550100 on a1 caller_id %1")
				.arg(dialledCallerId.isEmpty() ? QStringLiteral("-") : dialledCallerId)));
	}

	/* A number saved from a history row reaches the party that row reached. */
	void dialReachesThePartyOfTheHistory_data()
	{
		QTest::addColumn<QStringList>("peers");  /* history rows, oldest first */
		QTest::addColumn<QString>("target");
		QTest::addColumn<QString>("dialled");
		// The target as an address book would hold it, with a plus and country code. The rows vary
		// how the same party is written in the history, and the form found there is the one that
		// gets dialled.
		const QString books = QStringLiteral("+15145550142");
		QTest::newRow("row of ten digits") << QStringList{"5145550142"} << books << "5145550142";
		QTest::newRow("row with the leading 1") << QStringList{"15145550142"} << books << "15145550142";
		// Both history forms fit the target, so the later row wins; here that is the form with the
		// plus, and the target stays as it is.
		QTest::newRow("newest row decides") << QStringList{"5145550142", "+15145550142"} << books << books;
		QTest::newRow("no row") << QStringList{"5145550199"} << books << books;
		// Only the form with a plus is swapped for a history form. A number typed with hyphens
		// keeps them, although the history holds the same party as "15145550142".
		QTest::newRow("a typed form is dialled as typed") << QStringList{"15145550142"} << "514-555-0142"
							       << "514-555-0142";
		// The two numbers share their last nine digits, 145550142, so this row guards against
		// matching by a common ending: a different country code is a different party.
		QTest::newRow("an international number") << QStringList{"5145550142"} << "+33145550142"
							   << "+33145550142";
	}

	void dialReachesThePartyOfTheHistory()
	{
		QFETCH(QStringList, peers);
		QFETCH(QString, target);
		QFETCH(QString, dialled);
		start();
		b->accounts()->upsert({{QStringLiteral("id"), QStringLiteral("a1")}});
		// Each row gets a later time than the one before, which makes the last entry of the list
		// the newest in the history.
		int at = 1700000000;
		for (const QString &peer : peers)
			fakecore::emitRaw(QStringLiteral(R"({"ev":"call.dnd","account":"a1","peer":"sip:%1@pbx.example","peer_name":"","at":%2})")
						  .arg(peer)
						  .arg(at++)
						  .toUtf8());
		// The rows must be in the history before dial() looks there; dialling at once would find
		// it empty.
		settle();
		b->dial(target, QStringLiteral("a1"));
		settle();
		// The number is settled before the first command, so the caller ID lookup and the call
		// itself use the same form.
		QCOMPARE(lastSent(QStringLiteral("caller_id.suggest")).value(QStringLiteral("to")).toString(), dialled);
		QCOMPARE(lastSent(QStringLiteral("call.dial")).value(QStringLiteral("to")).toString(), dialled);
	}

	// An id that matches no line is not passed on, nor is the existing line a1 put in its place;
	// the key is missing from both commands.
	void dialOnAnUnknownLineSendsNoAccount()
	{
		start();
		b->accounts()->upsert({{QStringLiteral("id"), QStringLiteral("a1")}});
		b->dial(QStringLiteral("42"), QStringLiteral("nope"));
		settle();
		QVERIFY(!lastSent(QStringLiteral("caller_id.suggest")).contains(QStringLiteral("account")));
		QVERIFY(!lastSent(QStringLiteral("call.dial")).contains(QStringLiteral("account")));
	}

	// call.list updates rows but never creates them: c9 is ignored because the bridge doesn't know
	// it. For c1 the hold and conference flags are taken over, the peer that the reply lacks is
	// kept, and "state" is not copied.
	void callListRefreshesKnownCallsOnly()
	{
		start();
		b->calls()->upsert({{QStringLiteral("call"), QStringLiteral("c1")}, {QStringLiteral("on_hold"), false},
				    {QStringLiteral("peer"), QStringLiteral("sip:1@x")}});
		fakecore::script(QStringLiteral("call.list"),
				 fakecore::ok(obj(R"({"calls":[{"call":"c1","on_hold":true,"conference":true,"state":"x"},{"call":"c9","on_hold":true}]})")));
		b->refreshCalls();
		settle();
		QCOMPARE(b->calls()->count(), 1);
		QCOMPARE(b->calls()->item(0), obj(R"({"call":"c1","on_hold":true,"conference":true,"peer":"sip:1@x"})").toVariantMap());
	}

	// An empty error column means success. The entry "-" marks the case without any error code,
	// which keyPress() has to build by hand.
	void keyPress_data()
	{
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<QString>("error");
		QTest::addColumn<QString>("notice");
		QTest::newRow("park") << QByteArray(R"({"action":"park"})") << ""
				      << "Call parked. It waits on the Park key in Keys, where you or a colleague take it back.";
		QTest::newRow("speed") << QByteArray(R"({"action":"speed"})") << "" << "";
		// Here "empty" is a literal error code from the core. The row "other code" sends "Empty"
		// with a capital, which must miss this text and fall through to the general one, so codes
		// are compared with regard to case.
		QTest::newRow("empty") << QByteArray() << "empty" << "No call is parked there.";
		QTest::newRow("park_unavailable") << QByteArray() << "park_unavailable"
						  << "The park isn't available right now, so the call stays here: a parked call couldn't be taken back.";
		QTest::newRow("not_established") << QByteArray() << "not_established" << "Answer the call first.";
		QTest::newRow("no_account") << QByteArray() << "no_account" << "This line isn't connected.";
		QTest::newRow("other code") << QByteArray() << "Empty" << "The key didn't work (Empty).";
		QTest::newRow("no code") << QByteArray() << "-" << "The key didn't work ().";
	}

	void keyPress()
	{
		QFETCH(QByteArray, data);
		QFETCH(QString, error);
		QFETCH(QString, notice);
		start();
		if (error.isEmpty())
			fakecore::script(QStringLiteral("keys.press"), fakecore::ok(QJsonDocument::fromJson(data).object()));
		else
			fakecore::script(QStringLiteral("keys.press"), fakecore::failed(error));
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		b->pressKey(3);
		settle();
		// Compares the whole command: a press without a call has no "call" key.
		QCOMPARE(lastSent(QStringLiteral("keys.press")), obj(R"({"cmd":"keys.press","id":1,"slot":3})"));
		if (error == QLatin1String("-")) {
			/* A result without any error code, as the fake core always names one. */
			fakecore::script(QStringLiteral("keys.press"), fakecore::silentAnswer());
			// The first press was answered with the code "-" and left a notice behind; clearing it
			// makes the wait below depend on the second press alone.
			notices.clear();
			// pressKey() doesn't hand its id to the test, so a command sent just before supplies
			// it. Ids rise by one, which makes the press id + 1, and the raw result below answers
			// exactly that press.
			const int id = b->sendCommand(QStringLiteral("noop"));
			b->pressKey(4, QStringLiteral("c1"));
			QCOMPARE(lastSent(QStringLiteral("keys.press")).value(QStringLiteral("call")).toString(), QStringLiteral("c1"));
			fakecore::emitRaw(QStringLiteral(R"({"ev":"result","id":%1,"ok":false})").arg(id + 1).toUtf8());
			QTRY_VERIFY(!notices.isEmpty());
			QCOMPARE(notices.last()[0].toString(), notice);
			return;
		}
		QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
		if (!notice.isEmpty())
			QCOMPARE(notices[0][0].toString(), notice);
	}

	// For a line key the bridge doesn't act on a call itself; it passes the account from the reply
	// on through lineKeyPressed.
	void lineKey()
	{
		start();
		fakecore::script(QStringLiteral("keys.press"), fakecore::ok(obj(R"({"action":"line","account":"a1"})")));
		QSignalSpy line(b.get(), &CoreBridge::lineKeyPressed);
		b->pressKey(1);
		QTRY_COMPARE(line.size(), 1);
		QCOMPARE(line[0][0].toString(), QStringLiteral("a1"));
	}

	// First a refused selection, then an accepted one. Only acceptance leads to a new listing, and
	// the device is then found in the preferences.
	void audioSelect()
	{
		start();
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		fakecore::script(QStringLiteral("audio.select"), fakecore::failed(QStringLiteral("device_error")));
		b->selectAudio(QStringLiteral("player"), QString(), QStringLiteral("Spk"));
		settle();
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices[0][0].toString(), QStringLiteral("Audio device unavailable."));
		// An empty driver is left out of the command, so the device goes out by name alone.
		QCOMPARE(lastSent(QStringLiteral("audio.select")).value(QStringLiteral("player")).toObject(), obj(R"({"name":"Spk"})"));

		fakecore::script(QStringLiteral("audio.select"), fakecore::ok());
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::ok(obj(R"({"outputs":[{"name":"Spk"}]})")));
		const int before = int(fakecore::commands().size());
		b->selectAudio(QStringLiteral("player"), QStringLiteral("pulse"), QStringLiteral("Spk"));
		settle();
		// The order is part of the check: the listing follows the selection, so the "selected"
		// part of its reply can reflect the new device.
		QCOMPARE(namesFrom(before), QStringList({QStringLiteral("audio.select"), QStringLiteral("audio.setup_devices")}));
		QCOMPARE(b->pref(QStringLiteral("audio/player")).toMap(),
			 QVariantMap({{QStringLiteral("driver"), QStringLiteral("pulse")}, {QStringLiteral("name"), QStringLiteral("Spk")}}));
		QCOMPARE(b->audioDevices().value(QStringLiteral("players")).toList().size(), 1);
	}

	// The offered headset is named only by its input and output names, so the bridge has to find
	// them in a fresh listing. Each driver that lists the name gets its own audio.select, in the
	// order of the listing.
	void offeredDeviceSelectedWhereItExists()
	{
		start();
		fakecore::script(QStringLiteral("audio.setup_devices"),
				 fakecore::ok(obj(R"({"inputs":[{"name":"Head","driver":"pulse"},{"name":"Head","driver":"alsa"}],"outputs":[{"name":"Spk","driver":"pulse"}],"selected":{"source":{"name":"Built-in","driver":"pulse"},"player":{"name":"Spk","driver":"pulse"}}})")));
		// Left unanswered on purpose: an accepted selection brings another listing, as
		// audioSelect() shows, and here just the three selections matter.
		fakecore::script(QStringLiteral("audio.select"), fakecore::silentAnswer());
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		b->useAudioDevice({{QStringLiteral("device"), QStringLiteral("d1")},
				   {QStringLiteral("description"), QStringLiteral("USB headset")},
				   {QStringLiteral("input"), QStringLiteral("Head")},
				   {QStringLiteral("output"), QStringLiteral("Spk")}},
				  false);
		settle();
		QList<QJsonObject> selects;
		for (const QJsonObject &c : fakecore::commandObjects()) {
			if (c.value(QStringLiteral("cmd")) == QLatin1String("audio.select"))
				selects << c;
		}
		QCOMPARE(selects.size(), 3);
		QCOMPARE(selects[0].value(QStringLiteral("source")).toObject(), obj(R"({"name":"Head","driver":"pulse"})"));
		QCOMPARE(selects[1].value(QStringLiteral("source")).toObject(), obj(R"({"name":"Head","driver":"alsa"})"));
		QCOMPARE(selects[2].value(QStringLiteral("player")).toObject(), obj(R"({"name":"Spk","driver":"pulse"})"));
		// The device in use before is remembered so that it can be returned to. "Built-in" differs
		// from the new source and is stored; the player was already "Spk", so there is nothing to
		// remember for it.
		QCOMPARE(b->pref(QStringLiteral("audio/before_source")).toMap().value(QStringLiteral("name")).toString(),
			 QStringLiteral("Built-in"));
		QVERIFY(!b->pref(QStringLiteral("audio/before_player")).isValid());
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices[0][0].toString(), QStringLiteral("USB headset is used for calls."));
	}

	// One audio.known followed by one audio.device_decide for each listed device: ids 1, 2 and 3.
	// The entry without a "device" is not skipped but sent with an empty name, and it is the last
	// command seen here.
	void forgetAudioDevices()
	{
		start();
		fakecore::script(QStringLiteral("audio.known"), fakecore::ok(obj(R"({"devices":[{"device":"d1"},{}]})")));
		b->forgetAudioDevices();
		settle();
		QCOMPARE(lastSent(QStringLiteral("audio.device_decide")), obj(R"({"cmd":"audio.device_decide","id":3,"device":"","decision":""})"));
		QCOMPARE(fakecore::commandNames().count(QStringLiteral("audio.device_decide")), 2);
	}

	void signInPageUrl()
	{
		start();
		const QString hook = home->dataDir() + QStringLiteral("/open-url");
		// With this variable set, the address to open lands in the named file, where the test can
		// read it back byte for byte.
		qputenv("ORKIV_OPEN_URL_FILE", hook.toUtf8());
		fakecore::script(QStringLiteral("iam.login"), fakecore::ok({{QStringLiteral("url"), QStringLiteral("https://id.test/login?x=1")}}));
		b->iamLogin();
		QTRY_VERIFY(QFile::exists(hook));
		QFile f(hook);
		QVERIFY(f.open(QIODevice::ReadOnly));
		QCOMPARE(f.readAll(), QByteArray("https://id.test/login?x=1"));

		QSignalSpy notices(b.get(), &CoreBridge::notice);
		fakecore::script(QStringLiteral("iam.login"), fakecore::ok(obj(R"({"url":""})")));
		b->iamLogin();
		QTRY_COMPARE(notices.size(), 1);
		QCOMPARE(notices[0][0].toString(), QStringLiteral("The Orvane account sign-in could not start."));

		/* Only https, or http to this machine (a local service in tests). */
		const struct {
			const char *url;
			bool opened;
		} cases[] = {
			{"http://127.0.0.1:8443/login?x=2", true},
			{"http://[::1]:8443/login?x=3", true},
			{"http://localhost/login?x=4", true},
			{"http://id.example.net/login?x=5", false},
			{"http://127.0.0.1.example.net/login", false},
			{"file:///etc/passwd", false},
			{"javascript:alert(1)", false},
			{"HTTPS://id.test/login?x=6", true},
		};
		// Each address either reaches the file or produces one notice, never both.
		// "127.0.0.1.example.net" merely begins like a loopback address, so the whole host must be
		// compared. "HTTPS" in capitals is accepted, and the address is passed on unchanged.
		for (const auto &c : cases) {
			// Without this, the file from an earlier address would satisfy the wait at once, or
			// break the check that nothing was opened.
			QFile::remove(hook);
			const int before = int(notices.size());
			fakecore::script(QStringLiteral("iam.login"),
					 fakecore::ok({{QStringLiteral("url"), QString::fromLatin1(c.url)}}));
			b->iamLogin();
			if (c.opened) {
				QTRY_VERIFY2(QFile::exists(hook), c.url);
				QFile g(hook);
				QVERIFY(g.open(QIODevice::ReadOnly));
				QCOMPARE(g.readAll(), QByteArray(c.url));
			} else {
				// Waiting for the notice first gives the absence check its meaning: the reply has
				// been handled by then, so a missing file is not merely a late one. Notices pile
				// up over the loop, hence the comparison with the earlier count.
				QTRY_COMPARE_WITH_TIMEOUT(int(notices.size()), before + 1, 2000);
				QVERIFY2(!QFile::exists(hook), c.url);
			}
		}
		// The environment belongs to the whole process, so tests that run later would inherit the
		// variable.
		qunsetenv("ORKIV_OPEN_URL_FILE");
	}

	void callLogSwitchesTheHistorySource()
	{
		start();
		QSignalSpy source(b.get(), &CoreBridge::historySourceChanged);
		QSignalSpy memo(b.get(), &CoreBridge::memoChanged);
		// Keeps the pointer to the local history, so the test can tell which model history()
		// returns: another one while the call list is on, and this very one again after a failure.
		JsonListModel *local = b->history();
		fakecore::script(QStringLiteral("calllog.list"), fakecore::ok(obj(R"({"enabled":true,"older":true,"entries":[]})")));
		b->refreshCallLog();
		settle();
		QCOMPARE(lastSent(QStringLiteral("calllog.list")).value(QStringLiteral("limit")).toInt(), 100);
		QVERIFY(b->callLogEnabled());
		QVERIFY(b->callLogOlder());
		QVERIFY(b->history() != local);
		QCOMPARE(source.size(), 1);
		QCOMPARE(memo.size(), 1);

		fakecore::script(QStringLiteral("calllog.list"), fakecore::failed(QStringLiteral("network")));
		b->callLogMore();
		settle();
		// Asking for more raises the limit from 100 to 200 instead of sending an offset.
		QCOMPARE(lastSent(QStringLiteral("calllog.list")).value(QStringLiteral("limit")).toInt(), 200);
		// Any failure, here a network error, counts as the call list being off: the older flag is
		// cleared and the local history comes back.
		QVERIFY(!b->callLogEnabled());
		QVERIFY(!b->callLogOlder());
		QCOMPARE(b->history(), local);
		QCOMPARE(source.size(), 2);
		const QStringList log = logBodies(home->logPath());
		QVERIFY(log.contains(QStringLiteral("info call list on")));
		QVERIFY(log.contains(QStringLiteral("info call list off")));

		/* Unchanged: no log line, the signals still come. */
		b->refreshCallLog();
		settle();
		QCOMPARE(logBodies(home->logPath()).count(QStringLiteral("info call list off")), 1);
		QCOMPARE(source.size(), 3);
	}

	// Clips are sorted by time, newest first: 30, 20, 10, with "c" last because its missing time
	// counts as 0. Notes become a map keyed by number, where a later duplicate wins, so "1" ends
	// as "z".
	void memoClipsNewestFirst()
	{
		start();
		fakecore::script(QStringLiteral("memo.list"),
				 fakecore::ok(obj(R"({"clips":[{"id":"a","at":10},{"id":"b","at":30},{"id":"c"},{"id":"d","at":20}],"notes":[{"number":"1","text":"x"},{"number":"2","text":"y"},{"number":"1","text":"z"}]})")));
		QSignalSpy memo(b.get(), &CoreBridge::memoChanged);
		b->refreshMemo();
		QTRY_COMPARE(memo.size(), 1);
		QStringList ids;
		for (const QVariant &c : b->memo().value(QStringLiteral("clips")).toList())
			ids << c.toMap().value(QStringLiteral("id")).toString();
		QCOMPARE(ids, QStringList({QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("c")}));
		QCOMPARE(b->memo().value(QStringLiteral("notes")).toMap(),
			 QVariantMap({{QStringLiteral("1"), QStringLiteral("z")}, {QStringLiteral("2"), QStringLiteral("y")}}));
	}

	void spamKeys()
	{
		// A ten-digit number gets a leading 1, so the national and the +1 form share a key. The
		// third number already has eleven digits and keeps them as they are.
		QCOMPARE(CoreBridge::spamNumberKey(QStringLiteral("(514) 555-0100")), QStringLiteral("15145550100"));
		QCOMPARE(CoreBridge::spamNumberKey(QStringLiteral("+1 514 555 0100")), QStringLiteral("15145550100"));
		QCOMPARE(CoreBridge::spamNumberKey(QStringLiteral("33 1 23 45 67 89")), QStringLiteral("33123456789"));
		start();
		fakecore::script(QStringLiteral("spam.list"), fakecore::ok(obj(R"({"mine":[{"number":"(514) 555-0100","ref":"R"}]})")));
		QSignalSpy spam(b.get(), &CoreBridge::spamChanged);
		b->refreshSpam();
		QTRY_COMPARE(spam.size(), 1);
		QCOMPARE(b->spamRevision(), 1);
		fakecore::script(QStringLiteral("spam.list"), fakecore::failed(QStringLiteral("x")));
		// A failed listing still announces a change and raises the revision, so users of the
		// revision look again.
		b->refreshSpam();
		QTRY_COMPARE(spam.size(), 2);
		QCOMPARE(b->spamRevision(), 2);
	}

	void placeLabels()
	{
		start();
		QSignalSpy places(b.get(), &CoreBridge::placesChanged);
		fakecore::script(QStringLiteral("places.lookup"),
				 fakecore::ok(obj(R"({"places":{"111":{"label":"Montréal"}},"pending":2})")));
		b->lookupPlaces({QStringLiteral("111"), QStringLiteral("222")});
		settle();
		QCOMPARE(lastSent(QStringLiteral("places.lookup")).value(QStringLiteral("numbers")).toArray().size(), 2);
		QCOMPARE(b->placeLabels().value(QStringLiteral("111")), QStringLiteral("Montréal"));
		// Absent means the label may still come: the reply reported two lookups as pending. Once
		// pending reaches 0, a number without a label is stored with an empty one instead.
		QVERIFY(!b->placeLabels().contains(QStringLiteral("222")));
		QCOMPARE(places.size(), 1);
		QCOMPARE(b->placesRevision(), 1);

		/* Still pending, and the fetch is over: known to have no label, nothing announced. */
		fakecore::script(QStringLiteral("places.lookup"), fakecore::ok(obj(R"({"places":{},"pending":0})")));
		// An empty request makes the bridge ask again for the numbers that are still open; 111 has
		// its label, so only 222 goes out.
		b->lookupPlaces({});
		settle();
		QCOMPARE(lastSent(QStringLiteral("places.lookup")).value(QStringLiteral("numbers")).toArray(),
			 QJsonArray({QStringLiteral("222")}));
		// The key has to be checked separately, since value() gives an empty string for a missing
		// key as well.
		QVERIFY(b->placeLabels().contains(QStringLiteral("222")));
		QCOMPARE(b->placeLabels().value(QStringLiteral("222")), QString());
		QCOMPARE(places.size(), 1);
		QCOMPARE(b->placesRevision(), 1);
	}

	// Two identical state replies give one signal. A failed reply then counts as messaging
	// switched off with no mailboxes, which is a change and gives the second.
	void smsStateOnlyWhenChanged()
	{
		start();
		QSignalSpy sms(b.get(), &CoreBridge::smsChanged);
		/* Only the state here: every applied list also reports a change. */
		fakecore::script(QStringLiteral("sms.list"), fakecore::silentAnswer());
		fakecore::script(QStringLiteral("sms.state"), fakecore::ok(obj(R"({"enabled":true,"mailboxes":[{"did":"1"}]})")));
		b->refreshSms();
		settle();
		b->refreshSms();
		settle();
		QCOMPARE(sms.size(), 1);
		QVERIFY(b->smsEnabled());
		fakecore::script(QStringLiteral("sms.state"), fakecore::failed(QStringLiteral("x")));
		b->refreshSms();
		settle();
		QCOMPARE(sms.size(), 2);
		QVERIFY(!b->smsEnabled());
		QVERIFY(b->smsBoxes().isEmpty());
	}

	void smsMessagesAndSearchTarget()
	{
		start();
		fakecore::script(QStringLiteral("sms.messages"),
				 fakecore::ok(obj(R"({"more":true,"messages":[{"id":"m1","body":"hi","out":true,"status":"sending","created_at":5,"attachments":[{"url":"u","name":"n","type":"t","size":3,"path":"p","extra":1}]},{"id":"m2","body":"yo","status":"failed"}]})")));
		b->setOpenConversation(QStringLiteral("sms:1/2"));
		b->setSearchTarget(QStringLiteral("m0"));
		// The target m0 is in no reply, and each reply claims there is more, so the bridge keeps
		// requesting older messages. The search has a limit: 45 loads lead to 40 sms.more commands
		// and no further ones.
		for (int i = 0; i < 45; i++) {
			b->loadChatMessages();
			settle();
		}
		QCOMPARE(fakecore::commandNames().count(QStringLiteral("sms.more")), 40);
		// Shows how a text message is mapped to a chat row: "out" becomes mine, the status
		// "sending" becomes pending, and missing fields get defaults. Attachments keep the known
		// fields only, so "extra" is gone.
		QCOMPARE(b->chatMessages()->item(0), obj(R"({"id":"m1","seq":0,"from":"","body":"hi","mine":true,"pending":true,"failed":false,"deleted":false,"edited":false,"created_at":5,"seen":false,"attachments":[{"url":"u","name":"n","type":"t","size":3,"path":"p"}]})").toVariantMap());
		QCOMPARE(b->chatMessages()->item(1).value(QStringLiteral("failed")).toBool(), true);

		QSignalSpy found(b.get(), &CoreBridge::chatTargetFound);
		b->setSearchTarget(QStringLiteral("m2"));
		b->loadChatMessages();
		QTRY_COMPARE(found.size(), 1);
		QCOMPARE(found[0][0].toInt(), 1);
		QCOMPARE(found[0][1].toString(), QStringLiteral("m2"));

		/* An answer for a conversation the user has left changes nothing. */
		fakecore::script(QStringLiteral("sms.messages"), fakecore::ok(obj(R"({"messages":[]})")));
		b->loadChatMessages();
		// The switch happens before the reply is handled. Had the empty list been applied, the
		// count would be 0; it stays 2, which also shows that switching alone doesn't clear the
		// rows.
		b->setOpenConversation(QStringLiteral("sms:1/3"));
		settle();
		QCOMPARE(b->chatMessages()->count(), 2);
	}

	// The user's own messages are marked as seen according to how far the other members have read.
	void chatMessagesReadMarks()
	{
		start();
		QJsonArray msgs;
		for (int seq = 0; seq <= 8; seq++)
			msgs.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(seq)},
						{QStringLiteral("seq"), seq},
						{QStringLiteral("mine"), true},
						{QStringLiteral("edited_at"), seq == 1 ? 10 : 0}});
		fakecore::script(QStringLiteral("chat.messages"), fakecore::ok({{QStringLiteral("messages"), msgs}}));
		b->setOpenConversation(QStringLiteral("ext:co/100"));
		// The own read mark of 99 must not count, or message 8 would be seen as well. The peer's
		// mark of 7 covers messages 1 to 7, and sequence number 0 is never treated as seen.
		b->setOpenChatMembers(QJsonDocument::fromJson(R"([{"address":"me","read_seq":99},{"address":"peer","read_seq":7}])").array(),
				      QStringLiteral("me"));
		b->loadChatMessages();
		settle();
		QCOMPARE(lastSent(QStringLiteral("chat.messages")).value(QStringLiteral("limit")).toInt(), 200);
		QCOMPARE(b->chatMessages()->count(), 9);
		for (int i = 0; i < 9; i++)
			QCOMPARE(b->chatMessages()->item(i).value(QStringLiteral("seen")).toBool(), i >= 1 && i <= 7);
		QVERIFY(b->chatMessages()->item(1).value(QStringLiteral("edited")).toBool());
		// The "failed" key exists in rows made from text messages but not in those made from chat
		// messages.
		QVERIFY(!b->chatMessages()->item(1).contains(QStringLiteral("failed")));
	}

	void smsSend_data()
	{
		QTest::addColumn<QString>("error");
		QTest::addColumn<QString>("notice");
		QTest::newRow("not_allowed") << "not_allowed" << "This number can't send text messages.";
		QTest::newRow("signed_out") << "signed_out" << "Sign in to your Orvane account to send text messages.";
		QTest::newRow("too_large") << "too_large" << "A text message carries 5 files at most, 10 MB in all.";
		QTest::newRow("unsupported_type") << "unsupported_type"
						  << "A text message can carry pictures, videos, sound, PDF and contact cards.";
		// A code without a text of its own falls back to the general notice.
		QTest::newRow("other") << "not_connected" << "Text message not sent.";
	}

	void smsSend()
	{
		QFETCH(QString, error);
		QFETCH(QString, notice);
		start();
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		fakecore::script(QStringLiteral("sms.send"), fakecore::failed(error));
		// The "sms:" prefix is what makes sendChat() use sms.send.
		b->setOpenConversation(QStringLiteral("sms:1/2"));
		b->sendChat(QStringLiteral("hello"));
		QTRY_COMPARE(notices.size(), 1);
		QCOMPARE(notices[0][0].toString(), notice);
	}

	// A conversation that doesn't exist yet is addressed as "smsnew:" plus the number, which
	// becomes the recipient. The reply names the real conversation; the bridge opens it and loads
	// its messages without being asked.
	void smsSendOpensTheNewConversation()
	{
		start();
		fakecore::script(QStringLiteral("sms.send"), fakecore::ok(obj(R"({"id":"m","conversation":"sms:1/5145550100"})")));
		fakecore::script(QStringLiteral("sms.messages"), fakecore::ok(obj(R"({"messages":[{"id":"m"}]})")));
		b->setOpenConversation(QStringLiteral("smsnew:5145550100"));
		// Created after the conversation was opened by hand, so the single signal counted below is
		// the switch caused by the reply.
		QSignalSpy open(b.get(), &CoreBridge::chatOpenChanged);
		b->sendChat(QStringLiteral("hello"));
		// The loaded message is the last step of the chain, so once it is there the earlier steps
		// can be checked without waiting.
		QTRY_COMPARE(b->chatMessages()->count(), 1);
		QCOMPARE(lastSent(QStringLiteral("sms.send")).value(QStringLiteral("to")).toString(), QStringLiteral("5145550100"));
		QCOMPARE(b->chatOpen(), QStringLiteral("sms:1/5145550100"));
		QCOMPARE(open.size(), 1);
		QCOMPARE(lastSent(QStringLiteral("sms.messages")).value(QStringLiteral("conversation")).toString(),
			 QStringLiteral("sms:1/5145550100"));
	}
};

QTTESTS_MAIN(TstCoreBridgeReplies)
#include "tst_corebridge_replies.moc"
