/**
 * @file tst_corebridge_send.cpp  Sending in the open conversation against
 * fakecore (chat limits, text and picture messages, edit and delete), the
 * attachment helpers and the preparation of pictures for picture messages.
 */
#include "bridge_env.h"
#include "objects/MmsPicture.h"
#include "qt_tests.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>

namespace {

/* A file of @p size bytes in @p dir. */
QString makeFile(const QString &dir, const QString &name, qint64 size)
{
	// Resizing an empty file extends it with zero bytes, so a file over 10 MB needs no buffer of
	// that size. Opening for writing truncates a file of the same name left by an earlier row. An
	// empty string means that the file could not be made.
	const QString path = dir + QLatin1Char('/') + name;
	QFile f(path);
	if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
		return QString();
	return path;
}

/* Noise, so that encoders cannot make the picture small. */
QImage noise(int w, int h, QImage::Format format)
{
	// Takes 32-bit formats only: each row is written as w words of four bytes, which would run
	// past the end of a row in a narrower format. For RGB32 the top byte is forced to 0xff; for
	// ARGB32 the alpha is random too. The pixels differ from run to run, so tests may rely on
	// sizes but not on exact colours.
	QImage img(w, h, format);
	auto *rng = QRandomGenerator::global();
	for (int y = 0; y < h; y++) {
		auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
		for (int x = 0; x < w; x++)
			line[x] = rng->generate() | (format == QImage::Format_ARGB32 ? 0 : 0xff000000u);
	}
	return img;
}

/* A JPEG whose EXIF data says "rotate 90° clockwise to show" (6). */
QByteArray jpegWithOrientation(const QImage &img, quint16 orientation)
{
	// Encodes the picture as usual and then splices an EXIF segment in by hand. The pixels stay as
	// they are stored; only the tag tells a reader to turn them.
	QByteArray jpeg;
	QBuffer buf(&jpeg);
	buf.open(QIODevice::WriteOnly);
	img.save(&buf, "JPEG", 90);
	// The lengths are given explicitly because the data holds zero bytes: built from the bare
	// literal, this array would end after "MM". "MM" announces big-endian numbers, and the final 8
	// is the offset of the directory that follows directly.
	QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
	tiff += QByteArray("\x00\x01", 2);                 /* one entry */
	tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); /* orientation, SHORT, 1 */
	// High byte first, to match the header. A SHORT fills the first half of the four-byte value
	// field and two zero bytes pad the rest, so 6 becomes 00 06 00 00.
	tiff += char(orientation >> 8);
	tiff += char(orientation & 0xff);
	tiff += QByteArray("\x00\x00", 2);
	tiff += QByteArray("\x00\x00\x00\x00", 4);         /* no next IFD */
	const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
	// The segment length counts its own two bytes but not the marker. Here the TIFF part has 26
	// bytes and the payload 32, so the length is 34, written as 00 22.
	const int len = int(payload.size()) + 2;
	QByteArray app1("\xff\xe1", 2);
	app1 += char(len >> 8);
	app1 += char(len & 0xff);
	app1 += payload;
	// The first two bytes are the start-of-image marker, which has to stay in front; the new
	// segment goes between it and the rest of the encoded file.
	return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A short write counts as failure. The file is closed when the function returns, so the caller can
// read it back at once.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
	QFile f(path);
	return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}

// QtTest runs init() and cleanup() around each test and each data row, so each row gets a bridge
// of its own. Most checks follow one pattern: note how many commands fakecore has seen, act on the
// bridge, let it settle, then look only at the commands after that index.
class TstCoreBridgeSend : public QObject
{
	Q_OBJECT

	BridgeCase env;
	// Shared by all tests of the run and removed with the object. File names may come back in
	// later rows, so a test must not take a file's absence for granted.
	QTemporaryDir files;

	CoreBridge &b() { return *env.b; }

	// Opens a chat with extension 200 while the list holds no conversation at all, so there is
	// nothing existing to open. The short number is completed from the own addresses: messages go
	// to ext:co/200.
	void openChatPlaceholder()
	{
		b().applyChatList(obj(R"({"me":"ext:co/100","mine":["ext:co/100","ext:co/101"],"conversations":[]})"));
		b().openChatWith(QStringLiteral("200"));
	}

private slots:
	void init()
	{
		// setUp() has to come first, since the bridge starts in the environment it prepares.
		// Replies are scripted by the tests afterwards, just before the call that needs them.
		env.setUp();
		env.startBridge();
	}

