/**
 * @file e2e_diagnostics.cpp  The diagnostics object with the real core: the
 * network test of a manual line and of a managed setup on Kamailio against a
 * local STUN responder, and the support reports.
 *
 * Started by tests/integration/test_diagnostics_e2e.py, which runs the
 * registrar and the STUN responder and hands in through the environment:
 *   E2E_SIP_DOMAIN, E2E_SIP_PROXY, E2E_SIP_USER, E2E_SIP_PASSWORD (the line)
 *   E2E_STUN          the responder as host:port
 *   E2E_STUN_SILENT   "1" when the responder does not answer
 *   E2E_PROV_IDENTITY the stored identity of a device the provider fake
 *                     knows (JSON), for the managed steps
 *   E2E_LINE          the provisioned line's account id (managed)
 *   OR_PROV_URL       the provider fake (the bridge's own)
 *   ORKIV_EXTRA_CA_FILE the provider fake's CA (the bridge's own), for HTTPS
 *   E2E_CORE_CLI      orkiv-core-cli, the echo service of the quality test
 * The folders (HOME, XDG_*) are the caller's.
 */
#include "bridge/CoreBridge.h"
#include "objects/Diagnostics.h"
#include "e2e_farend.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

namespace {

constexpr int kWait = 20000;

}

class E2eDiagnostics : public QObject
{
	Q_OBJECT

	std::unique_ptr<CoreBridge> b;
	std::unique_ptr<Diagnostics> d;

	void start()
	{
		b = std::make_unique<CoreBridge>();
		b->loadLanguage();
		d = std::make_unique<Diagnostics>(b.get());
		QVERIFY(b->startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b->ready(), kWait);
	}

	QVariantMap view(const QString &id) const
	{
		for (const QVariant &v : d->steps()) {
			if (v.toMap().value(QStringLiteral("id")).toString() == id)
				return v.toMap();
		}
		return QVariantMap();
	}

	/* The device of E2E_PROV_IDENTITY stored before the start, so that
	 * choosing the managed mode activates at once. */
	void startManaged()
	{
		b = std::make_unique<CoreBridge>();
		b->loadLanguage();
		d = std::make_unique<Diagnostics>(b.get());
		QVERIFY(e2e::storeProvIdentity(*b));
		QVERIFY(b->startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b->ready(), kWait);
		b->chooseManaged();
		QTRY_COMPARE_WITH_TIMEOUT(b->provState(), QStringLiteral("active"), kWait);
	}

	QStringList stepIds() const
	{
		QStringList ids;
		for (const QVariant &v : d->steps())
			ids << v.toMap().value(QStringLiteral("id")).toString();
		return ids;
	}

	/* The responder of E2E_STUN, given with blanks around it. */
	void useStunServer()
	{
		const QString stun = qEnvironmentVariable("E2E_STUN");
		d->setStunServer(QStringLiteral("  ") + stun + QStringLiteral(" "));
		QTRY_COMPARE_WITH_TIMEOUT(d->stunServer(), stun, kWait);
	}

	void runToEnd()
	{
		d->runNetworkTest();
		QVERIFY(d->networkRunning());
		QTRY_VERIFY_WITH_TIMEOUT(!d->networkRunning(), kWait);
	}

