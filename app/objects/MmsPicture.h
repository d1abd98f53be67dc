/**
 * @file MmsPicture.h  Pictures made small enough for a picture message (MMS)
 *
 * GUI thread (it runs inside sending); any thread may call it, as it keeps
 * no state.
 */
#pragma once

#include <QString>

/** Largest picture a picture message carries untouched [bytes] */
constexpr qint64 kMmsPictureBytes = 614400;
/** Longest side of a picture a picture message carries [pixels] */
constexpr int kMmsPictureSide = 1280;

/**
 * Make a picture fit a picture message: upright, at most 1280 pixels on the
 * longer side, at most 614400 bytes when a JPEG quality down to 45 allows.
 *
 * @param path  The picture to send
 *
 * @return @p path itself when it fits as it is, is not a picture, is a GIF
 *         (animations stay) or cannot be decoded or written; else the path
 *         of a JPEG written under the cache folder's "mms" folder
 */
QString prepareMmsPicture(const QString &path);
