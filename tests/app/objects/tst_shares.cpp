/**
 * @file tst_shares.cpp  Shares against fakecore with pictures the test makes:
 * pictures picked into "share.create" commands, the mode kept, links made,
 * listed and turned off, thumbnails (sizes, orientation, unsafe ids) and the
 * failure texts in both languages.
 */
#include "objects/Shares.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

// The format is named as jpeg, so the extension plays no part: "b.photo" comes out as a real JPEG.
// The transformation goes into the file as orientation metadata and leaves the pixels unturned.
// The path is returned so that a call can stand inside a create() list.
QString writeImage(const QString &path, QSize size, QImageIOHandler::Transformations t = QImageIOHandler::TransformationNone)
{
	// A QImage made from a size has undefined pixels until it is filled.
	QImage img(size, QImage::Format_RGB32);
	img.fill(Qt::darkCyan);
	QImageWriter w(path, "jpeg");
	w.setTransformation(t);
	if (!w.write(img))
		qWarning() << "cannot write" << path << w.errorString();
	return path;
}

// The file is closed when f leaves scope, so the bytes are on hand by the time the caller uses the
// returned path.
QString writeText(const QString &path, const QByteArray &data)
{
	QFile f(path);
	if (f.open(QIODevice::WriteOnly))
		f.write(data);
	return path;
}

// Gives the stored pixel size, with the orientation not applied. A turned thumbnail therefore
// passes only when its pixels were really written turned, not when it merely carries an
// orientation tag.
QSize sizeOf(const QString &path)
{
	QImageReader r(path);
	r.setAutoTransform(false);
	return r.size();
}

}

class TstShares : public QObject
{
	Q_OBJECT

	BridgeCase env;
	// Built on the raw pointer of env.b, so it has to be gone before the bridge is.
	std::unique_ptr<Shares> sh;
	QString pics;

	// Calling this again stands for a restart: the new object gets the same settings file and data
	// directory. It is constructed before the old one is destroyed, so both exist for a moment; a
	// test that needs the old one gone first resets sh itself.
	void makeShares()
	{
		sh = std::make_unique<Shares>(env.b.get(), env.home->configFile(), env.home->dataDir());
	}

	QString thumbs() const { return env.home->dataDir() + QStringLiteral("/share-thumbs"); }

	/* A link made here for @p picture: create, the core's ref, then ready. */
	void makeLink(const QString &picture, const QString &ref, const QString &id)
	{
		// The reply is scripted before create() runs. Its ref is what ties the later share.ready
		// event to this picture.
		fakecore::script(QStringLiteral("share.create"), fakecore::ok(obj(qPrintable(
			QStringLiteral(R"({"ref":"%1"})").arg(ref)))));
		sh->create({QUrl::fromLocalFile(picture)}, QStringLiteral("hour"), true);
		settleBridge();
		// The core has answered but the link isn't ready, so the job still counts as being made;
		// the share.ready event below takes it back to 0.
		QCOMPARE(sh->making(), 1);
		emitAndSettle(QStringLiteral("{\"ev\":\"share.ready\",\"ref\":\"%1\",\"id\":\"%2\",\"url\":\"https://l/%2\",\"mode\":\"hour\",\"count\":1,\"expires_at\":0}")
				      .arg(ref, id)
				      .toUtf8());
		QCOMPARE(sh->making(), 0);
		// Thumbnail work may still be running on the global pool; callers look at the file as soon
		// as this returns.
		QThreadPool::globalInstance()->waitForDone();
	}

private slots:
	// Runs before every test function and every data row. The bridge is started before Shares is
	// built on it, and the picture folder is made here because writing an image doesn't create
	// directories.
	void init()
	{
		env.setUp();
		env.b = std::make_unique<CoreBridge>();
		QVERIFY(env.b->startCore());
		pics = env.home->dataDir() + QStringLiteral("/../pics");
		QDir().mkpath(pics);
		makeShares();
	}

	// Shares holds a plain pointer to the bridge, so it goes before tearDown().
	void cleanup()
	{
		sh.reset();
		env.tearDown();
	}

