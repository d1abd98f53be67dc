/**
 * @file tst_diagnostics.cpp  The diagnostics object on the fake core: the
 * network test's steps, verdicts, texts and summaries, the call-quality and
 * microphone tests, the mirrored settings, and the reports' failure paths.
 */
#include "objects/Diagnostics.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QDesktopServices>
#include <QSignalSpy>

/* Counts the URLs handed to the desktop, in place of a file manager. */
class UrlSink : public QObject
{
	Q_OBJECT
public:
	QList<QUrl> urls;
public slots:
	// QDesktopServices calls its handler by method name through the meta-object, so this must stay
	// a slot taking one QUrl; as a plain method it would not be found.
	void open(const QUrl &url) { urls.append(url); }
};

// Each test calls start() to get a bridge on the fake core and a fresh Diagnostics on top of it,
// scripts or silences the commands it cares about, then plays the core by sending JSON events. The
// object under test learns of the outcome only through those events, so a test must settle the
// bridge before it checks what an answer changed.
class TstDiagnostics : public QObject, private BridgeCase
{
	Q_OBJECT

	std::unique_ptr<Diagnostics> d;

	// Call this before anything that uses b or d. The preferences are written first so that they
	// are in place when the bridge starts, and Diagnostics comes last because it takes a raw
	// pointer to a bridge that is already running.
	void start(const QString &mode = QStringLiteral("manual"))
	{
		home->setPref(QStringLiteral("mode"), mode);
		// The URL is set in manual mode too, so the rows without provisioning steps show that the
		// mode leaves them out, not a missing address. The explicit port lets the tests check that
		// the HTTPS command keeps it while the DNS command asks for the bare host.
		home->setPref(QStringLiteral("prov/url"), QStringLiteral("https://prov.example.test:8443"));
		fakecore::setAnnounceReady(false);
		b = std::make_unique<CoreBridge>();
		b->loadLanguage();
		QVERIFY(b->startCore());
		settleBridge();
		d = std::make_unique<Diagnostics>(b.get());
	}

	// The label is derived from the id, so line "a" appears in step titles as "L-a". The default
	// state is "registered" because the call-quality test picks only such a line; pass "failed" to
	// get a line it must skip.
	void addLine(const QString &id, const QString &aor, const QString &state = QStringLiteral("registered"))
	{
		b->accounts()->upsert({{QStringLiteral("id"), id},
				       {QStringLiteral("aor"), aor},
				       {QStringLiteral("label"), QStringLiteral("L-") + id},
				       {QStringLiteral("state"), state}});
	}

	/* Every network command stays unanswered: the test answers by hand. */
	static void silenceNetwork()
	{
		// "diag.stun" serves two steps, the STUN and the RTP one, so these five commands cover all
		// seven kinds of step.
		for (const char *c : {"diag.dns", "diag.https", "diag.options", "diag.stun", "diag.lines"})
			fakecore::script(QLatin1String(c), fakecore::silentAnswer());
	}

	// @p rest is the inside of a JSON object without its braces: id 7 and
	// "ok":false,"error":"invalid" give {"ev":"result","id":7,"ok":false,"error":"invalid"}. This
	// is the reply to a command; results that come later under a tag are separate "diag.result"
	// events.
	static void reply(int id, const QByteArray &rest)
	{
		emitAndSettle("{\"ev\":\"result\",\"id\":" + QByteArray::number(id) + "," + rest + "}");
	}

	/* The command a step sent, found among the commands since @p from. */
	static QJsonObject commandOf(const QString &step, int from = 0)
	{
		// The first match wins, so after a second run a caller must pass the command count taken
		// before that run; with 0 it gets the first run's command, which the test for late replies
		// relies on.
		const QList<QJsonObject> all = fakecore::commandObjects().mid(from);
		for (const QJsonObject &c : all) {
			const QString name = c.value(QStringLiteral("cmd")).toString();
			// Only this flag tells the two "diag.stun" commands apart. A command without it reads
			// as false and counts as the plain STUN step.
			const bool rtp = c.value(QStringLiteral("rtp")).toBool();
			// A step id is not sent to the core, so the command is recognised by its name and
			// arguments. Both DNS steps use "diag.dns": the provisioning host marks one, any other
			// host the other. For "options:a0", mid(8) drops "options:" and leaves the account
			// "a0".
			if ((step == QLatin1String("stun") && name == QLatin1String("diag.stun") && !rtp) ||
			    (step == QLatin1String("rtp") && name == QLatin1String("diag.stun") && rtp) ||
			    (step == QLatin1String("https_prov") && name == QLatin1String("diag.https")) ||
			    (step == QLatin1String("dns_prov") && name == QLatin1String("diag.dns") &&
			     c.value(QStringLiteral("host")).toString() == QLatin1String("prov.example.test")) ||
			    (step == QLatin1String("dns_sip") && name == QLatin1String("diag.dns") &&
			     c.value(QStringLiteral("host")).toString() != QLatin1String("prov.example.test")) ||
			    (step.startsWith(QLatin1String("options:")) && name == QLatin1String("diag.options") &&
			     c.value(QStringLiteral("account")).toString() == step.mid(8)) ||
			    (step == QLatin1String("lines") && name == QLatin1String("diag.lines")))
				return c;
		}
		// An empty object makes the caller read id 0, which finishStep() rejects with its check on
		// the id.
		return QJsonObject();
	}

	/* Accept a step's command with the tag "tag-<step>", then send its result. */
	static void finishStep(const QString &step, const QByteArray &result, int from = 0)
	{
		// The two messages must come in this order: the reply hands Diagnostics the tag, and only
		// then can it match the tagged result to the step.
		const int id = commandOf(step, from).value(QStringLiteral("id")).toInt();
		QVERIFY(id > 0);
		// The command id makes the tag differ between two runs of the same step, so a result can't
		// be credited to the wrong run.
		const QByteArray tag = "tag-" + step.toUtf8() + "-" + QByteArray::number(id);
		reply(id, "\"ok\":true,\"data\":{\"tag\":\"" + tag + "\"}");
		// The result's members are spliced into the event by stripping its braces: {"ok":true}
		// becomes ,"ok":true after the tag. For {} only "{" is left after the chop, so nothing is
		// added and no stray comma breaks the JSON.
		QByteArray body = result;
		body.chop(1);
		emitAndSettle("{\"ev\":\"diag.result\",\"tag\":\"" + tag + "\"" + (body.size() > 1 ? "," + body.mid(1) : "") + "}");
	}

