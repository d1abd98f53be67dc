/**
 * @file PictureHeader.cpp  What a picture's headers promise before any pixel
 *                          is decoded
 */
#include "PictureHeader.h"

#include <cstring>

namespace {

enum {
	M_SOF0 = 0xc0,
	M_DHT = 0xc4,
	M_JPG = 0xc8,
	M_DAC = 0xcc,
	M_RST0 = 0xd0,
	M_RST7 = 0xd7,
	M_SOI = 0xd8,
	M_EOI = 0xd9,
	M_SOS = 0xda,
	M_TEM = 0x01,
	MAX_COMPONENTS = 10,   // the decoder refuses frames with more
	BLOCK_BYTES = 64 * 2,  // one 8 x 8 block of 16-bit coefficients
};

struct Component
{
	int id = 0;
	qint64 blocks = 0;   // its blocks over the whole picture, padded to its sampling
};

bool isFrame(int m)
{
	// SOF0-3, 5-7, 9-11, 13-15; DHT, JPG and DAC sit in the same range
	return m >= M_SOF0 && m <= 0xcf && m != M_DHT && m != M_JPG && m != M_DAC;
}

int be16(const uchar *p)
{
	return p[0] << 8 | p[1];
}

qint64 ceilDiv(qint64 a, qint64 b)
{
	return (a + b - 1) / b;
}

/* The frame header's size and components, each with its count of blocks as
   the decoder sizes its stores */
void readFrame(const uchar *seg, qsizetype len, int marker, JpegLayout *out, Component *comps)
{
	if (len < 6)
		return;
	out->frame = true;
	out->progressive = (marker & 3) == 2;
	out->height = be16(seg + 1);
	out->width = be16(seg + 3);
	const int n = qMin<int>(seg[5], qMin<qsizetype>(MAX_COMPONENTS, (len - 6) / 3));
	out->components = n;
	int maxH = 1, maxV = 1;
	for (int i = 0; i < n; i++) {
		maxH = qMax(maxH, seg[6 + 3 * i + 1] >> 4);
		maxV = qMax(maxV, seg[6 + 3 * i + 1] & 15);
	}
	for (int i = 0; i < n; i++) {
		const uchar *c = seg + 6 + 3 * i;
		const int h = qMax(1, c[1] >> 4), v = qMax(1, c[1] & 15);
		const qint64 across = ceilDiv(ceilDiv((qint64)out->width * h, maxH), 8);
		const qint64 down = ceilDiv(ceilDiv((qint64)out->height * v, maxV), 8);
		comps[i].id = c[0];
		comps[i].blocks = ceilDiv(across, h) * h * (ceilDiv(down, v) * v);
	}
}

/* Past a scan's coded data: up to the first marker that is neither a
   stuffed zero nor a restart marker (those belong to the data) */
qsizetype skipCodedData(const uchar *b, qsizetype pos, qsizetype n)
{
	while (pos < n) {
		const void *ff = memchr(b + pos, 0xff, n - pos);
		if (!ff)
			return n;
		const qsizetype at = static_cast<const uchar *>(ff) - b;
		qsizetype q = at + 1;
		while (q < n && b[q] == 0xff)
			q++;
		if (q >= n)
			return n;
		if (b[q] != 0 && (b[q] < M_RST0 || b[q] > M_RST7))
			return at;
		pos = q + 1;
	}
	return n;
}

}

JpegLayout jpegLayout(const QByteArray &bytes)
{
	JpegLayout out;
	const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
	const qsizetype n = bytes.size();
	if (n < 2 || b[0] != 0xff || b[1] != M_SOI)
		return out;

	Component comps[MAX_COMPONENTS];
	qsizetype pos = 2;
	for (;;) {
		// The next marker: stray bytes, fill bytes and stuffed zeros
		// between segments are skipped, as the decoder does.
		while (pos < n && b[pos] != 0xff)
			pos++;
		while (pos < n && b[pos] == 0xff)
			pos++;
		if (pos >= n)
			break;
		const int m = b[pos++];
		if (m == 0 || m == M_TEM || (m >= M_RST0 && m <= M_RST7))
			continue;
		if (m == M_EOI || m == M_SOI || pos + 2 > n)
			break;
		const int len = be16(b + pos);
		if (len < 2)
			break;
		const uchar *seg = b + pos + 2;
		const qsizetype segLen = qMin<qsizetype>(len - 2, n - pos - 2);
		pos += len;

		if (isFrame(m) && !out.frame) {
			readFrame(seg, segLen, m, &out, comps);
		}
		else if (m == M_SOS) {
			out.scans++;
			const int ns = segLen > 0 ? qMin<qsizetype>(seg[0], (segLen - 1) / 2) : 0;
			for (int i = 0; i < ns; i++) {
				for (int k = 0; k < out.components; k++) {
					if (comps[k].id == seg[1 + 2 * i]) {
						out.scanBlocks += comps[k].blocks;
						break;
					}
				}
			}
			pos = skipCodedData(b, pos, n);
		}
	}

	// A single scan is decoded as it streams in; a progressive file, or
	// one whose components come in separate scans, is kept whole as
	// coefficients until its last scan.
	if (out.progressive || out.scans > 1) {
		for (int k = 0; k < out.components; k++)
			out.coefficientBytes += comps[k].blocks * BLOCK_BYTES;
	}
	return out;
}

bool pngInterlaced(const QByteArray &bytes)
{
	// signature (8), IHDR's length and kind (8), then width, height,
	// depth, colour, compression, filter, interlace
	return bytes.size() > 28 && bytes.mid(12, 4) == "IHDR" && bytes.at(28) != 0;
}
