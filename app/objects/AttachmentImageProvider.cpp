/**
 * @file AttachmentImageProvider.cpp  Pictures of conversation attachments,
 *                                    checked and decoded at the size shown
 */
#include "AttachmentImageProvider.h"
#include "PictureHeader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickTextureFactory>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

enum {
	READ_BUFFER_BYTES = 256 * 1024,   // what the network layer holds for us before we take it
	GIF_STRING_PIXELS = 4096,         // the longest string a GIF's code table holds
};

const QByteArray::Base64Options b64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

struct Signature {
	const char *type;
	const char *format;   // the one decoder allowed for the type
};

const Signature pictureTypes[] = {
	{"image/png", "png"},
	{"image/jpeg", "jpeg"},
	{"image/gif", "gif"},
	{"image/webp", "webp"},
};

QByteArray formatOf(const QString &type)
{
	for (const Signature &s : pictureTypes) {
		if (type == QLatin1String(s.type))
			return s.format;
	}
	return QByteArray();
}

QThreadPool *twoThreads()
{
	auto *p = new QThreadPool;
	p->setMaxThreadCount(2);
	return p;
}

/* The decoding pool: big pictures are unpacked one or two at a time */
QThreadPool *decodePool()
{
	static QThreadPool *pool = twoThreads();
	return pool;
}

/* The quick pictures' own pool: a small picture never waits behind a big
   one's decoding */
QThreadPool *quickPool()
{
	static QThreadPool *pool = twoThreads();
	return pool;
}