	// Unlike the other steps, the line steps need no tagged event: one reply carries the state of
	// all lines in its data and ends them together.
	static void answerLines(const QByteArray &lines, int from = 0)
	{
		reply(commandOf(QStringLiteral("lines"), from).value(QStringLiteral("id")).toInt(),
		      "\"ok\":true,\"data\":{\"lines\":" + lines + "}");
	}

	// An unknown id gives an empty map, whose fields all read as empty strings. A check that a
	// field is empty therefore doesn't prove that the step exists.
	QVariantMap view(const QString &id) const
	{
		for (const QVariant &v : d->steps()) {
			if (v.toMap().value(QStringLiteral("id")).toString() == id)
				return v.toMap();
		}
		return QVariantMap();
	}

	// Keeps the order of steps(), which is the order the tests compare.
	QStringList ids() const
	{
		QStringList out;
		for (const QVariant &v : d->steps())
			out.append(v.toMap().value(QStringLiteral("id")).toString());
		return out;
	}

private slots:
	void initTestCase()
	{
		// LC_ALL and LC_MESSAGES take precedence over LANG, so a value left by the developer's
		// shell would change the language and break the English texts expected below.
		qunsetenv("LC_ALL");
		qunsetenv("LC_MESSAGES");
		qputenv("LANG", "en_CA.UTF-8");
	}

	// Qt Test runs init() and cleanup() around each data row too, so no row sees the lines,
	// scripts or files of the one before.
	void init() { setUp(); }

	// Diagnostics holds the raw bridge pointer it was built with, so it is destroyed before the
	// fixture is taken down.
	void cleanup()
	{
		d.reset();
		tearDown();
	}

	/* Network test: steps */

	void stepsInOrder_data()
	{
		// The rows fix what decides the list: a line's address adds "dns_sip", managed mode adds
		// the two provisioning steps, each line adds its "options" and "line" pair, and the STUN
		// and RTP steps end the list in all cases.
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QStringList>("aors");
		QTest::addColumn<QStringList>("want");
		const QStringList tail{QStringLiteral("stun"), QStringLiteral("rtp")};
		QTest::newRow("manual, no line") << "manual" << QStringList() << tail;
		QTest::newRow("managed, no line")
			<< "managed" << QStringList() << (QStringList{"dns_prov", "https_prov"} + tail);
		QTest::newRow("manual, one line")
			<< "manual" << QStringList{"sip:201@pbx.test"} << (QStringList{"dns_sip", "options:a0", "line:a0"} + tail);
		// Both lines share the domain pbx.test, so a single "dns_sip" step stands for the two of
		// them.
		QTest::newRow("managed, two lines")
			<< "managed" << QStringList{"sip:201@pbx.test", "sip:202@pbx.test"}
			<< (QStringList{"dns_sip", "dns_prov", "https_prov", "options:a0", "line:a0", "options:a1", "line:a1"} + tail);
		// Without an address there is no domain to look up, so "dns_sip" is missing, yet both
		// lines keep their own steps.
		QTest::newRow("manual, two lines without an address")
			<< "manual" << QStringList{"", ""}
			<< (QStringList{"options:a0", "line:a0", "options:a1", "line:a1"} + tail);
	}

	void stepsInOrder()
	{
		QFETCH(QString, mode);
		QFETCH(QStringList, aors);
		QFETCH(QStringList, want);
		start(mode);
		silenceNetwork();
		for (int i = 0; i < aors.size(); i++)
			addLine(QStringLiteral("a%1").arg(i), aors[i]);
		// Taken after the lines are added, so that only commands sent by the run itself are
		// examined.
		const int from = fakecore::commands().size();
		QSignalSpy changed(d.get(), &Diagnostics::stepsChanged);
		d->runNetworkTest();
		QCOMPARE(ids(), want);
		QVERIFY(changed.size() >= 1);
		QVERIFY(d->networkRunning());
		QCOMPARE(d->networkSummary(), QString());
		// Checked before the bridge settles: the steps must be listed as running as soon as
		// runNetworkTest() returns, without waiting for the core.
		for (const QVariant &v : d->steps())
			QCOMPARE(v.toMap().value(QStringLiteral("status")).toString(), QStringLiteral("running"));
		settleBridge();

		/* every command leaves at once, "diag.lines" last */
		const QStringList names = namesFrom(from);
		QCOMPARE(names.last(), QStringLiteral("diag.lines"));
		// One command per line, even for lines with an empty address; zero lines give zero
		// commands.
		QCOMPARE(names.count(QStringLiteral("diag.options")), aors.size());
		const QJsonObject stun = commandOf(QStringLiteral("stun"), from);
		// No STUN server was set, so both commands must carry the default one.
		QCOMPARE(stun.value(QStringLiteral("server")).toString(), Diagnostics::defaultStunServer());
		QCOMPARE(commandOf(QStringLiteral("rtp"), from).value(QStringLiteral("server")).toString(),
			 Diagnostics::defaultStunServer());
		if (mode == QLatin1String("managed")) {
			// The port of the configured URL is kept and the path is added by Diagnostics. The DNS
			// command found next must name the host without the port, or commandOf() would not
			// match it.
			QCOMPARE(commandOf(QStringLiteral("https_prov"), from).value(QStringLiteral("url")).toString(),
				 QStringLiteral("https://prov.example.test:8443/v1/me"));
			QVERIFY(!commandOf(QStringLiteral("dns_prov"), from).isEmpty());
		}
		if (want.contains(QStringLiteral("dns_sip")))
			QCOMPARE(commandOf(QStringLiteral("dns_sip"), from).value(QStringLiteral("host")).toString(),
				 QStringLiteral("pbx.test"));
	}

	void sipDomainOfAor_data()
	{
		QTest::addColumn<QString>("aor");
		QTest::addColumn<QString>("domain");
		QTest::newRow("scheme, user, host") << "sip:201@pbx.test" << "pbx.test";
		QTest::newRow("port and parameters") << "sips:201@pbx.test:5061;transport=tls" << "pbx.test";
		QTest::newRow("angle brackets") << "<sip:201@pbx.test>" << "pbx.test";
		QTest::newRow("no user") << "sip:pbx.test;lr" << "pbx.test";
		QTest::newRow("no scheme") << "201@pbx.test" << "pbx.test";
		QTest::newRow("host alone") << "pbx.test" << "pbx.test";
	}

	// A static function, so no bridge or core is started here. The rows cover each part that may
	// surround the host: scheme, user, port, parameters and angle brackets, alone or together.
	void sipDomainOfAor()
	{
		QFETCH(QString, aor);
		QFETCH(QString, domain);
		QCOMPARE(Diagnostics::domainOfAor(aor), domain);
	}

	/* Network test: verdicts and texts */