	void cleanup()
	{
		// The variable belongs to the whole process. It is cleared here and not in the test
		// because a failed check leaves the test early, while cleanup() still runs.
		qunsetenv("ORKIV_OPEN_URL_FILE");
		env.tearDown();
	}

	void chatLimits_data()
	{
		// An empty notice stands for a message that is sent. The row with 11 files and one of them
		// too large breaks both limits and so fixes the order of the checks: the size is reported,
		// not the count.
		QTest::addColumn<int>("count");
		QTest::addColumn<bool>("oneTooLarge");
		QTest::addColumn<QString>("notice");
		QTest::newRow("10 files go") << 10 << false << "";
		QTest::newRow("11 files refused") << 11 << false << "At most 10 files per message.";
		QTest::newRow("one byte over, size first") << 11 << true << "A file is larger than 10 MB.";
		QTest::newRow("one byte over alone") << 1 << true << "A file is larger than 10 MB.";
	}

	void chatLimits()
	{
		QFETCH(int, count);
		QFETCH(bool, oneTooLarge);
		QFETCH(QString, notice);
		QVariantList list;
		for (int i = 0; i < count; i++) {
			// The limit is 10 * 1024 * 1024 = 10485760 bytes, so 10485761 is the smallest size
			// refused. Only the last file gets it; a check that stopped at the first file would
			// miss it in the row with 11.
			const qint64 size = oneTooLarge && i == count - 1 ? 10485761 : 10;
			list.append(QUrl::fromLocalFile(makeFile(files.path(), QStringLiteral("f%1").arg(i), size)));
		}
		openChatPlaceholder();
		// The spy and the command index are taken after the chat is open, so that nothing caused
		// by opening it is counted.
		QSignalSpy notices(&b(), &CoreBridge::notice);
		const int from = int(fakecore::commands().size());
		const bool sent = b().sendChat(QStringLiteral(" hi "), list);
		settleBridge();
		// The return value is known at once, but the command is looked for only after settling.
		QCOMPARE(sent, notice.isEmpty());
		QCOMPARE(sentNamed(QStringLiteral("chat.send"), from).size(), notice.isEmpty() ? 1 : 0);
		if (notice.isEmpty()) {
			const QJsonObject cmd = sentNamed(QStringLiteral("chat.send"), from).first();
			QCOMPARE(cmd.value(QStringLiteral("to")).toString(), QStringLiteral("ext:co/200"));
			QCOMPARE(cmd.value(QStringLiteral("body")).toString(), QStringLiteral("hi"));
			QCOMPARE(cmd.value(QStringLiteral("files")).toArray().size(), count);
			// The chat uses the user's main address, which the core assumes when "from" is left
			// out. The second address has to be named, as chatSendFromSecondAddressAndFailure()
			// shows.
			QVERIFY(!cmd.contains(QStringLiteral("from")));
		} else {
			// Exactly one notice, also when both limits are broken.
			QCOMPARE(notices.size(), 1);
			QCOMPARE(notices[0][0].toString(), notice);
		}
	}

	void nothingToSend()
	{
		openChatPlaceholder();
		const int from = int(fakecore::commands().size());
		// Blank text counts as empty and a path that does not exist counts as no file, so nothing
		// is left to send. The second call has text but no open conversation to send it to.
		QVERIFY(!b().sendChat(QStringLiteral("   "), {QStringLiteral("/no/such/file")}));
		b().closeChat();
		QVERIFY(!b().sendChat(QStringLiteral("hello")));
		settleBridge();
		QVERIFY(sentNamed(QStringLiteral("chat.send"), from).isEmpty());
	}

