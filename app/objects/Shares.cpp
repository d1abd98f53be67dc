/**
 * @file Shares.cpp  Photo links with thumbnails
 */
#include "Shares.h"
#include "shell/PrivateFile.h"
#include "bridge/Keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

namespace {

// Both the key of the stored map of link URL to share id and, like kMode, a key inside the
// settings group the constructor opens.
const QString kMine = QStringLiteral("mine");
const QString kMode = QStringLiteral("mode");
using keys::kId;
const QString kUrl = QStringLiteral("url");
using keys::kState;
const QString kLive = QStringLiteral("live");
const QString kThumb = QStringLiteral("thumb");
// Length in pixels of a thumbnail's shorter side; a picture whose shorter side is no longer than
// this keeps its size.
constexpr int kThumbSide = 160;

}

Shares::Shares(CoreBridge *core, const QString &settingsPath, const QString &dataDir, QObject *parent)
	: QObject(parent), m_core(core), m_settings(settingsPath, QSettings::IniFormat),
	  m_thumbDir(dataDir + QStringLiteral("/share-thumbs"))
{
	/* The links stored here let anyone holding them see the pictures. */
	(void)keepToOwner(settingsPath);
	// The group is never closed, so kMine and kMode resolve inside it for the life of the object.
	// Ending it here would make the later reads and writes miss the stored links.
	m_settings.beginGroup(QStringLiteral("shares"));
	const QVariantMap stored = m_settings.value(kMine).toMap();
	for (auto it = stored.cbegin(); it != stored.cend(); ++it)
		m_mine.insert(it.key(), it.value().toString());
	if (m_core)
		connect(m_core, &CoreBridge::coreEvent, this, [this](const QString &name, const QVariantMap &ev) {
			// The bridge sends the events of other services through the same signal.
			if (name.startsWith(QLatin1String("share.")))
				onCoreEvent(name, ev);
		});
}

QVariantList Shares::links() const
{
	return m_links;
}

bool Shares::listing() const
{
	return m_listing;
}

// Falls back to "hour" when nothing is stored or the stored word is neither "once" nor "days", so
// the page gets one of three modes.
QString Shares::lastMode() const
{
	const QString mode = m_settings.value(kMode).toString();
	if (mode == QLatin1String("once") || mode == QLatin1String("days"))
		return mode;
	return QStringLiteral("hour");
}

// Counts jobs the core accepted with a ref that have neither become ready nor failed yet.
int Shares::making() const
{
	return int(m_making.size());
}

QStringList Shares::mine() const
{
	// A hash has no stable order; sorting keeps the list from reshuffling between reads.
	QStringList urls = m_mine.keys();
	urls.sort();
	return urls;
}

QString Shares::thumbPath(const QString &id) const
{
	/* The id comes from the provider: only a plain name may become a file. */
	static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
	// An id such as "../x" does not match and gives an empty path. Callers must test for that
	// before touching the disk.
	if (!plain.match(id).hasMatch())
		return QString();
	return m_thumbDir + QLatin1Char('/') + id + QStringLiteral(".jpg");
}

QString Shares::filePath(const QVariant &value)
{
	const QUrl url = value.toUrl();
	if (url.isValid() && url.isLocalFile())
		return url.toLocalFile();
	return value.toString();
}

/* The MIME type of a regular picture file, else empty */
QString Shares::imageType(const QString &path)
{
	const QFileInfo info(path);
	if (path.isEmpty() || !info.isFile())
		return QString();
	// The default match looks at the content as well as the name, so the suffix alone need not
	// decide.
	const QString type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchDefault).name();
	return type.startsWith(QLatin1String("image/")) ? type : QString();
}

