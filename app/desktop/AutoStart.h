/**
 * @file AutoStart.h  Start with the session: the XDG autostart entry
 *
 * The entry $XDG_CONFIG_HOME/autostart/com.orvane.kiv.desktop starts the
 * program hidden in the tray when the user logs in. Its Exec line follows the
 * Desktop Entry rules, so that any program path survives the round trip.
 *
 * GUI thread only.
 */
#pragma once

#include <QString>
#include <QStringList>

/** @return "Orvane Kiv" */
QString autoStartName();
/** @return "\"<program>\" --minimized", the program being APPIMAGE or this executable */
QString autoStartCommand();
/** @return The autostart entry's path */
QString autoStartFile();
/** @return true when the entry's Exec, unescaped, is `autoStartCommand` */
bool autoStartEnabled();
/**
 * Write (on) or remove (off) the entry, through a save file.
 * @return true when the entry is as wanted afterwards
 */
bool setAutoStart(bool on);

/**
 * An Exec value for @p argv: each argument quoted where it needs it (the
 * program always when @p quoteProgram), `"` `` ` `` `$` `\` escaped inside
 * the quotes, `%` written `%%`, then the string-value escapes (a backslash
 * doubled).
 */
QString desktopExecValue(const QStringList &argv, bool quoteProgram = false);
/**
 * The arguments of an Exec value, as a Desktop Entry reader sees them:
 * string-value escapes undone, quoting resolved, `%%` read as `%`. Other
 * field codes are kept as written.
 * @return The arguments; empty for an unterminated quote
 */
QStringList desktopExecArgs(const QString &value);
