/**
 * @file tst_attachmentimages.cpp  Conversation pictures: only the bytes of
 * the labelled type are decoded, never larger than the box they are shown in,
 * never when their headers, walked as the decoder reads them, promise more
 * work or memory than a picture needs; a decoding stops when the picture is
 * no longer shown or has taken its processor time; downloads are bounded in
 * size and time and a few at a time
 */
#include <QBuffer>
#include <QImageWriter>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QQuickTextureFactory>

#include "objects/AttachmentImageProvider.h"
#include "objects/PictureHeader.h"
#include "picture_files.h"
#include "qt_tests.h"

#include <atomic>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace {

const QByteArray emptyComment("\xff\xfe\x00\x00", 4);

QByteArray encode(const QImage &img, const char *format)
{
	QByteArray out;
	QBuffer buf(&out);
	buf.open(QIODevice::WriteOnly);
	img.save(&buf, format);
	return out;
}

QByteArray picture(int w, int h, const char *format)
{
	QImage img(w, h, QImage::Format_RGB32);
	img.fill(QColor(200, 80, 40));
	return encode(img, format);
}

/* A PNG whose header claims a bitmap of w x h: a few bytes that would
   unpack to gigabytes */
QByteArray claimingPng(quint32 w, quint32 h, bool interlaced = false)
{
	QByteArray ihdr(13, '\0');
	qToBigEndian<quint32>(w, ihdr.data());
	qToBigEndian<quint32>(h, ihdr.data() + 4);
	ihdr[8] = 8;   // depth
	ihdr[9] = 6;   // RGBA
	ihdr[12] = interlaced ? 1 : 0;
	return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", QByteArray(16, 'x')) +
	       pngChunk("IEND", QByteArray());
}

/* A valid PNG of exactly @p total bytes: a small picture and a private chunk */
QByteArray paddedPng(qint64 total)
{
	QImage img(40, 30, QImage::Format_RGB32);
	img.fill(Qt::gray);
	return paddedPng(img, total);
}

QByteArray jpeg(const QImage &img, bool progressive)
{
	return encodePicture(img, "jpeg", progressive);
}

QByteArray progressiveGrey(int w, int h)
{
	QImage img(w, h, QImage::Format_Grayscale8);
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++)
			img.scanLine(y)[x] = uchar((x * 3 + y * 5) & 255);
	}
	return jpeg(img, true);
}

/* @p jpeg with its last scan repeated until it has @p scans in all */
QByteArray withScans(const QByteArray &jpeg, int scans)
{
	return repeatLastScan(jpeg, scans - jpegLayout(jpeg).scans + 1);
}

/* @p jpeg whose frame header claims w x h, and, when @p fullColour, no
   colour subsampling: the scans stay those of the small picture, which the
   decoder reads with warnings */
QByteArray claimingJpeg(QByteArray jpeg, int w, int h, bool fullColour = false)
{
	qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc2", 2));
	if (sof < 0)
		sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
	qToBigEndian<quint16>(h, jpeg.data() + sof + 5);
	qToBigEndian<quint16>(w, jpeg.data() + sof + 7);
	if (fullColour)
		jpeg[sof + 11] = 0x11;
	return jpeg;
}

const unsigned char gifBytes[] = {
	0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
const QByteArray tinyGif((const char *)gifBytes, sizeof(gifBytes));

const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" height=\"20000\">"
		     "<rect width=\"20000\" height=\"20000\" fill=\"red\"/></svg>");

QImage colour(int w, int h)
{
	QImage img(w, h, QImage::Format_RGB32);
	img.fill(QColor(30, 140, 200));
	return img;
}

/* A plain HTTP server on 127.0.0.1. Paths: "/png" a small picture with its
   length; "/announce" a length over the limit, the first bytes, then
   nothing; "/stream/N" a valid PNG of N bytes without a length (the end of
   the connection ends it); "/big/N" a valid PNG of N bytes with its length,
   its body only once release() was called; "/hold..." nothing until
   release(); "/trickle..." a small picture's length and then one byte of it
   every 200 ms. */
class PictureServer : public QObject
{
public:
	int open = 0;       // connections open now
	int maxOpen = 0;    // the most open at once
	int accepted = 0;   // connections in all
	QList<QByteArray> paths;   // the paths asked for, a request's each time
	int trickled = 0;   // trickling connections that ended before their last byte

	PictureServer()
	{
		m_server.listen(QHostAddress::LocalHost);
		connect(&m_server, &QTcpServer::newConnection, this, [this] {
			while (QTcpSocket *s = m_server.nextPendingConnection()) {
				accepted++;
				maxOpen = qMax(maxOpen, ++open);
				connect(s, &QTcpSocket::disconnected, this, [this, s] {
					open--;
					s->deleteLater();
				});
				connect(s, &QTcpSocket::readyRead, this, [this, s] { answer(s); });
			}
		});
	}

	QUrl url(const QString &path) const
	{
		return AttachmentImageProvider::sourceFor(
			QStringLiteral("image/png"),
			QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path)));
	}

	/* Answers the held requests, and every later one at once */
	void release()
	{
		m_release = true;
		for (const QPointer<QTcpSocket> &s : std::as_const(m_held)) {
			if (s)
				sendWhole(s, picture(40, 30, "PNG"));
		}
		m_held.clear();
		for (const auto &[s, body] : std::as_const(m_heldBodies)) {
			if (s) {
				s->write(body);
				s->disconnectFromHost();
			}
		}
		m_heldBodies.clear();
	}

