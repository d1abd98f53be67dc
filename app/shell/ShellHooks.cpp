/**
 * @file ShellHooks.cpp  Start-time hooks of the program entry and its test hooks
 */
#include "ShellHooks.h"

#include "desktop/CallAlerts.h"
#include "bridge/CoreBridge.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QTimer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QApplication>
#include <QPointer>
#include <QElapsedTimer>

#include <algorithm>

#include <malloc.h>

namespace {

/* The provider's domain: the feed (on the provisioning host) and the
 * packages (on the download host) are both below it. */
const char builtInUpdateHost[] = "orvane.com";

/* The update-signature key the build was given (base64; empty when none). */
#ifndef ORKIV_UPDATE_SIGNING_KEY
#define ORKIV_UPDATE_SIGNING_KEY ""
#endif
const char builtInUpdateKey[] = ORKIV_UPDATE_SIGNING_KEY;

/* Linux builds take their updates from their own channel. */
const char feedChannel[] = "orkiv-linux";

}

UpdateConfig buildUpdateConfig(const QString &configPath, QSettings &settings, const QString &provUrl)
{
	UpdateConfig c;
	c.configPath = configPath;
	c.version = QStringLiteral("0.1.92");
	c.versionCode = 192;
	const QString builtInFeed = provUrl + QStringLiteral("/updates/%1/RELEASE").arg(QLatin1String(feedChannel));
	const QString stored = settings.value(QStringLiteral("update/feed_url"), builtInFeed).toString();
	c.feedUrl = qEnvironmentVariableIsSet("ORKIV_UPDATE_FEED") ? qEnvironmentVariable("ORKIV_UPDATE_FEED") : stored;
	c.appImagePath = qEnvironmentVariable("APPIMAGE");
	/* Updates come as AppImages only: there is no installed program to run. */
	c.installedPath.clear();
	c.allowedHosts << QString::fromLatin1(builtInUpdateHost);
	for (const QString &h : qEnvironmentVariable("ORKIV_UPDATE_HOSTS").split(QLatin1Char(','), Qt::SkipEmptyParts))
		c.allowedHosts << h;
	c.allowPlainScheme = false;
	c.caFile = qEnvironmentVariable("ORKIV_UPDATE_CA");
	c.publicKey = QByteArray::fromBase64(QByteArray(builtInUpdateKey));
	if (qEnvironmentVariableIsSet("ORKIV_UPDATE_KEY"))
		c.publicKey = QByteArray::fromBase64(qEnvironmentVariable("ORKIV_UPDATE_KEY").toLatin1());
	if (!c.appImagePath.isEmpty() || !c.installedPath.isEmpty())
		c.enabled = true;
	else if (qEnvironmentVariable("ORKIV_UPDATE_ENABLED") == QLatin1String("1"))
		c.enabled = true;
	else
		c.enabled = settings.value(QStringLiteral("update/enabled"), false).toBool();
	c.dailyMs = 86400000;
	c.nightStartMinute = 180;
	c.nightWindowMinutes = 120;
	c.snoozeMs = 129600000;
	c.promptGapMs = 3600000;
	c.tickMs = 60000;
	return c;
}

