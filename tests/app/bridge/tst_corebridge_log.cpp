/**
 * @file tst_corebridge_log.cpp  Application log: redaction, rotation, file
 * modes and test probes.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

class TstCoreBridgeLog : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

private slots:
	void init()
	{
		home = std::make_unique<TempHome>();
		qunsetenv("ORKIV_LOG_MAX");
	}

	void cleanup()
	{
		qunsetenv("ORKIV_LOG_MAX");
		home.reset();
	}

	void redaction_data()
	{
		QTest::addColumn<QString>("in");
		QTest::addColumn<QString>("out");

		QTest::newRow("authorization header, other lines kept")
			<< "INVITE sip:1@x SIP/2.0\nAuthorization: Digest username=\"u\", response=\"abc\"\nVia: x"
			<< "INVITE sip:1@x SIP/2.0\nAuthorization: <redacted>\nVia: x";
		QTest::newRow("proxy-authorization, name as written")
			<< "PROXY-AUTHORIZATION: Digest x" << "PROXY-AUTHORIZATION: <redacted>";
		QTest::newRow("header not at line start") << "x Authorization: y" << "x Authorization: y";
		QTest::newRow("bearer") << "Bearer abc.def, next" << "Bearer <redacted>, next";
		QTest::newRow("bearer, two blanks") << "bearer  abc.def" << "bearer  <redacted>";
		QTest::newRow("bearer, tab") << "Bearer\tabc" << "Bearer\t<redacted>";
		QTest::newRow("bearer glued to a word") << "xbearer abc" << "xbearer abc";
		QTest::newRow("json password") << "{\"password\":\"p\\\"w;d\",\"user\":\"u\"}"
					       << R"({"password":<redacted>,"user":"u"})";
		QTest::newRow("query token") << "GET /x?token=abc&y=1" << "GET /x?token=<redacted>&y=1";
		QTest::newRow("ha1 with blanks") << "ha1 = 0123abcd;x" << "ha1 = <redacted>;x";
		QTest::newRow("device_secret") << "device_secret: s3cr3t}" << "device_secret: <redacted>}";
		QTest::newRow("longer name ending in a secret name") << "my_password=abc" << "my_password=abc";
		QTest::newRow("access_token") << R"({"access_token":"eyJ.a.b"})" << R"({"access_token":<redacted>})";
		QTest::newRow("refresh_token") << "refresh_token=r1&x=2" << "refresh_token=<redacted>&x=2";
		QTest::newRow("id_token") << R"("id_token": "x.y.z")" << R"("id_token": <redacted>)";
		QTest::newRow("client_secret") << "client_secret=cs1 more" << "client_secret=<redacted> more";
		QTest::newRow("json nested in a json text")
			<< "test-cmd {\"line\":\"core account.add {\\\"password\\\":\\\"pw1\\\",\\\"user\\\":\\\"u\\\"}\"}"
			<< "test-cmd {\"line\":\"core account.add {\\\"password\\\":<redacted>,\\\"user\\\":\\\"u\\\"}\"}";
		QTest::newRow("nested value with an escaped quote and backslash")
			<< "{\"t\":\"{\\\"secret\\\":\\\"a\\\\\\\"b\\\\\\\\\\\",\\\"n\\\":1}\"}" << "{\"t\":\"{\\\"secret\\\":<redacted>,\\\"n\\\":1}\"}";
		QTest::newRow("two levels of nesting")
			<< "{\"a\":\"{\\\"b\\\":\\\"{\\\\\\\"token\\\\\\\":\\\\\\\"t1\\\\\\\"}\\\"}\"}" << "{\"a\":\"{\\\"b\\\":\\\"{\\\\\\\"token\\\\\\\":<redacted>}\\\"}\"}";
		QTest::newRow("sdes key in sdp")
			<< "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4\r\nm=x"
			<< "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:<redacted>|2^20|1:4\r\nm=x";
		QTest::newRow("sdes key in a json text")
			<< "{\"sdp\":\"a=crypto:2 AES_256_CM_HMAC_SHA1_80 inline:k+/Z==\\r\\n\"}"
			<< "{\"sdp\":\"a=crypto:2 AES_256_CM_HMAC_SHA1_80 inline:<redacted>\\r\\n\"}";
		QTest::newRow("a value that looks like a name")
			<< "password: secret: hunter2" << "password: <redacted>";
		QTest::newRow("names and colons, then the rest")
			<< "token: a: b:\tc rest" << "token: <redacted> rest";
		QTest::newRow("token scheme") << "token: Token abc123" << "token: Token <redacted>";
		QTest::newRow("token scheme, upper case, two blanks")
			<< "TOKEN=token  abc123;y" << "TOKEN=token  <redacted>;y";
		QTest::newRow("basic credential") << "secret: Basic dXNlcjpwdw== end" << "secret: Basic <redacted> end";
		QTest::newRow("bearer credential after a name") << "token: Bearer X, next" << "token: Bearer <redacted>, next";
		QTest::newRow("scheme alone") << "token: Bearer" << "token: <redacted>";
		QTest::newRow("digest response mid-line")
			<< "reg: sent Authorization: Digest username=\"alice\", nonce=\"n1\", "
			   "response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5"
			<< "reg: sent Authorization: Digest username=\"alice\", nonce=\"n1\", "
			   "response=<redacted>, algorithm=MD5";
		QTest::newRow("digest response after a secret name")
			<< "token: Digest username=\"a\", response=\"f00\"" << "token: Digest <redacted>, response=<redacted>";
		QTest::newRow("digest response, unquoted, any case") << "digest\tuser=a,RESPONSE = abc,nc=1"
								    << "digest\tuser=a,RESPONSE = <redacted>,nc=1";
		QTest::newRow("digest response in a json text")
			<< "{\"msg\":\"Proxy-Authorization: Digest uri=\\\"sip:x\\\", response=\\\"9f1e\\\"\\r\\nVia: x\"}"
			<< "{\"msg\":\"Proxy-Authorization: Digest uri=\\\"sip:x\\\", response=<redacted>\\r\\nVia: x\"}";
		QTest::newRow("response without digest") << "http: response=200 ok" << "http: response=200 ok";
		QTest::newRow("digest on the line before") << "Digest x\nresponse=\"f00\"" << "Digest x\nresponse=\"f00\"";
		QTest::newRow("json member response") << "{\"m\":\"Digest a\",\"response\":\"ok\"}"
						       << "{\"m\":\"Digest a\",\"response\":\"ok\"}";
		QTest::newRow("nothing secret") << "call 42 ended (486)" << "call 42 ended (486)";
	}

	void redaction()
	{
		QFETCH(QString, in);
		QFETCH(QString, out);
		QCOMPARE(CoreBridge::redactSecrets(in), out);
	}

	void lineFormatAndRedaction()
	{
		CoreBridge b;
		b.writeLog(QStringLiteral("info"), QStringLiteral("%1 stays, password=pw"));
		b.writeLog(QStringLiteral("%2"), QStringLiteral("x"));
		const QStringList lines = logLines(home->logPath());
		QCOMPARE(lines.size(), 2);
		const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
		QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
		QCOMPARE(logBodies(home->logPath()),
			 QStringList({QStringLiteral("info %1 stays, password=<redacted>"), QStringLiteral("%2 x")}));
	}

	void fileModes()
	{
		CoreBridge b;
		b.writeLog(QStringLiteral("info"), QStringLiteral("x"));
		struct stat st;
		QCOMPARE(::stat(QFile::encodeName(home->logPath()).constData(), &st), 0);
		QCOMPARE(st.st_mode & 0777, 0600u);
		QCOMPARE(::stat(QFile::encodeName(home->dataDir() + QStringLiteral("/logs")).constData(), &st), 0);
		QCOMPARE(st.st_mode & 0777, 0700u);
	}

	void logLimit_data()
	{
		QTest::addColumn<QByteArray>("value");
		QTest::addColumn<qint64>("limit");
		QTest::newRow("unset") << QByteArray() << qint64(8388608);
		QTest::newRow("500") << QByteArray("500") << qint64(1024);
		QTest::newRow("0") << QByteArray("0") << qint64(1024);
		QTest::newRow("word") << QByteArray("abc") << qint64(1024);
		QTest::newRow("1024") << QByteArray("1024") << qint64(1024);
		QTest::newRow("1025") << QByteArray("1025") << qint64(1025);
		QTest::newRow("2000000") << QByteArray("2000000") << qint64(2000000);
	}

	void logLimit()
	{
		QFETCH(QByteArray, value);
		QFETCH(qint64, limit);
		if (!value.isNull())
			qputenv("ORKIV_LOG_MAX", value);
		CoreBridge b;
		QCOMPARE(b.logLimit(), limit);
	}

	void rotationAfterAWrite()
	{
		qputenv("ORKIV_LOG_MAX", "1024");
		CoreBridge b;
		const QString filler(100, QLatin1Char('x'));
		int written = 0;
		while (!QFile::exists(home->logPath() + QStringLiteral(".1"))) {
			b.writeLog(QStringLiteral("info"), QStringLiteral("%1 %2").arg(written++).arg(filler));
			QVERIFY(written < 100);
		}
		/* The line that crossed the limit went whole into the old file. */
		const QStringList old = logLines(home->logPath() + QStringLiteral(".1"));
		QVERIFY(old.last().endsWith(QStringLiteral("%1 %2").arg(written - 1).arg(filler)));
		QVERIFY(QFileInfo(home->logPath() + QStringLiteral(".1")).size() > 1024);
		QCOMPARE(QFileInfo(home->logPath()).size(), 0);
		b.writeLog(QStringLiteral("info"), QStringLiteral("next"));
		QCOMPARE(logBodies(home->logPath()), QStringList(QStringLiteral("info next")));
	}

	void rotationAtStart()
	{
		qputenv("ORKIV_LOG_MAX", "500"); /* becomes 1024 */
		QDir().mkpath(home->dataDir() + QStringLiteral("/logs"));
		QFile old(home->logPath() + QStringLiteral(".1"));
		QVERIFY(old.open(QIODevice::WriteOnly));
		old.write("older generation\n");
		old.close();
		QFile big(home->logPath());
		QVERIFY(big.open(QIODevice::WriteOnly));
		big.write(QByteArray(1100, 'y'));
		big.close();

		CoreBridge b;
		QCOMPARE(QFileInfo(home->logPath() + QStringLiteral(".1")).size(), 1100);
		QCOMPARE(QFileInfo(home->logPath()).size(), 0);

		/* At or under the limit nothing moves. */
		b.writeLog(QStringLiteral("info"), QStringLiteral("small"));
		CoreBridge again;
		QCOMPARE(logBodies(home->logPath()), QStringList(QStringLiteral("info small")));
		QCOMPARE(QFileInfo(home->logPath() + QStringLiteral(".1")).size(), 1100);
	}

	void probesOff()
	{
		if (qEnvironmentVariableIsSet("ORKIV_TEST_PROBE"))
			QSKIP("probes are on in this run");
		CoreBridge b;
		QVERIFY(!b.probing());
		b.probe(QStringLiteral("page"), {{QStringLiteral("x"), 1}});
		QVERIFY(logLines(home->logPath()).isEmpty());
	}

	void probesOn()
	{
		if (!qEnvironmentVariableIsSet("ORKIV_TEST_PROBE"))
			QSKIP("run with ORKIV_TEST_PROBE set");
		CoreBridge b;
		QVERIFY(b.probing());
		b.probe(QStringLiteral("page%1"), {{QStringLiteral("x"), 1}, {QStringLiteral("y"), QStringLiteral("a b")}});
		QCOMPARE(logBodies(home->logPath()), QStringList(QStringLiteral(R"(probe page%1 {"x":1,"y":"a b"})")));
	}
};

QTTESTS_MAIN(TstCoreBridgeLog)
#include "tst_corebridge_log.moc"
