/**
 * @file Updater.cpp  Self-update: feed check, download, verification and restart
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "Updater.h"

#include "FeatureLog.h"

// Answers the update properties from two sources: the configuration copied at construction and the
// members that start at their header defaults. The getters have no side effects, while the action
// methods go through notBuilt, which logs the member's name and leaves the state as it was. No
// signal is emitted here, so bindings keep the values they first read.
Updater::Updater(const UpdateConfig &config, QObject *parent) : QObject(parent), m_config(config)
{
}

void Updater::notBuilt(const char *member) const
{
	logNotBuilt(nullptr, "Updater", member);
}

QString Updater::state() const
{
	return m_state;
}

QString Updater::version() const
{
	return m_version;
}

bool Updater::mandatory() const
{
	return m_mandatory;
}

bool Updater::canInstall() const
{
	// Either path is enough: an AppImage or an installed copy.
	return !m_config.appImagePath.isEmpty() || !m_config.installedPath.isEmpty();
}

double Updater::progress() const
{
	return m_progress;
}

QString Updater::error() const
{
	return m_error;
}

QString Updater::downloadUrl() const
{
	// A default QUrl gives an empty string, so no address reads as "".
	return m_packageUrl.toString();
}

bool Updater::offering() const
{
	return m_offering;
}

bool Updater::enabled() const
{
	return m_config.enabled;
}

int Updater::nightMinute() const
{
	return m_config.nightStartMin;
}

bool Updater::autoInstall() const
{
	return m_autoInstall;
}

QVariantList Updater::notes() const
{
	return m_notes;
}

int Updater::code() const
{
	return m_code;
}

int Updater::currentCode() const
{
	return m_config.versionCode;
}

void Updater::setAutoInstall(bool value)
{
	// The stored choice stays as it is, so autoInstall() still returns the earlier value.
	Q_UNUSED(value);
	notBuilt("setAutoInstall");
}

QVariantList Updater::notesBetween(int after, int upto) const
{
	notBuilt("notesBetween");
	return QVariantList();
}

void Updater::loadNotes()
{
	notBuilt("loadNotes");
}

void Updater::check(const QString &reason)
{
	notBuilt("check");
}

void Updater::install()
{
	notBuilt("install");
}

void Updater::postpone()
{
	notBuilt("postpone");
}

bool Updater::restart(bool minimized)
{
	notBuilt("restart");
	// False tells the caller that no restart is under way.
	return false;
}
