/**
 * @file tst_corebridge_calls.cpp  The call list against fakecore: rows from
 * scripted "call.state" sequences, the ring and call-waiting tones, the
 * failure notices, and the text and number helpers as tables.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

// Builds one "call.state" event as JSON text. The extra text is pasted in just before the closing
// brace, so it must be empty or start with a comma, as in ,"code":200. The peer name is left empty
// and the peer is fixed, which is why the rows checked below show 5145550100.
QByteArray callEvent(const QString &call, const QString &state, const QString &dir = QStringLiteral("in"),
		     const QString &extra = QString())
{
	// The four values go in through one arg() call, which fills all the places in a single pass,
	// so a percent sign inside a value is not taken for another place.
	return QStringLiteral(R"({"ev":"call.state","call":"%1","state":"%2","dir":"%3","peer":"sip:5145550100@example.net","peer_name":"","account":"acc1"%4})")
		.arg(call, state, dir, extra)
		.toUtf8();
}

/* The ring commands sent since @p from, as "ring", "stop", "wait on", "wait off". */
QStringList tones(int from)
{
	// The start index has to be a sentCount() taken before the events under test. Commands other
	// than the two tone ones, such as "call.list", are skipped, so a test can compare the whole
	// list exactly, order included.
	QStringList out;
	for (const QJsonObject &c : fakecore::commandObjects().mid(from)) {
		const QString cmd = c.value(QStringLiteral("cmd")).toString();
		// A command without a "stop" member reads as false and is therefore listed as "ring".
		if (cmd == QLatin1String("audio.ring"))
			out << (c.value(QStringLiteral("stop")).toBool() ? QStringLiteral("stop") : QStringLiteral("ring"));
		else if (cmd == QLatin1String("audio.wait_tone"))
			out << (c.value(QStringLiteral("on")).toBool() ? QStringLiteral("wait on") : QStringLiteral("wait off"));
	}
	return out;
}

}

// Each test plays core events through emitAndSettle() and then reads the bridge's call rows,
// signals or sent commands. Qt Test runs init() and cleanup() around every test function and every
// data row, so the tests can all reuse the ids "c1" and "c2" without seeing each other's calls.
class TstCoreBridgeCalls : public QObject
{
	Q_OBJECT

	BridgeCase env;

private slots:
	void init()
	{
		env.setUp();
		env.startBridge();
	}

	void cleanup() { env.tearDown(); }

