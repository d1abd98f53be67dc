/**
 * @file tst_autostart.cpp  Start with the session: the autostart entry, its
 * Exec line's escapes, and the shell following "ui.auto_start".
 */
#include "desktop/AutoStart.h"
#include "shell/ShellHooks.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QDir>
#include <QFileDevice>
#include <QProcess>

// Runs the autostart functions against real files in a temporary home that init() replaces for
// each test, so no entry or log line carries over. The setting tests connect settingsChanged to
// syncAutoStart(), push a settings event through the fake core, then check the entry file and the
// log. The path tests skip the bridge: they set APPIMAGE, write the entry with setAutoStart() and
// read its Exec line back through desktopExecArgs(). Connecting has to come before the event is
// sent, since the sync runs only from that signal or a direct call.
class TstAutoStart : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

	// Sends one settings.changed event in the core's shape, with the value wrapped as {"v":
	// value}, and returns once the bridge has had its chance to handle it, so callers can check
	// the file straight away.
	void sendAutoStart(const QJsonValue &v)
	{
		QJsonObject settings{{QStringLiteral("ui.auto_start"), QJsonObject{{QStringLiteral("v"), v}}}};
		fakecore::emitEvent(QJsonObject{{QStringLiteral("ev"), QStringLiteral("settings.changed")},
						{QStringLiteral("settings"), settings}});
		// The order matters: the fake core's queue is emptied first, then the Qt events this
		// leaves on the test's thread are run.
		fakecore::drain();
		QCoreApplication::processEvents();
	}

	// Keeps the on, off and failed lines alike, in log order, so a size check also catches an
	// unwanted extra write.
	QStringList autoStartLog() const
	{
		QStringList out;
		for (const QString &l : logBodies(home->logPath())) {
			if (l.contains(QLatin1String("start with the session")))
				out << l;
		}
		return out;
	}

	void writeEntry(const QByteArray &text)
	{
		// A new home may have no autostart folder yet, and opening a file for writing does not
		// create one.
		QDir().mkpath(QFileInfo(autoStartFile()).absolutePath());
		QFile f(autoStartFile());
		QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
		f.write(text);
	}

	// Returns the raw text after the five characters of "Exec=", escapes untouched, from the first
	// such line. A missing file and a missing line both give a null string.
	QString execLine() const
	{
		QFile f(autoStartFile());
		if (!f.open(QIODevice::ReadOnly))
			return QString();
		for (const QString &l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
			if (l.startsWith(QLatin1String("Exec=")))
				return l.mid(5);
		}
		return QString();
	}

