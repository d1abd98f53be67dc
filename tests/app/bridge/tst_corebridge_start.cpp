/**
 * @file tst_corebridge_start.cpp  Start options for each environment case, the
 * CA bundle, the network watcher, and what the constructor reads and writes.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QFileInfo>
#include <QSslConfiguration>
#include <QtEndian>

#include <cmath>

namespace {

const char *const kVars[] = {"ORKIV_IAM_URL",	   "ORKIV_SMS_API_URL",	 "ORKIV_SMS_MMS_URL",	"ORKIV_AUDIO_DRIVER",
			     "ORKIV_AUDIO_SOURCE", "ORKIV_AUDIO_PLAYER", "ORKIV_SIP_LISTEN",	"ORKIV_NET_INTERFACE",
			     "ORKIV_NETWATCH_FILE", "ORKIV_LOG_LEVEL", "ORKIV_EXTRA_CA_FILE"};

/* A self-signed CA of its own, as a test makes one. */
const char kTestCa[] = "-----BEGIN CERTIFICATE-----\n"
		       "MIIBiTCCAS+gAwIBAgIUKdcIdS9PBsbrL5fi1EbQGc4UE7swCgYIKoZIzj0EAwIw\n"
		       "GTEXMBUGA1UEAwwOQnVuZGxlIFRlc3QgQ0EwIBcNMjYxMjE0MTEwNTU3WhgPMjEy\n"
		       "NjExMjAxMTA1NTdaMBkxFzAVBgNVBAMMDkJ1bmRsZSBUZXN0IENBMFkwEwYHKoZI\n"
		       "zj0CAQYIKoZIzj0DAQcDQgAE7lsJupkHagiX2A7TeQmLtMFDrBS2d3L8OOax/neM\n"
		       "IkLmRqQkn0Yp7OVXiIeAGnyC6sLwpniNJRXZql1KcoD7E6NTMFEwHQYDVR0OBBYE\n"
		       "FCVuN5T+HhiCGxcxdI+I/n53ja8qMB8GA1UdIwQYMBaAFCVuN5T+HhiCGxcxdI+I\n"
		       "/n53ja8qMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIhALUa29pp\n"
		       "ZTvkkfBWhqdjyxpjn0pG1HDD6/jXoljywFEHAiBxFlobe6Y2JSJX01q1ot4834LG\n"
		       "EGdPscSst+tU9WmxcQ==\n"
		       "-----END CERTIFICATE-----\n";

/* The built-in roots, as the program carries them. */
QByteArray builtInBundle()
{
	QFile f(QStringLiteral(":/certs/cacert.pem"));
	return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/* A RIFF chunk's body by its id ("fmt ", "data"), or empty. */
QByteArray riffChunk(const QByteArray &wav, const char *id)
{
	for (qsizetype at = 12; at + 8 <= wav.size();) {
		const quint32 len = qFromLittleEndian<quint32>(wav.constData() + at + 4);
		if (wav.mid(at, 4) == id)
			return wav.mid(at + 8, len);
		at += 8 + len + (len & 1);
	}
	return {};
}

/* The ring tone file the bridge put in place: 16-bit PCM, mono, 48 kHz,
 * exactly 60 s, and a ring a caller knows: bursts of sound with pauses
 * between them all along, neither silence nor one long tone. */
void verifyRingTone(const QString &path)
{
	QFile f(path);
	QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path + QStringLiteral(" is missing")));
	const QByteArray wav = f.readAll();
	QCOMPARE(wav.left(4), QByteArray("RIFF"));
	QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
	const QByteArray fmt = riffChunk(wav, "fmt ");
	QVERIFY(fmt.size() >= 16);
	QCOMPARE(qFromLittleEndian<quint16>(fmt.constData()), quint16(1));       /* PCM */
	QCOMPARE(qFromLittleEndian<quint16>(fmt.constData() + 2), quint16(1));   /* mono */
	QCOMPARE(qFromLittleEndian<quint32>(fmt.constData() + 4), quint32(48000));
	QCOMPARE(qFromLittleEndian<quint16>(fmt.constData() + 14), quint16(16));
	const QByteArray data = riffChunk(wav, "data");
	QCOMPARE(data.size(), qsizetype(48000) * 2 * 60);

	/* 100 ms blocks: loud ones, quiet ones, and a pause after a burst at
	 * least every 6 s */
	int loud = 0, quiet = 0, pauses = 0;
	bool wasLoud = false;
	const auto *s = reinterpret_cast<const qint16 *>(data.constData());
	for (qsizetype b = 0; b < data.size() / 2 / 4800; b++) {
		double sum = 0;
		for (int i = 0; i < 4800; i++)
			sum += double(s[b * 4800 + i]) * s[b * 4800 + i];
		const double rms = std::sqrt(sum / 4800);
		if (rms > 1000) {
			loud++;
			wasLoud = true;
		} else if (rms < 30) {
			quiet++;
			pauses += wasLoud;
			wasLoud = false;
		}
	}
	QVERIFY2(loud >= 60 && quiet >= 60, qPrintable(QStringLiteral("%1 loud, %2 quiet").arg(loud).arg(quiet)));
	QVERIFY2(pauses >= 10, qPrintable(QStringLiteral("%1 pauses").arg(pauses)));
}

