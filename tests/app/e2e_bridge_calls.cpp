/**
 * @file e2e_bridge_calls.cpp  Calls through the bridge with the real core,
 * against an orkiv-core-cli far end, both registered on Kamailio.
 *
 * Started by tests/integration/test_bridge_calls.py, which runs the
 * registrar and hands in through the environment:
 *   E2E_SIP_DOMAIN, E2E_SIP_PROXY   the test domain and the registrar's URI
 *   E2E_CORE_CLI                    the orkiv-core-cli program (the far end)
 *   ORKIV_FAKE_MIXER                the bridge's core reads its endpoints from
 *                                   this file (a built-in pair at the start)
 * The bridge's line is the manual account "bob", the far end is "alice".
 * The folders (HOME, XDG_*) are the caller's.
 */
#include "bridge/CoreBridge.h"
#include "e2e_farend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using e2e::FarEnd;
using e2e::kWait;

class E2eBridgeCalls : public QObject
{
	Q_OBJECT

	std::unique_ptr<CoreBridge> b;
	std::unique_ptr<FarEnd> far;
	QTemporaryDir farFolder;
	/* Every state each call of the bridge's list went through, in order. */
	QHash<QString, QStringList> states;

	void recordStates()
	{
		for (const QJsonObject &r : b->calls()->rows()) {
			QStringList &seen = states[r.value(QStringLiteral("call")).toString()];
			const QString s = r.value(QStringLiteral("state")).toString();
			if (seen.isEmpty() || seen.last() != s)
				seen.append(s);
		}
	}

	QString rowState(const QString &call) const
	{
		return b->calls()->objectById(call).value(QStringLiteral("state")).toString();
	}

	/* The far end calls bob; @return the bridge's id of the incoming call. */
	QString incomingFromFarEnd()
	{
		QSignalSpy incoming(b.get(), &CoreBridge::incomingCall);
		const QJsonObject r = far->call(QStringLiteral("call.dial"), {{QStringLiteral("to"), QStringLiteral("bob")}});
		if (!r.value(QStringLiteral("ok")).toBool())
			return QString();
		if (!incoming.wait(kWait) && incoming.isEmpty())
			return QString();
		return incoming.first().first().toString();
	}

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
		QVERIFY(farFolder.isValid());
		far = std::make_unique<FarEnd>();
		QVERIFY(far->startRegistered(qEnvironmentVariable("E2E_CORE_CLI"), farFolder.path(), "alice"));

