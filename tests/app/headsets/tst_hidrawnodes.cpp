/**
 * @file tst_hidrawnodes.cpp  Listing hidraw nodes in a test folder: sysfs
 * first, the stand-in files of a pty node after, number order, names made
 * safe for the log.
 */
#include "headsets/HidrawNodes.h"
#include "qt_tests.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

class TstHidrawNodes : public QObject
{
	Q_OBJECT

	QTemporaryDir dir;

	void write(const QString &rel, const QByteArray &data)
	{
		const QString path = dir.path() + QLatin1Char('/') + rel;
		QVERIFY(QDir().mkpath(QFileInfo(path).path()));
		QFile f(path);
		QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
		f.write(data);
	}

	const QByteArray desc1 = QByteArray::fromHex("050b0905a101c0");
	const QByteArray desc2 = QByteArray::fromHex("050c0901a101c0");

private slots:
	void listing()
	{
		// hidraw0: sysfs has it all; its stand-in files are not read.
		write(QStringLiteral("hidraw0"), QByteArray());
		write(QStringLiteral("sys/hidraw0/device/report_descriptor"), desc1);
		write(QStringLiteral("sys/hidraw0/device/uevent"),
		      "DRIVER=hid-generic\nHID_ID=0003:00000B0E:0000245E\n"
		      "HID_NAME=GN\x1b[2J Jabra\tEvolve2 \xe2\x80\xa8" "65\nHID_PHYS=usb-0000:00:14.0-1/input3\n");
		write(QStringLiteral("hidraw0.descriptor"), desc2);
		write(QStringLiteral("hidraw0.name"), "wrong");

		// hidraw2: a pty, as the tests use for a headset; no sysfs.
		int master = -1, slave = -1;
		QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
		const QString pts = QString::fromLocal8Bit(ttyname(slave));
		QVERIFY(QFile::link(pts, dir.path() + QStringLiteral("/hidraw2")));
		write(QStringLiteral("hidraw2.descriptor"), desc2);
		write(QStringLiteral("hidraw2.name"), "Desk\rPhone\n");

		// hidraw10: nothing describes it.
		write(QStringLiteral("hidraw10"), QByteArray());

		// Not nodes.
		for (const char *other : {"hidraw", "hidrawX", "event3", "hidraw7.descriptor"})
			write(QString::fromLatin1(other), QByteArray());

		const QList<HidrawNode> nodes = listHidrawNodes(dir.path());
		::close(master);
		::close(slave);

		QCOMPARE(nodes.size(), 3);
		QCOMPARE(nodes.at(0).path, dir.path() + QStringLiteral("/hidraw0"));
		QCOMPARE(nodes.at(0).descriptor, desc1);
		QCOMPARE(nodes.at(0).name, QStringLiteral("GN[2J JabraEvolve2 65"));
		QCOMPARE(nodes.at(0).vendor, quint16(0x0b0e));
		QCOMPARE(nodes.at(0).product, quint16(0x245e));

		QCOMPARE(nodes.at(1).path, dir.path() + QStringLiteral("/hidraw2"));
		QCOMPARE(nodes.at(1).descriptor, desc2);
		QCOMPARE(nodes.at(1).name, QStringLiteral("DeskPhone"));
		QCOMPARE(nodes.at(1).vendor, quint16(0));

		QCOMPARE(nodes.at(2).path, dir.path() + QStringLiteral("/hidraw10"));
		QVERIFY(nodes.at(2).descriptor.isEmpty());
		QVERIFY(nodes.at(2).name.isEmpty());
	}

	/* A node the user may not open still describes itself through its
	 * stand-in files, so that it can be shown as lacking access. */
	void lockedNode()
	{
		write(QStringLiteral("hidraw4"), QByteArray());
		QVERIFY(QFile::setPermissions(dir.path() + QStringLiteral("/hidraw4"), QFileDevice::Permissions()));
		write(QStringLiteral("hidraw4.descriptor"), desc1);
		write(QStringLiteral("hidraw4.name"), "Locked");
		const QList<HidrawNode> nodes = listHidrawNodes(dir.path());
		QCOMPARE(nodes.size(), 1);
		QCOMPARE(nodes.first().descriptor, desc1);
		QCOMPARE(nodes.first().name, QStringLiteral("Locked"));
	}

	/* An oversized descriptor arrives one byte over the bound, never cut
	 * to a size the parser would accept. */
	void oversized()
	{
		write(QStringLiteral("hidraw1"), QByteArray());
		write(QStringLiteral("sys/hidraw1/device/report_descriptor"), QByteArray(10000, '\0'));
		const QList<HidrawNode> nodes = listHidrawNodes(dir.path());
		QCOMPARE(nodes.size(), 1);
		QCOMPARE(nodes.first().descriptor.size(), 4097);
	}

	void cleanup()
	{
		QDir d(dir.path());
		d.removeRecursively();
		QVERIFY(QDir().mkpath(dir.path()));
	}
};

QTTESTS_GUILESS_MAIN(TstHidrawNodes)
#include "tst_hidrawnodes.moc"