bool writeFileIfChanged(const QString &path, const QByteArray &bytes)
{
	QFile old(path);
	if (old.exists() && old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
		return false;
	old.close();
	QDir().mkpath(QFileInfo(path).absolutePath());
	QSaveFile f(path);
	if (!f.open(QIODevice::WriteOnly))
		return false;
	if (f.write(bytes) != bytes.size()) {
		f.cancelWriting();
		return false;
	}
	return f.commit();
}

void integrateAppImage()
{
	const QString appImage = qEnvironmentVariable("APPIMAGE");
	const QString appDir = qEnvironmentVariable("APPDIR");
	const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
	if (appImage.isEmpty() || appDir.isEmpty() || data.isEmpty())
		return;
	const QString source = appDir + QStringLiteral("/usr/share/");
	bool wrote = false;
	QDirIterator it(source + QStringLiteral("icons/hicolor"),
			QStringList{QStringLiteral("or-kiv.png"), QStringLiteral("or-kiv.svg")}, QDir::Files,
			QDirIterator::Subdirectories);
	while (it.hasNext()) {
		const QString file = it.next();
		QFile in(file);
		if (!in.open(QIODevice::ReadOnly))
			continue;
		const QString dest = data + QLatin1Char('/') + file.mid(source.size());
		wrote |= writeFileIfChanged(dest, in.readAll());
	}
	if (wrote) {
		/* Icon caches look at the folder's time; a folder cannot be opened
		 * as a file here, so touch it through the file system instead. */
		QFile folder(data + QStringLiteral("/icons/hicolor"));
		if (folder.open(QIODevice::ReadOnly))
			(void)folder.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
	}
	QFile entry(source + QStringLiteral("applications/or-kiv.desktop"));
	if (!entry.open(QIODevice::ReadOnly))
		return;
	QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
	for (QString &l : lines) {
		if (l.startsWith(QLatin1String("Exec=")))
			l = QStringLiteral("Exec=") + desktopExecValue({appImage}) + QStringLiteral(" %u");
	}
	(void)writeFileIfChanged(data + QStringLiteral("/applications/com.orvane.kiv.desktop"),
				 lines.join(QLatin1Char('\n')).toUtf8());
	QFile::remove(data + QStringLiteral("/applications/or-kiv.desktop"));
}

void syncAutoStart(CoreBridge *bridge)
{
	if (!bridge->settings().contains(QStringLiteral("ui.auto_start")))
		return;
	const bool wanted = bridge->setting(QStringLiteral("ui.auto_start"), false).toBool();
	if (wanted == autoStartEnabled())
		return;
	const bool ok = setAutoStart(wanted);
	bridge->writeLog(ok ? QStringLiteral("info") : QStringLiteral("warn"),
			 QStringLiteral("start with the session %1: %2%3")
				 .arg(wanted ? QStringLiteral("on") : QStringLiteral("off"), autoStartName(),
				      ok ? QString() : QStringLiteral(" (failed)")));
}

void syncAutoInstall(CoreBridge *bridge, Updater *updater)
{
	updater->setAutoInstall(bridge->setting(QStringLiteral("update.auto_install"), true).toBool());
}

namespace {

bool invokeByName(CoreBridge *bridge, const QByteArray &method, const QStringList &args)
{
	const QMetaObject *mo = bridge->metaObject();
	for (int i = 0; i < mo->methodCount(); ++i) {
		const QMetaMethod m = mo->method(i);
		if (m.name() != method || m.parameterCount() != args.size())
			continue;
		bool texts = true;
		for (int p = 0; p < m.parameterCount(); ++p)
			texts &= m.parameterMetaType(p) == QMetaType::fromType<QString>();
		if (!texts)
			continue;
		switch (args.size()) {
		case 0:
			return m.invoke(bridge, Qt::AutoConnection);
		case 1:
			return m.invoke(bridge, Qt::AutoConnection, Q_ARG(QString, args[0]));
		default:
			return m.invoke(bridge, Qt::AutoConnection, Q_ARG(QString, args[0]), Q_ARG(QString, args[1]));
		}
	}
	return false;
}

/* Whether an ancestor of @p item scrolls, so that what lies outside the
 * window can still be brought into view. */
bool insideScroller(const QQuickItem *item)
{
	for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
		if (p->inherits("QQuickFlickable"))
			return true;
	}
	return false;
}

/* The part of @p rect (scene coordinates) that the clipping ancestors of
 * @p item let through. */
QRectF clippedRect(const QQuickItem *item, QRectF rect)
{
	for (const QQuickItem *p = item->parentItem(); p && !rect.isEmpty(); p = p->parentItem()) {
		if (p->clip())
			rect = rect.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
	}
	return rect;
}

qreal shownOpacity(const QQuickItem *item)
{
	qreal o = 1;
	for (const QQuickItem *p = item; p; p = p->parentItem())
		o *= p->opacity();
	return o;
}

QVariantList boxOf(const QRectF &b)
{
	return QVariantList{qRound(b.x()), qRound(b.y()), qRound(b.width()), qRound(b.height())};
}

/* Whether a rectangle draws something the user sees as a box: a fill or a
 * border that is not transparent. */
bool drawsBox(const QQuickItem *item)
{
	if (!item->inherits("QQuickRectangle") || item->opacity() <= 0.0)
		return false;
	if (item->property("color").value<QColor>().alpha() > 0)
		return true;
	const auto *pen = item->property("border").value<QObject *>();
	return pen && pen->property("width").toReal() > 0 && pen->property("color").value<QColor>().alpha() > 0;
}

/* The box the user sees @p item in: its nearest ancestor that draws a fill
 * or a border (a card, a section, a row, the page's background), and
 * whether a scrolling area lies between the two (content may then leave the
 * box up or down, to be scrolled back). */
void addCard(const QQuickItem *item, QVariantMap &m)
{
	bool scrolls = false;
	for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
		if (drawsBox(p)) {
			m.insert(QStringLiteral("card"), boxOf(p->mapRectToScene(QRectF(0, 0, p->width(), p->height()))));
			m.insert(QStringLiteral("cardScroll"), scrolls);
			return;
		}
		scrolls |= p->inherits("QQuickFlickable");
	}
}

