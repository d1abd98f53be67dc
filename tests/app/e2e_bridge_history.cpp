/**
 * @file e2e_bridge_history.cpp  The call history through the bridge with the
 * real core: a call with the far end on Kamailio leaves a history row and a
 * voice clip of the caller, and the provider's call log, once provisioning
 * turns it on, takes the local list's place but for the call the provider
 * has not listed yet, until it lists it.
 *
 * Started by tests/integration/test_bridge_history.py, which runs the
 * registrar and the provider fake and hands in through the environment:
 *   E2E_SIP_DOMAIN, E2E_SIP_PROXY   the test domain and the registrar's URI
 *   E2E_CORE_CLI                    the orkiv-core-cli program (the far end)
 *   E2E_FAR_USER                    the far end's user (a ten-digit number)
 *   E2E_PROV_IDENTITY               the stored identity of a device the
 *                                   provider fake knows (JSON)
 *   E2E_SERVER_IDS                  ids of the fake's call log, comma-separated
 *   OR_PROV_URL                     the provider fake (the bridge's own)
 * The bridge's line is the manual account "bob". The folders (HOME, XDG_*)
 * are the caller's.
 */
#include "bridge/CoreBridge.h"
#include "bridge/JsonListModel.h"
#include "e2e_farend.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

using e2e::FarEnd;
using e2e::kWait;

namespace {

QStringList idsOf(const JsonListModel *m)
{
	QStringList ids;
	for (const QJsonObject &r : m->rows())
		ids << r.value(QStringLiteral("id")).toString();
	return ids;
}

/* The provider fake's call-log state: {seq, entries, deleted (ids), clips,
 * clears}. */
QJsonObject fakeCallLog()
{
	QNetworkAccessManager nam;
	QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(qEnvironmentVariable("OR_PROV_URL") + QStringLiteral("/_fake/calls"))));
	QSignalSpy done(reply, &QNetworkReply::finished);
	if (!reply->isFinished() && !done.wait(5000))
		return {};
	const QJsonObject state = QJsonDocument::fromJson(reply->readAll()).object();
	reply->deleteLater();
	return state;
}

bool fakeDeleted(const QString &id)
{
	return fakeCallLog().value(QStringLiteral("deleted")).toArray().contains(QJsonValue(id));
}

bool fakeCleared()
{
	return !fakeCallLog().value(QStringLiteral("clears")).toArray().isEmpty();
}

/* Adds entries to the provider fake's call log. */
bool fakeAddCalls(const QJsonArray &entries)
{
	QNetworkAccessManager nam;
	QNetworkRequest req(QUrl(qEnvironmentVariable("OR_PROV_URL") + QStringLiteral("/_fake/calls")));
	req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
	QNetworkReply *reply =
		nam.post(req, QJsonDocument(QJsonObject{{QStringLiteral("add"), entries}}).toJson(QJsonDocument::Compact));
	QSignalSpy done(reply, &QNetworkReply::finished);
	const bool ok = (reply->isFinished() || done.wait(5000)) && reply->error() == QNetworkReply::NoError;
	reply->deleteLater();
	return ok;
}

}

class E2eBridgeHistory : public QObject
{
	Q_OBJECT

	std::unique_ptr<CoreBridge> b;
	std::unique_ptr<FarEnd> far;
	QTemporaryDir farFolder;
	QString localId;

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
		const QByteArray user = qgetenv("E2E_FAR_USER");
		QVERIFY(farFolder.isValid() && !user.isEmpty());
		far = std::make_unique<FarEnd>();
		QVERIFY(far->startRegistered(qEnvironmentVariable("E2E_CORE_CLI"), farFolder.path(), user.constData()));

		b = std::make_unique<CoreBridge>();
		QVERIFY(e2e::storeProvIdentity(*b));