/* The processor time this thread has taken [ns] */
qint64 threadCpuNs()
{
	timespec ts = {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

/* The picture's bytes as the decoders read them. Not a QBuffer: Qt's JPEG
   reader takes a QBuffer's whole data at once and never reads again. Each
   of Qt's readers reads a device of its own in pieces as it goes (JPEG and
   GIF 4 KiB, PNG a chunk or 8 KiB of image data; WebP all of it before it
   decodes), and every read is answered whole (the PNG reader misreads a
   short one), but for a JPEG's: the JPEG reader takes what comes, and is
   handed one scan at a time, since one read of 4 KiB can hold many scans
   that each take the decoder a pass over the whole picture. Once the
   picture is no longer wanted, or the decoding has taken its processor
   time, reads fail and the decoder ends at its next. */
class PictureDevice : public QIODevice
{
public:
	enum Stop { Running, Cancelled, OverTime };

	/**
	 * @param cpuNs [ns] The processor time the thread making it may take from now
	 * @param breaks [bytes] Offsets no read goes past, in order (a JPEG's scans)
	 */
	PictureDevice(const QByteArray &bytes, const std::atomic<bool> *cancelled, qint64 cpuNs,
		      const QList<qsizetype> &breaks)
		: m_bytes(bytes), m_cancelled(cancelled), m_end(threadCpuNs() + cpuNs), m_breaks(breaks)
	{
	}

	bool isSequential() const override { return false; }
	qint64 size() const override { return m_bytes.size(); }
	Stop stopped() const { return m_stop; }

protected:
	qint64 readData(char *data, qint64 len) override
	{
		if (m_stop == Running && m_cancelled && m_cancelled->load())
			m_stop = Cancelled;
		else if (m_stop == Running && threadCpuNs() > m_end)
			m_stop = OverTime;
		if (m_stop != Running)
			return -1;
		qint64 end = m_bytes.size();
		const auto next = std::upper_bound(m_breaks.cbegin(), m_breaks.cend(), pos());
		if (next != m_breaks.cend())
			end = *next;
		const qint64 n = qBound<qint64>(0, end - pos(), len);
		memcpy(data, m_bytes.constData() + pos(), size_t(n));
		return n;
	}

	qint64 writeData(const char *, qint64) override { return -1; }

private:
	const QByteArray m_bytes;
	const std::atomic<bool> *m_cancelled;
	const qint64 m_end;   // [ns] of the thread's processor time
	const QList<qsizetype> m_breaks;
	Stop m_stop = Running;
};

/* The bytes Qt's PNG reader holds a pixel in while it decodes at a smaller
   size, as measured with Qt 6.4: 8-bit RGB, RGBA and grey with alpha rows
   of a file that is not interlaced stream through its scaler; any other
   picture is read whole in the format the reader picks (8 bytes a pixel for
   16-bit samples, 16-bit with alpha, of which the scaler makes a
   premultiplied copy; an 8-bit grey or palette picture, 1 byte, is copied
   to 32 bits for the scaler) */
int pngBytesPerPixel(const PngLayout &png)
{
	const bool alpha = png.colour == 4 || png.colour == 6 || png.transparency;
	if (png.depth == 16)
		return alpha ? 16 : png.colour == 0 ? 12 : 8;
	if (png.colour == 0 || png.colour == 3)
		return 6;
	if (!png.interlaced)
		return 0;
	return alpha ? 8 : 4;
}

/* The bytes Qt's WebP reader holds a pixel in: its picture, and the
   decoder's own rows (lossless: ARGB; lossy: the colour planes); an
   animation's frame is also drawn on a canvas */
int webpBytesPerPixel(const QByteArray &bytes)
{
	const QByteArray kind = bytes.mid(12, 4);
	if (kind == "VP8L")
		return 8;
	if (kind == "VP8X")
		return bytes.size() > 20 && (uchar(bytes.at(20)) & 0x02) ? 12 : 8;
	return 6;
}

/* One access manager per loader thread (the engine's loader has its own
   event loop); the default TLS configuration applies */
QNetworkAccessManager *network()
{
	thread_local QNetworkAccessManager *nam = nullptr;
	if (!nam)
		nam = new QNetworkAccessManager;
	return nam;
}

}

AttachmentImageProvider::AttachmentImageProvider(int downloadMs, int decodeCpuMs, int progressWindowMs, int quickMs)
	: QQuickAsyncImageProvider(),
	  m_downloadMs(downloadMs),
	  m_decodeCpuMs(decodeCpuMs),
	  m_progressWindowMs(progressWindowMs),
	  m_quickMs(quickMs)
{
}

QUrl AttachmentImageProvider::sourceFor(const QString &type, const QUrl &source)
{
	if (formatOf(type).isEmpty() || source.isEmpty())
		return QUrl();
	return QUrl(QStringLiteral("image://attachment/%1/%2")
			    .arg(QString::fromLatin1(type.toUtf8().toBase64(b64)),
				 QString::fromLatin1(source.toString(QUrl::FullyEncoded).toUtf8().toBase64(b64))));
}

QString AttachmentImageProvider::sniff(const QByteArray &bytes)
{
	if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
		return QStringLiteral("image/png");
	if (bytes.startsWith(QByteArray("\xff\xd8\xff", 3)))
		return QStringLiteral("image/jpeg");
	if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
		return QStringLiteral("image/gif");
	if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
		return QStringLiteral("image/webp");
	return QString();
}

QString AttachmentImageProvider::layoutRefusal(const QByteArray &bytes, const QString &type)
{
	if (type == QLatin1String("image/jpeg")) {
		const JpegLayout jpeg = jpegLayout(bytes);
		if (!jpeg.whole)
			return QStringLiteral("its segments cannot be followed to its end");
		if (jpeg.scans > MaxScans)
			return QStringLiteral("%1 scans is more than a picture carries").arg(jpeg.scans);
		if (jpeg.scanBlocks > MaxScanBlocks)
			return QStringLiteral("too many scans for its size (%1 blocks to decode)").arg(jpeg.scanBlocks);
		if (jpeg.sideSegments > MaxJpegSideSegments)
			return QStringLiteral("%1 application and comment segments is more than a picture carries")
				.arg(jpeg.sideSegments);
	}
	else if (type == QLatin1String("image/png")) {
		const PngLayout png = pngLayout(bytes, MaxTextBytes, true);
		if (png.textBytes > MaxTextBytes)
			return QStringLiteral("its text unpacks to more than %1 MB").arg(MaxTextBytes >> 20);
		if (png.chunks > MaxPngChunks)
			return QStringLiteral("%1 chunks is more than a picture carries").arg(png.chunks);
		if (png.dataChunks > MaxPngChunks && png.dataBytes < png.dataChunks * MinPngDataChunkBytes)
			return QStringLiteral("its image data is cut into %1 pieces").arg(png.dataChunks);
		if (png.imageBytes > png.rowBytes + PngRowSlack)
			return QStringLiteral("its image data unpacks to more than its rows need (%1 bytes)").arg(png.rowBytes);
	}
	else if (type == QLatin1String("image/gif")) {
		const GifLayout gif = gifLayout(bytes);
		const qint64 screen = (qint64)gif.screenWidth * gif.screenHeight;
		const qint64 frame = (qint64)gif.frameWidth * gif.frameHeight;
		if (!gif.whole)
			return QStringLiteral("its blocks cannot be followed to its first frame");
		if (screen > MaxPixels || frame > MaxPixels)
			return QStringLiteral("%1x%2 pixels is too large")
				.arg(qMax(gif.screenWidth, gif.frameWidth))
				.arg(qMax(gif.screenHeight, gif.frameHeight));
		if (gif.codedPixels > frame * MaxCodedPixelsPerPixel + GIF_STRING_PIXELS)
			return QStringLiteral("its data codes %1 pixels for a frame of %2")
				.arg(gif.codedPixels)
				.arg(frame);
	}
	return QString();
}

QString AttachmentImageProvider::refusal(const QByteArray &bytes, const QString &type, const QSize &full,
					 const QSize &target)
{
	const qint64 pixels = (qint64)full.width() * full.height();
	if (pixels > MaxPixels)
		return QStringLiteral("%1x%2 pixels is too large").arg(full.width()).arg(full.height());

	// What the decoder holds besides the picture it hands back.
	qint64 working = 0;
	int outBytes = 4;
	if (type == QLatin1String("image/jpeg")) {
		working = jpegLayout(bytes).coefficientBytes;
	}
	else if (type == QLatin1String("image/png")) {
		const PngLayout png = pngLayout(bytes, 0);
		working = pixels * pngBytesPerPixel(png);
		outBytes = png.depth == 16 ? 8 : 4;
	}
	else if (type == QLatin1String("image/gif")) {
		// Frames are drawn on the whole canvas, which the reader's size
		// does not tell: the screen descriptor's (the header was walked
		// before, so its 10 bytes are there).
		const auto le16 = [&](int at) { return (qint64)(uchar(bytes.at(at)) | uchar(bytes.at(at + 1)) << 8); };
		const qint64 screen = bytes.size() >= 10 ? le16(6) * le16(8) : 0;
		working = qMax(pixels, screen) * 4;
	}
	else {
		working = pixels * webpBytesPerPixel(bytes);
	}
	working += (qint64)target.width() * target.height() * outBytes;
	if (working > MaxDecodeBytes)
		return QStringLiteral("decoding would take %1 MB").arg(working >> 20);
	return QString();
}

qint64 AttachmentImageProvider::promisedPixels(const QByteArray &bytes, const QString &type)
{
	if (type == QLatin1String("image/jpeg")) {
		const JpegLayout jpeg = jpegLayout(bytes);
		return jpeg.frame ? (qint64)jpeg.width * jpeg.height : 0;
	}
	if (type == QLatin1String("image/png")) {
		const PngLayout png = pngLayout(bytes, 0);
		return png.png ? (qint64)png.width * png.height : 0;
	}
	if (type == QLatin1String("image/gif")) {
		const GifLayout gif = gifLayout(bytes);
		return qMax((qint64)gif.screenWidth * gif.screenHeight, (qint64)gif.frameWidth * gif.frameHeight);
	}
	if (type == QLatin1String("image/webp") && sniff(bytes) == type) {
		QBuffer buf;
		buf.setData(bytes);
		QImageReader reader(&buf, "webp");
		reader.setAutoDetectImageFormat(false);
		const QSize size = reader.size();
		return size.isValid() ? (qint64)size.width() * size.height() : 0;
	}
	return 0;
}

/* A picture whose headers promise no pixels is refused at once, which is
   quick as well */
bool AttachmentImageProvider::quick(const QByteArray &bytes, const QString &type)
{
	if (bytes.size() > QuickBytes || promisedPixels(bytes, type) > QuickPixels)
		return false;
	return type != QLatin1String("image/jpeg") || jpegLayout(bytes).scanBlocks <= QuickScanBlocks;
}

QImage AttachmentImageProvider::decode(const QByteArray &bytes, const QString &type, const QSize &requested,
				       QString *error, const std::atomic<bool> *cancelled, int cpuMs)
{
	const QByteArray format = formatOf(type);
	QString why;
	QImage image;

	if (format.isEmpty()) {
		why = QStringLiteral("not a picture type: %1").arg(type);
	}
	else if (sniff(bytes) != type) {
		why = QStringLiteral("the content is not %1").arg(type);
	}
	else if (why = layoutRefusal(bytes, type); why.isEmpty()) {
		PictureDevice dev(bytes, cancelled, qint64(cpuMs) * 1000000,
				  format == "jpeg" ? jpegLayout(bytes).scanStarts : QList<qsizetype>());
		dev.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
		QImageReader reader(&dev, format);
		reader.setAutoDetectImageFormat(false);
		reader.setDecideFormatFromContent(false);

		const QSize full = reader.size();
		// The box to fit in: the requested size (a side of 0 leaves
		// that side free), never above MaxSide.
		const int w = requested.width() > 0 ? qMin(requested.width(), (int)MaxSide) : (int)MaxSide;
		const int h = requested.height() > 0 ? qMin(requested.height(), (int)MaxSide) : (int)MaxSide;
		QSize target = full;
		if (full.width() > w || full.height() > h)
			target = full.scaled(QSize(w, h), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));

		if (!reader.canRead() || !full.isValid() || full.isEmpty())
			why = QStringLiteral("not a readable %1 (%2)").arg(type, reader.errorString());
		else
			why = refusal(bytes, type, full, target);
		if (why.isEmpty()) {
			// Only a decoder that reads at a smaller size is asked to: for
			// the others the reader would scale what they hand back, even
			// a decoding that was stopped, where nothing is to be shown.
			if (target != full && reader.supportsOption(QImageIOHandler::ScaledSize))
				reader.setScaledSize(target);
			image = reader.read();
			if (image.isNull())
				why = QStringLiteral("%1 not decoded (%2)").arg(type, reader.errorString());
			else if (dev.stopped() == PictureDevice::Running &&
				 (image.width() > target.width() || image.height() > target.height()))
				image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
		}
		// A decoder whose reads failed may still hand back what it had.
		if (dev.stopped() == PictureDevice::OverTime)
			why = QStringLiteral("stopped after %1 s of decoding").arg(cpuMs / 1000.0);
		else if (dev.stopped() == PictureDevice::Cancelled || (cancelled && cancelled->load()))
			why = QStringLiteral("no longer shown");
	}

	if (error)
		*error = why;
	return why.isEmpty() ? image : QImage();
}

