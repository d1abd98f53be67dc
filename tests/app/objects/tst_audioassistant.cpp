/**
 * @file tst_audioassistant.cpp  AudioAssistant against fakecore: opening and
 * the steps, the output preselection and the ring test with its timer, the
 * devices applied, the microphone's automatic choice, hint and refresh, the
 * voice test, and a call closing the assistant. The timers are manual.
 */
#include "objects/AudioAssistant.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace {

/* A timer the test makes expire; it remembers what it was asked. */
struct ManualTimer : AssistantTimer
{
	bool active = false;
	// The value -1 marks "never started", so an interval check cannot pass by accident on a fresh
	// timer.
	int interval = -1;
	int left = -1;
	int starts = 0;

	void start(int ms) override
	{
		active = true;
		interval = left = ms;
		starts++;
	}
	void stop() override
	{
		active = false;
		left = -1;
	}
	// Nothing counts down here: a test writes left itself to pretend that time has passed. Once
	// stopped, the timer answers -1, so whoever wants the time left must ask before calling
	// stop().
	int remainingTime() const override { return active ? left : -1; }
	// Runs the expiry by hand. A single-shot timer is marked inactive before expired() runs, so a
	// handler that starts it again leaves it active; with repeating set it stays active
	// throughout.
	void fire(bool repeating = false)
	{
		// A failed QVERIFY returns from fire() alone: expired() is skipped, but the calling test
		// goes on.
		QVERIFY(active);
		if (!repeating)
			active = false;
		expired();
	}
};

// The description is "Desc " plus the name, which is what the outputName() and inputName() checks
// compare with.
QJsonObject dev(const char *name, bool isDefault = false, const char *driver = "pulse")
{
	return {{QStringLiteral("driver"), QLatin1String(driver)},
		{QStringLiteral("name"), QLatin1String(name)},
		{QStringLiteral("description"), QStringLiteral("Desc ") + QLatin1String(name)},
		{QStringLiteral("default"), isDefault}};
}

// The player's driver is fixed to "pulse"; an empty player name stands for no current player.
QJsonObject devices(const QJsonArray &inputs, const QJsonArray &outputs, const QString &player = QString())
{
	return {{QStringLiteral("backend"), QStringLiteral("pulse")},
		{QStringLiteral("inputs"), inputs},
		{QStringLiteral("outputs"), outputs},
		{QStringLiteral("selected"),
		 QJsonObject{{QStringLiteral("player"), QJsonObject{{QStringLiteral("driver"), QStringLiteral("pulse")},
								   {QStringLiteral("name"), player}}}}}};
}

/* The names of the assistant's commands since @p from (the bridge's own left out). */
QStringList assistantSent(int from)
{
	QStringList out;
	for (const QString &n : namesFrom(from)) {
		// The bridge sends commands of its own, so exact lists can be compared only after
		// filtering by this prefix.
		if (n.startsWith(QLatin1String("audio.")))
			out << n;
	}
	return out;
}

QStringList namesOfInputs(const QVariantList &inputs)
{
	QStringList out;
	for (const QVariant &v : inputs)
		out << v.toMap().value(QStringLiteral("name")).toString();
	return out;
}

// Levels and voices are paired by index. A voices list that is too short reads as false, so {}
// means no voice on any device.
QByteArray micLevels(const QList<std::pair<const char *, double>> &levels, const QList<bool> &voices)
{
	QJsonArray arr;
	for (int i = 0; i < levels.size(); i++) {
		arr.append(QJsonObject{{QStringLiteral("driver"), QStringLiteral("pulse")},
				       {QStringLiteral("name"), QLatin1String(levels[i].first)},
				       {QStringLiteral("level_db"), levels[i].second},
				       {QStringLiteral("voice"), voices.value(i)},
				       {QStringLiteral("silent"), false}});
	}
	return QJsonDocument(QJsonObject{{QStringLiteral("ev"), QStringLiteral("audio.mic_levels")},
					 {QStringLiteral("devices"), arr}})
		.toJson(QJsonDocument::Compact);
}

/* One "audio.mic_levels" report with a voice on each named input. */
QByteArray voiceOn(const QList<const char *> &names)
{
	QList<std::pair<const char *, double>> levels;
	QList<bool> voices;
	for (const char *n : names) {
		// The level is the same for each name, so the voice flags alone make the difference.
		levels.append({n, -20.0});
		voices.append(true);
	}
	return micLevels(levels, voices);
}

