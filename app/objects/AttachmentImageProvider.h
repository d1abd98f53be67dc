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
 * Before any decoder reads a byte, a picture is refused when its bytes,
 * walked as its decoder reads them, promise more than a real picture needs:
 * a JPEG whose segments cannot be followed to its end (the decoder would
 * stop where the walk stops, or read on where it could not see), of more
 * than `MaxScans` scans or whose scans code more than `MaxScanBlocks` blocks
 * in all (the decoder works through every scan a file carries, so a few
 * kilobytes of repeated scans hold a thread for minutes), or of more than
 * `MaxJpegSideSegments` application and comment segments; a PNG whose
 * compressed text and colour profile unpack to more than `MaxTextBytes`,
 * whose image data unpacks to more than its rows need (the decoder inflates
 * all of it, so a 1 x 1 picture of 10 MB unpacks for gigabytes), or of more
 * than `MaxPngChunks` chunks besides its image data (or image data cut into
 * more than that many pieces of under `MinPngDataChunkBytes`); a
 * GIF whose blocks cannot be followed to its first frame, or whose first
 * frame's data codes more than `MaxCodedPixelsPerPixel` times its pixels.
 * Then, from the decoder's own reading of the header, when it has more than
 * `MaxPixels` (a GIF's canvas counted too) or the decoder would need more
 * than `MaxDecodeBytes`: counted as Qt's readers hold a pixel when they
 * decode at a smaller size (a progressive JPEG keeps the whole picture's
 * coefficients; PNGs other than 8-bit RGB, RGBA and grey with alpha rows,
 * and interlaced ones, the whole picture in the format they read it to, and
 * a copy for the scaler; a GIF its whole canvas; WebP the whole picture).
 *
 * A decoding reads its bytes through a device of its own, which each of Qt's
 * readers reads in pieces as it goes: once the picture is no longer needed,
 * or the decoding has used `DecodeCpuMs` of its thread's processor time,
 * reads fail and the decoder ends at its next read (a WebP is read whole
 * before it is decoded, so only the bound on its pixels bounds its work).
 *
 * A download is refused as soon as its announced length, or what has come,
 * is above `MaxBytes`; it streams into one buffer that the decoding takes
 * over. It fails after `TransferTimeoutMs` without a byte, once its answer
 * has begun when a window of `ProgressWindowMs` brings fewer than
 * `MinProgressBytes` (and less than the rest) or too little for the rest
 * to come within its bound, and after `DownloadMs` in all, however its
 * bytes trickle in.
 *
 * Pictures go in two lanes, so that a slow or large one never holds a small
 * one back. A picture is quick while it is small (at most `QuickBytes`,
 * `QuickPixels` and, for a JPEG, `QuickScanBlocks` coded blocks: `quick`)
 * and, for a download, while it comes fast: `MaxFetches` quick turns of a
 * loader thread are held from the request until the picture is decoded,
 * each at most `QuickMs` until the picture is in; a download that takes
 * longer, announces or brings more than `QuickBytes`, or whose picture is
 * not quick, moves to one of `MaxSlowFetches` slow turns, and when none is
 * free it stops and waits for one, to start again then. The others wait
 * their turn without a connection, so the memory a conversation of large
 * pictures takes does not grow with the number shown. Quick pictures are
 * decoded on a pool of their own, the fewest pixels first; the others on a
 * pool of two threads, one or two at a time. A picture the engine no longer
 * needs (`cancel`, the row left the view) stops its download, leaves its
 * turn or the decoding queue, or stops its decoding at its next read.
 *
 * Requests are answered on the QML engine's loader thread, where a local
 * file of at most `QuickBytes` is read to tell whether it is quick; larger
 * files are read on the decoding pool.
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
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
class QTimer;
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
	static constexpr qint64 MaxTextBytes = 16 * 1024 * 1024;  // a PNG's text and profile: kilobytes in a photo
	static constexpr int MaxCodedPixelsPerPixel = 2;            // a GIF frame's data codes its pixels once
	// Segments and chunks besides the picture's own: a photo carries a
	// handful (a JPEG's Exif, XMP, colour profile and comment; a PNG's
	// colour, text and time chunks). Each costs its decoder a little: tens
	// of thousands hold a decoding thread for seconds.
	static constexpr int MaxJpegSideSegments = 128;             // APPn and COM segments
	static constexpr int MaxPngChunks = 1000;                   // chunks other than the image data's
	static constexpr int MinPngDataChunkBytes = 1024;           // image data cut finer, in more than MaxPngChunks
	// The slowest real picture the checks let through decodes in about a
	// second here; five leave room for a slower computer, and a file made
	// to decode for minutes holds a decoding thread that long at most.
	// Processor time, so that a busy computer cuts no real picture.
	static constexpr int DecodeCpuMs = 5000;
	static constexpr int MaxFetches = 3;                        // quick turns
	static constexpr int MaxSlowFetches = 3;                    // slow turns: with the quick ones, the 6
	                                                            // connections Qt opens to one server
	// A quick picture: a small photo, decoded in tens of milliseconds.
	static constexpr qint64 QuickBytes = 2 * 1024 * 1024;
	static constexpr qint64 QuickPixels = 4200000;              // 2560 x 1600
	static constexpr qint64 QuickScanBlocks = 256 * 1024;       // a progressive colour picture of 2 MP
	// A download holds a quick turn this long at most before its picture
	// is in: a small picture from a server that answers comes well within.
	static constexpr int QuickMs = 1000;
	static constexpr int TransferTimeoutMs = 30000;             // without a byte
	// The largest attachment in two minutes is 87 kB/s, a weak mobile
	// line's speed; a server trickling bytes holds a turn no longer.
	static constexpr int DownloadMs = 120000;
	// Once the answer's header is in, every ProgressWindowMs brings at least
	// MinProgressBytes (or the rest of the announced length), or the
	// download ends: a line that slow would not bring a picture in minutes,
	// and a server trickling bytes gives its turn back within seconds.
	static constexpr int ProgressWindowMs = 10000;
	static constexpr qint64 MinProgressBytes = 16 * 1024;

	/**
	 * @param downloadMs [ms] The bound on a whole download (tests shorten it)
	 * @param decodeCpuMs [ms] The processor time a decoding may take (tests shorten it)
	 * @param progressWindowMs [ms] The window of the least progress a download makes (tests shorten it)
	 * @param quickMs [ms] How long a download may hold a quick turn (tests shorten it)
	 */
	explicit AttachmentImageProvider(int downloadMs = DownloadMs, int decodeCpuMs = DecodeCpuMs,
					 int progressWindowMs = ProgressWindowMs, int quickMs = QuickMs);

	QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

	/** @return The provider's URL for a picture of @p type at @p source, empty for another type */
	static QUrl sourceFor(const QString &type, const QUrl &source);
	/** @return The picture type whose signature starts @p bytes, empty for none */
	static QString sniff(const QByteArray &bytes);
	/**
	 * Decode @p bytes labelled @p type, fitted into @p requested (and MaxSide)
	 * @param cancelled When given and set (any thread), the decoding stops at its next read
	 * @param cpuMs [ms] The decoding stops at its next read once it has taken this much of its thread's processor time
	 * @return The picture, or a null image with the reason in @p error
	 */
	static QImage decode(const QByteArray &bytes, const QString &type, const QSize &requested,
			     QString *error, const std::atomic<bool> *cancelled = nullptr, int cpuMs = DecodeCpuMs);
	/** @return Why a picture is not decoded by what its bytes show, walked as its decoder reads them; empty when it may be */
	static QString layoutRefusal(const QByteArray &bytes, const QString &type);
	/** @return Why a picture of @p full pixels, decoded to @p target, is not decoded; empty when it may be */
	static QString refusal(const QByteArray &bytes, const QString &type, const QSize &full, const QSize &target);
	/** @return The pixels the headers of @p bytes promise (a GIF's canvas counted), 0 when they give none */
	static qint64 promisedPixels(const QByteArray &bytes, const QString &type);
	/** @return Whether the picture @p bytes of @p type is small enough to decode in the quick lane */
	static bool quick(const QByteArray &bytes, const QString &type);

private:
	int m_downloadMs;
	int m_decodeCpuMs;
	int m_progressWindowMs;
	int m_quickMs;
};

