/**
 * @file e2e_bridge_sms.cpp  Text messages through the bridge with the real
 * core against the provider fake: a text pushed on the mailbox's socket
 * shows as an unread row, opening it marks it read, and a reply is sent.
 *
 * Started by tests/integration/test_bridge_sms.py, which runs the provider
 * fake (a signed-in user with one mailbox), pushes the text once the
 * mailbox's socket is open, and checks the frames the fake received. It
 * hands in through the environment:
 *   ORKIV_IAM_URL, ORKIV_SMS_API_URL  the fake (read by the bridge itself)
 *   E2E_REFRESH   the stored sign-in the fake accepts
 *   E2E_BOX, E2E_REMOTE  the mailbox number and the sender of the text
 * The folders (HOME, XDG_*) are the caller's.
 */
#include "bridge/CoreBridge.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

constexpr int kWait = 20000;

/* A stored sign-in: the core's messaging module starts signed in. */
void writeSignIn(const QString &dataDir)
{
	const QString dir = dataDir + QStringLiteral("/core");
	QVERIFY(QDir().mkpath(dir));
	QFile f(dir + QStringLiteral("/iam.json"));
	QVERIFY(f.open(QIODevice::WriteOnly));
	const QJsonObject iam{{QStringLiteral("refresh_token"), qEnvironmentVariable("E2E_REFRESH")},
			      {QStringLiteral("email"), QStringLiteral("ana@example.com")}};
	f.write(QJsonDocument(iam).toJson(QJsonDocument::Compact));
}

}

class E2eBridgeSms : public QObject
{
	Q_OBJECT

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
	}

	void textShownReadAndAnswered()
	{
		const QString box = qEnvironmentVariable("E2E_BOX");
		const QString remote = qEnvironmentVariable("E2E_REMOTE");
		const QString id = QStringLiteral("sms:%1/%2").arg(box, remote);

		CoreBridge b;
		writeSignIn(b.dataDir());
		QVERIFY(b.startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b.ready(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(b.smsEnabled(), kWait);

		/* The test pushes the text once the socket is open. */
		QTRY_VERIFY_WITH_TIMEOUT(b.conversations()->indexOfId(id) >= 0, kWait);
		QJsonObject row = b.conversations()->objectById(id);
		QCOMPARE(row.value(QStringLiteral("kind")).toString(), QStringLiteral("sms"));
		QCOMPARE(row.value(QStringLiteral("unread")).toInt(), 1);
		QCOMPARE(row.value(QStringLiteral("last_body")).toString(), QStringLiteral("Are you there?"));
		QCOMPARE(row.value(QStringLiteral("name")).toString(), b.prettyNumber(remote));
		QCOMPARE(b.smsUnreadOf(box), 1);

		/* Opening it in the shown page reads it. */
		b.setChatVisible(true);
		b.openChat(id);
		QTRY_COMPARE_WITH_TIMEOUT(b.chatMessages()->count(), 1, kWait);
		QCOMPARE(b.chatMessages()->item(0).value(QStringLiteral("body")).toString(), QStringLiteral("Are you there?"));
		QTRY_COMPARE_WITH_TIMEOUT(b.conversations()->objectById(id).value(QStringLiteral("unread")).toInt(), 0, kWait);

		/* The reply goes out and shows as the user's own. */
		QVERIFY(b.sendChat(QStringLiteral("  Yes, here.  ")));
		QTRY_COMPARE_WITH_TIMEOUT(b.chatMessages()->count(), 2, kWait);
		const QVariantMap mine = b.chatMessages()->item(1);
		QCOMPARE(mine.value(QStringLiteral("body")).toString(), QStringLiteral("Yes, here."));
		QVERIFY(mine.value(QStringLiteral("mine")).toBool());
		QCOMPARE(b.chatOpen(), id);
		b.stopCore();
	}
};

QTEST_MAIN(E2eBridgeSms)
#include "e2e_bridge_sms.moc"
