/**
 * @file tst_corebridge_prov.cpp  Provisioning as the interface sees it: the
 * start and its device description, pairing, activation, errors, revocation,
 * manual syncs and the sign-in enrolment flow.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>
#include <QSysInfo>

namespace {

// The bridge gets this as its clock, so expiry and sync times can be compared exactly rather than
// within a margin.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1767225600); /* 2026-01-01 00:00 UTC */

}

// moc needs QObject to be the first base class. BridgeCase is a private base here, so its members
// b and home are used directly, without the env object of the other bridge tests.
class TstCoreBridgeProv : public QObject, private BridgeCase
{
	Q_OBJECT

	void start(const char *mode = "managed")
	{
		// With no ready announcement the bridge doesn't begin its startup exchange, so a test sees
		// only the commands it causes itself. The two tests about startup turn it on and don't use
		// this helper.
		fakecore::setAnnounceReady(false);
		home->setPref(QStringLiteral("ui/language"), QStringLiteral("en"));
		// An empty mode leaves the preference unset, as on a computer where nothing has been
		// chosen yet.
		if (*mode)
			home->setPref(QStringLiteral("mode"), QLatin1String(mode));
		b = std::make_unique<CoreBridge>();
		// Clock and language are set before the core starts, so that no event can be handled with
		// the real time or the system's language.
		b->setClock([] { return kNow; });
		b->loadLanguage();
		QVERIFY(b->startCore());
	}

	// Picks the provisioning warnings out of the log file, so that a test can compare them all at
	// once and notice an extra one.
	QStringList warnLines() const
	{
		QStringList out;
		for (const QString &l : logBodies(home->logPath())) {
			if (l.startsWith(QLatin1String("warn provisioning")))
				out << l;
		}
		return out;
	}

private slots:
	void init() { setUp(); }

	void cleanup()
	{
		tearDown();
		// Environment variables belong to the whole process, so the address set by one test would
		// otherwise reach the bridges of the tests after it.
		qunsetenv("OR_PROV_URL");
	}