private:
	static void sendWhole(QTcpSocket *s, const QByteArray &body)
	{
		s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
			 QByteArray::number(body.size()) + "\r\n\r\n" + body);
		s->disconnectFromHost();
	}

	void answer(QTcpSocket *s)
	{
		const QByteArray request = s->property("request").toByteArray() + s->readAll();
		s->setProperty("request", request);
		if (!request.contains("\r\n\r\n") || s->property("answered").toBool())
			return;
		s->setProperty("answered", true);
		const QByteArray path = request.split(' ').value(1);
		paths.append(path);
		if (path == "/png") {
			sendWhole(s, picture(40, 30, "PNG"));
		}
		else if (path == "/announce") {
			s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 11000000\r\n\r\n" +
				 picture(40, 30, "PNG").left(20));
		}
		else if (path.startsWith("/big/")) {
			const QByteArray body = paddedPng(path.mid(5).toLongLong());
			s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
				 QByteArray::number(body.size()) + "\r\n\r\n");
			if (m_release) {
				s->write(body);
				s->disconnectFromHost();
			}
			else {
				m_heldBodies.append({s, body});
			}
		}
		else if (path.startsWith("/stream/")) {
			s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
			s->write(paddedPng(path.mid(8).toLongLong()));
			s->disconnectFromHost();
		}
		else if (path.startsWith("/hold")) {
			if (m_release)
				sendWhole(s, picture(40, 30, "PNG"));
			else
				m_held.append(s);
		}
		else if (path.startsWith("/trickle")) {
			trickle(s);
		}
		else if (path.startsWith("/steady/")) {
			steady(s, path.mid(8).toLongLong());
		}
	}

	/* A valid PNG of @p size bytes with its length, 32 kB every 250 ms */
	void steady(QTcpSocket *s, qint64 size)
	{
		const QByteArray body = paddedPng(size);
		s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
			 QByteArray::number(body.size()) + "\r\n\r\n");
		auto *timer = new QTimer(s);
		connect(timer, &QTimer::timeout, s, [s, body, timer] {
			const int sent = s->property("sent").toInt();
			s->write(body.mid(sent, 32768));
			s->setProperty("sent", sent + 32768);
			if (sent + 32768 >= body.size()) {
				timer->stop();
				s->disconnectFromHost();
			}
		});
		timer->start(250);
	}

	void trickle(QTcpSocket *s)
	{
		const QByteArray body = picture(40, 30, "PNG");
		s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
			 QByteArray::number(body.size()) + "\r\n\r\n");
		auto *timer = new QTimer(s);
		connect(s, &QTcpSocket::disconnected, this, [this, s] {
			if (s->property("sent").toInt() < s->property("length").toInt())
				trickled++;
		});
		s->setProperty("length", int(body.size()));
		connect(timer, &QTimer::timeout, s, [s, body, timer] {
			const int sent = s->property("sent").toInt();
			if (sent >= body.size()) {
				timer->stop();
				return;
			}
			s->write(body.mid(sent, 1));
			s->setProperty("sent", sent + 1);
		});
		timer->start(200);
	}

	QTcpServer m_server;
	QList<QPointer<QTcpSocket>> m_held;
	QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_heldBodies;
	bool m_release = false;
};

