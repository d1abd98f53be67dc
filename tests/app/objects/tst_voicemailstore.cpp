/**
 * @file tst_voicemailstore.cpp  VoicemailStore against fakecore: the page's
 * actions as commands, the "voicemail." events as properties, the refresh
 * triggers and the failures.
 */
#include "objects/VoicemailStore.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

#include <climits>
#include <functional>

namespace {

const QString kId = QStringLiteral("id");

/* The commands the store sent since index @p from, leaving out the bridge's own. */
QList<QJsonObject> storeSent(int from)
{
	// Takes the whole "voicemail." family plus two commands outside it, so a test that compares
	// the result also notices a command nobody expected. An index at the end of the log gives an
	// empty list.
	QList<QJsonObject> out;
	const QList<QJsonObject> all = fakecore::commandObjects();
	for (int i = from; i < all.size(); i++) {
		const QString name = all[i].value(QStringLiteral("cmd")).toString();
		/* "voicemail.get" is the bridge's own reading of the counters. */
		if ((name.startsWith(QLatin1String("voicemail.")) && name != QLatin1String("voicemail.get")) ||
		    name == QLatin1String("call.transfer_to_voicemail") ||
		    name == QLatin1String("caller_id.suggest"))
			out.append(all[i]);
	}
	return out;
}

// Keeps the order, so comparing with a list checks what was sent and in which sequence.
QStringList namesOf(const QList<QJsonObject> &cmds)
{
	QStringList out;
	for (const QJsonObject &c : cmds)
		out << c.value(QStringLiteral("cmd")).toString();
	return out;
}

// Tests lean on the differences: m1 is unread, so playing it also marks it; m2 is already read.
const char *kTwoMessages =
	R"({"ev":"voicemail.messages","messages":[{"id":"m1","from":"5145550101","duration_ms":60000,"read":false,"saved":false},)"
	R"({"id":"m2","from":"204","duration_ms":4000,"read":true,"saved":true}]})";

}

class TstVoicemailStore : public QObject
{
	Q_OBJECT

	BridgeCase env;
	// Holds the bridge's raw pointer, so cleanup() drops it before env.tearDown().
	std::unique_ptr<VoicemailStore> vm;

	// The bridge has to be started before the store is built on it. The fakecore setting is made
	// before either of them exists.
	void startBridge()
	{
		fakecore::setAnnounceReady(false);
		env.b = std::make_unique<CoreBridge>();
		QVERIFY(env.b->startCore());
		vm = std::make_unique<VoicemailStore>(env.b.get());
	}

	/* The store playing (or paused on) @p id at @p pos of @p duration. */
	void playing(const char *id, const char *state, int pos, int duration)
	{
		// The first arg() fills %1 and %2 together; each later one takes the lowest marker left,
		// so pos must come before duration. ("m2", "paused", 1200, 4000) gives position_ms 1200
		// and duration_ms 4000.
		emitAndSettle(QStringLiteral(R"({"ev":"voicemail.playback","id":"%1","state":"%2","position_ms":%3,"duration_ms":%4})")
				      .arg(QLatin1String(id), QLatin1String(state))
				      .arg(pos)
				      .arg(duration)
				      .toUtf8());
	}

private slots:
	void init()
	{
		env.setUp();
		startBridge();
	}

	void cleanup()
	{
		vm.reset();
		env.tearDown();
	}

	void initialState()
	{
		QVERIFY(!vm->available());
		QCOMPARE(vm->maxSeconds(), 120);
		QCOMPARE(vm->draftState(), QStringLiteral("idle"));
		// An invalid value means that the greetings haven't been read yet. This differs from null,
		// which greetingsEvent() shows for "none active".
		QVERIFY(!vm->activeSlot().isValid());
		/* Nothing is asked of the core before the page or a trigger asks. */
		settleBridge();
		// Counts from the very start of the log, after settling, so that a command still under way
		// would be seen.
		QVERIFY(storeSent(0).isEmpty());
	}

