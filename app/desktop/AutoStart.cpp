/**
 * @file AutoStart.cpp  Start with the session: the XDG autostart entry
 */
#include "AutoStart.h"

#include "shell/ShellHooks.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

namespace {

QString programPath()
{
	// Inside an AppImage the executable's own path lies in a mount that goes away when the program
	// exits, so an entry naming it would be dead at the next login. APPIMAGE holds the path of the
	// image file itself.
	const QString appImage = qEnvironmentVariable("APPIMAGE");
	return appImage.isEmpty() ? QCoreApplication::applicationFilePath() : appImage;
}

bool needsQuotes(const QString &arg)
{
	// Left bare, an empty argument would vanish between the joining spaces; written as "" it is
	// read back as an argument.
	if (arg.isEmpty())
		return true;
	static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
	for (const QChar c : arg) {
		if (reserved.contains(c))
			return true;
	}
	return false;
}

QString quoted(const QString &arg)
{
	QString out = QStringLiteral("\"");
	for (const QChar c : arg) {
		if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
		    c == QLatin1Char('\\'))
			out += QLatin1Char('\\');
		out += c;
	}
	return out + QLatin1Char('"');
}

/* The string-value escapes of every Desktop Entry value. */
QString escapeValue(const QString &s)
{
	QString out;
	for (const QChar c : s) {
		switch (c.unicode()) {
		case '\\': out += QLatin1String("\\\\"); break;
		case '\n': out += QLatin1String("\\n"); break;
		case '\t': out += QLatin1String("\\t"); break;
		case '\r': out += QLatin1String("\\r"); break;
		default: out += c;
		}
	}
	return out;
}

QString unescapeValue(const QString &s)
{
	QString out;
	for (int i = 0; i < s.size(); ++i) {
		// A lone backslash at the end has nothing to escape and is kept.
		if (s[i] != QLatin1Char('\\') || i + 1 == s.size()) {
			out += s[i];
			continue;
		}
		const QChar n = s[++i];
		switch (n.unicode()) {
		case 's': out += QLatin1Char(' '); break;
		case 'n': out += QLatin1Char('\n'); break;
		case 't': out += QLatin1Char('\t'); break;
		case 'r': out += QLatin1Char('\r'); break;
		case '\\': out += QLatin1Char('\\'); break;
		// An unknown escape keeps its backslash, so a sequence such as \$ reaches the quote
		// handling in desktopExecArgs intact.
		default: out += QLatin1Char('\\'); out += n;
		}
	}
	return out;
}

/* The Exec value of the entry's [Desktop Entry] group; null when none. */
QString entryExec(const QString &path)
{
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly))
		return QString();
	bool inMain = false;
	const auto lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
	for (const QString &raw : lines) {
		const QString l = raw.trimmed();
		if (l.startsWith(QLatin1Char('['))) {
			inMain = l == QLatin1String("[Desktop Entry]");
			continue;
		}
		if (!inMain)
			continue;
		const int eq = l.indexOf(QLatin1Char('='));
		// The whole key is compared, so TryExec does not match, and the first Exec in the group
		// wins.
		if (eq > 0 && l.left(eq).trimmed() == QLatin1String("Exec"))
			return raw.mid(raw.indexOf(QLatin1Char('=')) + 1).trimmed();
	}
	return QString();
}

}

QString desktopExecValue(const QStringList &argv, bool quoteProgram)
{
	QStringList parts;
	for (int i = 0; i < argv.size(); ++i) {
		QString a = (i == 0 && quoteProgram) || needsQuotes(argv[i]) ? quoted(argv[i]) : argv[i];
		parts << a.replace(QLatin1String("%"), QLatin1String("%%"));
	}
	// This layer goes on last because desktopExecArgs takes it off first. The argument /opt/a$b is
	// quoted to "/opt/a\$b" and stored as "/opt/a\\$b".
	return escapeValue(parts.join(QLatin1Char(' ')));
}

QStringList desktopExecArgs(const QString &value)
{
	const QString s = unescapeValue(value);
	QStringList args;
	QString cur;
	bool have = false, inQuote = false;
	for (int i = 0; i < s.size(); ++i) {
		const QChar c = s[i];
		if (inQuote) {
			if (c == QLatin1Char('"')) {
				inQuote = false;
			} else if (c == QLatin1Char('\\') && i + 1 < s.size()) {
				cur += s[++i];
			} else {
				cur += c;
			}
			continue;
		}
		if (c == QLatin1Char('"')) {
			inQuote = true;
			// Set at the opening quote, not at the first character, so that "" still counts as an
			// argument.
			have = true;
		} else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
			if (have)
				args << cur;
			cur.clear();
			have = false;
		} else {
			cur += c;
			have = true;
		}
	}
	if (inQuote)
		return {};
	if (have)
		args << cur;
	// Done per finished argument: 50%% becomes 50%, while a lone %U stays.
	for (QString &a : args)
		a.replace(QLatin1String("%%"), QLatin1String("%"));
	return args;
}

QString autoStartName()
{
	return QStringLiteral("Orvane Kiv");
}

QString autoStartCommand()
{
	return QStringLiteral("\"%1\" --minimized").arg(programPath());
}

QString autoStartFile()
{
	return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
	       QStringLiteral("/autostart/com.orvane.kiv.desktop");
}

bool autoStartEnabled()
{
	// A missing file, an absent Exec and an unterminated quote all end as an empty list here,
	// which reads as off.
	const QStringList args = desktopExecArgs(entryExec(autoStartFile()));
	if (args.isEmpty())
		return false;
	/* The command as written unescaped: the program quoted, then the rest. */
	QStringList rest = args.mid(1);
	// autoStartCommand puts the raw path between quotes, so the path is compared without escapes.
	// An entry that names another program path also reads as off.
	rest.prepend(QLatin1Char('"') + args.first() + QLatin1Char('"'));
	return rest.join(QLatin1Char(' ')) == autoStartCommand();
}

bool setAutoStart(bool on)
{
	const QString path = autoStartFile();
	// An entry that is already absent counts as removed.
	if (!on)
		return !QFile::exists(path) || QFile::remove(path);
	/* The program always in quotes, as the command names it. */
	const QString exec = desktopExecValue({programPath(), QStringLiteral("--minimized")}, true);
	// Both values go into one arg() call: chained calls would take a %1 or %2 inside an inserted
	// value for a place marker.
	const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
					    "X-GNOME-Autostart-enabled=true\n")
				     .arg(autoStartName(), exec);
	// When the write reports false, the entry on disk decides: it still counts as on if its Exec
	// gives the current command.
	return writeFileIfChanged(path, text.toUtf8()) || autoStartEnabled();
}
