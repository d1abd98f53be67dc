/**
 * @file AttachmentImageProvider.h  Pictures of conversation attachments,
 *                                  checked and decoded at the size shown
 *
 * Image provider "attachment": the id is "<type>/<source>", each part in
 * base64url (`sourceFor` builds it), the type one of the picture types of a
 * message ("image/png", "image/jpeg", "image/gif", "image/webp") and the
 * source a local file URL or an https/http link. The bytes (a local file, or
 * a download of at most `MaxBytes`) are decoded only when they start with
 * the signature of the type they are labelled with, by that type's decoder
 * alone: SVG markup, or any other format, labelled as a PNG is refused, not
 * rendered. The picture is decoded at most at the requested size (the
 * Image's sourceSize), and never larger than `MaxSide` on either side, so a
 * small file that unpacks to a huge bitmap costs a small one; a picture of
 * more than `MaxPixels` is refused before any pixel is decoded.
 *
 * Requests are answered on the QML engine's loader thread; files are read
 * and pictures decoded on a pool of two threads, so that a conversation
 * with many large pictures decodes them one or two at a time.
 */
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QRunnable>
#include <QSize>
#include <QString>
#include <QUrl>

class QNetworkReply;

class AttachmentImageProvider : public QQuickAsyncImageProvider
{
public:
	static constexpr qint64 MaxBytes = 16 * 1024 * 1024;
	static constexpr int MaxSide = 1024;
	static constexpr qint64 MaxPixels = 50 * 1000 * 1000;

	QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

	/** @return The provider's URL for a picture of @p type at @p source, empty for another type */
	static QUrl sourceFor(const QString &type, const QUrl &source);
	/** @return The picture type whose signature starts @p bytes, empty for none */
	static QString sniff(const QByteArray &bytes);
	/**
	 * Decode @p bytes labelled @p type, fitted into @p requested (and MaxSide)
	 * @return The picture, or a null image with the reason in @p error
	 */
	static QImage decode(const QByteArray &bytes, const QString &type, const QSize &requested,
			     QString *error);
};

/* One answer of the provider; finished once, with a picture or an error */
class AttachmentImageResponse : public QQuickImageResponse
{
	Q_OBJECT

public:
	AttachmentImageResponse(const QString &id, const QSize &requestedSize);
	~AttachmentImageResponse() override;

	QQuickTextureFactory *textureFactory() const override;
	QString errorString() const override;
	void cancel() override;

public slots:
	void deliver(const QImage &image, const QString &error);

private:
	void fetch(const QUrl &url);
	void decodeLater(const QByteArray &bytes, const QString &path);

	QString m_type;
	QSize m_requested;
	QImage m_image;
	QString m_error;
	QPointer<QNetworkReply> m_reply;
	bool m_done = false;
};

/* Reads (when given a path) and decodes on the decoding pool */
class AttachmentDecodeJob : public QObject, public QRunnable
{
	Q_OBJECT

public:
	AttachmentDecodeJob(const QByteArray &bytes, const QString &path, const QString &type,
			    const QSize &requested);
	void run() override;

signals:
	void decoded(const QImage &image, const QString &error);

private:
	QByteArray m_bytes;
	QString m_path;
	QString m_type;
	QSize m_requested;
};