	void startDescribesThisComputer()
	{
		// Set before the bridge is created, since it has to be in place when prov.start is put
		// together.
		qputenv("OR_PROV_URL", "http://127.0.0.1:9/prov");
		qputenv("USER", "ana");
		home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		fakecore::setAnnounceReady(true);
		// The refusal gives the test something to wait for: once its message shows, prov.start has
		// certainly been sent.
		fakecore::script(QStringLiteral("prov.start"), fakecore::failed(QStringLiteral("invalid")));
		b = std::make_unique<CoreBridge>();
		QSignalSpy prov(b.get(), &CoreBridge::provChanged);
		QVERIFY(b->startCore());
		// The answer comes back through the event loop, so this waits for it instead of checking
		// at once.
		QTRY_VERIFY(!b->provNotice().isEmpty());
		QCOMPARE(b->provNotice(), QStringLiteral("Invalid activation server address."));
		const QList<QJsonObject> starts = sentNamed(QStringLiteral("prov.start"));
		QCOMPARE(starts.size(), 1);
		QCOMPARE(starts[0].value(QStringLiteral("url")).toString(), QStringLiteral("http://127.0.0.1:9/prov"));
		const QJsonObject device = starts[0].value(QStringLiteral("device")).toObject();
		QCOMPARE(device.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
		QCOMPARE(device.value(QStringLiteral("os")).toString(),
			 QSysInfo::productType() + QLatin1Char('/') + QSysInfo::productVersion());
		// The comparison above would also pass with an empty product type on both sides. This
		// makes sure that the system has a name.
		QVERIFY(!device.value(QStringLiteral("os")).toString().startsWith(QLatin1Char('/')));
		QCOMPARE(device.value(QStringLiteral("os_user")).toString(), QStringLiteral("ana"));
		QCOMPARE(device.value(QStringLiteral("app_version")).toString(), QStringLiteral("0.1.92"));
		QCOMPARE(device.value(QStringLiteral("hostname")).toString(), QSysInfo::machineHostName());
		// Fixes the exact set of fields: the device description holds these five and nothing more,
		// so a new field has to be added here too.
		QCOMPARE(device.keys().size(), 5);
	}

	void choosingManagedStartsProvisioning()
	{
		// Starts with no mode at all, so that the choice made below is what starts provisioning.
		start("");
		QSignalSpy mode(b.get(), &CoreBridge::modeChanged);
		b->chooseManaged();
		settleBridge();
		QCOMPARE(b->mode(), QStringLiteral("managed"));
		QCOMPARE(mode.size(), 1);
		// The mode has to be in the settings as well as in memory, or the next start would ask for
		// the choice again.
		QCOMPARE(QSettings(home->configFile(), QSettings::IniFormat).value(QStringLiteral("mode")).toString(),
			 QStringLiteral("managed"));
		QCOMPARE(sentNamed(QStringLiteral("prov.start")).size(), 1);
		QCOMPARE(b->provNotice(), QString());
	}

	void pairingThenActive()
	{
		start();
		QSignalSpy prov(b.get(), &CoreBridge::provChanged);
		// The event gives a lifetime in seconds, while pairingExpiresAt() is a moment in
		// milliseconds: 129600 s is 129600000 ms, added to 1767225600000 this gives 1767355200000.
		emitAndSettle(R"({"ev":"prov.pairing","code":"482913","expires_in":129600,"signin":true})");
		QCOMPARE(b->pairingCode(), QStringLiteral("482913"));
		QCOMPARE(b->pairingExpiresAt(), kNow.toMSecsSinceEpoch() + 129600000LL);
		QVERIFY(b->pairingSignin());
		// Status 0 means that no HTTP answer came at all. The code stays valid meanwhile, and the
		// notice only says that another try follows.
		emitAndSettle(R"({"ev":"prov.error","op":"pairing","status":0})");
		QCOMPARE(b->provNotice(), QStringLiteral("Activation server unreachable, retrying shortly."));
		emitAndSettle(R"({"ev":"prov.signin.softphones","softphones":[{"endpoint_id":"ep-7","display_name":"Desk","lines":[]}]})");
		QCOMPARE(b->signinState(), QStringLiteral("list"));
		QCOMPARE(b->signinSoftphones().size(), 1);
		// The device isn't active yet, and audio reports wait for that.
		QVERIFY(!b->canReportAudio());

		// Activation ends everything that led to it: the code, the notice and the sign-in flow
		// with its list are all cleared.
		emitAndSettle(R"({"ev":"prov.state","state":"active","device_id":"dev-9"})");
		QCOMPARE(b->provState(), QStringLiteral("active"));
		QCOMPARE(b->deviceId(), QStringLiteral("dev-9"));
		QCOMPARE(b->signinState(), QString());
		QVERIFY(b->signinSoftphones().isEmpty());
		QCOMPARE(b->pairingCode(), QString());
		QCOMPARE(b->provNotice(), QString());
		/* The expiry and the sign-in offer stay until the next code. */
		QCOMPARE(b->pairingExpiresAt(), kNow.toMSecsSinceEpoch() + 129600000LL);
		QVERIFY(b->canReportAudio());
		// Four signals for the four events, although activation changes several values at once.
		QCOMPARE(prov.size(), 4);
	}

	// An active state and a registered account aren't enough: in manual mode the bridge still
	// refuses to report.
	void manualModeNeverReports()
	{
		start("manual");
		emitAndSettle(R"({"ev":"prov.state","state":"active"})");
		emitAndSettle(R"({"ev":"account.state","account":"manual","state":"registered"})");
		QVERIFY(!b->canReportAudio());
	}

	// The error shown is the code if there is one, else the HTTP status as text, and "network" for
	// status 0. The log line always has room for both, so an empty code leaves two spaces in it.
	void configErrors_data()
	{
		QTest::addColumn<bool>("syncing");
		QTest::addColumn<QByteArray>("event");
		QTest::addColumn<QString>("error");
		QTest::addColumn<QString>("logged");

		QTest::newRow("network") << true << QByteArray(R"({"op":"config","status":0})") << "network"
					 << "warn provisioning config failed:  0";
		QTest::newRow("503") << true << QByteArray(R"({"op":"config","status":503})") << "503"
				     << "warn provisioning config failed:  503";
		QTest::newRow("code wins") << true << QByteArray(R"({"op":"config","status":503,"code":"no_config"})")
					   << "no_config" << "warn provisioning config failed: no_config 503";
		// The configuration may also be fetched without the user asking. Such a failure is logged,
		// but the sync state shows no error.
		QTest::newRow("no sync running") << false << QByteArray(R"({"op":"config","status":503})") << ""
						 << "warn provisioning config failed:  503";
	}

	void configErrors()
	{
		QFETCH(bool, syncing);
		QFETCH(QByteArray, event);
		QFETCH(QString, error);
		QFETCH(QString, logged);
		start();
		// Left unanswered, the sync is still under way when the error event arrives. Any reply
		// could change the state first.
		fakecore::script(QStringLiteral("prov.sync"), fakecore::silentAnswer());
		if (syncing)
			b->syncProvisioning();
		QCOMPARE(b->syncState().value(QStringLiteral("syncing")).toBool(), syncing);
		QSignalSpy sync(b.get(), &CoreBridge::syncStateChanged);
		// mid(1) drops the opening brace of the row's event, and the prefix supplies a new one
		// with the two common fields: {"ev":"prov.error","op":"config","status":0}.
		emitAndSettle(QByteArray(R"({"ev":"prov.error",)") + event.mid(1));
		// "last" stays 0, because a failed sync must not count as one. The whole map is compared,
		// so an added key fails here too.
		QCOMPARE(b->syncState(), (QVariantMap{{QStringLiteral("syncing"), false},
						      {QStringLiteral("error"), error},
						      {QStringLiteral("last"), 0LL}}));
		QCOMPARE(sync.size(), syncing ? 1 : 0);
		QCOMPARE(warnLines(), QStringList(logged));
		// Configuration errors belong to the sync state and don't appear as an activation notice.
		QCOMPARE(b->provNotice(), QString());
	}

	// An accepted command only starts a sync. It is over when prov.config or an error arrives,
	// while a refused command ends it at once.
	void syncOutcomes()
	{
		start();
		fakecore::script(QStringLiteral("prov.sync"), fakecore::failed(QStringLiteral("not_active")));
		b->syncProvisioning();
		settleBridge();
		QCOMPARE(b->syncState().value(QStringLiteral("syncing")).toBool(), false);
		QCOMPARE(b->syncState().value(QStringLiteral("error")).toString(), QStringLiteral("not_active"));

		fakecore::script(QStringLiteral("prov.sync"), fakecore::ok());
		QSignalSpy notices(b.get(), &CoreBridge::notice);
		const int from = int(fakecore::commands().size());
		b->syncProvisioning();
		settleBridge();
		QCOMPARE(b->syncState().value(QStringLiteral("syncing")).toBool(), true);
		// Starting again clears the error of the sync before, so the old failure isn't shown while
		// the new one runs.
		QCOMPARE(b->syncState().value(QStringLiteral("error")).toString(), QString());
		emitAndSettle(R"({"ev":"prov.config","accounts":0})");
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices[0][0].toString(), QStringLiteral("Synced with Orvane."));
		// "last" is in seconds here, unlike the pairing expiry, which is in milliseconds.
		QCOMPARE(b->syncState(), (QVariantMap{{QStringLiteral("syncing"), false},
						      {QStringLiteral("error"), QString()},
						      {QStringLiteral("last"), kNow.toSecsSinceEpoch()}}));
		// A new configuration can change the accounts and the call log, so each of them is asked
		// for again, once.
		QCOMPARE(sentNamed(QStringLiteral("calllog.list"), from).size(), 1);
		QCOMPARE(sentNamed(QStringLiteral("account.list"), from).size(), 1);

		/* A configuration nobody asked for is taken silently. */
		emitAndSettle(R"({"ev":"prov.config","accounts":0})");
		QCOMPARE(notices.size(), 1);
	}