	// The last argument of create() decides the grouping: true puts all pictures in one command,
	// false sends one command per picture. The PDF is dropped either way.
	void createBatchesPicturesOnly()
	{
		// The escape \xe3 is ended by the \n after it; a hex digit there would be read as part of
		// the escape.
		const QString pdf = writeText(pics + QStringLiteral("/doc.pdf"), "%PDF-1.4\n%\xe2\xe3\n1 0 obj\n");
		const QString a = writeImage(pics + QStringLiteral("/a.jpg"), QSize(40, 30));
		/* found by content too: a picture without its extension */
		const QString b = writeImage(pics + QStringLiteral("/b.photo"), QSize(30, 40));
		fakecore::script(QStringLiteral("share.create"), fakecore::ok(obj(R"({"ref":"s1"})")));

		// A position in the command log, so that whatever was sent while starting up isn't
		// counted.
		int from = int(fakecore::commands().size());
		// Two URLs and one plain path: create() takes both forms, and both reach the core as plain
		// local paths.
		sh->create({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(a), b}, QStringLiteral("once"), true);
		settleBridge();
		QList<QJsonObject> sent = sentNamed(QStringLiteral("share.create"), from);
		QCOMPARE(sent.size(), 1);
		const QJsonArray files = sent[0].value(QStringLiteral("files")).toArray();
		QCOMPARE(files.size(), 2);
		// The whole object is compared, so an extra field would fail as well as a wrong one.
		QCOMPARE(files[0].toObject(), QJsonObject({{QStringLiteral("path"), a},
							   {QStringLiteral("name"), QStringLiteral("a.jpg")},
							   {QStringLiteral("type"), QStringLiteral("image/jpeg")}}));
		QCOMPARE(files[1].toObject().value(QStringLiteral("path")).toString(), b);
		QCOMPARE(sent[0].value(QStringLiteral("mode")).toString(), QStringLiteral("once"));

		// Taken again, or the command of the first create() would be counted a second time.
		from = int(fakecore::commands().size());
		sh->create({pdf, a, b}, QStringLiteral("once"), false);
		settleBridge();
		sent = sentNamed(QStringLiteral("share.create"), from);
		// Three items less the PDF leave two commands of one file each, in the order the pictures
		// were given.
		QCOMPARE(sent.size(), 2);
		QCOMPARE(sent[0].value(QStringLiteral("files")).toArray().size(), 1);
		QCOMPARE(sent[1].value(QStringLiteral("files")).toArray()[0].toObject().value(QStringLiteral("path")).toString(), b);

		// The same choice asked for a single item, as a URL or as a path; a folder is refused like
		// the PDF.
		QVERIFY(sh->linkable(QUrl::fromLocalFile(a)));
		QVERIFY(!sh->linkable(pdf));
		QVERIFY(!sh->linkable(pics));
	}

	// A text file and a path with no file behind it leave nothing to send, and that passes without
	// a notice. The mode "days" isn't kept either: modeKept() shows that this mode does signal a
	// change once a picture is sent.
	void onlyTextSendsNothing()
	{
		const QString txt = writeText(pics + QStringLiteral("/notes.txt"), "hello\n");
		QSignalSpy notice(sh.get(), &Shares::notice);
		QSignalSpy mode(sh.get(), &Shares::lastModeChanged);
		const int from = int(fakecore::commands().size());
		sh->create({QUrl::fromLocalFile(txt), pics + QStringLiteral("/none.jpg")}, QStringLiteral("days"), true);
		settleBridge();
		QVERIFY(sentNamed(QStringLiteral("share.create"), from).isEmpty());
		QCOMPARE(notice.size(), 0);
		QCOMPARE(mode.size(), 0);
	}

	void modeKept()
	{
		// "week" isn't accepted as a mode, so lastMode() falls back to "hour". The object from
		// init() was built before this value was written, hence the second makeShares().
		env.home->setPref(QStringLiteral("shares/mode"), QStringLiteral("week"));
		makeShares();
		QCOMPARE(sh->lastMode(), QStringLiteral("hour"));
		QSignalSpy changed(sh.get(), &Shares::lastModeChanged);
		fakecore::script(QStringLiteral("share.create"), fakecore::ok(obj(R"({"ref":"s1"})")));
		sh->create({writeImage(pics + QStringLiteral("/m.jpg"), QSize(10, 10))}, QStringLiteral("days"), true);
		settleBridge();
		// One signal for the step from "hour" to "days", and the new mode is stored under the same
		// key it was read from.
		QCOMPARE(changed.size(), 1);
		QCOMPARE(sh->lastMode(), QStringLiteral("days"));
		QCOMPARE(QSettings(env.home->configFile(), QSettings::IniFormat).value(QStringLiteral("shares/mode")).toString(),
			 QStringLiteral("days"));
	}

