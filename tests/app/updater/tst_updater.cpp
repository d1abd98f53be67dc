/**
 * @file tst_updater.cpp  Self-update against a loopback HTTPS server: the
 * feed, the address policy, offers and scheduling on an injected clock,
 * release notes, the sidecars, the streamed download, the signature and the
 * placing and restart of the new AppImage.
 */
#include "updater/Updater.h"
#include "bridge_env.h"
#include "https_fixture.h"
#include "signing_key.h"
#include "qt_tests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <ctime>

#include <openssl/evp.h>

namespace {

/* OpenSSL's own verdict on a raw Ed25519 signature, with no check of the key. */
bool opensslAccepts(const QByteArray &key, const QByteArray &sig, const QByteArray &msg)
{
	EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
						     reinterpret_cast<const unsigned char *>(key.constData()), 32);
	if (!pkey)
		return false;
	EVP_MD_CTX *ctx = EVP_MD_CTX_new();
	const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
			EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(sig.constData()), 64,
					 reinterpret_cast<const unsigned char *>(msg.constData()), size_t(msg.size())) == 1;
	EVP_MD_CTX_free(ctx);
	EVP_PKEY_free(pkey);
	return ok;
}

/* The signature anyone can write: R the neutral point, S = 0. */
QByteArray forgedSignature()
{
	QByteArray sig(64, '\0');
	sig[0] = 1;
	return sig;
}


const qint64 hour = 3600000;

}

class TstUpdater : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;
	std::unique_ptr<HttpsServer> server;
	SigningKey key;
	QTemporaryDir appDir;
	qint64 clockMs = 0;
	QByteArray goodPackage;

	QString appImage() const { return appDir.path() + QStringLiteral("/Orvane Kiv.AppImage"); }

	UpdateConfig config(bool appImageMode = true)
	{
		UpdateConfig c;
		c.configPath = home->configFile();
		c.version = QStringLiteral("0.1.92");
		c.versionCode = 192;
		c.feedUrl = server->url(QStringLiteral("/updates/orkiv-linux/RELEASE"));
		c.appImagePath = appImageMode ? appImage() : QString();
		c.allowedHosts = {QStringLiteral("download.orvane.com"), QStringLiteral("127.0.0.1")};
		c.caFile = server->caFile();
		c.publicKey = key.publicKey();
		c.enabled = true;
		c.tickMs = 3600000; /* the tests tick by hand */
		return c;
	}

	std::unique_ptr<Updater> make(const UpdateConfig &c)
	{
		auto u = std::make_unique<Updater>(c);
		u->setClock([this] { return clockMs; });
		return u;
	}

	void feed(const QByteArray &body, int status = 200)
	{
		server->set(QStringLiteral("/updates/orkiv-linux/RELEASE"), {status, body, {}, false});
	}

	/* A package at /pkg/N with its two sidecars, signed over @p signedVersion. */
	QString publish(const QByteArray &bytes, const QString &signedVersion = QStringLiteral("0.1.93"),
			const QString &name = QStringLiteral("/pkg/new.AppImage"))
	{
		const QByteArray hex = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
		server->set(name, {200, bytes, {}, false});
		server->set(name + QStringLiteral(".sha256"), {200, hex + "  new.AppImage\n", {}, false});
		server->set(name + QStringLiteral(".sig"),
			    {200, key.sign(Updater::signedText(signedVersion, hex)).toBase64() + "\n", {}, false});
		return server->url(name);
	}

	/* Runs a check to its end; the log lines it gave. */
	QStringList checkNow(Updater &u, const QString &reason = QStringLiteral("manual"))
	{
		QSignalSpy log(&u, &Updater::log);
		u.check(reason);
		if (!QTest::qWaitFor([&u] { return u.state() != QLatin1String("checking"); }, 10000))
			qWarning("check still running");
		QStringList out;
		for (const auto &a : log)
			out << a.at(0).toString();
		return out;
	}

	void waitDone(Updater &u)
	{
		QTRY_VERIFY_WITH_TIMEOUT(u.state() == QLatin1String("ready") || u.state() == QLatin1String("error"), 30000);
	}

	QString partFile() const { return appDir.path() + QStringLiteral("/.Orvane Kiv.AppImage.update.part"); }