	/* The line's server answers and the line is registered. */
	void checkLine(const QString &account)
	{
		const QVariantMap options = view(QStringLiteral("options:") + account);
		const QVariantMap line = view(QStringLiteral("line:") + account);
		QCOMPARE(options.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
		QVERIFY(options.value(QStringLiteral("detail")).toString().startsWith(QStringLiteral("Answers in ")));
		QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
		QCOMPARE(line.value(QStringLiteral("detail")).toString(), QStringLiteral("Connected"));
	}

	/* STUN and RTP "ok" against the answering responder, "warn" with their
	 * advice against the silent one (E2E_STUN_SILENT); every other step
	 * "ok", so the summary follows the responder alone. */
	void checkStunAndSummary()
	{
		const bool silent = qEnvironmentVariable("E2E_STUN_SILENT") == QLatin1String("1");
		const QVariantMap s = view(QStringLiteral("stun"));
		const QVariantMap r = view(QStringLiteral("rtp"));
		if (silent) {
			QCOMPARE(s.value(QStringLiteral("status")).toString(), QStringLiteral("warn"));
			QCOMPARE(s.value(QStringLiteral("advice")).toString(),
				 QStringLiteral("The STUN server didn't answer: outgoing UDP may be blocked."));
			QCOMPARE(r.value(QStringLiteral("status")).toString(), QStringLiteral("warn"));
			QCOMPARE(r.value(QStringLiteral("advice")).toString(),
				 QStringLiteral("UDP from the audio ports is blocked: calls may have no sound. Check the firewall."));
		} else {
			QCOMPARE(s.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
			const QString detail = s.value(QStringLiteral("detail")).toString();
			QVERIFY2(detail.startsWith(QStringLiteral("127.0.0.1:")) && detail.endsWith(QStringLiteral(", direct")),
				 qPrintable(detail));
			QCOMPARE(r.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
			QCOMPARE(r.value(QStringLiteral("detail")).toString(), QStringLiteral("UDP from the audio ports goes out"));
		}
		QCOMPARE(d->networkSummary(),
			 silent ? QStringLiteral("Works, with 2 warnings") : QStringLiteral("Everything works"));
	}

private slots:
	void cleanup()
	{
		d.reset();
		b.reset();
	}

	void networkTest()
	{
		start();
		b->saveManualAccount({{QStringLiteral("username"), qEnvironmentVariable("E2E_SIP_USER")},
				      {QStringLiteral("domain"), qEnvironmentVariable("E2E_SIP_DOMAIN")},
				      {QStringLiteral("password"), qEnvironmentVariable("E2E_SIP_PASSWORD")},
				      {QStringLiteral("proxy"), qEnvironmentVariable("E2E_SIP_PROXY")},
				      {QStringLiteral("transport"), QStringLiteral("udp")}});
		QTRY_COMPARE_WITH_TIMEOUT(b->registration(), QStringLiteral("registered"), kWait);
		useStunServer();

		QElapsedTimer clock;
		clock.start();
		runToEnd();
		/* read by bench/bench_diag_network.py: the button to the last row */
		qInfo("NETWORK_MS %lld", qint64(clock.elapsed()));
		/* the manual line's row carries no address of record: no name lookup */
		QCOMPARE(stepIds(), (QStringList{QStringLiteral("options:manual"), QStringLiteral("line:manual"),
						 QStringLiteral("stun"), QStringLiteral("rtp")}));
		checkLine(QStringLiteral("manual"));
		checkStunAndSummary();
	}

	/* Managed and active, the provisioning server over HTTPS with a CA of
	 * the test's own (ORKIV_EXTRA_CA_FILE) and the provisioned line on the
	 * registrar: the steps of a managed setup, name lookups and HTTPS among
	 * them, all end "ok" but the STUN pair, which follows the responder. */
	void managedNetworkTest()
	{
		startManaged();
		if (QTest::currentTestFailed())
			return;
		QTRY_COMPARE_WITH_TIMEOUT(b->registration(), QStringLiteral("registered"), kWait);
		useStunServer();

		runToEnd();
		const QString line = qEnvironmentVariable("E2E_LINE");
		QCOMPARE(stepIds(), (QStringList{QStringLiteral("dns_sip"), QStringLiteral("dns_prov"),
						 QStringLiteral("https_prov"), QStringLiteral("options:") + line,
						 QStringLiteral("line:") + line, QStringLiteral("stun"), QStringLiteral("rtp")}));

		const QString domain = qEnvironmentVariable("E2E_SIP_DOMAIN");
		const QString provHost = QUrl(b->provUrl()).host();
		QVERIFY(b->provUrl().startsWith(QLatin1String("https://")));
		const struct {
			const char *id;
			QString title;
			QString detailHas;
		} rows[] = {
			{"dns_sip", QStringLiteral("Name lookup: ") + domain, QStringLiteral("127.0.0.1")},
			{"dns_prov", QStringLiteral("Name lookup: ") + provHost, provHost},
			{"https_prov", QStringLiteral("Provisioning server (HTTPS)"), QStringLiteral("Reachable, certificate valid (")},
		};
		for (const auto &row : rows) {
			const QVariantMap v = view(QLatin1String(row.id));
			QCOMPARE(v.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
			QCOMPARE(v.value(QStringLiteral("title")).toString(), row.title);
			const QString detail = v.value(QStringLiteral("detail")).toString();
			QVERIFY2(detail.contains(row.detailHas) && detail.endsWith(QStringLiteral(" ms)")), qPrintable(detail));
			QVERIFY(v.value(QStringLiteral("advice")).toString().isEmpty());
		}
		checkLine(line);
		checkStunAndSummary();
		b->stopCore();
	}

	/* The call-quality test to an echo service: a far end registered as
	 * the echo number answers and sends back what it hears (the echoloop
	 * driver); the test measures for its ten seconds and gives a MOS. */
	void qualityTest()
	{
		QTemporaryDir farFolder;
		e2e::FarEnd far;
		QVERIFY(far.start(qEnvironmentVariable("E2E_CORE_CLI"), farFolder.path(), QStringLiteral("echoloop")));
		QVERIFY(far.call(QStringLiteral("account.add"), {{QStringLiteral("account"), e2e::accountFor("carol")}})
				.value(QStringLiteral("ok"))
				.toBool());
		QVERIFY(!far.waitFor("account.state", [](const QJsonObject &e) {
				    return e.value(QStringLiteral("state")).toString() == QLatin1String("registered");
			    }).isEmpty());

		start();
		QVERIFY(e2e::bobOnRegistrar(*b));
		d->setEchoNumber(QStringLiteral(" carol "));
		QTRY_COMPARE_WITH_TIMEOUT(d->echoNumber(), QStringLiteral("carol"), kWait);

		const int mark = far.mark();
		d->startQualityTest(false);
		QVERIFY(d->qualityRunning());
		const QJsonObject farCall = far.callState("incoming", mark);
		QVERIFY(!farCall.isEmpty());
		QVERIFY(far.call(QStringLiteral("call.answer"), {{QStringLiteral("call"), farCall.value(QStringLiteral("call"))}})
				.value(QStringLiteral("ok"))
				.toBool());
		QTRY_VERIFY_WITH_TIMEOUT(!d->qualityRunning(), 3 * kWait);
		const QVariantMap q = d->quality();
		QVERIFY2(q.contains(QStringLiteral("mos")), qPrintable(QJsonDocument::fromVariant(q).toJson()));
		const double mos = q.value(QStringLiteral("mos")).toDouble();
		QVERIFY(mos >= 1.0 && mos <= 5.0);
		QCOMPARE(q.value(QStringLiteral("phase")).toString(), QStringLiteral("done"));
		QVERIFY(!q.value(QStringLiteral("verdictText")).toString().isEmpty());
		QVERIFY(q.value(QStringLiteral("rx_packets")).toInt() > 0);
		qInfo("QUALITY MOS %.2f rtt %d loss %.1f", mos, q.value(QStringLiteral("rtt_ms")).toInt(),
		      q.value(QStringLiteral("loss_pct")).toDouble());
	}

	void savedReport()
	{
		start();
		QCOMPARE(b->mode(), QStringLiteral("manual"));
		d->sendReport(QStringLiteral("  "));
		QCOMPARE(d->reportState(), QStringLiteral("working"));
		QTRY_COMPARE_WITH_TIMEOUT(d->reportState(), QStringLiteral("saved"), kWait);
		QVERIFY(QFile::exists(d->reportPath()));
		qInfo("REPORT %s", qPrintable(d->reportPath()));
		qInfo("DATA %s", qPrintable(b->dataDir()));
	}

	/* Managed and active: the support report goes to the provider and
	 * comes back with its reference; a notice's logs follow with theirs. */
	void managedReports()
	{
		startManaged();
		if (QTest::currentTestFailed())
			return;

		d->sendReport(QStringLiteral("   "));
		QCOMPARE(d->reportState(), QStringLiteral("working"));
		QTRY_VERIFY_WITH_TIMEOUT(d->reportState() != QLatin1String("working"), kWait);
		QCOMPARE(d->reportState(), QStringLiteral("sent"));
		QVERIFY(!d->reportRef().isEmpty());
		QVERIFY(d->reportPath().isEmpty());
		qInfo("SUPPORT_REF %s", qPrintable(d->reportRef()));

		/* The core sends logs only to a notice it knows. */
		b->syncNotices();
		QTRY_VERIFY_WITH_TIMEOUT(!b->notices().isEmpty(), kWait);
		/* The provider's answer to the notice's logs ends the chain. */
		bool logsAnswered = false;
		connect(b.get(), &CoreBridge::notice, this, [&logsAnswered](const QString &text) {
			if (text == QLatin1String("Thank you: the logs were sent to Orvane."))
				logsAnswered = true;
		});
		d->sendNoticeLogs(QStringLiteral("n-1"));
		QCOMPARE(d->noticeLogsSending(), QStringLiteral("n-1"));
		d->sendNoticeLogs(QStringLiteral("n-2")); /* one at a time */
		QTRY_VERIFY_WITH_TIMEOUT(d->noticeLogsSending().isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(logsAnswered, kWait);
		b->stopCore();
	}
};

QTEST_MAIN(E2eDiagnostics)
#include "e2e_diagnostics.moc"