QByteArray voiceEvent(const QJsonObject &fields)
{
	QJsonObject ev = fields;
	// Inserted last, so the event name holds even if the fields carry an "ev" of their own.
	ev.insert(QStringLiteral("ev"), QStringLiteral("audio.voice_test"));
	return QJsonDocument(ev).toJson(QJsonDocument::Compact);
}

// The default sits in the middle, so preselecting it gives index 1 and cannot be confused with
// falling back to the first output.
const QJsonArray kThreeOutputs{dev("out-a"), dev("out-b", true), dev("out-c")};

}

class TstAudioAssistant : public QObject
{
	Q_OBJECT

	BridgeCase env;
	// Declared after env, and so destroyed before it; the assistant is given a raw pointer to the
	// env's bridge.
	std::unique_ptr<AudioAssistant> as;
	// These three observe timers handed over to the assistant. They dangle once it is reset, until
	// build() sets them again.
	ManualTimer *ring = nullptr;
	ManualTimer *hint = nullptr;
	ManualTimer *refresh = nullptr;

	void build()
	{
		as = std::make_unique<AudioAssistant>(env.b.get(), env.home->configFile());
		auto r = std::make_unique<ManualTimer>();
		auto h = std::make_unique<ManualTimer>();
		auto f = std::make_unique<ManualTimer>();
		// The raw pointers must be taken before the moves below, which leave r, h and f null.
		ring = r.get();
		hint = h.get();
		refresh = f.get();
		as->setTimer(AudioAssistant::Timer::Ring, std::move(r));
		as->setTimer(AudioAssistant::Timer::Hint, std::move(h));
		as->setTimer(AudioAssistant::Timer::Refresh, std::move(f));
	}

	/* Open on the given device lists and wait for them. */
	void openWith(const QJsonObject &listing)
	{
		// The reply is scripted before start() asks for the list, and settling lets it arrive; the
		// lists and the preselected output can be relied on only after that.
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::ok(listing));
		as->start();
		settleBridge();
	}

	// Starts and stops of the ring share this one command name; a stop is told apart by its "stop"
	// field.
	QList<QJsonObject> ringCommands(int from) { return sentNamed(QStringLiteral("audio.ring_test"), from); }

	QString ringDevice(const QJsonObject &c) const { return c.value(QStringLiteral("device")).toString(); }

	/* Open on these inputs and go to step 2. */
	void atMicrophone(const QJsonArray &inputs)
	{
		// The outputs are fixed, so out-b is preselected and going forward also sends the
		// selections for it. Tests that count commands from step 2 take a new sentCount() first.
		openWith(devices(inputs, kThreeOutputs));
		as->next();
		settleBridge();
		// On failure this leaves the helper, not the test that called it.
		QCOMPARE(as->step(), 2);
	}

