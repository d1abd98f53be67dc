/**
 * @file HidrawNodes.h  Listing the hidraw nodes and what each says of itself
 *
 * For every "hidrawN" of the node folder the report descriptor, the product
 * name and the ids come from sysfs when it has them (report_descriptor and
 * uevent under <sys>/hidrawN/device), else from the hidraw ioctls on the
 * node. In a test folder (ORKIV_HIDRAW_DIR) the sysfs tree is "<dir>/sys",
 * and a node that is a pty rather than hidraw (the ioctls fail with ENOTTY)
 * or that cannot be opened describes itself through the files
 * "hidrawN.descriptor" and "hidrawN.name" beside it.
 *
 * GUI thread: reads small files and issues ioctls, nothing that blocks.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct HidrawNode {
	QString path;           // the node, e.g. /dev/hidraw3
	QString name;           // product name, control characters removed
	quint16 vendor = 0;
	quint16 product = 0;
	QByteArray descriptor;  // empty when nothing gave one
};

/* The flags every hidraw node is opened with. */
int hidrawOpenFlags();

/**
 * List the hidraw nodes of a folder in node number order.
 *
 * @param dir     The node folder: ORKIV_HIDRAW_DIR, or empty for /dev
 * @return One entry per "hidrawN", described as far as it could be
 */
QList<HidrawNode> listHidrawNodes(const QString &dir);

/* @p text without control and format characters, so a device cannot break
 * or forge log lines with its name. */
QString hidSafeName(const QString &text);
