/**
 * @file Headsets.cpp  Telephony headsets over HID
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "Headsets.h"

#include "FeatureLog.h"

#include <QStandardPaths>

Headsets::Headsets(CoreBridge *core, QObject *parent)
	: QObject(parent), m_core(core),
	  m_prefs(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/or-kiv.conf"),
		  QSettings::IniFormat)
{
}

void Headsets::notBuilt(const char *member) const
{
	logNotBuilt(m_core, "Headsets", member);
}

QVariantList Headsets::devices() const
{
	notBuilt("devices");
	return QVariantList();
}

bool Headsets::enabled() const
{
	return m_prefs.value(QStringLiteral("headset/buttons"), true).toBool();
}

QString Headsets::state() const
{
	notBuilt("state");
	return QStringLiteral("none");
}

QString Headsets::name() const
{
	notBuilt("name");
	return QString();
}

void Headsets::setEnabled(bool value)
{
	if (value == enabled())
		return;
	m_prefs.setValue(QStringLiteral("headset/buttons"), value);
	m_prefs.sync();
	emit enabledChanged();
}

void Headsets::rescan()
{
	notBuilt("rescan");
}

void Headsets::enableButtons()
{
	notBuilt("enableButtons");
}
