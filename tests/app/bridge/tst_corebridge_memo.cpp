/**
 * @file tst_corebridge_memo.cpp  Voice clips and notes, spam marks and place
 * labels against fakecore: when a clip is asked for, which numbers are worth
 * saving, which clip belongs to a history row, the spam keys and reports, and
 * the batching of place lookups.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

namespace {

// The extra text is spliced in raw before the closing brace, so it has to begin with a comma, as
// in ,"elsewhere":true. The did is the same for every call built here, and
// markSpamTakesFirstHistoryRow() reads it back from the spam report.
QByteArray callEvent(const QString &call, const QString &state, const QString &dir, const QString &number,
		     const QString &extra = QString())
{
	return QStringLiteral(R"({"ev":"call.state","call":"%1","state":"%2","dir":"%3","peer":"sip:%4@example.net","account":"acc1","did":"5145550000"%5})")
		.arg(call, state, dir, number, extra)
		.toUtf8();
}

// The two flags go in as bare JSON booleans, without quotes. The voicemail number is fixed at
// 5145550999, which is the number the "voicemail" row of the capture test dials.
QByteArray memoSettings(bool allowed, bool record)
{
	return QStringLiteral(R"({"ev":"settings.changed","settings":{"calls.memo_allowed":{"v":%1},"calls.memo_record":{"v":%2},"voicemail.number":{"v":"5145550999"}}})")
		.arg(allowed ? "true" : "false", record ? "true" : "false")
		.toUtf8();
}

}

// A test scripts the core's answers, feeds events to the bridge, then checks both sides: the
// commands the bridge sent and the state or signals it shows. An answer must be scripted before
// the event or call that makes the bridge ask for it.
class TstCoreBridgeMemo : public QObject
{
	Q_OBJECT

	BridgeCase env;

	// Kept apart from init() and called first in each test. By then the ready announcement has
	// been switched off, which has to happen before the bridge starts.
	void start() { env.startBridge(); }

	void memoList(const char *data)
	{
		// The event carries no data: it makes the bridge ask for memo.list, and the answer
		// scripted here fills its clips and notes. With the two lines swapped, the bridge would
		// read whatever answer was there before.
		fakecore::script(QStringLiteral("memo.list"), fakecore::ok(obj(data)));
		emitAndSettle(R"({"ev":"memo.changed"})");
	}

private slots:
	// Qt Test runs init() and cleanup() around every test function, and around every row of a
	// data-driven one, so no clip, mark or setting passes from one row to the next.
	void init()
	{
		env.setUp();
		fakecore::setAnnounceReady(false);
	}

	void cleanup() { env.tearDown(); }

	// Qt Test pairs this table with the test of the same name without the _data suffix. Only the
	// first two rows expect a capture; each of the others breaks one condition.
	void captureOnlyForUnknownNumbers_data()
	{
		QTest::addColumn<bool>("allowed");
		QTest::addColumn<bool>("record");
		QTest::addColumn<QString>("dir");
		QTest::addColumn<QString>("number");
		QTest::addColumn<bool>("captured");
		QTest::newRow("unknown") << true << true << "in" << "5145550100" << true;
		// Seven digits is the shortest number captured here, and the next row, one digit shorter,
		// falls below the limit. This call is outgoing, so the direction doesn't matter either.
		QTest::newRow("seven digits") << true << true << "out" << "5550100" << true;
		QTest::newRow("six digits") << true << true << "in" << "555010" << false;
		QTest::newRow("extension") << true << true << "in" << "204" << false;
		// The contact is stored as "+1 438 555 0123" and the call shows 4385550123. They have to
		// match despite the spaces and the country code, or a known person would be recorded.
		QTest::newRow("contact") << true << true << "in" << "4385550123" << false;
		QTest::newRow("not allowed") << false << true << "in" << "5145550100" << false;
		QTest::newRow("not wanted") << true << false << "in" << "5145550100" << false;
		// Long enough and in no contact, this number is left out only because the settings name it
		// as the voicemail number.
		QTest::newRow("voicemail") << true << true << "out" << "5145550999" << false;
	}
	void captureOnlyForUnknownNumbers()
	{
		QFETCH(bool, allowed);
		QFETCH(bool, record);
		QFETCH(QString, dir);
		QFETCH(QString, number);
		QFETCH(bool, captured);
		start();
		// Settings and contacts go in before the call, so that the bridge already knows them when
		// it decides whether to ask for a clip.
		emitAndSettle(memoSettings(allowed, record));
		emitAndSettle(R"({"ev":"contacts.changed","contacts":[{"id":"k","name":"Known","phones":[{"number":"+1 438 555 0123"}]}]})");
		emitAndSettle(callEvent("c1", "early", dir, number));
		emitAndSettle(callEvent("c1", "established", dir, number));
		// The established state is repeated on purpose: a call may report it more than once, and a
		// second memo.capture would ask for the same clip again. The count below must stay at 1.
		emitAndSettle(callEvent("c1", "established", dir, number));
		const QList<QJsonObject> sent = sentNamed(QStringLiteral("memo.capture"));
		QCOMPARE(sent.size(), captured ? 1 : 0);
		if (captured) {
			QCOMPARE(sent.first().value(QStringLiteral("call")).toString(), QStringLiteral("c1"));
			// The number goes out as it stands in the peer address, with no country code added.
			QCOMPARE(sent.first().value(QStringLiteral("number")).toString(), number);
		}
	}

	// The list draws on calls, clips and notes, and names each number once. Contacts, short
	// numbers and numbers the user dismissed stay out of it.
	void numbersWorthSaving()
	{
		start();
		emitAndSettle(R"({"ev":"contacts.changed","contacts":[{"id":"k","name":"Known","phones":[{"number":"5145550500"}]}]})");
		emitAndSettle(R"({"ev":"call.dnd","peer":"sip:4385550001@x","at":1})");
		emitAndSettle(callEvent("o", "ended", "out", "5145550199"));
		// An incoming call that ended without being established isn't offered, so 5145550300 is
		// missing from the expected list. The next call also ends at once, but it was taken
		// elsewhere and does count.
		emitAndSettle(callEvent("m", "ended", "in", "5145550300"));
		emitAndSettle(callEvent("e", "ended", "in", "5145550400", QStringLiteral(R"(,"elsewhere":true)")));
		// Two more that must not appear: an extension of three digits, and a number that belongs
		// to the contact added above.
		emitAndSettle(callEvent("x", "ended", "out", "204"));
		emitAndSettle(callEvent("k", "ended", "out", "5145550500"));
		// Clip k2 has the number of call "o" written another way, so 5145550199 must be listed
		// once. The notes are given with 0700 before 0600, to show that the result doesn't follow
		// their order here.
		memoList(R"({"clips":[{"id":"k1","number":"4385550001","at":10},{"id":"k2","number":"+1 514 555 0199","at":20}],
			 "notes":[{"number":"5145550700","text":"x"},{"number":"5145550600","text":"plumber"}]})");
		// The call taken elsewhere came after the outgoing one and stands before it, so calls run
		// newest first. The numbers known only from notes come last, in ascending order:
		// 5145550600, then 5145550700.
		QCOMPARE(env.b->memoToSave(),
			 QStringList({"5145550400", "5145550199", "4385550001", "5145550600", "5145550700"}));

		QSignalSpy memo(env.b.get(), &CoreBridge::memoChanged);
		// Dismissing compares numbers, not texts: "514-555-0199" removes 5145550199. The second,
		// identical call removes nothing more, yet it still emits memoChanged and adds an entry,
		// hence three signals and three stored texts.
		env.b->memoDismiss(QStringLiteral("514-555-0199"));
		env.b->memoDismiss(QStringLiteral("514-555-0199"));
		env.b->memoDismiss(QStringLiteral("+1 438 555 0001"));
		QCOMPARE(memo.size(), 3);
		QCOMPARE(env.b->memoToSave(), QStringList({"5145550400", "5145550600", "5145550700"}));
		/* The dismissed list survives a restart, in the order dismissed. */
		env.b.reset();
		// A separate QSettings object reads the list once the bridge is destroyed, so the values
		// come from the settings and not from the bridge's memory. The texts are kept as typed,
		// with their hyphens and country code.
		QCOMPARE(QSettings(env.home->configFile(), QSettings::IniFormat).value(QStringLiteral("memo/dismissed")).toStringList(),
			 QStringList({"514-555-0199", "514-555-0199", "+1 438 555 0001"}));
	}

	// Covers lookups by number, where the spelling of a number must not matter, and then which
	// edits of a note are worth a command.
	void clipsAndNotesOfNumbers()
	{
		start();
		// Clips "old" and "new" belong to one number written two ways, and clip "n" has no number
		// but the latest time. In the note texts the fourth character decides the order: a hyphen
		// sorts before the digit 5, so "514-555-0100" comes first.
		memoList(R"({"clips":[{"id":"old","number":"5145550100","call":"c0","at":5},{"id":"new","number":"+1 (514) 555-0100","call":"c9","at":50},{"id":"n","number":"","at":60}],
			 "notes":[{"number":"514-555-0100","text":"first"},{"number":"5145550100","text":"later"},{"number":"5145550100","text":"wins"},
				  {"number":"bob","text":"the plumber"}]})");
		// Both clips match once the dots, brackets and country code are set aside, and the later
		// one wins: 50 against 5.
		QCOMPARE(env.b->memoClipFor(QStringLiteral("514.555.0100")).value(QStringLiteral("id")).toString(), QStringLiteral("new"));
		// An empty number must not find clip "n", whose number is empty too. Otherwise a caller
		// without a number would be shown someone else's recording.
		QVERIFY(env.b->memoClipFor(QString()).isEmpty());
		QVERIFY(env.b->memoClipFor(QStringLiteral("999")).isEmpty());
		/* "514-555-0100" comes before "5145550100" among the number texts. */
		QCOMPARE(env.b->memoNoteFor(QStringLiteral("+15145550100")), QStringLiteral("first"));
		QCOMPARE(env.b->memoNoteFor(QStringLiteral("abc")), QString());
		/* A caller known by a SIP name keeps the note typed for them. */
		QCOMPARE(env.b->memoNoteFor(QStringLiteral("bob")), QStringLiteral("the plumber"));
		// For a SIP address only the user part counts, and its case is ignored: "Bob" finds the
		// note typed for "bob".
		QCOMPARE(env.b->memoNoteFor(QStringLiteral("sip:Bob@pbx.example")), QStringLiteral("the plumber"));
		// A name has to match as a whole, so "bobby" doesn't pick up the note of "bob".
		QCOMPARE(env.b->memoNoteFor(QStringLiteral("bobby")), QString());
		QCOMPARE(env.b->memoNoteFor(QStringLiteral("   ")), QString());

		// Remembers how long the command log is, so that sentNamed() below counts only what the
		// edits send.
		const int from = int(fakecore::commands().size());
		// Five edits, two commands. The text is trimmed and compared with the note in place: "
		// first " equals "first" and sends nothing, " changed " differs, an empty text clears the
		// note, blanks for a number without a note change nothing, and "the plumber " equals what
		// "bob" already has.
		env.b->setMemoNote(QStringLiteral("514-555-0100"), QStringLiteral("  first "));
		env.b->setMemoNote(QStringLiteral("514-555-0100"), QStringLiteral(" changed "));
		env.b->setMemoNote(QStringLiteral("514-555-0100"), QString());
		env.b->setMemoNote(QStringLiteral("4385550000"), QStringLiteral("   "));
		env.b->setMemoNote(QStringLiteral("bob"), QStringLiteral("the plumber "));
		settleBridge();
		const QList<QJsonObject> notes = sentNamed(QStringLiteral("memo.note"), from);
		QCOMPARE(notes.size(), 2);
		QCOMPARE(notes[0].value(QStringLiteral("text")).toString(), QStringLiteral("changed"));
		// Clearing a note sends an empty text under the same command, with the number as the user
		// typed it.
		QCOMPARE(notes[1].value(QStringLiteral("text")).toString(), QString());
		QCOMPARE(notes[1].value(QStringLiteral("number")).toString(), QStringLiteral("514-555-0100"));
	}

	// A local row finds its clip through the id of its call. A row of the server's log names its
	// clips itself, and falls back on the call id only while it is pending.
	void clipOfHistoryRow()
	{
		start();
		emitAndSettle(callEvent("c1", "ended", "out", "5145550100"));
		emitAndSettle(R"({"ev":"call.dnd","peer":"sip:5145550100@x","at":5})");
		// The refused call arrived last and takes row 0, so the row of c1 is at index 1. Its id is
		// read from the history instead of being written out, because the test doesn't set the
		// time of that call.
		const QString localId = env.b->history()->rows().at(1).value(QStringLiteral("id")).toString();
		// Clip "kd" is a trap: its call id "dnd" is also how the id of the refused row begins, so
		// a plain match on that first part would find it.
		memoList(R"({"clips":[{"id":"k1","call":"c1","at":1},{"id":"k2","call":"c2","at":2},{"id":"k3","call":"c3","at":3},{"id":"kd","call":"dnd","at":4}]})");
		QCOMPARE(env.b->memoClipOfCall(localId).value(QStringLiteral("id")).toString(), QStringLiteral("k1"));
		/* A refused call had no audio, whatever the index holds. */
		QVERIFY(env.b->memoClipOfCall(QStringLiteral("dnd:5:5145550100")).isEmpty());

		// The server says that this device is "me". Its four rows cover a list of clips from two
		// devices, a pending row, a finished row without clips, and an id shaped like a local one.
		fakecore::script(QStringLiteral("calllog.list"), fakecore::ok(obj(R"({"device":"me","enabled":true,"older":true,"entries":[
 {"id":"s1","call":"zz","clips":[{"device":"me","clip":"k0"},{"device":"me","clip":"k2"},{"device":"desk","clip":"k3"}]},
 {"id":"s2","call":"c3","pending":true},
 {"id":"s3","call":"c3"},
 {"id":"c2:77","call":"c2"}]})")));
		emitAndSettle(R"({"ev":"calllog.changed"})");
		QVERIFY(env.b->callLogEnabled());
		// The clips of s1 are tried in turn. k0 isn't in the local index, k2 is from this device
		// and is indexed, so k2 is the answer. k3 is indexed as well, but the row names it as a
		// clip of "desk".
		QCOMPARE(env.b->memoClipOfCall(QStringLiteral("s1")).value(QStringLiteral("id")).toString(), QStringLiteral("k2"));
		// A pending row has no clip list yet, so its call id c3 leads to k3. The next row has the
		// same call id but isn't pending, and there the missing list means that it has no clip.
		QCOMPARE(env.b->memoClipOfCall(QStringLiteral("s2")).value(QStringLiteral("id")).toString(), QStringLiteral("k3"));
		QVERIFY(env.b->memoClipOfCall(QStringLiteral("s3")).isEmpty());
		/* A server id that looks like a local one is still a server row. */
		QVERIFY(env.b->memoClipOfCall(QStringLiteral("c2:77")).isEmpty());
		/* Local rows keep working while the server view is shown. */
		QCOMPARE(env.b->memoClipOfCall(localId).value(QStringLiteral("id")).toString(), QStringLiteral("k1"));
		// Showing the server's log must not change the answer for a refused call.
		QVERIFY(env.b->memoClipOfCall(QStringLiteral("dnd:5:5145550100")).isEmpty());
	}

	// Both plays fail, which shows that an error is reported for each and leaves no clip marked as
	// playing. Only the playback events of the core change memoPlaying() here.
	void playback()
	{
		start();
		fakecore::script(QStringLiteral("memo.play"), fakecore::failed(QStringLiteral("not_found")));
		QSignalSpy notice(env.b.get(), &CoreBridge::notice);
		QSignalSpy playing(env.b.get(), &CoreBridge::memoPlayingChanged);
		env.b->playMemo(QStringLiteral("k1"), QStringLiteral("me"));
		// With no voices named, the bridge uses its own setting, memoVoices(), which is "both"
		// here. The play above names "me", and that goes out unchanged.
		env.b->playMemo(QStringLiteral("k1"), QString());
		env.b->stopMemo();
		env.b->deleteMemo(QStringLiteral("k1"));
		settleBridge();
		QCOMPARE(env.b->memoVoices(), QStringLiteral("both"));
		const QList<QJsonObject> plays = sentNamed(QStringLiteral("memo.play"));
		QCOMPARE(plays[0].value(QStringLiteral("voices")).toString(), QStringLiteral("me"));
		QCOMPARE(plays[1].value(QStringLiteral("voices")).toString(), QStringLiteral("both"));
		// One message for each refused play, the second included, although both are for the same
		// clip.
		QCOMPARE(notice.size(), 2);
		QCOMPARE(notice.first().first().toString(), QStringLiteral("This recording can't be played."));
		QCOMPARE(sentNamed(QStringLiteral("memo.stop")).size(), 1);
		QCOMPARE(sentNamed(QStringLiteral("memo.delete")).first().value(QStringLiteral("clip")).toString(), QStringLiteral("k1"));
		// A clip counts as playing when the core says so, not when it is asked for, so after two
		// failed plays this is still empty.
		QCOMPARE(env.b->memoPlaying(), QString());
		emitAndSettle(R"({"ev":"memo.playback","clip":"k1","state":"playing"})");
		QCOMPARE(env.b->memoPlaying(), QStringLiteral("k1"));
		emitAndSettle(R"({"ev":"memo.playback","clip":"k1","state":"done"})");
		QCOMPARE(env.b->memoPlaying(), QString());
		// The spy was set before the first play, so the four signals cover the failed plays and
		// the stop as well as the two playback events.
		QCOMPARE(playing.size(), 4);
	}

	// The key is what numbers are compared by. Ten digits get a leading 1, so (514) 555-1234
	// becomes 15145551234, the same key as its +1 form; the other lengths in the table keep their
	// digits as they are.
	void spamKeys_data()
	{
		QTest::addColumn<QString>("number");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("spam");
		QTest::addColumn<bool>("reportable");
		QTest::newRow("mine punctuated") << "(514) 555-1234" << "15145551234" << "mine" << true;
		QTest::newRow("mine e164") << "+1 514 555 1234" << "15145551234" << "mine" << true;
		QTest::newRow("confirmed") << "438-555-0000" << "14385550000" << "confirmed" << true;
		// This number is in both lists of the scripted answer, with and without spaces. The user's
		// own mark takes precedence over the confirmed list.
		QTest::newRow("both lists: mine") << "5145552222" << "15145552222" << "mine" << true;
		// 123456 is in the confirmed list below, yet it is never shown as spam: a number this
		// short may be an extension or a service code.
		QTest::newRow("six digits never") << "123456" << "123456" << "" << false;
		// One digit under the limit for a report. The ten-digit rows above can be reported, and
		// this one can't.
		QTest::newRow("nine digits") << "514555123" << "514555123" << "" << false;
		// Eleven digits that don't start with 1 are kept whole and can still be reported. The key
		// must not be cut to its last ten digits, or it would match 5145551234.
		QTest::newRow("eleven not one") << "25145551234" << "25145551234" << "" << true;
		QTest::newRow("sip text") << "sip:5145551234@x" << "15145551234" << "mine" << true;
		QTest::newRow("empty") << "" << "" << "" << false;
	}
	void spamKeys()
	{
		QFETCH(QString, number);
		QFETCH(QString, key);
		QFETCH(QString, spam);
		QFETCH(bool, reportable);
		start();
		fakecore::script(QStringLiteral("spam.list"), fakecore::ok(obj(R"({
 "mine":[{"number":"+1 514 555 1234","ref":"R1"},{"number":"5145552222"}],
 "confirmed":[{"number":"4385550000","label":"Scam"},{"number":"123456","label":"short"},{"number":"514 555 2222","label":"x"}]})")));
		QSignalSpy changed(env.b.get(), &CoreBridge::spamChanged);
		emitAndSettle(R"({"ev":"spam.changed"})");
		// One event gives one signal, although the answer replaces both lists.
		QCOMPARE(changed.size(), 1);
		QCOMPARE(CoreBridge::spamNumberKey(number), key);
		QCOMPARE(env.b->spamOf(number), spam);
		QCOMPARE(env.b->spamReportable(number), reportable);
	}

	// A report describes the call it is about with data from the newest history row of that
	// number. Without such a row, those fields are left out.
	void markSpamTakesFirstHistoryRow()
	{
		start();
		const QString number = QStringLiteral("+1 514 555 0100");
		// Sent while the history is still empty, so there is no call to describe. The note is
		// trimmed before it goes out.
		env.b->markSpam(number, QStringLiteral("  robocall "), QString());
		emitAndSettle(callEvent("c1", "ended", "in", "5145550100"));
		// Two rows now exist for the number. The outgoing one is the newer, so the second report
		// must say "out" and not "in".
		emitAndSettle(callEvent("c2", "ended", "out", "5145550100"));
		env.b->markSpam(number, QString(), QStringLiteral("k1"));
		env.b->unmarkSpam(number);
		settleBridge();
		const QList<QJsonObject> marks = sentNamed(QStringLiteral("spam.mark"));
		QCOMPARE(marks.size(), 2);
		// These fields must be absent, not empty or zero, since a duration of 0 would read as a
		// real call that wasn't answered.
		for (const char *absent : {"direction", "call_at", "duration", "did", "clip"})
			QVERIFY2(!marks[0].contains(QLatin1String(absent)), absent);
		QCOMPARE(marks[0].value(QStringLiteral("note")).toString(), QStringLiteral("robocall"));
		// Spam reports name the platform as "desktop", unlike suggestions, which give the
		// operating system.
		QCOMPARE(marks[0].value(QStringLiteral("platform")).toString(), QStringLiteral("desktop"));
		QCOMPARE(marks[0].value(QStringLiteral("app_version")).toString(), QStringLiteral("0.1.92"));
		// The number goes out as it was given, not as the key used to compare numbers.
		QCOMPARE(marks[0].value(QStringLiteral("number")).toString(), number);
		const QJsonObject newest = env.b->history()->rows().first();
		QCOMPARE(marks[1].value(QStringLiteral("direction")).toString(), QStringLiteral("out"));
		QCOMPARE(marks[1].value(QStringLiteral("call_at")), newest.value(QStringLiteral("started")));
		QCOMPARE(marks[1].value(QStringLiteral("duration")).toInt(), 0);
		QCOMPARE(marks[1].value(QStringLiteral("did")).toString(), QStringLiteral("5145550000"));
		QCOMPARE(marks[1].value(QStringLiteral("clip")).toString(), QStringLiteral("k1"));
		QCOMPARE(sentNamed(QStringLiteral("spam.unmark")).first().value(QStringLiteral("number")).toString(), number);
	}

	// placeOf() answers at once with what it knows and queues the rest, so a list can ask row by
	// row while the bridge sends a single command per turn of the event loop.
	void placesBatchedPerTurn()
	{
		start();
		QSignalSpy changed(env.b.get(), &CoreBridge::placesChanged);
		fakecore::script(QStringLiteral("places.lookup"),
				 fakecore::ok(obj(R"({"places":{"5145550100":{"label":"Montréal"}},"pending":1})")));
		const int from = int(fakecore::commands().size());
		// Five calls leave three numbers to ask for. The empty one is dropped and the repeated
		// 5145550100 counts once, but "514-555-0100" is a different text and is asked for
		// separately.
		for (const char *n : {"5145550100", "", "4185550100", "5145550100", "514-555-0100"})
			QCOMPARE(env.b->placeOf(QLatin1String(n)), QString());
		// Nothing goes out until control returns to the event loop. Sending from within placeOf()
		// would mean one command for each number.
		QCOMPARE(sentNamed(QStringLiteral("places.lookup"), from).size(), 0);
		settleBridge();
		QList<QJsonObject> lookups = sentNamed(QStringLiteral("places.lookup"), from);
		QCOMPARE(lookups.size(), 1);
		QCOMPARE(lookups.first().value(QStringLiteral("numbers")).toArray().toVariantList(),
			 QVariantList({"5145550100", "4185550100", "514-555-0100"}));
		// The revision goes up once for the whole answer, however many numbers it covers, so views
		// read their labels again only once.
		QCOMPARE(env.b->placesRevision(), 1);
		QCOMPARE(changed.size(), 1);
		QCOMPARE(env.b->placeOf(QStringLiteral("5145550100")), QStringLiteral("Montréal"));

		/* The numbers still waiting for a prefix file go out again once it arrives. */
		fakecore::script(QStringLiteral("places.lookup"), fakecore::ok(obj(R"({"places":{},"pending":0})")));
		emitAndSettle(R"({"ev":"places.changed","key":"418"})");
		lookups = sentNamed(QStringLiteral("places.lookup"), from);
		QCOMPARE(lookups.size(), 2);
		// The number already labelled isn't asked for again; only the two that got no label are.
		QCOMPARE(lookups.last().value(QStringLiteral("numbers")).toArray().toVariantList(),
			 QVariantList({"4185550100", "514-555-0100"}));
		// An answer that brings no label leaves the revision alone, so nothing is redrawn for it.
		QCOMPARE(env.b->placesRevision(), 1);
		QCOMPARE(env.b->placeOf(QStringLiteral("4185550100")), QString());
		settleBridge();
		// The empty answer said that nothing is pending, so the number counts as answered. Reading
		// it again just above must not start another lookup.
		QCOMPARE(sentNamed(QStringLiteral("places.lookup"), from).size(), 2);
		// A call.place event without data sends nothing either.
		emitAndSettle(R"({"ev":"call.place"})");
		QCOMPARE(sentNamed(QStringLiteral("places.lookup"), from).size(), 2);
	}

	// Labels depend on the language, so a change of language drops them all and asks again for
	// every number, in one command.
	void languageChangeAsksAgainOnce()
	{
		start();
		// French is set first so that the later switch to English is a real change, whatever
		// language the test machine uses.
		env.b->setLanguageMode(QStringLiteral("fr"));
		settleBridge();
		fakecore::script(QStringLiteral("places.lookup"),
				 fakecore::ok(obj(R"({"places":{"5145550100":{"label":"Montréal"},"4185550100":{"label":"Québec"}},"pending":0})")));
		env.b->placeOf(QStringLiteral("5145550100"));
		env.b->placeOf(QStringLiteral("4185550100"));
		settleBridge();
		QCOMPARE(env.b->placeOf(QStringLiteral("4185550100")), QStringLiteral("Québec"));

		const int revision = env.b->placesRevision();
		const int from = int(fakecore::commands().size());
		fakecore::script(QStringLiteral("places.lookup"),
				 fakecore::ok(obj(R"({"places":{"5145550100":{"label":"Montreal"},"4185550100":{"label":"Quebec City"}},"pending":0})")));
		env.b->setLanguageMode(QStringLiteral("en"));
		// The revision rises within the call itself, before any answer is in, because the old
		// labels are already gone. The lookup goes out on the next turn.
		QCOMPARE(env.b->placesRevision(), revision + 1);
		QCOMPARE(env.b->placeOf(QStringLiteral("4185550100")), QString());
		settleBridge();
		const QList<QJsonObject> lookups = sentNamed(QStringLiteral("places.lookup"), from);
		QCOMPARE(lookups.size(), 1);
		QStringList asked;
		for (const QVariant &v : lookups.first().value(QStringLiteral("numbers")).toArray().toVariantList())
			asked << v.toString();
		// Sorted before comparing, because the order of the numbers in this lookup isn't part of
		// what is tested. Both are asked for, although only one has been read since the switch.
		asked.sort();
		QCOMPARE(asked, QStringList({"4185550100", "5145550100"}));
		QCOMPARE(env.b->placeOf(QStringLiteral("4185550100")), QStringLiteral("Quebec City"));
	}
};

// The class has Q_OBJECT but is declared in a .cpp file, so the moc file has to be included after
// it.
QTTESTS_MAIN(TstCoreBridgeMemo)
#include "tst_corebridge_memo.moc"
