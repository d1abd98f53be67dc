/**
 * @file MmsPicture.cpp  Pictures made small enough for a picture message
 */
#include "MmsPicture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace {

bool keptAsIs(const QByteArray &format)
{
	return format == "jpeg" || format == "jpg" || format == "png";
}

/* JPEG at the first quality whose result fits, else the last one tried. */
QByteArray encodeJpeg(const QImage &image)
{
	QByteArray out;
	for (const int quality : {85, 75, 65, 55, 45}) {
		out.clear();
		QBuffer buf(&out);
		buf.open(QIODevice::WriteOnly);
		if (!image.save(&buf, "JPEG", quality))
			return QByteArray();
		if (out.size() <= kMmsPictureBytes)
			break;
	}
	return out;
}

}

QString prepareMmsPicture(const QString &path)
{
	QImageReader reader(path);
	const QByteArray format = reader.format().toLower();
	if (format.isEmpty() || format == "gif")
		return path;

	/* Decoded pictures come out upright whatever the camera recorded. */
	reader.setAutoTransform(true);
	const QSize size = reader.size();
	const QFileInfo info(path);
	if (info.size() <= kMmsPictureBytes && size.isValid() &&
	    qMax(size.width(), size.height()) <= kMmsPictureSide && keptAsIs(format))
		return path;

	/* A JPEG decoder scales while it decodes: far less work for a camera
	 * picture than decoding it whole on the GUI thread. */
	if (size.isValid() && qMax(size.width(), size.height()) > kMmsPictureSide)
		reader.setScaledSize(size.scaled(kMmsPictureSide, kMmsPictureSide, Qt::KeepAspectRatio));
	QImage image = reader.read();
	if (image.isNull())
		return path;
	if (qMax(image.width(), image.height()) > kMmsPictureSide)
		image = image.scaled(kMmsPictureSide, kMmsPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
	if (image.hasAlphaChannel()) {
		QImage flat(image.size(), QImage::Format_RGB32);
		flat.fill(Qt::white);
		QPainter painter(&flat);
		painter.drawImage(0, 0, image);
		painter.end();
		image = flat;
	}
	const QByteArray jpeg = encodeJpeg(image);
	if (jpeg.isEmpty())
		return path;

	const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/mms");
	if (!QDir().mkpath(dir))
		return path;
	const QString out = dir + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') +
			    QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".jpg");
	QSaveFile file(out);
	if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit())
		return path;
	return out;
}