QQuickImageResponse *AttachmentImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
	return new AttachmentImageResponse(id, requestedSize, m_downloadMs, m_decodeCpuMs, m_progressWindowMs, m_quickMs);
}

/* What a response hands its decoding job: the downloaded bytes, until the
   job takes them, and the flag that stops it */
struct DecodeTicket
{
	QMutex lock;
	QByteArray bytes;
	std::atomic<bool> cancelled{false};
};

/* The downloads of one loader thread: at most MaxFetches quick and
   MaxSlowFetches slow responses hold a turn, from their request until their
   picture is decoded; the others wait in order, each for a turn of its lane */
struct FetchTurns
{
	int quickTaken = 0;
	int slowTaken = 0;
	QList<QPointer<AttachmentImageResponse>> waiting;
	QList<QPointer<AttachmentImageResponse>> slowWaiting;

	static FetchTurns &here()
	{
		thread_local FetchTurns turns;
		return turns;
	}

	void ask(AttachmentImageResponse *r)
	{
		(r->m_slowOnly ? slowWaiting : waiting).append(r);
		next();
	}

	void next()
	{
		start(waiting, quickTaken, AttachmentImageProvider::MaxFetches, AttachmentImageResponse::Quick);
		start(slowWaiting, slowTaken, AttachmentImageProvider::MaxSlowFetches, AttachmentImageResponse::Slow);
	}