private slots:
	void initTestCase()
	{
		qputenv("TZ", "America/Toronto");
		tzset();
		server = std::make_unique<HttpsServer>();
		QFile f(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_appimage"));
		QVERIFY(f.open(QIODevice::ReadOnly));
		goodPackage = f.readAll();
		QVERIFY(goodPackage.startsWith("\x7f" "ELF"));
		goodPackage.replace(8, 3, QByteArray("AI\x02", 3));
	}

	void init()
	{
		home = std::make_unique<TempHome>();
		server->clear();
		clockMs = QDateTime(QDate(2026, 6, 10), QTime(12, 0)).toMSecsSinceEpoch();
		QFile old(appImage());
		QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
		old.write("old version");
		old.close();
		QFile::remove(partFile());
	}

	void versionCodes_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("code");
		QTest::newRow("plain") << "0.1.92" << 192;
		QTest::newRow("suffix") << " 0.1.92-beta " << 192;
		QTest::newRow("wide parts") << "1.0.100" << 10100;
		QTest::newRow("two parts") << "1.2" << 0;
		QTest::newRow("text") << "x" << 0;
	}

	void versionCodes()
	{
		QFETCH(QString, text);
		QFETCH(int, code);
		QCOMPARE(Updater::versionCode(text), code);
	}

	void addressPolicy_data()
	{
		QTest::addColumn<QString>("url");
		QTest::addColumn<bool>("allowed");
		QTest::newRow("allowed host") << "https://download.orvane.com/x" << true;
		QTest::newRow("subdomain") << "https://eu.download.orvane.com/x" << true;
		QTest::newRow("plain http") << "http://download.orvane.com/x" << false;
		QTest::newRow("prefix") << "https://evildownload.orvane.com/x" << false;
		QTest::newRow("first labels") << "https://download.orvane.com.evil.example/x" << false;
		QTest::newRow("userinfo") << "https://download.orvane.com@evil.example/x" << false;
		QTest::newRow("trailing dot") << "https://download.orvane.com./x" << false;
		QTest::newRow("file") << "file:///download.orvane.com/x" << false;
		QTest::newRow("ftp") << "ftp://download.orvane.com/x" << false;
		QTest::newRow("capitals in host") << "https://DOWNLOAD.Orvane.COM/x" << true;
		QTest::newRow("capitals in entry") << "https://mirror.example/x" << true;
		QTest::newRow("ip exact") << "https://192.0.2.7:8443/x" << true;
		QTest::newRow("ip not by suffix") << "https://127.0.0.1/x" << false;
		QTest::newRow("ip elsewhere") << "https://10.0.0.1/x" << false;
	}

	void addressPolicy()
	{
		QFETCH(QString, url);
		QFETCH(bool, allowed);
		UpdateConfig c = config();
		c.allowedHosts = {QStringLiteral("download.orvane.com"), QStringLiteral("Mirror.Example"),
				  QStringLiteral("192.0.2.7"), QStringLiteral("0.1")};
		Updater u(c);
		QCOMPARE(u.urlAllowed(QUrl(url)), allowed);
	}

	void feedLines_data()
	{
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<QString>("state");
		QTest::addColumn<int>("code");
		QTest::addColumn<bool>("mandatory");
		QTest::addColumn<QString>("error");
		const QByteArray pkg = "\thttps://127.0.0.1/pkg/new.AppImage";
		QTest::newRow("newer") << "0.1.93" + pkg << "available" << 193 << false << "";
		QTest::newRow("code 250") << "0.1.93" + pkg + "\t250" << "available" << 250 << false << "";
		QTest::newRow("empty code") << "0.1.93" + pkg + "\t\tmandatory" << "available" << 193 << true << "";
		QTest::newRow("code x") << "0.1.93" + pkg + "\tx" << "idle" << 0 << false << "";
		QTest::newRow("one") << "0.1.93" + pkg + "\t\t1" << "available" << 193 << true << "";
		QTest::newRow("Mandatory") << "0.1.93" + pkg + "\t\tMandatory" << "available" << 193 << false << "";
		QTest::newRow("one field") << QByteArray("0.1.93\n") << "error" << 0 << false << "feed_invalid";
		QTest::newRow("CR at end") << "0.1.93" + pkg + "\r\n" << "available" << 193 << false << "";
		QTest::newRow("several lines") << "0.1.93" + pkg + "\n0.1.99\thttps://x/y\t999\n"
					       << "available" << 193 << false << "";
		QTest::newRow("current") << "0.1.92" + pkg << "idle" << 0 << false << "";
		QTest::newRow("package elsewhere") << QByteArray("0.1.93\thttps://evil.example/p") << "error" << 0
						   << false << "package_not_allowed";
		QTest::newRow("package plain http") << QByteArray("0.1.93\thttp://127.0.0.1/p") << "error" << 0
						    << false << "package_not_allowed";
	}

	void feedLines()
	{
		QFETCH(QByteArray, body);
		QFETCH(QString, state);
		QFETCH(int, code);
		QFETCH(bool, mandatory);
		QFETCH(QString, error);
		feed(body);
		auto u = make(config());
		const QStringList log = checkNow(*u);
		QCOMPARE(u->state(), state);
		QCOMPARE(u->code(), code);
		QCOMPARE(u->mandatory(), mandatory);
		QCOMPARE(u->error(), error);
		if (state == QLatin1String("idle"))
			QVERIFY(log.last().startsWith(QLatin1String("update: 0.1.92 is current (feed ")));
		if (state == QLatin1String("available"))
			QVERIFY(u->offering());
		/* Every request names the program. */
		QVERIFY(server->requests().first().endsWith(QLatin1String(" Orvane Kiv/0.1.92")));
	}

	void feedAddresses()
	{
		UpdateConfig c = config();
		c.feedUrl = QStringLiteral("http://127.0.0.1/RELEASE");
		auto u = make(c);
		checkNow(*u);
		QCOMPARE(u->error(), QStringLiteral("feed_not_allowed"));

		/* Redirects: to plain http, or to a host outside the list. */
		const QString path = QStringLiteral("/updates/orkiv-linux/RELEASE");
		server->set(path, {302, {}, QStringLiteral("http://127.0.0.1:%1/plain").arg(server->port()).toUtf8(), false});
		u = make(config());
		checkNow(*u);
		QCOMPARE(u->error(), QStringLiteral("feed_unreachable"));
		server->set(QStringLiteral("/moved"), {200, "0.1.93\thttps://127.0.0.1/p", {}, false});
		server->set(path, {302, {}, server->url(QStringLiteral("/moved"), QStringLiteral("localhost")).toUtf8(), false});
		checkNow(*u);
		QCOMPARE(u->error(), QStringLiteral("feed_unreachable"));
		server->set(path, {302, {}, server->url(QStringLiteral("/moved")).toUtf8(), false});
		checkNow(*u);
		QCOMPARE(u->state(), QStringLiteral("available"));
		feed("gone", 404);
		u = make(config());
		checkNow(*u);
		QCOMPARE(u->error(), QStringLiteral("feed_unreachable"));
	}

	void offersSnoozeAndGap()
	{
		feed("0.1.93\thttps://127.0.0.1/pkg/new.AppImage");
		auto u = make(config());
		QSignalSpy offered(u.get(), &Updater::offered);
		checkNow(*u, QStringLiteral("daily"));
		QCOMPARE(offered.size(), 1);
		/* Within the hour: automatic checks show nothing, a manual one does. */
		clockMs += hour / 2;
		QVERIFY(checkNow(*u, QStringLiteral("daily")).contains(QStringLiteral("update: prompted less than an hour ago")));
		QCOMPARE(offered.size(), 1);
		checkNow(*u, QStringLiteral("manual"));
		QCOMPARE(offered.size(), 2);

		u->postpone();
		QVERIFY(!u->offering());
		clockMs += 35 * hour;
		QVERIFY(checkNow(*u, QStringLiteral("daily")).contains(QStringLiteral("update: 0.1.93 postponed")));
		QCOMPARE(offered.size(), 2);
		checkNow(*u, QStringLiteral("manual"));
		QCOMPARE(offered.size(), 3);
		/* A newer code is offered at once despite the delay. */
		clockMs += 2 * hour;
		u->postpone();
		feed("0.1.94\thttps://127.0.0.1/pkg/new.AppImage");
		clockMs += 2 * hour;
		checkNow(*u, QStringLiteral("daily"));
		QCOMPARE(offered.size(), 4);
		/* After 36 hours the same code comes back. */
		u->postpone();
		clockMs += 36 * hour + 1;
		checkNow(*u, QStringLiteral("daily"));
		QCOMPARE(offered.size(), 5);
		/* A required update ignores the delay but not the gap; postpone does nothing. */
		feed("0.1.95\thttps://127.0.0.1/pkg/new.AppImage\t\tmandatory");
		clockMs += 2 * hour;
		checkNow(*u, QStringLiteral("daily"));
		QCOMPARE(offered.size(), 6);
		u->postpone();
		QVERIFY(u->offering());
	}

	void callsDeferChecksAndOffers()
	{
		feed("0.1.93\thttps://127.0.0.1/pkg/new.AppImage");
		auto u = make(config());
		u->setInCall(true);
		QSignalSpy log(u.get(), &Updater::log);
		u->check(QStringLiteral("daily"));
		QCOMPARE(log.size(), 1);
		QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("update: check deferred, in a call"));
		QVERIFY(server->requests().isEmpty());
		u->setInCall(false);
		QTRY_VERIFY(u->state() == QLatin1String("available"));
		QVERIFY(log.at(1).at(0).toString().startsWith(QLatin1String("update: check (call_ended) ")));
		QVERIFY(u->offering());

		/* An offer on screen goes away during a call and comes back after. */
		QSignalSpy offered(u.get(), &Updater::offered);
		u->setInCall(true);
		QVERIFY(!u->offering());
		u->setInCall(false);
		QVERIFY(u->offering());
		QCOMPARE(offered.size(), 1);

		/* A nightly check deferred by a call goes out as nightly. */
		auto v = make(config());
		v->setInCall(true);
		v->check(QStringLiteral("nightly"));
		QSignalSpy vlog(v.get(), &Updater::log);
		v->setInCall(false);
		QTRY_VERIFY(v->state() != QLatin1String("checking") && !vlog.isEmpty());
		QVERIFY(vlog.at(0).at(0).toString().startsWith(QLatin1String("update: check (nightly) ")));
	}

	void scheduling()
	{
		feed("0.1.92\thttps://127.0.0.1/pkg/new.AppImage");
		{
			QSettings s(home->configFile(), QSettings::IniFormat);
			s.setValue(QStringLiteral("update/night_minute"), 200);
		}
		auto u = make(config());
		QCOMPARE(u->nightMinute(), 200);
		const qint64 day = QDateTime(QDate(2026, 6, 11), QTime(0, 0)).toMSecsSinceEpoch();
		/* Last check yesterday at noon: ticks from 03:00 on; the first one
		 * inside 03:20-05:19 checks, the others do not. */
		clockMs = day - 12 * hour;
		{
			QSettings s(home->configFile(), QSettings::IniFormat);
			s.setValue(QStringLiteral("update/last_check"), clockMs);
		}
		int checks = 0;
		for (int minute = 180; minute < 360; ++minute) {
			clockMs = day + qint64(minute) * 60000;
			const int before = server->requests().size();
			u->tick();
			QTRY_VERIFY(u->state() != QLatin1String("checking"));
			if (server->requests().size() > before) {
				++checks;
				QCOMPARE(minute, 200);
			}
		}
		QCOMPARE(checks, 1);

		/* A stored minute outside the window is drawn anew inside it. */
		{
			QSettings s(home->configFile(), QSettings::IniFormat);
			s.setValue(QStringLiteral("update/night_minute"), 400);
		}
		auto w = make(config());
		const int m = w->nightMinute();
		QVERIFY(m >= 180 && m < 300);

		/* The 26-hour rule, with the night window elsewhere in the day. */
		auto d = make(config());
		{
			QSettings s(home->configFile(), QSettings::IniFormat);
			s.setValue(QStringLiteral("update/night_minute"), 200);
		}
		const qint64 noon = day + 12 * hour;
		{
			QSettings s(home->configFile(), QSettings::IniFormat);
			s.setValue(QStringLiteral("update/last_check"), noon - 25 * hour);
		}
		clockMs = noon;
		int before = server->requests().size();
		d->tick();
		QCOMPARE(server->requests().size(), before);
		clockMs = noon + hour;
		d->tick();
		QTRY_COMPARE(server->requests().size(), before + 1);
	}

	void whatsNewAfterAnUpdate()
	{
		server->set(QStringLiteral("/updates/orkiv-linux/notes.json"),
			    {200, R"({"releases":[{"version":"0.1.93","code":5,"en":["New"]},{"version":"0.1.92"},{"date":"x"}]})",
			     {}, false});
		/* First start at 192: remembered, nothing announced. */
		auto first = make(config());
		QSignalSpy none(first.get(), &Updater::whatsNew);
		first->start();
		QTest::qWait(300);
		QCOMPARE(none.size(), 0);
		/* Started at 193 after 192: the notes load and name 192. */
		UpdateConfig c = config();
		c.version = QStringLiteral("0.1.93");
		c.versionCode = 193;
		auto next = make(c);
		QSignalSpy news(next.get(), &Updater::whatsNew);
		next->start();
		QTRY_COMPARE(news.size(), 1);
		QCOMPARE(news.at(0).at(0).toInt(), 192);
		QCOMPARE(next->notes().size(), 3);
		QCOMPARE(next->notesBetween(192, 193).size(), 1);
		QCOMPARE(next->notesBetween(192, 193).first().toMap().value(QStringLiteral("code")).toInt(), 193);
		QCOMPARE(next->notesBetween(0, 193).size(), 2);
	}

	/* The sidecars and the package, each row a way to get them wrong. */
	void badInput_data()
	{
		QTest::addColumn<QByteArray>("sha");    /* "" keeps the good one; "-" serves none */
		QTest::addColumn<QByteArray>("sig");    /* likewise */
		QTest::addColumn<QString>("signedVersion");
		QTest::addColumn<QByteArray>("feedTail");
		QTest::addColumn<QString>("error");
		const QByteArray hex = QCryptographicHash::hash(goodPackage, QCryptographicHash::Sha256).toHex();
		QTest::newRow("upper-case digest and file name") << hex.toUpper() + "  new.AppImage\n" << QByteArray()
								 << "0.1.93" << QByteArray() << "";
		QTest::newRow("63 digits") << hex.left(63) << QByteArray() << "0.1.93" << QByteArray() << "no_checksum";
		QTest::newRow("empty digest") << QByteArray(" ") << QByteArray() << "0.1.93" << QByteArray() << "no_checksum";
		QTest::newRow("BSD style") << "SHA256 (new.AppImage) = " + hex << QByteArray() << "0.1.93" << QByteArray()
					   << "no_checksum";
		QTest::newRow("no digest file") << QByteArray("-") << QByteArray() << "0.1.93" << QByteArray() << "no_checksum";
		QTest::newRow("bad base64 character") << QByteArray() << QByteArray("*") << "0.1.93" << QByteArray()
						      << "no_signature";
		QTest::newRow("wrapped signature") << QByteArray() << QByteArray("wrap") << "0.1.93" << QByteArray()
						   << "no_signature";
		QTest::newRow("63 bytes") << QByteArray() << QByteArray(63, 'a').toBase64() << "0.1.93" << QByteArray()
					  << "no_signature";
		QTest::newRow("65 bytes") << QByteArray() << QByteArray(65, 'a').toBase64() << "0.1.93" << QByteArray()
					  << "no_signature";
		QTest::newRow("signed without final line feed") << QByteArray() << QByteArray("nolf") << "0.1.93"
								<< QByteArray() << "signature_invalid";
		QTest::newRow("signed with CRLF") << QByteArray() << QByteArray("crlf") << "0.1.93" << QByteArray()
						  << "signature_invalid";
		QTest::newRow("another key") << QByteArray() << QByteArray("otherkey") << "0.1.93" << QByteArray()
					     << "signature_invalid";
		QTest::newRow("signed old version, feed code 999") << QByteArray() << QByteArray() << "0.1.92"
								   << QByteArray("\t999") << "signature_invalid";
		QTest::newRow("wrong bytes") << QByteArray(64, 'a') << QByteArray() << "0.1.93" << QByteArray()
					     << "verify_failed";
	}

	void badInput()
	{
		QFETCH(QByteArray, sha);
		QFETCH(QByteArray, sig);
		QFETCH(QString, signedVersion);
		QFETCH(QByteArray, feedTail);
		QFETCH(QString, error);
		const QString name = QStringLiteral("/pkg/new.AppImage");
		const QString url = publish(goodPackage, signedVersion == QLatin1String("0.1.92") ? QStringLiteral("0.1.92")
												 : QStringLiteral("0.1.93"));
		const QByteArray hex = QCryptographicHash::hash(goodPackage, QCryptographicHash::Sha256).toHex();
		const QByteArray text = Updater::signedText(QStringLiteral("0.1.93"), hex);
		if (sha == "-")
			server->set(name + QStringLiteral(".sha256"), {404, {}, {}, false});
		else if (!sha.isEmpty())
			server->set(name + QStringLiteral(".sha256"), {200, sha, {}, false});
		QByteArray sigText;
		if (sig == "*")
			sigText = "*" + key.sign(text).toBase64().mid(1);
		else if (sig == "wrap")
			sigText = key.sign(text).toBase64().insert(40, '\n');
		else if (sig == "nolf")
			sigText = key.sign(text.chopped(1)).toBase64();
		else if (sig == "crlf")
			sigText = key.sign(QByteArray(text).replace("\n", "\r\n")).toBase64();
		else if (sig == "otherkey")
			sigText = SigningKey().sign(text).toBase64();
		else if (!sig.isEmpty())
			sigText = sig;
		if (!sigText.isEmpty())
			server->set(name + QStringLiteral(".sig"), {200, sigText + "\n", {}, false});
		feed("0.1.93\t" + url.toUtf8() + feedTail);
		if (signedVersion == QLatin1String("0.1.92"))
			feed("0.1.92\t" + url.toUtf8() + feedTail);
		auto u = make(config());
		checkNow(*u);
		QCOMPARE(u->state(), QStringLiteral("available"));
		QSignalSpy log(u.get(), &Updater::log);
		u->install();
		waitDone(*u);
		QCOMPARE(u->error(), error);
		QFile placed(appImage());
		QVERIFY(placed.open(QIODevice::ReadOnly));
		QCOMPARE(placed.readAll() == goodPackage, error.isEmpty());
		QVERIFY(!QFile::exists(partFile()));
		if (error == QLatin1String("signature_invalid")) {
			QVERIFY(!log.isEmpty());
			QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("update: %1: bad signature").arg(u->version()));
			QVERIFY(u->downloadUrl().isEmpty());
		}
		if (error == QLatin1String("verify_failed")) {
			QVERIFY(!u->offering());
			QVERIFY(u->downloadUrl().isEmpty());
			/* Ended: install does nothing until a check finds it again. */
			u->install();
			QCOMPARE(u->state(), QStringLiteral("error"));
		}
	}

	/* The 32-byte keys by encoding: the points of small order, encodings
	 * that are not canonical or decode to no point, and good keys. */
	void signingKeys_data()
	{
		QTest::addColumn<QByteArray>("hex");
		QTest::addColumn<bool>("usable");
		const QByteArray ff30(30, char(0xff));
		QTest::newRow("neutral point") << QByteArray("01" + QByteArray(62, '0')) << false;
		QTest::newRow("all zero, order 4") << QByteArray(64, '0') << false;
		QTest::newRow("order 4, sign bit") << QByteArray(62, '0') + "80" << false;
		QTest::newRow("order 2") << "ec" + ff30.toHex() + "7f" << false;
		QTest::newRow("order 8 a") << QByteArray("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05") << false;
		QTest::newRow("order 8 b") << QByteArray("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85") << false;
		QTest::newRow("order 8 c") << QByteArray("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a") << false;
		QTest::newRow("order 8 d") << QByteArray("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa") << false;
		QTest::newRow("neutral, sign bit") << QByteArray("01" + QByteArray(60, '0') + "80") << false;
		QTest::newRow("order 2, sign bit") << "ec" + ff30.toHex() + "ff" << false;
		QTest::newRow("y = p (0 again)") << "ed" + ff30.toHex() + "7f" << false;
		QTest::newRow("y = p + 1 (1 again)") << "ee" + ff30.toHex() + "7f" << false;
		QTest::newRow("y = p, sign bit") << "ed" + ff30.toHex() + "ff" << false;
		QTest::newRow("no point for y = 2") << QByteArray("02" + QByteArray(62, '0')) << false;
		QTest::newRow("prime order and order 8 mixed")
			<< QByteArray("cdbc161be64c4302f56443ff29ccf36a2075be1a1fa67ff126b56315f5681c38") << false;
		QTest::newRow("31 bytes") << QByteArray(62, '1') << false;
		QTest::newRow("empty") << QByteArray() << false;
		QTest::newRow("base point") << QByteArray("58" + QByteArray("66").repeated(31)) << true;
		QTest::newRow("RFC 8032 test key 1")
			<< QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a") << true;
		QTest::newRow("this run's key") << key.publicKey().toHex() << true;
	}

	void signingKeys()
	{
		QFETCH(QByteArray, hex);
		QFETCH(bool, usable);
		QCOMPARE(Updater::signingKeyUsable(QByteArray::fromHex(hex)), usable);
	}

	/* A fixed signature against keys of small order: OpenSSL alone accepts it
	 * for a share of all packages, so a package is picked that it accepts,
	 * and the updater must still refuse it before verifying. */
	void forgedSignatureIsRefused_data()
	{
		QTest::addColumn<QByteArray>("keyHex");
		QTest::addColumn<QString>("error");
		QTest::newRow("zero key") << QByteArray(64, '0') << "no_signing_key";
		QTest::newRow("order 8 key")
			<< QByteArray("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05") << "no_signing_key";
		QTest::newRow("genuine key") << QByteArray() << "signature_invalid";
	}

	void forgedSignatureIsRefused()
	{
		QFETCH(QByteArray, keyHex);
		QFETCH(QString, error);
		const QByteArray pub = keyHex.isEmpty() ? key.publicKey() : QByteArray::fromHex(keyHex);
		QByteArray package;
		bool accepted = false;
		for (int i = 0; i < 200 && !accepted; ++i) {
			package = goodPackage + QByteArray::number(i);
			const QByteArray hex = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
			accepted = opensslAccepts(pub, forgedSignature(), Updater::signedText(QStringLiteral("0.1.93"), hex));
		}
		QCOMPARE(accepted, !keyHex.isEmpty());

		const QString url = publish(package);
		server->set(QStringLiteral("/pkg/new.AppImage.sig"), {200, forgedSignature().toBase64(), {}, false});
		feed("0.1.93\t" + url.toUtf8());
		UpdateConfig c = config();
		c.publicKey = pub;
		auto u = make(c);
		checkNow(*u);
		QCOMPARE(u->state(), QStringLiteral("available"));
		QVERIFY(u->offering());
		QSignalSpy log(u.get(), &Updater::log);
		u->install();
		waitDone(*u);
		QCOMPARE(u->error(), error);
		QFile kept(appImage());
		QVERIFY(kept.open(QIODevice::ReadOnly));
		QCOMPARE(kept.readAll(), QByteArray("old version"));
		QVERIFY(!QFile::exists(partFile()));
		if (error == QLatin1String("no_signing_key")) {
			QCOMPARE(log.size(), 1);
			QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("update: no signing key"));
			/* Refused before anything was fetched; the offer stays. */
			QVERIFY(!u->downloadUrl().isEmpty());
		}
	}

	void endlessStreamFails()
	{
		const QString url = publish(goodPackage);
		server->set(QStringLiteral("/pkg/new.AppImage"), {200, {}, {}, true});
		feed("0.1.93\t" + url.toUtf8());
		auto u = make(config());
		checkNow(*u);
		u->install();
		QTRY_VERIFY_WITH_TIMEOUT(u->state() != QLatin1String("downloading"), 120000);
		QCOMPARE(u->error(), QStringLiteral("download_failed"));
		QVERIFY(!QFile::exists(partFile()));
		/* After a failed download install starts over. */
		publish(goodPackage);
		u->install();
		waitDone(*u);
		QCOMPARE(u->state(), QStringLiteral("ready"));
	}

	void otherPackagesAndPlantedLinks()
	{
		/* A correctly signed package that is no AppImage. */
		QByteArray windows = "MZ" + QByteArray(4000, '\0');
		feed("0.1.93\t" + publish(windows).toUtf8());
		auto u = make(config());
		checkNow(*u);
		u->install();
		waitDone(*u);
		QCOMPARE(u->error(), QStringLiteral("signature_invalid"));
		QFile kept(appImage());
		QVERIFY(kept.open(QIODevice::ReadOnly));
		QCOMPARE(kept.readAll(), QByteArray("old version"));

		/* A link planted at the part file's name: what it points to stays. */
		QTemporaryDir other;
		const QString victim = other.path() + QStringLiteral("/victim");
		QFile v(victim);
		QVERIFY(v.open(QIODevice::WriteOnly));
		v.write("precious");
		v.close();
		QVERIFY(QFile::link(victim, partFile()));
		feed("0.1.93\t" + publish(goodPackage).toUtf8());
		auto w = make(config());
		checkNow(*w);
		w->install();
		waitDone(*w);
		QCOMPARE(w->state(), QStringLiteral("ready"));
		QVERIFY(v.open(QIODevice::ReadOnly));
		QCOMPARE(v.readAll(), QByteArray("precious"));
	}

	void goodPackageAndRestart()
	{
		feed("0.1.93\t" + publish(goodPackage).toUtf8());
		auto u = make(config());
		checkNow(*u);
		QSignalSpy progress(u.get(), &Updater::changed);
		u->install();
		waitDone(*u);
		QCOMPARE(u->state(), QStringLiteral("ready"));
		QCOMPARE(u->progress(), 1.0);
		QVERIFY(u->offering());
		QFile placed(appImage());
		QVERIFY(placed.open(QIODevice::ReadOnly));
		QCOMPARE(placed.readAll(), goodPackage);
		const auto modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
				      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
				      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
		QCOMPARE(QFileInfo(appImage()).permissions() & modeBits,
			 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
				 QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
		/* A check in "ready" is refused. */
		const int requests = server->requests().size();
		u->check();
		QCOMPARE(server->requests().size(), requests);

		const QString argLog = appDir.path() + QStringLiteral("/args");
		qputenv("ORKIV_FAKE_APPIMAGE_LOG", argLog.toUtf8());
		u->setInCall(true);
		QVERIFY(!u->restart(true));
		u->setInCall(false);
		QSignalSpy quit(u.get(), &Updater::quitRequested);
		QVERIFY(u->restart(true));
		QCOMPARE(quit.size(), 1);
		QTRY_VERIFY(QFileInfo(argLog).size() > 0);
		QFile args(argLog);
		QVERIFY(args.open(QIODevice::ReadOnly));
		QCOMPARE(args.readAll(), QByteArray("--updated\n--minimized\n"));
	}

	void nightlyInstallRestartsAfterTheCall()
	{
		feed("0.1.93\t" + publish(goodPackage).toUtf8());
		auto u = make(config());
		u->setAutoInstall(true);
		QSignalSpy offered(u.get(), &Updater::offered);
		QSignalSpy restart(u.get(), &Updater::autoRestartWanted);
		QSignalSpy log(u.get(), &Updater::log);
		u->check(QStringLiteral("nightly"));
		/* The call starts while it downloads. */
		QTRY_COMPARE(u->state(), QStringLiteral("downloading"));
		u->setInCall(true);
		waitDone(*u);
		QCOMPARE(u->state(), QStringLiteral("ready"));
		QVERIFY(!u->offering());
		QCOMPARE(offered.size(), 0);
		QCOMPARE(restart.size(), 0);
		bool tonight = false;
		for (const auto &a : log)
			tonight |= a.at(0).toString() == QLatin1String("update: 0.1.93 installs tonight");
		QVERIFY(tonight);
		u->setInCall(false);
		QCOMPARE(restart.size(), 1);
	}

	void installDuringACallDownloadsNothing()
	{
		feed("0.1.93\t" + publish(goodPackage).toUtf8());
		auto u = make(config());
		checkNow(*u);
		u->setInCall(true);
		const int requests = server->requests().size();
		u->install();
		QCOMPARE(u->state(), QStringLiteral("available"));
		QCOMPARE(server->requests().size(), requests);
		QSignalSpy offered(u.get(), &Updater::offered);
		u->setInCall(false);
		QCOMPARE(offered.size(), 1);
	}
};

QTTESTS_MAIN(TstUpdater)
#include "tst_updater.moc"