	void signinErrors_data()
	{
		QTest::addColumn<QByteArray>("event");
		QTest::addColumn<QString>("text");
		QTest::newRow("401") << QByteArray(R"({"status":401})") << "Your Orvane account session ended. Sign in again.";
		// The code decides before the status does: status 0 alone would read as a service that
		// can't be reached, but the session has ended and the user has to sign in again.
		QTest::newRow("signed out") << QByteArray(R"({"status":0,"code":"signed_out"})")
					    << "Your Orvane account session ended. Sign in again.";
		QTest::newRow("403") << QByteArray(R"({"status":403})") << "This softphone isn't given to you. Ask your administrator.";
		QTest::newRow("404") << QByteArray(R"({"status":404})") << "Signing in isn't available yet. Use the activation code.";
		QTest::newRow("other") << QByteArray(R"({"status":500})") << "Orvane couldn't be reached. Try again in a moment.";
	}

	void signinErrors()
	{
		QFETCH(QByteArray, event);
		QFETCH(QString, text);
		// Same splice as in configErrors(): the row's opening brace is dropped and the prefix
		// brings its own.
		const QByteArray ev = QByteArray(R"({"ev":"prov.error","op":"signin",)") + event.mid(1);
		start();
		/* No flow under way: only the log line. */
		emitAndSettle(ev);
		QCOMPARE(b->signinState(), QString());
		QCOMPARE(b->signinError(), QString());
		QCOMPARE(warnLines().size(), 1);

		// Signed in beforehand, so signinStart() goes straight to loading the list and opens no
		// browser. The error then finds a flow under way.
		emitAndSettle(R"({"ev":"iam.state","signed_in":true,"email":"ana@x.test"})");
		b->signinStart();
		QCOMPARE(b->signinState(), QStringLiteral("loading"));
		emitAndSettle(ev);
		QCOMPARE(b->signinState(), QStringLiteral("error"));
		QCOMPARE(b->signinError(), text);
	}