	// One play() call has three outcomes: it starts a message that isn't current, pauses the one
	// playing and resumes the one paused.
	void playPausesResumesAndMarksUnreadOnly()
	{
		emitAndSettle(kTwoMessages);
		int from = sentCount();
		vm->play(QStringLiteral("m1"));
		settleBridge();
		QList<QJsonObject> s = storeSent(from);
		QCOMPARE(namesOf(s), QStringList({QStringLiteral("voicemail.play"), QStringLiteral("voicemail.mark")}));
		// The tag names the message. It comes back in a voicemail.error event, where
		// messageGoneFromTheServerLeavesOnPlay() relies on it.
		QCOMPARE(paramsOf(s[0]), obj(R"({"message":"m1","tag":"message:m1"})"));
		QCOMPARE(paramsOf(s[1]), obj(R"({"message":"m1","read":true})"));

		from = sentCount();
		vm->play(QStringLiteral("m2"));
		settleBridge();
		// m2 is already read, so no mark follows the play.
		QCOMPARE(namesOf(storeSent(from)), QStringList({QStringLiteral("voicemail.play")}));

		// It is the playback event that makes m2 current, so the next play() pauses instead of
		// starting again.
		playing("m2", "playing", 1000, 4000);
		from = sentCount();
		vm->play(QStringLiteral("m2"));
		// The same holds for pausing: paused() follows the core's event, and the next play() then
		// becomes a resume.
		playing("m2", "paused", 1200, 4000);
		QVERIFY(vm->paused());
		vm->play(QStringLiteral("m2"));
		settleBridge();
		s = storeSent(from);
		QCOMPARE(namesOf(s), QStringList({QStringLiteral("voicemail.pause"), QStringLiteral("voicemail.resume")}));
		QCOMPARE(paramsOf(s[0]), QJsonObject());
		QCOMPARE(paramsOf(s[1]), QJsonObject());
	}

	// arg is a target position for a seek and an offset for a skip. In both cases the result is
	// kept between 0 and the duration, so an unknown length of 0 leaves 0 as the one possible
	// position.
	void seekAndSkip_data()
	{
		QTest::addColumn<int>("duration");
		QTest::addColumn<int>("position");
		QTest::addColumn<bool>("isSkip");
		QTest::addColumn<int>("arg");
		QTest::addColumn<int>("expected");
		QTest::newRow("seek past the end") << 60000 << 0 << false << 90000 << 60000;
		QTest::newRow("seek inside") << 60000 << 0 << false << 30000 << 30000;
		QTest::newRow("seek below zero") << 60000 << 5000 << false << -1 << 0;
		QTest::newRow("unknown length") << 0 << 0 << false << 5000 << 0;
		// 4000 - 10000 = -6000, which is raised to 0.
		QTest::newRow("skip back past the start") << 60000 << 4000 << true << -10000 << 0;
		QTest::newRow("skip forward") << 60000 << 4000 << true << 10000 << 14000;
		// 4000 + INT_MAX doesn't fit in an int. The sum has to be formed without wrapping to a
		// negative number, which would end at 0 instead of 60000.
		QTest::newRow("skip does not wrap") << 60000 << 4000 << true << INT_MAX << 60000;
		QTest::newRow("skip back does not wrap") << 60000 << 4000 << true << INT_MIN << 0;
	}

	void seekAndSkip()
	{
		QFETCH(int, duration);
		QFETCH(int, position);
		QFETCH(bool, isSkip);
		QFETCH(int, arg);
		QFETCH(int, expected);
		playing("m1", "playing", position, duration);
		// Set up after the playback event, so that just the change made by the seek or skip is
		// counted.
		QSignalSpy changed(vm.get(), &VoicemailStore::playbackChanged);
		const int from = sentCount();
		if (isSkip)
			vm->skip(arg);
		else
			vm->seek(arg);
		// Checked before settling: the position moves at once, without waiting for the core's
		// answer.
		QCOMPARE(vm->positionMs(), expected);
		QCOMPARE(changed.size(), 1);
		settleBridge();
		const QList<QJsonObject> s = storeSent(from);
		QCOMPARE(s.size(), 1);
		QCOMPARE(s[0].value(QStringLiteral("cmd")).toString(), QStringLiteral("voicemail.seek"));
		// The core is sent the limited position, not the argument as given.
		QCOMPARE(s[0].value(QStringLiteral("position_ms")).toInt(), expected);
	}

