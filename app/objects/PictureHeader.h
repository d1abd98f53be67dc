/**
 * @file PictureHeader.h  What a picture's headers promise before any pixel is
 *                        decoded: the scans of a JPEG and the memory and work
 *                        its decoder will take
 *
 * Any thread: pure functions over bytes, which may come from anyone.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

/* The layout of a JPEG as its markers give it, walked the way the decoder
   reads them: segments by their lengths, a scan's coded data up to the next
   marker, padding and stray bytes between segments skipped */
struct JpegLayout
{
	bool frame = false;           // a frame header (SOFn) came before the first scan
	bool progressive = false;     // a progressive frame (SOF2, 6, 10, 14)
	int width = 0;                // [pixels], from the frame header
	int height = 0;               // [pixels]
	int components = 0;
	int scans = 0;                // scan headers (SOS) before the end (EOI)
	qint64 scanBlocks = 0;        // 8 x 8 blocks the scans code, all scans added up
	qint64 coefficientBytes = 0;  // the whole-picture coefficient store of a progressive or multi-scan file [bytes]
};

/** @return The layout of the JPEG @p bytes (a file that is not one gives no frame and no scans) */
JpegLayout jpegLayout(const QByteArray &bytes);

/** @return Whether the PNG @p bytes says its rows are interlaced (the decoder then unpacks the whole picture) */
bool pngInterlaced(const QByteArray &bytes);
