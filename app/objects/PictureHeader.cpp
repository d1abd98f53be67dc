/**
 * @file PictureHeader.cpp  What a picture's headers promise before any pixel
 *                          is decoded
 */
#include "PictureHeader.h"

#include <cstring>
#include <memory>

#include <zlib.h>

namespace {

enum {
	M_SOF0 = 0xc0,
	M_SOF1 = 0xc1,
	M_SOF2 = 0xc2,
	M_DHT = 0xc4,
	M_SOF9 = 0xc9,
	M_SOF10 = 0xca,
	M_DAC = 0xcc,
	M_RST0 = 0xd0,
	M_RST7 = 0xd7,
	M_SOI = 0xd8,
	M_EOI = 0xd9,
	M_SOS = 0xda,
	M_DQT = 0xdb,
	M_DNL = 0xdc,
	M_DRI = 0xdd,
	M_APP0 = 0xe0,
	M_APP15 = 0xef,
	M_COM = 0xfe,
	M_TEM = 0x01,
	MAX_COMPONENTS = 10,      // the decoder refuses frames with more
	MAX_SCAN_COMPONENTS = 4,  // and scans with more
	BLOCK_BYTES = 64 * 2,     // one 8 x 8 block of 16-bit coefficients
	LZW_CODES = 4096,         // a GIF's code table, 12-bit codes
};

/* What the decoder does with a marker's segment */
enum class Segment {
	Skipped,   // application data, comments, DNL: skipped by their length, a length below 2 as 2
	Table,     // Huffman, quantisation and arithmetic tables: read whole, their length must match
	Frame,     // a frame kind the decoder handles (baseline, extended, progressive; Huffman or arithmetic)
	Scan,
	Restart,   // the restart interval: a length of 4 exactly
	Refused,   // any other frame kind, JPG, JPGn, DHP, EXP, the reserved ones, a second SOI: the decoder stops
};

Segment segmentOf(int m)
{
	if ((m >= M_APP0 && m <= M_APP15) || m == M_COM || m == M_DNL)
		return Segment::Skipped;
	if (m == M_SOF0 || m == M_SOF1 || m == M_SOF2 || m == M_SOF9 || m == M_SOF10)
		return Segment::Frame;
	if (m == M_SOS)
		return Segment::Scan;
	if (m == M_DHT || m == M_DQT || m == M_DAC)
		return Segment::Table;
	if (m == M_DRI)
		return Segment::Restart;
	return Segment::Refused;
}

struct Component
{
	int id = 0;
	qint64 blocks = 0;   // its blocks over the whole picture, padded to its sampling
};

int be16(const uchar *p)
{
	return p[0] << 8 | p[1];
}

quint32 be32(const uchar *p)
{
	return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

int le16(const uchar *p)
{
	return p[0] | p[1] << 8;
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
	out->progressive = marker == M_SOF2 || marker == M_SOF10;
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

/* The blocks a scan header's components code: a component the frame does
   not name counts as its largest */
qint64 scanBlocks(const uchar *seg, qsizetype len, const JpegLayout &frame, const Component *comps)
{
	qint64 largest = 0;
	for (int k = 0; k < frame.components; k++)
		largest = qMax(largest, comps[k].blocks);
	const int ns = len > 0 ? qMin<qsizetype>(seg[0], (len - 1) / 2) : 0;
	qint64 blocks = 0;
	for (int i = 0; i < ns; i++) {
		qint64 these = largest;
		for (int k = 0; k < frame.components; k++) {
			if (comps[k].id == seg[1 + 2 * i]) {
				these = comps[k].blocks;
				break;
			}
		}
		blocks += these;
	}
	return blocks;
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

/* What a zlib stream inflates to, counted no further than just past @p limit [bytes] */
qint64 inflatedSize(const uchar *data, qsizetype len, qint64 limit)
{
	z_stream z = {};
	if (inflateInit(&z) != Z_OK)
		return 0;
	uchar out[16384];
	qint64 total = 0;
	z.next_in = const_cast<uchar *>(data);
	z.avail_in = uInt(qMin<qsizetype>(len, 0x7fffffff));
	for (;;) {
		z.next_out = out;
		z.avail_out = sizeof(out);
		const int r = inflate(&z, Z_NO_FLUSH);
		total += qint64(sizeof(out) - z.avail_out);
		// the end of the stream, a damaged one, or one cut short
		if (r != Z_OK || total > limit)
			break;
	}
	inflateEnd(&z);
	return total;
}

/* What a PNG's image data must inflate to: each row of each pass with its
   filter byte; 0 for a header the decoder refuses */
qint64 pngRowBytes(const PngLayout &png)
{
	int channels = 0;
	switch (png.colour) {
	case 0: channels = 1; break;
	case 2: channels = 3; break;
	case 3: channels = 1; break;
	case 4: channels = 2; break;
	case 6: channels = 4; break;
	default: return 0;
	}
	const int depth = png.depth;
	if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
		return 0;
	// Beyond 2^32 pixels no picture is decoded anyway (and the count would
	// overflow).
	if (png.width == 0 || png.height == 0 || png.width > 0x7fffffffu || png.height > 0x7fffffffu ||
	    quint64(png.width) * png.height > (quint64(1) << 32))
		return 0;
	const qint64 bits = qint64(channels) * depth;
	const auto rows = [bits](qint64 w, qint64 h) { return w > 0 && h > 0 ? h * (1 + ceilDiv(w * bits, 8)) : 0; };
	if (!png.interlaced)
		return rows(png.width, png.height);
	// Adam7: the seven passes' starts and steps across and down
	static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
				       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
	qint64 total = 0;
	for (const auto &p : pass)
		total += rows(ceilDiv(qint64(png.width) - p[0], p[2]), ceilDiv(qint64(png.height) - p[1], p[3]));
	return total;
}

/* Inflates a zlib stream handed over in pieces, counting what comes out no
   further than just past a limit */
struct InflateCount
{
	z_stream z = {};
	bool open = false;
	bool ended = false;
	qint64 total = 0;

	explicit InflateCount() { open = inflateInit(&z) == Z_OK; }
	~InflateCount()
	{
		if (open)
			inflateEnd(&z);
	}

	void feed(const uchar *data, qsizetype len, qint64 limit)
	{
		if (!open || ended || total > limit)
			return;
		uchar out[16384];
		z.next_in = const_cast<uchar *>(data);
		z.avail_in = uInt(qMin<qsizetype>(len, 0x7fffffff));
		while (z.avail_in > 0 && total <= limit) {
			z.next_out = out;
			z.avail_out = sizeof(out);
			const int r = inflate(&z, Z_NO_FLUSH);
			total += qint64(sizeof(out) - z.avail_out);
			if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) {
				ended = true;   // its end, or a damaged stream: the decoder reads no further
				return;
			}
			if (r == Z_BUF_ERROR)
				return;   // wants more input
		}
	}
};

/* Where the compressed part of a zTXt, iTXt or iCCP chunk starts in its
   data, or -1 when it holds none */
qsizetype compressedPart(const uchar *d, qsizetype len, bool itxt)
{
	const void *nul = memchr(d, 0, len);
	if (!nul)
		return -1;
	qsizetype at = static_cast<const uchar *>(nul) - d + 1;
	if (!itxt)
		return at + 1 <= len ? at + 1 : -1;   // past the method byte
	// iTXt: compressed flag, method, language and translated keyword
	if (at + 2 > len || d[at] != 1)
		return -1;
	at += 2;
	for (int field = 0; field < 2; field++) {
		const void *end = memchr(d + at, 0, len - at);
		if (!end)
			return -1;
		at = static_cast<const uchar *>(end) - d + 1;
	}
	return at;
}

/* The bytes of a GIF frame's data, read across its sub-blocks */
struct SubBlocks
{
	const uchar *b;
	qsizetype pos;
	qsizetype n;
	int left = 0;      // bytes left in the current sub-block
	quint32 acc = 0;   // bits read and not yet taken, least significant first
	int bits = 0;

	bool byte(uchar *c)
	{
		while (left == 0) {
			if (pos >= n || b[pos] == 0)
				return false;   // the end of the data, or the frame's terminator
			left = b[pos++];
		}
		if (pos >= n)
			return false;
		*c = b[pos++];
		left--;
		return true;
	}

	/** @return The next code of @p size bits, -1 at the end of the frame's data */
	int code(int size)
	{
		while (bits < size) {
			uchar c;
			if (!byte(&c))
				return -1;
			acc |= quint32(c) << bits;
			bits += 8;
		}
		const int v = int(acc & ((1u << size) - 1));
		acc >>= size;
		bits -= size;
		return v;
	}
};

/* The pixels a GIF frame's LZW data codes, decoded as the decoder does but
   keeping the length of each table entry only */
qint64 lzwPixels(SubBlocks in, int minCode)
{
	const int clear = 1 << minCode, end = clear + 1;
	int size = minCode + 1, next = clear + 2, prev = -1;
	qint64 length[LZW_CODES];
	for (int c = 0; c < clear; c++)
		length[c] = 1;
	qint64 pixels = 0;
	for (;;) {
		const int code = in.code(size);
		if (code < 0 || code == end)
			break;
		if (code == clear) {
			size = minCode + 1;
			next = clear + 2;
			prev = -1;
			continue;
		}
		qint64 len;
		if (code < clear)
			len = 1;
		else if (prev >= 0 && code > end && code < next)
			len = length[code];
		else if (prev >= 0 && code == next && next < LZW_CODES)
			len = length[prev] + 1;   // the entry this very code makes
		else
			break;   // a code the table does not hold: the decoder stops
		pixels += len;
		if (prev >= 0 && next < LZW_CODES) {
			length[next] = length[prev] + 1;
			if (++next == 1 << size && size < 12)
				size++;
		}
		prev = code;
	}
	return pixels;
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
		if (pos >= n) {
			out.whole = true;
			break;
		}
		const qsizetype at = pos - 1;   // the marker's last FF
		const int m = b[pos++];
		if (m == 0 || m == M_TEM || (m >= M_RST0 && m <= M_RST7))
			continue;
		if (m == M_EOI) {
			out.whole = true;
			break;
		}
		const Segment kind = segmentOf(m);
		if (kind == Segment::Refused)
			break;
		if (pos + 2 > n) {
			out.whole = true;
			break;
		}
		const int len = be16(b + pos);
		if (kind == Segment::Skipped) {
			// Skipped by its length; a length below 2 leaves the
			// decoder right after the length field.
			if (m != M_DNL)
				out.sideSegments++;
			pos += qMax(len, 2);
			continue;
		}
		if (len < 2)
			break;
		const uchar *seg = b + pos + 2;
		const qsizetype segLen = qMin<qsizetype>(len - 2, n - pos - 2);
		const bool cut = segLen < len - 2;   // the data ends inside it
		pos += len;

		if (kind == Segment::Frame) {
			// A second frame header, a component count the decoder
			// refuses, or a length that does not match: it stops.
			if (out.frame)
				break;
			if (segLen >= 6 && (seg[5] == 0 || seg[5] > MAX_COMPONENTS || (!cut && len != 8 + 3 * seg[5])))
				break;
			readFrame(seg, segLen, m, &out, comps);
		}
		else if (kind == Segment::Restart) {
			if (len != 4)
				break;
		}
		else if (kind == Segment::Scan) {
			// A scan before the frame, of more components than a scan
			// has, or whose length does not match: the decoder stops.
			if (!out.frame)
				break;
			const int ns = segLen > 0 ? seg[0] : 0;
			if (ns > MAX_SCAN_COMPONENTS || (!cut && len != 6 + 2 * ns))
				break;
			out.scans++;
			out.scanStarts.append(at);
			out.scanBlocks += scanBlocks(seg, segLen, out, comps);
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

PngLayout pngLayout(const QByteArray &bytes, qint64 textCap, bool imageData)
{
	PngLayout out;
	const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
	const qsizetype n = bytes.size();
	if (n < 29 || memcmp(b, "\x89PNG\r\n\x1a\n", 8) != 0 || memcmp(b + 12, "IHDR", 4) != 0)
		return out;
	out.png = true;
	out.width = be32(b + 16);
	out.height = be32(b + 20);
	out.depth = b[24];
	out.colour = b[25];
	out.interlaced = b[28] != 0;

	bool seenData = false;
	out.rowBytes = pngRowBytes(out);
	std::unique_ptr<InflateCount> inflating;
	if (imageData && out.rowBytes > 0) {
		inflating = std::make_unique<InflateCount>();
		out.imageBytes = 0;
	}
	for (qsizetype pos = 8; pos + 8 <= n && out.textBytes <= textCap;) {
		const quint32 len = be32(b + pos);
		if (len > 0x7fffffffu)
			break;   // the decoder refuses such a length
		const uchar *kind = b + pos + 4;
		const uchar *d = b + pos + 8;
		const qsizetype avail = qMin<qint64>(len, n - pos - 8);
		if (memcmp(kind, "IEND", 4) == 0)
			break;
		if (memcmp(kind, "IDAT", 4) == 0) {
			seenData = true;
			out.dataChunks++;
			out.dataBytes += avail;
			if (inflating) {
				inflating->feed(d, avail, out.rowBytes + PngRowSlack);
				out.imageBytes = inflating->total;
			}
		}
		else {
			out.chunks++;
			if (memcmp(kind, "tRNS", 4) == 0) {
				out.transparency = out.transparency || !seenData;
			}
			else if (memcmp(kind, "zTXt", 4) == 0 || memcmp(kind, "iCCP", 4) == 0 ||
				 memcmp(kind, "iTXt", 4) == 0) {
				const qsizetype at = compressedPart(d, avail, kind[0] == 'i' && kind[1] == 'T');
				if (at >= 0)
					out.textBytes += inflatedSize(d + at, avail - at, textCap - out.textBytes);
			}
		}
		pos += 12 + qint64(len);   // length, kind, data and CRC
	}
	return out;
}

GifLayout gifLayout(const QByteArray &bytes)
{
	GifLayout out;
	const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
	const qsizetype n = bytes.size();
	if (n < 13 || (memcmp(b, "GIF87a", 6) != 0 && memcmp(b, "GIF89a", 6) != 0))
		return out;
	out.gif = true;
	out.screenWidth = le16(b + 6);
	out.screenHeight = le16(b + 8);
	qsizetype pos = 13;
	if (b[10] & 0x80)
		pos += qsizetype(3) << ((b[10] & 7) + 1);   // the global palette

	while (pos < n) {
		const uchar block = b[pos++];
		if (block == ';') {
			out.whole = true;
			return out;
		}
		if (block == '!') {
			// An extension: its label, then sub-blocks up to an empty one.
			pos++;
			while (pos < n && b[pos] != 0)
				pos += 1 + b[pos];
			pos++;
			continue;
		}
		if (block != ',')
			return out;   // no block the decoder knows: it stops
		if (pos + 10 > n)
			break;
		out.frameWidth = le16(b + pos + 4);
		out.frameHeight = le16(b + pos + 6);
		const uchar flags = b[pos + 8];
		pos += 9;
		if (flags & 0x80)
			pos += qsizetype(3) << ((flags & 7) + 1);   // the frame's own palette
		if (pos >= n)
			break;
		const int minCode = b[pos++];
		if (minCode < 1 || minCode > 11)
			return out;   // no code size the decoder takes
		out.codedPixels = lzwPixels(SubBlocks{b, pos, n}, minCode);
		out.whole = true;
		return out;
	}
	out.whole = true;   // the data ends before a frame
	return out;
}