/* Whether an ancestor of @p item scrolls sideways: what it cuts at the
 * side can be brought into view. */
bool insideSidewaysScroller(const QQuickItem *item)
{
	for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
		if (p->inherits("QQuickFlickable") && p->property("contentWidth").toReal() > p->width() + 1)
			return true;
	}
	return false;
}

/* Every text the window shows: the text, where it stands, whether it is
 * enabled, its colour, and whether a scrolling area holds it. Texts hidden,
 * fully transparent or clipped away are left out. */
void collectTexts(const QQuickItem *item, QVariantList &out)
{
	if (!item->isVisible() || item->opacity() <= 0.0)
		return;
	const QVariant text = item->property("text");
	if (text.metaType() == QMetaType::fromType<QString>() && !text.toString().trimmed().isEmpty()
	    && item->width() > 0 && item->height() > 0 && shownOpacity(item) > 0.05) {
		const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
		const QRectF shown = clippedRect(item, r);
		if (!shown.isEmpty()) {
			QVariantMap m{{QStringLiteral("text"), text.toString()},
				      {QStringLiteral("rect"), QVariantList{qRound(r.x()), qRound(r.y()), qRound(r.width()),
									    qRound(r.height())}},
				      {QStringLiteral("shown"), QVariantList{qRound(shown.x()), qRound(shown.y()),
									     qRound(shown.width()), qRound(shown.height())}},
				      {QStringLiteral("enabled"), item->isEnabled()},
				      {QStringLiteral("opacity"), shownOpacity(item)},
				      {QStringLiteral("scroll"), insideScroller(item)},
				      {QStringLiteral("sideways"), insideSidewaysScroller(item)},
				      {QStringLiteral("type"), QString::fromLatin1(item->metaObject()->className())}};
			const QVariant color = item->property("color");
			if (color.metaType() == QMetaType::fromType<QColor>())
				m.insert(QStringLiteral("color"), color.value<QColor>().name(QColor::HexArgb));
			const QVariant elided = item->property("truncated");
			const bool truncated = elided.metaType() == QMetaType::fromType<bool>() && elided.toBool();
			if (elided.metaType() == QMetaType::fromType<bool>()) {
				m.insert(QStringLiteral("truncated"), truncated);
				/* The width the whole text needs, and whether it ends
				 * in "…" when it gets less (Text.ElideNone is 3). */
				m.insert(QStringLiteral("full"), item->implicitWidth());
				m.insert(QStringLiteral("elide"), item->property("elide").toInt() != 3);
			}
			addCard(item, m);
			/* Room for the text inside the item's padding. */
			const qreal room = item->width() - item->property("leftPadding").toReal()
					   - item->property("rightPadding").toReal();
			/* Cut: wider than its room, without the "…" that says so. */
			const QVariant contentWidth = item->property("contentWidth");
			if (contentWidth.isValid())
				m.insert(QStringLiteral("cut"), !truncated && contentWidth.toReal() > room + 1);
			/* A wrapped text with a word wider than its room breaks inside it. */
			const QVariant wrap = item->property("wrapMode");
			const QVariant font = item->property("font");
			if (wrap.isValid() && wrap.toInt() != 0 && font.metaType() == QMetaType::fromType<QFont>()) {
				const QFontMetricsF fm(font.value<QFont>());
				qreal longest = 0;
				for (const QString &word : text.toString().split(QRegularExpression(QStringLiteral("\\s+")),
										 Qt::SkipEmptyParts))
					longest = std::max(longest, fm.horizontalAdvance(word));
				m.insert(QStringLiteral("wordBreak"), longest > room + 0.5);
				m.insert(QStringLiteral("word"), longest);
			}
			out << m;
		}
	}
	for (const QQuickItem *child : item->childItems())
		collectTexts(child, out);
}