	void start(QList<QPointer<AttachmentImageResponse>> &queue, int &taken, int turns,
		   AttachmentImageResponse::Lane lane)
	{
		while (taken < turns && !queue.isEmpty()) {
			AttachmentImageResponse *r = queue.takeFirst();
			if (!r || r->m_done)
				continue;
			taken++;
			r->m_lane = lane;
			r->fetch();
		}
	}
};

AttachmentImageResponse::AttachmentImageResponse(const QString &id, const QSize &requestedSize, int downloadMs,
						 int decodeCpuMs, int progressWindowMs, int quickMs)
	: m_requested(requestedSize),
	  m_downloadMs(downloadMs),
	  m_decodeCpuMs(decodeCpuMs),
	  m_progressWindowMs(progressWindowMs),
	  m_quickMs(quickMs),
	  m_ticket(std::make_shared<DecodeTicket>())
{
	const int cut = id.indexOf(QLatin1Char('/'));
	const QByteArray type = QByteArray::fromBase64(id.left(cut).toLatin1(), b64);
	const QUrl source(QString::fromUtf8(QByteArray::fromBase64(id.mid(cut + 1).toLatin1(), b64)),
			  QUrl::StrictMode);
	m_type = QString::fromUtf8(type);

	const QString scheme = source.scheme().toLower();
	if (cut <= 0 || formatOf(m_type).isEmpty() || !source.isValid()) {
		QMetaObject::invokeMethod(
			this, [this] { deliver(QImage(), QStringLiteral("not an attachment picture")); },
			Qt::QueuedConnection);
	}
	else if (source.isLocalFile()) {
		decodeFile(source.toLocalFile());
	}
	else if ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !source.host().isEmpty()) {
		m_url = source;
		FetchTurns::here().ask(this);
	}
	else {
		QMetaObject::invokeMethod(
			this, [this] { deliver(QImage(), QStringLiteral("not a file or web address")); },
			Qt::QueuedConnection);
	}
}

