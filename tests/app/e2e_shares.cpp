/**
 * @file e2e_shares.cpp  Photo links with the real core against the provider
 * fake: a picture made into a link, its thumbnail in the list, turned off.
 *
 * Started by tests/integration/test_shares_e2e.py, which runs the provider
 * fake, stores a device identity the fake knows in the core's data folder
 * and sets OR_PROV_URL and the folders (HOME, XDG_*); the local settings
 * say "managed", so the bridge starts provisioning itself.
 */
#include "bridge/CoreBridge.h"
#include "objects/Shares.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr int kWait = 20000;

QVariantMap rowOf(const Shares &s, const QString &url)
{
	for (const QVariant &v : s.links())
		if (v.toMap().value(QStringLiteral("url")).toString() == url)
			return v.toMap();
	return {};
}

}

class E2eShares : public QObject
{
	Q_OBJECT

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
	}

	void createListTurnOff()
	{
		const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
		const QString conf = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
				     QStringLiteral("/or-kiv.conf");
		CoreBridge b;
		b.loadLanguage();
		QVERIFY(b.startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b.provState() == QLatin1String("active"), kWait);

		Shares shares(&b, conf, data);
		QSignalSpy ready(&shares, &Shares::linkReady);
		QSignalSpy notice(&shares, &Shares::notice);
		const QString pic = data + QStringLiteral("/../beach.jpg");
		QImage img(4000, 3000, QImage::Format_RGB32);
		img.fill(Qt::darkYellow);
		QVERIFY(img.save(pic, "JPEG", 90));

		shares.create({QUrl::fromLocalFile(pic)}, QStringLiteral("days"), true);
		QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, kWait);
		const QString url = ready[0][0].toString();
		QCOMPARE(shares.mine(), QStringList({url}));
		QCOMPARE(shares.making(), 0);
		QCOMPARE(shares.lastMode(), QStringLiteral("days"));

		/* the thumbnail is made on the pool; the next list shows it */
		const QString thumbs = data + QStringLiteral("/share-thumbs");
		QTRY_COMPARE_WITH_TIMEOUT(QDir(thumbs).entryList(QDir::Files).size(), 1, kWait);
		QThreadPool::globalInstance()->waitForDone();
		shares.refresh();
		QTRY_VERIFY_WITH_TIMEOUT(!shares.listing(), kWait);
		QVariantMap row = rowOf(shares, url);
		QVERIFY(row.value(QStringLiteral("live")).toBool());
		/* the provider's expiry is the link's end, as the links dialog reads it */
		QCOMPARE(row.value(QStringLiteral("ends_at")).toLongLong(), 1900000000LL);
		const QString thumb = QUrl(row.value(QStringLiteral("thumb")).toString()).toLocalFile();
		QCOMPARE(QImage(thumb).size(), QSize(213, 160));

		shares.turnOffUrl(url);
		QTRY_COMPARE_WITH_TIMEOUT(notice.size(), 1, kWait);
		QCOMPARE(notice[0][0].toString(), QStringLiteral("The link is off: the photo is no longer online."));
		QCOMPARE(rowOf(shares, url).value(QStringLiteral("state")).toString(), QStringLiteral("off"));
		QVERIFY(!QFileInfo::exists(thumb));
		QVERIFY(shares.mine().isEmpty());
		b.stopCore();
	}
};

QTEST_MAIN(E2eShares)
#include "e2e_shares.moc"