/* The processor time of the calling thread [ms] */
double threadCpuMs()
{
	timespec ts = {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Pictures that their decoder takes a while over, yet within every check:
   a progressive grey JPEG of flat 8 x 8 blocks and 60 scans (its repeated
   scans are a few bytes each, many to one read of the decoder, and each a
   pass over the picture), a PNG of noise, a GIF frame coded without
   compression */
QByteArray slowPicture(const QString &type)
{
	if (type == QLatin1String("image/jpeg")) {
		QImage img(2500, 2500, QImage::Format_Grayscale8);
		for (int y = 0; y < img.height(); y++) {
			for (int x = 0; x < img.width(); x++)
				img.scanLine(y)[x] = uchar((x / 8 * 3 + y / 8 * 5) & 255);
		}
		return withScans(jpeg(img, true), 60);
	}
	if (type == QLatin1String("image/png"))
		return encodePicture(noise(3000, 3000), "png");
	return gifFile(QSize(2000, 2000), QSize(2000, 2000), 8, gifPlainData(2000 * 2000));
}

QQuickImageResponse *ask(AttachmentImageProvider &provider, const QUrl &url)
{
	const QString prefix = QStringLiteral("image://attachment/");
	if (!url.toString().startsWith(prefix))
		return nullptr;
	return provider.requestImageResponse(url.toString().mid(prefix.size()), QSize(260, 200));
}

}

class TestAttachmentImages : public QObject
{
	Q_OBJECT

private slots:
	void sniffsTheSignatures()
	{
		QCOMPARE(AttachmentImageProvider::sniff(picture(4, 3, "PNG")), QStringLiteral("image/png"));
		QCOMPARE(AttachmentImageProvider::sniff(picture(4, 3, "JPEG")), QStringLiteral("image/jpeg"));
		QCOMPARE(AttachmentImageProvider::sniff("GIF89a\x01\x00"), QStringLiteral("image/gif"));
		QCOMPARE(AttachmentImageProvider::sniff(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)),
			 QStringLiteral("image/webp"));
		QCOMPARE(AttachmentImageProvider::sniff(svg), QString());
		QCOMPARE(AttachmentImageProvider::sniff(QByteArray("\x89PN", 3)), QString());
		QCOMPARE(AttachmentImageProvider::sniff(QByteArray()), QString());
	}

	void decodesOnlyTheLabelledType_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QString>("type");
		QTest::addColumn<bool>("decoded");
		QTest::addColumn<QString>("why");

		QTest::newRow("svg labelled png") << svg << QStringLiteral("image/png") << false << QStringLiteral("the content is not image/png");
		QTest::newRow("svg labelled jpeg") << svg << QStringLiteral("image/jpeg") << false << QStringLiteral("the content is not image/jpeg");
		QTest::newRow("png labelled jpeg") << picture(8, 6, "PNG") << QStringLiteral("image/jpeg") << false
						   << QStringLiteral("the content is not image/jpeg");
		QTest::newRow("jpeg labelled png") << picture(8, 6, "JPEG") << QStringLiteral("image/png") << false
						   << QStringLiteral("the content is not image/png");
		QTest::newRow("png as svg type") << picture(8, 6, "PNG") << QStringLiteral("image/svg+xml") << false
						 << QStringLiteral("not a picture type");
		QTest::newRow("truncated png") << picture(8, 6, "PNG").left(20) << QStringLiteral("image/png") << false << QStringLiteral("");
		QTest::newRow("huge claimed png") << claimingPng(100000, 100000) << QStringLiteral("image/png") << false
						  << QStringLiteral("too large");
		QTest::newRow("png") << picture(8, 6, "PNG") << QStringLiteral("image/png") << true << QStringLiteral("");
		QTest::newRow("jpeg") << picture(8, 6, "JPEG") << QStringLiteral("image/jpeg") << true << QStringLiteral("");
		QTest::newRow("gif") << tinyGif << QStringLiteral("image/gif") << true << QStringLiteral("");
		/* Accepted by its label, so Qt's plugin for it must be there too. */
		QTest::newRow("webp") << picture(8, 6, "WEBP") << QStringLiteral("image/webp") << true << QStringLiteral("");
	}

	void decodesOnlyTheLabelledType()
	{
		QFETCH(QByteArray, bytes);
		QFETCH(QString, type);
		QFETCH(bool, decoded);
		QFETCH(QString, why);

		QString error;
		const QImage img = AttachmentImageProvider::decode(bytes, type, QSize(260, 200), &error);
		QCOMPARE(!img.isNull(), decoded);
		QCOMPARE(error.isEmpty(), decoded);
		if (!why.isEmpty())
			QVERIFY2(error.contains(why), qPrintable(error));
	}

	void decodesNoLargerThanTheBox_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QString>("type");
		QTest::addColumn<QSize>("box");
		QTest::addColumn<QSize>("expected");

		const QByteArray png = picture(4000, 3000, "PNG");
		const QByteArray jpeg = picture(4000, 3000, "JPEG");
		QTest::newRow("png in the row's box") << png << QStringLiteral("image/png") << QSize(260, 200) << QSize(260, 195);
		QTest::newRow("jpeg in the row's box") << jpeg << QStringLiteral("image/jpeg") << QSize(260, 200) << QSize(260, 195);
		QTest::newRow("tall box") << png << QStringLiteral("image/png") << QSize(100, 0) << QSize(100, 75);
		QTest::newRow("no box: the side limit") << png << QStringLiteral("image/png") << QSize() << QSize(1024, 768);
		QTest::newRow("box above the side limit") << jpeg << QStringLiteral("image/jpeg") << QSize(5000, 5000)
							  << QSize(1024, 768);
		QTest::newRow("small picture stays") << picture(40, 30, "PNG") << QStringLiteral("image/png") << QSize(260, 200)
						     << QSize(40, 30);
	}

	void decodesNoLargerThanTheBox()
	{
		QFETCH(QByteArray, bytes);
		QFETCH(QString, type);
		QFETCH(QSize, box);
		QFETCH(QSize, expected);

		QString error;
		const QImage img = AttachmentImageProvider::decode(bytes, type, box, &error);
		QVERIFY2(error.isEmpty(), qPrintable(error));
		QCOMPARE(img.size(), expected);
	}

	// The markers are walked as the decoder reads them: stuffed bytes and
	// restart markers inside a scan's data, and stray bytes between
	// segments, are no markers; a comment, application or DNL segment of
	// a length below 2 is its two length bytes; nothing after the end
	// counts. A walk that meets what the decoder refuses is not whole.
	void walksTheScansOfAJpeg_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<bool>("whole");
		QTest::addColumn<int>("scans");
		QTest::addColumn<bool>("progressive");
		QTest::addColumn<qint64>("coefficientBytes");

		const QByteArray soi("\xff\xd8", 2);
		// frame: 16 x 16, one component
		const QByteArray frame("\xff\xc0\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13);
		const QByteArray scan("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
		const QByteArray eoi("\xff\xd9", 2);
		const QByteArray made = soi + frame + scan + QByteArray("\x12\xff\x00\x34\xff\xd3\x56\xff\xff\x00\xda", 11) +
					"junk" + QByteArray("\xff\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x00", 12) +
					QByteArray("\xff\xd9\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 12);
		const QByteArray bomb = withScans(progressiveGrey(64, 48), 1000);

		// Qt's encoder: 4:2:0 colour, libjpeg's own progressions
		QTest::newRow("baseline colour") << jpeg(colour(64, 48), false) << true << 1 << false << qint64(0);
		QTest::newRow("progressive colour") << jpeg(colour(64, 48), true) << true << 10 << true
						    << qint64((48 + 12 + 12) * 128);
		QTest::newRow("progressive grey") << progressiveGrey(64, 48) << true << 6 << true << qint64(48 * 128);
		QTest::newRow("scan bomb") << bomb << true << 1000 << true << qint64(48 * 128);
		QTest::newRow("stuffing, restarts, stray bytes") << made << true << 2 << false << qint64(4 * 128);
		QTest::newRow("cut in a scan header: still a scan") << made.left(20) << true << 1 << false << qint64(0);
		QTest::newRow("cut short: the end of the data ends it") << bomb.left(bomb.size() / 2) << true
									<< jpegLayout(bomb.left(bomb.size() / 2)).scans
									<< true << qint64(48 * 128);
		QTest::newRow("not a jpeg") << tinyGif << false << 0 << false << qint64(0);

		// What the decoder reads past: each of these hid every later scan
		// (or the frame) when the walk stopped at a length below 2.
		QTest::newRow("empty comment after the first scan") << afterFirstScan(bomb, emptyComment) << true << 1000
								    << true << qint64(48 * 128);
		QTest::newRow("APP1 of length 0 after the first scan")
			<< afterFirstScan(bomb, QByteArray("\xff\xe1\x00\x00", 4)) << true << 1000 << true << qint64(48 * 128);
		QTest::newRow("APP15 of length 1 after the first scan")
			<< afterFirstScan(bomb, QByteArray("\xff\xef\x00\x01", 4)) << true << 1000 << true << qint64(48 * 128);
		QTest::newRow("DNL of length 0 after the first scan")
			<< afterFirstScan(bomb, QByteArray("\xff\xdc\x00\x00", 4)) << true << 1000 << true << qint64(48 * 128);
		QTest::newRow("empty comment before the frame") << beforeFrame(bomb, emptyComment) << true << 1000 << true
								<< qint64(48 * 128);
		QTest::newRow("APP0 of length 1 before the frame")
			<< beforeFrame(bomb, QByteArray("\xff\xe0\x00\x01", 4)) << true << 1000 << true << qint64(48 * 128);
		QTest::newRow("fill bytes and an empty comment")
			<< afterFirstScan(bomb, QByteArray("\xff\xff\xff", 3) + emptyComment) << true << 1000 << true
			<< qint64(48 * 128);
		QTest::newRow("restart marker, stuffing, empty comment")
			<< afterFirstScan(bomb, QByteArray("\xff\xd3\xff\x00", 4) + emptyComment) << true << 1000 << true
			<< qint64(48 * 128);
		const qsizetype data = bomb.indexOf(QByteArray("\xff\xda", 2)) + 12;
		QTest::newRow("empty comment inside a scan's data")
			<< bomb.left(data) + emptyComment + bomb.mid(data) << true << 1000 << true << qint64(48 * 128);

		// What the decoder stops at: the walk is not whole.
		QTest::newRow("a marker the decoder does not know") << afterFirstScan(bomb, QByteArray("\xff\xf0\x00\x04\x00\x00", 6))
								   << false << 1 << true << qint64(48 * 128);
		QTest::newRow("lossless frame") << soi + QByteArray("\xff\xc3\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13) + scan + eoi
						<< false << 0 << false << qint64(0);
		QTest::newRow("a second start marker") << afterFirstScan(bomb, soi) << false << 1 << true << qint64(48 * 128);
		QTest::newRow("a second frame header") << afterFirstScan(bomb, frame) << false << 1 << true << qint64(48 * 128);
		QTest::newRow("a scan before the frame") << soi + scan + frame + scan + eoi << false << 0 << false << qint64(0);
		QTest::newRow("a scan header longer than its components")
			<< soi + frame + QByteArray("\xff\xda\x00\x0a\x01\x01\x00\x00\x3f\x00\x00\x00", 12) + eoi << false << 0
			<< false << qint64(0);
		QTest::newRow("a frame header longer than its components")
			<< soi + QByteArray("\xff\xc0\x00\x0e\x08\x00\x10\x00\x10\x01\x01\x11\x00\x00\x00\x00", 16) + scan + eoi
			<< false << 0 << false << qint64(0);
		QTest::newRow("a table of length 1") << afterFirstScan(bomb, QByteArray("\xff\xc4\x00\x01", 4)) << false << 1
						     << true << qint64(48 * 128);
		QTest::newRow("a restart interval of length 5")
			<< soi + QByteArray("\xff\xdd\x00\x05\x00\x01\x00", 7) + frame + scan + eoi << false << 0 << false
			<< qint64(0);
	}

	void walksTheScansOfAJpeg()
	{
		QFETCH(QByteArray, bytes);
		QFETCH(bool, whole);
		QFETCH(int, scans);
		QFETCH(bool, progressive);
		QFETCH(qint64, coefficientBytes);

		const JpegLayout layout = jpegLayout(bytes);
		QCOMPARE(layout.whole, whole);
		QCOMPARE(layout.scans, scans);
		QCOMPARE(layout.scanStarts.size(), scans);
		for (qsizetype at : layout.scanStarts)
			QCOMPARE(bytes.mid(at, 2), QByteArray("\xff\xda", 2));
		QCOMPARE(layout.progressive, progressive);
		QCOMPARE(layout.coefficientBytes, coefficientBytes);
	}

	// Judged before any pixel is decoded: a JPEG whose segments cannot be
	// followed, of more scans than a picture carries, scans that would take
	// too long for the picture's size, a PNG whose text unpacks to more
	// than a picture's, a GIF whose data codes far more than its frame, or
	// a decoder that would need too much memory as Qt's readers hold the
	// pixels, are refused; ordinary pictures, progressive ones included,
	// decode. Each check has files made to get around it.
	void refusesWhatTheHeadersOverpromise_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QString>("type");
		QTest::addColumn<QString>("why");

		const QString jpegType = QStringLiteral("image/jpeg");
		const QString pngType = QStringLiteral("image/png");
		const QString gifType = QStringLiteral("image/gif");
		const QString webpType = QStringLiteral("image/webp");
		const QByteArray bomb = withScans(progressiveGrey(64, 64), 1000);
		const QByteArray colourBomb = claimingJpeg(jpeg(colour(64, 64), true), 7000, 7000, true);
		const QString tooManyScans = QStringLiteral("1000 scans is more than a picture carries");
		const QString tooMuchMemory = QStringLiteral("decoding would take");
		const QString cannotFollow = QStringLiteral("its segments cannot be followed");

		// the four bytes first: an empty comment the decoder reads past
		QTest::newRow("scan bomb, empty comment after the first scan") << afterFirstScan(bomb, emptyComment) << jpegType
									       << tooManyScans;
		QTest::newRow("scan bomb, empty comment before the frame") << beforeFrame(bomb, emptyComment) << jpegType
									   << tooManyScans;
		QTest::newRow("progressive 4:4:4 of 7000 x 7000, empty comment before the frame")
			<< beforeFrame(colourBomb, emptyComment) << jpegType << tooMuchMemory;
		QTest::newRow("progressive 4:4:4 of 7000 x 7000, APP0 of length 1 before the frame")
			<< beforeFrame(colourBomb, QByteArray("\xff\xe0\x00\x01", 4)) << jpegType << tooMuchMemory;
		QTest::newRow("scan bomb, APP1 of length 0 after the first scan")
			<< afterFirstScan(bomb, QByteArray("\xff\xe1\x00\x00", 4)) << jpegType << tooManyScans;
		QTest::newRow("scan bomb, DNL of length 0 after the first scan")
			<< afterFirstScan(bomb, QByteArray("\xff\xdc\x00\x00", 4)) << jpegType << tooManyScans;
		QTest::newRow("scan bomb, fill bytes before an empty comment")
			<< afterFirstScan(bomb, QByteArray("\xff\xff", 2) + emptyComment) << jpegType << tooManyScans;
		QTest::newRow("scan bomb, an unknown marker after the first scan")
			<< afterFirstScan(bomb, QByteArray("\xff\xf0\x00\x04\x00\x00", 6)) << jpegType << cannotFollow;
		QTest::newRow("scan bomb, a second start marker after the first scan") << afterFirstScan(bomb, QByteArray("\xff\xd8", 2))
										       << jpegType << cannotFollow;
		QTest::newRow("scan bomb cut short") << bomb.left(bomb.size() * 3 / 4) << jpegType << QStringLiteral("scans is more than");
		QTest::newRow("scan bomb") << bomb << jpegType << tooManyScans;
		QTest::newRow("40 scans of 7000 x 7000") << withScans(claimingJpeg(progressiveGrey(64, 64), 7000, 7000), 40)
							 << jpegType << QStringLiteral("too many scans for its size");
		QTest::newRow("progressive 4:4:4 of 7000 x 7000") << colourBomb << jpegType << tooMuchMemory;
		QTest::newRow("progressive colour") << jpeg(colour(1600, 1200), true) << jpegType << QString();
		QTest::newRow("progressive grey 3000 x 2000") << progressiveGrey(3000, 2000) << jpegType << QString();
		QTest::newRow("one scan claiming 7000 x 7000") << claimingJpeg(jpeg(colour(64, 64), false), 7000, 7000)
							       << jpegType << QString();
		QTest::newRow("with an empty comment") << afterFirstScan(jpeg(colour(640, 480), true), emptyComment) << jpegType
						       << QString();
		QTest::newRow("with bytes after its end") << jpeg(colour(640, 480), false) + "trailing" << jpegType << QString();
		QTest::newRow("cut short") << jpeg(colour(640, 480), true).left(3000) << jpegType << QString();

		// PNG text: each zTXt inflates to 7.9 MB, the most the decoder
		// inflates one to, however small the picture
		const QString tooMuchText = QStringLiteral("its text unpacks to more than");
		QTest::newRow("1 x 1 PNG, 1000 zTXt of 7.9 MB") << rawPng(1, 1, 8, 2, false, QByteArray(), ztxtChunks(1000, 7900000))
								<< pngType << tooMuchText;
		QTest::newRow("1 x 1 PNG, 3 zTXt of 7.9 MB after the image data")
			<< rawPng(1, 1, 8, 2, false, QByteArray(), QByteArray(), ztxtChunks(3, 7900000)) << pngType << tooMuchText;
		QTest::newRow("1 x 1 PNG, 3 compressed iTXt of 7.9 MB")
			<< rawPng(1, 1, 8, 2, false, QByteArray(),
				  pngChunk("iTXt", QByteArray("XML\0\1\0en\0\0", 10) + zlibStream(QByteArray(7900000, ' ')))
					  .repeated(3))
			<< pngType << tooMuchText;
		QTest::newRow("1 x 1 PNG, a colour profile of 20 MB")
			<< rawPng(1, 1, 8, 2, false, QByteArray(),
				  pngChunk("iCCP", QByteArray("icc\0\0", 5) + zlibStream(QByteArray(20000000, 'c'))))
			<< pngType << tooMuchText;
		QTest::newRow("1 x 1 PNG, 2 zTXt of 7.9 MB") << rawPng(1, 1, 8, 2, false, QByteArray(), ztxtChunks(2, 7900000))
							     << pngType << QString();

		// Files each made to take the decoder's whole time, refused by
		// what their headers show, and the most a picture carries of
		// each, which decodes
		const QString pastTheRows = QStringLiteral("its image data unpacks to more than its rows need");
		QTest::newRow("1 x 1 PNG whose image data inflates to 1 GB") << inflateBombPng(1000000) << pngType << pastTheRows;
		QTest::newRow("1 x 1 PNG whose image data inflates to 10 GB") << inflateBombPng(9800000) << pngType << pastTheRows;
		QTest::newRow("1 x 1 PNG of 700,000 text chunks") << rawPng(1, 1, 8, 2, false, QByteArray(), textChunks(700000))
								  << pngType << QStringLiteral("chunks is more than a picture carries");
		QTest::newRow("1 x 1 PNG of 1,001 text chunks") << rawPng(1, 1, 8, 2, false, QByteArray(), textChunks(1001))
								<< pngType << QStringLiteral("1002 chunks is more than");
		QTest::newRow("1 x 1 PNG of 900 text chunks") << rawPng(1, 1, 8, 2, false, QByteArray(), textChunks(900))
							      << pngType << QString();
		QTest::newRow("PNG of noise whose image data is cut into pieces of 16 bytes")
			<< pngInPieces(encodePicture(noise(200, 200), "png"), 16) << pngType
			<< QStringLiteral("its image data is cut into");
		QTest::newRow("PNG of noise whose image data is cut into pieces of 4 kB")
			<< pngInPieces(encodePicture(noise(640, 480), "png"), 4096) << pngType << QString();
		QTest::newRow("JPEG of 2.6 million comments") << withComments(jpeg(colour(64, 64), false), 2600000) << jpegType
							      << QStringLiteral("application and comment segments");
		QTest::newRow("JPEG of 60,000 comments") << withComments(jpeg(colour(64, 64), false), 60000) << jpegType
							 << QStringLiteral("application and comment segments is more than");
		QTest::newRow("JPEG of 100 comments") << withComments(jpeg(colour(640, 480), true), 100) << jpegType
						      << QString();

		// PNG memory as Qt's reader holds the pixels
		QTest::newRow("interlaced 8-bit RGBA of 4900 x 4900") << rawPng(4900, 4900, 8, 6, true) << pngType << tooMuchMemory;
		QTest::newRow("interlaced 16-bit RGBA of 3999 x 3999") << rawPng(3999, 3999, 16, 6, true) << pngType << tooMuchMemory;
		QTest::newRow("interlaced 8-bit RGB with transparency of 4000 x 4000")
			<< rawPng(4000, 4000, 8, 2, true, QByteArray(6, '\0')) << pngType << tooMuchMemory;
		QTest::newRow("16-bit RGB of 4000 x 3500") << rawPng(4000, 3500, 16, 2, false) << pngType << tooMuchMemory;
		QTest::newRow("16-bit grey with transparency of 3000 x 3000")
			<< rawPng(3000, 3000, 16, 0, false, QByteArray(2, '\0')) << pngType << tooMuchMemory;
		QTest::newRow("8-bit grey of 5000 x 4000") << rawPng(5000, 4000, 8, 0, false) << pngType << tooMuchMemory;
		QTest::newRow("palette of 5000 x 4000") << rawPng(5000, 4000, 8, 3, false) << pngType << tooMuchMemory;
		QTest::newRow("interlaced png of 6000 x 5000") << claimingPng(6000, 5000, true) << pngType << tooMuchMemory;
		QTest::newRow("8-bit RGB of 7000 x 7000") << rawPng(7000, 7000, 8, 2, false) << pngType << QString();
		QTest::newRow("interlaced 8-bit RGB of 3000 x 3000") << rawPng(3000, 3000, 8, 2, true) << pngType << QString();
		QTest::newRow("16-bit RGBA of 1200 x 1000") << rawPng(1200, 1000, 16, 6, false) << pngType << QString();

		// GIF: data that codes far more pixels than the frame, or a
		// canvas far larger than the frame
		QTest::newRow("16 x 16 GIF coding 1 MB of pixel runs") << gifBomb(1000000) << gifType
								       << QStringLiteral("its data codes");
		QTest::newRow("7000 x 7000 frame on a 16 x 16 canvas coding 1 MB of runs")
			<< gifFile(QSize(16, 16), QSize(7000, 7000), 2, gifBombData(1000000)) << gifType
			<< QStringLiteral("its data codes");
		QTest::newRow("frame of 65535 x 65535 on a 16 x 16 canvas")
			<< gifFile(QSize(16, 16), QSize(65535, 65535), 2, gifBombData(1000000)) << gifType
			<< QStringLiteral("pixels is too large");
		QTest::newRow("1 x 1 frame on a 6000 x 5000 canvas")
			<< gifFile(QSize(6000, 5000), QSize(1, 1), 8, gifPlainData(1)) << gifType << tooMuchMemory;
		QTest::newRow("gif of 640 x 480") << gifFile(QSize(640, 480), QSize(640, 480), 8, gifPlainData(640 * 480))
						  << gifType << QString();

		// WebP: a lossless picture's decoder keeps rows of its own
		QTest::newRow("lossless WebP of 4000 x 3500") << losslessWebp(colour(4000, 3500)) << webpType << tooMuchMemory;
		QTest::newRow("lossless WebP of 1600 x 1200") << losslessWebp(colour(1600, 1200)) << webpType << QString();
	}
	void refusesWhatTheHeadersOverpromise()
	{
		QFETCH(QByteArray, bytes);
		QFETCH(QString, type);
		QFETCH(QString, why);

		QString error;
		const QImage img = AttachmentImageProvider::decode(bytes, type, QSize(260, 200), &error);
		if (why.isEmpty()) {
			QVERIFY2(!img.isNull(), qPrintable(error));
		}
		else {
			QVERIFY(img.isNull());
			QVERIFY2(error.contains(why), qPrintable(error));
		}
	}

	// A decoding that really runs (a picture within every check that
	// takes its decoder a while) stops soon after its picture is no longer
	// shown, whatever the format: judged by the decoding thread's processor
	// time against the same decoding left alone, so a busy machine that
	// gives the thread less of its time changes nothing.
	void cancelsARunningDecode_data()
	{
		QTest::addColumn<QString>("type");
		QTest::newRow("jpeg") << QStringLiteral("image/jpeg");
		QTest::newRow("png") << QStringLiteral("image/png");
		QTest::newRow("gif") << QStringLiteral("image/gif");
	}

	void cancelsARunningDecode()
	{
		QFETCH(QString, type);
		const QByteArray bytes = slowPicture(type);

		// the same decoding left alone, on a thread of its own as below:
		// the least of three, as a decoding that is the first to touch its
		// memory pays for it
		QString error;
		double checks = 1e9, alone = 1e9;
		bool whole = true;
		for (int i = 0; i < 3; i++) {
			std::thread([&] {
				double cpu = threadCpuMs();
				whole = whole && AttachmentImageProvider::layoutRefusal(bytes, type).isEmpty();
				checks = qMin(checks, threadCpuMs() - cpu);
				cpu = threadCpuMs();
				whole = whole && !AttachmentImageProvider::decode(bytes, type, QSize(260, 200), &error).isNull();
				alone = qMin(alone, threadCpuMs() - cpu);
			}).join();
		}
		QVERIFY2(whole, qPrintable(error));

		std::atomic<bool> cancelled{false};
		std::atomic<bool> done{false};
		bool shown = true;
		double used = 0;
		std::thread decoding([&] {
			const double c0 = threadCpuMs();
			shown = !AttachmentImageProvider::decode(bytes, type, QSize(260, 200), &error, &cancelled).isNull();
			used = threadCpuMs() - c0;
			done = true;
		});
		// cancel a quarter into the decoder's own work, past the checks of
		// the picture's header (a GIF's walks all its data)
		clockid_t clock;
		QCOMPARE(pthread_getcpuclockid(decoding.native_handle(), &clock), 0);
		const auto cpuOf = [&] {
			timespec ts = {};
			clock_gettime(clock, &ts);
			return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
		};
		const double start = cpuOf();
		double at = 0;
		while (!done && (at = cpuOf() - start) < checks + (alone - checks) / 4)
			QTest::qSleep(1);
		cancelled = true;
		decoding.join();
		QVERIFY2(!shown, qPrintable(QStringLiteral("alone %1 ms of processor time; done after %2 ms").arg(alone).arg(used)));
		QCOMPARE(error, QStringLiteral("no longer shown"));
		// well before the rest of the decoding would have ended
		QVERIFY2(used - at < (alone - at) / 2,
			 qPrintable(QStringLiteral("alone %1 ms; cancelled at %2 ms, returned at %3 ms (processor time)")
					    .arg(alone)
					    .arg(at)
					    .arg(used)));
	}

	// Whatever the format, a decoding stops once it has taken its
	// processor time, however long the rest would take: judged by the
	// thread's processor time against the same decoding left alone.
	void stopsADecodeAtItsTime_data()
	{
		cancelsARunningDecode_data();
	}

	void stopsADecodeAtItsTime()
	{
		QFETCH(QString, type);
		const QByteArray bytes = slowPicture(type);

		QString error;
		double cpu = threadCpuMs();
		QVERIFY2(!AttachmentImageProvider::decode(bytes, type, QSize(260, 200), &error).isNull(), qPrintable(error));
		const double alone = threadCpuMs() - cpu;

		const int budget = qMax(1, int(alone / 10));
		cpu = threadCpuMs();
		const QImage img = AttachmentImageProvider::decode(bytes, type, QSize(260, 200), &error, nullptr, budget);
		const double stopped = threadCpuMs() - cpu;
		QVERIFY(img.isNull());
		QVERIFY2(error.startsWith(QStringLiteral("stopped after")), qPrintable(error));
		QVERIFY2(stopped < alone / 2, qPrintable(QStringLiteral("alone %1 ms, stopped after %2 ms").arg(alone).arg(stopped)));
	}

	// A download is refused as soon as it is known to be larger than a
	// chat attachment: by its announced length, before the body comes, or
	// by what has come when no length was announced.
	void boundsTheDownload_data()
	{
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("why");

		QTest::newRow("announced over the limit") << QStringLiteral("/announce") << QStringLiteral("larger than");
		QTest::newRow("unannounced, over the limit") << QStringLiteral("/stream/12000000") << QStringLiteral("larger than");
		QTest::newRow("unannounced, at the limit")
			<< QStringLiteral("/stream/%1").arg(AttachmentImageProvider::MaxBytes) << QString();
		QTest::newRow("small picture") << QStringLiteral("/png") << QString();
	}

	void boundsTheDownload()
	{
		QFETCH(QString, path);
		QFETCH(QString, why);

		PictureServer server;
		AttachmentImageProvider provider;
		std::unique_ptr<QQuickImageResponse> r(ask(provider, server.url(path)));
		QVERIFY(r);
		QSignalSpy done(r.get(), &QQuickImageResponse::finished);
		QVERIFY(done.wait(10000));
		std::unique_ptr<QQuickTextureFactory> tf(r->textureFactory());
		if (why.isEmpty()) {
			QVERIFY2(tf, qPrintable(r->errorString()));
		}
		else {
			QVERIFY(!tf);
			QVERIFY2(r->errorString().contains(why), qPrintable(r->errorString()));
			// and the connection is given up, not read to its end
			QTRY_COMPARE(server.open, 0);
		}
	}

	// However many pictures are in view, a few at a time are downloading
	// or waiting for their decoding; one no longer shown gives its turn to
	// the next at once, and one dropped while waiting never asks. (Quick
	// turns held as long as the test needs; how long a download may hold
	// one is the next test's.)
	void fetchesAFewAtATime()
	{
		PictureServer server;
		AttachmentImageProvider provider(AttachmentImageProvider::DownloadMs, AttachmentImageProvider::DecodeCpuMs,
						 AttachmentImageProvider::ProgressWindowMs, 600000);
		const int turns = AttachmentImageProvider::MaxFetches;
		std::vector<std::unique_ptr<QQuickImageResponse>> rs;
		for (int i = 0; i < turns + 3; i++)
			rs.emplace_back(ask(provider, server.url(QStringLiteral("/hold/%1").arg(i))));

		QTRY_COMPARE(server.accepted, turns);
		QTest::qWait(300);   // room for more connections, were any started
		QCOMPARE(server.maxOpen, turns);

		QSignalSpy cancelled(rs[0].get(), &QQuickImageResponse::finished);
		rs[0]->cancel();
		QVERIFY(cancelled.wait(5000));
		QCOMPARE(rs[0]->textureFactory(), nullptr);
		QTRY_COMPARE(server.accepted, turns + 1);
		rs.back().reset();

		QList<std::shared_ptr<QSignalSpy>> spies;
		for (size_t i = 1; i + 1 < rs.size(); i++)
			spies.append(std::make_shared<QSignalSpy>(rs[i].get(), &QQuickImageResponse::finished));
		server.release();
		for (size_t i = 1; i + 1 < rs.size(); i++) {
			QTRY_COMPARE(spies[i - 1]->count(), 1);
			std::unique_ptr<QQuickTextureFactory> tf(rs[i]->textureFactory());
			QVERIFY2(tf, qPrintable(rs[i]->errorString()));
		}
		// every picture shown was asked for, the one dropped never (the
		// paths, not the connections: the network layer may open a second
		// connection for one request when the server closed the first as
		// it was about to be used, which a busy machine brings about)
		QSet<QByteArray> asked(server.paths.cbegin(), server.paths.cend());
		QSet<QByteArray> shown;
		for (int i = 0; i < turns + 2; i++)
			shown.insert(QByteArray("/hold/") + QByteArray::number(i));
		QCOMPARE(asked, shown);
	}

	// However slowly a server sends, a download ends within its bound
	// (the transfer time-out alone starts again with every byte) and gives
	// its turn to the next picture: three pictures trickling a byte at a
	// time hold every turn, and a fourth is shown once their bound has
	// passed, while their server still had bytes to send.
	void boundsTheWholeDownload()
	{
		PictureServer server;
		AttachmentImageProvider provider(1500, AttachmentImageProvider::DecodeCpuMs,
						 AttachmentImageProvider::ProgressWindowMs, 600000);
		const int turns = AttachmentImageProvider::MaxFetches;
		std::vector<std::unique_ptr<QQuickImageResponse>> rs;
		QList<int> finished;
		for (int i = 0; i <= turns; i++) {
			const QString path = i < turns ? QStringLiteral("/trickle/%1").arg(i) : QStringLiteral("/png");
			rs.emplace_back(ask(provider, server.url(path)));
			connect(rs.back().get(), &QQuickImageResponse::finished, this, [&finished, i] { finished.append(i); });
		}
		QTRY_COMPARE(server.accepted, turns);
		QTest::qWait(300);
		QCOMPARE(server.accepted, turns);   // the picture waits for a turn

		QTRY_COMPARE_WITH_TIMEOUT(finished.size(), turns + 1, 20000);
		QVERIFY(finished.indexOf(turns) > 0);   // shown once a trickling one gave its turn
		for (int i = 0; i < turns; i++) {
			QCOMPARE(rs[i]->textureFactory(), nullptr);
			QVERIFY2(rs[i]->errorString().contains(QStringLiteral("download took longer than")),
				 qPrintable(rs[i]->errorString()));
		}
		std::unique_ptr<QQuickTextureFactory> tf(rs[turns]->textureFactory());
		QVERIFY2(tf, qPrintable(rs[turns]->errorString()));
		QTRY_COMPARE(server.trickled, turns);   // given up before their last byte
	}

	// Slow downloads never hold a small picture back: a download still
	// coming once its quick time is over goes on in a slow turn, and the
	// small picture asked after them is requested and shown while they are
	// all still coming (a server that sends no answer yet, and one that
	// trickles a byte at a time).
	void slowDownloadsNeverHoldASmallPicture_data()
	{
		QTest::addColumn<QString>("slow");
		QTest::newRow("no answer yet") << QStringLiteral("/hold/");
		QTest::newRow("trickling") << QStringLiteral("/trickle/");
	}

	void slowDownloadsNeverHoldASmallPicture()
	{
		QFETCH(QString, slow);
		PictureServer server;
		AttachmentImageProvider provider(AttachmentImageProvider::DownloadMs, AttachmentImageProvider::DecodeCpuMs,
						 600000, 300);
		const int turns = AttachmentImageProvider::MaxFetches;
		std::vector<std::unique_ptr<QQuickImageResponse>> rs;
		std::vector<std::unique_ptr<QSignalSpy>> spies;
		for (int i = 0; i < turns; i++) {
			rs.emplace_back(ask(provider, server.url(slow + QString::number(i))));
			spies.emplace_back(std::make_unique<QSignalSpy>(rs.back().get(), &QQuickImageResponse::finished));
		}
		QTRY_COMPARE(server.accepted, turns);
		std::unique_ptr<QQuickImageResponse> small(ask(provider, server.url(QStringLiteral("/png"))));
		QSignalSpy shown(small.get(), &QQuickImageResponse::finished);
		QVERIFY(shown.wait(20000));
		std::unique_ptr<QQuickTextureFactory> tf(small->textureFactory());
		QVERIFY2(tf, qPrintable(small->errorString()));
		for (const auto &spy : spies)
			QCOMPARE(spy->count(), 0);
		QTRY_COMPARE(server.open, turns);   // still coming, each in its slow turn
		QCOMPARE(server.trickled, 0);
		server.release();
		for (size_t i = 0; slow.startsWith(QLatin1String("/hold")) && i < rs.size(); i++) {
			QTRY_COMPARE(spies[i]->count(), 1);
			std::unique_ptr<QQuickTextureFactory> t(rs[i]->textureFactory());
			QVERIFY2(t, qPrintable(rs[i]->errorString()));
		}
	}

	// Large pictures take the slow turns and leave the quick ones to small
	// pictures; one that finds every slow turn taken stops at its header
	// and is downloaded again once a slow turn is free, so that all come.
	void largeDownloadsWaitForASlowTurn()
	{
		PictureServer server;
		AttachmentImageProvider provider;
		const int slowTurns = AttachmentImageProvider::MaxSlowFetches;
		const QString big = QStringLiteral("/big/%1").arg(AttachmentImageProvider::QuickBytes + 500000);
		std::vector<std::unique_ptr<QQuickImageResponse>> rs;
		std::vector<std::unique_ptr<QSignalSpy>> spies;
		for (int i = 0; i <= slowTurns; i++) {
			rs.emplace_back(ask(provider, server.url(big)));
			spies.emplace_back(std::make_unique<QSignalSpy>(rs.back().get(), &QQuickImageResponse::finished));
		}
		// Every slow turn taken: the last one stopped at its header.
		QTRY_COMPARE(server.accepted, slowTurns + 1);
		QTRY_COMPARE(server.open, slowTurns);
		std::unique_ptr<QQuickImageResponse> small(ask(provider, server.url(QStringLiteral("/png"))));
		QSignalSpy shown(small.get(), &QQuickImageResponse::finished);
		QVERIFY(shown.wait(10000));
		std::unique_ptr<QQuickTextureFactory> tf(small->textureFactory());
		QVERIFY2(tf, qPrintable(small->errorString()));
		server.release();
		for (size_t i = 0; i < rs.size(); i++) {
			QTRY_COMPARE_WITH_TIMEOUT(spies[i]->count(), 1, 20000);
			std::unique_ptr<QQuickTextureFactory> t(rs[i]->textureFactory());
			QVERIFY2(t, qPrintable(rs[i]->errorString()));
		}
		QCOMPARE(server.accepted, slowTurns + 3);   // the last one asked twice, and the small one
	}

	// What is quick: small in bytes, in pixels and, for a JPEG, in the
	// blocks its scans code.
	void tellsQuickPictures_data()
	{
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QString>("type");
		QTest::addColumn<bool>("quick");

		QTest::newRow("small PNG") << picture(800, 600, "PNG") << QStringLiteral("image/png") << true;
		QTest::newRow("PNG of 25 MP") << picture(5000, 5000, "PNG") << QStringLiteral("image/png") << false;
		QTest::newRow("small PNG of 3 MB") << paddedPng(3000000) << QStringLiteral("image/png") << false;
		QTest::newRow("small progressive JPEG") << jpeg(colour(800, 600), true) << QStringLiteral("image/jpeg") << true;
		QTest::newRow("progressive JPEG of many scans")
			<< withScans(progressiveGrey(2000, 2000), 30) << QStringLiteral("image/jpeg") << false;
		QTest::newRow("tiny GIF") << tinyGif << QStringLiteral("image/gif") << true;
		QTest::newRow("GIF frame on a 25 MP canvas")
			<< gifFile(QSize(5000, 5000), QSize(1, 1), 8, gifPlainData(1)) << QStringLiteral("image/gif") << false;
		QTest::newRow("small WebP") << losslessWebp(colour(300, 200)) << QStringLiteral("image/webp") << true;
	}

	void tellsQuickPictures()
	{
		QFETCH(QByteArray, bytes);
		QFETCH(QString, type);
		QFETCH(bool, quick);
		QCOMPARE(AttachmentImageProvider::quick(bytes, type), quick);
	}

	// A small picture is decoded beside big ones, never behind them: asked
	// after six pictures of 25 MP, it is done before three of them are.
	void quickPicturesDecodeBesideBigOnes()
	{
		QTemporaryDir dir;
		const auto write = [&dir](const QString &name, const QByteArray &bytes) {
			QFile f(dir.filePath(name));
			QVERIFY(f.open(QIODevice::WriteOnly));
			f.write(bytes);
		};
		write(QStringLiteral("big.png"), picture(5000, 5000, "PNG"));
		write(QStringLiteral("small.png"), picture(800, 600, "PNG"));
		AttachmentImageProvider provider;
		std::vector<std::unique_ptr<QQuickImageResponse>> rs;
		QList<int> finished;
		for (int i = 0; i <= 6; i++) {
			QUrl url = QUrl::fromLocalFile(dir.filePath(i < 6 ? QStringLiteral("big.png") : QStringLiteral("small.png")));
			url.setQuery(QString::number(i));
			rs.emplace_back(ask(provider, AttachmentImageProvider::sourceFor(QStringLiteral("image/png"), url)));
			connect(rs.back().get(), &QQuickImageResponse::finished, this, [&finished, i] { finished.append(i); });
		}
		QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 7, 60000);
		QVERIFY2(finished.indexOf(6) < 3, qPrintable(QString::number(finished.indexOf(6))));
		for (const auto &r : rs) {
			std::unique_ptr<QQuickTextureFactory> t(r->textureFactory());
			QVERIFY2(t, qPrintable(r->errorString()));
		}
	}

	// A server that sends a byte now and then no longer holds a turn until
	// the bound on the whole download: once its answer has begun, a window
	// that brings too little ends the download with its reason, and the
	// next picture takes the turn. A download that keeps coming at a
	// modest pace is not cut.
	void endsADownloadThatTrickles()
	{
		PictureServer server;
		AttachmentImageProvider provider(AttachmentImageProvider::DownloadMs, AttachmentImageProvider::DecodeCpuMs, 1000);
		const int turns = AttachmentImageProvider::MaxFetches;
		std::vector<std::unique_ptr<QQuickImageResponse>> rs;
		QList<int> finished;
		for (int i = 0; i <= turns + 1; i++) {
			const QString path = i < turns ? QStringLiteral("/trickle/%1").arg(i)
					     : i == turns ? QStringLiteral("/png")
							  : QStringLiteral("/steady/400000");
			rs.emplace_back(ask(provider, server.url(path)));
			connect(rs.back().get(), &QQuickImageResponse::finished, this, [&finished, i] { finished.append(i); });
		}
		QTRY_COMPARE(server.accepted, turns);
		// Well before the two minutes of the whole download's bound.
		QTRY_COMPARE_WITH_TIMEOUT(finished.size(), turns + 2, 30000);
		for (int i = 0; i < turns; i++) {
			QCOMPARE(rs[i]->textureFactory(), nullptr);
			QVERIFY2(rs[i]->errorString().contains(QStringLiteral("download too slow")), qPrintable(rs[i]->errorString()));
		}
		for (int i = turns; i <= turns + 1; i++) {
			std::unique_ptr<QQuickTextureFactory> tf(rs[i]->textureFactory());
			QVERIFY2(tf, qPrintable(rs[i]->errorString()));
		}
		QTRY_COMPARE(server.trickled, turns);   // given up before their last byte
	}

	// A download whose pace would bring the rest only after its bound ends
	// at the first window that tells so, not at the bound; one whose pace
	// brings it in time is not cut.
	void endsADownloadThatCannotComeInTime()
	{
		PictureServer server;
		AttachmentImageProvider provider(4000, AttachmentImageProvider::DecodeCpuMs, 1000, 600000);
		std::unique_ptr<QQuickImageResponse> late(ask(provider, server.url(QStringLiteral("/steady/1000000"))));
		std::unique_ptr<QQuickImageResponse> onTime(ask(provider, server.url(QStringLiteral("/steady/150000"))));
		QSignalSpy lateDone(late.get(), &QQuickImageResponse::finished);
		QSignalSpy onTimeDone(onTime.get(), &QQuickImageResponse::finished);
		QVERIFY(lateDone.wait(3500));   // before the bound of 4 s
		QCOMPARE(late->textureFactory(), nullptr);
		QVERIFY2(late->errorString().contains(QStringLiteral("to come at")), qPrintable(late->errorString()));
		QTRY_COMPARE_WITH_TIMEOUT(onTimeDone.count(), 1, 10000);
		std::unique_ptr<QQuickTextureFactory> tf(onTime->textureFactory());
		QVERIFY2(tf, qPrintable(onTime->errorString()));
	}

	// Through the provider as the engine calls it: a file labelled PNG
	// that holds SVG gives an error and no texture; a large PNG arrives at
	// the requested size.
	void answersThroughTheProvider()
	{
		QTemporaryDir dir;
		const QString svgPath = dir.filePath(QStringLiteral("a.png"));
		const QString pngPath = dir.filePath(QStringLiteral("b.png"));
		QFile f(svgPath);
		QVERIFY(f.open(QIODevice::WriteOnly));
		f.write(svg);
		f.close();
		QFile g(pngPath);
		QVERIFY(g.open(QIODevice::WriteOnly));
		g.write(picture(3000, 3000, "PNG"));
		g.close();

		AttachmentImageProvider provider;
		const auto request = [&provider](const QString &path, const QString &type) {
			const QUrl url = AttachmentImageProvider::sourceFor(type, QUrl::fromLocalFile(path));
			const QString prefix = QStringLiteral("image://attachment/");
			if (!url.toString().startsWith(prefix))
				return static_cast<QQuickImageResponse *>(nullptr);
			return provider.requestImageResponse(url.toString().mid(prefix.size()), QSize(260, 200));
		};

		QQuickImageResponse *bad = request(svgPath, QStringLiteral("image/png"));
		QVERIFY(bad);
		QSignalSpy badDone(bad, &QQuickImageResponse::finished);
		QVERIFY(badDone.wait(10000));
		QVERIFY(!bad->errorString().isEmpty());
		QCOMPARE(bad->textureFactory(), nullptr);
		delete bad;

		QQuickImageResponse *good = request(pngPath, QStringLiteral("image/png"));
		QVERIFY(good);
		QSignalSpy goodDone(good, &QQuickImageResponse::finished);
		QVERIFY(goodDone.wait(10000));
		QVERIFY2(good->errorString().isEmpty(), qPrintable(good->errorString()));
		QQuickTextureFactory *tf = good->textureFactory();
		QVERIFY(tf);
		QCOMPARE(tf->image().size(), QSize(200, 200));
		delete tf;
		delete good;

		// no picture type, or no address: no source at all
		QVERIFY(AttachmentImageProvider::sourceFor(QStringLiteral("image/svg+xml"),
							   QUrl::fromLocalFile(svgPath)).isEmpty());
		QVERIFY(AttachmentImageProvider::sourceFor(QStringLiteral("image/png"), QUrl()).isEmpty());
	}
};

QTTESTS_MAIN(TestAttachmentImages)
#include "tst_attachmentimages.moc"
