/**
 * @file tst_corebridge_keys.cpp  Forwarding per line, the desk-phone keys and
 * the agent status against fakecore.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

// Checks how the bridge turns core events and replies into line forwarding, desk-phone keys and
// agent status, and which commands it sends back. Each test starts its own bridge, plays events or
// scripts a reply, lets things settle, then reads properties, signals and recorded commands. A
// reply must be scripted before the action that asks for it, and for the keys even before the
// start.
class TstCoreBridgeKeys : public QObject
{
	Q_OBJECT

	BridgeCase env;

	// Valid only once a test has called startBridge(), since env.b holds the bridge.
	CoreBridge &b() { return *env.b; }

private slots:
	void init() { env.setUp(); }
	void cleanup() { env.tearDown(); }

	/* One entry per listed line that has a state, in the lines' order, with
	 * the line's name as label; a state of a line no longer listed is not shown. */
	void forwardsFollowTheLines()
	{
		env.startBridge();
		QSignalSpy changed(env.b.get(), &CoreBridge::forwardChanged);
		b().accounts()->upsert({{QStringLiteral("id"), QStringLiteral("prov:1")}, {QStringLiteral("label"), QStringLiteral("201")}});
		b().accounts()->upsert({{QStringLiteral("id"), QStringLiteral("prov:2")},
					{QStringLiteral("label"), QStringLiteral("202")},
					{QStringLiteral("display_name"), QStringLiteral("Reception")}});
		emitAndSettle(R"({"ev":"forward.state","account":"prov:2","supported":true,"mode":"external","to":"5145550100","confirm":true,"assumed":false})");
		// No line prov:9 exists. The state still raises the signal, hence 2 changes, but it adds
		// no entry to the list.
		emitAndSettle(R"({"ev":"forward.state","account":"prov:9","supported":true,"mode":"off","to":"","confirm":false,"assumed":false})");
		QCOMPARE(changed.size(), 2);
		const QVariantList fw = b().forwards();
		QCOMPARE(fw.size(), 1);
		const QVariantMap e = fw.first().toMap();
		QCOMPARE(e.value(QStringLiteral("account")).toString(), QStringLiteral("prov:2"));
		// With a display name the label becomes "name (label)"; the plain label is used alone once
		// the name is empty, as checked below.
		QCOMPARE(e.value(QStringLiteral("label")).toString(), QStringLiteral("Reception (202)"));
		QCOMPARE(e.value(QStringLiteral("mode")).toString(), QStringLiteral("external"));
		QCOMPARE(e.value(QStringLiteral("to")).toString(), QStringLiteral("5145550100"));
		QCOMPARE(e.value(QStringLiteral("confirm")).toBool(), true);
		QVERIFY(!e.contains(QStringLiteral("ev")));

		/* The label follows the line's name on the next read. */
		b().accounts()->upsert({{QStringLiteral("id"), QStringLiteral("prov:2")}, {QStringLiteral("display_name"), QString()}});
		emitAndSettle(R"({"ev":"forward.state","account":"prov:1","supported":false,"mode":"off","to":"","confirm":false,"assumed":false})");
		const QVariantList two = b().forwards();
		QCOMPARE(two.size(), 2);
		// prov:1 reported last but comes first, because the order is that of the lines. A line
		// that doesn't support forwarding is listed as well.
		QCOMPARE(two[0].toMap().value(QStringLiteral("account")).toString(), QStringLiteral("prov:1"));
		QCOMPARE(two[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("202"));
	}

	void setForward_data()
	{
		// An empty "error" column means the command succeeds; any other text is the failure code
		// to script and to expect back.
		QTest::addColumn<QString>("account");
		QTest::addColumn<QString>("error");
		QTest::addColumn<QByteArray>("sent");
		// An empty account leaves the field out of the command altogether, instead of sending it
		// empty.
		QTest::newRow("default line") << "" << "" << QByteArray(R"({"cmd":"forward.set","mode":"internal","to":"204","confirm":false})");
		QTest::newRow("named line, refused")
			<< "prov:2" << "self"
			<< QByteArray(R"({"cmd":"forward.set","mode":"internal","to":"204","confirm":false,"account":"prov:2"})");
	}
	void setForward()
	{
		QFETCH(QString, account);
		QFETCH(QString, error);
		QFETCH(QByteArray, sent);
		env.startBridge();
		if (!error.isEmpty())
			fakecore::script(QStringLiteral("forward.set"), fakecore::failed(error));
		QSignalSpy result(env.b.get(), &CoreBridge::forwardResult);
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		b().setForward(account, QStringLiteral("internal"), QStringLiteral("204"), false);
		settleBridge();
		QJsonObject got = sentNamed(QStringLiteral("forward.set")).first();
		// The request id isn't part of what is tested, so it goes before the exact comparison. Any
		// other extra or absent field still fails.
		got.remove(QStringLiteral("id"));
		QCOMPARE(got, QJsonDocument::fromJson(sent).object());
		QCOMPARE(result.size(), 1);
		QCOMPARE(result.first()[0].toBool(), error.isEmpty());
		QCOMPARE(result.first()[1].toString(), error);
		/* The forwarding dialog words the failure itself. */
		QCOMPARE(notices.size(), 0);
	}

	/* The start-up "keys.get" reply and each "keys.state" replace the keys;
	 * a reply without keys (failed) leaves them; a missing "placed" is false. */
	void keysFromStartAndEvents()
	{
		// Scripted before the bridge starts, because "keys.get" is sent during start-up.
		fakecore::script(QStringLiteral("keys.get"),
				 fakecore::ok(obj(R"({"placed":true,"keys":[{"slot":1,"kind":"line","account":"a1"},{"slot":2,"kind":"park"}]})")));
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::ok());
		env.startBridge(true);
		QCOMPARE(b().keys().size(), 2);
		QVERIFY(b().keysPlaced());

		QSignalSpy changed(env.b.get(), &CoreBridge::keysChanged);
		// An event without a "keys" list is ignored as a whole: no signal, and the two keys from
		// the start stay.
		emitAndSettle(R"({"ev":"keys.state","placed":true})");
		QCOMPARE(changed.size(), 0);
		QCOMPARE(b().keys().size(), 2);
		QVERIFY(b().keysPlaced());

		emitAndSettle(R"({"ev":"keys.state","keys":[{"slot":1,"kind":"blf","target":"204"}]})");
		QCOMPARE(changed.size(), 1);
		QCOMPARE(b().keys().size(), 1);
		QCOMPARE(b().keys().first().toMap().value(QStringLiteral("target")).toString(), QStringLiteral("204"));
		// The flag was true until now; the event replaced the keys without naming "placed", which
		// resets it.
		QVERIFY(!b().keysPlaced());

		/* Emitted even when nothing differs. */
		emitAndSettle(R"({"ev":"keys.state","keys":[{"slot":1,"kind":"blf","target":"204"}]})");
		QCOMPARE(changed.size(), 2);
	}

	void failedKeysGetLeavesNoKeys()
	{
		fakecore::script(QStringLiteral("keys.get"), fakecore::failed(QStringLiteral("failed")));
		env.startBridge(true);
		QCOMPARE(b().keys().size(), 0);
		QVERIFY(!b().keysPlaced());
	}

	/* A park key on a ringing call, then with nothing parked and no call. */
	void parkKeyNotices()
	{
		env.startBridge();
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		fakecore::script(QStringLiteral("keys.press"), fakecore::failed(QStringLiteral("not_established")));
		b().pressKey(2, QStringLiteral("c1"));
		// Lets the first reply arrive before the next one is scripted for the same command, so
		// each press gets its own failure.
		settleBridge();
		fakecore::script(QStringLiteral("keys.press"), fakecore::failed(QStringLiteral("empty")));
		b().pressKey(2);
		settleBridge();
		QCOMPARE(notices.size(), 2);
		QCOMPARE(notices[0][0].toString(), QStringLiteral("Answer the call first."));
		QCOMPARE(notices[1][0].toString(), QStringLiteral("No call is parked there."));
		const QList<QJsonObject> sent = sentNamed(QStringLiteral("keys.press"));
		QCOMPARE(sent[0].value(QStringLiteral("call")).toString(), QStringLiteral("c1"));
		// A press without a call leaves the field out, so the core can tell it from a press during
		// a call.
		QVERIFY(!sent[1].contains(QStringLiteral("call")));
	}

	void agentStatus()
	{
		env.startBridge();
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		b().setAgentStatus(QStringLiteral("ag1"), QStringLiteral("On Break"));
		settleBridge();
		// Success is silent; only a refusal below gives a notice, with the core's error code in
		// brackets.
		QCOMPARE(notices.size(), 0);
		QJsonObject sent = sentNamed(QStringLiteral("agent.set")).first();
		sent.remove(QStringLiteral("id"));
		QCOMPARE(sent, obj(R"({"cmd":"agent.set","agent":"ag1","status":"On Break"})"));

		fakecore::script(QStringLiteral("agent.set"), fakecore::failed(QStringLiteral("invalid")));
		b().setAgentStatus(QStringLiteral("ag1"), QStringLiteral("Lunch"));
		settleBridge();
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices.first().first().toString(), QStringLiteral("The agent status didn't change (invalid)."));
	}
};

QTTESTS_MAIN(TstCoreBridgeKeys)
#include "tst_corebridge_keys.moc"
