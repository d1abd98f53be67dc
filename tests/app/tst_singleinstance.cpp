/**
 * @file tst_singleinstance.cpp  The single-instance name, lines and server.
 */
#include "SingleInstance.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

class TstSingleInstance : public QObject
{
	Q_OBJECT

	static bool send(const QString &name, const QByteArray &raw)
	{
		QLocalSocket s;
		s.connectToServer(name);
		if (!s.waitForConnected(1000))
			return false;
		s.write(raw);
		s.waitForBytesWritten(1000);
		s.disconnectFromServer();
		return true;
	}

private slots:
	void nameFollowsUserAndFolder()
	{
		qputenv("USER", "alice");
		const QString a = instanceServerName(QStringLiteral("/home/alice/.config/or-kiv"));
		QVERIFY(QRegularExpression(QStringLiteral("^or-kiv-alice-[0-9a-f]{12}$")).match(a).hasMatch());
		QVERIFY(a != instanceServerName(QStringLiteral("/other")));
		qunsetenv("USER");
		qputenv("USERNAME", "bob");
		QVERIFY(instanceServerName(QStringLiteral("/x")).startsWith(QStringLiteral("or-kiv-bob-")));
		qunsetenv("USERNAME");
		QVERIFY(instanceServerName(QStringLiteral("/x")).startsWith(QStringLiteral("or-kiv--")));
	}

	void handOverLine_data()
	{
		QTest::addColumn<bool>("diagnostics");
		QTest::addColumn<QString>("target");
		QTest::addColumn<QString>("line");
		QTest::newRow("nothing") << false << QString() << QStringLiteral("raise");
		QTest::newRow("number") << false << QStringLiteral("5551234") << QStringLiteral("dial 5551234");
		QTest::newRow("diagnostics wins") << true << QStringLiteral("5551234") << QStringLiteral("diagnostics");
		QTest::newRow("address unchanged") << false << QStringLiteral("sip:bob@example.net")
						  << QStringLiteral("dial sip:bob@example.net");
	}

	void handOverLine()
	{
		QFETCH(bool, diagnostics);
		QFETCH(QString, target);
		QFETCH(QString, line);
		QCOMPARE(instanceLine(diagnostics, target), line);
	}

	void serverActsOnLines()
	{
		const QString name = QStringLiteral("or-kiv-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
		SingleInstance instance;
		QVERIFY(instance.listen(name));
		/* A line can place a call: the socket is this user's alone. */
		const QFileInfo sock(instance.server()->fullServerName());
		QVERIFY(!(sock.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup)));

		QSignalSpy connected(&instance, &SingleInstance::connected);
		QSignalSpy dial(&instance, &SingleInstance::dialRequested);
		QSignalSpy diag(&instance, &SingleInstance::diagnosticsRequested);
		QVERIFY(signalRunningInstance(name, QStringLiteral("dial sip:bob@example.net")));
		QVERIFY(send(name, "  dial 5551234  \nDial 999\nraise\ndiagnostics\n"));
		QTRY_COMPARE(connected.size(), 2);
		QTRY_COMPARE(dial.size(), 2);
		QCOMPARE(dial.at(0).first().toString(), QStringLiteral("sip:bob@example.net"));
		QCOMPARE(dial.at(1).first().toString(), QStringLiteral("5551234"));
		QTRY_COMPARE(diag.size(), 1);

		/* Nobody listens on another name: no hand-over. */
		QVERIFY(!signalRunningInstance(name + QStringLiteral("-none"), QStringLiteral("raise")));
	}
};

QTEST_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
