/**
 * @file tst_corebridge_actions.cpp  The call actions against fakecore: the
 * command each one sends, the notices of their failures, the hold refresh,
 * the mute flag, dialling without a line, calling back, and the poor-audio
 * report.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

#include <functional>

namespace {

/* The commands sent since @p from, without their ids. */
QList<QJsonObject> sentWithoutIds(int from)
{
	// The start index is a sentCount() value taken before the action. When nothing was sent since,
	// mid() gives an empty list. It is a list of its own, so removing keys below leaves the
	// recorded commands as they were.
	QList<QJsonObject> out = fakecore::commandObjects().mid(from);
	// Commands are compared as whole objects with fixed JSON that has no id, so an id left in
	// would make each comparison fail.
	for (QJsonObject &o : out)
		o.remove(QStringLiteral("id"));
	return out;
}

using Action = std::function<void(CoreBridge &)>;

}

// Lets QVariant hold an Action, which addColumn() and QFETCH() need. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)

class TstCoreBridgeActions : public QObject
{
	Q_OBJECT

	BridgeCase env;

	CoreBridge &b() { return *env.b; }

	// Puts a row straight into the accounts model, with the id doubling as label. Dialling tests
	// call it first because without a line the bridge answers with a notice, as dialWithoutALine()
	// shows.
	void addLine(const QString &id)
	{
		b().accounts()->upsert({{QStringLiteral("id"), id}, {QStringLiteral("label"), id}});
	}

private slots:
	// Qt Test runs this before each test function and again before each data row, so calls, lines
	// and scripted answers are set up within the row that needs them.
	void init()
	{
		env.setUp();
		env.startBridge();
	}

	void cleanup() { env.tearDown(); }

	// Each row pairs an action with the exact JSON it must send. An empty byte array means that no
	// command may go out.
	void commands_data()
	{
		QTest::addColumn<Action>("action");
		QTest::addColumn<QByteArray>("sent");
		QTest::newRow("answer") << Action([](CoreBridge &b) { b.answer(QStringLiteral("c1")); })
					<< QByteArray(R"({"cmd":"call.answer","call":"c1"})");
		// Declining is a hang-up with SIP status 486 (Busy Here); the plain hang-up in the next
		// row carries no code at all.
		QTest::newRow("decline") << Action([](CoreBridge &b) { b.decline(QStringLiteral("c1")); })
					 << QByteArray(R"({"cmd":"call.hangup","call":"c1","code":486})");
		QTest::newRow("hangup") << Action([](CoreBridge &b) { b.hangup(QStringLiteral("c1")); })
					<< QByteArray(R"({"cmd":"call.hangup","call":"c1"})");
		QTest::newRow("mute") << Action([](CoreBridge &b) { b.setMute(QStringLiteral("c1"), true); })
				      << QByteArray(R"({"cmd":"call.mute","call":"c1","mute":true})");
		// The blanks around the digits must reach the core unchanged, unlike those around a
		// transfer target in the next row.
		QTest::newRow("dtmf") << Action([](CoreBridge &b) { b.sendDtmf(QStringLiteral("c1"), QStringLiteral(" 12 ")); })
				      << QByteArray(R"({"cmd":"call.dtmf","call":"c1","digits":" 12 "})");
		QTest::newRow("transfer trimmed")
			<< Action([](CoreBridge &b) { b.transfer(QStringLiteral("c1"), QStringLiteral("  204\t")); })
			<< QByteArray(R"({"cmd":"call.transfer","call":"c1","to":"204"})");
		QTest::newRow("merge") << Action([](CoreBridge &b) { b.mergeCalls(); })
				       << QByteArray(R"({"cmd":"conference.merge"})");
		QTest::newRow("add") << Action([](CoreBridge &b) { b.addToConference(QStringLiteral("c2")); })
				     << QByteArray(R"({"cmd":"conference.add","call":"c2"})");
		QTest::newRow("split") << Action([](CoreBridge &b) { b.splitCall(QStringLiteral("c2")); })
				       << QByteArray(R"({"cmd":"conference.split","call":"c2"})");
		QTest::newRow("end conference") << Action([](CoreBridge &b) { b.endConference(); })
						<< QByteArray(R"({"cmd":"conference.end"})");
		QTest::newRow("remove participant") << Action([](CoreBridge &b) { b.removeParticipant(QStringLiteral("p1")); })
						    << QByteArray(R"({"cmd":"conference.remove","participant":"p1"})");
		// Without a line the "account" key is left out altogether; an empty string there would
		// fail the comparison.
		QTest::newRow("voicemail, default line") << Action([](CoreBridge &b) { b.callVoicemail(); })
							 << QByteArray(R"({"cmd":"voicemail.call"})");
		QTest::newRow("voicemail on a line") << Action([](CoreBridge &b) { b.callVoicemail(QStringLiteral("a2")); })
						     << QByteArray(R"({"cmd":"voicemail.call","account":"a2"})");
		// No "audio.mic" event has come in, so the bridge has no name to send. The "unmute
		// refused" row of failureNotices_data() emits that event first and does get a command.
		QTest::newRow("unmute without a microphone name") << Action([](CoreBridge &b) { b.unmuteMic(); }) << QByteArray();
	}
	void commands()
	{
		QFETCH(Action, action);
		QFETCH(QByteArray, sent);
		// Taken after init(), so commands sent while the bridge started are not counted.
		const int from = sentCount();
		action(b());
		settleBridge();
		const QList<QJsonObject> got = sentWithoutIds(from);
		// Returns early because first() below needs a non-empty list.
		if (sent.isEmpty()) {
			QCOMPARE(got.size(), 0);
			return;
		}
		// A failed QCOMPARE returns from the test, so first() is not reached with an empty list.
		QCOMPARE(got.size(), 1);
		// Key order does not matter to this comparison, but a missing, extra or differently typed
		// value fails it.
		QCOMPARE(got.first(), QJsonDocument::fromJson(sent).object());
	}