private slots:
	void init()
	{
		home = std::make_unique<TempHome>();
		qunsetenv("APPIMAGE");
		fakecore::reset();
	}

	void cleanup()
	{
		// A failed check leaves the test function early, so the variable is cleared here rather
		// than at the end of the test that set it.
		qunsetenv("APPIMAGE");
		home.reset();
	}

	void entryFollowsTheSetting()
	{
		QVERIFY(autoStartFile().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/")));
		CoreBridge bridge;
		QObject::connect(&bridge, &CoreBridge::settingsChanged, &bridge, [&bridge] { syncAutoStart(&bridge); });
		QVERIFY(bridge.startCore());
		/* Before the core sent its settings nothing is read or written. */
		syncAutoStart(&bridge);
		QVERIFY(!QFile::exists(autoStartFile()));
		QVERIFY(autoStartLog().isEmpty());

		sendAutoStart(true);
		QVERIFY(autoStartEnabled());
		QCOMPARE(autoStartLog(), QStringList{QStringLiteral("info start with the session on: Orvane Kiv")});
		QFile f(autoStartFile());
		QVERIFY(f.open(QIODevice::ReadOnly));
		const QString text = QString::fromUtf8(f.readAll());
		QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
		QVERIFY(text.contains(QLatin1String("\nType=Application\n")));
		QVERIFY(text.contains(QLatin1String("\nName=Orvane Kiv\n")));
		QVERIFY(text.contains(QLatin1String("\nX-GNOME-Autostart-enabled=true\n")));
		f.close();
		// The validator is optional: on a machine without it only the text checks above apply.
		const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
		if (!validator.isEmpty()) {
			QProcess p;
			p.start(validator, {autoStartFile()});
			QVERIFY(p.waitForFinished());
			QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
		}
		/* The same value again changes nothing and logs nothing. */
		sendAutoStart(true);
		QCOMPARE(autoStartLog().size(), 1);

		sendAutoStart(false);
		QVERIFY(!QFile::exists(autoStartFile()));
		QCOMPARE(autoStartLog().last(), QStringLiteral("info start with the session off: Orvane Kiv"));
		bridge.stopCore();
	}

	void anotherProgramsEntry()
	{
		// Same file and same name as our entry, but the Exec path is another program's. That path
		// alone must make autoStartEnabled() false.
		writeEntry("[Desktop Entry]\nType=Application\nName=Orvane Kiv\nExec=\"/opt/old/orkiv\" --minimized\n");
		CoreBridge bridge;
		QObject::connect(&bridge, &CoreBridge::settingsChanged, &bridge, [&bridge] { syncAutoStart(&bridge); });
		QVERIFY(bridge.startCore());
		QVERIFY(!autoStartEnabled());
		// Off leaves the foreign entry untouched and logs nothing; on, further down, takes the
		// file over.
		sendAutoStart(false);
		QVERIFY(QFile::exists(autoStartFile()));
		QCOMPARE(execLine(), QStringLiteral("\"/opt/old/orkiv\" --minimized"));
		QVERIFY(autoStartLog().isEmpty());
		sendAutoStart(true);
		QVERIFY(autoStartEnabled());
		QCOMPARE(autoStartLog().size(), 1);
		bridge.stopCore();
	}

	void unwritableFolderFailsAndRetries()
	{
		/* A file where the folder should be: no user, root included, can
		 * write the entry into it. */
		const QString folder = QFileInfo(autoStartFile()).absolutePath();
		// Creates only the parent, leaving the folder's own name free for the blocking file.
		QDir().mkpath(QFileInfo(folder).absolutePath());
		{
			// Opening for writing creates the empty file, and the block's end closes it.
			QFile blocker(folder);
			QVERIFY(blocker.open(QIODevice::WriteOnly));
		}
		/* Past the first run: the one-time move of older preferences would
		 * announce one more settings change. */
		home->setPref(QStringLiteral("settings/moved"), true);
		CoreBridge bridge;
		QObject::connect(&bridge, &CoreBridge::settingsChanged, &bridge, [&bridge] { syncAutoStart(&bridge); });
		QVERIFY(bridge.startCore());
		sendAutoStart(true);
		QCOMPARE(autoStartLog(), QStringList{QStringLiteral("warn start with the session on: Orvane Kiv (failed)")});
		QVERIFY(!autoStartEnabled());

		/* The next settings change tries again. */
		QVERIFY(QFile::remove(folder));
		// ui.auto_start is still true, as in the failed attempt; only audio.end_tone is new. The
		// entry must appear although the wanted value did not change.
		fakecore::emitEvent(obj("{\"ev\":\"settings.changed\",\"settings\":{\"ui.auto_start\":{\"v\":true},"
					"\"audio.end_tone\":{\"v\":false}}}"));
		fakecore::drain();
		QCoreApplication::processEvents();
		QVERIFY(autoStartEnabled());
		QCOMPARE(autoStartLog().last(), QStringLiteral("info start with the session on: Orvane Kiv"));
		bridge.stopCore();
	}

	void programPathsRoundTrip_data()
	{
		QTest::addColumn<QString>("path");
		QTest::newRow("plain") << QStringLiteral("/opt/orkiv/orkiv");
		QTest::newRow("blank") << QStringLiteral("/home/a b/My Apps/orkiv");
		QTest::newRow("double quote") << QStringLiteral("/tmp/say \"hi\"/orkiv");
		QTest::newRow("backtick") << QStringLiteral("/tmp/`id`/orkiv");
		QTest::newRow("command substitution") << QStringLiteral("/tmp/$(x)/orkiv");
		QTest::newRow("field code") << QStringLiteral("/tmp/100%f/orkiv");
		QTest::newRow("backslash") << QStringLiteral("/tmp/back\\slash/orkiv");
		// Unescaped from C++, this path is /t m/"`$(x)%f\%%/o, which mixes the quoting, backslash
		// and percent rules in one value.
		QTest::newRow("all of them") << QStringLiteral("/t m/\"`$(x)%f\\%%/o");
	}

	void programPathsRoundTrip()
	{
		QFETCH(QString, path);
		// APPIMAGE decides which program path the entry names, so any path can be tried without a
		// file there.
		qputenv("APPIMAGE", path.toUtf8());
		// The command is the plain form, with the path unescaped between quotes; escaping shows up
		// only in the Exec line.
		QCOMPARE(autoStartCommand(), QStringLiteral("\"%1\" --minimized").arg(path));
		QVERIFY(setAutoStart(true));
		QVERIFY(autoStartEnabled());
		QCOMPARE(desktopExecArgs(execLine()), (QStringList{path, QStringLiteral("--minimized")}));
		/* The Exec line by hand, for the backslash: one becomes four. */
		if (path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char('"')))
			QVERIFY(execLine().contains(QLatin1String("\\\\\\\\")));
		/* Another path is another program. */
		qputenv("APPIMAGE", (path + QStringLiteral("2")).toUtf8());
		QVERIFY(!autoStartEnabled());
		// Called directly, switching off removes the entry even though it now names a different
		// path; it is syncAutoStart() that spares another program's entry.
		QVERIFY(setAutoStart(false));
		QVERIFY(!QFile::exists(autoStartFile()));
	}

	void execReader_data()
	{
		QTest::addColumn<QString>("value");
		QTest::addColumn<QStringList>("args");
		QTest::newRow("unquoted") << QStringLiteral("/usr/bin/x --a") << QStringList{"/usr/bin/x", "--a"};
		QTest::newRow("quoted blank") << QStringLiteral("\"/a b/x\" y") << QStringList{"/a b/x", "y"};
		// Two layers are undone. The value holds four backslashes before b; the string layer
		// halves them to two, the quoting layer to one. Likewise \\" becomes \" and then a bare
		// quote, and \\$ ends as $.
		QTest::newRow("escaped in quotes")
			<< QStringLiteral("\"/a\\\\\\\\b\\\\\"c\\\\$d\"") << QStringList{"/a\\b\"c$d"};
		QTest::newRow("percent") << QStringLiteral("\"/p%%q\"") << QStringList{"/p%q"};
		// An open quote rejects the whole line: the result is an empty list, not the part read so
		// far.
		QTest::newRow("unterminated") << QStringLiteral("\"/a b") << QStringList{};
		QTest::newRow("empty") << QString() << QStringList{};
	}

	void execReader()
	{
		QFETCH(QString, value);
		QFETCH(QStringList, args);
		QCOMPARE(desktopExecArgs(value), args);
	}
};

QTTESTS_MAIN(TstAutoStart)
#include "tst_autostart.moc"
