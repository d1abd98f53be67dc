/**
 * @file Shares.cpp  Photo links with thumbnails
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "Shares.h"

#include "FeatureLog.h"

Shares::Shares(CoreBridge *core, QObject *parent) : QObject(parent), m_core(core)
{
}

void Shares::notBuilt(const char *member) const
{
	logNotBuilt(m_core, "Shares", member);
}

QVariantList Shares::links() const
{
	return m_links;
}

bool Shares::listing() const
{
	return m_listing;
}

QString Shares::lastMode() const
{
	notBuilt("lastMode");
	return QString();
}

int Shares::making() const
{
	return int(m_making.size());
}

QStringList Shares::mine() const
{
	return QStringList(m_mine.cbegin(), m_mine.cend());
}

void Shares::create(const QVariantList &files, const QString &mode, bool gallery)
{
	notBuilt("create");
}

bool Shares::linkable(const QVariant &file) const
{
	notBuilt("linkable");
	return false;
}

void Shares::refresh()
{
	notBuilt("refresh");
}

void Shares::turnOff(const QString &id)
{
	notBuilt("turnOff");
}

QString Shares::linkIn(const QString &text) const
{
	notBuilt("linkIn");
	return QString();
}

void Shares::turnOffUrl(const QString &url)
{
	notBuilt("turnOffUrl");
}

void Shares::copy(const QString &text)
{
	notBuilt("copy");
}