	// "done" clears the playing id but keeps the position at 60000. With no current id, seek() and
	// skip() neither send anything nor move that position.
	void seekWithNothingPlayingSendsNothing()
	{
		playing("m1", "playing", 3000, 60000);
		playing("m1", "done", 60000, 60000);
		QVERIFY(vm->playingId().isEmpty());
		const int from = sentCount();
		vm->seek(1000);
		vm->skip(1000);
		settleBridge();
		QVERIFY(storeSent(from).isEmpty());
		QCOMPARE(vm->positionMs(), 60000);
	}

	// The chosen line goes with the commands that address a mailbox. Those that name a message by
	// its id, and those for playback and the draft, go without it.
	void lineRule()
	{
		QSignalSpy lineSpy(vm.get(), &VoicemailStore::lineChanged);
		int from = sentCount();
		vm->setLine(2);
		settleBridge();
		QCOMPARE(lineSpy.size(), 1);
		QList<QJsonObject> s = storeSent(from);
		// A change of line reads both the messages and the greetings of the new mailbox.
		QCOMPARE(namesOf(s), QStringList({QStringLiteral("voicemail.list"), QStringLiteral("voicemail.greetings")}));
		QCOMPARE(paramsOf(s[0]), obj(R"({"line":2,"tag":"page"})"));
		QCOMPARE(paramsOf(s[1]), obj(R"({"line":2,"tag":"page"})"));

		/* The same line again does nothing. */
		from = sentCount();
		vm->setLine(2);
		settleBridge();
		QCOMPARE(lineSpy.size(), 1);
		QVERIFY(storeSent(from).isEmpty());

		// The rows are needed so that play("m1") finds an unread message and sends its mark.
		emitAndSettle(kTwoMessages);
		from = sentCount();
		vm->refresh();
		vm->loadGreetings();
		vm->playGreeting(QStringLiteral("1"));
		vm->saveDraft(QStringLiteral("2"));
		vm->setActive(3);
		vm->deleteGreeting(QStringLiteral("name"));
		vm->play(QStringLiteral("m1"));
		vm->setSaved(QStringLiteral("m1"), true);
		vm->remove(QStringLiteral("m2"));
		vm->stop();
		vm->startRecording();
		vm->playDraft();
		settleBridge();
		s = storeSent(from);
		const QStringList withLine{QStringLiteral("voicemail.list"),           QStringLiteral("voicemail.greetings"),
					   QStringLiteral("voicemail.greeting_play"),  QStringLiteral("voicemail.greeting_save"),
					   QStringLiteral("voicemail.greeting_active"), QStringLiteral("voicemail.greeting_delete")};
		// Twelve calls, thirteen commands: play("m1") sends voicemail.play and voicemail.mark.
		QCOMPARE(s.size(), 13);
		for (const QJsonObject &c : s) {
			const QString name = c.value(QStringLiteral("cmd")).toString();
			// Checks both directions: a mailbox command without a line fails, and so does another
			// command that has one.
			QCOMPARE(c.contains(QStringLiteral("line")), withLine.contains(name));
			if (withLine.contains(name))
				QCOMPARE(c.value(QStringLiteral("line")).toInt(), 2);
		}
		// setActive() sends the slot as a number, while saveDraft() passes on its text. The
		// "saved" tag marks the save so that the greetings read after it can reset the draft.
		QCOMPARE(paramsOf(s[4]), obj(R"({"slot":3,"tag":"page","line":2})"));
		QCOMPARE(paramsOf(s[3]), obj(R"({"slot":"2","tag":"saved","line":2})"));

		/* Back to the default mailbox: no line at all. */
		from = sentCount();
		vm->setLine(0);
		settleBridge();
		s = storeSent(from);
		// value(0) gives an empty object when nothing was sent, so the comparison fails instead of
		// reading past the list.
		QCOMPARE(paramsOf(s.value(0)), obj(R"({"tag":"page"})"));
	}