/* What a control reports: its type, name or text, its box, the part of it
 * that its clipping ancestors and the window leave shown, and whether a
 * scrolling area holds it. */
QVariantMap controlEntry(const QQuickItem *item)
{
	const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
	const QQuickWindow *w = item->window();
	QRectF shown = clippedRect(item, r);
	if (w)
		shown = shown.intersected(QRectF(0, 0, w->width(), w->height()));
	const auto box = [](const QRectF &b) {
		return QVariantList{qRound(b.x()), qRound(b.y()), qRound(b.width()), qRound(b.height())};
	};
	QString name = item->objectName();
	const QVariant text = item->property("text");
	if (name.isEmpty() && text.metaType() == QMetaType::fromType<QString>())
		name = text.toString();
	/* A round icon button: named by its icon. */
	if (name.isEmpty())
		name = item->property("iconName").toString();
	/* The part of the window the clipping ancestors leave for it, shown or
	 * not, across and up and down apart: a control scrolled out of view
	 * still has its room across. */
	qreal left = 0, top = 0, right = w ? w->width() : r.right(), bottom = w ? w->height() : r.bottom();
	for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
		if (!p->clip())
			continue;
		const QRectF c = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
		left = std::max(left, c.left());
		right = std::min(right, c.right());
		top = std::max(top, c.top());
		bottom = std::min(bottom, c.bottom());
	}
	const QRectF room(left, top, std::max<qreal>(0, right - left), std::max<qreal>(0, bottom - top));
	QVariantMap m{{QStringLiteral("type"), QString::fromLatin1(item->metaObject()->className())},
		      {QStringLiteral("name"), name},
		      {QStringLiteral("rect"), box(r)},
		      {QStringLiteral("shown"), shown.isEmpty() ? QVariantList{0, 0, 0, 0} : box(shown)},
		      {QStringLiteral("room"), box(room)},
		      {QStringLiteral("scroll"), insideScroller(item)},
		      {QStringLiteral("sideways"), insideSidewaysScroller(item)},
		      {QStringLiteral("focusable"), item->activeFocusOnTab()}};
	addCard(item, m);
	return m;
}

/* Every control a user can reach: the enabled, shown buttons, choosers,
 * fields and other Quick Controls that take the keyboard or a click, and
 * the items of our own that Tab reaches (a conversation row), with what is
 * left of them on the screen. */
