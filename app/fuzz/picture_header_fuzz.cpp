/**
 * @file picture_header_fuzz.cpp  Attachment pictures as a chat peer can send
 * them: the JPEG segment walk, the PNG chunk walk and the GIF walk to the
 * first frame's coded pixels, which decide whether a picture is decoded at
 * all. Besides memory errors, it checks what the walks promise: counts that
 * never go negative, no coefficient store without a frame, nothing found in
 * a file that does not start like its format, the PNG text counted no
 * further than just past its cap, the image data no further than just past
 * what its rows need.
 */
#include "objects/PictureHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
	const JpegLayout j = jpegLayout(bytes);
	if (j.scans < 0 || j.scanBlocks < 0 || j.coefficientBytes < 0 || j.width < 0 || j.height < 0)
		abort();
	if (!j.frame && (j.coefficientBytes != 0 || j.components != 0))
		abort();
	if (!bytes.startsWith(QByteArray("\xff\xd8", 2)) && (j.scans != 0 || j.frame || j.whole || j.sideSegments != 0))
		abort();

	const qint64 cap = 1 << 20;
	const PngLayout p = pngLayout(bytes, cap, true);
	if (p.textBytes < 0 || p.textBytes > cap + 16384 || (!p.png && p.textBytes != 0))
		abort();
	if (p.chunks < 0 || p.dataChunks < 0 || p.dataBytes < 0 || p.dataBytes > qint64(size) || p.rowBytes < 0)
		abort();
	// The image data counted no further than just past its rows' need, and
	// only for a header with a valid size and format.
	if (p.imageBytes > p.rowBytes + PngRowSlack + 16384 || (p.rowBytes == 0 && p.imageBytes != -1))
		abort();

	const GifLayout g = gifLayout(bytes);
	if (g.codedPixels < 0 || (!g.gif && (g.whole || g.codedPixels != 0)))
		abort();
	return 0;
}
