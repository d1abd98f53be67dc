/**
 * @file tst_corebridge_audio.cpp  Audio devices against fakecore: headsets
 * offered, used, ignored and unplugged, the local keys written, and the saved
 * choices restored once per run even after a failed first listing.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

namespace {

const char *const kHeadset = "usb-Jabra_Evolve_40";

/* A listing of the core: the built-in pair (the system defaults) and a USB
 * headset, with the given microphone and speaker selected. */
fakecore::Answer listing(const char *source, const char *player)
{
	QJsonObject data = obj(R"({"backend":"pulse",
		"inputs":[{"name":"builtin_mic","driver":"pulse","description":"Built-in","default":true},
			  {"name":"usb_mic","driver":"pulse","description":"Jabra"}],
		"outputs":[{"name":"builtin_spk","driver":"pulse","description":"Speakers","default":true},
			   {"name":"usb_spk","driver":"pulse","description":"Jabra"}]})");
	data.insert(QStringLiteral("selected"),
		    QJsonObject{{QStringLiteral("source"), QJsonObject{{QStringLiteral("name"), QLatin1String(source)},
								       {QStringLiteral("driver"), QStringLiteral("pulse")}}},
				{QStringLiteral("player"), QJsonObject{{QStringLiteral("name"), QLatin1String(player)},
								       {QStringLiteral("driver"), QStringLiteral("pulse")}}},
				{QStringLiteral("alert"), QJsonObject{{QStringLiteral("name"), QStringLiteral("builtin_spk")},
								      {QStringLiteral("driver"), QStringLiteral("pulse")}}}});
	return fakecore::ok(data);
}

QByteArray deviceEvent(const char *action, const QString &extra = QString())
{
	return QStringLiteral(R"({"ev":"audio.device","action":"%1","device":"%2","description":"Jabra Evolve 40",)"
			      R"("bus":"usb","headset":true,"input":"usb_mic","output":"usb_spk"%3})")
		.arg(QLatin1String(action), QLatin1String(kHeadset), extra)
		.toUtf8();
}

/* "kind=name" of every "audio.select" since @p from. */
QStringList selects(int from)
{
	QStringList out;
	for (const QJsonObject &c : sentNamed(QStringLiteral("audio.select"), from)) {
		for (const char *kind : {"source", "player", "alert"}) {
			if (c.contains(QLatin1String(kind)))
				out << QLatin1String(kind) + QLatin1Char('=') +
					       c.value(QLatin1String(kind)).toObject().value(QStringLiteral("name")).toString();
		}
	}
	return out;
}

QVariantMap device(const char *name)
{
	return {{QStringLiteral("driver"), QStringLiteral("pulse")}, {QStringLiteral("name"), QLatin1String(name)}};
}

}

class TstCoreBridgeAudio : public QObject
{
	Q_OBJECT

	BridgeCase env;

	CoreBridge &b() { return *env.b; }

	/* The core lists the built-in devices in use; the first listing is taken. */
	void startWithBuiltIn()
	{
		env.startBridge();
		fakecore::script(QStringLiteral("audio.setup_devices"), listing("builtin_mic", "builtin_spk"));
		b().refreshAudioDevices();
		settleBridge();
	}

private slots:
	void init() { env.setUp(); }
	void cleanup() { env.tearDown(); }