void collectControls(const QQuickItem *item, QVariantList &out)
{
	if (!item->isVisible() || item->opacity() <= 0.0 || !item->isEnabled())
		return;
	const bool control = item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")
			     || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")
			     || item->inherits("QQuickSlider") || item->inherits("QQuickSpinBox")
			     || item->activeFocusOnTab();
	if (control && item->width() > 0 && item->height() > 0 && shownOpacity(item) > 0.05) {
		out << controlEntry(item);
		/* A chooser's or spin box's own field is part of it. */
		if (!item->inherits("QQuickAbstractButton"))
			return;
	}
	for (const QQuickItem *child : item->childItems())
		collectControls(child, out);
}

/* The pictures the window shows (icons and images), as the boxes left of
 * them on screen: what stands beside a text that might have had more room. */
void collectPictures(const QQuickItem *item, QVariantList &out)
{
	if (!item->isVisible() || item->opacity() <= 0.0)
		return;
	if (item->inherits("QQuickImage") && item->width() > 0 && item->height() > 0 && shownOpacity(item) > 0.05) {
		const QRectF shown = clippedRect(item, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
		if (!shown.isEmpty())
			out << QVariant(boxOf(shown));
	}
	for (const QQuickItem *child : item->childItems())
		collectPictures(child, out);
}

/* The item that holds the keyboard, as a control entry; null when none. */
QVariant focusEntry(const QQuickWindow *w)
{
	const QQuickItem *item = w->activeFocusItem();
	if (!item || item == w->contentItem())
		return {};
	QVariantMap m = controlEntry(item);
	m.insert(QStringLiteral("visible"), item->isVisible());
	return m;
}

/* The main window: the top-level Quick window with a "page" property. */
QQuickWindow *mainWindow()
{
	for (QWindow *w : QGuiApplication::topLevelWindows()) {
		auto *qw = qobject_cast<QQuickWindow *>(w);
		if (qw && qw->property("page").isValid())
			return qw;
	}
	return nullptr;
}

/* "page N": shows page N as the rail would and reports, once the window drew
 * its next frame, how long the page took to appear. */
bool showPageTimed(CoreBridge *bridge, const QStringList &args)
{
	QQuickWindow *window = mainWindow();
	bool ok = false;
	const int page = args.value(0).toInt(&ok);
	if (!window || !ok || page < 0)
		return false;
	auto clock = std::make_shared<QElapsedTimer>();
	auto once = std::make_shared<QMetaObject::Connection>();
	clock->start();
	*once = QObject::connect(window, &QQuickWindow::afterFrameEnd, bridge, [bridge, clock, once, page] {
		QObject::disconnect(*once);
		bridge->probe(QStringLiteral("page-shown"),
			      {{QStringLiteral("page"), page}, {QStringLiteral("ms"), clock->nsecsElapsed() / 1e6}});
	}, Qt::QueuedConnection);
	window->setProperty("page", page);
	window->update();
	return true;
}

/* A 1-px item in the window's corner that changes its shade on every frame,
 * so the window draws all the time and each frame swap can be timed. */
class FrameTicker : public QQuickItem
{
public:
	explicit FrameTicker(QQuickItem *parent) : QQuickItem(parent)
	{
		setFlag(ItemHasContents);
		setSize(QSizeF(1, 1));
		setZ(1e6);
	}

	void tick()
	{
		m_odd = !m_odd;
		update();
	}

protected:
	QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override
	{
		auto *node = static_cast<QSGSimpleRectNode *>(old);
		if (!node)
			node = new QSGSimpleRectNode();
		node->setRect(boundingRect());
		node->setColor(m_odd ? QColor(128, 128, 128, 10) : QColor(128, 128, 128, 11));
		return node;
	}

private:
	bool m_odd = false;
};

/* "frames": keeps the main window drawing and times the gaps between its
 * frame swaps: a "frame-gap" probe for every gap over 100 ms (written when
 * the frame after it arrives), and a "frames" probe about once a second with
 * the frames drawn and the longest gap since the previous one. */
bool watchFrames(CoreBridge *bridge)
{
	QQuickWindow *window = mainWindow();
	if (!window)
		return false;
	if (window->property("orkivFrameWatch").toBool())
		return true;
	window->setProperty("orkivFrameWatch", true);
	auto *ticker = new FrameTicker(window->contentItem());
	auto last = std::make_shared<QElapsedTimer>();
	auto period = std::make_shared<QElapsedTimer>();
	auto frames = std::make_shared<qint64>(0);
	auto longest = std::make_shared<double>(0);
	QObject::connect(window, &QQuickWindow::frameSwapped, ticker,
			 [bridge, ticker, last, period, frames, longest] {
		if (last->isValid()) {
			const double gap = last->nsecsElapsed() / 1e6;
			*longest = std::max(*longest, gap);
			if (gap > 100)
				bridge->probe(QStringLiteral("frame-gap"), {{QStringLiteral("ms"), gap}});
		} else {
			period->start();
		}
		last->start();
		++*frames;
		if (period->elapsed() >= 1000) {
			bridge->probe(QStringLiteral("frames"),
				      {{QStringLiteral("frames"), *frames}, {QStringLiteral("maxMs"), *longest}});
			*frames = 0;
			*longest = 0;
			period->start();
		}
		// about 60 frames a second, as a screen would ask for them
		QTimer::singleShot(15, ticker, [ticker] { ticker->tick(); });
	}, Qt::QueuedConnection);
	ticker->tick();
	return true;
}

/* "memory": what the C heap holds, in KiB. */
bool reportMemory(CoreBridge *bridge)
{
	const struct mallinfo2 mi = mallinfo2();
	bridge->probe(QStringLiteral("memory"),
		      {{QStringLiteral("heapKiB"), qlonglong(mi.arena / 1024)},
		       {QStringLiteral("mmapKiB"), qlonglong(mi.hblkhd / 1024)},
		       {QStringLiteral("usedKiB"), qlonglong(mi.uordblks / 1024)},
		       {QStringLiteral("freeKiB"), qlonglong(mi.fordblks / 1024)},
		       {QStringLiteral("trimmableKiB"), qlonglong(mi.keepcost / 1024)}});
	return true;
}

}