// Asks the core for links and returns at once. Each reply gives a ref, kept in m_making until
// share.ready or share.failed arrives with it. Files that are not pictures are skipped without a
// word.
void Shares::create(const QVariantList &files, const QString &mode, bool gallery)
{
	QJsonArray pictures;
	for (const QVariant &value : files) {
		const QString path = filePath(value);
		const QString type = imageType(filePath(path));
		if (type.isEmpty())
			continue;
		pictures.append(QJsonObject{{QStringLiteral("path"), path},
					    {QStringLiteral("name"), QFileInfo(path).fileName()},
					    {QStringLiteral("type"), type}});
	}
	if (pictures.isEmpty() || !m_core)
		return;

	// Comparing with lastMode() rather than the raw setting means a first "hour" with nothing
	// stored writes nothing and signals nothing.
	if (mode != lastMode()) {
		m_settings.setValue(kMode, mode);
		m_settings.sync();
		emit lastModeChanged();
	}

	// Each batch becomes one link: three pictures make one batch of three as a gallery, otherwise
	// three batches of one.
	QList<QJsonArray> batches;
	if (gallery)
		batches.append(pictures);
	else
		for (const QJsonValue &p : pictures)
			batches.append(QJsonArray{p});

	for (const QJsonArray &batch : batches) {
		// Only the first picture's path is kept, as the source of the link's thumbnail.
		const QString first = batch.first().toObject().value(QStringLiteral("path")).toString();
		m_core->sendCommand(QStringLiteral("share.create"),
				    {{QStringLiteral("files"), batch}, {kMode, mode}},
				    [this, first](const QJsonObject &res) {
					    const QString ref = res.value(QStringLiteral("data"))
									.toObject()
									.value(QStringLiteral("ref"))
									.toString();
					    // A reply without a ref counts as a failure too, since no later event
					    // could be matched to the job.
					    if (res.value(QStringLiteral("ok")).toBool() && !ref.isEmpty()) {
						    m_making.insert(ref, first);
						    emit makingChanged();
					    } else {
						    failureText(res.value(QStringLiteral("error")).toString());
					    }
				    });
	}
}

bool Shares::linkable(const QVariant &file) const
{
	return !imageType(filePath(file)).isEmpty();
}

// A good reply leaves the listing flag on, because the rows come later in the share.list event.
// The flag drops there, on share.failed for "list", or on a failed reply here.
void Shares::refresh()
{
	if (!m_core)
		return;
	m_listing = true;
	emit linksChanged();
	m_core->sendCommand(QStringLiteral("share.list"), {}, [this](const QJsonObject &res) {
		if (res.value(QStringLiteral("ok")).toBool())
			return;
		m_listing = false;
		emit linksChanged();
	});
}

// Changes nothing locally; the link is dropped in onDeleted() once the core confirms.
void Shares::turnOff(const QString &id)
{
	if (m_core)
		m_core->sendCommand(QStringLiteral("share.delete"), {{QStringLiteral("share"), id}});
}

QString Shares::linkIn(const QString &text) const
{
	// Every text contains the empty string, so an empty key would match anything. With several
	// links in the text, the hash order decides which is returned.
	for (auto it = m_mine.cbegin(); it != m_mine.cend(); ++it)
		if (!it.key().isEmpty() && text.contains(it.key()))
			return it.key();
	return QString();
}

void Shares::turnOffUrl(const QString &url)
{
	const auto it = m_mine.constFind(url);
	if (it != m_mine.cend())
		turnOff(it.value());
}

void Shares::copy(const QString &text)
{
	if (m_core)
		m_core->copyText(text);
}

void Shares::makeThumbnail(const QString &source, const QString &dest)
{
	QImageReader reader(source);
	reader.setAutoTransform(true);
	QSize size = reader.size();
	/* The stored size is before the picture's own orientation. */
	if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
		size.transpose();
	// Expanding makes the shorter side 160 and lets the longer one run over: an unrotated 4000 x
	// 3000 picture is read at 213 x 160. Smaller pictures are not enlarged.
	if (size.isValid() && qMin(size.width(), size.height()) > kThumbSide)
		reader.setScaledSize(size.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatioByExpanding));
	const QImage image = reader.read();
	// An unreadable picture leaves no file, and the list then shows an empty thumbnail.
	if (image.isNull())
		return;
	QDir().mkpath(QFileInfo(dest).absolutePath());
	image.save(dest, "JPEG", 80);
}

void Shares::storeMine(const QVariantMap &map)
{
	// Replaces the whole stored map, so callers pass the full set and not just the change.
	m_settings.setValue(kMine, map);
	m_settings.sync();
}

void Shares::onReady(const QVariantMap &ev)
{
	const QString ref = ev.value(QStringLiteral("ref")).toString();
	const QString id = ev.value(kId).toString();
	const QString url = ev.value(kUrl).toString();
	// Taking the path also ends the job. An unknown ref gives an empty path: the link is still
	// stored, only without a thumbnail.
	const QString path = m_making.take(ref);

	m_mine.insert(url, id);
	QVariantMap stored = m_settings.value(kMine).toMap();
	stored.insert(url, id);
	storeMine(stored);
	emit mineChanged();
	emit makingChanged();

	const QString dest = thumbPath(id);
	// The job holds its own copies of both paths and calls a static function, so it may outlive
	// this object.
	if (!path.isEmpty() && !dest.isEmpty())
		QThreadPool::globalInstance()->start([path, dest] { makeThumbnail(path, dest); });
	emit linkReady(url);
}

