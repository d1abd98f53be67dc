/**
 * @file e2e_voicemail.cpp  The voicemail store with the real core against
 * the provider fake: refresh fills the model, play plays through the
 * "aufile" player, a recorded draft is saved and the draft resets.
 *
 * Started by tests/integration/test_voicemail_store.py, which runs the
 * provider fake (knowing the device and serving two messages) and hands
 * in through the environment:
 *   OR_PROV_URL, E2E_DEVICE_ID, E2E_DEVICE_SECRET  the stored identity
 *   ORKIV_AUDIO_DRIVER "aufile", ORKIV_AUDIO_SOURCE (a voice file),
 *   ORKIV_AUDIO_PLAYER (the file the player writes)
 * The folders (HOME, XDG_*) are the caller's.
 */
#include "bridge/CoreBridge.h"
#include "objects/VoicemailStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

constexpr int kWait = 20000;

/* A stored identity: provisioning becomes active at "prov.start" */
void writeIdentity(const QString &dataDir)
{
	const QString dir = dataDir + QStringLiteral("/core/prov");
	QVERIFY(QDir().mkpath(dir));
	QFile f(dir + QStringLiteral("/identity.json"));
	QVERIFY(f.open(QIODevice::WriteOnly));
	const QJsonObject id{{QStringLiteral("base_url"), qEnvironmentVariable("OR_PROV_URL")},
			     {QStringLiteral("device_id"), qEnvironmentVariable("E2E_DEVICE_ID")},
			     {QStringLiteral("device_secret"), qEnvironmentVariable("E2E_DEVICE_SECRET")},
			     {QStringLiteral("endpoint_id"), QStringLiteral("ep-1")}};
	f.write(QJsonDocument(id).toJson(QJsonDocument::Compact));
}

}

class E2eVoicemail : public QObject
{
	Q_OBJECT

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
	}

	void storeWithRealCore()
	{
		CoreBridge b;
		writeIdentity(b.dataDir());
		VoicemailStore vm(&b);
		QVERIFY(b.startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b.ready(), kWait);

		/* provisioning becoming active refreshes the list */
		b.chooseManaged();
		QTRY_COMPARE_WITH_TIMEOUT(b.provState(), QStringLiteral("active"), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(vm.messages()->count(), 2, kWait);
		QVERIFY(vm.available());
		QVERIFY(!vm.loading());
		QCOMPARE(vm.error(), QString());
		QCOMPARE(vm.messages()->item(0).value(QStringLiteral("id")).toString(), QStringLiteral("a1"));
		QCOMPARE(vm.messages()->item(0).value(QStringLiteral("read")).toBool(), false);

		/* play: the unread message plays and is marked read */
		vm.play(QStringLiteral("a1"));
		QTRY_COMPARE_WITH_TIMEOUT(vm.playingId(), QStringLiteral("a1"), kWait);
		QCOMPARE(vm.durationMs(), 2000);
		QTRY_VERIFY_WITH_TIMEOUT(vm.positionMs() >= 500, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(vm.messages()->item(0).value(QStringLiteral("read")).toBool(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(vm.playingId(), QString(), kWait);   /* "done" */

		/* a recorded draft, saved to slot 2: the greetings come back and
		   the draft resets */
		vm.startRecording();
		QTRY_COMPARE_WITH_TIMEOUT(vm.draftState(), QStringLiteral("recording"), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(vm.draftMs() >= 2400, kWait);
		vm.stopRecording();
		QTRY_COMPARE_WITH_TIMEOUT(vm.draftState(), QStringLiteral("ready"), kWait);
		QVERIFY(vm.draftMs() > 1500);
		vm.saveDraft(QStringLiteral("2"));
		QTRY_COMPARE_WITH_TIMEOUT(vm.draftState(), QStringLiteral("idle"), kWait);
		QCOMPARE(vm.greetings().size(), 1);
		QCOMPARE(vm.greetings()[0].toMap().value(QStringLiteral("slot")).toInt(), 2);
		QCOMPARE(vm.error(), QString());

		b.stopCore();
	}
};

QTEST_MAIN(E2eVoicemail)
#include "e2e_voicemail.moc"