void runTestCommands(CoreBridge *bridge)
{
	const QString logs = bridge->dataDir() + QStringLiteral("/logs");
	QFile cmdFile(logs + QStringLiteral("/test-cmd"));
	if (cmdFile.open(QIODevice::ReadOnly)) {
		const QStringList lines = QString::fromUtf8(cmdFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
		cmdFile.close();
		cmdFile.remove();
		for (const QString &line : lines) {
			if (line.startsWith(QLatin1String("core "))) {
				const QString rest = line.mid(5).trimmed();
				const qsizetype blank = rest.indexOf(QLatin1Char(' '));
				const QString name = blank < 0 ? rest : rest.left(blank);
				const QString json = blank < 0 ? QString() : rest.mid(blank + 1);
				const QVariantMap params = QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap();
				bridge->command(name, params, QJSValue());
				bridge->probe(QStringLiteral("test-cmd"),
					      {{QStringLiteral("line"), line}, {QStringLiteral("ok"), true}});
				continue;
			}
			const QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
			if (words.isEmpty())
				continue;
			bool ok = false;
			if (words.first() == QLatin1String("page"))
				ok = showPageTimed(bridge, words.mid(1));
			else if (words.first() == QLatin1String("memory"))
				ok = reportMemory(bridge);
			else if (words.first() == QLatin1String("frames"))
				ok = watchFrames(bridge);
			else
				ok = invokeByName(bridge, words.first().toUtf8(), words.mid(1, 2));
			bridge->probe(QStringLiteral("test-cmd"), {{QStringLiteral("line"), line}, {QStringLiteral("ok"), ok}});
		}
	}

	if (!QFile::remove(logs + QStringLiteral("/shot-request")))
		return;
	int counter = 0;
	for (QWindow *w : QGuiApplication::topLevelWindows()) {
		auto *qw = qobject_cast<QQuickWindow *>(w);
		if (!qw || !qw->isVisible())
			continue;
		const QString path = QStringLiteral("%1/shot-%2.png").arg(logs).arg(counter++);
		(void)qw->grabWindow().save(path);
		QVariantList texts;
		collectTexts(qw->contentItem(), texts);
		QVariantList controls;
		collectControls(qw->contentItem(), controls);
		QVariantList pictures;
		collectPictures(qw->contentItem(), pictures);
		bridge->probe(QStringLiteral("shot"), {{QStringLiteral("file"), path}, {QStringLiteral("title"), qw->title()},
						       {QStringLiteral("size"), QVariantList{qw->width(), qw->height()}},
						       {QStringLiteral("texts"), texts},
						       {QStringLiteral("controls"), controls},
						       {QStringLiteral("pictures"), pictures},
						       {QStringLiteral("focus"), focusEntry(qw)}});
	}
}

QString shortenBalloonText(const QString &text)
{
	const QString s = text.simplified();
	if (s.size() <= 160)
		return s;
	return s.left(157) + QChar(0x2026);
}

void connectBalloons(CoreBridge *bridge, QSystemTrayIcon *tray, CallAlerts *alerts,
		     const std::shared_ptr<int> &balloonPage)
{
	const auto show = [tray, alerts](const QString &title, const QString &text, int ms) {
		/* The tray's own balloon may end up on a notification server
		 * that reads markup, or in a plain label: neither may take a
		 * stranger's text as markup. */
		QPointer<QSystemTrayIcon> guard(tray);
		alerts->balloon(title, text, ms, [guard, title, text, ms] {
			if (guard)
				guard->showMessage(CallAlerts::markupFree(title), CallAlerts::markupFree(text),
						   QApplication::windowIcon(), ms);
		});
	};
	QObject::connect(bridge, &CoreBridge::voicemailArrived, tray, [bridge, show](int count) {
		bridge->writeLog(QStringLiteral("info"), QStringLiteral("voicemail: notify %1 new").arg(count));
		show(QObject::tr("New voicemail"), QObject::tr("%n new message(s) in your voicemail.", nullptr, count),
		     10000);
	});
	QObject::connect(bridge, &CoreBridge::voicemailArrived, tray, [balloonPage] { *balloonPage = -1; });
	QObject::connect(bridge, &CoreBridge::chatArrived, tray,
			 [show, balloonPage](const QString &from, const QString &body) {
				 *balloonPage = 7;
				 show(from, shortenBalloonText(body), 10000);
			 });
	QObject::connect(bridge, &CoreBridge::noticeArrived, tray,
			 [bridge, show, balloonPage](const QString &title, const QString &text) {
				 *balloonPage = 8;
				 bridge->probe(QStringLiteral("balloon"),
					       {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
				 show(title.isEmpty() ? QObject::tr("Orvane") : title, shortenBalloonText(text), 15000);
			 });
	QObject::connect(bridge, &CoreBridge::callEnded, tray, [bridge, show, balloonPage](const QVariantMap &row) {
		if (!row.value(QStringLiteral("missed")).toBool())
			return;
		const QString number = row.value(QStringLiteral("number")).toString();
		const QString display = bridge->displayFor(number, row.value(QStringLiteral("name")).toString());
		*balloonPage = 2;
		const QString text = display == number ? bridge->prettyNumber(number)
						       : display + QStringLiteral(" \u00b7 ") + bridge->prettyNumber(number);
		show(QObject::tr("Missed call"), text, 15000);
	});
}
