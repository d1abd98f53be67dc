/**
 * @file picture_header_fuzz.cpp  Attachment pictures as a chat peer can send
 * them: the JPEG marker walk and the PNG header read that decide whether a
 * picture is decoded at all. Besides memory errors, it checks what the walk
 * promises: counts that never go negative, no coefficient store without a
 * frame, no scan counted in a file that does not start like a JPEG.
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
	if (!bytes.startsWith(QByteArray("\xff\xd8", 2)) && (j.scans != 0 || j.frame))
		abort();
	(void)pngInterlaced(bytes);
	return 0;
}