	// The shorter side is brought down to 160 and the other follows: 4000x3000 gives 4000 * 160 /
	// 3000 = 213 by 160. In 100x400 the shorter side is already below 160, so nothing is scaled; a
	// limit on the longer side would have made it 40x160.
	void readyStoresMineAndThumbnail_data()
	{
		QTest::addColumn<QSize>("picture");
		QTest::addColumn<bool>("turned");
		QTest::addColumn<QSize>("thumb");
		QTest::newRow("landscape") << QSize(4000, 3000) << false << QSize(213, 160);
		// Same pixels as the row above; only the orientation differs, and it swaps the sides of
		// the result.
		QTest::newRow("turned by its orientation") << QSize(4000, 3000) << true << QSize(160, 213);
		QTest::newRow("small at its own size") << QSize(100, 400) << false << QSize(100, 400);
	}

	void readyStoresMineAndThumbnail()
	{
		QFETCH(QSize, picture);
		QFETCH(bool, turned);
		QFETCH(QSize, thumb);
		const QString pic = writeImage(pics + QStringLiteral("/big.jpg"), picture,
					       turned ? QImageIOHandler::TransformationRotate90
						      : QImageIOHandler::TransformationNone);
		// Both spies are set up before makeLink(), which emits and settles the event itself.
		QSignalSpy ready(sh.get(), &Shares::linkReady);
		QSignalSpy mine(sh.get(), &Shares::mineChanged);
		// The id mixes cases, a digit, a dash and an underscore; all of them have to be accepted
		// in a thumbnail's file name.
		makeLink(pic, QStringLiteral("s4"), QStringLiteral("Ab-9_x"));
		QCOMPARE(ready.size(), 1);
		QCOMPARE(ready[0][0].toString(), QStringLiteral("https://l/Ab-9_x"));
		// How often the signal comes is left open; the list below is what counts.
		QVERIFY(mine.size() >= 1);
		QCOMPARE(sh->mine(), QStringList({QStringLiteral("https://l/Ab-9_x")}));
		QSettings conf(env.home->configFile(), QSettings::IniFormat);
		// Stored as a map from the link's URL to its id.
		QCOMPARE(conf.value(QStringLiteral("shares/mine")).toMap(),
			 QVariantMap({{QStringLiteral("https://l/Ab-9_x"), QStringLiteral("Ab-9_x")}}));
		QCOMPARE(sizeOf(thumbs() + QStringLiteral("/Ab-9_x.jpg")), thumb);

		/* mine survives a restart */
		makeShares();
		QCOMPARE(sh->mine(), QStringList({QStringLiteral("https://l/Ab-9_x")}));
		QCOMPARE(sh->linkIn(QStringLiteral("look: https://l/Ab-9_x !")), QStringLiteral("https://l/Ab-9_x"));
		QCOMPARE(sh->linkIn(QStringLiteral("https://L/Ab-9_x")), QString());
	}