	void signinFlow()
	{
		start();
		// The login stays open, as it does while the user is busy in the browser, so the flow
		// waits in "login" until iam.state says that it is done.
		fakecore::script(QStringLiteral("iam.login"), fakecore::silentAnswer());
		QSignalSpy signin(b.get(), &CoreBridge::signinChanged);
		b->signinStart();
		settleBridge();
		QCOMPARE(b->signinState(), QStringLiteral("login"));
		QCOMPARE(sentNamed(QStringLiteral("iam.login")).size(), 1);
		// The list can't be asked for before the sign-in is complete.
		QCOMPARE(sentNamed(QStringLiteral("prov.signin.list")).size(), 0);

		/* The browser sign-in finished: the flow goes on to the list. */
		emitAndSettle(R"({"ev":"iam.state","signed_in":true,"pending":false,"email":"ana@x.test"})");
		QVERIFY(b->iamKnown());
		QVERIFY(b->iamSignedIn());
		QCOMPARE(b->iamEmail(), QStringLiteral("ana@x.test"));
		QCOMPARE(b->signinState(), QStringLiteral("loading"));
		QCOMPARE(sentNamed(QStringLiteral("prov.signin.list")).size(), 1);

		/* Trying again while signed in opens no browser. */
		b->signinStart();
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("iam.login")).size(), 1);
		QCOMPARE(sentNamed(QStringLiteral("prov.signin.list")).size(), 2);

		emitAndSettle(R"({"ev":"prov.signin.softphones","softphones":[{"endpoint_id":"ep-7"}]})");
		// The chosen id has to reach the core unchanged, since it names the softphone that this
		// computer takes over.
		b->signinEnroll(QStringLiteral("ep-7"));
		settleBridge();
		QCOMPARE(b->signinState(), QStringLiteral("enrolling"));
		QCOMPARE(sentNamed(QStringLiteral("prov.signin.enroll"))[0].value(QStringLiteral("endpoint_id")).toString(),
			 QStringLiteral("ep-7"));
		b->signinCancel();
		QCOMPARE(b->signinState(), QString());
		QVERIFY(b->signinSoftphones().isEmpty());
		// A lower bound, because repeated signals do no harm. Five states were passed: login,
		// loading, list, enrolling and back to empty.
		QVERIFY(signin.size() >= 5);

		b->iamLogout();
		b->resetProvisioning();
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("iam.logout")).size(), 1);
		QCOMPARE(sentNamed(QStringLiteral("prov.reset")).size(), 1);
	}

	// The sign-in state must also be known when no event announces it, so the bridge asks for it
	// once the core is ready.
	void signinStateAtStartUp()
	{
		fakecore::setAnnounceReady(true);
		fakecore::script(QStringLiteral("iam.state"), fakecore::ok(obj(R"({"signed_in":false,"pending":true})")));
		b = std::make_unique<CoreBridge>();
		QSignalSpy iam(b.get(), &CoreBridge::iamChanged);
		QVERIFY(b->startCore());
		// iamKnown() separates "not signed in" from "not asked yet". Before the answer is in, the
		// other values mean nothing.
		QTRY_VERIFY(b->iamKnown());
		QVERIFY(b->iamPending());
		QVERIFY(!b->iamSignedIn());
	}

	void revocationRemovesManagedLinesOnly_data()
	{
		QTest::addColumn<QString>("reason");
		QTest::addColumn<QString>("text");
		QTest::newRow("replaced") << "device_replaced"
					  << "This phone was replaced by another computer. Activate it again to use it here.";
		QTest::newRow("revoked") << "revoked" << "This phone was deactivated by the administrator.";
	}

	void revocationRemovesManagedLinesOnly()
	{
		QFETCH(QString, reason);
		QFETCH(QString, text);
		start();
		emitAndSettle(R"({"ev":"prov.state","state":"active","device_id":"dev-1"})");
		emitAndSettle(R"({"ev":"account.state","account":"prov:1","state":"registered"})");
		// One failed line among registered ones makes the summary "failed". The failed line is the
		// manual one, so the summary reads the same after the managed lines are gone, which is the
		// hard case for the signals below.
		emitAndSettle(R"({"ev":"account.state","account":"manual","state":"failed"})");
		emitAndSettle(R"({"ev":"account.state","account":"prov:2","state":"registered"})");
		QCOMPARE(b->registration(), QStringLiteral("failed"));
		QCOMPARE(b->lines().size(), 3);
		QSignalSpy lines(b.get(), &CoreBridge::linesChanged);
		QSignalSpy forwards(b.get(), &CoreBridge::forwardChanged);
		QSignalSpy status(b.get(), &CoreBridge::registrationChanged);
		emitAndSettle(QStringLiteral(R"({"ev":"prov.revoked","reason":"%1"})").arg(reason).toUtf8());
		// the summary stays "failed", yet the lines, their forwarding and
		// the status line lose the managed lines: each is told
		QVERIFY(lines.count() >= 1);
		QVERIFY(forwards.count() >= 1);
		QVERIFY(status.count() >= 1);
		// Three lines minus prov:1 and prov:2 leave one. A line the user set up by hand isn't the
		// administrator's to remove.
		QCOMPARE(b->lines().size(), 1);
		QCOMPARE(b->accounts()->count(), 1);
		QCOMPARE(b->accounts()->item(0).value(QStringLiteral("id")).toString(), QStringLiteral("manual"));
		QCOMPARE(b->provNotice(), text);
		QCOMPARE(b->deviceId(), QString());
		// The mode stays managed, so the activation screen is what the user returns to, with the
		// reason shown.
		QCOMPARE(b->mode(), QStringLiteral("managed"));
		QCOMPARE(b->registration(), QStringLiteral("failed"));
	}

	// Only "invalid" says something about the key itself. The other two refusals are about the
	// state of provisioning, and blaming the key for them would mislead the user.
	void refusedKeyShowsTheBadKeyNotice_data()
	{
		QTest::addColumn<QString>("error");
		QTest::addColumn<bool>("bad");
		QTest::newRow("refused key") << "invalid" << true;
		QTest::newRow("not started") << "not_started" << false;
		QTest::newRow("already enrolled") << "already_enrolled" << false;
	}

	void refusedKeyShowsTheBadKeyNotice()
	{
		QFETCH(QString, error);
		QFETCH(bool, bad);
		start();
		fakecore::script(QStringLiteral("prov.enroll"), fakecore::failed(error));
		QSignalSpy prov(b.get(), &CoreBridge::provChanged);
		// Blanks around a pasted key are removed, and the 44 characters of the key itself go out
		// unchanged.
		b->enrollToken(QStringLiteral("  KEY-%1  ").arg(QString(40, QLatin1Char('x'))));
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("prov.enroll"))[0].value(QStringLiteral("token")).toString(),
			 QStringLiteral("KEY-") + QString(40, QLatin1Char('x')));
		QCOMPARE(b->provNotice(),
			 bad ? QStringLiteral("This activation key is invalid, expired or already used.") : QString());
		// A refusal that shows no notice emits no signal either.
		QCOMPARE(prov.size(), bad ? 1 : 0);
	}

	// Here the core accepted the key and the service refused it, so the refusal comes as an event.
	// The user sees the same text as for a key that the core refuses.
	void serviceRefusedKey()
	{
		start();
		emitAndSettle(R"({"ev":"prov.error","op":"enroll","status":403,"code":"invalid_token"})");
		QCOMPARE(b->provNotice(), QStringLiteral("This activation key is invalid, expired or already used."));
		QCOMPARE(warnLines(), QStringList(QStringLiteral("warn provisioning enroll failed: invalid_token 403")));
		/* The notice is translated on read. */
		b->setLanguageMode(QStringLiteral("fr"));
		QCOMPARE(b->provNotice(), QStringLiteral("Cette clé d'activation est invalide, expirée ou déjà utilisée."));
	}
};

QTTESTS_MAIN(TstCoreBridgeProv)
#include "tst_corebridge_prov.moc"