	void verdicts_data()
	{
		// Each row gives the core's result for one step and the three texts it must lead to. The
		// rows sit on the limits where a verdict changes, so moving a limit by one breaks a row.
		QTest::addColumn<QString>("step");
		QTest::addColumn<QByteArray>("result");
		QTest::addColumn<QString>("status");
		QTest::addColumn<QString>("detail");
		QTest::addColumn<QString>("advice");
		// A slow answer is a warning, not a failure: 300 ms still passes without advice and 301 ms
		// is the first value that gets this text.
		const QString slow = QStringLiteral("The connection is slow; calls may have a delay.");
		const QString sym = QStringLiteral("The router changes ports (symmetric NAT): audio may be one-way on some calls.");
		const QString noStun = QStringLiteral("The STUN server didn't answer: outgoing UDP may be blocked.");
		const QString noUdp = QStringLiteral("UDP from the audio ports is blocked: calls may have no sound. Check the firewall.");
		// The time is cut, not rounded: 12.7 ms is shown as 12 ms.
		QTest::newRow("dns ok") << "dns_sip" << QByteArray(R"({"ok":true,"addresses":["10.0.0.1","10.0.0.2"],"ms":12.7})")
					<< "ok" << "10.0.0.1, 10.0.0.2 (12 ms)" << "";
		QTest::newRow("dns fail") << "dns_prov" << QByteArray(R"({"ok":false,"error":"not_found"})") << "fail" << ""
					  << "The name doesn't resolve. Check the Internet connection or the DNS settings.";
		QTest::newRow("options 300 ms") << "options:a0" << QByteArray(R"({"ok":true,"rtt_ms":300})") << "ok"
						<< "Answers in 300 ms" << "";
		QTest::newRow("options 301 ms") << "options:a0" << QByteArray(R"({"ok":true,"rtt_ms":301})") << "warn"
						<< "Answers in 301 ms" << slow;
		QTest::newRow("options timeout") << "options:a0" << QByteArray(R"({"ok":false,"error":"timeout"})") << "fail"
						 << "" << "The phone server doesn't answer. A firewall may block SIP (port 5060).";
		// The HTTPS step asks whether the server can be reached, so an HTTP error such as 499
		// still passes. From 500 on the step fails, even though the core reported "ok":true.
		QTest::newRow("https 499") << "https_prov" << QByteArray(R"({"ok":true,"status":499,"ms":40})") << "ok"
					   << "Reachable, certificate valid (40 ms)" << "";
		QTest::newRow("https 500") << "https_prov" << QByteArray(R"({"ok":true,"status":500,"ms":40})") << "fail" << ""
					   << "The provisioning server can't be reached securely. A firewall or proxy may block "
					      "HTTPS, or the computer's clock is wrong.";
		// A changed port matters only behind NAT: here port_kept is false but nat is false too, so
		// the verdict stays "ok". With nat true, the same port_kept value gives the symmetric NAT
		// warning.
		QTest::newRow("stun direct") << "stun" << QByteArray(R"({"ok":true,"public":"1.2.3.4:5","nat":false,"port_kept":false})")
					     << "ok" << "1.2.3.4:5, direct" << "";
		QTest::newRow("stun nat, port kept") << "stun" << QByteArray(R"({"ok":true,"public":"1.2.3.4:5","nat":true,"port_kept":true})")
						     << "ok" << "1.2.3.4:5, behind a router" << "";
		QTest::newRow("stun symmetric nat") << "stun" << QByteArray(R"({"ok":true,"public":"1.2.3.4:5","nat":true,"port_kept":false})")
						    << "warn" << "1.2.3.4:5, behind a router" << sym;
		// Failures of the STUN and RTP steps end as "warn", while a failed DNS, OPTIONS or HTTPS
		// step ends as "fail". The summary depends on this difference.
		QTest::newRow("stun no answer") << "stun" << QByteArray(R"({"ok":false,"error":"timeout"})") << "warn" << "" << noStun;
		QTest::newRow("rtp ok") << "rtp" << QByteArray(R"({"ok":true,"public":"1.2.3.4:5"})") << "ok"
					<< "UDP from the audio ports goes out" << "";
		QTest::newRow("rtp blocked") << "rtp" << QByteArray(R"({"ok":false,"error":"failed"})") << "warn" << "" << noUdp;
	}

	void verdicts()
	{
		QFETCH(QString, step);
		QFETCH(QByteArray, result);
		QFETCH(QString, status);
		QFETCH(QString, detail);
		QFETCH(QString, advice);
		// Managed mode and one line with an address make every step named in the rows exist; in
		// manual mode finishStep() would find no command for "dns_prov" or "https_prov".
		start(QStringLiteral("managed"));
		silenceNetwork();
		addLine(QStringLiteral("a0"), QStringLiteral("sip:201@pbx.test"));
		d->runNetworkTest();
		settleBridge();
		finishStep(step, result);
		const QVariantMap v = view(step);
		QCOMPARE(v.value(QStringLiteral("status")).toString(), status);
		QCOMPARE(v.value(QStringLiteral("detail")).toString(), detail);
		QCOMPARE(v.value(QStringLiteral("advice")).toString(), advice);
	}

