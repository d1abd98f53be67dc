/**
 * @file CoreBridgeSettings.cpp  Core settings, local settings and small helpers
 */
#include "CoreBridge.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QQmlComponent>
#include <QQmlEngine>

#include <QFile>

// Keeps settings in two places: m_settings, the core's map, whose entries hold the value under "v"
// beside "lock", "edit" and "src", and m_prefs, the local store. Changes to core settings leave as
// settings.set commands and are not written into m_settings here; applySettingsMap takes in a
// whole new map and then brings ringing, log level and SIP trace in line with it. Old local values
// are handed to the core on the same path. Do-not-disturb works alike: setDnd asks, onDndState
// records what the core reports. The rest serves key tones, file dialogs and per-call lookups.
QVariant CoreBridge::setting(const QString &key, const QVariant &fallback) const
{
	const auto it = m_settings.constFind(key);
	if (it == m_settings.constEnd())
		return fallback;
	const QVariantMap entry = it->toMap();
	/* A listed value that is null stays null: the fallback is for unlisted keys. */
	if (!entry.contains(QStringLiteral("v")))
		return fallback;
	return entry.value(QStringLiteral("v"));
}

// An unlisted key counts as unlocked, and so does an entry without "edit": besides "lock", only an
// "edit" that is present and false locks.
bool CoreBridge::settingLocked(const QString &key) const
{
	const auto it = m_settings.constFind(key);
	if (it == m_settings.constEnd())
		return false;
	const QVariantMap entry = it->toMap();
	return entry.value(QStringLiteral("lock")).toBool() ||
	       (entry.contains(QStringLiteral("edit")) && !entry.value(QStringLiteral("edit")).toBool());
}

void CoreBridge::setSetting(const QString &key, const QVariant &value)
{
	QJsonObject params{{QStringLiteral("key"), key}, {QStringLiteral("value"), QJsonValue::fromVariant(value)}};
	sendCommand(QStringLiteral("settings.set"), params, [this](const QJsonObject &res) {
		if (res.value(QStringLiteral("ok")).toBool())
			return;
		showNotice(res.value(QStringLiteral("error")).toString() == QLatin1String("locked")
				    ? tr("This setting is locked by your administrator.")
				    : tr("Setting refused."));
	});
}

void CoreBridge::resetSetting(const QString &key)
{
	sendCommand(QStringLiteral("settings.set"), {{QStringLiteral("key"), key}, {QStringLiteral("reset"), true}});
}

QVariant CoreBridge::pref(const QString &key, const QVariant &fallback) const
{
	return m_prefs->value(key, fallback);
}

void CoreBridge::setPref(const QString &key, const QVariant &value)
{
	m_prefs->setValue(key, value);
	syncPrefs();
}