	void chatSendFromSecondAddressAndFailure()
	{
		b().applyChatList(obj(R"({"me":"ext:co/100","mine":["ext:co/100","ext:co/101"],"conversations":[]})"));
		// The filter has to be set before the chat is opened: it selects the second own address,
		// which then appears as "from" in the command.
		b().setChatFilter(QStringLiteral("ext:co/101"));
		b().openChatWith(QStringLiteral("200"));
		QSignalSpy notices(&b(), &CoreBridge::notice);
		fakecore::script(QStringLiteral("chat.send"), fakecore::failed(QStringLiteral("not_found")));
		// Still true although the core will refuse: the result says that the message was handed
		// over. The refusal arrives later and shows up as the notice.
		QVERIFY(b().sendChat(QStringLiteral("hello")));
		settleBridge();
		const QJsonObject cmd = sentNamed(QStringLiteral("chat.send")).last();
		QCOMPARE(cmd.value(QStringLiteral("to")).toString(), QStringLiteral("ext:co/200"));
		QCOMPARE(cmd.value(QStringLiteral("from")).toString(), QStringLiteral("ext:co/101"));
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices[0][0].toString(), QStringLiteral("Message not sent."));

		const int from = int(fakecore::commands().size());
		// The blank edit must send nothing. That is why the list below holds one edit and one
		// delete, in the order of the calls, and why the first edit found carries "fixed",
		// trimmed.
		b().editChat(QStringLiteral("m1"), QStringLiteral("  "));
		b().editChat(QStringLiteral("m1"), QStringLiteral(" fixed "));
		b().deleteChat(QStringLiteral("m2"));
		settleBridge();
		QCOMPARE(namesFrom(from), QStringList({QStringLiteral("chat.edit"), QStringLiteral("chat.delete")}));
		QCOMPARE(sentNamed(QStringLiteral("chat.edit"), from).first().value(QStringLiteral("body")).toString(),
			 QStringLiteral("fixed"));
	}

	void textToAConversationAndFromAMailbox()
	{
		const QString pic = makeFile(files.path(), QStringLiteral("doc.pdf"), 100);
		// The conversation id holds both ends, the own number before the slash and the other party
		// after it. The command is built from these two parts and names no conversation.
		b().setOpenConversation(QStringLiteral("sms:15145550000/15145551234"));
		QVERIFY(b().sendChat(QStringLiteral("hello"), {pic}));
		settleBridge();
		const QJsonObject cmd = sentNamed(QStringLiteral("sms.send")).last();
		QCOMPARE(cmd.value(QStringLiteral("to")).toString(), QStringLiteral("15145551234"));
		QCOMPARE(cmd.value(QStringLiteral("from")).toString(), QStringLiteral("15145550000"));
		QVERIFY(!cmd.contains(QStringLiteral("conversation")));
		/* Not a picture: sent as it is. */
		QCOMPARE(cmd.value(QStringLiteral("files")).toArray(),
			 QJsonArray({QJsonObject{{QStringLiteral("path"), pic}}}));

		/* A placeholder without a sender choice lets the core choose. */
		b().setOpenConversation(QStringLiteral("smsnew:15145557777"));
		QVERIFY(b().sendChat(QStringLiteral("hello")));
		settleBridge();
		QVERIFY(!sentNamed(QStringLiteral("sms.send")).last().contains(QStringLiteral("from")));
	}

	void sendFailsWithoutCore()
	{
		b().setOpenConversation(QStringLiteral("sms:1/2"));
		// The core is stopped after the conversation is opened, so the missing core is the only
		// reason left for the send to fail.
		b().stopCore();
		QVERIFY(!b().sendChat(QStringLiteral("hello")));
	}

	// Follows the life of the re-encoded copy through three sends: one refused, one taken while
	// the conversation stays open, and one taken after the user has left it. The copy must outlive
	// each chance of sending it again and must not stay behind afterwards.
	void reencodedPicturesGoOnceSent()
	{
		/* A large PNG is re-encoded into the cache for the message. */
		const QImage img = noise(1600, 1000, QImage::Format_RGB32);
		// Noise of 1600 x 1000 pixels holds about 4.8 MB of colour data that PNG cannot compress,
		// so the file stays large enough to need re-encoding.
		const QString pic = files.filePath(QStringLiteral("big.png"));
		QVERIFY(img.save(pic, "PNG"));
		const QString conv = QStringLiteral("sms:15145550000/15145551234");
		b().setOpenConversation(conv);
		// Reads the path out of the latest sms.send, so it is called after settling and before the
		// next send. Each send is asked anew for its own copy.
		const auto copyOf = [this] {
			return sentNamed(QStringLiteral("sms.send")).last().value(QStringLiteral("files"))
				.toArray().first().toObject().value(QStringLiteral("path")).toString();
		};
		// A message list with a single outgoing message. The id decides: the one returned by
		// sms.send (c1, c2) is still the local message, another one (m7, m8) is the server's copy.
		const auto messages = [](const char *id, const char *status) {
			return fakecore::ok(QJsonObject{{QStringLiteral("messages"),
				QJsonArray{QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
						       {QStringLiteral("out"), true},
						       {QStringLiteral("status"), QLatin1String(status)}}}}});
		};

		/* refused: the copy goes at once */
		fakecore::script(QStringLiteral("sms.send"), fakecore::failed(QStringLiteral("not_connected")));
		QVERIFY(b().sendChat(QString(), {pic}));
		settleBridge();
		QString copy = copyOf();
		// Makes sure that a copy exists; otherwise the wait below would be for the user's own file
		// to vanish.
		QVERIFY(copy != pic);
		QTRY_VERIFY(!QFileInfo::exists(copy));

		/* on its way: kept while the message is the local one, also
		 * when it failed (it may be sent again), gone once the server's
		 * copy stands in its place */
		fakecore::script(QStringLiteral("sms.send"),
				 fakecore::ok(QJsonObject{{QStringLiteral("id"), QStringLiteral("c1")},
							  {QStringLiteral("conversation"), conv}}));
		// Scripted before the send, so that a list read after it already shows c1 as pending.
		fakecore::script(QStringLiteral("sms.messages"), messages("c1", "pending"));
		QVERIFY(b().sendChat(QString(), {pic}));
		settleBridge();
		copy = copyOf();
		QVERIFY(QFileInfo::exists(copy));
		fakecore::script(QStringLiteral("sms.messages"), messages("c1", "failed"));
		emitAndSettle(R"({"ev":"sms.changed"})");
		QVERIFY(QFileInfo::exists(copy));
		fakecore::script(QStringLiteral("sms.messages"), messages("m7", "sent"));
		emitAndSettle(R"({"ev":"sms.changed"})");
		QTRY_VERIFY(!QFileInfo::exists(copy));
		// Cleaning up concerns the copy only; the picture the user chose stays.
		QVERIFY(QFileInfo::exists(pic));

		/* the user moved on to another conversation before the server
		 * took the message: its copy still goes once it is taken */
		fakecore::script(QStringLiteral("sms.send"),
				 fakecore::ok(QJsonObject{{QStringLiteral("id"), QStringLiteral("c2")},
							  {QStringLiteral("conversation"), conv}}));
		fakecore::script(QStringLiteral("sms.messages"), messages("c2", "pending"));
		QVERIFY(b().sendChat(QString(), {pic}));
		settleBridge();
		copy = copyOf();
		QVERIFY(QFileInfo::exists(copy));
		b().setOpenConversation(QStringLiteral("sms:15145550000/15145559999"));
		settleBridge();
		// The list no longer holds c2, so the message was taken while another conversation was
		// open.
		fakecore::script(QStringLiteral("sms.messages"), messages("m8", "sent"));
		emitAndSettle(R"({"ev":"sms.changed"})");
		QTRY_VERIFY(!QFileInfo::exists(copy));
	}

	void mmsPictures_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("unchanged");
		QTest::addColumn<QSize>("size");
		// Sizes follow from a longest side of 1280. 3000 x 2000 becomes 1280 x 853 (2000 * 1280 /
		// 3000 = 853.3), 2560 x 640 is halved, and 500 x 2000 becomes 320 x 1280. The last file is
		// within the byte limit and is still scaled, for its height. Rows marked unchanged return
		// before the size is compared.
		QTest::newRow("large PNG with alpha") << "png-alpha" << false << QSize(1280, 853);
		QTest::newRow("small JPEG") << "small-jpeg" << true << QSize(800, 600);
		QTest::newRow("GIF") << "gif" << true << QSize();
		QTest::newRow("JPEG turned by EXIF") << "exif" << false << QSize(1280, 320);
		QTest::newRow("tall JPEG under the byte limit") << "tall" << false << QSize(320, 1280);
	}

	void mmsPictures()
	{
		QFETCH(QString, kind);
		QFETCH(bool, unchanged);
		QFETCH(QSize, size);
		QString path;
		if (kind == QLatin1String("png-alpha")) {
			/* Transparent, with a band of noise that keeps the PNG large. */
			QImage img(3000, 2000, QImage::Format_ARGB32);
			// A new QImage has undefined contents, so it is filled first. The noise covers x 1000
			// to 1599 and y 1000 to 1399 and leaves the corner checked below transparent.
			img.fill(Qt::transparent);
			QPainter(&img).drawImage(1000, 1000, noise(600, 400, QImage::Format_RGB32));
			path = files.filePath(QStringLiteral("shot.png"));
			QVERIFY(img.save(path, "PNG"));
			QVERIFY(QFileInfo(path).size() > kMmsPictureBytes);
		} else if (kind == QLatin1String("small-jpeg")) {
			path = files.filePath(QStringLiteral("small.jpg"));
			QVERIFY(noise(800, 600, QImage::Format_RGB32).save(path, "JPEG", 50));
			// Checks the row's own premise: over the limit, the file would be re-encoded and the
			// row would test something else.
			QVERIFY(QFileInfo(path).size() <= kMmsPictureBytes);
		} else if (kind == QLatin1String("gif")) {
			path = files.filePath(QStringLiteral("anim.gif"));
			/* GIF writing is not built into Qt: a minimal 1x1 GIF. */
			QVERIFY(writeBytes(path, QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")));
		} else if (kind == QLatin1String("exif")) {
			/* Stored 640 wide, 2560 high; shown turned, 2560 x 640. */
			QImage img(640, 2560, QImage::Format_RGB32);
			img.fill(Qt::blue);
			// Turned clockwise, the stored top becomes the right edge. The band of 100 rows is 50
			// pixels wide once 2560 is scaled to 1280, so a pixel 5 from the edge lies well inside
			// it.
			QPainter(&img).fillRect(0, 0, 640, 100, Qt::red); /* the top, shown at the right */
			path = files.filePath(QStringLiteral("camera.jpg"));
			QVERIFY(writeBytes(path, jpegWithOrientation(img, 6)));
		} else {
			path = files.filePath(QStringLiteral("tall.jpg"));
			QImage img(500, 2000, QImage::Format_RGB32);
			// A single colour compresses well, which keeps the file under the byte limit in spite
			// of its height.
			img.fill(Qt::darkGreen);
			QVERIFY(img.save(path, "JPEG", 80));
			QVERIFY(QFileInfo(path).size() <= kMmsPictureBytes);
		}

		const QString out = prepareMmsPicture(path);
		if (unchanged) {
			QCOMPARE(out, path);
			return;
		}
		QVERIFY(out != path);
		// The copy belongs in the mms folder of the cache and keeps the base name of its source:
		// shot.png gives a name that starts with "shot-" and ends with ".jpg".
		QVERIFY(out.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/mms/")));
		QVERIFY(QFileInfo(out).fileName().startsWith(QFileInfo(path).completeBaseName() + QLatin1Char('-')));
		QVERIFY(out.endsWith(QStringLiteral(".jpg")));
		// QImageReader does not apply EXIF orientation unless told to, so a size of 1280 x 320 in
		// the turned row proves that the pixels themselves were rotated.
		QImageReader reader(out);
		QCOMPARE(reader.format(), QByteArray("jpeg"));
		const QImage img = reader.read();
		QCOMPARE(img.size(), size);
		QVERIFY(!img.hasAlphaChannel());
		QVERIFY(QFileInfo(out).size() <= kMmsPictureBytes);
		if (kind == QLatin1String("png-alpha")) {
			/* The transparent corner is white now. */
			const QColor corner = img.pixelColor(2, 2);
			// JPEG is lossy, hence 240 and not 255. Dropping the alpha alone would leave these
			// pixels black, as they are stored as zeros.
			QVERIFY(corner.red() > 240 && corner.green() > 240 && corner.blue() > 240);
		}
		if (kind == QLatin1String("exif")) {
			/* The stored top is at the right once upright. */
			QVERIFY(img.pixelColor(img.width() - 5, img.height() / 2).red() > 200);
			QVERIFY(img.pixelColor(5, img.height() / 2).blue() > 200);
		}
	}

	void attachments_data()
	{
		// A row gives either an address or a file name. "opened" is empty when nothing may open,
		// "." for the folder holding the file, and otherwise the address or file itself. A leading
		// "-" names a file that is not created. A missing file opens nothing but, unlike a refused
		// address, logs no warning.
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("file");
		QTest::addColumn<QString>("opened");
		QTest::addColumn<bool>("logged");
		QTest::newRow("https link") << "https://files.example.com/a.pdf" << "" << "https://files.example.com/a.pdf" << false;
		QTest::newRow("ftp refused") << "ftp://files.example.com/a.pdf" << "" << "" << true;
		QTest::newRow("https without host") << "https:///a.pdf" << "" << "" << true;
		QTest::newRow("javascript") << "javascript:alert(1)" << "" << "" << true;
		QTest::newRow("picture opens itself") << "" << "photo.jpg" << "photo.jpg" << false;
		// Files that could run as programs are not opened themselves; their folder is shown
		// instead. The suffix is compared without regard to case, as RUN.APPIMAGE shows.
		QTest::newRow("setup.exe opens its folder") << "" << "setup.exe" << "." << false;
		QTest::newRow("a.sh opens its folder") << "" << "a.sh" << "." << false;
		QTest::newRow("upper-case suffix") << "" << "RUN.APPIMAGE" << "." << false;
		QTest::newRow("missing file") << "" << "-missing.pdf" << "" << false;
	}

	void attachments()
	{
		QFETCH(QString, url);
		QFETCH(QString, file);
		QFETCH(QString, opened);
		QFETCH(bool, logged);
		const QString hook = files.filePath(QStringLiteral("opened.txt"));
		// The bridge writes what it opens to this file. Without the removal, a row that opens
		// nothing would read the address left by the row before.
		QFile::remove(hook);
		qputenv("ORKIV_OPEN_URL_FILE", hook.toUtf8());
		QString path;
		if (!file.isEmpty()) {
			path = file.startsWith(QLatin1Char('-')) ? files.filePath(file.mid(1))
								 : makeFile(files.path(), file, 10);
		}
		b().openAttachment(url, path);

		QFile f(hook);
		// Read without settling, so the address has to be written by the time openAttachment()
		// returns. No file means that nothing was opened.
		const QString got = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
		QString want;
		if (opened == QLatin1String("."))
			want = QUrl::fromLocalFile(files.path()).toString();
		else if (!opened.isEmpty() && !url.isEmpty())
			want = opened;
		else if (!opened.isEmpty())
			want = QUrl::fromLocalFile(path).toString();
		QCOMPARE(got, want);
		// The warning names only the scheme: javascript:alert(1) is logged as "javascript",
		// without the rest of the address.
		const bool warned = logBodies(env.home->logPath()).contains(
			QStringLiteral("warn attachment not opened: %1").arg(QUrl(url).scheme()));
		QCOMPARE(warned, logged);
		// attachmentUrl() has to turn down the same addresses that openAttachment() refuses.
		if (!url.isEmpty() && opened.isEmpty())
			QVERIFY(b().attachmentUrl(url, QString()).isEmpty());
	}

	void attachableFilesAndFolder()
	{
		QDir(files.path()).mkpath(QStringLiteral("pics"));
		const QString a = makeFile(files.path() + QStringLiteral("/pics"), QStringLiteral("a.jpg"), 5);
		// Addresses and their text form are both accepted. The folder and the web address are
		// dropped, while the file given twice stays twice: order and duplicates are kept.
		const QStringList kept = b().attachableFiles(
			{QUrl::fromLocalFile(a), QUrl::fromLocalFile(files.path()), QStringLiteral("https://x.example/b.jpg"),
			 QUrl::fromLocalFile(a).toString()});
		QCOMPARE(kept, QStringList({QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(a).toString()}));
		// The folder of the kept file is remembered, not that of an entry that was dropped.
		QCOMPARE(b().attachFolder(), QUrl::fromLocalFile(files.path() + QStringLiteral("/pics")));

		/* The folder was removed since: the pictures or home folder. */
		QVERIFY(QDir(files.path() + QStringLiteral("/pics")).removeRecursively());
		const QUrl fallback = b().attachFolder();
		QVERIFY(fallback.isLocalFile());
		QVERIFY(QFileInfo(fallback.toLocalFile()).isDir());
		QVERIFY(fallback != QUrl::fromLocalFile(files.path() + QStringLiteral("/pics")));
	}
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included below
// it for the meta-object to be built.
QTTESTS_MAIN(TstCoreBridgeSend)
#include "tst_corebridge_send.moc"