	void linesFromTheLinesReply()
	{
		// Two lines are added but the reply will name only one, so a single answer shows both the
		// good and the failed outcome.
		start();
		silenceNetwork();
		addLine(QStringLiteral("a"), QStringLiteral("sip:1@pbx.test"));
		addLine(QStringLiteral("b"), QStringLiteral("sip:2@pbx.test"));
		d->runNetworkTest();
		settleBridge();

		/* a line still waiting shows that it is being tested, with its advice */
		const QString lineAdvice = QStringLiteral("The line can't receive calls. If this lasts, send a report to support.");
		QCOMPARE(view(QStringLiteral("line:a")).value(QStringLiteral("detail")).toString(), QStringLiteral("Testing…"));
		QCOMPARE(view(QStringLiteral("line:a")).value(QStringLiteral("advice")).toString(), lineAdvice);
		QCOMPARE(view(QStringLiteral("line:a")).value(QStringLiteral("title")).toString(), QStringLiteral("Line L-a registration"));

		answerLines(R"([{"account":"a","registered":true,"last":"200 OK"}])");
		QCOMPARE(view(QStringLiteral("line:a")).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
		QCOMPARE(view(QStringLiteral("line:a")).value(QStringLiteral("detail")).toString(), QStringLiteral("Connected"));
		QCOMPARE(view(QStringLiteral("line:a")).value(QStringLiteral("advice")).toString(), QString());
		/* not listed: fails */
		QCOMPARE(view(QStringLiteral("line:b")).value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
		QCOMPARE(view(QStringLiteral("line:b")).value(QStringLiteral("advice")).toString(), lineAdvice);
		// The reply says nothing about line b, so its detail must be the bridge's own text for an
		// empty reason.
		QCOMPARE(view(QStringLiteral("line:b")).value(QStringLiteral("detail")).toString(),
			 b->registrationReason(QString()));
	}

	/* A command the core refuses, or one that cannot reach it, ends its step
	 * at once: the test never stays "running". */
	void refusedCommandsEndTheirSteps_data()
	{
		// Both rows must end in the same statuses and summary: the steps don't depend on whether
		// the core said no or was never reached.
		QTest::addColumn<bool>("coreRuns");
		QTest::newRow("refused by the core") << true;
		QTest::newRow("core not running") << false;
	}

	void refusedCommandsEndTheirSteps()
	{
		QFETCH(bool, coreRuns);
		start(QStringLiteral("managed"));
		addLine(QStringLiteral("a"), QStringLiteral("sip:1@pbx.test"));
		for (const char *c : {"diag.dns", "diag.https", "diag.stun", "diag.lines"})
			fakecore::script(QLatin1String(c), fakecore::failed(QStringLiteral("invalid")));
		// Scripted apart from the others to return another error code; the step must end with
		// "fail" just as well.
		fakecore::script(QStringLiteral("diag.options"), fakecore::failed(QStringLiteral("no_account")));
		if (!coreRuns)
			b->stopCore();
		// The steps still count as running when the call returns, even with the core stopped. The
		// failures arrive through the event loop, which is why the end is awaited with
		// QTRY_VERIFY.
		d->runNetworkTest();
		QVERIFY(d->networkRunning());
		QTRY_VERIFY(!d->networkRunning());
		// Five steps fail and two only warn, and the summary counts failures alone: 5, not 7.
		const QHash<QString, QString> want{{"dns_sip", "fail"},    {"dns_prov", "fail"}, {"https_prov", "fail"},
						   {"options:a", "fail"}, {"line:a", "fail"},   {"stun", "warn"},
						   {"rtp", "warn"}};
		for (auto it = want.cbegin(); it != want.cend(); ++it)
			QCOMPARE(view(it.key()).value(QStringLiteral("status")).toString(), it.value());
		QCOMPARE(d->networkSummary(), QStringLiteral("5 problems found"));
	}

	// A run leaves two kinds of late messages behind: tagged results of commands it had accepted,
	// and replies to commands still open. The test sends both after a second run has started; one
	// counted by mistake would move a step out of "running".
	void resultsOfAnOldRunAreIgnored()
	{
		start();
		silenceNetwork();
		addLine(QStringLiteral("a"), QStringLiteral("sip:1@pbx.test"));
		d->runNetworkTest();
		settleBridge();
		/* the first run's STUN command was accepted before the new run */
		const int stunId = commandOf(QStringLiteral("stun")).value(QStringLiteral("id")).toInt();
		// This ties the tag "old-stun" to the first run's STUN step. Without this reply the event
		// sent later would carry an unknown tag and prove nothing about old runs.
		reply(stunId, R"("ok":true,"data":{"tag":"old-stun"})");
		const int from = fakecore::commands().size();
		d->runNetworkTest();
		settleBridge();
		emitAndSettle(R"({"ev":"diag.result","tag":"old-stun","ok":true,"public":"1.2.3.4:5"})");
		/* late replies of the first run, after the second started */
		const int dnsId = commandOf(QStringLiteral("dns_sip")).value(QStringLiteral("id")).toInt();
		// Found without an offset, so this is the first run's command. If it were matched by step
		// alone, the refusal would turn the new run's "dns_sip" into "fail".
		reply(dnsId, R"("ok":false,"error":"invalid")");
		answerLines(R"([{"account":"a","registered":true}])");
		// Proves that the two runs sent different "diag.lines" commands, and so that the reply
		// above really went to the old one.
		QVERIFY(commandOf(QStringLiteral("lines")).value(QStringLiteral("id")).toInt() <
			commandOf(QStringLiteral("lines"), from).value(QStringLiteral("id")).toInt());
		for (const QVariant &v : d->steps())
			QCOMPARE(v.toMap().value(QStringLiteral("status")).toString(), QStringLiteral("running"));

		/* the second run's own results count */
		finishStep(QStringLiteral("stun"), R"({"ok":true,"public":"1.2.3.4:5","nat":false})", from);
		QCOMPARE(view(QStringLiteral("stun")).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
	}

	void summaries_data()
	{
		QTest::addColumn<QString>("lang");
		QTest::addColumn<QByteArray>("dns");
		QTest::addColumn<bool>("registered");
		QTest::addColumn<QByteArray>("stun");
		QTest::addColumn<QByteArray>("rtp");
		QTest::addColumn<QString>("summary");
		// The same bytes serve the DNS and the RTP step, which read different meanings from them:
		// the failure below makes DNS "fail" but RTP only "warn".
		const QByteArray ok = R"({"ok":true,"addresses":["10.0.0.1"],"ms":1})";
		const QByteArray bad = R"({"ok":false,"error":"not_found"})";
		const QByteArray stunOk = R"({"ok":true,"public":"1.2.3.4:5","nat":false})";
		const QByteArray stunSym = R"({"ok":true,"public":"1.2.3.4:5","nat":true,"port_kept":false})";
		// Both languages are run to check the singular and plural forms of each: "1 warning"
		// against "2 warnings", "1 problème trouvé" against "2 problèmes trouvés".
		for (const char *lang : {"en", "fr"}) {
			const bool en = QByteArray(lang) == "en";
			QTest::addRow("%s all ok", lang) << lang << ok << true << stunOk << ok
							<< (en ? "Everything works" : "Tout fonctionne");
			QTest::addRow("%s one warning", lang) << lang << ok << true << stunSym << ok
							     << (en ? "Works, with 1 warning" : "Fonctionne, avec 1 avertissement");
			QTest::addRow("%s two warnings", lang) << lang << ok << true << stunSym << bad
							      << (en ? "Works, with 2 warnings" : "Fonctionne, avec 2 avertissements");
			// Once something fails, warnings are left out of the summary: one failure and two
			// warnings read "1 problem found".
			QTest::addRow("%s one fail, two warnings", lang) << lang << bad << true << stunSym << bad
									<< (en ? "1 problem found" : "1 problème trouvé");
			// The second failure comes from the line, which is missing from the lines reply when
			// registered is false.
			QTest::addRow("%s two fails", lang) << lang << bad << false << stunOk << ok
							   << (en ? "2 problems found" : "2 problèmes trouvés");
		}
	}

	void summaries()
	{
		QFETCH(QString, lang);
		QFETCH(QByteArray, dns);
		QFETCH(bool, registered);
		QFETCH(QByteArray, stun);
		QFETCH(QByteArray, rtp);
		QFETCH(QString, summary);
		// Manual mode with one line gives five steps: dns_sip, options:a, line:a, stun and rtp.
		// All of them must be answered below, or the test would never stop running.
		start();
		b->setLanguageMode(lang);
		silenceNetwork();
		addLine(QStringLiteral("a"), QStringLiteral("sip:1@pbx.test"));
		d->runNetworkTest();
		settleBridge();
		finishStep(QStringLiteral("dns_sip"), dns);
		// 20 ms is far below the limit for a warning, so this step never adds to the count.
		finishStep(QStringLiteral("options:a"), R"({"ok":true,"rtt_ms":20})");
		finishStep(QStringLiteral("stun"), stun);
		QCOMPARE(d->networkSummary(), QString()); /* rtp and the line still run */
		finishStep(QStringLiteral("rtp"), rtp);
		answerLines(registered ? R"([{"account":"a","registered":true}])" : R"([])");
		QVERIFY(!d->networkRunning());
		QCOMPARE(d->networkSummary(), summary);
	}

	void languageChangeRebuildsTheTexts()
	{
		start();
		silenceNetwork();
		d->runNetworkTest();
		settleBridge();
		// English is chosen explicitly first, so that the switch to French is a real change
		// whatever the language at the start.
		b->setLanguageMode(QStringLiteral("en"));
		QCOMPARE(view(QStringLiteral("stun")).value(QStringLiteral("title")).toString(), QStringLiteral("Public address (NAT)"));
		QSignalSpy steps(d.get(), &Diagnostics::stepsChanged);
		// The quality texts are translated too, so this signal must fire on a language change even
		// though no quality test was run.
		QSignalSpy quality(d.get(), &Diagnostics::qualityChanged);
		b->setLanguageMode(QStringLiteral("fr"));
		QVERIFY(steps.size() >= 1);
		QVERIFY(quality.size() >= 1);
		QCOMPARE(view(QStringLiteral("stun")).value(QStringLiteral("title")).toString(), QStringLiteral("Adresse publique (NAT)"));
		// The step is still unanswered: its text must be translated without the step being run
		// again or losing its status.
		QCOMPARE(view(QStringLiteral("stun")).value(QStringLiteral("detail")).toString(), QStringLiteral("Test en cours…"));
		QCOMPARE(d->verdictText(QStringLiteral("good")), QStringLiteral("Bon"));
	}

	/* Call-quality test */

	void qualityNeedsARegisteredLine()
	{
		// The only line has failed, so the test ends inside startQualityTest() itself, with a
		// single signal and no command to the core.
		start();
		addLine(QStringLiteral("a"), QStringLiteral("sip:1@pbx.test"), QStringLiteral("failed"));
		const int from = fakecore::commands().size();
		QSignalSpy changed(d.get(), &Diagnostics::qualityChanged);
		d->startQualityTest(true);
		QCOMPARE(changed.size(), 1);
		QVERIFY(!d->qualityRunning());
		const QVariantMap q = d->quality();
		QCOMPARE(q.value(QStringLiteral("error")).toString(), QStringLiteral("no_line"));
		QCOMPARE(q.value(QStringLiteral("phase")).toString(), QStringLiteral("done"));
		QCOMPARE(q.value(QStringLiteral("errorText")).toString(), QStringLiteral("The test call couldn't be placed."));
		// Gives a command that was wrongly queued the time to reach the fake core; checked
		// earlier, its absence would mean nothing.
		settleBridge();
		QVERIFY(!namesFrom(from).contains(QStringLiteral("diag.call_test")));
	}

	// A number that is empty, made of blanks or not set at all falls back to the default echo
	// number, so the test call has a target in each case.
	void qualityTarget_data()
	{
		QTest::addColumn<QByteArray>("setting");
		QTest::addColumn<QString>("to");
		QTest::newRow("set") << QByteArray(R"({"v":"*43","lock":false,"edit":true})") << "*43";
		QTest::newRow("empty") << QByteArray(R"({"v":"","lock":false,"edit":true})") << "orstd_echotest";
		QTest::newRow("blanks") << QByteArray(R"({"v":"  ","lock":false,"edit":true})") << "orstd_echotest";
		QTest::newRow("not listed") << QByteArray() << "orstd_echotest";
	}

	void qualityTarget()
	{
		QFETCH(QByteArray, setting);
		QFETCH(QString, to);
		start();
		// For the "not listed" row no event is sent, so the key is absent from the mirrored
		// settings and not merely empty.
		if (!setting.isEmpty())
			emitAndSettle(R"({"ev":"settings.changed","settings":{"diag.echo_number":)" + setting + "}}");
		// The failed line comes first on purpose: taking the first line would call from "a", while
		// the command must name the registered "b".
		addLine(QStringLiteral("a"), QStringLiteral("sip:1@pbx.test"), QStringLiteral("failed"));
		addLine(QStringLiteral("b"), QStringLiteral("sip:2@pbx.test"));
		fakecore::script(QStringLiteral("diag.call_test"), fakecore::silentAnswer());
		const int from = fakecore::commands().size();
		d->startQualityTest(false);
		settleBridge();
		const QList<QJsonObject> sent = sentNamed(QStringLiteral("diag.call_test"), from);
		QCOMPARE(sent.size(), 1);
		QCOMPARE(sent[0].value(QStringLiteral("to")).toString(), to);
		QCOMPARE(sent[0].value(QStringLiteral("account")).toString(), QStringLiteral("b"));
		QCOMPARE(sent[0].value(QStringLiteral("seconds")).toInt(), 10);
		QCOMPARE(sent[0].value(QStringLiteral("voice")).toBool(), false);
		QVERIFY(d->qualityRunning());
	}

	// Follows one test call from start to end. The tag "t7" in the reply decides which later
	// events belong to it; messages with another tag must neither change the view nor end the
	// test.
	void qualityFollowsItsOwnEvents()
	{
		start();
		addLine(QStringLiteral("a"), QStringLiteral("sip:1@pbx.test"));
		fakecore::script(QStringLiteral("diag.call_test"), fakecore::ok(obj(R"({"tag":"t7","call":"c1"})")));
		d->startQualityTest(true);
		settleBridge();
		QCOMPARE(d->quality().value(QStringLiteral("phase")).toString(), QStringLiteral("calling"));

		QSignalSpy changed(d.get(), &Diagnostics::qualityChanged);
		emitAndSettle(R"({"ev":"diag.call_test","tag":"t6","phase":"running","mos":1.0})");
		// No signal at all, since the event bears the tag "t6".
		QCOMPARE(changed.size(), 0);
		emitAndSettle(R"({"ev":"diag.call_test","tag":"t7","phase":"running","seconds":3,"mos":4.2,"verdict":"excellent"})");
		QVariantMap q = d->quality();
		QCOMPARE(q.value(QStringLiteral("seconds")).toInt(), 3);
		// The event says nothing about the voice; the value is the one given to
		// startQualityTest(true), so progress events must not wipe it.
		QCOMPARE(q.value(QStringLiteral("voice")).toBool(), true);
		QCOMPARE(q.value(QStringLiteral("verdictText")).toString(), QStringLiteral("Excellent"));
		QVERIFY(!q.contains(QStringLiteral("errorText")));
		/* a network result of the same number is not the quality test's */
		emitAndSettle(R"({"ev":"diag.result","tag":"t6","test":"call_test","ok":true})");
		QVERIFY(d->qualityRunning());

		// The call failed with a SIP code, so the text comes from the bridge's wording for that
		// code, 486, and not from the general "couldn't be placed" message.
		emitAndSettle(R"({"ev":"diag.result","tag":"t7","test":"call_test","ok":false,"error":"call_failed","code":486,"message":"Busy Here"})");
		q = d->quality();
		QVERIFY(!d->qualityRunning());
		QCOMPARE(q.value(QStringLiteral("phase")).toString(), QStringLiteral("done"));
		// The result replaces the view of the running call instead of being merged into it, so
		// fields of the start are gone.
		QVERIFY(!q.contains(QStringLiteral("voice")));
		QCOMPARE(q.value(QStringLiteral("errorText")).toString(), b->endReason(486, QString()));
		// Needed because the comparison above would also hold if both texts were empty.
		QVERIFY(!q.value(QStringLiteral("errorText")).toString().isEmpty());
	}

	void qualityStartRefused_data()
	{
		QTest::addColumn<bool>("coreRuns");
		QTest::newRow("refused by the core") << true;
		QTest::newRow("core not running") << false;
	}

	void qualityStartRefused()
	{
		QFETCH(bool, coreRuns);
		start();
		addLine(QStringLiteral("a"), QStringLiteral("sip:1@pbx.test"));
		fakecore::script(QStringLiteral("diag.call_test"), fakecore::failed(QStringLiteral("busy")));
		if (!coreRuns)
			b->stopCore();
		d->startQualityTest(false);
		// The test counts as running until the refusal comes back through the event loop, even
		// when the core is stopped, hence the QTRY_VERIFY after it.
		QVERIFY(d->qualityRunning());
		QTRY_VERIFY(!d->qualityRunning());
		const QVariantMap q = d->quality();
		// The error keeps the exact cause, the core's own code or "not_running", while the text
		// shown to the user is the same for both.
		QCOMPARE(q.value(QStringLiteral("error")).toString(),
			 coreRuns ? QStringLiteral("busy") : QStringLiteral("not_running"));
		QCOMPARE(q.value(QStringLiteral("phase")).toString(), QStringLiteral("done"));
		QCOMPARE(q.value(QStringLiteral("errorText")).toString(), QStringLiteral("The test call couldn't be placed."));
	}

	void verdictTexts_data()
	{
		QTest::addColumn<QString>("verdict");
		QTest::addColumn<QString>("text");
		QTest::newRow("excellent") << "excellent" << "Excellent";
		QTest::newRow("good") << "good" << "Good";
		QTest::newRow("fair") << "fair" << "Fair";
		QTest::newRow("poor") << "poor" << "Poor";
		QTest::newRow("unknown") << "great" << "";
		QTest::newRow("empty") << "" << "";
	}

	void verdictTexts()
	{
		QFETCH(QString, verdict);
		QFETCH(QString, text);
		// The verdict texts need no bridge, so the object is built without one; the constructor
		// and verdictText() must go on accepting that.
		Diagnostics plain(nullptr);
		QCOMPARE(plain.verdictText(verdict), text);
	}

	/* Microphone */

	void micTurnsSilentAfterThirtyQuietReadings_data()
	{
		// The limit is strict: a peak of exactly -60.0 dB still counts as sound, and -60.1 dB is
		// the first tested value that counts as quiet.
		QTest::addColumn<double>("peak");
		QTest::addColumn<bool>("silent");
		QTest::newRow("-60.1 dB") << -60.1 << true;
		QTest::newRow("-60.0 dB") << -60.0 << false;
	}

	void micTurnsSilentAfterThirtyQuietReadings()
	{
		QFETCH(double, peak);
		QFETCH(bool, silent);
		start();
		d->startMic();
		settleBridge();
		QVERIFY(d->micRunning());
		// The level shown is the RMS value, but silence is judged by the peak: RMS is -70.5 in
		// both rows, and only the row with the lower peak turns silent.
		const QByteArray ev = R"({"ev":"diag.mic_level","rms_db":-70.5,"peak_db":)" + QByteArray::number(peak, 'f', 1) + "}";
		// 29 readings must not be enough; the one sent after the checks is the thirtieth and tips
		// the state when the peak is below the limit.
		for (int i = 0; i < 29; i++)
			fakecore::emitRaw(ev);
		settleBridge();
		QVERIFY(!d->micSilent());
		QCOMPARE(d->micLevel(), -70.5);
		emitAndSettle(ev);
		QCOMPARE(d->micSilent(), silent);
		/* a new start reads afresh */
		d->startMic();
		// Read without settling the bridge: startMic() itself clears the silent state, before the
		// core has answered.
		QVERIFY(!d->micSilent());
	}

	void micErrorStopsTheMeter()
	{
		start();
		d->startMic();
		settleBridge();
		QVERIFY(d->micRunning());
		emitAndSettle(R"({"ev":"diag.mic_level","error":"device_gone","code":19})");
		QVERIFY(!d->micRunning());
		QCOMPARE(d->micError(), QStringLiteral("The microphone stopped (device_gone)."));
		// Stopping after an error puts the level back to -120 dB but keeps the error text, so the
		// user can still read why the meter stopped.
		d->stopMic();
		QCOMPARE(d->micLevel(), -120.0);
		QCOMPARE(d->micError(), QStringLiteral("The microphone stopped (device_gone)."));
	}

	void micStartRefused()
	{
		start();
		fakecore::script(QStringLiteral("diag.mic_start"), fakecore::failed(QStringLiteral("device_error")));
		QSignalSpy changed(d.get(), &Diagnostics::micChanged);
		d->startMic();
		// The one signal comes with the refusal. If startMic() also signalled at once, this wait
		// would end too early and the error text below would not be there yet.
		QTRY_COMPARE(changed.size(), 1);
		QVERIFY(!d->micRunning());
		QCOMPARE(d->micError(), QStringLiteral("The microphone can't be opened. Check the device in Audio."));
	}

	// The speaker and ring tests send the same command and differ by target, so the order of the
	// calls decides which entry is which.
	void tones()
	{
		start();
		const int from = fakecore::commands().size();
		d->testSpeaker();
		d->testRing();
		settleBridge();
		const QList<QJsonObject> sent = sentNamed(QStringLiteral("diag.tone"), from);
		QCOMPARE(sent.size(), 2);
		QCOMPARE(sent[0].value(QStringLiteral("target")).toString(), QStringLiteral("player"));
		QCOMPARE(sent[1].value(QStringLiteral("target")).toString(), QStringLiteral("alert"));
		QCOMPARE(sent[1].value(QStringLiteral("seconds")).toInt(), 2);
	}

	/* Mirrored settings */

	void debugLogsOnlyForDebug_data()
	{
		// The values are JSON fragments with their quotes, pasted as they are into the event. The
		// empty one sends no event and leaves the setting absent, which must read as off.
		QTest::addColumn<QByteArray>("level");
		QTest::addColumn<bool>("debug");
		QTest::newRow("debug") << QByteArray("\"debug\"") << true;
		QTest::newRow("info") << QByteArray("\"info\"") << false;
		QTest::newRow("warn") << QByteArray("\"warn\"") << false;
		QTest::newRow("absent") << QByteArray() << false;
	}

	void debugLogsOnlyForDebug()
	{
		QFETCH(QByteArray, level);
		QFETCH(bool, debug);
		start();
		if (!level.isEmpty())
			emitAndSettle(R"({"ev":"settings.changed","settings":{"logs.level":{"v":)" + level + "}}}");
		QCOMPARE(d->debugLogs(), debug);
	}

	void settingWrites()
	{
		start();
		QSignalSpy changed(d.get(), &Diagnostics::settingsChanged);
		const int from = fakecore::commands().size();
		// The two blank values are treated differently: the echo number is replaced by its default
		// before it is sent, while the STUN server is sent as an empty string and becomes the
		// default only when read.
		d->setEchoNumber(QStringLiteral("   "));
		d->setStunServer(QStringLiteral("  "));
		d->setDebugLogs(true);
		d->setSipTrace(true);
		QCOMPARE(changed.size(), 0); /* the setters wait for the core's echo */
		settleBridge();
		const QList<QJsonObject> sent = sentNamed(QStringLiteral("settings.set"), from);
		QCOMPARE(sent.size(), 4);
		QCOMPARE(sent[0].value(QStringLiteral("value")).toString(), QStringLiteral("orstd_echotest"));
		QCOMPARE(sent[1].value(QStringLiteral("key")).toString(), QStringLiteral("diag.stun_server"));
		QCOMPARE(sent[1].value(QStringLiteral("value")).toString(), QString());
		// The switch for debug logs is written as a log level, a string, whereas the SIP trace is
		// written as a plain boolean.
		QCOMPARE(sent[2].value(QStringLiteral("value")).toString(), QStringLiteral("debug"));
		QCOMPARE(sent[3].value(QStringLiteral("value")).toBool(), true);

		emitAndSettle(R"({"ev":"settings.changed","settings":{"diag.stun_server":{"v":""}}})");
		QVERIFY(changed.size() >= 1);
		// An empty value from the core reads as the default server, so the getter never shows the
		// blank.
		QCOMPARE(d->stunServer(), Diagnostics::defaultStunServer());
		emitAndSettle(R"({"ev":"settings.changed","settings":{"diag.stun_server":{"v":"stun.example.test:3478"}}})");
		QCOMPARE(d->stunServer(), QStringLiteral("stun.example.test:3478"));
	}

	// The core refuses the write, so the mirrored value must stay "*98". The user learns of it
	// through a single notice from the bridge.
	void lockedSettingKeepsItsValue()
	{
		start();
		emitAndSettle(R"({"ev":"settings.changed","settings":{"diag.echo_number":{"v":"*98","lock":true,"edit":false}}})");
		fakecore::script(QStringLiteral("settings.set"), fakecore::failed(QStringLiteral("locked")));
		QSignalSpy notice(b.get(), &CoreBridge::notice);
		d->setEchoNumber(QStringLiteral("*99"));
		QTRY_COMPARE(notice.size(), 1);
		QCOMPARE(d->echoNumber(), QStringLiteral("*98"));
	}

	/* Reports: what the fake core can show (the real core's bundles and
	 * uploads are tested end to end) */

	void supportReportEndsWhenTheCoreIsGone()
	{
		start();
		b->stopCore();
		d->sendReport(QStringLiteral("help"));
		// The state changes to "working" inside sendReport(), and the failure follows through the
		// event loop, so a caller sees both states even without a core.
		QCOMPARE(d->reportState(), QStringLiteral("working"));
		QTRY_COMPARE(d->reportState(), QStringLiteral("failed"));
	}

	// A report goes out in two stages: "diag.report" writes the bundle, then "prov.report" uploads
	// it. The first succeeds here and the second is refused, which must end the whole report as
	// failed.
	void supportReportRefusedUpload()
	{
		start(QStringLiteral("managed"));
		// Managed mode alone is not enough for an upload; the provisioning must also be active.
		emitAndSettle(R"({"ev":"prov.state","state":"active","device_id":"dev-1"})");
		fakecore::script(QStringLiteral("diag.report"), fakecore::ok(obj(R"({"files":1,"bytes":10})")));
		fakecore::script(QStringLiteral("prov.report"), fakecore::failed(QStringLiteral("not_active")));
		const int from = fakecore::commands().size();
		d->sendReport(QStringLiteral("   "));
		QTRY_COMPARE(d->reportState(), QStringLiteral("failed"));
		const QList<QJsonObject> bundle = sentNamed(QStringLiteral("diag.report"), from);
		QCOMPARE(bundle.size(), 1);
		// A note made of blanks counts as no note: the key is left out of the bundle's info
		// altogether.
		QVERIFY(!bundle[0].value(QStringLiteral("info")).toObject().contains(QStringLiteral("note")));
		QCOMPARE(bundle[0].value(QStringLiteral("gz")).toString(), b->dataDir() + QStringLiteral("/report.gz"));
		const QList<QJsonObject> upload = sentNamed(QStringLiteral("prov.report"), from);
		QCOMPARE(upload.size(), 1);
		QCOMPARE(upload[0].value(QStringLiteral("note")).toString(), QString());
		QCOMPARE(upload[0].value(QStringLiteral("tag")).toString(), QStringLiteral("support"));
	}

	void savedReportsOfOneMinuteKeepTheirFiles()
	{
		start();
		// A fixed time keeps all three reports within 09:07, so their names would collide without
		// a suffix.
		b->setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(9, 7, 30)); });
		fakecore::script(QStringLiteral("diag.report"), fakecore::ok(obj(R"({"files":0,"bytes":22})")));
		QStringList paths;
		for (int i = 0; i < 3; ++i) {
			const int from = fakecore::commands().size();
			d->sendReport(QString());
			// In manual mode there is no upload: the report ends as "saved", with its path in
			// reportPath().
			QTRY_COMPARE(d->reportState(), QStringLiteral("saved"));
			const QList<QJsonObject> sent = sentNamed(QStringLiteral("diag.report"), from);
			QCOMPARE(sent.size(), 1);
			QCOMPARE(sent[0].value(QStringLiteral("zip")).toString(), d->reportPath());
			paths.append(QFileInfo(d->reportPath()).fileName());
			/* The core writes the archive where it was told. */
			QFile zip(d->reportPath());
			// The fake core writes nothing, so the test creates the file itself; the next round
			// then meets a name that is taken and must move on to "-2", then "-3".
			QVERIFY(zip.open(QIODevice::WriteOnly));
			zip.write("PK\x05\x06");
		}
		QCOMPARE(paths, (QStringList{QStringLiteral("orkiv-rapport-20261214-0907.zip"),
					     QStringLiteral("orkiv-rapport-20261214-0907-2.zip"),
					     QStringLiteral("orkiv-rapport-20261214-0907-3.zip")}));
	}

