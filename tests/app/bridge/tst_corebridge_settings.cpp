/**
 * @file tst_corebridge_settings.cpp  Core settings mirror, local preferences,
 * the one-time moves of older preferences, the interface language, key tones
 * and do-not-disturb.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QFileInfo>
#include <QSignalSpy>

// Tests prepare preferences and the environment first and call start() themselves, because the
// bridge reads both while it starts. From then on the core's side is played by events:
// settings.changed fills the settings mirror, and the tests check what the bridge sends back and
// what it stores in its configuration file.
class TstCoreBridgeSettings : public QObject, private BridgeCase
{
	Q_OBJECT

	void start()
	{
		// The fake core does not announce itself here, so the tests decide which events the bridge
		// sees. The language is loaded before the core starts, so that texts are in place when the
		// first event arrives.
		fakecore::setAnnounceReady(false);
		b = std::make_unique<CoreBridge>();
		b->loadLanguage();
		QVERIFY(b->startCore());
	}

	static QByteArray settingsEvent(const QByteArray &entries)
	{
		// The entries are pasted in as text and must be a complete JSON object with its braces,
		// "{}" for none. An event carries the whole set: a setting it leaves out counts as no
		// longer set, which appliedSettings() relies on.
		return QByteArray(R"({"ev":"settings.changed","settings":)") + entries + '}';
	}

	static void setSystemLanguage(const char *lang)
	{
		// LC_ALL and LC_MESSAGES take precedence over LANG, so a value inherited from the machine
		// running the tests would hide the one set here.
		qunsetenv("LC_ALL");
		qunsetenv("LC_MESSAGES");
		qputenv("LANG", lang);
	}

private slots:
	void init()
	{
		setUp();
		// Each test starts on a French system. A test that compares English texts has to choose
		// English by itself.
		setSystemLanguage("fr_CA.UTF-8");
	}

	void cleanup() { tearDown(); }

	void settingReadsAndLocks_data()
	{
		QTest::addColumn<QByteArray>("entry");
		QTest::addColumn<QVariant>("value");
		QTest::addColumn<bool>("locked");

		// All rows read the setting with a fallback of 5. It is used when the entry or its "v" is
		// missing, but an explicit null comes back as null. A setting is locked when "lock" is
		// true or "edit" is false; a missing "edit" does not lock it.
		QTest::newRow("not listed") << QByteArray() << QVariant(5) << false;
		QTest::newRow("null value") << QByteArray(R"({"v":null,"src":"default","lock":false,"edit":true})")
					    << QVariant::fromValue(nullptr) << false;
		QTest::newRow("locked and editable") << QByteArray(R"({"v":1,"lock":true,"edit":true})") << QVariant(1.0) << true;
		QTest::newRow("not editable") << QByteArray(R"({"v":2,"lock":false,"edit":false})") << QVariant(2.0) << true;
		QTest::newRow("no edit member") << QByteArray(R"({"v":3,"lock":false})") << QVariant(3.0) << false;
		QTest::newRow("free") << QByteArray(R"({"v":4,"lock":false,"edit":true})") << QVariant(4.0) << false;
		QTest::newRow("entry without value") << QByteArray(R"({"lock":false})") << QVariant(5) << false;
	}

	void settingReadsAndLocks()
	{
		QFETCH(QByteArray, entry);
		QFETCH(QVariant, value);
		QFETCH(bool, locked);
		start();
		QSignalSpy changed(b.get(), &CoreBridge::settingsChanged);
		// The row's entry is wrapped under its key, giving {"k.x":{"v":4,...}}. The row without an
		// entry sends an empty set.
		emitAndSettle(settingsEvent(entry.isEmpty() ? QByteArray("{}") : "{\"k.x\":" + entry + "}"));
		QVERIFY(changed.size() >= 1);
		const QVariant got = b->setting(QStringLiteral("k.x"), 5);
		QCOMPARE(got.isNull(), value.isNull());
		if (!value.isNull())
			QCOMPARE(got.toDouble(), value.toDouble());
		QCOMPARE(b->settingLocked(QStringLiteral("k.x")), locked);
	}

	void refusedWritesAreReported_data()
	{
		QTest::addColumn<QString>("error");
		QTest::addColumn<QString>("text");
		QTest::newRow("accepted") << QString() << QString();
		QTest::newRow("locked") << "locked" << "This setting is locked by your administrator.";
		QTest::newRow("other") << "invalid" << "Setting refused.";
	}

	void refusedWritesAreReported()
	{
		QFETCH(QString, error);
		QFETCH(QString, text);
		// The notices are translated, and the system language set in init() is French.
		home->setPref(QStringLiteral("ui/language"), QStringLiteral("en"));
		start();
		fakecore::script(QStringLiteral("settings.set"), error.isEmpty() ? fakecore::ok() : fakecore::failed(error));
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		b->setSetting(QStringLiteral("ui.theme"), QStringLiteral("dark"));
		b->resetSetting(QStringLiteral("ui.theme"));
		settleBridge();
		const QList<QJsonObject> sets = sentNamed(QStringLiteral("settings.set"));
		QCOMPARE(sets.size(), 2);
		QCOMPARE(sets[0].value(QStringLiteral("value")).toString(), QStringLiteral("dark"));
		// A reset sends "reset" in place of a value, so the core returns to its own default.
		QCOMPARE(sets[1].value(QStringLiteral("reset")), QJsonValue(true));
		/* The reset carries no handler: one notice at most, from the write. */
		QCOMPARE(notices.size(), text.isEmpty() ? 0 : 1);
		if (!text.isEmpty())
			QCOMPARE(notices[0][0].toString(), text);
		// Not even an accepted write touches the mirror. It changes only when the core reports the
		// new settings in an event, and none is sent here.
		QVERIFY(b->settings().isEmpty());
	}

	void languageRules_data()
	{
		QTest::addColumn<QByteArray>("lang");
		QTest::addColumn<QString>("choice");
		QTest::addColumn<QByteArray>("entry");
		QTest::addColumn<QString>("expected");

		// Without a choice or an entry the system decides: English, C and POSIX give English, and
		// anything else gives French, German included.
		QTest::newRow("German system") << QByteArray("de_DE.UTF-8") << "" << QByteArray() << "fr";
		QTest::newRow("C system") << QByteArray("C.UTF-8") << "" << QByteArray() << "en";
		QTest::newRow("POSIX system") << QByteArray("POSIX") << "" << QByteArray() << "en";
		QTest::newRow("English system") << QByteArray("en_GB.UTF-8") << "" << QByteArray() << "en";
		QTest::newRow("French system") << QByteArray("fr_FR.UTF-8") << "" << QByteArray() << "fr";
		// With an entry, the order is: a locked value, then the choice made on this device, then a
		// value whose source is not "default", then the system. An explicit "system" is a choice
		// as well, so the last row passes over the "fr" set elsewhere and the C system gives
		// English.
		QTest::newRow("provisioned English, no choice")
			<< QByteArray("fr_CA.UTF-8") << "" << QByteArray(R"({"v":"en","src":"provisioned","lock":false,"edit":true})") << "en";
		QTest::newRow("provisioned English, French chosen")
			<< QByteArray("fr_CA.UTF-8") << "fr" << QByteArray(R"({"v":"en","src":"provisioned","lock":false,"edit":true})") << "fr";
		QTest::newRow("default English does not count")
			<< QByteArray("de_DE.UTF-8") << "" << QByteArray(R"({"v":"en","src":"default","lock":false,"edit":true})") << "fr";
		QTest::newRow("locked French beats the choice")
			<< QByteArray("C") << "en" << QByteArray(R"({"v":"fr","src":"provisioned","lock":true,"edit":false})") << "fr";
		QTest::newRow("system chosen ignores another device")
			<< QByteArray("C.UTF-8") << "system" << QByteArray(R"({"v":"fr","src":"user","lock":false,"edit":true})") << "en";
	}

	void languageRules()
	{
		QFETCH(QByteArray, lang);
		QFETCH(QString, choice);
		QFETCH(QByteArray, entry);
		QFETCH(QString, expected);
		// The environment and the stored choice have to be in place before start(), which loads
		// the language.
		setSystemLanguage(lang.constData());
		if (!choice.isEmpty())
			home->setPref(QStringLiteral("ui/language"), choice);
		start();
		if (!entry.isEmpty())
			emitAndSettle(settingsEvent("{\"ui.language\":" + entry + "}"));
		QCOMPARE(b->language(), expected);
		// The region is Canada whatever the system says: en_GB gives en-CA and fr_FR gives fr-CA.
		QCOMPARE(b->languageTag(), expected == QLatin1String("en") ? QStringLiteral("en-CA") : QStringLiteral("fr-CA"));
		QCOMPARE(b->uiLocale().language(), expected == QLatin1String("en") ? QLocale::English : QLocale::French);
		QCOMPARE(QLocale().country(), QLocale::Canada);
		/* The catalogue of the language is installed. */
		QCOMPARE(b->lineStatus(), expected == QLatin1String("en") ? QStringLiteral("No line set up")
									  : QStringLiteral("Aucune ligne configurée"));
	}

	void languageChangeReachesTheCoreOnce()
	{
		setSystemLanguage("fr_CA.UTF-8");
		start();
		QCOMPARE(b->language(), QStringLiteral("fr"));
		QSignalSpy lang(b.get(), &CoreBridge::languageChanged);
		QSignalSpy prov(b.get(), &CoreBridge::provChanged);
		// Counting starts after start-up, so only the commands caused by the change are seen.
		const int from = int(fakecore::commands().size());
		const QByteArray en = settingsEvent(R"({"ui.language":{"v":"en","src":"provisioned","lock":false,"edit":true}})");
		emitAndSettle(en);
		QCOMPARE(b->language(), QStringLiteral("en"));
		QCOMPARE(lang.size(), 1);
		// The change is announced once through each signal, and the core gets the full tag en-CA
		// where the bridge itself says "en".
		QCOMPARE(prov.size(), 1);
		const QList<QJsonObject> sent = sentNamed(QStringLiteral("prov.language"), from);
		QCOMPARE(sent.size(), 1);
		QCOMPARE(sent[0].value(QStringLiteral("language")).toString(), QStringLiteral("en-CA"));

		/* The same language again: nothing at all. */
		emitAndSettle(en);
		QCOMPARE(lang.size(), 1);
		QCOMPARE(prov.size(), 1);
		QCOMPARE(sentNamed(QStringLiteral("prov.language"), from).size(), 1);
	}

	void choosingALanguage_data()
	{
		QTest::addColumn<QByteArray>("entry");
		QTest::addColumn<QString>("choice");
		QTest::addColumn<QString>("sent");
		QTest::addColumn<QString>("language");

		// "sent" is the value expected in settings.set, "reset" for a reset, or empty when nothing
		// may go out. Choosing "system" resets the core's setting, since the core has no system
		// language to store. On the C system used here, "system" means English.
		const QByteArray locked = R"({"v":"fr","src":"provisioned","lock":true,"edit":false})";
		const QByteArray free = R"({"v":"fr","src":"user","lock":false,"edit":true})";
		const QByteArray noEdit = R"({"v":"fr","src":"user","lock":false})";
		QTest::newRow("system while locked") << locked << "system" << "" << "fr";
		QTest::newRow("English while locked") << locked << "en" << "" << "fr";
		QTest::newRow("system, editable") << free << "system" << "reset" << "en";
		QTest::newRow("English, editable") << free << "en" << "en" << "en";
		// To be sent, an existing entry must say "edit": true; a missing member is not enough,
		// although settingLocked() does not take it for a lock. The choice still takes effect on
		// this device. With no entry at all the choice is sent.
		QTest::newRow("entry without edit") << noEdit << "en" << "" << "en";
		QTest::newRow("not editable, not locked")
			<< QByteArray(R"({"v":"fr","src":"user","lock":false,"edit":false})") << "en" << "" << "en";
		QTest::newRow("no entry") << QByteArray() << "en" << "en" << "en";
		QTest::newRow("unknown text ignored") << free << "de" << "" << "fr";
	}

	void choosingALanguage()
	{
		QFETCH(QByteArray, entry);
		QFETCH(QString, choice);
		QFETCH(QString, sent);
		QFETCH(QString, language);
		setSystemLanguage("C.UTF-8");
		start();
		if (!entry.isEmpty())
			emitAndSettle(settingsEvent("{\"ui.language\":" + entry + "}"));
		const int from = int(fakecore::commands().size());
		b->setLanguageMode(choice);
		settleBridge();
		const QList<QJsonObject> sets = sentNamed(QStringLiteral("settings.set"), from);
		if (sent.isEmpty()) {
			QCOMPARE(sets.size(), 0);
		} else {
			QCOMPARE(sets.size(), 1);
			QCOMPARE(sets[0].value(QStringLiteral("key")).toString(), QStringLiteral("ui.language"));
			if (sent == QLatin1String("reset"))
				QCOMPARE(sets[0].value(QStringLiteral("reset")), QJsonValue(true));
			else
				QCOMPARE(sets[0].value(QStringLiteral("value")).toString(), sent);
		}
		// Only the lock counts here: the row with "edit": false and "lock": false is not locked,
		// and its choice changes the language.
		QCOMPARE(b->languageLocked(), entry.contains("\"lock\":true"));
		const bool taken = choice != QLatin1String("de");
		// A choice made while locked is kept as well. It is stored and reported as the mode while
		// language() stays "fr", because the locked value wins. The unknown "de" leaves the mode
		// empty.
		QCOMPARE(b->languageMode(), taken ? choice : QString());
		QCOMPARE(QSettings(home->configFile(), QSettings::IniFormat).value(QStringLiteral("ui/language")).toString(),
			 taken ? choice : QString());
		QCOMPARE(b->language(), language);
	}

	/* Qt's own texts (the file dialog's buttons and filter label) follow the interface language. */
	void qtTextsFollowTheLanguage()
	{
		setSystemLanguage("C.UTF-8");
		start();
		// Looks the texts up anew at each call, since the result depends on the translators
		// installed at that moment.
		const auto texts = [] {
			return QStringList{QCoreApplication::translate("QPlatformTheme", "Open"),
					   QCoreApplication::translate("QPlatformTheme", "Cancel"),
					   QCoreApplication::translate("FileDialog", "Filter")};
		};
		QCOMPARE(texts(), QStringList({"Open", "Cancel", "Filter"}));
		// Checked without settling: the catalogues have to be exchanged by the time
		// setLanguageMode() returns. Going back to English must also remove the French texts.
		b->setLanguageMode(QStringLiteral("fr"));
		QCOMPARE(texts(), QStringList({"Ouvrir", "Annuler", "Filtre"}));
		b->setLanguageMode(QStringLiteral("en"));
		QCOMPARE(texts(), QStringList({"Open", "Cancel", "Filter"}));
	}

	void legacyPreferencesMoveOnce()
	{
		// In manual mode the move does not wait for an activation; the first settings event is
		// enough. managedModeWaitsForActivation() covers the other mode.
		home->setPref(QStringLiteral("mode"), QStringLiteral("manual"));
		home->setPref(QStringLiteral("ringtone"), false);
		home->setPref(QStringLiteral("log/debug"), true);
		home->setPref(QStringLiteral("log/sip_trace"), true);
		home->setPref(QStringLiteral("diag/echo_number"), QStringLiteral("600"));
		home->setPref(QStringLiteral("ui/theme"), QStringLiteral("dark"));
		start();
		// No settings have arrived yet, so this answer comes from the old local preference.
		QVERIFY(!b->ringtoneEnabled());
		const int from = int(fakecore::commands().size());
		// A local value moves only over an entry that is free, comes from the default and differs.
		// So the ring (false over true) and the theme (dark over system) are sent. The log level
		// is provisioned, the trace is locked, and the echo number is already 600.
		const QByteArray ev = settingsEvent(R"({
			"audio.ring":{"v":true,"src":"default","lock":false,"edit":true},
			"logs.level":{"v":"warn","src":"provisioned","lock":false,"edit":true},
			"logs.sip_trace":{"v":false,"src":"default","lock":true,"edit":false},
			"diag.echo_number":{"v":"600","src":"default","lock":false,"edit":true},
			"ui.theme":{"v":"system","src":"default","lock":false,"edit":true}})");
		emitAndSettle(ev);
		QStringList moved;
		for (const QJsonObject &c : sentNamed(QStringLiteral("settings.set"), from))
			moved << c.value(QStringLiteral("key")).toString() + QLatin1Char('=') +
					 c.value(QStringLiteral("value")).toVariant().toString();
		QCOMPARE(moved, QStringList({QStringLiteral("audio.ring=false"), QStringLiteral("ui.theme=dark")}));

		QSettings file(home->configFile(), QSettings::IniFormat);
		// The old keys go even when their value was not sent. ui/theme is the exception and stays,
		// and settings/moved records that the move is done.
		for (const char *gone : {"ringtone", "log/debug", "log/sip_trace", "diag/echo_number"})
			QVERIFY2(!file.contains(QLatin1String(gone)), gone);
		QCOMPARE(file.value(QStringLiteral("ui/theme")).toString(), QStringLiteral("dark"));
		QCOMPARE(file.value(QStringLiteral("settings/moved")).toBool(), true);

		/* Once only. */
		const int again = int(fakecore::commands().size());
		// The event still shows the defaults, so by the values alone both settings would be sent
		// again. Only the stored mark prevents it.
		emitAndSettle(ev);
		QCOMPARE(sentNamed(QStringLiteral("settings.set"), again).size(), 0);
	}

	void managedModeWaitsForActivation()
	{
		home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		home->setPref(QStringLiteral("ringtone"), false);
		home->setPref(QStringLiteral("dnd"), true);
		start();
		const QByteArray ev = settingsEvent(R"({
			"audio.ring":{"v":true,"src":"default","lock":false,"edit":true},
			"dnd.mode":{"v":"off","src":"default","lock":false,"edit":true}})");
		// Neither repeated settings nor the pairing state may start the move: before activation
		// the administrator's values may still be to come, and the mark would then be set too
		// early.
		for (int i = 0; i < 3; i++)
			emitAndSettle(ev);
		emitAndSettle(R"({"ev":"prov.state","state":"pairing"})");
		emitAndSettle(ev);
		{
			// The block ends this reader before the bridge changes the file again; the later
			// checks open a new one.
			QSettings file(home->configFile(), QSettings::IniFormat);
			QVERIFY(!file.contains(QStringLiteral("settings/moved")));
			QVERIFY(file.contains(QStringLiteral("dnd")));
			QVERIFY(file.contains(QStringLiteral("ringtone")));
		}
		QCOMPARE(sentNamed(QStringLiteral("settings.set")).size(), 0);

		emitAndSettle(R"({"ev":"prov.state","state":"active"})");
		// The settings are reported again after activation, which lets the bridge compare the old
		// preferences with the entries now in force.
		emitAndSettle(ev);
		QStringList sets;
		for (const QJsonObject &c : sentNamed(QStringLiteral("settings.set")))
			sets << c.value(QStringLiteral("key")).toString() + QLatin1Char('=') +
					c.value(QStringLiteral("value")).toVariant().toString();
		// The old true/false preference becomes a mode: true is sent as "on".
		QCOMPARE(sets, QStringList({QStringLiteral("audio.ring=false"), QStringLiteral("dnd.mode=on")}));
		QSettings file(home->configFile(), QSettings::IniFormat);
		QVERIFY(file.value(QStringLiteral("settings/moved")).toBool());
		QVERIFY(!file.contains(QStringLiteral("dnd")));
	}

	void localDndOnlyOverADefault()
	{
		home->setPref(QStringLiteral("dnd"), true);
		start();
		// The provisioned "off" stands against the local "on". The old key is removed all the
		// same, so it cannot come back later.
		emitAndSettle(settingsEvent(R"({"dnd.mode":{"v":"off","src":"provisioned","lock":false,"edit":true}})"));
		QCOMPARE(sentNamed(QStringLiteral("settings.set")).size(), 0);
		QVERIFY(!QSettings(home->configFile(), QSettings::IniFormat).contains(QStringLiteral("dnd")));
	}

	void appliedSettings()
	{
		start();
		// With no preference and no settings the ringtone is on, so the event below is a real
		// change.
		QVERIFY(b->ringtoneEnabled());
		QSignalSpy ring(b.get(), &CoreBridge::ringtoneEnabledChanged);
		const int from = int(fakecore::commands().size());
		emitAndSettle(settingsEvent(R"({
			"audio.ring":{"v":false,"src":"user","lock":false,"edit":true},
			"logs.level":{"v":"debug","src":"user","lock":false,"edit":true},
			"logs.sip_trace":{"v":true,"src":"user","lock":false,"edit":true}})"));
		QVERIFY(!b->ringtoneEnabled());
		QCOMPARE(ring.size(), 1);
		// The ring setting is also copied to the local file under cache/, where it must follow
		// each change of the mirror.
		QCOMPARE(QSettings(home->configFile(), QSettings::IniFormat).value(QStringLiteral("cache/audio.ring")).toBool(),
			 false);
		const QList<QJsonObject> levels = sentNamed(QStringLiteral("log.level"), from);
		QCOMPARE(levels.size(), 1);
		QCOMPARE(levels[0].value(QStringLiteral("level")).toString(), QStringLiteral("debug"));
		QList<QJsonObject> traces = sentNamed(QStringLiteral("sip.trace"), from);
		QCOMPARE(traces.size(), 1);
		QCOMPARE(traces[0].value(QStringLiteral("enable")), QJsonValue(true));
		// Switching the trace on has to name the file to write, inside the data directory.
		QCOMPARE(traces[0].value(QStringLiteral("file")).toString(), home->dataDir() + QStringLiteral("/logs/sip-trace.log"));

		/* Unchanged values send nothing; switching the trace off names no file. */
		emitAndSettle(settingsEvent(R"({
			"audio.ring":{"v":false,"src":"user","lock":false,"edit":true},
			"logs.level":{"v":"debug","src":"user","lock":false,"edit":true}})"));
		QCOMPARE(sentNamed(QStringLiteral("log.level"), from).size(), 1);
		traces = sentNamed(QStringLiteral("sip.trace"), from);
		// The second event no longer lists logs.sip_trace, and a missing entry counts as off. This
		// gives the second sip.trace command, while the unchanged log level and ring cause
		// nothing.
		QCOMPARE(traces.size(), 2);
		QCOMPARE(traces[1].value(QStringLiteral("enable")), QJsonValue(false));
		QVERIFY(!traces[1].contains(QStringLiteral("file")));
		QCOMPARE(ring.size(), 1);

		/* Back to the default ring through the mirror; the cache follows. */
		emitAndSettle(settingsEvent("{}"));
		QVERIFY(b->ringtoneEnabled());
		QCOMPARE(ring.size(), 2);
		QCOMPARE(QSettings(home->configFile(), QSettings::IniFormat).value(QStringLiteral("cache/audio.ring")).toBool(),
			 true);
	}

	void pinnedLogLevelIsNotSent()
	{
		// The variable has to be set before the bridge starts. With it, the level reported by the
		// core is not passed on.
		qputenv("ORKIV_LOG_LEVEL", "warn");
		start();
		emitAndSettle(settingsEvent(R"({"logs.level":{"v":"debug","src":"user","lock":false,"edit":true}})"));
		// Cleared before the check, because a failed QCOMPARE leaves the test at once and the
		// variable would reach the tests after it.
		qunsetenv("ORKIV_LOG_LEVEL");
		QCOMPARE(sentNamed(QStringLiteral("log.level")).size(), 0);
	}

	void ringtoneWrite()
	{
		start();
		QSignalSpy ring(b.get(), &CoreBridge::ringtoneEnabledChanged);
		// The ringtone is already on, so this must not send a write.
		b->setRingtoneEnabled(true);
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("settings.set")).size(), 0);
		b->setRingtoneEnabled(false);
		settleBridge();
		QCOMPARE(ring.size(), 1);
		// The new value holds as soon as it is set, without waiting for the core to report it.
		QVERIFY(!b->ringtoneEnabled());
		const QList<QJsonObject> sets = sentNamed(QStringLiteral("settings.set"));
		QCOMPARE(sets.size(), 1);
		QCOMPARE(sets[0].value(QStringLiteral("key")).toString(), QStringLiteral("audio.ring"));
		QCOMPARE(sets[0].value(QStringLiteral("value")), QJsonValue(false));
	}

	void doNotDisturb()
	{
		start();
		QSignalSpy dnd(b.get(), &CoreBridge::dndChanged);
		// Without "active" the event does not say whether do-not-disturb is on, so it is ignored
		// as a whole, mode included.
		emitAndSettle(R"({"ev":"dnd.state","mode":"on"})");
		QCOMPARE(dnd.size(), 0);
		emitAndSettle(R"({"ev":"dnd.state","active":true,"mode":"schedule","until":1700000000})");
		QCOMPARE(dnd.size(), 1);
		QVERIFY(b->dnd());
		QCOMPARE(b->dndMode(), QStringLiteral("schedule"));
		QCOMPARE(b->dndUntil(), 1700000000LL);
		// The same state again must not raise the signal a second time.
		emitAndSettle(R"({"ev":"dnd.state","active":true,"mode":"schedule","until":1700000000})");
		QCOMPARE(dnd.size(), 1);

		/* The same value still leaves the schedule. */
		b->setDnd(true);
		settleBridge();
		QList<QJsonObject> sets = sentNamed(QStringLiteral("settings.set"));
		QCOMPARE(sets.size(), 1);
		QCOMPARE(sets[0].value(QStringLiteral("value")).toString(), QStringLiteral("on"));
		// Do-not-disturb was active by schedule and stays active; what the write changes is the
		// mode, from "schedule" to "on".
		QVERIFY(b->dnd());

		emitAndSettle(R"({"ev":"dnd.state","active":true,"mode":"on"})");
		// An event without "until" clears the end time of the schedule instead of keeping the old
		// one.
		QCOMPARE(b->dndUntil(), 0LL);
		// Now the mode is "on" already, so the first call sends nothing and only the second one
		// writes. Together with the earlier "on" that makes two.
		b->setDnd(true);
		b->setDnd(false);
		settleBridge();
		sets = sentNamed(QStringLiteral("settings.set"));
		QCOMPARE(sets.size(), 2);
		QCOMPARE(sets[1].value(QStringLiteral("value")).toString(), QStringLiteral("off"));
	}

	void dndStateAtStartUp()
	{
		// start() is not used because it keeps the core from announcing itself. Here the
		// announcement is needed: it makes the bridge ask for the state with dnd.get, so the reply
		// is scripted before the core starts.
		fakecore::setAnnounceReady(true);
		fakecore::script(QStringLiteral("dnd.get"), fakecore::ok(obj(R"({"active":true,"mode":"on","until":0})")));
		b = std::make_unique<CoreBridge>();
		QVERIFY(b->startCore());
		// The reply comes through the event loop, so the state is waited for. The mode can be
		// checked directly afterwards, since it arrives with it.
		QTRY_VERIFY(b->dnd());
		QCOMPARE(b->dndMode(), QStringLiteral("on"));
	}

	void keyTones_data()
	{
		QTest::addColumn<QByteArray>("setting");
		QTest::addColumn<QString>("level");
		QTest::addColumn<QString>("sent");
		// The setting is raw JSON, quotes included. A level passed to the call wins over the
		// setting, the setting over the built-in "soft", and "off" from either one sends no
		// command at all.
		QTest::newRow("setting off") << QByteArray(R"("off")") << "" << "";
		QTest::newRow("given level wins") << QByteArray(R"("off")") << "loud" << "loud";
		QTest::newRow("setting loud") << QByteArray(R"("loud")") << "" << "loud";
		QTest::newRow("no setting") << QByteArray() << "" << "soft";
		QTest::newRow("given off") << QByteArray(R"("soft")") << "off" << "";
	}

	void keyTones()
	{
		QFETCH(QByteArray, setting);
		QFETCH(QString, level);
		QFETCH(QString, sent);
		start();
		if (!setting.isEmpty())
			emitAndSettle(settingsEvent("{\"ui.keypad_tones\":{\"v\":" + setting + ",\"src\":\"user\"}}"));
		b->keyTone(QStringLiteral("5"), level);
		settleBridge();
		const QList<QJsonObject> tones = sentNamed(QStringLiteral("audio.key_tone"));
		QCOMPARE(tones.size(), sent.isEmpty() ? 0 : 1);
		if (!sent.isEmpty()) {
			QCOMPARE(tones[0].value(QStringLiteral("key")).toString(), QStringLiteral("5"));
			QCOMPARE(tones[0].value(QStringLiteral("level")).toString(), sent);
		}
	}

	void prefsAreWrittenAtOnce()
	{
		start();
		// The fallback is returned only while the key is absent; the last check reads without one
		// and gets the stored value.
		QCOMPARE(b->pref(QStringLiteral("headset/asked/Jabra"), QStringLiteral("no")).toString(), QStringLiteral("no"));
		b->setPref(QStringLiteral("headset/asked/Jabra"), true);
		// Read through a separate QSettings object and without settling, so the value has to be
		// handed over before setPref() returns.
		QCOMPARE(QSettings(home->configFile(), QSettings::IniFormat).value(QStringLiteral("headset/asked/Jabra")).toBool(),
			 true);
		QCOMPARE(b->pref(QStringLiteral("headset/asked/Jabra")).toBool(), true);
	}
};

QTTESTS_MAIN(TstCoreBridgeSettings)
#include "tst_corebridge_settings.moc"