	void greetingAndDraftCommands()
	{
		int from = sentCount();
		vm->setActive(0);
		vm->setActive(3);
		vm->transferToVoicemail(QStringLiteral("c1"), QStringLiteral(" 204 "));
		vm->stopRecording();
		vm->importFile(QUrl::fromLocalFile(QStringLiteral("/tmp/hello.wav")));
		settleBridge();
		QList<QJsonObject> s = storeSent(from);
		QCOMPARE(s.size(), 5);
		// Slot 0 means no active greeting and goes out as an explicit null, neither as 0 nor left
		// out.
		QVERIFY(s[0].contains(QStringLiteral("slot")));
		QVERIFY(s[0].value(QStringLiteral("slot")).isNull());
		QCOMPARE(s[1].value(QStringLiteral("slot")), QJsonValue(3));
		// The spaces around the extension are trimmed.
		QCOMPARE(paramsOf(s[2]), obj(R"({"call":"c1","extension":"204"})"));
		QCOMPARE(paramsOf(s[3]), obj(R"({"stop":true})"));
		// The URL is turned into a local path. The test doesn't create that file; the command is
		// sent all the same.
		QCOMPARE(paramsOf(s[4]), obj(R"({"file":"/tmp/hello.wav"})"));

		/* What plays is stopped by its own play button. */
		playing("3", "playing", 0, 9000);
		from = sentCount();
		// The id "3" is what plays, so its button sends a stop. The paused draft is stopped too,
		// whereas a paused message would be resumed.
		vm->playGreeting(QStringLiteral("3"));
		playing("draft", "paused", 0, 9000);
		vm->playDraft();
		settleBridge();
		QCOMPARE(namesOf(storeSent(from)), QStringList({QStringLiteral("voicemail.stop"), QStringLiteral("voicemail.stop")}));

		/* Discarding stops the draft's playback and forgets it here only. */
		emitAndSettle(R"({"ev":"voicemail.recording","state":"ready","duration_ms":7000})");
		QCOMPARE(vm->draftState(), QStringLiteral("ready"));
		QSignalSpy draft(vm.get(), &VoicemailStore::draftChanged);
		from = sentCount();
		// The last playback event left the draft paused, which is why a stop is sent.
		vm->discardDraft();
		settleBridge();
		QCOMPARE(namesOf(storeSent(from)), QStringList({QStringLiteral("voicemail.stop")}));
		QCOMPARE(vm->draftState(), QStringLiteral("idle"));
		QCOMPARE(vm->draftMs(), 0);
		// State and length are reset together under one signal.
		QCOMPARE(draft.size(), 1);
	}

	void callBackDialsOnTheLinesAccount_data()
	{
		QTest::addColumn<int>("line");
		QTest::addColumn<QString>("account");
		QTest::newRow("line 2") << 2 << QStringLiteral("acc-two");
		QTest::newRow("default line") << 0 << QString();
		QTest::newRow("no such line") << 7 << QString();
	}

	void callBackDialsOnTheLinesAccount()
	{
		QFETCH(int, line);
		QFETCH(QString, account);
		// These events tell the bridge which account serves which line, so they must come before
		// the call.
		emitAndSettle(R"({"ev":"account.state","account":"acc-one","state":"registered","line":1})");
		emitAndSettle(R"({"ev":"account.state","account":"acc-two","state":"registered","line":2})");
		int from = sentCount();
		// An empty number sends nothing, so one command in all is expected from the two calls.
		vm->callBack(QString(), line);
		vm->callBack(QStringLiteral("5145550101"), line);
		settleBridge();
		// The dialling shows here as a caller_id.suggest command that carries the number and the
		// account.
		const QList<QJsonObject> s = sentNamed(QStringLiteral("caller_id.suggest"), from);
		QCOMPARE(s.size(), 1);
		QCOMPARE(s[0].value(QStringLiteral("to")).toString(), QStringLiteral("5145550101"));
		QCOMPARE(s[0].value(QStringLiteral("account")).toString(), account);
	}

