/**
 * @file e2e_bridge_setup.cpp  The bridge with the real core against the
 * provider fake and Kamailio: managed setup, its restart, manual account.
 *
 * Started by tests/integration/test_bridge_setup.py, which runs the provider
 * fake (claiming pairing codes and playing the browser) and the registrars
 * and hands their addresses in through the environment:
 *   OR_PROV_URL, ORKIV_IAM_URL, ORKIV_OPEN_URL_FILE (the bridge's own),
 *   E2E_LINE_LABELS   labels the provisioned lines must show, comma-separated
 *   E2E_LINE_STATUS   the status line once they registered
 *   E2E_SIP_DOMAIN, E2E_SIP_PROXY, E2E_SIP_USER, E2E_SIP_PASSWORD (manual line)
 * The folders (HOME, XDG_*) are the caller's, so a second run is a restart.
 */
#include "bridge/CoreBridge.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int kWait = 20000;

QStringList labelsOf(const CoreBridge &b)
{
	QStringList out;
	for (const QVariant &l : b.lines())
		out << l.toMap().value(QStringLiteral("label")).toString();
	return out;
}

}

class E2eBridgeSetup : public QObject
{
	Q_OBJECT

	std::unique_ptr<CoreBridge> b;

	void start()
	{
		b = std::make_unique<CoreBridge>();
		b->loadLanguage();
		QVERIFY(b->startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b->ready(), kWait);
	}

	void waitForProvisionedLines()
	{
		const QStringList want = qEnvironmentVariable("E2E_LINE_LABELS").split(QLatin1Char(','));
		QTRY_VERIFY_WITH_TIMEOUT(b->provState() == QLatin1String("active"), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(labelsOf(*b), want, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(b->registration(), QStringLiteral("registered"), kWait);
		QCOMPARE(b->lineStatus(), qEnvironmentVariable("E2E_LINE_STATUS"));
		QVERIFY(b->lineOk());
		QVERIFY(b->canReportAudio());
		QVERIFY(!b->deviceId().isEmpty());
	}

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
	}

	void cleanup()
	{
		if (b)
			b->stopCore();
		b.reset();
	}

	void managedSetup()
	{
		start();
		QCOMPARE(b->mode(), QString());
		QCOMPARE(b->language(), QStringLiteral("en"));
		b->chooseManaged();
		QTRY_VERIFY_WITH_TIMEOUT(!b->pairingCode().isEmpty(), kWait);
		QVERIFY(b->pairingExpiresAt() > QDateTime::currentMSecsSinceEpoch());
		waitForProvisionedLines();
		QCOMPARE(b->pairingCode(), QString());
		QCOMPARE(b->provNotice(), QString());

		/* "Sync now" */
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		b->syncProvisioning();
		QTRY_VERIFY_WITH_TIMEOUT(notices.size() >= 1, kWait);
		QCOMPARE(notices[0][0].toString(), QStringLiteral("Synced with Orvane."));
		QVERIFY(!b->syncState().value(QStringLiteral("syncing")).toBool());
		QVERIFY(b->syncState().value(QStringLiteral("last")).toLongLong() > 0);

		/* The sign-in page goes to the hook file; the test plays the browser. */
		const QString hook = qEnvironmentVariable("ORKIV_OPEN_URL_FILE");
		QVERIFY(!hook.isEmpty());
		b->iamLogin();
		QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hook), kWait);
		QFile f(hook);
		QVERIFY(f.open(QIODevice::ReadOnly));
		QVERIFY(f.readAll().startsWith((qEnvironmentVariable("ORKIV_IAM_URL") + QStringLiteral("/login?")).toUtf8()));
		QTRY_VERIFY_WITH_TIMEOUT(b->iamSignedIn(), kWait);
		QVERIFY(!b->iamEmail().isEmpty());
	}

	void managedRestart()
	{
		start();
		QCOMPARE(b->mode(), QStringLiteral("managed"));
		waitForProvisionedLines();
		QCOMPARE(b->pairingCode(), QString());
		QVERIFY(b->iamSignedIn());
	}

	void manualAccount()
	{
		start();
		waitForProvisionedLines();
		b->leaveSetup();
		QCOMPARE(b->mode(), QString());
		QCOMPARE(b->accounts()->count(), 0);
		b->saveManualAccount({{QStringLiteral("username"), qEnvironmentVariable("E2E_SIP_USER")},
				      {QStringLiteral("domain"), qEnvironmentVariable("E2E_SIP_DOMAIN")},
				      {QStringLiteral("password"), qEnvironmentVariable("E2E_SIP_PASSWORD")},
				      {QStringLiteral("proxy"), qEnvironmentVariable("E2E_SIP_PROXY")},
				      {QStringLiteral("transport"), QStringLiteral("udp")},
				      {QStringLiteral("display_name"), QStringLiteral("Bob")}});
		QCOMPARE(b->mode(), QStringLiteral("manual"));
		QTRY_COMPARE_WITH_TIMEOUT(b->registration(), QStringLiteral("registered"), kWait);
		QCOMPARE(b->accounts()->count(), 1);
		QCOMPARE(b->lineName(QStringLiteral("manual")), QStringLiteral("Bob (%1)").arg(qEnvironmentVariable("E2E_SIP_USER")));
	}
};

QTEST_MAIN(E2eBridgeSetup)
#include "e2e_bridge_setup.moc"