void Shares::onList(const QVariantMap &ev)
{
	m_listing = false;
	m_links.clear();
	QVariantMap stored = m_settings.value(kMine).toMap();
	bool added = false;
	for (const QVariant &v : ev.value(QStringLiteral("shares")).toList()) {
		QVariantMap row = v.toMap();
		// Guarantees the three members in each row, so readers of the list need not test for them.
		for (const QString &key : {kId, kUrl, kState})
			if (!row.contains(key))
				row.insert(key, QString());
		/* The link's end is its ends_at; a service that names it
		   expires_at, as in its answer to the announcement, is read
		   the same way. */
		const QString endsAt = QStringLiteral("ends_at");
		const QString expiresAt = QStringLiteral("expires_at");
		const QVariant expires = row.value(expiresAt);
		const int type = expires.typeId();
		// The type is checked first because a text such as "123" would also convert to a number. A
		// row that already has ends_at keeps it.
		if (!row.contains(endsAt) && (type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int) &&
		    expires.toLongLong() > 0)
			row.insert(endsAt, expires.toLongLong());
		const QString id = row.value(kId).toString();
		const QString url = row.value(kUrl).toString();
		const bool live = row.value(kState).toString() == QLatin1String("live");
		const QString thumb = thumbPath(id);
		row.insert(kLive, live);
		// Looked up only while the list is built: a thumbnail finished afterwards shows with the
		// next list.
		row.insert(kThumb, !thumb.isEmpty() && QFileInfo(thumb).isFile()
					   ? QUrl::fromLocalFile(thumb).toString()
					   : QString());
		m_links.append(row);
		// Live links not yet known here are adopted as the user's own, so linkIn() and
		// turnOffUrl() find them. The flag lets one write cover all of them.
		if (live && !m_mine.contains(url)) {
			m_mine.insert(url, id);
			stored.insert(url, id);
			added = true;
		}
	}
	if (added) {
		storeMine(stored);
		emit mineChanged();
	}
	emit linksChanged();
}

void Shares::onDeleted(const QString &id)
{
	QString url;
	// The hash is keyed by URL, so the id has to be searched for. The URL is copied and the loop
	// left before the entry is removed.
	for (auto it = m_mine.cbegin(); it != m_mine.cend(); ++it)
		if (it.value() == id) {
			url = it.key();
			break;
		}
	if (!url.isEmpty()) {
		m_mine.remove(url);
		QVariantMap stored = m_settings.value(kMine).toMap();
		stored.remove(url);
		storeMine(stored);
		emit mineChanged();
	}
	// The row stays in the list, marked "off", until the next list replaces it.
	for (QVariant &v : m_links) {
		QVariantMap row = v.toMap();
		if (row.value(kId).toString() != id)
			continue;
		row.insert(kState, QStringLiteral("off"));
		row.insert(kLive, false);
		v = row;
	}
	const QString thumb = thumbPath(id);
	if (!thumb.isEmpty())
		QFile::remove(thumb);
	emit linksChanged();
	emit notice(tr("The link is off: the photo is no longer online."));
}

void Shares::failureText(const QString &code)
{
	QString text;
	if (code == QLatin1String("attachments_off") || code == QLatin1String("not_found"))
		text = tr("High-quality links aren't offered yet.");
	else if (code == QLatin1String("too_large"))
		text = tr("A photo is larger than 10 MB.");
	else if (code == QLatin1String("file_missing"))
		text = tr("A photo was moved or deleted.");
	else
		text = tr("The link couldn't be made. Try again.");
	emit notice(text);
}

void Shares::onCoreEvent(const QString &name, const QVariantMap &ev)
{
	if (name == QLatin1String("share.ready")) {
		onReady(ev);
	} else if (name == QLatin1String("share.list")) {
		onList(ev);
	} else if (name == QLatin1String("share.deleted")) {
		onDeleted(ev.value(kId).toString());
	} else if (name == QLatin1String("share.failed")) {
		// A failed listing belongs to no job and gives no notice; it only ends the listing state.
		if (ev.value(QStringLiteral("op")).toString() == QLatin1String("list")) {
			m_listing = false;
			emit linksChanged();
			return;
		}
		// Signals only when the ref was a known job, as the count is otherwise unchanged.
		if (m_making.remove(ev.value(QStringLiteral("ref")).toString()))
			emit makingChanged();
		failureText(ev.value(QStringLiteral("code")).toString());
	}
}
