/**
 * @file tst_corebridge_lines.cpp  Lines: registration rows and summaries,
 * line names and numbers, the manual account, leaving a setup, and the
 * voicemail counters.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

class TstCoreBridgeLines : public QObject, private BridgeCase
{
	Q_OBJECT

	void start()
	{
		fakecore::setAnnounceReady(false);
		home->setPref(QStringLiteral("ui/language"), QStringLiteral("en"));
		b = std::make_unique<CoreBridge>();
		b->loadLanguage();
		QVERIFY(b->startCore());
	}

	QFile::Permissions configPermissions() const
	{
		return QFileInfo(home->configFile()).permissions() &
		       (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
			QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
	}

private slots:
	void init() { setUp(); }

	void cleanup() { tearDown(); }

	void noLineAtAll()
	{
		start();
		QCOMPARE(b->registration(), QStringLiteral("none"));
		QCOMPARE(b->backupRegistration(), QStringLiteral("none"));
		QVERIFY(!b->lineOk());
		QCOMPARE(b->lineStatus(), QStringLiteral("No line set up"));
		QVERIFY(b->lines().isEmpty());
	}

	void registrationSummaries_data()
	{
		QTest::addColumn<QList<QByteArray>>("events");
		QTest::addColumn<QString>("primary");
		QTest::addColumn<QString>("backup");
		QTest::addColumn<QString>("status");

		QTest::newRow("one failed, one registered")
			<< QList<QByteArray>{R"({"account":"prov:a1","state":"failed","reason":"408 Request Timeout"})",
					     R"({"account":"prov:a2","state":"registered"})"}
			<< "failed" << "none" << "Line a1 not connected, retrying…";
		QTest::newRow("one connecting")
			<< QList<QByteArray>{R"({"account":"a1","state":"registering"})", R"({"account":"a2","state":"registered"})"}
			<< "registering" << "none" << "Line a1 connecting…";
		QTest::newRow("unknown state connects")
			<< QList<QByteArray>{R"({"account":"a1","state":"unregistering"})"} << "registering" << "none"
			<< "Line a1 connecting…";
		QTest::newRow("all registered")
			<< QList<QByteArray>{R"({"account":"a1","state":"registered"})", R"({"account":"a2","state":"registered"})"}
			<< "registered" << "none" << "Line a1, a2";
		QTest::newRow("backup failed while the primary holds")
			<< QList<QByteArray>{R"({"account":"a1","state":"registered","failed_server":"backup","primary_registered":true,"backup_registered":false})"}
			<< "registered" << "failed" << "Line a1";
		QTest::newRow("failed backup stays failed")
			<< QList<QByteArray>{R"({"account":"a1","state":"registered","failed_server":"backup","primary_registered":true,"backup_registered":false})",
					     R"({"account":"a1","state":"registered","primary_registered":true,"backup_registered":false})"}
			<< "registered" << "failed" << "Line a1";
		QTest::newRow("until the backup registers")
			<< QList<QByteArray>{R"({"account":"a1","state":"registered","failed_server":"backup","primary_registered":true,"backup_registered":false})",
					     R"({"account":"a1","state":"registered","primary_registered":true,"backup_registered":true})"}
			<< "registered" << "registered" << "Line a1";
		QTest::newRow("backup registering")
			<< QList<QByteArray>{R"({"account":"a1","state":"registered","primary_registered":true,"backup_registered":false})",
					     R"({"account":"a2","state":"registered","primary_registered":true,"backup_registered":true})"}
			<< "registered" << "registering" << "Line a1, a2";
	}

	void registrationSummaries()
	{
		QFETCH(QList<QByteArray>, events);
		QFETCH(QString, primary);
		QFETCH(QString, backup);
		QFETCH(QString, status);
		home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		start();
		QSignalSpy reg(b.get(), &CoreBridge::registrationChanged);
		QSignalSpy lines(b.get(), &CoreBridge::linesChanged);
		for (const QByteArray &e : events)
			fakecore::emitRaw(QByteArray(R"({"ev":"account.state",)") + e.mid(1));
		settleBridge();
		QCOMPARE(b->registration(), primary);
		QCOMPARE(b->backupRegistration(), backup);
		QCOMPARE(b->lineOk(), primary == QLatin1String("registered"));
		QCOMPARE(b->lineStatus(), status);
		QCOMPARE(lines.size(), events.size());
		QVERIFY(reg.size() >= events.size());
	}

	void accountStateRow()
	{
		home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		start();
		emitAndSettle(R"({"ev":"account.state","account":"prov:7","state":"failed","reason":"403 Forbidden","display_name":"Desk","line":2})");
		QCOMPARE(b->accounts()->item(0),
			 obj(R"({"id":"prov:7","state":"failed","reason":"403 Forbidden","managed":true,"label":"7","display_name":"Desk","line":2,"has_backup":false,"backup_state":"registering"})")
				 .toVariantMap());
		/* The label stays; the reason goes with a new state. */
		emitAndSettle(R"({"ev":"account.state","account":"prov:7","state":"registered","line":0})");
		QCOMPARE(b->accounts()->item(0).value(QStringLiteral("reason")).toString(), QString());
		QCOMPARE(b->accounts()->item(0).value(QStringLiteral("label")).toString(), QStringLiteral("7"));
		QCOMPARE(b->accounts()->item(0).value(QStringLiteral("line")).toInt(), 2);
		QCOMPARE(b->lineName(QStringLiteral("prov:7")), QStringLiteral("Desk (7)"));
		QCOMPARE(b->lineName(QStringLiteral("prov:gone")), QStringLiteral("gone"));
	}

	void lineNumbersAndNames()
	{
		home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		start();
		fakecore::script(QStringLiteral("account.list"), fakecore::ok(obj(R"({"accounts":[
			{"id":"prov:a","aor":"sip:201@pbx.test","display_name":"201","caller_id":"5145550100","caller_ids":[{"number":"5145550100"}]},
			{"id":"prov:b","aor":"sips:202@pbx.test","display_name":"Front desk"},
			{"id":"prov:c","aor":"","line":3}]})")));
		emitAndSettle(R"({"ev":"prov.config"})");
		b->accounts()->upsert({{QStringLiteral("id"), QStringLiteral("manual")},
				       {QStringLiteral("label"), QStringLiteral("300")},
				       {QStringLiteral("managed"), false}});
		const QVariantList lines = b->lines();
		QCOMPARE(lines.size(), 4);
		QStringList got;
		for (const QVariant &l : lines) {
			const QVariantMap m = l.toMap();
			got << QStringLiteral("%1 %2 %3").arg(m.value(QStringLiteral("account")).toString())
					.arg(m.value(QStringLiteral("line")).toInt())
					.arg(m.value(QStringLiteral("label")).toString());
		}
		QCOMPARE(got, QStringList({QStringLiteral("prov:a 1 201"), QStringLiteral("prov:b 2 Front desk (202)"),
					   QStringLiteral("prov:c 3 c"), QStringLiteral("manual 0 300")}));
		const QVariantMap first = lines[0].toMap();
		QCOMPARE(first.value(QStringLiteral("caller_id")).toString(), QStringLiteral("5145550100"));
		QCOMPARE(first.value(QStringLiteral("caller_ids")).toList().size(), 1);
		QCOMPARE(first.value(QStringLiteral("caller_ids")).toList()[0].toMap().value(QStringLiteral("number")).toString(),
			 QStringLiteral("5145550100"));
	}

	void registrationReasons_data()
	{
		QTest::addColumn<QString>("reason");
		QTest::addColumn<QString>("text");
		QTest::newRow("401") << "401 Unauthorized" << "wrong credentials";
		QTest::newRow("407") << "407 Proxy Authentication Required" << "wrong credentials";
		QTest::newRow("404 before not found") << "404 Not Found" << "unknown account";
		QTest::newRow("timed out") << "Connection timed out" << "no answer from the server";
		QTest::newRow("408") << "408 Request Timeout" << "no answer from the server";
		QTest::newRow("refused, any case") << "Connection REFUSED" << "server unreachable";
		QTest::newRow("not found") << "Host not found" << "server unreachable";
		QTest::newRow("503") << "503 Service Unavailable" << "server unreachable";
		QTest::newRow("empty") << "" << "unknown error";
		QTest::newRow("unmatched") << "488 Not Acceptable Here" << "error: 488 Not Acceptable Here";
	}

	void registrationReasons()
	{
		QFETCH(QString, reason);
		QFETCH(QString, text);
		start();
		QCOMPARE(b->registrationReason(reason, QStringLiteral("fr")), text);
	}

	void lineForNumber_data()
	{
		QTest::addColumn<QString>("number");
		QTest::addColumn<QString>("account");
		QTest::newRow("outgoing only") << "5145550100" << "";
		QTest::newRow("latest incoming on a line that is gone") << "sip:5145550199@pbx.test" << "";
		QTest::newRow("blanks and user part") << " sip:514555 0123@pbx " << "a1";
		QTest::newRow("nothing left") << " sip:@ " << "";
		QTest::newRow("never called") << "5145550000" << "";
	}

	void lineForNumber()
	{
		QFETCH(QString, number);
		QFETCH(QString, account);
		QDir().mkpath(home->dataDir());
		QFile f(home->dataDir() + QStringLiteral("/history.json"));
		QVERIFY(f.open(QIODevice::WriteOnly));
		f.write(R"([
			{"id":"h1","number":"5145550100","dir":"out","account":"a1"},
			{"id":"h2","number":"5145550199","dir":"in","account":"gone"},
			{"id":"h3","number":"5145550199","dir":"in","account":"a1"},
			{"id":"h4","number":"5145550123","dir":"in","account":"a1"}])");
		f.close();
		start();
		b->accounts()->upsert({{QStringLiteral("id"), QStringLiteral("a1")}});
		QCOMPARE(b->lineForNumber(number), account);
	}

	void defaultLineWrite()
	{
		start();
		emitAndSettle(R"({"ev":"settings.changed","settings":{"calls.default_account":{"v":"a1","src":"user","lock":false,"edit":true}}})");
		QCOMPARE(b->defaultLine(), QStringLiteral("a1"));
		QVERIFY(!b->defaultLineLocked());
		b->setDefaultLine(QStringLiteral("a1"));
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("settings.set")).size(), 0);
		b->setDefaultLine(QStringLiteral("a2"));
		settleBridge();
		const QList<QJsonObject> sets = sentNamed(QStringLiteral("settings.set"));
		QCOMPARE(sets.size(), 1);
		QCOMPARE(sets[0].value(QStringLiteral("key")).toString(), QStringLiteral("calls.default_account"));
		QCOMPARE(sets[0].value(QStringLiteral("value")).toString(), QStringLiteral("a2"));
	}

	void manualAccountRecord_data()
	{
		QTest::addColumn<QVariantMap>("form");
		QTest::addColumn<QString>("uri");
		QTest::addColumn<QString>("transport");

		QTest::newRow("user and domain")
			<< QVariantMap{{QStringLiteral("username"), QStringLiteral(" 100 ")},
				       {QStringLiteral("domain"), QStringLiteral(" pbx.test ")},
				       {QStringLiteral("password"), QStringLiteral(" p w ")},
				       {QStringLiteral("auth_user"), QStringLiteral("  ")},
				       {QStringLiteral("proxy"), QString()}}
			<< "sip:100@pbx.test" << "tcp";
		QTest::newRow("address without scheme")
			<< QVariantMap{{QStringLiteral("uri"), QStringLiteral(" 100@pbx.test ")},
				       {QStringLiteral("username"), QStringLiteral("999")},
				       {QStringLiteral("domain"), QStringLiteral("other")},
				       {QStringLiteral("password"), QStringLiteral(" p w ")},
				       {QStringLiteral("transport"), QStringLiteral("udp")}}
			<< "sip:100@pbx.test" << "udp";
		QTest::newRow("secure address kept")
			<< QVariantMap{{QStringLiteral("uri"), QStringLiteral("sips:100@pbx.test")},
				       {QStringLiteral("password"), QStringLiteral(" p w ")},
				       {QStringLiteral("transport"), QStringLiteral("tls")}}
			<< "sips:100@pbx.test" << "tls";
	}

	void manualAccountRecord()
	{
		QFETCH(QVariantMap, form);
		QFETCH(QString, uri);
		QFETCH(QString, transport);
		start();
		b->accounts()->upsert({{QStringLiteral("id"), QStringLiteral("manual")}, {QStringLiteral("state"), QStringLiteral("failed")}});
		QSignalSpy mode(b.get(), &CoreBridge::modeChanged);
		form.insert(QStringLiteral("proxy"), form.value(QStringLiteral("proxy")).toString());
		form.insert(QStringLiteral("display_name"), QStringLiteral(" Ana "));
		b->saveManualAccount(form);
		settleBridge();

		QSettings file(home->configFile(), QSettings::IniFormat);
		const QVariantMap record = file.value(QStringLiteral("manual/account")).toMap();
		QCOMPARE(record.keys(), QStringList({QStringLiteral("auth_user"), QStringLiteral("display_name"),
						     QStringLiteral("password"), QStringLiteral("proxy"),
						     QStringLiteral("transport"), QStringLiteral("uri")}));
		QCOMPARE(record.value(QStringLiteral("uri")).toString(), uri);
		QCOMPARE(record.value(QStringLiteral("password")).toString(), QStringLiteral(" p w "));
		QCOMPARE(record.value(QStringLiteral("auth_user")).toString(), QString());
		QCOMPARE(record.value(QStringLiteral("transport")).toString(), transport);
		QCOMPARE(record.value(QStringLiteral("display_name")).toString(), QStringLiteral(" Ana "));
		QCOMPARE(file.value(QStringLiteral("mode")).toString(), QStringLiteral("manual"));
		QCOMPARE(b->mode(), QStringLiteral("manual"));
		QCOMPARE(mode.size(), 1);
		QCOMPARE(b->manualAccount(), record);
		QCOMPARE(configPermissions(), QFile::ReadOwner | QFile::WriteOwner);

		/* The old line leaves before the new one is added. */
		const QStringList names = fakecore::commandNames();
		QCOMPARE(names.indexOf(QStringLiteral("account.remove")) < names.indexOf(QStringLiteral("account.add")), true);
		QCOMPARE(sentNamed(QStringLiteral("account.remove"))[0].value(QStringLiteral("account")).toString(),
			 QStringLiteral("manual"));
		const QJsonObject added = sentNamed(QStringLiteral("account.add"))[0].value(QStringLiteral("account")).toObject();
		QCOMPARE(added.value(QStringLiteral("uri")).toString(), uri);
		QVERIFY(!added.contains(QStringLiteral("auth_user")));
		QVERIFY(!added.contains(QStringLiteral("proxy")));
		QCOMPARE(b->accounts()->objectById(QStringLiteral("manual")).value(QStringLiteral("state")).toString(),
			 QStringLiteral("registering"));
		QCOMPARE(b->accounts()->objectById(QStringLiteral("manual")).value(QStringLiteral("label")).toString(),
			 QStringLiteral("100"));

		/* Later writes keep the file private, also the bridge's last flush. */
		b->setPref(QStringLiteral("ui/code_tiles"), QStringLiteral("images"));
		QCOMPARE(configPermissions(), QFile::ReadOwner | QFile::WriteOwner);
		b->setLanguageMode(QStringLiteral("fr"));
		b.reset();
		QCOMPARE(configPermissions(), QFile::ReadOwner | QFile::WriteOwner);
		QCOMPARE(QSettings(home->configFile(), QSettings::IniFormat).value(QStringLiteral("ui/language")).toString(),
			 QStringLiteral("fr"));
	}

	void emptyAddressIsStoredButNotAdded()
	{
		start();
		b->saveManualAccount({{QStringLiteral("username"), QStringLiteral("100")}});
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("account.add")).size(), 0);
		QCOMPARE(sentNamed(QStringLiteral("account.remove")).size(), 1);
		QCOMPARE(b->mode(), QStringLiteral("manual"));
		QCOMPARE(b->manualAccount().value(QStringLiteral("uri")).toString(), QString());
	}

	void leavingAManagedSetup()
	{
		home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		home->setPref(QStringLiteral("manual/account"), QVariantMap{{QStringLiteral("uri"), QStringLiteral("sip:1@x")}});
		start();
		for (const char *id : {"prov:1", "manual", "prov:2"})
			emitAndSettle(QStringLiteral(R"({"ev":"account.state","account":"%1","state":"registered"})")
					      .arg(QLatin1String(id)).toUtf8());
		QCOMPARE(b->registration(), QStringLiteral("registered"));
		QSignalSpy lines(b.get(), &CoreBridge::linesChanged);
		QSignalSpy mode(b.get(), &CoreBridge::modeChanged);
		b->leaveSetup();
		settleBridge();
		QStringList sent;
		for (const QJsonObject &c : fakecore::commandObjects()) {
			const QString name = c.value(QStringLiteral("cmd")).toString();
			if (name == QLatin1String("prov.stop") || name == QLatin1String("account.remove"))
				sent << name + QLatin1Char(' ') + c.value(QStringLiteral("account")).toString();
		}
		QCOMPARE(sent, QStringList({QStringLiteral("prov.stop "), QStringLiteral("account.remove prov:1"),
					    QStringLiteral("account.remove prov:2"), QStringLiteral("account.remove manual")}));
		QCOMPARE(b->accounts()->count(), 0);
		QCOMPARE(lines.size(), 2);
		QCOMPARE(mode.size(), 1);
		/* No line left: the summary says so, not the last registration. */
		QCOMPARE(b->registration(), QStringLiteral("none"));
		QVERIFY(!b->lineOk());
		QCOMPARE(b->mode(), QString());
		QSettings file(home->configFile(), QSettings::IniFormat);
		QVERIFY(!file.contains(QStringLiteral("mode")));
		QVERIFY(file.contains(QStringLiteral("manual/account")));
	}

	void listingAfterLeavingIsIgnored()
	{
		home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		start();
		fakecore::script(QStringLiteral("account.list"), fakecore::silentAnswer());
		emitAndSettle(R"({"ev":"prov.config"})");
		b->leaveSetup();
		const int id = sentNamed(QStringLiteral("account.list"))[0].value(QStringLiteral("id")).toInt();
		emitAndSettle(QStringLiteral(R"({"ev":"result","id":%1,"ok":true,"data":{"accounts":[{"id":"prov:1","aor":"sip:1@x"}]}})")
				      .arg(id).toUtf8());
		QCOMPARE(b->accounts()->count(), 0);
		emitAndSettle(R"({"ev":"account.state","account":"prov:1","state":"registered"})");
		QCOMPARE(b->accounts()->count(), 0);
		QCOMPARE(b->registration(), QStringLiteral("none"));
	}

	void voicemailTotals()
	{
		start();
		QSignalSpy arrived(b.get(), &CoreBridge::voicemailArrived);
		QSignalSpy changed(b.get(), &CoreBridge::voicemailChanged);
		emitAndSettle(R"({"ev":"voicemail.state","new":5})");
		QVERIFY(!b->voicemailKnown());
		QCOMPARE(changed.size(), 0);

		const struct {
			const char *ev;
			int total;
			int signal; /* voicemailArrived's value, 0 for none */
		} steps[] = {{R"({"ev":"voicemail.state","account":"a1","new":2,"old":1})", 2, 2},
			     {R"({"ev":"voicemail.state","account":"a1","new":3,"old":1})", 3, 3},
			     {R"({"ev":"voicemail.state","account":"a1","new":1,"old":4})", 1, 0},
			     {R"({"ev":"voicemail.state","account":"a2","new":1})", 2, 2}};
		for (const auto &s : steps) {
			arrived.clear();
			emitAndSettle(s.ev);
			QCOMPARE(b->voicemailNew(), s.total);
			QCOMPARE(arrived.size(), s.signal ? 1 : 0);
			if (s.signal)
				QCOMPARE(arrived[0][0].toInt(), s.signal);
			QCOMPARE(QSettings(home->configFile(), QSettings::IniFormat).value(QStringLiteral("voicemail/last_new")).toInt(),
				 s.total);
		}
		QVERIFY(b->voicemailKnown());
		QCOMPARE(b->voicemailOld(), 4);

		/* The same total at the next start is not announced again. */
		b.reset();
		fakecore::reset();
		fakecore::setAnnounceReady(true);
		fakecore::script(QStringLiteral("voicemail.get"),
				 fakecore::ok(obj(R"({"accounts":[{"account":"a1","new":2,"old":0}]})")));
		b = std::make_unique<CoreBridge>();
		QSignalSpy again(b.get(), &CoreBridge::voicemailArrived);
		QVERIFY(b->startCore());
		QTRY_VERIFY(b->voicemailKnown());
		QCOMPARE(b->voicemailNew(), 2);
		QCOMPARE(again.size(), 0);
	}
};

QTTESTS_MAIN(TstCoreBridgeLines)
#include "tst_corebridge_lines.moc"
