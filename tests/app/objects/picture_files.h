/**
 * @file picture_files.h  Picture files for the attachment pictures' tests
 * and benchmark: PNG chunks, PNGs padded to a size with a private chunk or
 * carrying compressed text, PNGs of any colour type and depth, progressive
 * JPEGs, JPEGs whose last scan is repeated or with a segment put in between,
 * GIFs whose coded data is plain or codes far more than the frame, and
 * lossless WebPs;
 * and files each made to take a decoder's whole time: a 1 x 1 PNG whose
 * image data inflates to gigabytes, PNGs of many chunks, JPEGs of many
 * comments
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <QList>
#include <QPair>

#include <zlib.h>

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

/* A picture of noise, which no encoder can make small */
inline QImage noise(int w, int h)
{
	QImage img(w, h, QImage::Format_RGB32);
	quint32 x = 12345;
	for (int y = 0; y < h; y++) {
		QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
		for (int i = 0; i < w; i++) {
			x = x * 1664525u + 1013904223u;
			line[i] = x >> 8;
		}
	}
	return img;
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

/** @return @p img as a lossless WebP */
inline QByteArray losslessWebp(const QImage &img)
{
	QByteArray out;
	QBuffer buf(&out);
	buf.open(QIODevice::WriteOnly);
	QImageWriter w(&buf, "webp");
	w.setQuality(100);   // lossless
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

/** @return The zlib stream of @p data (what a PNG's IDAT, zTXt and iCCP carry) */
inline QByteArray zlibStream(const QByteArray &data)
{
	return qCompress(data, 9).mid(4);   // without Qt's length prefix
}

/**
 * A PNG of @p w x @p h blank pixels of colour type @p colour and @p depth,
 * optionally interlaced, with a tRNS chunk when @p trns is given, and
 * @p before and @p after put before and after its image data
 */
inline QByteArray rawPng(quint32 w, quint32 h, int depth, int colour, bool interlaced,
			 const QByteArray &trns = QByteArray(), const QByteArray &before = QByteArray(),
			 const QByteArray &after = QByteArray())
{
	QByteArray ihdr(13, '\0');
	qToBigEndian<quint32>(w, ihdr.data());
	qToBigEndian<quint32>(h, ihdr.data() + 4);
	ihdr[8] = char(depth);
	ihdr[9] = char(colour);
	ihdr[12] = interlaced ? 1 : 0;
	const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
	const auto rows = [&](quint32 pw, quint32 ph) {
		const qsizetype rowBytes = (qsizetype(pw) * channels * depth + 7) / 8;
		return pw && ph ? QByteArray(1 + rowBytes, '\0').repeated(ph) : QByteArray();
	};
	QByteArray raw;
	if (!interlaced) {
		raw = rows(w, h);
	}
	else {
		// the seven passes of Adam7: first column and row, steps
		static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
					       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
		for (const auto &p : pass) {
			const quint32 pw = w > quint32(p[0]) ? (w - p[0] + p[2] - 1) / p[2] : 0;
			const quint32 ph = h > quint32(p[1]) ? (h - p[1] + p[3] - 1) / p[3] : 0;
			raw += rows(pw, ph);
		}
	}
	QByteArray out = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
	if (colour == 3)
		out += pngChunk("PLTE", QByteArray(3 * (1 << qMin(depth, 8)), '\x40'));
	if (!trns.isNull())
		out += pngChunk("tRNS", trns);
	return out + before + pngChunk("IDAT", zlibStream(raw)) + after + pngChunk("IEND", QByteArray());
}

/** @return @p count zTXt chunks whose text each inflates to @p inflated bytes */
inline QByteArray ztxtChunks(int count, qsizetype inflated)
{
	return pngChunk("zTXt", QByteArray("Comment\0\0", 9) + zlibStream(QByteArray(inflated, ' '))).repeated(count);
}

/** @return @p jpeg with @p segment put right after the data of its first scan */
inline QByteArray afterFirstScan(const QByteArray &jpeg, const QByteArray &segment)
{
	const qsizetype second = jpeg.indexOf(QByteArray("\xff\xda", 2), jpeg.indexOf(QByteArray("\xff\xda", 2)) + 2);
	return jpeg.left(second) + segment + jpeg.mid(second);
}

/** @return @p jpeg with @p segment put right before its frame header */
inline QByteArray beforeFrame(const QByteArray &jpeg, const QByteArray &segment)
{
	for (qsizetype at = 2; at + 1 < jpeg.size(); at++) {
		const uchar m = uchar(jpeg[at + 1]);
		if (uchar(jpeg[at]) == 0xff && (m == 0xc0 || m == 0xc1 || m == 0xc2))
			return jpeg.left(at) + segment + jpeg.mid(at);
	}
	return jpeg;
}

/* LZW codes of a GIF frame, packed least significant bit first */
struct GifCodes
{
	QByteArray bytes;
	quint32 acc = 0;
	int bits = 0;

	void put(int code, int size)
	{
		acc |= quint32(code) << bits;
		bits += size;
		while (bits >= 8) {
			bytes.append(char(acc & 0xff));
			acc >>= 8;
			bits -= 8;
		}
	}

	QByteArray done()
	{
		if (bits)
			bytes.append(char(acc & 0xff));
		bits = 0;
		return bytes;
	}
};

/**
 * A GIF of a @p screen logical screen holding one frame of @p frame, with a
 * palette of 2^@p minCode colours and the LZW data @p data
 */
inline QByteArray gifFile(QSize screen, QSize frame, int minCode, const QByteArray &data)
{
	QByteArray out("GIF89a");
	const auto u16 = [&out](int v) {
		out.append(char(v & 0xff));
		out.append(char(v >> 8 & 0xff));
	};
	u16(screen.width());
	u16(screen.height());
	out.append(char(0xf0 | (minCode - 1)));   // a global palette of 2^minCode colours
	out.append('\0');
	out.append('\0');
	for (int i = 0; i < 3 << minCode; i++)
		out.append(char(i * 37));
	out.append(',');
	u16(0);
	u16(0);
	u16(frame.width());
	u16(frame.height());
	out.append('\0');
	out.append(char(minCode));
	for (qsizetype at = 0; at < data.size(); at += 255) {
		const QByteArray block = data.mid(at, 255);
		out.append(char(block.size()));
		out.append(block);
	}
	out.append('\0');
	out.append(';');
	return out;
}

/* A GIF frame's data coding @p pixels one code each, with a clear code
   before the table grows past the first code size: what an encoder that
   does not compress writes */
inline QByteArray gifPlainData(qint64 pixels, int minCode = 8)
{
	const int clear = 1 << minCode, size = minCode + 1;
	GifCodes c;
	c.put(clear, size);
	int since = 0;   // codes since the last clear: cleared again before codes widen
	for (qint64 i = 0; i < pixels; i++) {
		if (since == clear - 3) {
			c.put(clear, size);
			since = 0;
		}
		c.put(int((i * 7 + i / 97) % clear), size);
		since++;
	}
	c.put(clear + 1, size);
	return c.done();
}

/* A GIF frame's data of about @p bytes that codes ever longer runs of one
   colour, up to the longest string the table holds, then that string
   again and again: each 12-bit code is about 4,000 pixels */
inline QByteArray gifBombData(qint64 bytes, int minCode = 2)
{
	const int clear = 1 << minCode;
	int next = clear + 2, size = minCode + 1;
	GifCodes c;
	c.put(clear, size);
	c.put(0, size);
	while (c.bytes.size() < bytes) {
		if (next < 4096) {
			c.put(next++, size);
			if (next == 1 << size && size < 12)
				size++;
		}
		else {
			c.put(4095, 12);
		}
	}
	c.put(clear + 1, size);
	return c.done();
}

/** @return A @p side x @p side GIF whose data of about @p bytes codes far more than its pixels */
inline QByteArray gifBomb(qint64 bytes, int side = 16)
{
	return gifFile(QSize(side, side), QSize(side, side), 2, gifBombData(bytes));
}

/**
 * A 1 x 1 RGB PNG of about @p fileBytes whose image data inflates to about
 * a thousand times that: blocks of zeros, each flushed to a byte boundary
 * with the dictionary reset, so that one block repeated is a valid stream
 */
inline QByteArray inflateBombPng(qint64 fileBytes)
{
	z_stream z = {};
	deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);   // raw: the zlib header is ours
	QByteArray zeros(1 << 20, '\0');
	QByteArray block(1 << 16, '\0');
	z.next_in = reinterpret_cast<Bytef *>(zeros.data());
	z.avail_in = uInt(zeros.size());
	z.next_out = reinterpret_cast<Bytef *>(block.data());
	z.avail_out = uInt(block.size());
	deflate(&z, Z_FULL_FLUSH);
	block.resize(block.size() - qsizetype(z.avail_out));
	deflateEnd(&z);
	const QByteArray head("\x78\xda", 2);   // the zlib header; the first block has no history to refer to
	QByteArray data = head + block.repeated(qMax<qint64>(1, (fileBytes - 64) / block.size()));
	data += QByteArray("\x03\x00", 2);      // an empty last block
	data += QByteArray(4, '\0');            // the checksum, never reached
	QByteArray ihdr(13, '\0');
	qToBigEndian<quint32>(1, ihdr.data());
	qToBigEndian<quint32>(1, ihdr.data() + 4);
	ihdr[8] = 8;
	ihdr[9] = 2;
	return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", data) +
	       pngChunk("IEND", QByteArray());
}

/** @return @p count tEXt chunks of one letter's keyword and no text */
inline QByteArray textChunks(int count)
{
	return pngChunk("tEXt", QByteArray("a\0", 2)).repeated(count);
}

/** @return @p png with all of its image data cut into pieces of @p piece bytes, one chunk each, where its
 *  first image data chunk was */
inline QByteArray pngInPieces(const QByteArray &png, int piece)
{
	QByteArray data, before, after;
	for (qsizetype at = 8; at + 12 <= png.size();) {
		const quint32 len = qFromBigEndian<quint32>(png.constData() + at);
		const QByteArray whole = png.mid(at, 12 + len);
		if (png.mid(at + 4, 4) == "IDAT")
			data += png.mid(at + 8, len);
		else
			(data.isEmpty() ? before : after) += whole;
		at += 12 + len;
	}
	QByteArray out = png.left(8) + before;
	for (qsizetype i = 0; i < data.size(); i += piece)
		out += pngChunk("IDAT", data.mid(i, piece));
	return out + after;
}

/** @return @p jpeg with @p count empty comments (each of length 2) before its frame header */
inline QByteArray withComments(const QByteArray &jpeg, int count)
{
	return beforeFrame(jpeg, QByteArray("\xff\xfe\x00\x02", 4).repeated(count));
}
