/**
 * @file AttachmentImageProvider.cpp  Pictures of conversation attachments,
 *                                    checked and decoded at the size shown
 */
#include "AttachmentImageProvider.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickTextureFactory>
#include <QThreadPool>

namespace {

enum { TRANSFER_TIMEOUT_MS = 30000 };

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

/* The decoding pool: big pictures are unpacked one or two at a time */
QThreadPool *decodePool()
{
	static QThreadPool *pool = [] {
		auto *p = new QThreadPool;
		p->setMaxThreadCount(2);
		return p;
	}();
	return pool;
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

QImage AttachmentImageProvider::decode(const QByteArray &bytes, const QString &type, const QSize &requested,
				       QString *error)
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
	else {
		QBuffer buf;
		buf.setData(bytes);
		buf.open(QIODevice::ReadOnly);
		QImageReader reader(&buf, format);
		reader.setAutoDetectImageFormat(false);
		reader.setDecideFormatFromContent(false);

		const QSize full = reader.size();
		if (!reader.canRead() || !full.isValid() || full.isEmpty()) {
			why = QStringLiteral("not a readable %1 (%2)").arg(type, reader.errorString());
		}
		else if ((qint64)full.width() * full.height() > MaxPixels) {
			why = QStringLiteral("%1x%2 pixels is too large").arg(full.width()).arg(full.height());
		}
		else {
			// The box to fit in: the requested size (a side of 0
			// leaves that side free), never above MaxSide.
			const int w = requested.width() > 0 ? qMin(requested.width(), (int)MaxSide) : (int)MaxSide;
			const int h = requested.height() > 0 ? qMin(requested.height(), (int)MaxSide) : (int)MaxSide;
			QSize target = full;
			if (full.width() > w || full.height() > h)
				target = full.scaled(QSize(w, h), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
			if (target != full)
				reader.setScaledSize(target);
			image = reader.read();
			if (image.isNull())
				why = QStringLiteral("%1 not decoded (%2)").arg(type, reader.errorString());
			else if (image.width() > target.width() || image.height() > target.height())
				image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
		}
	}

	if (error)
		*error = why;
	return why.isEmpty() ? image : QImage();
}

QQuickImageResponse *AttachmentImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
	return new AttachmentImageResponse(id, requestedSize);
}

AttachmentImageResponse::AttachmentImageResponse(const QString &id, const QSize &requestedSize)
	: m_requested(requestedSize)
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
		decodeLater(QByteArray(), source.toLocalFile());
	}
	else if ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !source.host().isEmpty()) {
		fetch(source);
	}
	else {
		QMetaObject::invokeMethod(
			this, [this] { deliver(QImage(), QStringLiteral("not a file or web address")); },
			Qt::QueuedConnection);
	}
}

AttachmentImageResponse::~AttachmentImageResponse()
{
	if (m_reply)
		m_reply->deleteLater();
}

void AttachmentImageResponse::fetch(const QUrl &url)
{
	QNetworkRequest req(url);
	req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
	req.setTransferTimeout(TRANSFER_TIMEOUT_MS);
	QNetworkReply *reply = network()->get(req);
	m_reply = reply;

	connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
		if (received > AttachmentImageProvider::MaxBytes) {
			reply->abort();
		}
	});
	connect(reply, &QNetworkReply::finished, this, [this, reply] {
		reply->deleteLater();
		m_reply = nullptr;
		if (m_done)
			return;
		if (reply->error() != QNetworkReply::NoError) {
			deliver(QImage(), QStringLiteral("download failed: %1").arg(reply->errorString()));
			return;
		}
		const QByteArray bytes = reply->read(AttachmentImageProvider::MaxBytes + 1);
		if (bytes.size() > AttachmentImageProvider::MaxBytes) {
			deliver(QImage(), QStringLiteral("larger than %1 bytes").arg(AttachmentImageProvider::MaxBytes));
			return;
		}
		decodeLater(bytes, QString());
	});
}

void AttachmentImageResponse::decodeLater(const QByteArray &bytes, const QString &path)
{
	auto *job = new AttachmentDecodeJob(bytes, path, m_type, m_requested);
	job->setAutoDelete(true);
	// Queued into this response's thread; gone with the response when it
	// was cancelled meanwhile.
	connect(job, &AttachmentDecodeJob::decoded, this, &AttachmentImageResponse::deliver,
		Qt::QueuedConnection);
	decodePool()->start(job);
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

/* The engine no longer needs the picture; finished still comes, once, when
   the download or the decoding in progress ends */
void AttachmentImageResponse::cancel()
{
	if (m_reply)
		m_reply->abort();
}

AttachmentDecodeJob::AttachmentDecodeJob(const QByteArray &bytes, const QString &path, const QString &type,
					 const QSize &requested)
	: m_bytes(bytes), m_path(path), m_type(type), m_requested(requested)
{
}

void AttachmentDecodeJob::run()
{
	QString error;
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
		m_bytes = f.read(AttachmentImageProvider::MaxBytes + 1);
	}
	const QImage image = AttachmentImageProvider::decode(m_bytes, m_type, m_requested, &error);
	m_bytes.clear();
	emit decoded(image, error);
}