	void noticeLogsOneAtATimeAndARefusedUploadFrees_data()
	{
		// The sending can fail at either of its two stages, and both must release the lock that
		// holds back other notices.
		QTest::addColumn<QString>("failing");
		QTest::newRow("bundle not written") << "diag.report";
		QTest::newRow("upload refused") << "prov.report";
	}

	void noticeLogsOneAtATimeAndARefusedUploadFrees()
	{
		QFETCH(QString, failing);
		start(QStringLiteral("managed"));
		emitAndSettle(R"({"ev":"prov.state","state":"active"})");
		// Left unanswered so that the first sending is still under way when the second one is
		// asked for.
		fakecore::script(QStringLiteral("diag.report"), fakecore::silentAnswer());
		const int from = fakecore::commands().size();
		QSignalSpy notice(b.get(), &CoreBridge::notice);
		d->sendNoticeLogs(QStringLiteral("n1"));
		QCOMPARE(d->noticeLogsSending(), QStringLiteral("n1"));
		d->sendNoticeLogs(QStringLiteral("n2")); /* meanwhile: nothing */
		settleBridge();
		QCOMPARE(d->noticeLogsSending(), QStringLiteral("n1"));
		const QList<QJsonObject> bundles = sentNamed(QStringLiteral("diag.report"), from);
		QCOMPARE(bundles.size(), 1);
		QCOMPARE(bundles[0].value(QStringLiteral("info")).toObject().value(QStringLiteral("note")).toString(),
			 QStringLiteral("notice n1"));

		const int id = bundles[0].value(QStringLiteral("id")).toInt();
		if (failing == QLatin1String("diag.report")) {
			reply(id, R"("ok":false,"error":"write_failed")");
		} else {
			// Must be scripted before the reply below, because the bundle's success makes
			// Diagnostics send the upload straight away.
			fakecore::script(QStringLiteral("prov.report"), fakecore::failed(QStringLiteral("not_active")));
			reply(id, R"("ok":true,"data":{"files":1,"bytes":10})");
			QCOMPARE(sentNamed(QStringLiteral("prov.report"), from).size(), 1);
		}
		QTRY_COMPARE(d->noticeLogsSending(), QString());
		QCOMPARE(notice.size(), 1);
		QCOMPARE(notice[0][0].toString(), QStringLiteral("The logs couldn't be sent to Orvane. Try again."));
		/* a next try goes out again */
		d->sendNoticeLogs(QStringLiteral("n1"));
		QCOMPARE(d->noticeLogsSending(), QStringLiteral("n1"));
	}