	void messagesEvent()
	{
		vm->refresh();
		// An error of another operation is recorded but doesn't end the loading, since the list
		// itself is still awaited.
		emitAndSettle(R"({"ev":"voicemail.error","op":"delete","code":"unreachable"})");
		QVERIFY(vm->loading());
		QCOMPARE(vm->error(), QStringLiteral("unreachable"));
		QSignalSpy avail(vm.get(), &VoicemailStore::availableChanged);
		// Of the six entries just the two objects become rows; the number, the text, the null and
		// the array are skipped. m2 is accepted although it has nothing but an id.
		emitAndSettle(R"({"ev":"voicemail.messages","messages":[{"id":"m1","read":false},7,"x",null,[1],{"id":"m2"}]})");
		QCOMPARE(vm->messages()->count(), 2);
		QCOMPARE(vm->messages()->rows()[1].value(kId).toString(), QStringLiteral("m2"));
		QVERIFY(vm->available());
		QCOMPARE(avail.size(), 1);
		// The arrival of the list ends the loading and also clears the earlier error.
		QVERIFY(!vm->loading());
		QVERIFY(vm->error().isEmpty());
	}

	void updatedAndDeletedEvents()
	{
		emitAndSettle(kTwoMessages);
		// The fields are merged into the row: read changes and from stays. The event's own ev and
		// tag must not end up in the row.
		emitAndSettle(R"({"ev":"voicemail.updated","tag":"t3","id":"m1","read":true})");
		const QJsonObject row = vm->messages()->objectById(QStringLiteral("m1"));
		QCOMPARE(row.value(QStringLiteral("read")), QJsonValue(true));
		QCOMPARE(row.value(QStringLiteral("from")).toString(), QStringLiteral("5145550101"));
		QVERIFY(!row.contains(QStringLiteral("ev")));
		QVERIFY(!row.contains(QStringLiteral("tag")));

		// Missing, empty and numeric ids: none of these may match a row or add one.
		for (const char *bad : {R"({"ev":"voicemail.updated","read":true})", R"({"ev":"voicemail.updated","id":"","read":true})",
					R"({"ev":"voicemail.updated","id":5,"read":true})"})
			emitAndSettle(bad);
		QCOMPARE(vm->messages()->count(), 2);

		emitAndSettle(R"({"ev":"voicemail.deleted","id":"m1"})");
		QCOMPARE(vm->messages()->count(), 1);
		QCOMPARE(vm->messages()->rows()[0].value(kId).toString(), QStringLiteral("m2"));
	}

	// "stopped" and "done" leave no current id, but the position and duration of the event are
	// still taken.
	void playbackEvent_data()
	{
		QTest::addColumn<QString>("state");
		QTest::addColumn<QString>("playingId");
		QTest::addColumn<bool>("paused");
		QTest::newRow("playing") << "playing" << "m1" << false;
		QTest::newRow("paused") << "paused" << "m1" << true;
		QTest::newRow("stopped") << "stopped" << "" << false;
		QTest::newRow("done") << "done" << "" << false;
	}

	void playbackEvent()
	{
		QFETCH(QString, state);
		QFETCH(QString, playingId);
		QFETCH(bool, paused);
		// Starts from another message, paused at another place, so that values left over from
		// before can't pass for the new ones.
		playing("m9", "paused", 100, 500);
		QSignalSpy changed(vm.get(), &VoicemailStore::playbackChanged);
		// The temporary byte array lives until the end of this statement, so the pointer stays
		// valid for the whole call.
		playing("m1", state.toLatin1().constData(), 2500, 60000);
		QCOMPARE(changed.size(), 1);
		QCOMPARE(vm->playingId(), playingId);
		QCOMPARE(vm->paused(), paused);
		QCOMPARE(vm->positionMs(), 2500);
		QCOMPARE(vm->durationMs(), 60000);
	}