private slots:
	void init()
	{
		env.setUp();
		env.startBridge();
		// Comes last because the assistant needs both the running bridge and the config path from
		// env.
		build();
	}

	void cleanup()
	{
		// The assistant goes first, while the bridge it points to still exists.
		as.reset();
		env.tearDown();
	}

	void offeredOnceStartedAnyTime()
	{
		QSignalSpy opened(as.get(), &AudioAssistant::openChanged);
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::ok(devices({}, {})));
		as->offerIfDue();
		QVERIFY(as->open());
		QVERIFY(as->offered());
		QCOMPARE(as->step(), 1);
		// The offer is recorded as soon as it opens, before the user has answered it.
		QCOMPARE(QSettings(env.home->configFile(), QSettings::IniFormat).value(QStringLiteral("audio/assistant_offered")).toBool(),
			 true);
		const int afterOpen = int(opened.size());
		// While open, neither another offer nor a start may signal openChanged again or turn the
		// offered session into a plain one.
		as->offerIfDue();
		as->start();
		QCOMPARE(int(opened.size()), afterOpen);
		QVERIFY(as->offered());

		as->close();
		QVERIFY(!as->open());
		as->offerIfDue();
		QVERIFY(!as->open());
		// Having been offered once blocks offerIfDue() but not start(), and an assistant opened
		// this way reports offered() as false.
		as->start();
		QVERIFY(as->open());
		QVERIFY(!as->offered());
		QVERIFY(logBodies(env.home->logPath()).contains(QStringLiteral("info audio setup: offered")));

		/* Back in step 1 stays; forward three times, then closed. */
		QSignalSpy steps(as.get(), &AudioAssistant::stepChanged);
		as->back();
		QCOMPARE(as->step(), 1);
		QCOMPARE(steps.size(), 0);
		for (int s = 2; s <= 4; s++) {
			as->next();
			QCOMPARE(as->step(), s);
		}
		// Forward from step 4 closes and leaves the step at 4. A further forward while closed does
		// nothing, and the next start() returns to step 1.
		as->next();
		QVERIFY(!as->open());
		QCOMPARE(as->step(), 4);
		as->next();
		QCOMPARE(as->step(), 4);
		as->start();
		QCOMPARE(as->step(), 1);
		const QStringList log = logBodies(env.home->logPath());
		for (int s = 2; s <= 4; s++)
			QVERIFY(log.contains(QStringLiteral("info audio setup: step %1").arg(s)));
	}

	void laterRemembersTheOffer()
	{
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::ok(devices({}, {})));
		as->start();
		// The assistant was opened by start() and not by an offer, yet no offer is due afterwards.
		as->later();
		QVERIFY(!as->open());
		as->offerIfDue();
		QVERIFY(!as->open());
		/* A new object on the same file sees it too. */
		as.reset();
		// The memory therefore lives in the config file and not in the object.
		build();
		as->offerIfDue();
		QVERIFY(!as->open());
	}

	void outputPreselected_data()
	{
		QTest::addColumn<QJsonArray>("outputs");
		QTest::addColumn<QString>("player");
		QTest::addColumn<int>("index");
		// The current player beats the default: "c" gives index 2 although "a" is the default.
		QTest::newRow("current player listed") << QJsonArray{dev("a", true), dev("b"), dev("c")} << "c" << 2;
		// The default is placed second, so falling back to the first output would give 0 instead
		// of the expected 1.
		QTest::newRow("player not listed: default") << QJsonArray{dev("a"), dev("b", true)} << "gone" << 1;
		QTest::newRow("no player: default") << QJsonArray{dev("a"), dev("b", true)} << "" << 1;
		QTest::newRow("no default: first") << QJsonArray{dev("a"), dev("b")} << "" << 0;
		QTest::newRow("empty list") << QJsonArray{} << "a" << -1;
	}

	void outputPreselected()
	{
		QFETCH(QJsonArray, outputs);
		QFETCH(QString, player);
		QFETCH(int, index);
		openWith(devices({dev("mic")}, outputs, player));
		QCOMPARE(as->outputIndex(), index);
		QCOMPARE(as->outputs().size(), outputs.size());
		QCOMPARE(as->outputName(), index < 0 ? QString() : outputs[index].toObject().value("description").toString());
		// Inputs are not preselected: -1 stays until a voice, a click or going forward from step 2
		// chooses one.
		QCOMPARE(as->inputIndex(), -1);
		if (index < 0) {
			/* Nothing to ring. */
			const int from = sentCount();
			as->startRing();
			settleBridge();
			QCOMPARE(as->ringState(), QStringLiteral("idle"));
			QVERIFY(ringCommands(from).isEmpty());
		}
	}

	void unheardOutputsMoveTheRing_data()
	{
		QTest::addColumn<QJsonArray>("outputs");
		QTest::addColumn<QStringList>("rung");
		// The default is the first output here, so the ring walks the whole list from index 0.
		QTest::newRow("three outputs") << QJsonArray{dev("a", true), dev("b"), dev("c")}
					       << QStringList{"a", "b", "c"};
		QTest::newRow("one output") << QJsonArray{dev("a")} << QStringList{"a"};
	}

	void unheardOutputsMoveTheRing()
	{
		QFETCH(QJsonArray, outputs);
		QFETCH(QStringList, rung);
		openWith(devices({}, outputs));
		const int from = sentCount();
		as->startRing();
		// Starts at 1 because startRing() has already rung the first output. With three outputs
		// the loop answers "not heard" twice, moving to index 1 and then 2; with one output it
		// does not run.
		for (int i = 1; i < rung.size(); i++) {
			as->answerRing(false);
			QCOMPARE(as->ringState(), QStringLiteral("ringing"));
			QVERIFY(!as->noOutputHeard());
			QCOMPARE(as->outputIndex(), i);
		}
		// The last output was not heard either: the ring does not wrap around, but stops with the
		// verdict and stays in step 1.
		as->answerRing(false);
		settleBridge();
		QVERIFY(as->noOutputHeard());
		QCOMPARE(as->ringState(), QStringLiteral("idle"));
		QCOMPARE(as->step(), 1);
		QStringList played;
		for (const QJsonObject &c : ringCommands(from)) {
			// Leaves out the stops, so played holds the rung devices in order.
			if (!c.value(QStringLiteral("stop")).toBool())
				played << ringDevice(c);
		}
		QCOMPARE(played, rung);
		/* Every start was stopped again. */
		QCOMPARE(ringCommands(from).size(), 2 * rung.size());

		/* Choosing an output clears the verdict and rings there. */
		as->chooseOutput(0);
		QVERIFY(!as->noOutputHeard());
		QCOMPARE(as->ringState(), QStringLiteral("ringing"));
	}

	void pausedRingResumesWithItsTimeLeft()
	{
		openWith(devices({}, kThreeOutputs));
		as->startRing();
		QCOMPARE(ring->interval, 120000);
		// Pretends that 75 of the 120 seconds have passed; the pause must keep these 45000 ms and
		// the resume must start the timer with them.
		ring->left = 45000;
		int from = sentCount();
		as->toggleRing();
		QCOMPARE(as->ringState(), QStringLiteral("paused"));
		// The time left has to be read before the timer is stopped, since a stopped one answers
		// -1.
		QVERIFY(!ring->active);
		as->toggleRing();
		QCOMPARE(as->ringState(), QStringLiteral("ringing"));
		QCOMPARE(ring->interval, 45000);
		settleBridge();
		QList<QJsonObject> sent = ringCommands(from);
		QCOMPARE(sent.size(), 2);
		QCOMPARE(paramsOf(sent[0]), obj(R"({"stop":true})"));
		// Resuming is a complete new ring command on the same output, because the pause sent a
		// real stop.
		QCOMPARE(ringDevice(sent[1]), QStringLiteral("out-b"));

		/* Paused in its last millisecond: 1 ms is kept, and it ends. */
		ring->left = 0;
		as->silence();
		QCOMPARE(as->ringState(), QStringLiteral("paused"));
		// Unlike toggleRing(), a second silence() does not resume.
		as->silence();
		QCOMPARE(as->ringState(), QStringLiteral("paused"));
		as->toggleRing();
		// A remaining time of 0 is raised to 1, so the resumed ring still expires through the
		// timer.
		QCOMPARE(ring->interval, 1);
		from = sentCount();
		ring->fire();
		QCOMPARE(as->ringState(), QStringLiteral("ended"));
		settleBridge();
		QCOMPARE(ringCommands(from).size(), 1);

		/* After "ended" and after "idle" a start rings the full time. */
		as->toggleRing();
		QCOMPARE(ring->interval, 120000);
		// Only toggleRing() uses the kept time. Paused with 30000 ms left, startRing() and then
		// chooseOutput() each begin again at 120000.
		ring->left = 30000;
		as->toggleRing();
		as->startRing();
		QCOMPARE(ring->interval, 120000);
		ring->left = 30000;
		as->toggleRing();
		as->chooseOutput(2);
		QCOMPARE(ring->interval, 120000);
	}

	void otherOutputWhileRinging()
	{
		openWith(devices({}, kThreeOutputs));
		as->startRing();
		const int from = sentCount();
		// Indexes outside the list are ignored and send nothing: the two commands counted below
		// both come from chooseOutput(0).
		as->chooseOutput(7);
		as->chooseOutput(-1);
		QCOMPARE(as->outputIndex(), 1);
		as->chooseOutput(0);
		settleBridge();
		const QList<QJsonObject> sent = ringCommands(from);
		QCOMPARE(sent.size(), 2);
		// The old output is stopped before the new one rings.
		QCOMPARE(paramsOf(sent[0]), obj(R"({"stop":true})"));
		QCOMPARE(ringDevice(sent[1]), QStringLiteral("out-a"));
		QCOMPARE(sent[1].value("driver").toString(), QStringLiteral("pulse"));
		QCOMPARE(as->outputIndex(), 0);
		QCOMPARE(as->ringState(), QStringLiteral("ringing"));
	}

	void ringRefusedOrDone()
	{
		openWith(devices({}, kThreeOutputs));
		// The ring counts as started before the core has answered, so a refusal has to take the
		// state back to "idle" and stop the timer.
		fakecore::script(QStringLiteral("audio.ring_test"), fakecore::failed(QStringLiteral("device_error")));
		as->startRing();
		settleBridge();
		QCOMPARE(as->ringState(), QStringLiteral("idle"));
		QVERIFY(!ring->active);

		fakecore::script(QStringLiteral("audio.ring_test"), fakecore::ok());
		as->startRing();
		settleBridge();
		QCOMPARE(as->ringState(), QStringLiteral("ringing"));
		// The core may report the end before the timer expires. That gives "ended", not the "idle"
		// of a refusal, and the timer must not fire later.
		emitAndSettle(R"({"ev":"audio.ring_test","done":true})");
		QCOMPARE(as->ringState(), QStringLiteral("ended"));
		QVERIFY(!ring->active);
	}

	void forwardAppliesTheChoices_data()
	{
		QTest::addColumn<QJsonArray>("inputs");
		QTest::addColumn<QString>("source");
		// Two inputs are marked default, and the first of them wins: m2, not m3.
		QTest::newRow("first default") << QJsonArray{dev("m1"), dev("m2", true), dev("m3", true)} << "m2";
		QTest::newRow("no default: first") << QJsonArray{dev("m1"), dev("m2")} << "m1";
		QTest::newRow("no inputs") << QJsonArray{} << "";
	}

	void forwardAppliesTheChoices()
	{
		QFETCH(QJsonArray, inputs);
		QFETCH(QString, source);
		openWith(devices(inputs, kThreeOutputs));
		int from = sentCount();
		as->next();
		settleBridge();
		QList<QJsonObject> sel = sentNamed(QStringLiteral("audio.select"), from);
		// The one chosen output is applied twice, as player and as alert, in two separate commands
		// and in this order.
		QCOMPARE(sel.size(), 2);
		QCOMPARE(paramsOf(sel[0]), obj(R"({"player":{"driver":"pulse","name":"out-b"}})"));
		QCOMPARE(paramsOf(sel[1]), obj(R"({"alert":{"driver":"pulse","name":"out-b"}})"));
		from = sentCount();
		as->next();
		settleBridge();
		sel = sentNamed(QStringLiteral("audio.select"), from);
		// Without inputs there is nothing to select, but the step still moves on to 3.
		if (source.isEmpty()) {
			QVERIFY(sel.isEmpty());
			QCOMPARE(as->inputIndex(), -1);
		} else {
			QCOMPARE(sel.size(), 1);
			QCOMPARE(paramsOf(sel[0]).value("source").toObject().value("name").toString(), source);
			QCOMPARE(as->inputName(), QStringLiteral("Desc ") + source);
		}
		QCOMPARE(as->step(), 3);
	}

	void microphoneChoosesTheVoice()
	{
		atMicrophone({dev("m1"), dev("m2"), dev("m3", true)});
		const QList<QJsonObject> mon = sentNamed(QStringLiteral("audio.mic_monitor"));
		// One command covers all the inputs, in list order.
		QCOMPARE(mon.size(), 1);
		QCOMPARE(paramsOf(mon[0]),
			 obj(R"({"devices":[{"driver":"pulse","name":"m1"},{"driver":"pulse","name":"m2"},{"driver":"pulse","name":"m3"}]})"));
		QCOMPARE(hint->interval, 10000);
		QCOMPARE(refresh->interval, 2000);

		/* Levels only: nothing is chosen. */
		emitAndSettle(micLevels({{"m1", -60}, {"m2", -30}, {"m3", 6}}, {}));
		QCOMPARE(as->inputIndex(), -1);
		const QVariantList in = as->inputs();
		// The decibels are scaled to 0..1: -60 gives 0, -30 gives (60 - 30) / 60 = 0.5, and +6
		// would give 1.1 but is held at 1.0.
		QCOMPARE(in[0].toMap().value("level").toDouble(), 0.0);
		QCOMPARE(in[1].toMap().value("level").toDouble(), 0.5);
		QCOMPARE(in[2].toMap().value("level").toDouble(), 1.0);

		/* Between non-defaults: most ticks, the earlier on a tie. */
		emitAndSettle(voiceOn({"m1", "m2"}));
		// One tick each for m1 and m2, so the earlier wins; the next report makes it 2 to 1 for
		// m2.
		QCOMPARE(as->inputIndex(), 0);
		emitAndSettle(voiceOn({"m2"}));
		QCOMPARE(as->inputIndex(), 1);
		QCOMPARE(as->inputs()[1].toMap().value("voiceTicks").toInt(), 2);
		QVERIFY(as->inputs()[1].toMap().value("heard").toBool());
		/* A default one wins over more ticks. */
		emitAndSettle(voiceOn({"m3"}));
		// m3 has one tick against two for m2, and wins by being the default.
		QCOMPARE(as->inputIndex(), 2);

		/* A click holds the choice until the next opening. */
		as->chooseInput(0);
		emitAndSettle(voiceOn({"m2", "m3"}));
		// By now m2 has three ticks and m3 two, yet the clicked m1 stays.
		QCOMPARE(as->inputIndex(), 0);
		as->close();
		atMicrophone({dev("m1"), dev("m2"), dev("m3", true)});
		// Closing drops the choice, and the voice on m2 below moves it again, so the hold is gone
		// as well.
		QCOMPARE(as->inputIndex(), -1);
		emitAndSettle(voiceOn({"m2"}));
		QCOMPARE(as->inputIndex(), 1);
	}

	void hintComesAndGoes()
	{
		atMicrophone({dev("m1")});
		QSignalSpy changed(as.get(), &AudioAssistant::inputsChanged);
		QVERIFY(!as->micHint());
		hint->fire();
		QVERIFY(as->micHint());
		// The hint has no signal of its own here; its change is announced once through
		// inputsChanged.
		QCOMPARE(changed.size(), 1);
		const int starts = hint->starts;
		// Sound without a voice neither clears the hint nor restarts its timer.
		emitAndSettle(micLevels({{"m1", -50}}, {false}));
		QVERIFY(as->micHint());
		QCOMPARE(hint->starts, starts);
		emitAndSettle(voiceOn({"m1"}));
		QVERIFY(!as->micHint());
		// A voice clears the hint and starts a new wait of 10 s, so it can come back after
		// silence.
		QCOMPARE(hint->starts, starts + 1);
		QVERIFY(hint->active);
		QCOMPARE(hint->interval, 10000);
	}

	void backToMicrophoneStartsAfresh()
	{
		atMicrophone({dev("m1"), dev("m2")});
		emitAndSettle(voiceOn({"m2"}));
		int from = sentCount();
		as->next();
		settleBridge();
		QCOMPARE(as->step(), 3);
		// Both timers belong to step 2, and leaving it stops them together with the monitoring.
		QVERIFY(!refresh->active && !hint->active);
		// value(0) gives an empty object if nothing was sent, so the comparison fails instead of
		// reading past the end.
		QCOMPARE(paramsOf(sentNamed(QStringLiteral("audio.mic_monitor"), from).value(0)), obj(R"({"stop":true})"));
		from = sentCount();
		as->back();
		settleBridge();
		QCOMPARE(as->step(), 2);
		// The voice test is stopped before the microphones are monitored again. The device list is
		// not read again at this point.
		QCOMPARE(assistantSent(from), (QStringList{"audio.voice_stop", "audio.mic_monitor"}));
		for (const QVariant &v : as->inputs()) {
			QCOMPARE(v.toMap().value("heard").toBool(), false);
			QCOMPARE(v.toMap().value("voiceTicks").toInt(), 0);
		}
		QCOMPARE(as->voicePhase(), QStringLiteral("idle"));
		QVERIFY(refresh->active && hint->active);
		/* The earlier choice stays until a voice moves it. */
		QCOMPARE(as->inputIndex(), 1);
	}

	/* The list read again every 2 s: the chosen input is found by driver
	 * and name, -1 once it is gone; live fields follow their device. */
	void refreshKeepsTheChosenInput()
	{
		atMicrophone({dev("m1"), dev("m2"), dev("m3")});
		emitAndSettle(micLevels({{"m3", -30}}, {true}));
		QCOMPARE(as->inputIndex(), 2);
		// Clicking the input already chosen turns the automatic choice into a held one.
		as->chooseInput(2);

		// m3 moves from index 2 to 0, m2 disappears, and a second m3 on another driver takes the
		// old index 2. Matching by index or by name alone could pick the wrong device.
		fakecore::script(QStringLiteral("audio.setup_devices"),
				 fakecore::ok(devices({dev("m3"), dev("m1"), dev("m3", false, "alsa")}, {})));
		// Passing true keeps the timer active, as the refresh repeats.
		refresh->fire(true);
		settleBridge();
		QCOMPARE(namesOfInputs(as->inputs()), (QStringList{"m3", "m1", "m3"}));
		QCOMPARE(as->inputIndex(), 0);
		QCOMPARE(as->inputName(), QStringLiteral("Desc m3"));
		QCOMPARE(as->inputs()[0].toMap().value("level").toDouble(), 0.5);
		QCOMPARE(as->inputs()[0].toMap().value("voiceTicks").toInt(), 1);
		// The alsa m3 is a new device and does not inherit the level of the pulse one.
		QVERIFY(!as->inputs()[2].toMap().contains("level"));
		/* The refresh leaves the outputs alone. */
		QCOMPARE(as->outputs().size(), 3);
		QCOMPARE(as->outputIndex(), 1);

		int from = sentCount();
		as->next();
		settleBridge();
		QCOMPARE(paramsOf(sentNamed(QStringLiteral("audio.select"), from).value(0)),
			 obj(R"({"source":{"driver":"pulse","name":"m3"}})"));
		as->back();
		settleBridge();

		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::ok(devices({dev("m2"), dev("m1")}, {})));
		refresh->fire(true);
		settleBridge();
		// The chosen m3 is gone, and no other input takes its place by itself.
		QCOMPARE(as->inputIndex(), -1);
		QCOMPARE(as->inputName(), QString());
		/* Without a choice, step 2's forward takes the preferred input. */
		from = sentCount();
		as->next();
		settleBridge();
		QCOMPARE(paramsOf(sentNamed(QStringLiteral("audio.select"), from).value(0)),
			 obj(R"({"source":{"driver":"pulse","name":"m2"}})"));

		/* A failed reading empties the inputs. */
		as->back();
		settleBridge();
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::failed(QStringLiteral("internal")));
		refresh->fire(true);
		settleBridge();
		QVERIFY(as->inputs().isEmpty());
		QCOMPARE(as->inputIndex(), -1);
	}

	void unmuteReadsTheListAgain()
	{
		QJsonObject muted = dev("m2");
		muted.insert("muted", true);
		atMicrophone({dev("m1"), muted});
		QVERIFY(as->anyMuted());
		// The unmute fails on purpose: the list is read again even so, and anyMuted() follows the
		// new list, not the reply.
		fakecore::script(QStringLiteral("audio.unmute"), fakecore::failed(QStringLiteral("mixer_error")));
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::ok(devices({dev("m1"), dev("m2")}, {})));
		const int from = sentCount();
		// Index 5 is outside the list and sends nothing; the single "audio.unmute" below is for
		// index 1.
		as->unmute(5);
		as->unmute(1);
		settleBridge();
		QCOMPARE(assistantSent(from), (QStringList{"audio.unmute", "audio.setup_devices"}));
		QCOMPARE(paramsOf(sentNamed(QStringLiteral("audio.unmute"), from).value(0)), obj(R"({"name":"m2"})"));
		QVERIFY(!as->anyMuted());
	}

	void voiceTest()
	{
		// No voice is reported in step 2, so going forward takes the default m2.
		atMicrophone({dev("m1"), dev("m2", true)});
		int from = sentCount();
		as->next();
		settleBridge();
		const QList<QJsonObject> vt = sentNamed(QStringLiteral("audio.voice_test"), from);
		QCOMPARE(vt.size(), 1);
		// The test needs both ends: the input to record from and the chosen output to play back
		// on.
		QCOMPARE(paramsOf(vt[0]), obj(R"({"driver":"pulse","device":"m2","player_driver":"pulse","player":"out-b"})"));
		QCOMPARE(as->voicePhase(), QStringLiteral("listening"));

		/* Levels: the latest 160. */
		QJsonArray levels;
		for (int i = 0; i < 100; i++)
			levels.append(i / 100.0);
		emitAndSettle(voiceEvent({{"phase", "listening"}, {"levels", levels}}));
		// An event without a phase still adds its levels. Of the 200 values now received the
		// oldest 40 are dropped, so the first one left is 40 / 100 = 0.4.
		emitAndSettle(voiceEvent({{"levels", levels}}));
		QCOMPARE(as->liveLevels().size(), 160);
		QCOMPARE(as->liveLevels().first().toDouble(), 0.4);
		QCOMPARE(as->liveLevels().last().toDouble(), 0.99);

		QSignalSpy voice(as.get(), &AudioAssistant::voiceChanged);
		QSignalSpy started(as.get(), &AudioAssistant::playbackStarted);
		// The same phase again, with nothing new, must not signal a change.
		emitAndSettle(voiceEvent({{"phase", "listening"}}));
		QCOMPARE(voice.size(), 0);
		// "heard" is not taken over while recording; it counts once "playing" brings it with the
		// peaks and the duration.
		emitAndSettle(voiceEvent({{"phase", "recording"}, {"heard", true}}));
		QCOMPARE(as->voicePhase(), QStringLiteral("recording"));
		QVERIFY(as->peaks().isEmpty());
		QVERIFY(!as->voiceHeard());
		QJsonArray peaks;
		for (int i = 0; i < 120; i++)
			peaks.append(0.25);
		emitAndSettle(voiceEvent({{"phase", "playing"}, {"heard", true}, {"peaks", peaks}, {"duration_ms", 2400}}));
		QCOMPARE(as->peaks().size(), 120);
		QCOMPARE(as->durationMs(), 2400);
		QVERIFY(as->voiceHeard());
		QCOMPARE(started.size(), 1);
		QCOMPARE(started[0][0].toInt(), 2400);
		emitAndSettle(voiceEvent({{"phase", "done"}}));

		from = sentCount();
		as->replay();
		settleBridge();
		QCOMPARE(assistantSent(from), QStringList{"audio.voice_replay"});
		emitAndSettle(voiceEvent({{"phase", "playing"}, {"heard", true}, {"peaks", peaks}, {"duration_ms", 2400}}));
		// Each "playing" event starts a playback, even when the phase is already "playing": one
		// before the replay and two here make three.
		emitAndSettle(voiceEvent({{"phase", "playing"}, {"heard", true}, {"peaks", peaks}, {"duration_ms", 2400}}));
		QCOMPARE(started.size(), 3);
		QCOMPARE(as->voicePhase(), QStringLiteral("playing"));

		/* Events of other steps are ignored here. */
		const QVariantList inputs = as->inputs();
		// A microphone report arriving in step 3 must not change ticks or levels.
		emitAndSettle(voiceOn({"m1"}));
		QCOMPARE(as->inputs(), inputs);
		emitAndSettle(voiceEvent({{"phase", "error"}, {"error", "no_audio"}}));
		QCOMPARE(as->voicePhase(), QStringLiteral("error"));
		QCOMPARE(as->voiceError(), QStringLiteral("no_audio"));

		const QStringList log = logBodies(env.home->logPath());
		for (const char *p : {"recording", "playing", "done", "error"})
			QVERIFY2(log.contains(QStringLiteral("info audio setup: voice %1").arg(QLatin1String(p))), p);

		/* Restarted and refused: "error" with the code. */
		fakecore::script(QStringLiteral("audio.voice_test"), fakecore::failed(QStringLiteral("device_error")));
		as->restartVoice();
		// Checked before settling: the old result is cleared at once, and the refusal changes the
		// phase only when the reply arrives.
		QCOMPARE(as->voicePhase(), QStringLiteral("listening"));
		QVERIFY(as->peaks().isEmpty() && as->liveLevels().isEmpty());
		settleBridge();
		QCOMPARE(as->voicePhase(), QStringLiteral("error"));
		QCOMPARE(as->voiceError(), QStringLiteral("device_error"));
		/* No recording: no replay. */
		from = sentCount();
		as->replay();
		settleBridge();
		QVERIFY(assistantSent(from).isEmpty());

		/* Back in step 2 the voice events are ignored. */
		as->back();
		settleBridge();
		emitAndSettle(voiceEvent({{"phase", "recording"}, {"levels", levels}}));
		// Going back has reset the phase to "idle", and neither the phase nor the levels of a late
		// event are taken over.
		QCOMPARE(as->voicePhase(), QStringLiteral("idle"));
		QVERIFY(as->liveLevels().isEmpty());
	}

	void voiceTestRefusedAfterLeaving()
	{
		atMicrophone({dev("m1")});
		fakecore::script(QStringLiteral("audio.voice_test"), fakecore::failed(QStringLiteral("device_error")));
		as->next();
		// There is no settling between the two steps, so the refusal arrives when step 2 is
		// already showing. It must not turn the phase into "error".
		as->back();
		settleBridge();
		QCOMPARE(as->voicePhase(), QStringLiteral("idle"));
	}

	void callClosesTheAssistant()
	{
		openWith(devices({dev("m1")}, kThreeOutputs));
		as->startRing();
		settleBridge();
		// Taken after settling, so the ring's start is not counted and the one command left is the
		// stop sent on closing.
		const int from = sentCount();
		emitAndSettle(R"({"ev":"call.state","call":"c1","state":"incoming","dir":"in","peer":"sip:5145550100@example.net","peer_name":"","account":"acc1"})");
		QVERIFY(!as->open());
		QCOMPARE(as->ringState(), QStringLiteral("idle"));
		QVERIFY(!ring->active);
		const QList<QJsonObject> sent = ringCommands(from);
		QCOMPARE(sent.size(), 1);
		QCOMPARE(paramsOf(sent[0]), obj(R"({"stop":true})"));
		/* Closed, the events change nothing. */
		emitAndSettle(R"({"ev":"audio.ring_test","done":true})");
		QCOMPARE(as->ringState(), QStringLiteral("idle"));
	}
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
QTTESTS_MAIN(TstAudioAssistant)
#include "tst_audioassistant.moc"
