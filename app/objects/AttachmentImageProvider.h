/**
 * @file AttachmentImageProvider.h  Pictures of conversation attachments,
 *                                  checked and decoded at the size shown
 *
 * Image provider "attachment": the id is "<type>/<source>", each part in
 * base64url (`sourceFor` builds it), the type one of the picture types of a
 * message ("image/png", "image/jpeg", "image/gif", "image/webp") and the
 * source a local file URL or an https/http link. The bytes (a local file, or
 * a download) are at most `MaxBytes`, the largest file a chat message
 * carries, and are decoded only when they start with the signature of the
 * type they are labelled with, by that type's decoder alone: SVG markup, or
 * any other format, labelled as a PNG is refused, not rendered. The picture
 * is decoded at most at the requested size (the Image's sourceSize), and
 * never larger than `MaxSide` on either side, so a small file that unpacks
 * to a huge bitmap costs a small one.
 *
 * Before any pixel is decoded, a picture is refused when its headers promise
 * more than a real picture needs: more than `MaxPixels`, a JPEG of more than
 * `MaxScans` scans or whose scans code more than `MaxScanBlocks` blocks in
 * all (the decoder works through every scan a file carries, so a few kilobytes
 * of repeated scans hold a thread for minutes), or a decoder that would need
 * more than `MaxDecodeBytes` (a progressive JPEG keeps the whole picture's
 * coefficients, an interlaced PNG or a GIF the whole bitmap).
 *
 * A download is refused as soon as its announced length, or what has come,
 * is above `MaxBytes`; it streams into one buffer that the decoding takes
 * over. At most `MaxFetches` pictures of a loader thread are downloading or
 * waiting for their decoding at once; the others wait their turn without a
 * connection, so the memory a conversation of large pictures takes does not
 * grow with the number shown. A picture the engine no longer needs
 * (`cancel`, the row left the view) stops its download, leaves the decoding
 * queue, or stops its decoding at the next read.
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

#include <atomic>
#include <memory>

class QNetworkReply;
struct DecodeTicket;

class AttachmentImageProvider : public QQuickAsyncImageProvider
{
public:
	static constexpr qint64 MaxBytes = 10485760;   // the largest file a chat message carries
	static constexpr int MaxSide = 1024;
	static constexpr qint64 MaxPixels = 50 * 1000 * 1000;
	static constexpr int MaxScans = 64;                      // encoders write 1 to about 20
	static constexpr qint64 MaxScanBlocks = 16 * 1000 * 1000; // 8 x 8 blocks over all scans: a second at most
	static constexpr qint64 MaxDecodeBytes = 96 * 1024 * 1024;
	static constexpr int MaxFetches = 3;

	QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

	/** @return The provider's URL for a picture of @p type at @p source, empty for another type */
	static QUrl sourceFor(const QString &type, const QUrl &source);
	/** @return The picture type whose signature starts @p bytes, empty for none */
	static QString sniff(const QByteArray &bytes);
	/**
	 * Decode @p bytes labelled @p type, fitted into @p requested (and MaxSide)
	 * @param cancelled When given and set (any thread), the decoding stops at its next read
	 * @return The picture, or a null image with the reason in @p error
	 */
	static QImage decode(const QByteArray &bytes, const QString &type, const QSize &requested,
			     QString *error, const std::atomic<bool> *cancelled = nullptr);
	/** @return Why a picture with these headers is not decoded, empty when it may be */
	static QString refusal(const QByteArray &bytes, const QString &type, const QSize &full, const QSize &target);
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
	void fetch();
	void take(QNetworkReply *reply);
	void fail(const QString &why);
	void dropReply();
	void decodeLater(const QString &path);
	void releaseTurn();
	friend struct FetchTurns;

	QString m_type;
	QSize m_requested;
	QUrl m_url;                // a download waiting for its turn
	QByteArray m_bytes;        // the download so far
	QImage m_image;
	QString m_error;
	QPointer<QNetworkReply> m_reply;
	std::shared_ptr<DecodeTicket> m_ticket;
	bool m_turn = false;       // holds one of the loader thread's MaxFetches turns
	bool m_done = false;
};

/* Reads (when given a path) and decodes on the decoding pool */
class AttachmentDecodeJob : public QObject, public QRunnable
{
	Q_OBJECT

public:
	AttachmentDecodeJob(const std::shared_ptr<DecodeTicket> &ticket, const QString &path, const QString &type,
			    const QSize &requested);
	void run() override;

signals:
	void decoded(const QImage &image, const QString &error);

private:
	std::shared_ptr<DecodeTicket> m_ticket;
	QString m_path;
	QString m_type;
	QSize m_requested;
};