		b = std::make_unique<CoreBridge>();
		QVERIFY(b->startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b->ready(), kWait);
		QVERIFY(e2e::bobOnRegistrar(*b));
		connect(b->calls(), &QAbstractItemModel::rowsInserted, this, &E2eBridgeCalls::recordStates);
		connect(b->calls(), &QAbstractItemModel::dataChanged, this, &E2eBridgeCalls::recordStates);
	}

	void cleanupTestCase()
	{
		if (b)
			b->stopCore();
		b.reset();
		far.reset();
	}

	/* Dial out, the far end answers once it rang, then hangs up: the row
	 * stays 1500 ms as "Call ended", then goes. */
	void dialAndFarEndHangsUp()
	{
		QSignalSpy inCall(b.get(), &CoreBridge::inCallChanged);
		const int mark = far->mark();
		b->dial(QStringLiteral("alice"));
		const QJsonObject farCall = far->callState("incoming", mark);
		QVERIFY(!farCall.isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(b->calls()->count(), 1, kWait);
		const QString call = b->calls()->rows().first().value(QStringLiteral("call")).toString();
		QTRY_COMPARE_WITH_TIMEOUT(rowState(call), QStringLiteral("ringing"), kWait);
		QVERIFY(far->call(QStringLiteral("call.answer"), {{QStringLiteral("call"), farCall.value(QStringLiteral("call"))}})
				.value(QStringLiteral("ok"))
				.toBool());
		QTRY_COMPARE_WITH_TIMEOUT(rowState(call), QStringLiteral("established"), kWait);
		QCOMPARE(states.value(call).mid(0, 3),
			 (QStringList{QStringLiteral("outgoing"), QStringLiteral("ringing"), QStringLiteral("established")}));
		QVERIFY(!inCall.isEmpty());
		QVERIFY(inCall.first().first().toBool());
		QCOMPARE(b->answeredCall(), call);

		far->call(QStringLiteral("call.hangup"), {{QStringLiteral("call"), farCall.value(QStringLiteral("call"))}});
		QTRY_COMPARE_WITH_TIMEOUT(rowState(call), QStringLiteral("ended"), kWait);
		QElapsedTimer since;
		since.start();
		const QJsonObject ended = b->calls()->objectById(call);
		QCOMPARE(b->endReason(ended.value(QStringLiteral("code")).toInt(), ended.value(QStringLiteral("reason")).toString()),
			 QStringLiteral("Call ended"));
		QTRY_COMPARE_WITH_TIMEOUT(b->calls()->count(), 0, 5000);
		QVERIFY2(since.elapsed() >= 1300, qPrintable(QString::number(since.elapsed())));
		QVERIFY(!inCall.last().first().toBool());
	}

	/* Benchmark only (bench/bench_bridge_dial.py sets E2E_DIAL_ROUNDS): the
	 * median time from dial() to the row's "established", the far end
	 * answering as soon as its "incoming" state arrives. */
	void dialTimings()
	{
		const int rounds = qEnvironmentVariableIntValue("E2E_DIAL_ROUNDS");
		if (rounds <= 0)
			QSKIP("benchmark only");
		QList<qint64> ms;
		for (int i = 0; i < rounds; i++) {
			const int mark = far->mark();
			QElapsedTimer t;
			t.start();
			b->dial(QStringLiteral("alice"));
			const QJsonObject farCall = far->callState("incoming", mark);
			QVERIFY(!farCall.isEmpty());
			far->call(QStringLiteral("call.answer"), {{QStringLiteral("call"), farCall.value(QStringLiteral("call"))}});
			QTRY_VERIFY_WITH_TIMEOUT(!b->answeredCall().isEmpty(), kWait);
			ms.append(t.elapsed());
			b->hangup(b->answeredCall());
			QVERIFY(!far->callState("ended", mark).isEmpty());
			QTRY_COMPARE_WITH_TIMEOUT(b->calls()->count(), 0, kWait);
		}
		std::sort(ms.begin(), ms.end());
		qInfo("dial to established: median %lld ms, min %lld ms, max %lld ms over %d calls", ms[ms.size() / 2],
		      ms.first(), ms.last(), int(ms.size()));
	}

	void incomingAnsweredThenHungUp()
	{
		const int mark = far->mark();
		const QString call = incomingFromFarEnd();
		QVERIFY(!call.isEmpty());
		QCOMPARE(b->ringingCall(), call);
		b->answer(call);
		QTRY_COMPARE_WITH_TIMEOUT(rowState(call), QStringLiteral("established"), kWait);
		QVERIFY(!far->callState("established", mark).isEmpty());
		b->hangup(call);
		QVERIFY(!far->callState("ended", mark).isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(b->calls()->count(), 0, kWait);
	}

	void declineEndsTheFarEndWithBusy()
	{
		const int mark = far->mark();
		const QString call = incomingFromFarEnd();
		QVERIFY(!call.isEmpty());
		b->decline(call);
		const QJsonObject ended = far->callState("ended", mark);
		QVERIFY(!ended.isEmpty());
		QCOMPARE(ended.value(QStringLiteral("code")).toInt(), 486);
		QTRY_COMPARE_WITH_TIMEOUT(b->calls()->count(), 0, kWait);
	}

	/* A USB headset appears in the core's endpoint list: the core's device
	 * watcher reports it and the bridge offers it. */
	void headsetPluggedIsOffered()
	{
		const QString path = qEnvironmentVariable("ORKIV_FAKE_MIXER");
		QVERIFY(!path.isEmpty());
		QFile f(path);
		QVERIFY(f.open(QIODevice::ReadOnly));
		QJsonObject mixer = QJsonDocument::fromJson(f.readAll()).object();
		f.close();
		const QJsonObject usb{{QStringLiteral("form_factor"), QStringLiteral("headset")},
				      {QStringLiteral("bus"), QStringLiteral("usb")},
				      {QStringLiteral("product"), QStringLiteral("Test Headset")}};
		QJsonObject mic = usb, ear = usb;
		mic.insert(QStringLiteral("name"), QStringLiteral("alsa_input.usb-Test_Headset-00.mono-fallback"));
		mic.insert(QStringLiteral("description"), QStringLiteral("Headset Mono"));
		mic.insert(QStringLiteral("muted"), false);
		ear.insert(QStringLiteral("name"), QStringLiteral("alsa_output.usb-Test_Headset-00.analog-stereo"));
		ear.insert(QStringLiteral("description"), QStringLiteral("Headset Stereo"));
		QJsonArray sources = mixer.value(QStringLiteral("sources")).toArray();
		QJsonArray sinks = mixer.value(QStringLiteral("sinks")).toArray();
		sources.append(mic);
		sinks.append(ear);
		mixer.insert(QStringLiteral("sources"), sources);
		mixer.insert(QStringLiteral("sinks"), sinks);

		QSignalSpy offered(b.get(), &CoreBridge::audioDeviceOffered);
		QSaveFile out(path);
		QVERIFY(out.open(QIODevice::WriteOnly));
		out.write(QJsonDocument(mixer).toJson());
		QVERIFY(out.commit());
		QTRY_VERIFY_WITH_TIMEOUT(!offered.isEmpty(), kWait);
		const QVariantMap offer = offered.first().first().toMap();
		QCOMPARE(offer.value(QStringLiteral("action")).toString(), QStringLiteral("added"));
		QCOMPARE(offer.value(QStringLiteral("description")).toString(), QStringLiteral("Test Headset"));
		QCOMPARE(offer.value(QStringLiteral("input")).toString(),
			 QStringLiteral("alsa_input.usb-Test_Headset-00.mono-fallback"));
	}
};

QTEST_MAIN(E2eBridgeCalls)
#include "e2e_bridge_calls.moc"