AttachmentImageResponse::~AttachmentImageResponse()
{
	m_done = true;
	m_ticket->cancelled = true;
	dropReply();
	releaseTurn();
}

/* Stops the download without hearing from it again */
void AttachmentImageResponse::dropReply()
{
	QNetworkReply *reply = m_reply;
	m_reply = nullptr;
	if (!reply)
		return;
	reply->disconnect(this);
	reply->abort();
	reply->deleteLater();
}

void AttachmentImageResponse::fetch()
{
	m_fetching.start();
	QNetworkRequest req(m_url);
	req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
	req.setTransferTimeout(AttachmentImageProvider::TransferTimeoutMs);
	QNetworkReply *reply = network()->get(req);
	// The network layer hands the body over in pieces instead of
	// gathering all of it.
	reply->setReadBufferSize(READ_BUFFER_BYTES);
	m_reply = reply;
	// The transfer time-out starts again with every byte: a server that
	// sends one now and then would hold the turn for ever.
	QTimer::singleShot(m_downloadMs, this, [this, reply] {
		if (m_reply == reply && !m_done)
			fail(QStringLiteral("download took longer than %1 s").arg(m_downloadMs / 1000.0));
	});
	// A small picture from a server that answers is in well before this;
	// a download still coming gives its quick turn back.
	if (m_lane == Quick) {
		QTimer::singleShot(m_quickMs, this, [this, reply] {
			if (m_reply == reply && !m_done && m_lane == Quick)
				(void)leaveQuickLane();
		});
	}

	connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
		bool known = false;
		const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
		if (known && length > AttachmentImageProvider::MaxBytes) {
			fail(QStringLiteral("larger than %1 bytes").arg(AttachmentImageProvider::MaxBytes));
			return;
		}
		if (known && length > AttachmentImageProvider::QuickBytes && m_lane == Quick && !leaveQuickLane())
			return;
		if (known && length > 0)
			m_bytes.reserve(length);
		if (!m_progress)
			watchProgress(reply);
	});
	connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
		take(reply);
		if (!m_done && m_lane == Quick && m_bytes.size() > AttachmentImageProvider::QuickBytes)
			(void)leaveQuickLane();
	});
	connect(reply, &QNetworkReply::finished, this, [this, reply] {
		reply->deleteLater();
		m_reply = nullptr;
		if (m_done)
			return;
		if (reply->error() != QNetworkReply::NoError) {
			fail(QStringLiteral("download failed: %1").arg(reply->errorString()));
			return;
		}
		take(reply);
		if (!m_done)
			downloaded();
	});
}

