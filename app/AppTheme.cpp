/**
 * @file AppTheme.cpp  Light and dark palette
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "AppTheme.h"

#include "FeatureLog.h"

AppTheme::AppTheme(QObject *parent) : QObject(parent)
{
	qRegisterMetaType<QDBusVariant>();
}

void AppTheme::notBuilt(const char *member) const
{
	logNotBuilt(nullptr, "AppTheme", member);
}

QString AppTheme::mode() const
{
	return m_mode;
}

bool AppTheme::dark() const
{
	return m_dark;
}

QString AppTheme::systemScheme() const
{
	return m_systemScheme;
}

QVariantMap AppTheme::tokens() const
{
	return m_tokens;
}

void AppTheme::setMode(const QString &value)
{
	Q_UNUSED(value);
	notBuilt("setMode");
}

void AppTheme::portalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
	notBuilt("portalSettingChanged");
}