	void greetingsEvent()
	{
		// The slot in the list is text while active_slot is a number, and toInt() reads the
		// latter.
		emitAndSettle(R"({"ev":"voicemail.greetings","slots":[{"slot":"1","duration_ms":5000}],"active_slot":1,"name":{"duration_ms":900},"max_seconds":60})");
		QCOMPARE(vm->greetings().size(), 1);
		QCOMPARE(vm->activeSlot().toInt(), 1);
		QVERIFY(vm->hasName());
		QCOMPARE(vm->maxSeconds(), 60);

		emitAndSettle(R"({"ev":"voicemail.greetings","slots":[],"active_slot":null,"name":null})");
		// Null is an answer: no greeting is active. The value is valid but null, unlike the event
		// further down without the key, after which it is invalid again.
		QVERIFY(vm->activeSlot().isValid());
		QVERIFY(vm->activeSlot().isNull());
		QVERIFY(!vm->hasName());
		// An event without max_seconds goes back to the default of 120; the 60 from the event
		// before isn't kept.
		QCOMPARE(vm->maxSeconds(), 120);

		emitAndSettle(R"({"ev":"voicemail.greetings"})");
		QVERIFY(!vm->activeSlot().isValid());
		QVERIFY(vm->greetings().isEmpty());

		/* The re-read after a save resets the draft and stops its playback. */
		emitAndSettle(R"({"ev":"voicemail.recording","state":"ready","duration_ms":7000})");
		playing("draft", "playing", 0, 7000);
		const int from = sentCount();
		// The draft is playing at this point, so the reset has to send exactly one stop besides
		// clearing the state and length.
		emitAndSettle(R"({"ev":"voicemail.greetings","slots":[],"tag":"saved"})");
		QCOMPARE(vm->draftState(), QStringLiteral("idle"));
		QCOMPARE(vm->draftMs(), 0);
		QCOMPARE(namesOf(storeSent(from)), QStringList({QStringLiteral("voicemail.stop")}));
		/* Any other tag leaves the draft alone. */
		emitAndSettle(R"({"ev":"voicemail.recording","state":"ready","duration_ms":7000})");
		// "page" is the tag that refresh() and loadGreetings() use, so an ordinary reading can't
		// wipe a finished draft.
		emitAndSettle(R"({"ev":"voicemail.greetings","slots":[],"tag":"page"})");
		QCOMPARE(vm->draftState(), QStringLiteral("ready"));
	}

	void recordingEvent()
	{
		QSignalSpy draft(vm.get(), &VoicemailStore::draftChanged);
		emitAndSettle(R"({"ev":"voicemail.recording","state":"recording","elapsed_ms":1500,"level":0.25})");
		QCOMPARE(vm->draftState(), QStringLiteral("recording"));
		// While recording, the length is taken from elapsed_ms; once the draft is ready it comes
		// from duration_ms.
		QCOMPARE(vm->draftMs(), 1500);
		QCOMPARE(vm->draftLevel(), 0.25);
		emitAndSettle(R"({"ev":"voicemail.recording","state":"recording","level":0.5})");
		// A missing elapsed_ms counts as 0 and doesn't keep the 1500 from before.
		QCOMPARE(vm->draftMs(), 0);
		emitAndSettle(R"({"ev":"voicemail.recording","state":"ready","duration_ms":8000})");
		QCOMPARE(vm->draftMs(), 8000);
		// The level belongs to a running recording and drops to 0 when the draft is ready.
		QCOMPARE(vm->draftLevel(), 0.0);
		emitAndSettle(R"({"ev":"voicemail.recording","state":"error","error":"no_data"})");
		QCOMPARE(vm->draftState(), QStringLiteral("error"));
		QCOMPARE(vm->draftError(), QStringLiteral("no_data"));
		// One signal for each of the four events.
		QCOMPARE(draft.size(), 4);
		/* A new recording forgets the old error. */
		vm->startRecording();
		// Cleared by the call itself, as nothing is settled in between.
		QVERIFY(vm->draftError().isEmpty());
	}

	void listErrorEvent()
	{
		emitAndSettle(kTwoMessages);
		vm->refresh();
		QVERIFY(vm->loading());
		// On the list, not_found means that there is no voicemail to show, so available() turns
		// false, even though messages had been received before.
		emitAndSettle(R"({"ev":"voicemail.error","op":"list","code":"not_found"})");
		QVERIFY(!vm->available());
		QVERIFY(!vm->loading());
		QCOMPARE(vm->error(), QStringLiteral("not_found"));
		/* The next list makes it available again. */
		emitAndSettle(kTwoMessages);
		QVERIFY(vm->available());
		/* Another code on the list keeps it available. */
		emitAndSettle(R"({"ev":"voicemail.error","op":"list","code":"unreachable"})");
		QVERIFY(vm->available());
	}

