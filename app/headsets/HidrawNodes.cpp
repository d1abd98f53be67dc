/**
 * @file HidrawNodes.cpp  Listing the hidraw nodes and what each says of itself
 */
#include "HidrawNodes.h"

#include "HidDescriptor.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

/* At most @p limit bytes of a file; empty when it cannot be read. */
QByteArray readSmall(const QString &path, qint64 limit)
{
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly))
		return QByteArray();
	return f.read(limit);
}

/* "HID_ID=0003:00000B0E:0000245E" and "HID_NAME=..." of a sysfs uevent. */
void readUevent(const QByteArray &text, HidrawNode *node)
{
	for (const QByteArray &line : text.split('\n')) {
		if (line.startsWith("HID_NAME=")) {
			node->name = hidSafeName(QString::fromUtf8(line.mid(9)));
		} else if (line.startsWith("HID_ID=")) {
			const QList<QByteArray> parts = line.mid(7).split(':');
			if (parts.size() == 3) {
				node->vendor = quint16(parts.at(1).toUInt(nullptr, 16));
				node->product = quint16(parts.at(2).toUInt(nullptr, 16));
			}
		}
	}
}

/* The descriptor, name and ids from the ioctls of the open node.
 * @return 0, or the errno of the first ioctl that failed */
int readIoctls(int fd, HidrawNode *node)
{
	int size = 0;
	if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0)
		return errno;
	hidraw_report_descriptor desc{};
	desc.size = quint32(std::clamp(size, 0, HID_MAX_DESCRIPTOR_SIZE));
	if (ioctl(fd, HIDIOCGRDESC, &desc) < 0)
		return errno;
	node->descriptor = QByteArray(reinterpret_cast<const char *>(desc.value),
				      qsizetype(desc.size));
	char name[256] = {};
	if (ioctl(fd, HIDIOCGRAWNAME(sizeof(name) - 1), name) >= 0)
		node->name = hidSafeName(QString::fromUtf8(name));
	hidraw_devinfo info{};
	if (ioctl(fd, HIDIOCGRAWINFO, &info) >= 0) {
		node->vendor = quint16(info.vendor);
		node->product = quint16(info.product);
	}
	return 0;
}

HidrawNode describe(const QString &dir, const QString &sys, const QString &base, bool testDir)
{
	HidrawNode node;
	node.path = dir + QLatin1Char('/') + base;
	const QString dev = sys + QLatin1Char('/') + base + QStringLiteral("/device/");
	// One byte over the bound, so that the parser sees an oversized
	// descriptor as such rather than a cut one.
	node.descriptor = readSmall(dev + QStringLiteral("report_descriptor"), HidMaxDescriptor + 1);
	readUevent(readSmall(dev + QStringLiteral("uevent"), 16384), &node);
	if (!node.descriptor.isEmpty())
		return node;

	int err = EACCES;
	const int fd = ::open(QFile::encodeName(node.path).constData(), hidrawOpenFlags());
	if (fd >= 0) {
		err = readIoctls(fd, &node);
		::close(fd);
	} else {
		err = errno;
	}
	// Stand-ins for test nodes only: a pty has no hidraw ioctls.
	if (testDir && err != 0) {
		node.descriptor = readSmall(node.path + QStringLiteral(".descriptor"), HidMaxDescriptor + 1);
		const QByteArray name = readSmall(node.path + QStringLiteral(".name"), 1024);
		if (!name.isEmpty())
			node.name = hidSafeName(QString::fromUtf8(name).trimmed());
	}
	return node;
}

} // namespace

int hidrawOpenFlags()
{
	return O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
}

QList<HidrawNode> listHidrawNodes(const QString &dir)
{
	const bool testDir = !dir.isEmpty();
	const QString nodes = testDir ? dir : QStringLiteral("/dev");
	const QString sys = testDir ? dir + QStringLiteral("/sys") : QStringLiteral("/sys/class/hidraw");
	static const QRegularExpression pattern(QStringLiteral("^hidraw([0-9]{1,6})$"));

	QList<std::pair<int, QString>> found;
	const QStringList entries = QDir(nodes).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
	for (const QString &e : entries) {
		const auto m = pattern.match(e);
		if (m.hasMatch())
			found.append({m.captured(1).toInt(), e});
	}
	std::sort(found.begin(), found.end());
	QList<HidrawNode> out;
	for (const auto &f : std::as_const(found))
		out.append(describe(nodes, sys, f.second, testDir));
	return out;
}

QString hidSafeName(const QString &text)
{
	QString out;
	for (QChar c : text) {
		switch (c.category()) {
		case QChar::Other_Control:
		case QChar::Other_Format:
		case QChar::Separator_Line:
		case QChar::Separator_Paragraph:
			continue;
		default:
			out.append(c);
		}
	}
	return out.trimmed();
}
