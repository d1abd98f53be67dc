/**
 * @file CoreBridgeSettings.cpp  Core settings, local settings and small helpers
 */
#include "CoreBridge.h"

// Works with two separate stores: core settings, mirrored in m_settings, and local preferences in
// m_prefs. A core change goes out as a command and leaves the mirror alone, so setting() keeps
// returning the old value until the map is updated elsewhere. Local preferences are written
// directly.
QVariant CoreBridge::setting(const QString &key, const QVariant &fallback) const
{
	const auto it = m_settings.constFind(key);
	if (it == m_settings.constEnd())
		return fallback;
	// The fallback serves only a missing key. An entry without "v" gives an invalid QVariant
	// instead.
	return it->toMap().value(QStringLiteral("v"));
}

bool CoreBridge::settingLocked(const QString &key) const
{
	const auto it = m_settings.constFind(key);
	if (it == m_settings.constEnd())
		return false;
	const QVariantMap entry = it->toMap();
	// Either mark locks the setting: lock true, or edit present and false. An entry without edit
	// counts as editable, so the contains() test is needed; a missing value would otherwise read
	// as false.
	return entry.value(QStringLiteral("lock")).toBool() ||
	       (entry.contains(QStringLiteral("edit")) && !entry.value(QStringLiteral("edit")).toBool());
}

void CoreBridge::setSetting(const QString &key, const QVariant &value)
{
	QJsonObject params{{QStringLiteral("key"), key}, {QStringLiteral("value"), QJsonValue::fromVariant(value)}};
	sendCommand(QStringLiteral("settings.set"), params, [this](const QJsonObject &res) {
		if (res.value(QStringLiteral("ok")).toBool())
			return;
		// Reached only on refusal. The error "locked" gets its own message, any other error the
		// general one.
		emit notice(res.value(QStringLiteral("error")).toString() == QLatin1String("locked")
				    ? tr("This setting is locked by your administrator.")
				    : tr("Setting refused."));
	});
}

void CoreBridge::resetSetting(const QString &key)
{
	sendCommand(QStringLiteral("settings.set"), {{QStringLiteral("key"), key}, {QStringLiteral("reset"), true}},
		    [this](const QJsonObject &res) {
			    if (!res.value(QStringLiteral("ok")).toBool())
				    emit notice(tr("Setting refused."));
		    });
}

QVariant CoreBridge::pref(const QString &key, const QVariant &fallback) const
{
	return m_prefs->value(key, fallback);
}

void CoreBridge::setPref(const QString &key, const QVariant &value)
{
	m_prefs->setValue(key, value);
}

void CoreBridge::setCodeTilesMode(const QString &value)
{
	if (value == codeTilesMode())
		return;
	// Only "images" is kept as given; any other text, "icons" for example, is stored as "letters".
	m_prefs->setValue(QStringLiteral("ui/code_tiles"),
			  value == QLatin1String("images") ? QStringLiteral("images") : QStringLiteral("letters"));
	// Writes the change out before the signal tells listeners about it.
	m_prefs->sync();
	emit codeTilesModeChanged();
}

QStringList CoreBridge::testAttach() const
{
	const QString v = qEnvironmentVariable("ORKIV_TEST_ATTACH");
	// Splitting an empty string would give a list with one empty entry, so this case returns
	// early. "a|b" gives two entries.
	if (v.isEmpty())
		return {};
	return v.split(QLatin1Char('|'));
}

QVariantList CoreBridge::callStats(const QString &call) const
{
	// An unknown call gives an empty list and adds nothing to the map.
	return m_callStats.value(call);
}

void CoreBridge::callLogMore()
{
	// Raised before the refresh, so the refresh can use the new limit. Two calls add 200.
	m_callLogLimit += 100;
	refreshCallLog();
}

bool CoreBridge::audioReported(const QString &call) const
{
	return m_audioReports.contains(call);
}