		QVERIFY(b->startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b->ready(), kWait);
		QVERIFY(e2e::bobOnRegistrar(*b));
		b->setSetting(QStringLiteral("calls.memo_allowed"), true);
		b->setSetting(QStringLiteral("calls.memo_record"), true);
		QTRY_VERIFY_WITH_TIMEOUT(b->setting(QStringLiteral("calls.memo_allowed")).toBool() &&
					 b->setting(QStringLiteral("calls.memo_record")).toBool(),
				 kWait);
	}

	void cleanupTestCase()
	{
		if (b)
			b->stopCore();
		b.reset();
		far.reset();
	}

	/* An unknown ten-digit caller is answered and talks for a moment: the
	 * local history gets the answered call, and the clip the core made of
	 * it is found from that row. */
	void callLeavesRowAndClip()
	{
		QVERIFY(!b->callLogEnabled());
		QCOMPARE(b->history()->count(), 0);
		QSignalSpy incoming(b.get(), &CoreBridge::incomingCall);
		const int mark = far->mark();
		QVERIFY(far->call(QStringLiteral("call.dial"), {{QStringLiteral("to"), QStringLiteral("bob")}})
				.value(QStringLiteral("ok"))
				.toBool());
		QTRY_VERIFY_WITH_TIMEOUT(!incoming.isEmpty(), kWait);
		const QString call = incoming.first().first().toString();
		b->answer(call);
		const QJsonObject farCall = far->callState("established", mark);
		QVERIFY(!farCall.isEmpty());
		/* A moment of talk for the clip to hold. */
		QTest::qWait(1500);
		QVERIFY(far->call(QStringLiteral("call.hangup"), {{QStringLiteral("call"), farCall.value(QStringLiteral("call"))}})
				.value(QStringLiteral("ok"))
				.toBool());

		QTRY_COMPARE_WITH_TIMEOUT(b->history()->count(), 1, kWait);
		const QJsonObject row = b->history()->rows().first();
		localId = row.value(QStringLiteral("id")).toString();
		QVERIFY2(localId.startsWith(call + QLatin1Char(':')), qPrintable(localId));
		QCOMPARE(row.value(QStringLiteral("dir")).toString(), QStringLiteral("in"));
		QVERIFY(!row.value(QStringLiteral("missed")).toBool());
		QVERIFY2(row.value(QStringLiteral("number")).toString().contains(QLatin1String(qgetenv("E2E_FAR_USER"))),
			 qPrintable(row.value(QStringLiteral("number")).toString()));

		QTRY_VERIFY_WITH_TIMEOUT(!b->memoClipOfCall(localId).isEmpty(), kWait);
		const QVariantMap clip = b->memoClipOfCall(localId);
		QVERIFY2(clip.value(QStringLiteral("number")).toString().contains(QLatin1String(qgetenv("E2E_FAR_USER"))),
			 qPrintable(clip.value(QStringLiteral("number")).toString()));
		QVERIFY(!clip.value(QStringLiteral("id")).toString().isEmpty());
	}

	/* Choosing the provider: the stored device activates, the core fetches
	 * the provider's call log and the history shows it in place of the
	 * local list, with the call made here on top until the provider lists
	 * it; then the provider's row for it alone. */
	void serverLogReplacesLocalView()
	{
		QVERIFY(!localId.isEmpty());
		const QStringList server = qEnvironmentVariable("E2E_SERVER_IDS").split(QLatin1Char(','));
		b->chooseManaged();
		QTRY_VERIFY_WITH_TIMEOUT(b->callLogEnabled(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(b->history()->count(), int(server.size()) + 1, kWait);
		QCOMPARE(idsOf(b->history()), QStringList{localId} + server);

		const QJsonObject local = b->history()->rows().first();
		const QString call = localId.section(QLatin1Char(':'), 0, -2);
		QVERIFY(fakeAddCalls({QJsonObject{
			{QStringLiteral("id"), QStringLiteral("s-here")},
			{QStringLiteral("at"), local.value(QStringLiteral("started")).toDouble() * 1000 - 2000},
			{QStringLiteral("dir"), QStringLiteral("in")},
			{QStringLiteral("number"), local.value(QStringLiteral("number")).toString()},
			{QStringLiteral("outcome"), QStringLiteral("answered")},
			{QStringLiteral("sip_call_ids"), QJsonArray{call}},
		}}));
		b->sendCommand(QStringLiteral("calllog.sync"));
		QTRY_COMPARE_WITH_TIMEOUT(idsOf(b->history()), QStringList{QStringLiteral("s-here")} + server, kWait);
	}

	/* Deleting one call of the provider's log takes it off the list at once
	 * and off the provider's log; clearing empties both. */
	void deleteThenClearReachTheProvider()
	{
		const QStringList server = qEnvironmentVariable("E2E_SERVER_IDS").split(QLatin1Char(','));
		QVERIFY(b->callLogEnabled());
		b->deleteHistory(server.first());
		QCOMPARE(b->history()->count(), int(server.size()));   // with the call made here
		QVERIFY(!idsOf(b->history()).contains(server.first()));
		QTRY_VERIFY2_WITH_TIMEOUT(fakeDeleted(server.first()),
					  QJsonDocument(fakeCallLog()).toJson(QJsonDocument::Compact).constData(), kWait);

		b->clearHistory();
		QCOMPARE(b->history()->count(), 0);
		QTRY_VERIFY_WITH_TIMEOUT(fakeCleared(), kWait);
	}
};

QTEST_MAIN(E2eBridgeHistory)
#include "e2e_bridge_history.moc"