	void rowsAndIncomingCall()
	{
		// The spies are made before the first event because a QSignalSpy records only what is
		// emitted after its construction.
		QSignalSpy incoming(env.b.get(), &CoreBridge::incomingCall);
		QSignalSpy inCall(env.b.get(), &CoreBridge::inCallChanged);
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("incoming")));
		// The same incoming event comes twice on purpose: the call must be announced once, and
		// must not get a second row.
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("incoming")));
		emitAndSettle(callEvent(QStringLiteral("c2"), QStringLiteral("outgoing"), QStringLiteral("out")));
		QCOMPARE(incoming.size(), 1);
		QCOMPARE(incoming.first().first().toString(), QStringLiteral("c1"));
		// The signal tells a change between "no call" and "some call", so the second call adds no
		// emission.
		QCOMPARE(inCall.size(), 1);
		QVERIFY(inCall.first().first().toBool());
		const QJsonObject row = env.b->calls()->objectById(QStringLiteral("c1"));
		QCOMPARE(row.value(QStringLiteral("number")).toString(), QStringLiteral("5145550100"));
		QCOMPARE(row.value(QStringLiteral("display")).toString(), QStringLiteral("5145550100"));
		QCOMPARE(row.value(QStringLiteral("voicemail")).toBool(), false);
		QCOMPARE(env.b->calls()->count(), 2);
		QCOMPARE(env.b->ringingCall(), QStringLiteral("c1"));

		/* Established twice (hold and resume): the first time is kept. */
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("established")));
		const double first = env.b->calls()->objectById(QStringLiteral("c1")).value(QStringLiteral("established_at")).toDouble();
		QVERIFY(first > 0);
		// Lets the clock move on, so that a time stamped anew would differ. QCOMPARE takes doubles
		// as equal within about one part in 10^12, which is under 2 ms for a time counted from the
		// epoch; 20 ms is well outside that.
		QTest::qWait(20);
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("established")));
		QCOMPARE(env.b->calls()->objectById(QStringLiteral("c1")).value(QStringLiteral("established_at")).toDouble(), first);
		QCOMPARE(env.b->answeredCall(), QStringLiteral("c1"));
		QCOMPARE(env.b->ringingCall(), QString());

		/* An ended row stays 1500 ms with its state and code, then goes. */
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("ended"), QStringLiteral("in"), QStringLiteral(R"(,"code":200)")));
		emitAndSettle(callEvent(QStringLiteral("c2"), QStringLiteral("ended"), QStringLiteral("out"), QStringLiteral(R"(,"code":487)")));
		// Read straight after the end, while the row is still kept; the start time has to survive
		// the change to "ended".
		QCOMPARE(env.b->calls()->objectById(QStringLiteral("c1")).value(QStringLiteral("state")).toString(), QStringLiteral("ended"));
		QCOMPARE(env.b->calls()->objectById(QStringLiteral("c1")).value(QStringLiteral("established_at")).toDouble(), first);
		// Two emissions over the whole test: true at the first call, false once both have ended.
		QCOMPARE(inCall.size(), 2);
		QVERIFY(!inCall.last().first().toBool());
		// Polls until the rows are gone, with twice the 1500 ms stay as the limit.
		QTRY_COMPARE_WITH_TIMEOUT(env.b->calls()->count(), 0, 3000);
	}

	/* Each "call.state" other than "ended" asks the core for its calls once. */
	void everyStateRefreshesTheList()
	{
		// Taken after the bridge has started, so a "call.list" sent during start-up is not
		// counted.
		const int from = sentCount();
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("incoming")));
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("established")));
		QCOMPARE(sentNamed(QStringLiteral("call.list"), from).size(), 2);
	}

	void ringMatrix()
	{
		/* Ringing alone rings; one established call turns it into the waiting tone;
		 * the end of the established call swaps them back. */
		int from = sentCount();
		// The answered call comes first and must cause no tone itself: the list compared below
		// covers both events and holds just "wait on".
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("established"), QStringLiteral("out")));
		emitAndSettle(callEvent(QStringLiteral("c2"), QStringLiteral("incoming")));
		QCOMPARE(tones(from), QStringList{QStringLiteral("wait on")});
		from = sentCount();
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("ended"), QStringLiteral("out"), QStringLiteral(R"(,"code":200)")));
		// The order matters here: the waiting tone is switched off before the ring starts.
		QCOMPARE(tones(from), (QStringList{QStringLiteral("wait off"), QStringLiteral("ring")}));
		const QJsonObject ring = sentNamed(QStringLiteral("audio.ring"), from).first();
		QVERIFY(ring.value(QStringLiteral("file")).toString().endsWith(QLatin1String("/ringtone.wav")));
		// The index is moved forward before each step, so each comparison sees the commands of
		// that step alone. Answering the last ringing call then gives one "stop" and no further
		// "wait off".
		from = sentCount();
		emitAndSettle(callEvent(QStringLiteral("c2"), QStringLiteral("established")));
		QCOMPARE(tones(from), QStringList{QStringLiteral("stop")});
	}

	void ringWhileTheOtherCallOnlyRingsOut()
	{
		// An outgoing call that is still "ringing" has not been answered, so the incoming one gets
		// the full ring and not the waiting tone.
		const int from = sentCount();
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("ringing"), QStringLiteral("out")));
		emitAndSettle(callEvent(QStringLiteral("c2"), QStringLiteral("incoming")));
		QCOMPARE(tones(from), QStringList{QStringLiteral("ring")});
	}

	/* Do-not-disturb silences both tones; turned off while a call still
	 * rings, the ring starts. */
	void doNotDisturbSilencesBoth()
	{
		emitAndSettle(R"({"ev":"dnd.state","active":true,"mode":"on"})");
		// Counted after do-not-disturb is on. The index is kept for both checks below, so the
		// final list also shows that nothing sounded before the "ring".
		const int from = sentCount();
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("incoming")));
		QCOMPARE(tones(from), QStringList());
		emitAndSettle(R"({"ev":"dnd.state","active":false,"mode":"off"})");
		QCOMPARE(tones(from), QStringList{QStringLiteral("ring")});
	}

	void failureNotices_data()
	{
		QTest::addColumn<QString>("sequence");
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("notice");
		// An empty notice means that no notice may be emitted at all. The first column is the
		// state the call reaches before it ends, which is what separates a call that never got
		// through from one that was already answered.
		QTest::newRow("486 before answer") << "outgoing" << 486 << "Busy";
		QTest::newRow("487 own cancel") << "outgoing" << 487 << "";
		QTest::newRow("503 after establishment") << "established" << 503 << "";
		QTest::newRow("403 on a line not registered")
			<< "outgoing" << 403 << "Your line isn't connected yet. Try again in a moment.";
	}
	void failureNotices()
	{
		QFETCH(QString, sequence);
		QFETCH(int, code);
		QFETCH(QString, notice);
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		emitAndSettle(callEvent(QStringLiteral("c1"), sequence, QStringLiteral("out")));
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("ended"), QStringLiteral("out"),
					QStringLiteral(R"(,"code":%1)").arg(code)));
		// At most one notice for each ended call, and none where the table leaves the text empty.
		QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
		if (!notice.isEmpty())
			QCOMPARE(notices.first().first().toString(), notice);
		// The event carries no reason, so "line_down" is put in the row by the bridge. It can be
		// read here because the ended row is kept for a while.
		if (code == 403)
			QCOMPARE(env.b->calls()->objectById(QStringLiteral("c1")).value(QStringLiteral("reason")).toString(),
				 QStringLiteral("line_down"));
	}

	// The rows fix which source of text wins. "line_down" beats the code, even 486; code 604 keeps
	// its own text although a reason "x" is given; 302 shows the reason it came with; 499 and 702
	// have neither, and get a general text with the code in it.
	void endReason_data()
	{
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("reason");
		QTest::addColumn<QString>("text");
		QTest::newRow("0 no reason") << 0 << "" << "Call ended";
		QTest::newRow("302 with reason") << 302 << "Moved" << "Moved";
		QTest::newRow("499") << 499 << "" << "Call failed (499)";
		QTest::newRow("702") << 702 << "" << "Network or server problem (702)";
		QTest::newRow("604") << 604 << "x" << "Number not found";
		QTest::newRow("701") << 701 << "" << "Call lost: no audio had come in for 30 seconds.";
		QTest::newRow("line down wins") << 486 << "line_down" << "Your line isn't connected yet. Try again in a moment.";
	}
	void endReason()
	{
		QFETCH(int, code);
		QFETCH(QString, reason);
		QFETCH(QString, text);
		QCOMPARE(env.b->endReason(code, reason), text);
	}

	void numberHelpers()
	{
		QCOMPARE(CoreBridge::stripSipScheme(QStringLiteral("sip:5145551234@pbx.example.net")), QStringLiteral("5145551234"));
		QCOMPARE(CoreBridge::stripSipScheme(QStringLiteral("sips:204@h")), QStringLiteral("204"));
		QCOMPARE(CoreBridge::stripSipScheme(QStringLiteral("5145551234")), QStringLiteral("5145551234"));
		// Other schemes are left whole.
		QCOMPARE(CoreBridge::stripSipScheme(QStringLiteral("tel:+15145551234")), QStringLiteral("tel:+15145551234"));
		// The scheme is matched in lower case only, yet the host is still cut off: "SIP:1@h"
		// becomes "SIP:1".
		QCOMPARE(CoreBridge::stripSipScheme(QStringLiteral("SIP:1@h")), QStringLiteral("SIP:1"));
		// An empty text counts as number-like, so callers that need a real number must test for
		// empty themselves.
		QVERIFY(CoreBridge::isNumberLike(QString()));
		QVERIFY(CoreBridge::isNumberLike(QStringLiteral("+1 (514) 555-01.23 *#")));
		QVERIFY(!CoreBridge::isNumberLike(QStringLiteral("Alice")));
		// Spaces, brackets, dashes, the plus sign and the letter x are dropped, while * and # stay
		// because they can be dialled.
		QCOMPARE(CoreBridge::dialableDigits(QStringLiteral("+1 (514) 555-0123 x*9#")), QStringLiteral("15145550123*9#"));
		// Digits of other scripts are kept as they are, neither dropped nor turned into 0 to 9.
		QCOMPARE(CoreBridge::dialableDigits(QStringLiteral("\u0661\u0662")), QStringLiteral("\u0661\u0662"));

		QCOMPARE(env.b->displayFor(QStringLiteral("sip:5145551234@h"), QStringLiteral("Jean Tremblay")), QStringLiteral("Jean Tremblay"));
		// A peer name that is itself a number is not shown as written: "514 555 1234" comes out as
		// 5145551234, without the spaces.
		QCOMPARE(env.b->displayFor(QStringLiteral("sip:5145551234@h"), QStringLiteral("514 555 1234")), QStringLiteral("5145551234"));
	}

	void voicemailCalls()
	{
		const auto vm = [this](const char *dir, const char *peer, const char *name) {
			return env.b->isVoicemailCall(QJsonObject{{QStringLiteral("dir"), QLatin1String(dir)},
								 {QStringLiteral("peer"), QLatin1String(peer)},
								 {QStringLiteral("peer_name"), QLatin1String(name)}});
		};
		// The direction counts as well as the number: the same *98 address is voicemail when
		// called, but not when it calls in. The host plays no part.
		QVERIFY(vm("out", "sip:*98@any.host", ""));
		QVERIFY(!vm("in", "sip:*98@any.host", ""));
		QVERIFY(vm("out", "sip:855@h", ""));
		// An ordinary number can be recognised by its peer name, but the spelling matters: "VOICE
		// MAIL" matches and "Voicemail" does not.
		QVERIFY(vm("out", "sip:4000@h", "VOICE MAIL"));
		QVERIFY(!vm("out", "sip:4000@h", "Voicemail"));
	}

	/* The banner writes the number as the history does, after the name
	   when there is one. */
	void callElsewhereLabel_data()
	{
		QTest::addColumn<QString>("remote");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("label");
		// Ten-digit numbers are formatted, with a leading +1 removed, while a short extension such
		// as 204 stays plain. A name that is only the number in another format is left out, so the
		// number is not shown twice.
		QTest::newRow("name") << "sip:5145550142@h" << "Bob Roy" << "Bob Roy \u00b7 (514) 555-0142";
		QTest::newRow("no name") << "sip:+15145550142@h" << "" << "(514) 555-0142";
		QTest::newRow("name is the number") << "sip:5145550142@h" << "514-555-0142" << "(514) 555-0142";
		QTest::newRow("extension") << "sip:204@h" << "Ann" << "Ann \u00b7 204";
	}
	void callElsewhereLabel()
	{
		QFETCH(QString, remote);
		QFETCH(QString, name);
		QFETCH(QString, label);
		env.b->accounts()->upsert({{QStringLiteral("id"), QStringLiteral("acc1")}});
		// Built as a JSON object rather than pasted text, so names and addresses from the table
		// are escaped correctly.
		emitAndSettle(QJsonDocument(QJsonObject{
					  {QStringLiteral("ev"), QStringLiteral("dialog.state")},
					  {QStringLiteral("account"), QStringLiteral("acc1")},
					  {QStringLiteral("calls"), QJsonArray{QJsonObject{{QStringLiteral("state"), QStringLiteral("confirmed")},
											   {QStringLiteral("remote"), remote},
											   {QStringLiteral("remote_name"), name}}}}})
				      .toJson(QJsonDocument::Compact));
		QCOMPARE(env.b->callElsewhere().value(QStringLiteral("label")).toString(), QString(label));
		emitAndSettle(R"({"ev":"dialog.state","account":"acc1","calls":[]})");
	}

	/* A call's microphone or speaker that fails and comes back: the row
	 * says which device does not work, and which one came back and when
	 * (the call card shows both). Events as "device:error" or
	 * "device:back", the row as "mic speaker back". */
	void audioDevicesOfTheCallRow_data()
	{
		QTest::addColumn<QStringList>("events");
		QTest::addColumn<QString>("row");
		QTest::newRow("none") << QStringList{} << QStringLiteral("false false -");
		QTest::newRow("microphone fails") << QStringList{QStringLiteral("microphone:error")}
						  << QStringLiteral("true false -");
		QTest::newRow("speaker fails") << QStringList{QStringLiteral("speaker:error")}
					       << QStringLiteral("false true -");
		// An error that names no device marks both the microphone and the speaker as failed.
		QTest::newRow("audio could not start") << QStringList{QStringLiteral(":error")}
						       << QStringLiteral("true true -");
		QTest::newRow("microphone back") << QStringList{QStringLiteral("microphone:error"),
								 QStringLiteral("microphone:back")}
						 << QStringLiteral("false false microphone");
		// A new failure clears the earlier "back" note of the same device, so the row never says
		// both at once.
		QTest::newRow("second outage") << QStringList{QStringLiteral("microphone:error"),
							       QStringLiteral("microphone:back"),
							       QStringLiteral("microphone:error")}
					       << QStringLiteral("true false -");
		QTest::newRow("both, speaker back") << QStringList{QStringLiteral("microphone:error"),
								   QStringLiteral("speaker:error"),
								   QStringLiteral("speaker:back")}
						    << QStringLiteral("true false speaker");
		// The third part names another call; the row of "c1" must not change.
		QTest::newRow("other call") << QStringList{QStringLiteral("microphone:error:c9")}
					    << QStringLiteral("false false -");
	}

	void audioDevicesOfTheCallRow()
	{
		QFETCH(QStringList, events);
		QFETCH(QString, row);
		// The call has to exist first, since the audio events are applied to its row.
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("established")));
		// Taken before any event, as the lower bound for the time of the return checked further
		// down.
		const qint64 before = QDateTime::currentMSecsSinceEpoch();
		for (const QString &e : events) {
			// ":error" splits into an empty device and "error", since empty parts are kept;
			// "microphone:error:c9" gives a third part, the call id, which is otherwise "c1".
			const QStringList p = e.split(QLatin1Char(':'));
			const bool error = p[1] == QLatin1String("error");
			QJsonObject ev{{QStringLiteral("ev"), error ? QStringLiteral("call.audio_error")
								    : QStringLiteral("call.audio_restored")},
				       {QStringLiteral("call"), p.size() > 2 ? p[2] : QStringLiteral("c1")}};
			// With no device in the table the member is left out altogether, not sent as an empty
			// text.
			if (!p[0].isEmpty())
				ev.insert(QStringLiteral("device"), p[0]);
			if (error)
				ev.insert(QStringLiteral("reason"), QStringLiteral("device unplugged: Input/output error"));
			emitAndSettle(QJsonDocument(ev).toJson(QJsonDocument::Compact));
		}
		/* a later "call.state" keeps what the row says */
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("established")));

		const QJsonObject r = env.b->calls()->objectById(QStringLiteral("c1"));
		const QString back = r.value(QStringLiteral("audio_back")).toString();
		QCOMPARE(QStringLiteral("%1 %2 %3")
				 .arg(r.value(QStringLiteral("mic_failed")).toBool() ? "true" : "false",
				      r.value(QStringLiteral("speaker_failed")).toBool() ? "true" : "false",
				      back.isEmpty() ? QStringLiteral("-") : back),
			 row);
		if (!back.isEmpty())
			QVERIFY(r.value(QStringLiteral("audio_back_at")).toDouble() >= double(before));
		/* QML sees them as roles of the list */
		const QList<QByteArray> roles = env.b->calls()->roleNames().values();
		// A view reads a row by role name, so a value that is in the row but has no role would not
		// reach QML. The message of a failure is the missing role's name.
		for (const char *role : {"mic_failed", "speaker_failed", "audio_back", "audio_back_at"})
			QVERIFY2(roles.contains(role), role);
		// The event for the unknown call "c9" must not have created a row either.
		QCOMPARE(env.b->calls()->count(), 1);
	}

	void callElsewhereIsEmptyWhileACallIsUp()
	{
		// The call is established before the dialog event arrives, so the bridge already has a
		// call of its own when it hears of the one elsewhere.
		emitAndSettle(callEvent(QStringLiteral("c1"), QStringLiteral("established")));
		emitAndSettle(R"({"ev":"dialog.state","account":"acc1","calls":[{"state":"confirmed","remote":"sip:204@h","remote_name":"204"}]})");
		QVERIFY(env.b->callElsewhere().isEmpty());
	}
};

// The moc output is included after this line because the class with Q_OBJECT is declared in a
// source file, not in a header.
QTTESTS_MAIN(TstCoreBridgeCalls)
#include "tst_corebridge_calls.moc"