	/* The settings file holds live links to the user's pictures: it is the
	 * user's alone, from a fresh start and after an older, open one. */
	void settingsFileIsTheUsersAlone()
	{
		// With this mask a file created in the ordinary way gets 0666 & ~022 = 0644. A stricter
		// mask inherited from the shell could otherwise hide a missing restriction.
		const mode_t oldMask = ::umask(022);
		const QString conf = env.home->configFile();
		// Gives -1 when stat() fails, so a missing file can't pass for one with the right bits.
		auto mode = [&conf] {
			struct stat st {};
			return ::stat(QFile::encodeName(conf).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
		};
		// The old object goes before its file, so the new one really starts without settings.
		sh.reset();
		QFile::remove(conf);
		makeShares();
		makeLink(writeImage(pics + QStringLiteral("/a.jpg"), QSize(40, 30)), QStringLiteral("s5"),
			 QStringLiteral("Zz1"));
		QCOMPARE(QSettings(conf, QSettings::IniFormat).value(QStringLiteral("shares/mine")).toMap().size(), 1);
		QCOMPARE(mode(), 0600);

		// Opens the file up to 0644, the state the next makeShares() has to put right just by
		// being constructed.
		QVERIFY(QFile::setPermissions(conf, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
						      QFileDevice::ReadGroup | QFileDevice::ReadOther));
		QCOMPARE(mode(), 0644);
		makeShares();
		QCOMPARE(mode(), 0600);
		QVERIFY(QFile::setPermissions(conf, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
						      QFileDevice::ReadGroup | QFileDevice::ReadOther));
		// The bridge closes the file as well, on construction alone: this one isn't started. The
		// stored link must still be there afterwards.
		CoreBridge another;
		QCOMPARE(mode(), 0600);
		QCOMPARE(QSettings(conf, QSettings::IniFormat).value(QStringLiteral("shares/mine")).toMap().size(), 1);
		::umask(oldMask);
	}

	// No create() here returned the ref "s9". The link is still announced and joins mine, but
	// there is no picture to draw from, so not even the thumbnail folder appears. The pool is
	// waited for first, or that check could run too early.
	void readyNotMadeHere()
	{
		QSignalSpy ready(sh.get(), &Shares::linkReady);
		emitAndSettle("{\"ev\":\"share.ready\",\"ref\":\"s9\",\"id\":\"k1\",\"url\":\"https://l/k1\",\"mode\":\"hour\",\"count\":1,\"expires_at\":0}");
		QThreadPool::globalInstance()->waitForDone();
		QCOMPARE(ready.size(), 1);
		QCOMPARE(sh->mine(), QStringList({QStringLiteral("https://l/k1")}));
		QVERIFY(!QFileInfo::exists(thumbs()));
	}

	void listAndTurnOff()
	{
		makeLink(writeImage(pics + QStringLiteral("/p.jpg"), QSize(50, 50)), QStringLiteral("s1"), QStringLiteral("t1"));
		QVERIFY(QFileInfo::exists(thumbs() + QStringLiteral("/t1.jpg")));

		// The reply carries no rows. They come with the share.list event, which is why listing()
		// is still true after the reply and ends only on the event.
		fakecore::script(QStringLiteral("share.list"), fakecore::ok());
		QSignalSpy links(sh.get(), &Shares::linksChanged);
		sh->refresh();
		QVERIFY(sh->listing());
		settleBridge();
		QVERIFY(sh->listing());
		// Four rows, each lacking something different: t1 has both times, t2 only expires_at, t3
		// is expired and has no time, and the last has neither id nor state.
		emitAndSettle("{\"ev\":\"share.list\",\"shares\":[{\"id\":\"t1\",\"url\":\"https://l/t1\",\"state\":\"live\",\"count\":1,\"ends_at\":1900000000,\"expires_at\":1},"
			      "{\"id\":\"t2\",\"url\":\"https://l/t2\",\"state\":\"live\",\"expires_at\":1950000000},{\"id\":\"t3\",\"url\":\"https://l/t3\",\"state\":\"expired\"},{\"url\":\"https://l/t4\"}]}");
		QVERIFY(!sh->listing());
		const QVariantList rows = sh->links();
		QCOMPARE(rows.size(), 4);
		// A thumbnail is given as a file URL in text form, for a row whose file exists; t2 has
		// none and gets an empty string.
		QCOMPARE(rows[0].toMap().value(QStringLiteral("thumb")).toString(),
			 QUrl::fromLocalFile(thumbs() + QStringLiteral("/t1.jpg")).toString());
		QCOMPARE(rows[0].toMap().value(QStringLiteral("count")).toInt(), 1);
		/* The end of a link is its ends_at; a row that names it as the
		   announcement does (expires_at) ends then too; none: no end. */
		QCOMPARE(rows[0].toMap().value(QStringLiteral("ends_at")).toLongLong(), 1900000000LL);
		QCOMPARE(rows[1].toMap().value(QStringLiteral("ends_at")).toLongLong(), 1950000000LL);
		// With no end known the key is left out instead of being set to 0.
		QVERIFY(!rows[2].toMap().contains(QStringLiteral("ends_at")));
		QVERIFY(rows[1].toMap().value(QStringLiteral("live")).toBool());
		QCOMPARE(rows[1].toMap().value(QStringLiteral("thumb")).toString(), QString());
		QVERIFY(!rows[2].toMap().value(QStringLiteral("live")).toBool());
		// A row without an id is kept in the list, with an empty id.
		QCOMPARE(rows[3].toMap().value(QStringLiteral("id")).toString(), QString());
		/* live links join mine; others do not */
		QCOMPARE(sh->mine(), QStringList({QStringLiteral("https://l/t1"), QStringLiteral("https://l/t2")}));
		QCOMPARE(QSettings(env.home->configFile(), QSettings::IniFormat).value(QStringLiteral("shares/mine")).toMap().size(), 2);

		int from = int(fakecore::commands().size());
		// A URL that isn't known sends nothing, so just one command is expected below. That
		// command names the link by its id, not by its URL.
		sh->turnOffUrl(QStringLiteral("https://l/none"));
		sh->turnOffUrl(QStringLiteral("https://l/t1"));
		settleBridge();
		const QList<QJsonObject> del = sentNamed(QStringLiteral("share.delete"), from);
		QCOMPARE(del.size(), 1);
		QCOMPARE(del[0].value(QStringLiteral("share")).toString(), QStringLiteral("t1"));

		QSignalSpy notice(sh.get(), &Shares::notice);
		// The turned-off link stays in the list with the state "off", while its thumbnail file and
		// its entry in mine are removed.
		emitAndSettle(R"({"ev":"share.deleted","id":"t1"})");
		QCOMPARE(sh->links()[0].toMap().value(QStringLiteral("state")).toString(), QStringLiteral("off"));
		QVERIFY(!sh->links()[0].toMap().value(QStringLiteral("live")).toBool());
		QVERIFY(!QFileInfo::exists(thumbs() + QStringLiteral("/t1.jpg")));
		QCOMPARE(sh->mine(), QStringList({QStringLiteral("https://l/t2")}));
		QCOMPARE(notice.size(), 1);
		QCOMPARE(notice[0][0].toString(), QStringLiteral("The link is off: the photo is no longer online."));
		/* also for an id that is not one of mine */
		emitAndSettle(R"({"ev":"share.deleted","id":"zz"})");
		QCOMPARE(notice.size(), 2);
	}

	// A list can fail in two ways: the command is refused, or it is accepted and a share.failed
	// event with op "list" follows. Both end listing(), and neither shows a notice, unlike a
	// failed create.
	void listFailures()
	{
		QSignalSpy notice(sh.get(), &Shares::notice);
		fakecore::script(QStringLiteral("share.list"), fakecore::failed(QStringLiteral("not_active")));
		sh->refresh();
		settleBridge();
		QVERIFY(!sh->listing());
		fakecore::script(QStringLiteral("share.list"), fakecore::ok());
		sh->refresh();
		settleBridge();
		emitAndSettle(R"({"ev":"share.failed","op":"list","code":"attachments_off"})");
		QVERIFY(!sh->listing());
		QCOMPARE(notice.size(), 0);
	}

	void failureTexts_data()
	{
		QTest::addColumn<QString>("lang");
		QTest::addColumn<QString>("code");
		QTest::addColumn<QString>("text");
		// "network" and the empty code have no text of their own and get the general one, as
		// "upload_failed" does in French.
		const char *en[][2] = {{"attachments_off", "High-quality links aren't offered yet."},
				       {"not_found", "High-quality links aren't offered yet."},
				       {"too_large", "A photo is larger than 10 MB."},
				       {"file_missing", "A photo was moved or deleted."},
				       {"network", "The link couldn't be made. Try again."},
				       {"", "The link couldn't be made. Try again."}};
		const char *fr[][2] = {{"attachments_off", "Les liens haute qualité ne sont pas encore offerts."},
				       {"too_large", "Une photo dépasse 10 Mo."},
				       {"file_missing", "Une photo a été déplacée ou supprimée."},
				       {"upload_failed", "Le lien n’a pas pu être créé. Réessayez."}};
		// The language in front keeps row names apart, since some codes occur in both tables.
		for (auto &r : en)
			QTest::newRow(qPrintable(QStringLiteral("en ") + QLatin1String(r[0]))) << "en" << r[0] << QString::fromUtf8(r[1]);
		for (auto &r : fr)
			QTest::newRow(qPrintable(QStringLiteral("fr ") + QLatin1String(r[0]))) << "fr" << r[0] << QString::fromUtf8(r[1]);
	}

	void failureTexts()
	{
		QFETCH(QString, lang);
		QFETCH(QString, code);
		QFETCH(QString, text);
		// Shares already exists when the language is set, so the text has to be chosen when the
		// failure is reported.
		env.b->setLanguageMode(lang);
		QSignalSpy notice(sh.get(), &Shares::notice);
		QSignalSpy making(sh.get(), &Shares::makingChanged);

		/* the job failed after the core answered */
		fakecore::script(QStringLiteral("share.create"), fakecore::ok(obj(R"({"ref":"s3"})")));
		// A real picture is needed, as create() sends nothing for other files.
		sh->create({writeImage(pics + QStringLiteral("/f.jpg"), QSize(10, 10))}, QStringLiteral("hour"), true);
		settleBridge();
		QCOMPARE(sh->making(), 1);
		emitAndSettle(QStringLiteral(R"({"ev":"share.failed","ref":"s3","code":"%1"})").arg(code).toUtf8());
		QCOMPARE(sh->making(), 0);
		// Two changes: up to 1 when the job starts, back to 0 when it fails.
		QCOMPARE(making.size(), 2);
		QCOMPARE(notice.size(), 1);
		QCOMPARE(notice[0][0].toString(), text);

		/* the command itself refused */
		fakecore::script(QStringLiteral("share.create"), fakecore::failed(code));
		// Uses the picture written above, which is still in place.
		sh->create({pics + QStringLiteral("/f.jpg")}, QStringLiteral("hour"), true);
		settleBridge();
		QCOMPARE(notice.size(), 2);
		QCOMPARE(notice[1][0].toString(), text);
		QCOMPARE(sh->making(), 0);
	}

	void unsafeIdsTouchNothingOutside()
	{
		/* files a crafted id would reach from share-thumbs */
		const QString outside = env.home->dataDir() + QStringLiteral("/x.jpg");
		// The folder has to exist, or a write to a/b.jpg would fail by itself and the test would
		// prove nothing.
		QDir().mkpath(thumbs() + QStringLiteral("/a"));
		writeText(outside, "keep");
		writeText(thumbs() + QStringLiteral("/a/b.jpg"), "keep");
		const QString pic = writeImage(pics + QStringLiteral("/u.jpg"), QSize(300, 300));

		// With ".jpg" added, "../x" leads from share-thumbs to the data directory's x.jpg, and
		// "a/b" to a/b.jpg below it. Each id goes through ready, list and deleted, the events that
		// write, show and remove a thumbnail.
		for (const QString &id : {QStringLiteral("../x"), QStringLiteral("a/b")}) {
			makeLink(pic, QStringLiteral("s7"), id);
			emitAndSettle(QStringLiteral("{\"ev\":\"share.list\",\"shares\":[{\"id\":\"%1\",\"url\":\"https://l/%1\",\"state\":\"live\"}]}")
					      .arg(id)
					      .toUtf8());
			// Empty even though a file does exist at the path the id spells.
			QCOMPARE(sh->links()[0].toMap().value(QStringLiteral("thumb")).toString(), QString());
			emitAndSettle(QStringLiteral(R"({"ev":"share.deleted","id":"%1"})").arg(id).toUtf8());
		}
		QFile a(outside), b(thumbs() + QStringLiteral("/a/b.jpg"));
		// A removed file fails to open, and an overwritten one no longer reads "keep".
		QVERIFY(a.open(QIODevice::ReadOnly));
		QCOMPARE(a.readAll(), QByteArray("keep"));
		QVERIFY(b.open(QIODevice::ReadOnly));
		QCOMPARE(b.readAll(), QByteArray("keep"));
		// Just files are listed, because the folder "a" made above is expected here.
		QCOMPARE(QDir(thumbs()).entryList(QDir::Files), QStringList());
		// The longest id accepted is 64 characters; one more gives an empty path.
		QVERIFY(sh->thumbPath(QStringLiteral("x").repeated(65)).isEmpty());
		QVERIFY(!sh->thumbPath(QStringLiteral("x").repeated(64)).isEmpty());
	}

	void copyPutsTextOnClipboard()
	{
		sh->copy(QStringLiteral("https://l/c1"));
		/* offscreen: the clipboard is the application's own */
		QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://l/c1"));
	}
};

QTTESTS_MAIN(TstShares)
#include "tst_shares.moc"