	void failureNotices_data()
	{
		QTest::addColumn<Action>("action");
		QTest::addColumn<QString>("cmd");
		QTest::addColumn<QString>("error");
		QTest::addColumn<QString>("notice");
		const Action transfer([](CoreBridge &b) { b.transfer(QStringLiteral("c1"), QStringLiteral("204")); });
		const Action voicemail([](CoreBridge &b) { b.callVoicemail(); });
		QTest::newRow("transfer") << transfer << "call.transfer" << "no_call" << "Transfer failed.";
		QTest::newRow("remove participant") << Action([](CoreBridge &b) { b.removeParticipant(QStringLiteral("p")); })
						    << "conference.remove" << "not_found" << "Could not remove that person.";
		QTest::newRow("merge beyond the mixer") << Action([](CoreBridge &b) { b.mergeCalls(); }) << "conference.merge"
							<< "too_many_calls" << "A conference on this computer holds at most 16 calls.";
		QTest::newRow("add beyond the mixer") << Action([](CoreBridge &b) { b.addToConference(QStringLiteral("c1")); })
						      << "conference.add" << "too_many_calls"
						      << "A conference on this computer holds at most 16 calls.";
		// This row and the next send the same command; the core's error code alone selects the
		// text.
		QTest::newRow("voicemail without line") << voicemail << "voicemail.call" << "no_account" << "No line is connected.";
		QTest::newRow("voicemail other") << voicemail << "voicemail.call" << "invalid" << "Voicemail can't be called.";
		QTest::newRow("unmute refused")
			<< Action([](CoreBridge &b) {
				   // The microphone must be known before unmuteMic() sends anything, so the event
				   // is emitted and settled first. The test runs the action twice, and the event
				   // is repeated with it.
				   fakecore::emitRaw(R"({"ev":"audio.mic","name":"alsa_input.usb","description":"USB","muted":true})");
				   settleBridge();
				   b.unmuteMic();
			   })
			<< "audio.unmute" << "failed"
			<< "The system didn't let Orvane Kiv unmute the microphone. Use the mute key on the keyboard or the "
			   "headset, or the system's sound settings.";
		// The core's error code appears in the text itself. No line is added here, yet dialWith()
		// must still send the command for the scripted error to come back.
		QTest::newRow("dial refused") << Action([](CoreBridge &b) { b.dialWith(QStringLiteral("42"), QString(), QString()); })
					      << "call.dial" << "no_account" << "Could not place the call (no_account).";
	}
	void failureNotices()
	{
		QFETCH(Action, action);
		QFETCH(QString, cmd);
		QFETCH(QString, error);
		QFETCH(QString, notice);
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		action(b());
		settleBridge();
		QCOMPARE(notices.size(), 0); /* success says nothing */
		// Scripted only after the first run, so the same action succeeds once and then fails.
		fakecore::script(cmd, fakecore::failed(error));
		action(b());
		settleBridge();
		// The spy is not cleared between the runs; as it held 0 after the first, this one notice
		// belongs to the failure.
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices.first().first().toString(), notice);
		// Only the unmute row has a name to check: the command must carry the one from the
		// "audio.mic" event. Both runs sent the command, and last() takes the refused one.
		if (cmd == QLatin1String("audio.unmute"))
			QCOMPARE(sentNamed(cmd).last().value(QStringLiteral("name")).toString(), QStringLiteral("alsa_input.usb"));
	}

	/* One refresh on the reply and one 600 ms after sending. */
	void holdRefreshesTheListTwice()
	{
		const int from = sentCount();
		b().setHold(QStringLiteral("c1"), true);
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("call.hold"), from).size(), 1);
		QCOMPARE(sentNamed(QStringLiteral("call.hold"), from).first().value(QStringLiteral("hold")).toBool(), true);
		// Holds only while settling takes less than the 600 ms after which the second refresh is
		// due.
		QCOMPARE(sentNamed(QStringLiteral("call.list"), from).size(), 1);
		QTRY_COMPARE_WITH_TIMEOUT(sentNamed(QStringLiteral("call.list"), from).size(), 2, 2000);
		// Leaves time for an unwanted third refresh to show up before the count is checked again.
		QTest::qWait(100);
		QCOMPARE(sentNamed(QStringLiteral("call.list"), from).size(), 2);
	}

	void muteFlagOnlyAfterSuccess()
	{
		// The call needs a row in the model, since the flag is read from that row.
		emitAndSettle(R"({"ev":"call.state","call":"c1","state":"established","dir":"out","peer":"sip:1@h","account":"a1"})");
		fakecore::script(QStringLiteral("call.mute"), fakecore::failed(QStringLiteral("no_call")));
		b().setMute(QStringLiteral("c1"), true);
		settleBridge();
		// After a refusal the key must be absent, not merely false.
		QVERIFY(!b().calls()->objectById(QStringLiteral("c1")).contains(QStringLiteral("muted")));
		fakecore::script(QStringLiteral("call.mute"), fakecore::ok());
		b().setMute(QStringLiteral("c1"), true);
		settleBridge();
		QCOMPARE(b().calls()->objectById(QStringLiteral("c1")).value(QStringLiteral("muted")).toBool(), true);
	}

	void dialTargets_data()
	{
		QTest::addColumn<QString>("target");
		QTest::addColumn<QString>("sent");
		// Blanks alone leave an empty target, for which neither a dial nor a caller ID query may
		// be sent.
		QTest::newRow("blanks only") << "  \t " << "";
		QTest::newRow("blanks around and between") << " 514 555 1234 " << "5145551234";
		QTest::newRow("feature code") << "*67" << "*67";
	}
	void dialTargets()
	{
		QFETCH(QString, target);
		QFETCH(QString, sent);
		// With a line present, a count of 0 below can only come from the target and not from a
		// missing line.
		addLine(QStringLiteral("a1"));
		const int from = sentCount();
		b().dial(target);
		settleBridge();
		const QList<QJsonObject> dials = sentNamed(QStringLiteral("call.dial"), from);
		QCOMPARE(dials.size(), sent.isEmpty() ? 0 : 1);
		// Each accepted dial also asks the core once for a caller ID suggestion; a rejected target
		// must not.
		QCOMPARE(sentNamed(QStringLiteral("caller_id.suggest"), from).size(), sent.isEmpty() ? 0 : 1);
		if (!sent.isEmpty())
			QCOMPARE(dials.first().value(QStringLiteral("to")).toString(), sent);
	}

	void dialWithoutALine()
	{
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		const int from = sentCount();
		b().featureCode(QStringLiteral("*72"));
		b().takeCallHere();
		settleBridge();
		// Both calls must stop in the bridge, before any command; each gives its own notice, hence
		// two.
		QCOMPARE(namesFrom(from), QStringList());
		QCOMPARE(notices.size(), 2);
		QCOMPARE(notices.first().first().toString(), QStringLiteral("No line is set up."));
	}

	void takeCallHereDialsStarElevenOnTheLine()
	{
		addLine(QStringLiteral("a1"));
		addLine(QStringLiteral("a2"));
		const int from = sentCount();
		b().takeCallHere(QStringLiteral("a2"));
		settleBridge();
		// Dialling may send other commands too, such as the caller ID query, so only the last one
		// is compared.
		QCOMPARE(sentWithoutIds(from).last(), obj(R"({"cmd":"call.dial","to":"*11","account":"a2"})"));
	}

	/* The number is dialled 400 ms after the hang-up, on the call's line while
	 * its row exists, on the default line once it has gone. */
	void callBackFrom_data()
	{
		QTest::addColumn<bool>("rowKnown");
		QTest::newRow("row present") << true;
		QTest::newRow("row gone") << false;
	}
	void callBackFrom()
	{
		QFETCH(bool, rowKnown);
		addLine(QStringLiteral("a1"));
		addLine(QStringLiteral("a2"));
		if (rowKnown)
			emitAndSettle(R"({"ev":"call.state","call":"c1","state":"established","dir":"out","peer":"sip:*98@h","account":"a2"})");
		const int from = sentCount();
		b().callBackFrom(QStringLiteral("c1"), QStringLiteral("5145550100"));
		settleBridge();
		// Checked before the delay has run out: only the hang-up may be out by now.
		QCOMPARE(namesFrom(from), QStringList{QStringLiteral("call.hangup")});
		QTRY_COMPARE_WITH_TIMEOUT(sentNamed(QStringLiteral("call.dial"), from).size(), 1, 2000);
		const QJsonObject dial = sentNamed(QStringLiteral("call.dial"), from).first();
		QCOMPARE(dial.value(QStringLiteral("to")).toString(), QStringLiteral("5145550100"));
		// With the row gone, the expected account is empty. A missing key reads as an empty string
		// too, so this also accepts a command without "account".
		QCOMPARE(dial.value(QStringLiteral("account")).toString(), rowKnown ? QStringLiteral("a2") : QString());
	}

	void reportAudioOncePerCall()
	{
		// A fixed clock makes the times in the report predictable. It has to be set before the
		// call is established, because the call's start is taken from it.
		b().setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
		QSignalSpy reports(env.b.get(), &CoreBridge::audioReportsChanged);
		b().reportAudio(QStringLiteral("nope"));
		// An unknown call id must not produce a report.
		QCOMPARE(reports.size(), 0);
		emitAndSettle(R"({"ev":"call.state","call":"c1","state":"established","dir":"out","peer":"sip:204@h","account":"a1"})");
		b().reportAudio(QStringLiteral("c1"));
		// Moving the clock tells the two reports apart: had the second replaced the first, the
		// text would say 09:09:09. It also sets the call's end: 32949 s into the day less 18367 s
		// gives the 14582 s expected below.
		b().setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(9, 9, 9)); });
		b().reportAudio(QStringLiteral("c1"));
		QCOMPARE(reports.size(), 1);
		QVERIFY(b().audioReported(QStringLiteral("c1")));
		QVERIFY(!b().audioReported(QStringLiteral("c2")));

		/* No statistics arrived: every worst value is "-" and the last sample "{}". */
		QSignalSpy ready(env.b.get(), &CoreBridge::audioReportReady);
		emitAndSettle(R"({"ev":"call.state","call":"c1","state":"ended","dir":"out","peer":"sip:204@h","account":"a1","code":200})");
		// The mark goes as soon as the call ends, while the finished text may follow later, hence
		// the wait below.
		QVERIFY(!b().audioReported(QStringLiteral("c1")));
		QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 3000);
		const QString text = ready.first().first().toString();
		/* Reported at 05:06:07; on the bridge's clock the call ran from 05:06:07 to 09:09:09. */
		QVERIFY2(text.startsWith(QLatin1String("Poor audio reported by the user: call with sip:204@h at 2026-03-04 05:06:07, 14582s\n")),
			 qPrintable(text));
		QVERIFY2(text.endsWith(QLatin1String("worst MOS -, loss - %, jitter - ms, RTT - ms, buffer - ms\nlast: {}")),
			 qPrintable(text));
	}

	void elsewhereDeviceLabel_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("label");
		// For the kinds desk, android and web the label is fixed and a given name is ignored, as
		// "Yealink" is here. Other kinds show the name, or "another device" when it is empty.
		QTest::newRow("desk") << "desk" << "Yealink" << "the desk phone";
		QTest::newRow("android") << "android" << "" << "Android";
		QTest::newRow("web") << "web" << "x" << "the web";
		QTest::newRow("other with name") << "ios" << "Marie's iPhone" << "Marie's iPhone";
		QTest::newRow("other without name") << "ios" << "" << "another device";
		QTest::newRow("no kind") << "" << "" << "another device";
	}
	void elsewhereDeviceLabel()
	{
		QFETCH(QString, kind);
		QFETCH(QString, name);
		QFETCH(QString, label);
		// Both keys are present in the map in every row, so "no name" is tested as an empty
		// string.
		QCOMPARE(b().elsewhereDeviceLabel({{QStringLiteral("kind"), kind}, {QStringLiteral("name"), name}}), label);
	}
};

// The test class with Q_OBJECT is defined in a .cpp file, so the moc output for it has to be
// included after the class, as the last line does.
QTTESTS_MAIN(TstCoreBridgeActions)
#include "tst_corebridge_actions.moc"
