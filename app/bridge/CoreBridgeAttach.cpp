/**
 * @file CoreBridgeAttach.cpp  Attachments of the messages page: the folder
 * the file dialog starts in, the files that may be attached, the address an
 * attachment is shown from and opening one with the desktop
 */
#include "CoreBridge.h"
#include "objects/AttachmentImageProvider.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

/* Suffixes of files that run something when opened: their folder opens
 * instead, so a received file is never started by a click. */
bool refusedSuffix(const QString &suffix)
{
	static const QSet<QString> refused{
		QStringLiteral("exe"),	   QStringLiteral("com"),     QStringLiteral("bat"), QStringLiteral("cmd"),
		QStringLiteral("msi"),	   QStringLiteral("msp"),     QStringLiteral("scr"), QStringLiteral("pif"),
		QStringLiteral("lnk"),	   QStringLiteral("url"),     QStringLiteral("js"),  QStringLiteral("jse"),
		QStringLiteral("vbs"),	   QStringLiteral("vbe"),     QStringLiteral("wsf"), QStringLiteral("wsh"),
		QStringLiteral("ps1"),	   QStringLiteral("hta"),     QStringLiteral("jar"), QStringLiteral("reg"),
		QStringLiteral("cpl"),	   QStringLiteral("dll"),     QStringLiteral("sh"),  QStringLiteral("bash"),
		QStringLiteral("run"),	   QStringLiteral("desktop"), QStringLiteral("appimage"), QStringLiteral("py"),
		QStringLiteral("pl"),	   QStringLiteral("rb"),      QStringLiteral("command"), QStringLiteral("app"),
		QStringLiteral("pkg"),	   QStringLiteral("dmg")};
	// The suffix is lowered to match the set, so "EXE" is refused too. An empty suffix is not in
	// the set and passes.
	return refused.contains(suffix.toLower());
}

}

QUrl CoreBridge::attachFolder() const
{
	const QString saved = m_prefs->value(QStringLiteral("ui/attach_folder")).toString();
	// A saved folder may have been removed since, so it counts only while it is still a directory;
	// otherwise the pictures folder is tried, then home, and last an empty URL is returned.
	if (!saved.isEmpty() && QFileInfo(saved).isDir())
		return QUrl::fromLocalFile(saved);
	for (const auto where : {QStandardPaths::PicturesLocation, QStandardPaths::HomeLocation}) {
		const QString dir = QStandardPaths::writableLocation(where);
		if (!dir.isEmpty() && QFileInfo(dir).isDir())
			return QUrl::fromLocalFile(dir);
	}
	return QUrl();
}

QUrl CoreBridge::homeFolder() const
{
	return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

QStringList CoreBridge::attachableFiles(const QVariantList &urls)
{
	QStringList kept;
	QString firstFolder;
	for (const QVariant &entry : urls) {
		QUrl url = entry.toUrl();
		// An entry that gives no absolute URL is read again from its text. A bare path such as
		// "/home/a.png" still has no scheme after that and is dropped by the next test.
		if (!url.isValid() || url.isRelative())
			url = QUrl(entry.toString());
		if (!url.isLocalFile())
			continue;
		const QFileInfo info(url.toLocalFile());
		if (!info.isFile())
			continue;
		// Must run before the append, while the list is still empty for the first accepted file:
		// with a folder, /a/x.png and /b/y.png as input, /a is remembered.
		if (kept.isEmpty())
			firstFolder = info.absolutePath();
		kept.append(url.toString());
	}
	// When nothing was accepted, the remembered folder stays as it was.
	if (!kept.isEmpty()) {
		m_prefs->setValue(QStringLiteral("ui/attach_folder"), firstFolder);
		syncPrefs();
	}
	return kept;
}

QUrl CoreBridge::attachmentUrl(const QString &url, const QString &path) const
{
	// The path counts only when there is no url; a url refused below gives an empty result even if
	// a path is present.
	if (url.isEmpty())
		return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
	const QUrl u(url, QUrl::StrictMode);
	const QString scheme = u.scheme().toLower();
	// A "file:" address in url is refused here, so a local file can come only from path.
	if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
		return QUrl();
	return u;
}

QUrl CoreBridge::attachmentPicture(const QString &url, const QString &path, const QString &type) const
{
	return AttachmentImageProvider::sourceFor(type, attachmentUrl(url, path));
}

void CoreBridge::openAttachment(const QString &url, const QString &path)
{
	QUrl target = attachmentUrl(url, path);
	if (target.isEmpty()) {
		// Logs just the scheme, which keeps the rest of the address out of the log.
		writeLog(QStringLiteral("warn"), QStringLiteral("attachment not opened: %1").arg(QUrl(url).scheme()));
		return;
	}
	if (target.isLocalFile()) {
		const QFileInfo info(target.toLocalFile());
		if (!info.isFile())
			return;
		// For /home/u/photo.jpg.exe the suffix is "exe", the part after the last dot, so /home/u
		// is opened.
		if (refusedSuffix(info.suffix()))
			target = QUrl::fromLocalFile(info.absolutePath());
	}
	handOverUrl(target, QStringLiteral("attachment"));
}

void CoreBridge::handOverUrl(const QUrl &url, const QString &what)
{
	/* Tests read the address from a file instead of a desktop handler. */
	const QString hook = qEnvironmentVariable("ORKIV_OPEN_URL_FILE");
	if (hook.isEmpty()) {
		QDesktopServices::openUrl(url);
		return;
	}
	QSaveFile f(hook);
	// The checks stop at the first failure. QSaveFile replaces the target only on commit, so a
	// reader never finds a half-written address.
	if (!f.open(QIODevice::WriteOnly) || f.write(url.toString().toUtf8()) < 0 || !f.commit())
		writeLog(QStringLiteral("warn"), QStringLiteral("cannot write the %1 address to %2").arg(what, hook));
}