void CoreBridge::syncPrefs()
{
	// Written out first, because setPermissions needs the file to exist.
	m_prefs->sync();
	/* The manual account's password lives in this file. */
	if (m_prefs->contains(QStringLiteral("manual/account")))
		QFile::setPermissions(m_prefs->fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

void CoreBridge::applySettingsMap(const QJsonObject &settings)
{
	// Replaced before all else, since every step below reads m_settings. The two migration steps
	// only send their values, so applySettings still works from the map as received.
	m_settings = settings.toVariantMap();
	emit settingsChanged();
	applyLanguage();
	moveLegacySettings();
	migrateLocalDnd();
	applySettings();
}

// Each block compares the wanted value with the one applied last, so a map that changes nothing
// here sends no command and emits no signal.
void CoreBridge::applySettings()
{
	const bool ring = setting(QStringLiteral("audio.ring"), true).toBool();
	m_prefs->setValue(QStringLiteral("cache/audio.ring"), ring);
	if (ring != m_ringtoneEnabled) {
		m_ringtoneEnabled = ring;
		updateRinging();
		emit ringtoneEnabledChanged();
	}

	const QString level = setting(QStringLiteral("logs.level"), QStringLiteral("info")).toString();
	/* A level pinned by the environment at start stays for the whole run. */
	if (level != m_coreLogLevel && qEnvironmentVariable("ORKIV_LOG_LEVEL").isEmpty()) {
		// Noted before the command goes out, without waiting for a reply, so the next map with the
		// same level does not send it again.
		m_coreLogLevel = level;
		sendCommand(QStringLiteral("log.level"), {{QStringLiteral("level"), level}});
	}

	const bool trace = setting(QStringLiteral("logs.sip_trace"), false).toBool();
	if (trace != m_sipTraceOn) {
		m_sipTraceOn = trace;
		QJsonObject params{{QStringLiteral("enable"), trace}};
		if (trace)
			params.insert(QStringLiteral("file"), dataDir() + QStringLiteral("/logs/sip-trace.log"));
		sendCommand(QStringLiteral("sip.trace"), params);
	}
}

// Runs to its end once, then "settings/moved" stops it. The early return for a managed setup
// leaves that flag unset, so a later map tries again.
void CoreBridge::moveLegacySettings()
{
	if (m_prefs->value(QStringLiteral("settings/moved"), false).toBool())
		return;
	/* The provisioned layer is not there yet: a legacy value must not win over it. */
	if (m_mode == QLatin1String("managed") && m_provState != QLatin1String("active"))
		return;
	static const struct {
		const char *local;
		const char *core;
	} moves[] = {{"ringtone", "audio.ring"},
		     {"log/debug", "logs.level"},
		     {"log/sip_trace", "logs.sip_trace"},
		     {"diag/echo_number", "diag.echo_number"},
		     {"diag/stun_server", "diag.stun_server"},
		     {"ui/theme", "ui.theme"}};
	for (const auto &m : moves) {
		const QString local = QLatin1String(m.local);
		if (!m_legacyPrefs.contains(local))
			continue;
		const QString key = QLatin1String(m.core);
		// Brought to the type the core's value has, because a stored "true" may read back as text
		// and would then differ from a real true. For example, log/debug = true becomes "debug"
		// for logs.level.
		QVariant v = m_legacyPrefs.value(local);
		if (local == QLatin1String("log/debug"))
			v = v.toBool() ? QStringLiteral("debug") : QStringLiteral("info");
		else if (local == QLatin1String("ringtone") || local == QLatin1String("log/sip_trace"))
			v = v.toBool();
		else
			v = v.toString();
		const QVariantMap entry = m_settings.value(key).toMap();
		// Only a value still at its default is replaced, so one set in another layer wins over the
		// old local one. A ringtone of true against a default of true sends nothing.
		if (!settingLocked(key) && entry.value(QStringLiteral("src")).toString() == QLatin1String("default") &&
		    entry.value(QStringLiteral("v")) != v)
			setSetting(key, v);
		/* The palette still reads its own key. */
		if (local != QLatin1String("ui/theme"))
			m_prefs->remove(local);
	}
	m_legacyPrefs.clear();
	m_prefs->setValue(QStringLiteral("settings/moved"), true);
	emit settingsChanged();
}

// The "dnd" key is its own marker: it is removed once handled, whether or not a value was sent,
// and stays for the next map while provisioning is not active. Only an enabled state is carried
// over.
void CoreBridge::migrateLocalDnd()
{
	if (!m_prefs->contains(QStringLiteral("dnd")))
		return;
	if (m_mode == QLatin1String("managed") && m_provState != QLatin1String("active"))
		return;
	const QString key = QStringLiteral("dnd.mode");
	if (m_localDnd && !settingLocked(key) &&
	    m_settings.value(key).toMap().value(QStringLiteral("src")).toString() == QLatin1String("default"))
		setSetting(key, QStringLiteral("on"));
	m_prefs->remove(QStringLiteral("dnd"));
}

void CoreBridge::setRingtoneEnabled(bool value)
{
	if (value == m_ringtoneEnabled)
		return;
	// Taken over at once, before the core answers. When the next map arrives, applySettings finds
	// either the same value and does nothing, or another one and returns to the core's.
	m_ringtoneEnabled = value;
	setSetting(QStringLiteral("audio.ring"), value);
	updateRinging();
	emit ringtoneEnabledChanged();
}

void CoreBridge::setDnd(bool value)
{
	/* The same value still leaves a schedule. */
	if (value == m_dnd && m_dndMode != QLatin1String("schedule"))
		return;
	// m_dnd is left alone here; it changes when onDndState receives the core's state.
	setSetting(QStringLiteral("dnd.mode"), value ? QStringLiteral("on") : QStringLiteral("off"));
}

// A state without "active" is ignored whole; a missing "mode" reads as "off" and a missing "until"
// as 0. The three members are set before updateRinging and the signal, so that neither meets a
// half-updated state.
void CoreBridge::onDndState(const QJsonObject &state)
{
	if (!state.contains(QStringLiteral("active")))
		return;
	const bool active = state.value(QStringLiteral("active")).toBool();
	const QString mode = state.value(QStringLiteral("mode")).toString(QStringLiteral("off"));
	const qlonglong until = state.value(QStringLiteral("until")).toInteger();
	if (active == m_dnd && mode == m_dndMode && until == m_dndUntil)
		return;
	m_dnd = active;
	m_dndMode = mode;
	m_dndUntil = until;
	updateRinging();
	emit dndChanged();
}

void CoreBridge::keyTone(const QString &key, const QString &level)
{
	// An explicit level wins over the setting; "off" from either source sends nothing.
	const QString l = level.isEmpty() ? setting(QStringLiteral("ui.keypad_tones"), QStringLiteral("soft")).toString()
					  : level;
	if (l == QLatin1String("off"))
		return;
	sendCommand(QStringLiteral("audio.key_tone"), {{QStringLiteral("key"), key}, {QStringLiteral("level"), l}});
}

void CoreBridge::setCodeTilesMode(const QString &value)
{
	if (value == codeTilesMode())
		return;
	// Any value other than "images" is stored as "letters".
	m_prefs->setValue(QStringLiteral("ui/code_tiles"),
			  value == QLatin1String("images") ? QStringLiteral("images") : QStringLiteral("letters"));
	m_prefs->sync();
	emit codeTilesModeChanged();
}

QStringList CoreBridge::testAttach() const
{
	const QString v = qEnvironmentVariable("ORKIV_TEST_ATTACH");
	// Splitting an empty text would give a list with one empty entry, not an empty list.
	if (v.isEmpty())
		return {};
	return v.split(QLatin1Char('|'));
}

/* The file dialog the pages draw in the window needs the QML module
   Qt.labs.folderlistmodel; without it Qt 6.4 crashes as the dialog opens.
   Asked once, of an engine of its own; ORKIV_TEST_NO_WINDOW_FILE_DIALOG
   makes a test take the other way. */
bool CoreBridge::windowFileDialog() const
{
	// The static keeps the first answer for the whole run, so the test variable counts only if set
	// before the first call.
	static const bool ready = [] {
		if (qEnvironmentVariableIsSet("ORKIV_TEST_NO_WINDOW_FILE_DIALOG"))
			return false;
		QQmlEngine engine;
		QQmlComponent probe(&engine);
		probe.setData("import Qt.labs.folderlistmodel\nimport QtQuick.Dialogs\nimport QtQml\nQtObject {}\n",
			      QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("FileDialogProbe.qml"))));
		/* Imports may load after setData returns */
		QElapsedTimer waited;
		waited.start();
		// Events must run here for a pending load to finish. User input is held back so that a
		// click cannot re-enter the pages meanwhile. A probe still loading after 5 s is not ready
		// and counts as a failure.
		while (probe.isLoading() && waited.elapsed() < 5000)
			QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
		if (probe.isReady())
			return true;
		qWarning("file dialogs: the window's file dialog cannot load (%s): the system's is used",
			 qPrintable(probe.errorString().trimmed()));
		return false;
	}();
	return ready;
}

/* The system's file dialog, for when the window's cannot load: the chosen
   files as file URLs, none when cancelled */
QVariantList CoreBridge::chooseFiles(const QString &title, const QStringList &nameFilters, bool many,
				     const QUrl &folder)
{
	// QFileDialog separates filters by ";;": "Images (*.png)" and "All (*)" become "Images
	// (*.png);;All (*)".
	const QString filter = nameFilters.join(QStringLiteral(";;"));
	QList<QUrl> urls;
	if (many) {
		urls = QFileDialog::getOpenFileUrls(nullptr, title, folder, filter);
	} else {
		const QUrl url = QFileDialog::getOpenFileUrl(nullptr, title, folder, filter);
		// A cancelled dialog gives an empty URL, which must not become an entry.
		if (!url.isEmpty())
			urls.append(url);
	}
	QVariantList out;
	for (const QUrl &u : urls)
		out.append(u);
	return out;
}

QVariantList CoreBridge::callStats(const QString &call) const
{
	return m_callStats.value(call);
}

bool CoreBridge::audioReported(const QString &call) const
{
	return m_audioReports.contains(call);
}