/* A picture that is not quick takes a slow turn for its decoding; with none
   free it is downloaded again once it has one */
void AttachmentImageResponse::downloaded()
{
	const bool quickPicture = AttachmentImageProvider::quick(m_bytes, m_type);
	if (quickPicture || m_lane == Slow || leaveQuickLane())
		decodeLater(QString(), quickPicture, AttachmentImageProvider::promisedPixels(m_bytes, m_type));
}

/* Gives the quick turn back: the download goes on in a slow turn, or, with
   none free, stops and waits for one. @return Whether it goes on */
bool AttachmentImageResponse::leaveQuickLane()
{
	FetchTurns &turns = FetchTurns::here();
	turns.quickTaken--;
	m_lane = NoTurn;
	m_slowOnly = true;
	bool goesOn = turns.slowTaken < AttachmentImageProvider::MaxSlowFetches;
	if (goesOn) {
		turns.slowTaken++;
		m_lane = Slow;
	}
	else {
		if (m_progress) {
			m_progress->stop();
			m_progress->deleteLater();
			m_progress = nullptr;
		}
		dropReply();
		m_bytes = QByteArray();
		turns.slowWaiting.append(this);
	}
	turns.next();
	return goesOn;
}

/* From the answer's header on, each window must bring at least
   MinProgressBytes, or the rest of the announced length when that is less:
   a download that trickles ends, with its reason, and gives its turn back */
void AttachmentImageResponse::watchProgress(QNetworkReply *reply)
{
	m_windowStart = m_bytes.size();
	m_progress = new QTimer(this);
	m_progress->setInterval(m_progressWindowMs);
	connect(m_progress, &QTimer::timeout, this, [this, reply] {
		if (m_reply != reply || m_done) {
			m_progress->stop();
			return;
		}
		take(reply);
		if (m_done)
			return;
		bool known = false;
		const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
		qint64 wanted = AttachmentImageProvider::MinProgressBytes;
		if (known && length > 0)
			wanted = qMin(wanted, length - m_windowStart);
		const qint64 came = m_bytes.size() - m_windowStart;
		if (came < wanted) {
			fail(QStringLiteral("download too slow: %1 bytes in %2 s").arg(came).arg(m_progressWindowMs / 1000.0));
			return;
		}
		// At this pace the rest would come after the whole download's
		// bound: no use holding a turn until then.
		const qint64 rest = known ? length - m_bytes.size() : 0;
		const qint64 left = m_downloadMs - m_fetching.elapsed();
		if (rest > 0 && rest * m_progressWindowMs > came * left) {
			fail(QStringLiteral("download too slow: %1 bytes to come at %2 bytes in %3 s")
				     .arg(rest)
				     .arg(came)
				     .arg(m_progressWindowMs / 1000.0));
			return;
		}
		m_windowStart = m_bytes.size();
	});
	m_progress->start();
}

/* Moves what has come into the one buffer, refusing it as soon as it is
   larger than a picture may be */
void AttachmentImageResponse::take(QNetworkReply *reply)
{
	const qint64 avail = reply->bytesAvailable();
	if (m_done || avail <= 0)
		return;
	const qsizetype at = m_bytes.size();
	if (at + avail > AttachmentImageProvider::MaxBytes) {
		fail(QStringLiteral("larger than %1 bytes").arg(AttachmentImageProvider::MaxBytes));
		return;
	}
	m_bytes.resize(at + avail);
	const qint64 got = reply->read(m_bytes.data() + at, avail);
	m_bytes.resize(at + qMax<qint64>(got, 0));
}

void AttachmentImageResponse::fail(const QString &why)
{
	if (m_progress)
		m_progress->stop();
	dropReply();
	m_bytes = QByteArray();
	deliver(QImage(), why);
}

/* A local file small enough to be quick is read here to tell; the
   decoding reads it again, so that pictures waiting for their decoding hold
   no bytes */
