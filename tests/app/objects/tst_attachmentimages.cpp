/**
 * @file tst_attachmentimages.cpp  Conversation pictures: only the bytes of
 * the labelled type are decoded, never larger than the box they are shown in
 */
#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <QQuickTextureFactory>

#include "objects/AttachmentImageProvider.h"
#include "qt_tests.h"

namespace {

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

quint32 crc32(const QByteArray &data)
{
	quint32 c = 0xffffffffu;
	for (char ch : data) {
		c ^= (quint8)ch;
		for (int k = 0; k < 8; k++)
			c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
	}
	return c ^ 0xffffffffu;
}

QByteArray chunk(const char *kind, const QByteArray &data)
{
	QByteArray out(4, '\0');
	qToBigEndian<quint32>(data.size(), out.data());
	const QByteArray body = QByteArray(kind) + data;
	QByteArray crc(4, '\0');
	qToBigEndian<quint32>(crc32(body), crc.data());
	return out + body + crc;
}

/* A PNG whose header claims a bitmap of w x h: a few bytes that would
   unpack to gigabytes */
QByteArray claimingPng(quint32 w, quint32 h)
{
	QByteArray ihdr(13, '\0');
	qToBigEndian<quint32>(w, ihdr.data());
	qToBigEndian<quint32>(h, ihdr.data() + 4);
	ihdr[8] = 8;   // depth
	ihdr[9] = 6;   // RGBA
	return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray(16, 'x')) +
	       chunk("IEND", QByteArray());
}

const unsigned char gifBytes[] = {
	0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
const QByteArray tinyGif((const char *)gifBytes, sizeof(gifBytes));

const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" height=\"20000\">"
		     "<rect width=\"20000\" height=\"20000\" fill=\"red\"/></svg>");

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
