/**
 * @file tst_realcore.cpp  CoreBridge with the real core: the core starts,
 * reports "core.ready", and writes its log where the bridge points it.
 */
#include "bridge/CoreBridge.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TstRealCore : public QObject
{
	Q_OBJECT

	QTemporaryDir home;

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
		qputenv("HOME", home.path().toUtf8());
		qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
		qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
		/* No sound card, no network watcher, loopback SIP only. */
		qputenv("ORKIV_AUDIO_DRIVER", "null");
		qputenv("ORKIV_SIP_LISTEN", "127.0.0.1:0");
		qputenv("ORKIV_NET_INTERFACE", "lo");
	}

	void startsAndReportsReady()
	{
		CoreBridge bridge;
		QSignalSpy ready(&bridge, &CoreBridge::readyChanged);
		QVERIFY(bridge.startCore());
		QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 15000);
		QVERIFY(bridge.ready());

		const QString coreLog =
			QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs/core.log");
		QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(coreLog), 15000);

		/* Settings arrive through the start-up batch. */
		QTRY_VERIFY_WITH_TIMEOUT(!bridge.settings().isEmpty(), 15000);

		bridge.stopCore();
		QVERIFY(!bridge.coreRunning());
		QVERIFY(!bridge.ready());
		QCOMPARE(bridge.sendCommand(QStringLiteral("settings.list")), -1);
	}
};

QTEST_MAIN(TstRealCore)
#include "tst_realcore.moc"
