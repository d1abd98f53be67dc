/**
 * @file Shares.h  Photo links with thumbnails
 */
#pragma once

#include "bridge/CoreBridge.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

/**
 * Photo links in full quality: pictures handed to the core's share
 * service, the user's own links (kept in the group "shares" of the local
 * settings), the "my links" list with thumbnails made on the global thread
 * pool, turning links off and the short texts of what went wrong.
 *
 * GUI thread only, but for the thumbnail jobs, which touch no member.
 */
class Shares : public QObject
{
	Q_OBJECT
	Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged FINAL)
	Q_PROPERTY(bool listing READ listing NOTIFY linksChanged FINAL)
	Q_PROPERTY(QString lastMode READ lastMode NOTIFY lastModeChanged FINAL)
	Q_PROPERTY(int making READ making NOTIFY makingChanged FINAL)
	Q_PROPERTY(QStringList mine READ mine NOTIFY mineChanged FINAL)

public:
	/**
	 * @param core          Bridge the commands go through
	 * @param settingsPath  The local settings file (or-kiv.conf)
	 * @param dataDir       Application data folder; thumbnails live in its
	 *                      "share-thumbs"
	 */
	Shares(CoreBridge *core, const QString &settingsPath, const QString &dataDir,
	       QObject *parent = nullptr);

	QVariantList links() const;
	bool listing() const;
	QString lastMode() const;
	int making() const;
	QStringList mine() const;

	Q_INVOKABLE void create(const QVariantList &files, const QString &mode, bool gallery);
	Q_INVOKABLE bool linkable(const QVariant &file) const;
	Q_INVOKABLE void refresh();
	Q_INVOKABLE void turnOff(const QString &id);
	Q_INVOKABLE QString linkIn(const QString &text) const;
	Q_INVOKABLE void turnOffUrl(const QString &url);
	Q_INVOKABLE void copy(const QString &text);

	/** Thumbnail file of a share id; empty for an id that cannot name one. */
	QString thumbPath(const QString &id) const;
	/** Make a thumbnail (shorter side 160 at most, JPEG quality 80); any thread. */
	static void makeThumbnail(const QString &source, const QString &dest);

signals:
	void linksChanged();
	void lastModeChanged();
	void makingChanged();
	void mineChanged();
	void linkReady(const QString &url);
	void notice(const QString &text);

private:
	static QString filePath(const QVariant &value);
	static QString imageType(const QString &path);
	void onCoreEvent(const QString &name, const QVariantMap &ev);
	void onReady(const QVariantMap &ev);
	void onList(const QVariantMap &ev);
	void onDeleted(const QString &id);
	void failureText(const QString &code);
	void storeMine(const QVariantMap &map);

	CoreBridge *m_core = nullptr;
	QSettings m_settings;
	QString m_thumbDir;
	QHash<QString, QString> m_mine;   /* link URL -> share id */
	QHash<QString, QString> m_making; /* job ref -> first picture */
	QVariantList m_links;
	bool m_listing = false;
};
