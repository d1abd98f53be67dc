/**
 * @file PictureHeader.h  What a picture's headers promise before any pixel is
 *                        decoded: the segments of a JPEG, the chunks of a PNG
 *                        and the first frame of a GIF, walked as their
 *                        decoders read them, and the memory and work those
 *                        decoders will take
 *
 * Any thread: pure functions over bytes, which may come from anyone.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

/* The layout of a JPEG as its markers give it, walked the way the decoder
   reads them: segments by their lengths (a comment, application or DNL
   segment whose length is below 2 by its two length bytes alone), a scan's
   coded data up to the next marker, padding and stray bytes between
   segments skipped, nothing after the end-of-image marker */
struct JpegLayout
{
	bool whole = false;           // the walk reached the end-of-image marker or the end of the data; false when
	                              // it stopped at what the decoder refuses (a length or segment it cannot follow)
	bool frame = false;           // a frame header (SOFn) came before the first scan
	bool progressive = false;     // a progressive frame (SOF2, 10)
	int width = 0;                // [pixels], from the frame header
	int height = 0;               // [pixels]
	int components = 0;
	int scans = 0;                // scan headers (SOS) before the end (EOI)
	int sideSegments = 0;         // application data and comment segments (APPn, COM) the decoder skips past
	qint64 scanBlocks = 0;        // 8 x 8 blocks the scans code, all scans added up
	qint64 coefficientBytes = 0;  // the whole-picture coefficient store of a progressive or multi-scan file [bytes]
	QList<qsizetype> scanStarts;  // where each scan's marker starts [bytes into the file]
};

/** @return The layout of the JPEG @p bytes (a file that is not one gives no frame, no scans and not whole) */
JpegLayout jpegLayout(const QByteArray &bytes);

/* A PNG's header and what its chunks ask of the decoder besides the rows */
struct PngLayout
{
	bool png = false;           // a PNG signature and header (IHDR)
	quint32 width = 0;          // [pixels]
	quint32 height = 0;         // [pixels]
	int depth = 0;              // bits a sample
	int colour = 0;             // colour type: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
	bool interlaced = false;
	bool transparency = false;  // a tRNS chunk before the image data (the decoder then adds alpha)
	qint64 textBytes = 0;       // what the compressed text and colour profile chunks (zTXt, iTXt, iCCP) inflate to
	                            // [bytes], counted no further than just past the cap it was walked with
	qint64 chunks = 0;          // chunks before the end (IEND) other than the image data's
	qint64 dataChunks = 0;      // image data chunks (IDAT)
	qint64 dataBytes = 0;       // their compressed bytes
	qint64 rowBytes = 0;        // what the image data must inflate to: every row (of every pass when interlaced)
	                            // with its filter byte [bytes]; 0 when the header gives no valid size or format,
	                            // or more than 2^32 pixels
	qint64 imageBytes = -1;     // what the image data inflates to [bytes], counted no further than just past
	                            // rowBytes + PngRowSlack; -1 when not counted
};

/* What image data may inflate to beyond what its rows need before the walk
   stops counting it [bytes] */
constexpr qint64 PngRowSlack = 4096;

/**
 * @return The layout of the PNG @p bytes
 * @param textCap [bytes] Inflating the compressed chunks stops once they come to more than this
 * @param imageData Whether to inflate the image data too (as far as its rows need and a little more)
 */
PngLayout pngLayout(const QByteArray &bytes, qint64 textCap, bool imageData = false);

/* A GIF's logical screen and first frame, the one a still picture shows */
struct GifLayout
{
	bool gif = false;         // a GIF signature and screen descriptor
	bool whole = false;       // the walk reached the first frame's end, the trailer or the end of the data
	int screenWidth = 0;      // [pixels], the canvas the decoder draws frames on
	int screenHeight = 0;     // [pixels]
	int frameWidth = 0;       // [pixels], the first frame (0 when there is none)
	int frameHeight = 0;      // [pixels]
	qint64 codedPixels = 0;   // what the first frame's LZW data codes, up to its end code, an invalid code or its end
};

/** @return The layout of the GIF @p bytes */
GifLayout gifLayout(const QByteArray &bytes);