void AttachmentImageResponse::decodeFile(const QString &path)
{
	QFile f(path);
	bool quickPicture = false;
	qint64 pixels = 0;
	if (f.open(QIODevice::ReadOnly) && f.size() <= AttachmentImageProvider::QuickBytes) {
		const QByteArray head = f.read(AttachmentImageProvider::QuickBytes);
		quickPicture = AttachmentImageProvider::quick(head, m_type);
		pixels = AttachmentImageProvider::promisedPixels(head, m_type);
	}
	decodeLater(path, quickPicture, pixels);
}

void AttachmentImageResponse::decodeLater(const QString &path, bool quickPicture, qint64 pixels)
{
	{
		QMutexLocker hold(&m_ticket->lock);
		m_ticket->bytes = std::move(m_bytes);
	}
	m_bytes = QByteArray();
	auto *job = new AttachmentDecodeJob(m_ticket, path, m_type, m_requested, m_decodeCpuMs);
	job->setAutoDelete(true);
	// Queued into this response's thread; gone with the response when it
	// was cancelled meanwhile.
	connect(job, &AttachmentDecodeJob::decoded, this, &AttachmentImageResponse::deliver,
		Qt::QueuedConnection);
	job->start(quickPicture, pixels);
}

void AttachmentImageResponse::releaseTurn()
{
	if (m_lane == NoTurn)
		return;
	FetchTurns &turns = FetchTurns::here();
	(m_lane == Quick ? turns.quickTaken : turns.slowTaken)--;
	m_lane = NoTurn;
	turns.next();
}

void AttachmentImageResponse::deliver(const QImage &image, const QString &error)
{
	if (m_done)
		return;
	m_done = true;
	m_image = image;
	m_error = error.isEmpty() && image.isNull() ? QStringLiteral("no picture") : error;
	if (!m_image.isNull())
		m_error.clear();
	releaseTurn();
	emit finished();
}

QQuickTextureFactory *AttachmentImageResponse::textureFactory() const
{
	return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
}

QString AttachmentImageResponse::errorString() const
{
	return m_error;
}

/* The engine no longer needs the picture: the download stops, bytes not yet
   decoded are dropped, a decoding in progress ends at its next read, and
   finished comes at once (the engine waits for it to let go of us) */
void AttachmentImageResponse::cancel()
{
	if (m_done)
		return;
	m_ticket->cancelled = true;
	{
		QMutexLocker hold(&m_ticket->lock);
		m_ticket->bytes = QByteArray();
	}
	QMetaObject::invokeMethod(
		this, [this] { fail(QStringLiteral("no longer shown")); }, Qt::QueuedConnection);
}

AttachmentDecodeJob::AttachmentDecodeJob(const std::shared_ptr<DecodeTicket> &ticket, const QString &path,
					 const QString &type, const QSize &requested, int cpuMs)
	: m_ticket(ticket), m_path(path), m_type(type), m_requested(requested), m_cpuMs(cpuMs)
{
}

void AttachmentDecodeJob::start(bool quickPicture, qint64 pixels)
{
	if (quickPicture)
		quickPool()->start(this, int(-qMin<qint64>(pixels, AttachmentImageProvider::QuickPixels) / 1024));
	else
		decodePool()->start(this);
}

void AttachmentDecodeJob::run()
{
	QByteArray bytes;
	{
		QMutexLocker hold(&m_ticket->lock);
		bytes = std::move(m_ticket->bytes);
		m_ticket->bytes = QByteArray();
	}
	if (m_ticket->cancelled)
		return;
	if (!m_path.isEmpty()) {
		QFile f(m_path);
		if (!f.open(QIODevice::ReadOnly)) {
			emit decoded(QImage(), QStringLiteral("cannot read %1").arg(m_path));
			return;
		}
		if (f.size() > AttachmentImageProvider::MaxBytes) {
			emit decoded(QImage(), QStringLiteral("larger than %1 bytes").arg(AttachmentImageProvider::MaxBytes));
			return;
		}
		bytes = f.read(AttachmentImageProvider::MaxBytes + 1);
	}
	QString error;
	const QImage image =
		AttachmentImageProvider::decode(bytes, m_type, m_requested, &error, &m_ticket->cancelled, m_cpuMs);
	bytes = QByteArray();
	emit decoded(image, error);
}
