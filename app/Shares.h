/**
 * @file Shares.h  Photo links with thumbnails
 */
#pragma once

#include "CoreBridge.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QStringList>
#include <QUrl>

/* Offers QML the photo links as lists and counters, with invokables to create, refresh and turn
   off links. Each property is tied to a notify signal, and links and listing share linksChanged,
   so one emit refreshes both. The results that are not properties, a finished link and a text for
   the user, travel by linkReady and notice. */
class Shares : public QObject
{
	Q_OBJECT
	Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged FINAL)
	Q_PROPERTY(bool listing READ listing NOTIFY linksChanged FINAL)
	Q_PROPERTY(QString lastMode READ lastMode NOTIFY lastModeChanged FINAL)
	Q_PROPERTY(int making READ making NOTIFY makingChanged FINAL)
	Q_PROPERTY(QStringList mine READ mine NOTIFY mineChanged FINAL)

public:
	explicit Shares(CoreBridge *core, QObject *parent = nullptr);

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

signals:
	void linksChanged();
	void lastModeChanged();
	void makingChanged();
	void mineChanged();
	void linkReady(const QString &url);
	void notice(const QString &text);

private:
	void notBuilt(const char *member) const;

	CoreBridge *m_core = nullptr;
	QVariantList m_links;
	bool m_listing = false;
	QHash<QString, QVariantMap> m_making; /* link creations under way */
	/* Being a set, it makes mine() return each entry once and in no fixed order. */
	QSet<QString> m_mine;
};
