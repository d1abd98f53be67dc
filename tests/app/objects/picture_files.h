/**
 * @file picture_files.h  Picture files for the attachment pictures' tests
 * and benchmark: PNG chunks, PNGs padded to a size with a private chunk,
 * progressive JPEGs, and JPEGs whose last scan is repeated
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

inline quint32 pngCrc(const QByteArray &data)
{
	quint32 c = 0xffffffffu;
	for (char ch : data) {
		c ^= (quint8)ch;
		for (int k = 0; k < 8; k++)
			c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
	}
	return c ^ 0xffffffffu;
}

inline QByteArray pngChunk(const char *kind, const QByteArray &data)
{
	QByteArray out(4, '\0');
	qToBigEndian<quint32>(data.size(), out.data());
	const QByteArray body = QByteArray(kind) + data;
	QByteArray crc(4, '\0');
	qToBigEndian<quint32>(pngCrc(body), crc.data());
	return out + body + crc;
}

inline QByteArray encodePicture(const QImage &img, const char *format, bool progressive = false)
{
	QByteArray out;
	QBuffer buf(&out);
	buf.open(QIODevice::WriteOnly);
	QImageWriter w(&buf, format);
	w.setProgressiveScanWrite(progressive);
	w.write(img);
	return out;
}

/** @return A valid PNG of @p img, padded to @p total bytes by a private chunk before its end */
inline QByteArray paddedPng(const QImage &img, qint64 total)
{
	const QByteArray png = encodePicture(img, "png");
	const qsizetype iend = png.size() - 12;
	return png.left(iend) + pngChunk("prVt", QByteArray(total - png.size() - 12, 'p')) + png.mid(iend);
}

/** @return @p jpeg with its last scan there @p times in all */
inline QByteArray repeatLastScan(const QByteArray &jpeg, int times)
{
	const qsizetype sos = jpeg.lastIndexOf(QByteArray("\xff\xda", 2));
	const qsizetype eoi = jpeg.size() - 2;
	return jpeg.left(sos) + jpeg.mid(sos, eoi - sos).repeated(times) + jpeg.mid(eoi);
}