void clearEnv()
{
	for (const char *v : kVars)
		qunsetenv(v);
}

/* "A=1;B=" sets A to "1" and B to the empty text. */
void applyEnv(const QString &settings)
{
	for (const QString &kv : settings.split(QLatin1Char(';'), Qt::SkipEmptyParts))
		qputenv(kv.section(QLatin1Char('='), 0, 0).toLatin1(), kv.section(QLatin1Char('='), 1).toUtf8());
}

}

class TstCoreBridgeStart : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

private slots:
	void init()
	{
		home = std::make_unique<TempHome>();
		clearEnv();
		fakecore::reset();
		fakecore::setAnnounceReady(false);
	}

	void cleanup()
	{
		fakecore::reset();
		clearEnv();
		home.reset();
	}

	void startOptions_data()
	{
		QTest::addColumn<QString>("env");
		QTest::addColumn<QString>("extra");
		QTest::addColumn<bool>("watcher");

		QTest::newRow("nothing set") << "" << "{}" << true;
		QTest::newRow("log level") << "ORKIV_LOG_LEVEL=debug" << R"({"log_level":"debug"})" << true;
		QTest::newRow("service URLs") << "ORKIV_IAM_URL=http://127.0.0.1:9/iam;ORKIV_SMS_API_URL=;ORKIV_SMS_MMS_URL=m"
					      << "{\"iam_url\":\"http:\\/\\/127.0.0.1:9\\/iam\",\"sms_api_url\":\"\",\"sms_mms_url\":\"m\"}" << true;
		QTest::newRow("audio driver alone") << "ORKIV_AUDIO_DRIVER=null"
						    << R"({"audio":{"driver":"null","source":"","player":""}})" << true;
		QTest::newRow("audio devices") << "ORKIV_AUDIO_DRIVER=aufile;ORKIV_AUDIO_SOURCE=in.wav;ORKIV_AUDIO_PLAYER=out.wav"
					       << R"({"audio":{"driver":"aufile","source":"in.wav","player":"out.wav"}})" << true;
		QTest::newRow("audio source without driver") << "ORKIV_AUDIO_SOURCE=in.wav" << "{}" << true;
		QTest::newRow("sip listen") << "ORKIV_SIP_LISTEN=127.0.0.1:5070" << R"({"sip_listen":"127.0.0.1:5070"})" << true;
		QTest::newRow("pinned interface") << "ORKIV_NET_INTERFACE=lo" << R"({"net_interface":"lo"})" << false;
		QTest::newRow("pinned interface, watcher file") << "ORKIV_NET_INTERFACE=lo;ORKIV_NETWATCH_FILE=/tmp/nw"
								<< R"({"net_interface":"lo"})" << true;
		QTest::newRow("empty interface") << "ORKIV_NET_INTERFACE=" << R"({"net_interface":""})" << true;
	}

	void startOptions()
	{
		QFETCH(QString, env);
		QFETCH(QString, extra);
		QFETCH(bool, watcher);
		applyEnv(env);

		home->setPref(QStringLiteral("ui/language"), QStringLiteral("en"));
		CoreBridge b;
		b.loadLanguage();
		QVERIFY(b.startCore());
		const QJsonObject sent = QJsonDocument::fromJson(fakecore::lastOptions()).object();
		QCOMPARE(fakecore::lastOptions(), QJsonDocument(sent).toJson(QJsonDocument::Compact));

		QJsonObject want = obj(R"({"user_agent":"Orvane Kiv/0.1.92","sip_listen":"0.0.0.0:0","log_level":"info","stats_interval":1,"language":"en-CA","chat_poll_s":15,"platform_settings":{"sip.transport":"tcp","media.encryption":"none","ui.hide_sip_addresses":true,"ui.exit_on_close":false}})");
		want.insert(QStringLiteral("data_dir"), home->dataDir() + QStringLiteral("/core"));
		want.insert(QStringLiteral("ca_file"), home->dataDir() + QStringLiteral("/core/cacerts.pem"));
		const QJsonObject more = QJsonDocument::fromJson(extra.toUtf8()).object();
		for (auto it = more.begin(); it != more.end(); ++it)
			want.insert(it.key(), it.value());

		QCOMPARE(sent, want);
		QCOMPARE(b.netWatch().isRunning(), watcher);
	}

	/* The roots the program trusts where the system gives none: a
	 * maintained set, every block of it a root certificate. */
	void builtInRoots()
	{
		const QByteArray pem = builtInBundle();
		QVERIFY(!pem.isEmpty());
		QVERIFY(pem.endsWith('\n'));
		const QList<QSslCertificate> certs = QSslCertificate::fromData(pem, QSsl::Pem);
		QVERIFY(!certs.isEmpty());
		QCOMPARE(certs.size(), pem.count("-----BEGIN CERTIFICATE-----"));
		for (const QSslCertificate &c : certs)
			QVERIFY2(!c.isNull() && c.isSelfSigned(), qPrintable(c.subjectDisplayName()));
	}

	void caBundleHoldsTheSystemRoots()
	{
		const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
		if (roots.isEmpty())
			QSKIP("no system roots on this machine");
		const QByteArray builtIn = builtInBundle();
		const QList<QSslCertificate> own = QSslCertificate::fromData(builtIn, QSsl::Pem);
		QVERIFY(!own.isEmpty());
		CoreBridge b;
		const QString path = home->dataDir() + QStringLiteral("/bundle.pem");
		QCOMPARE(b.writeCaBundle(path), path);

		/* the built-in roots as they are, then the system's */
		const QList<QSslCertificate> read = QSslCertificate::fromPath(path, QSsl::Pem);
		QCOMPARE(read.size(), own.size() + roots.size());
		QCOMPARE(read.first(), own.first());
		QCOMPARE(read.at(own.size()), roots.first());
		QCOMPARE(read.last(), roots.last());
		QFile f(path);
		QVERIFY(f.open(QIODevice::ReadOnly));
		const QByteArray text = f.readAll();
		QVERIFY(text.startsWith(builtIn));
		const QList<QByteArray> lines = text.split('\n');
		for (const QByteArray &l : lines)
			QVERIFY(l.size() <= 64 || l.startsWith("-----"));

		/* Written again at every start, even unchanged. */
		QFile::remove(path);
		QCOMPARE(b.writeCaBundle(path), path);
		QVERIFY(QFile::exists(path));
		QVERIFY(b.writeCaBundle(home->dataDir() + QStringLiteral("/missing/folder/x.pem")).isEmpty());
	}

	/* A test's own CA goes after the system roots; what is not a
	 * certificate stays out, and a missing file adds nothing. */
	void caBundleTakesAnExtraCaFile()
	{
		const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
		const QSslCertificate ca(QByteArray(kTestCa), QSsl::Pem);
		QVERIFY(!ca.isNull());
		const QString extra = home->dataDir() + QStringLiteral("/extra.pem");
		QVERIFY(QDir().mkpath(home->dataDir()));
		{
			QFile f(extra);
			QVERIFY(f.open(QIODevice::WriteOnly));
			f.write(QByteArray("not a certificate\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n") +
				kTestCa + "trailing words\n");
		}
		CoreBridge b;
		const QString path = home->dataDir() + QStringLiteral("/bundle.pem");

		const qsizetype own = QSslCertificate::fromData(builtInBundle(), QSsl::Pem).size();

		qputenv("ORKIV_EXTRA_CA_FILE", extra.toUtf8());
		QCOMPARE(b.writeCaBundle(path), path);
		QList<QSslCertificate> read = QSslCertificate::fromPath(path, QSsl::Pem);
		QCOMPARE(read.size(), own + roots.size() + 1);
		QCOMPARE(read.last(), ca);
		QFile f(path);
		QVERIFY(f.open(QIODevice::ReadOnly));
		const QByteArray text = f.readAll();
		QVERIFY(!text.contains("PRIVATE KEY") && !text.contains("not a certificate"));

		qputenv("ORKIV_EXTRA_CA_FILE", QFile::encodeName(home->dataDir() + QStringLiteral("/none.pem")));
		QCOMPARE(b.writeCaBundle(path), path);
		read = QSslCertificate::fromPath(path, QSsl::Pem);
		QCOMPARE(read.size(), own + roots.size());
		QVERIFY(!read.contains(ca));
	}

	void constructorDefaults()
	{
		qunsetenv("OR_PROV_URL");
		{
			CoreBridge b;
			QVERIFY(b.provUrl().startsWith(QLatin1String("https://")));
			QVERIFY(b.provUrl().endsWith(QLatin1String("/sf")));
			QCOMPARE(b.mode(), QString());
			QVERIFY(b.ringtoneEnabled());
			QCOMPARE(b.missedCalls(), 0);
			QCOMPARE(b.provState(), QStringLiteral("off"));
			QCOMPARE(b.registration(), QStringLiteral("none"));
			QCOMPARE(b.dndMode(), QStringLiteral("off"));
			QCOMPARE(b.confMode(), QStringLiteral("local"));
			QCOMPARE(b.memoVoices(), QStringLiteral("both"));
			QCOMPARE(b.history(), b.history());
			QCOMPARE(b.appVersion(), QStringLiteral("0.1.92"));
			QVERIFY(!b.lineOk());
			QCOMPARE(b.codeTilesMode(), QStringLiteral("letters"));
		}
		/* Nothing was written to the settings file: the bridge only made
		 * it, empty and private, before its first write. */
		QCOMPARE(QFileInfo(home->configFile()).size(), 0);
		QCOMPARE(QFileInfo(home->configFile()).permissions() & 0x0777,
			 QFile::ReadUser | QFile::WriteUser);

		qputenv("OR_PROV_URL", "http://127.0.0.1:1/sf");
		home->setPref(QStringLiteral("prov/url"), QStringLiteral("https://elsewhere/sf"));
		home->setPref(QStringLiteral("ringtone"), false);
		home->setPref(QStringLiteral("cache/audio.ring"), true);
		home->setPref(QStringLiteral("missed"), 4);
		{
			CoreBridge b;
			QCOMPARE(b.provUrl(), QStringLiteral("http://127.0.0.1:1/sf"));
			QVERIFY(!b.ringtoneEnabled());
			QCOMPARE(b.missedCalls(), 4);
		}
		home->setPref(QStringLiteral("settings/moved"), true);
		{
			CoreBridge b;
			QVERIFY(b.ringtoneEnabled());
		}
		qunsetenv("OR_PROV_URL");

		/* The ring tone file is the built-in one at every start, never a user's edit. */
		const QString tonePath = home->dataDir() + QStringLiteral("/ringtone.wav");
		QFile edited(tonePath);
		QVERIFY(edited.open(QIODevice::WriteOnly));
		edited.write("edited");
		edited.close();
		CoreBridge b;
		QCOMPARE(b.ringtonePath(), tonePath);
		verifyRingTone(tonePath);
		if (QTest::currentTestFailed())
			return;
		QFile res(QStringLiteral(":/assets/ringtone.wav"));
		QVERIFY(res.open(QIODevice::ReadOnly));
		QFile tone(tonePath);
		QVERIFY(tone.open(QIODevice::ReadOnly));
		QVERIFY(tone.readAll() == res.readAll());
		QCOMPARE(tone.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
	}

	void localHistoryLoads_data()
	{
		QTest::addColumn<QByteArray>("file");
		QTest::addColumn<int>("rows");
		QTest::newRow("array") << QByteArray(R"([{"id":"a"},{"id":"b"},3])") << 3;
		QTest::newRow("object") << QByteArray(R"({"id":"a"})") << 0;
		QTest::newRow("garbage") << QByteArray("[{") << 0;
	}

	void localHistoryLoads()
	{
		QFETCH(QByteArray, file);
		QFETCH(int, rows);
		QDir().mkpath(home->dataDir());
		QFile f(home->dataDir() + QStringLiteral("/history.json"));
		QVERIFY(f.open(QIODevice::WriteOnly));
		f.write(file);
		f.close();
		CoreBridge b;
		QCOMPARE(b.history()->count(), rows);
		if (rows)
			QCOMPARE(b.history()->item(0).value(QStringLiteral("id")).toString(), QStringLiteral("a"));
	}

	void codeTilesMode()
	{
		CoreBridge b;
		QSignalSpy spy(&b, &CoreBridge::codeTilesModeChanged);
		b.setCodeTilesMode(QStringLiteral("letters"));
		QCOMPARE(spy.size(), 0);
		b.setCodeTilesMode(QStringLiteral("images"));
		QCOMPARE(spy.size(), 1);
		QCOMPARE(b.codeTilesMode(), QStringLiteral("images"));
		b.setCodeTilesMode(QStringLiteral("Images"));
		QCOMPARE(spy.size(), 2);
		QCOMPARE(b.codeTilesMode(), QStringLiteral("letters"));
		QCOMPARE(QSettings(home->configFile(), QSettings::IniFormat).value(QStringLiteral("ui/code_tiles")).toString(),
			 QStringLiteral("letters"));
	}

	void testAttachSplitsAtBars()
	{
		CoreBridge b;
		qunsetenv("ORKIV_TEST_ATTACH");
		QVERIFY(b.testAttach().isEmpty());
		qputenv("ORKIV_TEST_ATTACH", "a.png||b.pdf");
		QCOMPARE(b.testAttach(), QStringList({QStringLiteral("a.png"), QString(), QStringLiteral("b.pdf")}));
		qunsetenv("ORKIV_TEST_ATTACH");
	}
};

QTTESTS_MAIN(TstCoreBridgeStart)
#include "tst_corebridge_start.moc"