	void audioReportThanksOnlyOnSuccess()
	{
		start(QStringLiteral("managed"));
		QSignalSpy notice(b.get(), &CoreBridge::notice);
		const int from = fakecore::commands().size();
		d->sendAudioReport(QStringLiteral("call 1")); /* not active: nothing */
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("diag.report"), from).size(), 0);

		emitAndSettle(R"({"ev":"prov.state","state":"active"})");
		fakecore::script(QStringLiteral("diag.report"), fakecore::ok(obj(R"({"files":1,"bytes":10})")));
		fakecore::script(QStringLiteral("prov.report"), fakecore::failed(QStringLiteral("not_active")));
		// Here the report comes by the bridge's signal instead of a direct call, so this also
		// checks that Diagnostics is connected to it.
		emit b->audioReportReady(QStringLiteral("call 1\n\ncall 2"));
		settleBridge();
		const QList<QJsonObject> up = sentNamed(QStringLiteral("prov.report"), from);
		QCOMPARE(up.size(), 1);
		QCOMPARE(up[0].value(QStringLiteral("summary")).toString(), QStringLiteral("call 1\n\ncall 2"));
		QCOMPARE(up[0].value(QStringLiteral("note")).toString(), QStringLiteral("Poor audio"));
		// A refused upload stays silent, unlike the notice logs: the user did not press a button
		// here, so only a success is announced.
		QCOMPARE(notice.size(), 0);
		emitAndSettle(R"({"ev":"prov.report","tag":"audio","ok":false,"error":"failed"})");
		QCOMPARE(notice.size(), 0);
		emitAndSettle(R"({"ev":"prov.report","tag":"audio","ok":true,"ref":"R-1"})");
		QCOMPARE(notice.size(), 1);
		QCOMPARE(notice[0][0].toString(), QStringLiteral("Thank you: the audio quality report was sent."));
		// The audio report uses its own tag and must leave the state of the support report
		// untouched.
		QCOMPARE(d->reportState(), QStringLiteral("idle"));
	}

	void foldersOpenOnlyWhatExists()
	{
		start();
		UrlSink sink;
		QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
		// No report was made yet, so its folder isn't there and nothing may be opened.
		d->openReportFolder();
		QCOMPARE(sink.urls.size(), 0);
		d->openLogsFolder();
		QCOMPARE(sink.urls.size(), 1);
		QCOMPARE(sink.urls[0], QUrl::fromLocalFile(b->dataDir() + QStringLiteral("/logs")));
		// The sink is a local object, so the handler is removed before it goes out of scope;
		// otherwise later file URLs would still be directed to it.
		QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
	}
};

QTTESTS_MAIN(TstDiagnostics)
#include "tst_diagnostics.moc"