	// It is the step into "active" that triggers the reading. The second "active" in a row does
	// nothing, but one that follows "offline" counts as a new step.
	void provisioningActiveRefreshesOnce()
	{
		int from = sentCount();
		emitAndSettle(R"({"ev":"prov.state","state":"pairing"})");
		emitAndSettle(R"({"ev":"prov.state","state":"active"})");
		emitAndSettle(R"({"ev":"prov.state","state":"active"})");
		QCOMPARE(sentNamed(QStringLiteral("voicemail.list"), from).size(), 1);
		emitAndSettle(R"({"ev":"prov.state","state":"offline"})");
		emitAndSettle(R"({"ev":"prov.state","state":"active"})");
		// Still counted from the start of the test: one list for each of the two steps.
		QCOMPARE(sentNamed(QStringLiteral("voicemail.list"), from).size(), 2);
	}

	void messageWaitingRefreshesOnlyWhileAvailable()
	{
		int from = sentCount();
		// No list has been received yet, so available() is false and the new count is ignored.
		emitAndSettle(R"({"ev":"voicemail.state","account":"a","new":1,"old":0})");
		QCOMPARE(sentNamed(QStringLiteral("voicemail.list"), from).size(), 0);
		emitAndSettle(kTwoMessages);
		emitAndSettle(R"({"ev":"voicemail.state","account":"a","new":2,"old":0})");
		QCOMPARE(sentNamed(QStringLiteral("voicemail.list"), from).size(), 1);
	}

	void messageGoneFromTheServerLeavesOnPlay()
	{
		emitAndSettle(kTwoMessages);
		QSignalSpy notice(vm.get(), &VoicemailStore::notice);
		vm->play(QStringLiteral("m2"));
		settleBridge();
		const int from = sentCount();
		/* The audio of a message deleted on the server is not found. */
		emitAndSettle(R"({"ev":"voicemail.error","op":"play","code":"not_found","status":404,"tag":"message:m2"})");
		// The id is taken from the tag, "message:m2", and that row is removed at once, without
		// waiting for the new list that is asked for as well.
		QCOMPARE(vm->messages()->rowCount(), 1);
		QCOMPARE(vm->messages()->item(0).value(kId).toString(), QStringLiteral("m1"));
		QCOMPARE(notice.size(), 1);
		QCOMPARE(notice[0][0].toString(), QStringLiteral("This message is no longer in your voicemail."));
		QCOMPARE(sentNamed(QStringLiteral("voicemail.list"), from).size(), 1);

		/* Another failure of a playback, or a missing greeting, removes nothing. */
		emitAndSettle(R"({"ev":"voicemail.error","op":"play","code":"unreachable","tag":"message:m1"})");
		// The tag still names m1 here, but the operation is greeting_play: both the operation and
		// the code have to fit before a row is removed.
		emitAndSettle(R"({"ev":"voicemail.error","op":"greeting_play","code":"not_found","tag":"message:m1"})");
		QCOMPARE(vm->messages()->rowCount(), 1);
		QCOMPARE(notice.size(), 1);
	}

	void provisioningSyncRefreshesTheList()
	{
		int from = sentCount();
		/* Before voicemail answered once, a sync asks nothing. */
		emitAndSettle(R"({"ev":"prov.config"})");
		QCOMPARE(sentNamed(QStringLiteral("voicemail.list"), from).size(), 0);
		emitAndSettle(kTwoMessages);
		// Taken again so that just the second sync is counted.
		from = sentCount();
		emitAndSettle(R"({"ev":"prov.config"})");
		QCOMPARE(sentNamed(QStringLiteral("voicemail.list"), from).size(), 1);
		/* The message deleted on the server is gone from the new list. */
		emitAndSettle(R"({"ev":"voicemail.messages","messages":[{"id":"m1","read":false,"saved":false}]})");
		QCOMPARE(vm->messages()->rowCount(), 1);
	}

	void failedReplySetsError()
	{
		fakecore::script(QStringLiteral("voicemail.seek"), fakecore::failed(QStringLiteral("not_playing")));
		QSignalSpy err(vm.get(), &VoicemailStore::errorChanged);
		// Something has to be playing, or seek() would send nothing and no refusal could come
		// back.
		playing("m1", "playing", 0, 1000);
		vm->seek(10);
		vm->seek(20);
		settleBridge();
		QCOMPARE(vm->error(), QStringLiteral("not_playing"));
		// Two seeks, one signal: errorChanged follows a change of the code, not the number of
		// refusals.
		QCOMPARE(err.size(), 1);
	}

