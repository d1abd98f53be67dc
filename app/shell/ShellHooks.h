/**
 * @file ShellHooks.h  Start-time hooks of the program entry and its test hooks
 *
 * The update record, the AppImage desktop integration, start with the
 * session, and the test command file read on the test timer.
 *
 * GUI thread only.
 */
#pragma once

#include "desktop/AutoStart.h"
#include "updater/Updater.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CallAlerts;
class CoreBridge;
class QSettings;
class QSystemTrayIcon;

/** The update record: built-in values, environment, local settings. */
UpdateConfig buildUpdateConfig(const QString &configPath, QSettings &settings, const QString &provUrl);

/** Install an AppImage's icons and desktop entry into the user's data folder. */
void integrateAppImage();

/** @return true when @p path was written (its content differed or it was missing) */
bool writeFileIfChanged(const QString &path, const QByteArray &bytes);

/** Follow the core setting "ui.auto_start". */
void syncAutoStart(CoreBridge *bridge);
/** Follow the core setting "update.auto_install". */
void syncAutoInstall(CoreBridge *bridge, Updater *updater);

/** One pass over the test command file and the screenshot request. */
void runTestCommands(CoreBridge *bridge);

/** @return @p text with white space collapsed and cut to 158 characters with "…" */
QString shortenBalloonText(const QString &text);

/**
 * The message balloons: new voicemail, chat and text messages, provider
 * notices and missed calls. Each goes to the desktop's notification server
 * through @p alerts (bodies escaped for servers that read markup) and to the
 * tray when no server answers. @p balloonPage is the page a click opens.
 */
void connectBalloons(CoreBridge *bridge, QSystemTrayIcon *tray, CallAlerts *alerts,
		     const std::shared_ptr<int> &balloonPage);