	/* A new USB headset with no decision and no preference is offered; using
	 * it "always" remembers the decision, keeps the earlier devices and
	 * switches microphone and speaker (never the ring). */
	void offerThenUseAlways()
	{
		startWithBuiltIn();
		QSignalSpy offered(env.b.get(), &CoreBridge::audioDeviceOffered);
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		int from = sentCount();
		emitAndSettle(deviceEvent("added"));
		QCOMPARE(offered.size(), 1);
		const QVariantMap offer = offered.first().first().toMap();
		QCOMPARE(offer.value(QStringLiteral("device")).toString(), QLatin1String(kHeadset));
		QCOMPARE(offer.value(QStringLiteral("input")).toString(), QStringLiteral("usb_mic"));
		QCOMPARE(selects(from), QStringList());
		QCOMPARE(sentNamed(QStringLiteral("audio.setup_devices"), from).size(), 1);
		QVERIFY(logBodies(env.home->logPath())
				.contains(QStringLiteral("info audio: added %1 (Jabra Evolve 40)").arg(QLatin1String(kHeadset))));

		from = sentCount();
		b().useAudioDevice(offer, true);
		settleBridge();
		const QList<QJsonObject> decide = sentNamed(QStringLiteral("audio.device_decide"), from);
		QCOMPARE(decide.size(), 1);
		QCOMPARE(decide.first().value(QStringLiteral("device")).toString(), QLatin1String(kHeadset));
		QCOMPARE(decide.first().value(QStringLiteral("decision")).toString(), QStringLiteral("use"));
		QCOMPARE(offered.size(), 2);
		QVERIFY(offered.last().first().toMap().isEmpty());
		QCOMPARE(selects(from), (QStringList{QStringLiteral("source=usb_mic"), QStringLiteral("player=usb_spk")}));
		QCOMPARE(b().pref(QStringLiteral("audio/before_source")).toMap(), device("builtin_mic"));
		QCOMPARE(b().pref(QStringLiteral("audio/before_player")).toMap(), device("builtin_spk"));
		QCOMPARE(b().pref(QStringLiteral("audio/source")).toMap(), device("usb_mic"));
		QCOMPARE(b().pref(QStringLiteral("audio/player")).toMap(), device("usb_spk"));
		QVERIFY(!b().pref(QStringLiteral("audio/alert")).isValid());
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices.first().first().toString(), QStringLiteral("Jabra Evolve 40 is used for calls."));
		/* Written to the file at once. */
		QSettings file(env.home->configFile(), QSettings::IniFormat);
		QCOMPARE(file.value(QStringLiteral("audio/source")).toMap(), device("usb_mic"));
	}

	/* What an added device leads to, by its remembered decision and the
	 * setting "audio.new_device". */
	void addedDevice_data()
	{
		QTest::addColumn<QString>("preference");
		QTest::addColumn<QByteArray>("event");
		QTest::addColumn<bool>("offered");
		QTest::addColumn<bool>("used");
		QTest::newRow("plugged again after always") << "" << deviceEvent("added", R"(,"decision":"use")") << false << true;
		QTest::newRow("decision ignore") << "use" << deviceEvent("added", R"(,"decision":"ignore")") << false << false;
		QTest::newRow("preference ignore") << "ignore" << deviceEvent("added") << false << false;
		QTest::newRow("decision use beats preference ignore")
			<< "ignore" << deviceEvent("added", R"(,"decision":"use")") << false << true;
		QTest::newRow("preference use") << "use" << deviceEvent("added") << false << true;
		QTest::newRow("preference ask") << "ask" << deviceEvent("added") << true << false;
		QTest::newRow("bluetooth bus without headset flag")
			<< "" << QByteArray(R"({"ev":"audio.device","action":"added","device":"bt","bus":"bluetooth","headset":false,"input":"usb_mic"})")
			<< true << false;
		QTest::newRow("not a headset")
			<< "use" << QByteArray(R"({"ev":"audio.device","action":"added","device":"hdmi","bus":"pci","headset":false,"output":"usb_spk"})")
			<< false << false;
	}
	void addedDevice()
	{
		QFETCH(QString, preference);
		QFETCH(QByteArray, event);
		QFETCH(bool, offered);
		QFETCH(bool, used);
		startWithBuiltIn();
		if (!preference.isEmpty())
			emitAndSettle(QStringLiteral(R"({"ev":"settings.changed","settings":{"audio.new_device":{"v":"%1"}}})")
					      .arg(preference)
					      .toUtf8());
		QSignalSpy offers(env.b.get(), &CoreBridge::audioDeviceOffered);
		const int from = sentCount();
		emitAndSettle(event);
		QCOMPARE(offers.size(), offered ? 1 : 0);
		QCOMPARE(!selects(from).isEmpty(), used);
		/* Every event re-reads the lists; a use reads them once more. */
		QCOMPARE(sentNamed(QStringLiteral("audio.setup_devices"), from).size() >= 1, true);
		QCOMPARE(sentNamed(QStringLiteral("audio.device_decide"), from).size(), 0);
	}

	/* The headset serves only as microphone: its removal puts the stored
	 * earlier microphone back and says so once; the speaker stays. */
	void unplugMicrophoneOnly()
	{
		startWithBuiltIn();
		b().setPref(QStringLiteral("audio/before_source"), device("builtin_mic"));
		fakecore::script(QStringLiteral("audio.setup_devices"), listing("usb_mic", "builtin_spk"));
		b().refreshAudioDevices();
		settleBridge();
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		QSignalSpy offers(env.b.get(), &CoreBridge::audioDeviceOffered);
		const int from = sentCount();
		emitAndSettle(deviceEvent("removed"));
		QCOMPARE(selects(from), QStringList{QStringLiteral("source=builtin_mic")});
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices.first().first().toString(), QStringLiteral("Jabra Evolve 40 unplugged: back to the previous device."));
		QCOMPARE(offers.size(), 0);
		/* Kept, so that the next unplugging goes back to the same device. */
		QCOMPARE(b().pref(QStringLiteral("audio/before_source")).toMap(), device("builtin_mic"));
	}

	/* With nothing stored the system default comes back; with no default
	 * entry either nothing is selected and nothing is said. */
	void unplugWithoutEarlierDevice()
	{
		env.startBridge();
		fakecore::script(QStringLiteral("audio.setup_devices"), listing("usb_mic", "usb_spk"));
		b().refreshAudioDevices();
		settleBridge();
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		int from = sentCount();
		emitAndSettle(deviceEvent("removed"));
		QCOMPARE(selects(from), (QStringList{QStringLiteral("source=builtin_mic"), QStringLiteral("player=builtin_spk")}));
		QCOMPARE(notices.size(), 1);

		fakecore::script(QStringLiteral("audio.setup_devices"),
				 fakecore::ok(obj(R"({"inputs":[{"name":"usb_mic","driver":"pulse"}],"outputs":[],"selected":{"source":{"name":"usb_mic"}}})")));
		b().refreshAudioDevices();
		settleBridge();
		from = sentCount();
		emitAndSettle(deviceEvent("removed"));
		QCOMPARE(selects(from), QStringList());
		QCOMPARE(notices.size(), 1);
	}

	/* The offered headset goes away before the user answered: the banner
	 * hides, and as it was never selected nothing is said. */
	void unplugOfferedDevice()
	{
		startWithBuiltIn();
		QSignalSpy offers(env.b.get(), &CoreBridge::audioDeviceOffered);
		QSignalSpy notices(env.b.get(), &CoreBridge::notice);
		emitAndSettle(deviceEvent("added"));
		QCOMPARE(offers.size(), 1);
		const int from = sentCount();
		emitAndSettle(deviceEvent("removed"));
		QCOMPARE(offers.size(), 2);
		QVERIFY(offers.last().first().toMap().isEmpty());
		QCOMPARE(notices.size(), 0);
		QCOMPARE(selects(from), QStringList());
	}

	void skipAlwaysRemembersIgnore()
	{
		startWithBuiltIn();
		QSignalSpy offers(env.b.get(), &CoreBridge::audioDeviceOffered);
		emitAndSettle(deviceEvent("added"));
		const QVariantMap offer = offers.first().first().toMap();
		int from = sentCount();
		b().skipAudioDevice(offer, false);
		settleBridge();
		QCOMPARE(namesFrom(from), QStringList());
		QCOMPARE(offers.size(), 2);
		from = sentCount();
		b().skipAudioDevice(offer, true);
		settleBridge();
		const QList<QJsonObject> decide = sentNamed(QStringLiteral("audio.device_decide"), from);
		QCOMPARE(decide.size(), 1);
		QCOMPARE(decide.first().value(QStringLiteral("decision")).toString(), QStringLiteral("ignore"));
		QCOMPARE(selects(from), QStringList());
	}

	void forgetSendsOneEmptyDecisionPerDevice()
	{
		env.startBridge();
		fakecore::script(QStringLiteral("audio.known"),
				 fakecore::ok(obj(R"({"devices":[{"device":"a","decision":"use"},{"device":"b"},{"device":"c","decision":"ignore"}]})")));
		const int from = sentCount();
		b().forgetAudioDevices();
		settleBridge();
		const QList<QJsonObject> decide = sentNamed(QStringLiteral("audio.device_decide"), from);
		QCOMPARE(decide.size(), 3);
		for (int i = 0; i < 3; i++) {
			QCOMPARE(decide[i].value(QStringLiteral("device")).toString(), QString(QLatin1Char('a' + i)));
			QCOMPARE(decide[i].value(QStringLiteral("decision")), QJsonValue(QString()));
		}
	}

	/* A failed first listing (no data) empties the lists but does not use up
	 * the once-per-run restore: the next good listing brings the saved
	 * choices back, and only that one. */
	void failedFirstListingStillRestores()
	{
		env.home->setPref(QStringLiteral("audio/source"), device("usb_mic"));
		env.home->setPref(QStringLiteral("audio/player"), device("gone_spk"));
		env.startBridge();
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::failed(QStringLiteral("failed")));
		int from = sentCount();
		b().refreshAudioDevices();
		settleBridge();
		QCOMPARE(b().audioDevices().value(QStringLiteral("sources")).toList().size(), 0);
		QCOMPARE(selects(from), QStringList());

		fakecore::script(QStringLiteral("audio.setup_devices"), listing("builtin_mic", "builtin_spk"));
		from = sentCount();
		b().refreshAudioDevices();
		settleBridge();
		QCOMPARE(b().audioDevices().value(QStringLiteral("sources")).toList().size(), 2);
		QCOMPARE(selects(from), QStringList{QStringLiteral("source=usb_mic")});

		from = sentCount();
		b().refreshAudioDevices();
		settleBridge();
		QCOMPARE(selects(from), QStringList());
	}

	/* The sound server does not answer: the core answers with the devices
	 * last known, marked "stale". The bridge shows them as such and keeps
	 * the saved choices for the complete lists, which come as the event
	 * "audio.devices" once the server answers. */
	void staleListingThenTheCompleteListsAsAnEvent()
	{
		env.home->setPref(QStringLiteral("audio/player"), device("usb_spk"));
		env.startBridge();
		QJsonObject stale = obj(R"({"backend":"drivers","inputs":[],
			"outputs":[{"name":"builtin_spk","driver":"pulse","description":"Speakers","default":true},
				   {"name":"usb_spk","driver":"pulse","description":"Jabra"}],
			"selected":{},"stale":true})");
		fakecore::script(QStringLiteral("audio.setup_devices"), fakecore::ok(stale));
		int from = sentCount();
		b().refreshAudioDevices();
		settleBridge();
		QCOMPARE(b().audioDevices().value(QStringLiteral("stale")).toBool(), true);
		QCOMPARE(b().audioDevices().value(QStringLiteral("players")).toList().size(), 2);
		QCOMPARE(selects(from), QStringList());

		/* the server answers again: the lists the core now gives */
		fakecore::script(QStringLiteral("audio.setup_devices"), listing("builtin_mic", "usb_spk"));
		QSignalSpy changed(env.b.get(), &CoreBridge::audioDevicesChanged);
		from = sentCount();
		emitAndSettle(R"({"ev":"audio.devices","backend":"pulse",)"
			      R"("inputs":[{"name":"builtin_mic","driver":"pulse","description":"Built-in","default":true}],)"
			      R"("outputs":[{"name":"builtin_spk","driver":"pulse","description":"Speakers","default":true},)"
			      R"({"name":"usb_spk","driver":"pulse","description":"Jabra"}],"selected":{}})");
		QVERIFY(changed.size() >= 1);
		QCOMPARE(b().audioDevices().value(QStringLiteral("stale")).toBool(), false);
		QCOMPARE(selects(from), QStringList{QStringLiteral("player=usb_spk")});
	}
};

QTTESTS_MAIN(TstCoreBridgeAudio)
#include "tst_corebridge_audio.moc"