	// The refusal of an import goes to the draft's state and error, which belong to the greeting
	// being made, and comes as one signal.
	void refusedImportSetsDraftError()
	{
		fakecore::script(QStringLiteral("voicemail.greeting_import"), fakecore::failed(QStringLiteral("invalid")));
		QSignalSpy draft(vm.get(), &VoicemailStore::draftChanged);
		vm->importFile(QUrl::fromLocalFile(QStringLiteral("/tmp/x.mp3")));
		settleBridge();
		QCOMPARE(vm->draftState(), QStringLiteral("error"));
		QCOMPARE(vm->draftError(), QStringLiteral("invalid"));
		QCOMPARE(draft.size(), 1);
		/* An import is not a page error. */
		QVERIFY(vm->error().isEmpty());
	}

	// "invalid" has a text of its own; "no_prefix" gets the general one. The accented text needs
	// fromUtf8(), while the plain ones go in as literals.
	void refusedTransferNotice_data()
	{
		QTest::addColumn<QString>("lang");
		QTest::addColumn<QString>("code");
		QTest::addColumn<QString>("text");
		QTest::newRow("en invalid") << "en" << "invalid" << "Enter an extension (digits only).";
		QTest::newRow("en no_prefix") << "en" << "no_prefix" << "The call couldn't be transferred.";
		QTest::newRow("fr invalid") << "fr" << "invalid" << "Entrez un poste (chiffres seulement).";
		QTest::newRow("fr no_prefix") << "fr" << "no_prefix" << QString::fromUtf8("L'appel n'a pas pu être transféré.");
	}

	void refusedTransferNotice()
	{
		QFETCH(QString, lang);
		QFETCH(QString, code);
		QFETCH(QString, text);
		// The store already exists, so the language is looked up when the notice is made.
		env.b->setLanguageMode(lang);
		fakecore::script(QStringLiteral("call.transfer_to_voicemail"), fakecore::failed(code));
		QSignalSpy notice(vm.get(), &VoicemailStore::notice);
		vm->transferToVoicemail(QStringLiteral("c1"), QStringLiteral("204"));
		// Waits in the event loop until the refusal has come back through the bridge.
		QTRY_COMPARE(notice.size(), 1);
		QCOMPARE(notice[0][0].toString(), text);
		// A refused transfer is told by the notice alone and leaves the page's error empty.
		QVERIFY(vm->error().isEmpty());
	}

	void refusedListEndsLoading()
	{
		fakecore::script(QStringLiteral("voicemail.list"), fakecore::failed(QStringLiteral("not_active")));
		QSignalSpy loading(vm.get(), &VoicemailStore::loadingChanged);
		vm->refresh();
		// True as soon as refresh() returns, before any answer. The refusal turns it off again,
		// which makes the two signals counted below.
		QVERIFY(vm->loading());
		settleBridge();
		QVERIFY(!vm->loading());
		QCOMPARE(loading.size(), 2);
		QCOMPARE(vm->error(), QStringLiteral("not_active"));

		/* With the core stopped the bridge fails the command itself. */
		env.b->stopCore();
		vm->refresh();
		QVERIFY(vm->loading());
		// Even this failure comes through the event loop, not inside refresh(), so it has to be
		// waited for. Its code then replaces not_active.
		QTRY_VERIFY(!vm->loading());
		QCOMPARE(vm->error(), QStringLiteral("not_running"));
	}

	// With no bridge each of these calls has to return without effect. In particular refresh()
	// must not set loading(), since no answer would ever come to end it.
	void withoutBridge()
	{
		VoicemailStore alone(nullptr);
		alone.refresh();
		alone.play(QStringLiteral("m1"));
		alone.callBack(QStringLiteral("204"), 2);
		alone.transferToVoicemail(QStringLiteral("c1"), QStringLiteral("204"));
		QCOMPARE(alone.messages()->count(), 0);
		QVERIFY(!alone.loading());
	}
};

QTTESTS_MAIN(TstVoicemailStore)
#include "tst_voicemailstore.moc"
