/**
 * @file e2e_audio_assistant.cpp  The audio setup assistant with the bridge
 * and the real core in one process.
 *
 * Started by tests/integration/test_audio_assistant.py, which hands in
 * through the environment either
 *   - a headless PulseAudio server (PULSE_SERVER ...) with the sink
 *     E2E_RING_SINK whose monitor it records, and the pipe source
 *     E2E_VOICE_MIC it feeds with tone bursts (the other pipe source gets
 *     silence); the steps run on the real timers; or
 *   - ORKIV_FAKE_MIXER: the core's endpoint list from that file, with one
 *     muted input named E2E_MUTED_MIC.
 * Each function skips itself in the other set-up. The folders (HOME,
 * XDG_*) are the caller's.
 */
#include "objects/AudioAssistant.h"
#include "bridge/CoreBridge.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr int kWait = 15000;

int indexOfName(const QVariantList &devices, const QString &name)
{
	for (int i = 0; i < devices.size(); i++) {
		if (devices.at(i).toMap().value(QStringLiteral("name")).toString() == name)
			return i;
	}
	return -1;
}

QStringList names(const QVariantList &devices)
{
	QStringList out;
	for (const QVariant &v : devices)
		out << v.toMap().value(QStringLiteral("name")).toString();
	return out;
}

}

class E2eAudioAssistant : public QObject
{
	Q_OBJECT

	std::unique_ptr<CoreBridge> b;
	std::unique_ptr<AudioAssistant> as;

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
		b = std::make_unique<CoreBridge>();
		QVERIFY(b->startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b->ready(), kWait);
		as = std::make_unique<AudioAssistant>(
			b.get(), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
					 QStringLiteral("/or-kiv.conf"));
	}

	void cleanupTestCase()
	{
		as.reset();
		if (b)
			b->stopCore();
		b.reset();
	}

	/* Speaker, microphone and voice on the sound server, as a user would go. */
	void stepsOnTheSoundServer()
	{
		if (qEnvironmentVariableIsSet("ORKIV_FAKE_MIXER"))
			QSKIP("the sound server run");
		const QString ringSink = qEnvironmentVariable("E2E_RING_SINK");
		const QString voiceMic = qEnvironmentVariable("E2E_VOICE_MIC");

		as->offerIfDue();
		QVERIFY(as->open());
		QTRY_VERIFY_WITH_TIMEOUT(!as->outputs().isEmpty() && !as->inputs().isEmpty(), kWait);
		const QStringList outs = names(as->outputs());
		const QStringList ins = names(as->inputs());
		QVERIFY2(outs.contains(QStringLiteral("orkiv_sink")) && outs.contains(ringSink), qPrintable(outs.join(' ')));
		QVERIFY2(ins.contains(QStringLiteral("orkiv_mic")) && ins.contains(voiceMic), qPrintable(ins.join(' ')));
		QVERIFY(!ins.contains(ringSink + QStringLiteral(".monitor")));
		/* The core's configured player is preselected. */
		QCOMPARE(as->outputName(), QStringLiteral("OrkivTestSink"));

		/* The ring on the recorded sink for a while, then paused. */
		as->chooseOutput(indexOfName(as->outputs(), ringSink));
		QCOMPARE(as->ringState(), QStringLiteral("ringing"));
		QTest::qWait(2500);
		QCOMPARE(as->ringState(), QStringLiteral("ringing"));
		as->toggleRing();
		QCOMPARE(as->ringState(), QStringLiteral("paused"));
		qInfo("ring played on %s", qPrintable(ringSink));

		/* Heard: the microphone step meters every input; the fed one is chosen. */
		as->answerRing(true);
		QCOMPARE(as->step(), 2);
		QTRY_VERIFY_WITH_TIMEOUT(as->inputIndex() >= 0, kWait);
		QCOMPARE(as->inputs().at(as->inputIndex()).toMap().value(QStringLiteral("name")).toString(), voiceMic);
		QVERIFY(as->inputs().at(as->inputIndex()).toMap().value(QStringLiteral("heard")).toBool());
		const int silentMic = indexOfName(as->inputs(), QStringLiteral("orkiv_mic"));
		QVERIFY(!as->inputs().at(silentMic).toMap().value(QStringLiteral("heard")).toBool());
		/* The 2 s refresh keeps the choice and the live fields. */
		QTest::qWait(2500);
		QCOMPARE(as->inputs().at(as->inputIndex()).toMap().value(QStringLiteral("name")).toString(), voiceMic);
		QVERIFY(as->inputs().at(as->inputIndex()).toMap().value(QStringLiteral("heard")).toBool());

		/* The voice test records from the chosen input and plays it back. */
		QSignalSpy started(as.get(), &AudioAssistant::playbackStarted);
		as->next();
		QCOMPARE(as->step(), 3);
		QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty() || as->voicePhase() == QLatin1String("error"), 20000);
		QVERIFY2(as->voicePhase() != QLatin1String("error"), qPrintable(as->voiceError()));
		QVERIFY(started.first().first().toInt() > 500);
		QVERIFY(as->voiceHeard());
		QCOMPARE(as->peaks().size(), 120);
		QTRY_COMPARE_WITH_TIMEOUT(as->voicePhase(), QStringLiteral("done"), kWait);
		as->replay();
		QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, kWait);

		as->next();
		QCOMPARE(as->step(), 4);
		as->next();
		QVERIFY(!as->open());
		/* The choices reached the core. */
		QTRY_COMPARE_WITH_TIMEOUT(b->audioDevices()
						  .value(QStringLiteral("selected"))
						  .toMap()
						  .value(QStringLiteral("source"))
						  .toMap()
						  .value(QStringLiteral("name"))
						  .toString(),
					  voiceMic, kWait);
		QCOMPARE(b->audioDevices()
				 .value(QStringLiteral("selected"))
				 .toMap()
				 .value(QStringLiteral("player"))
				 .toMap()
				 .value(QStringLiteral("name"))
				 .toString(),
			 ringSink);
	}

	/* A muted input in the core's endpoint list, unmuted from step 2. */
	void mutedInputUnmuted()
	{
		const QString muted = qEnvironmentVariable("E2E_MUTED_MIC");
		if (!qEnvironmentVariableIsSet("ORKIV_FAKE_MIXER"))
			QSKIP("the fake mixer run");
		as->start();
		QTRY_VERIFY_WITH_TIMEOUT(!as->inputs().isEmpty(), kWait);
		QVERIFY(as->anyMuted());
		as->next();
		QCOMPARE(as->step(), 2);
		const int index = indexOfName(as->inputs(), muted);
		QVERIFY(index >= 0);
		as->unmute(index);
		QTRY_VERIFY_WITH_TIMEOUT(!as->anyMuted(), kWait);
		QCOMPARE(as->inputs().at(index).toMap().value(QStringLiteral("muted")).toBool(), false);
		as->close();
	}
};

QTEST_MAIN(E2eAudioAssistant)
#include "e2e_audio_assistant.moc"