/* One answer of the provider; finished once, with a picture or an error */
class AttachmentImageResponse : public QQuickImageResponse
{
	Q_OBJECT

public:
	AttachmentImageResponse(const QString &id, const QSize &requestedSize, int downloadMs = AttachmentImageProvider::DownloadMs,
				int decodeCpuMs = AttachmentImageProvider::DecodeCpuMs,
				int progressWindowMs = AttachmentImageProvider::ProgressWindowMs,
				int quickMs = AttachmentImageProvider::QuickMs);
	~AttachmentImageResponse() override;

	QQuickTextureFactory *textureFactory() const override;
	QString errorString() const override;
	void cancel() override;

	/* The turn a picture holds */
	enum Lane {
		NoTurn,   // waiting for one, or a local file (which needs none)
		Quick,    // one of MaxFetches: a small picture that comes fast
		Slow,     // one of MaxSlowFetches: a large or slow one
	};

public slots:
	void deliver(const QImage &image, const QString &error);

private:
	void fetch();
	void take(QNetworkReply *reply);
	void watchProgress(QNetworkReply *reply);
	void fail(const QString &why);
	void dropReply();
	void decodeLater(const QString &path, bool quickPicture, qint64 pixels);
	void decodeFile(const QString &path);
	void downloaded();
	bool leaveQuickLane();
	void releaseTurn();
	friend struct FetchTurns;

	QString m_type;
	QSize m_requested;
	int m_downloadMs;
	int m_decodeCpuMs;
	int m_progressWindowMs;
	int m_quickMs;
	QTimer *m_progress = nullptr;   // the download's progress windows, from its answer's header on
	qint64 m_windowStart = 0;       // what had come when the current window began [bytes]
	QElapsedTimer m_fetching;       // since the download's request
	QUrl m_url;                // a download waiting for its turn
	QByteArray m_bytes;        // the download so far
	QImage m_image;
	QString m_error;
	QPointer<QNetworkReply> m_reply;
	std::shared_ptr<DecodeTicket> m_ticket;
	Lane m_lane = NoTurn;
	bool m_slowOnly = false;   // known large, slow or not quick: waits for a slow turn
	bool m_done = false;
};

/* Reads (when given a path) and decodes on the decoding pool */
class AttachmentDecodeJob : public QObject, public QRunnable
{
	Q_OBJECT

public:
	AttachmentDecodeJob(const std::shared_ptr<DecodeTicket> &ticket, const QString &path, const QString &type,
			    const QSize &requested, int cpuMs);
	/** Start on the quick pool, the fewest pixels first, or on the pool of the others */
	void start(bool quickPicture, qint64 pixels);
	void run() override;

signals:
	void decoded(const QImage &image, const QString &error);

private:
	std::shared_ptr<DecodeTicket> m_ticket;
	QString m_path;
	QString m_type;
	QSize m_requested;
	int m_cpuMs;
};
