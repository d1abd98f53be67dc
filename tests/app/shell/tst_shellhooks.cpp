/**
 * @file tst_shellhooks.cpp  The test command file, the update record, the
 * AppImage integration and the balloon text.
 */
#include "shell/ShellHooks.h"
#include "bridge_env.h"
#include "updater/Updater.h"
#include "qt_tests.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

// Tests feed the shell code through files, environment variables and settings, then read the
// outcome from the commands fakecore recorded, from signals and from probe lines in the log. Each
// test function and each data row gets a new TempHome and a reset fakecore.
class TstShellHooks : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

	// Replaces any earlier command file. The folder is made first because QFile doesn't create
	// missing folders, and the file is closed on return, so its text is on disk before
	// runTestCommands() reads it. A failed QVERIFY leaves this helper only, not the calling test.
	void writeCommands(CoreBridge &bridge, const QByteArray &text)
	{
		QDir().mkpath(bridge.dataDir() + QStringLiteral("/logs"));
		QFile f(bridge.dataDir() + QStringLiteral("/logs/test-cmd"));
		QVERIFY(f.open(QIODevice::WriteOnly));
		f.write(text);
	}

	// Collects the JSON objects of all probe lines with this name in the current home's log,
	// oldest first. Nothing is cleared between calls, so a test that runs commands several times
	// looks at the last entry.
	QList<QJsonObject> probesNamed(const QString &name)
	{
		QList<QJsonObject> out;
		// The blanks around the name keep "frames" from matching a longer probe name that starts
		// the same way.
		const QString tag = QStringLiteral(" probe %1 ").arg(name);
		for (const QString &l : logLines(home->logPath())) {
			const qsizetype at = l.indexOf(tag);
			if (at >= 0)
				out << QJsonDocument::fromJson(l.mid(at + tag.size()).toUtf8()).object();
		}
		return out;
	}

	QList<QJsonObject> testCmdProbes() { return probesNamed(QStringLiteral("test-cmd")); }

private slots:
	void initTestCase()
	{
		/* Probe lines are decided once per process. */
		qputenv("ORKIV_TEST_PROBE", "1");
	}

	// A new home also means a new log, so probe counts start at zero in every test.
	void init()
	{
		home = std::make_unique<TempHome>();
		fakecore::reset();
	}

	void cleanup()
	{
		fakecore::reset();
		home.reset();
	}

	void commandFileDrivesTheBridge()
	{
		CoreBridge bridge;
		QVERIFY(bridge.startCore());
		// Lets the commands sent at start-up arrive, so that they are counted in "before" and
		// skipped by mid(before) below.
		fakecore::drain();
		const int before = fakecore::commands().size();
		// Eight lines, of which the empty one and the one of blanks are passed over. The other six
		// each leave a probe, and four of them send a command to the core.
		writeCommands(bridge, "core call.list\n"
				      "core call.hold {\"call\":\"c1\",\"hold\":true}\n"
				      "\n"
				      "   \n"
				      "  core call.list\n"
				      "core broken {not json\n"
				      "transfer c1 200 extra\n"
				      "noSuchMethod x\n");
		QSignalSpy notices(&bridge, &CoreBridge::notice);
		runTestCommands(&bridge);
		// The file is removed once it is taken, so its commands don't run a second time.
		QVERIFY(!QFile::exists(bridge.dataDir() + QStringLiteral("/logs/test-cmd")));
		fakecore::drain();

		const QList<QJsonObject> sent = fakecore::commandObjects().mid(before);
		// The two plain core lines, the one with broken JSON and the transfer. The indented core
		// line and the unknown method send nothing.
		QCOMPARE(sent.size(), 4);
		QCOMPARE(sent[0].value(QStringLiteral("cmd")).toString(), QStringLiteral("call.list"));
		QCOMPARE(sent[1].value(QStringLiteral("cmd")).toString(), QStringLiteral("call.hold"));
		QCOMPARE(sent[1].value(QStringLiteral("call")).toString(), QStringLiteral("c1"));
		// Text that doesn't parse as JSON doesn't stop the command: it still goes out under its
		// name.
		QCOMPARE(sent[2].value(QStringLiteral("cmd")).toString(), QStringLiteral("broken"));
		QCOMPARE(sent[3].value(QStringLiteral("cmd")).toString(), QStringLiteral("call.transfer"));
		QCOMPARE(sent[3].value(QStringLiteral("to")).toString(), QStringLiteral("200"));

		/* A blank line gives no probe; a line with leading blanks is no core line. */
		const QList<QJsonObject> probes = testCmdProbes();
		QCOMPARE(probes.size(), 6);
		// In file order: list, hold, the indented line, broken, transfer, noSuchMethod. "ok" is
		// true for the broken JSON as well, because that command was sent.
		const QList<bool> oks{true, true, false, true, true, false};
		for (int i = 0; i < probes.size(); ++i)
			QCOMPARE(probes[i].value(QStringLiteral("ok")).toBool(), oks[i]);
		// The probe repeats the line as it stood in the file, leading blanks included.
		QCOMPARE(probes[2].value(QStringLiteral("line")).toString(), QStringLiteral("  core call.list"));
		/* Words after the second argument are dropped: transfer takes two. */
		QCOMPARE(notices.size(), 0);
		QCOMPARE(probes[4].value(QStringLiteral("line")).toString(), QStringLiteral("transfer c1 200 extra"));
	}

	// A line that doesn't start with "core " is a method name with its arguments. The name may
	// also be a signal of the bridge, which is then emitted. The core needn't be started for this.
	void oneWordArgumentReachesASignal()
	{
		CoreBridge bridge;
		QSignalSpy notices(&bridge, &CoreBridge::notice);
		writeCommands(bridge, "notice Saved\n");
		runTestCommands(&bridge);
		QCOMPARE(notices.size(), 1);
		QCOMPARE(notices.first().first().toString(), QStringLiteral("Saved"));
	}

	void framesKeepTheMainWindowDrawing()
	{
		CoreBridge bridge;
		/* No main window: nothing to time. */
		writeCommands(bridge, "frames\n");
		runTestCommands(&bridge);
		QCOMPARE(testCmdProbes().last().value(QStringLiteral("ok")).toBool(), false);

		QQuickWindow window;
		// The property and the size are set before the commands run, since the window is looked up
		// while they are being handled.
		window.setProperty("page", 0);
		window.resize(100, 100);
		// A window that isn't shown draws no frames, and the probes awaited below would not come.
		window.show();
		writeCommands(bridge, "frames\nframes\n");
		runTestCommands(&bridge);
		QCOMPARE(testCmdProbes().last().value(QStringLiteral("ok")).toBool(), true);
		/* The window draws on its own, frame after frame, and says so about
		 * once a second; a second "frames" adds no second ticker. */
		QTRY_VERIFY_WITH_TIMEOUT(probesNamed(QStringLiteral("frames")).size() >= 2, 10000);
		const QJsonObject p = probesNamed(QStringLiteral("frames")).last();
		// More than ten frames in one report means continuous drawing; a single repaint caused by
		// show() would not reach that.
		QVERIFY(p.value(QStringLiteral("frames")).toInt() > 10);
		QVERIFY(p.value(QStringLiteral("maxMs")).toDouble() > 0);
		// The ticker is an item in the window's content, which started out empty. Two commands
		// that leave one child show that the second found the first one's ticker.
		QCOMPARE(window.contentItem()->childItems().size(), 1);
	}

	void shotRequestIsTakenWithoutWindows()
	{
		CoreBridge bridge;
		QDir().mkpath(bridge.dataDir() + QStringLiteral("/logs"));
		const QString req = bridge.dataDir() + QStringLiteral("/logs/shot-request");
		// The temporary QFile closes at the end of the statement and leaves an empty file: its
		// presence alone is the request.
		QFile(req).open(QIODevice::WriteOnly);
		runTestCommands(&bridge);
		// The request is used up even with no window to picture, so it can't fire later.
		QVERIFY(!QFile::exists(req));
	}

	void updateRecord_data()
	{
		QTest::addColumn<QStringList>("env");
		QTest::addColumn<bool>("storedEnabled");
		QTest::addColumn<bool>("enabled");
		// With no variable and nothing stored, updates are off. Each of the next three rows
		// switches them on by one means alone.
		QTest::newRow("nothing") << QStringList() << false << false;
		QTest::newRow("stored") << QStringList() << true << true;
		QTest::newRow("AppImage") << QStringList{QStringLiteral("APPIMAGE=/tmp/x.AppImage")} << false << true;
		QTest::newRow("variable 1") << QStringList{QStringLiteral("ORKIV_UPDATE_ENABLED=1")} << false << true;
		QTest::newRow("variable true is not 1") << QStringList{QStringLiteral("ORKIV_UPDATE_ENABLED=true")} << false
							<< false;
	}

	void updateRecord()
	{
		QFETCH(QStringList, env);
		QFETCH(bool, storedEnabled);
		QFETCH(bool, enabled);
		// Clears what the calling shell or an earlier row may have set, as any of these would
		// change the record.
		for (const char *v : {"APPIMAGE", "ORKIV_UPDATE_ENABLED", "ORKIV_UPDATE_FEED", "ORKIV_UPDATE_HOSTS"})
			qunsetenv(v);
		// Splits at the first "=" only: the name is the part before it and the value is all the
		// rest, so a value may itself contain "=".
		for (const QString &e : env)
			qputenv(e.section(QLatin1Char('='), 0, 0).toUtf8(), e.section(QLatin1Char('='), 1).toUtf8());
		QSettings s(home->configFile(), QSettings::IniFormat);
		s.setValue(QStringLiteral("update/enabled"), storedEnabled);
		const UpdateConfig c = buildUpdateConfig(home->configFile(), s, QStringLiteral("https://prov.example"));
		QCOMPARE(c.enabled, enabled);
		// With neither a stored feed nor a variable, the feed address is built from the
		// provisioning address in the third argument.
		QCOMPARE(c.feedUrl, QStringLiteral("https://prov.example/updates/orkiv-linux/RELEASE"));
		// Holds in the AppImage row too, although APPIMAGE names a path there.
		QVERIFY(c.installedPath.isEmpty());
		// A fixed number that has to change together with the version code in the build.
		QCOMPARE(c.versionCode, 192);
		/* The built-in key is the build's or none, never a made-up one. */
		QVERIFY(c.publicKey.isEmpty() || Updater::signingKeyUsable(c.publicKey));
		// A failed check returns before this loop; the clearing at the top then covers the next
		// row.
		for (const QString &e : env)
			qunsetenv(e.section(QLatin1Char('='), 0, 0).toUtf8());
	}

	void updateFeedAndHosts()
	{
		QSettings s(home->configFile(), QSettings::IniFormat);
		s.setValue(QStringLiteral("update/feed_url"), QStringLiteral("https://stored/feed"));
		QCOMPARE(buildUpdateConfig(home->configFile(), s, QString()).feedUrl, QStringLiteral("https://stored/feed"));
		// Set but empty is not the same as unset: the empty value wins over the stored feed and
		// leaves no feed at all.
		qputenv("ORKIV_UPDATE_FEED", "");
		QCOMPARE(buildUpdateConfig(home->configFile(), s, QString()).feedUrl, QString());
		qunsetenv("ORKIV_UPDATE_FEED");
		qputenv("ORKIV_UPDATE_HOSTS", "a.example,,B.example");
		const QStringList hosts = buildUpdateConfig(home->configFile(), s, QString()).allowedHosts;
		// One host that is there without the variable, plus the two named in it. The empty entry
		// between the commas is dropped, and "B.example" keeps its capital.
		QCOMPARE(hosts.size(), 3);
		QCOMPARE(hosts.mid(1), (QStringList{QStringLiteral("a.example"), QStringLiteral("B.example")}));
		qunsetenv("ORKIV_UPDATE_HOSTS");
	}

	/* What a user's program does with nothing injected: the feed on the
	 * provisioning host and the packages on the download host both pass,
	 * look-alike hosts do not. */
	void shippedUpdateDefaults()
	{
		for (const char *v : {"APPIMAGE", "ORKIV_UPDATE_ENABLED", "ORKIV_UPDATE_FEED", "ORKIV_UPDATE_HOSTS",
				      "ORKIV_UPDATE_KEY", "ORKIV_UPDATE_CA", "OR_PROV_URL"})
			qunsetenv(v);
		CoreBridge bridge;
		QSettings s(home->configFile(), QSettings::IniFormat);
		UpdateConfig c = buildUpdateConfig(home->configFile(), s, bridge.provUrl());
		// Switched on by hand, because with these variables cleared and nothing stored the record
		// comes out disabled.
		c.enabled = true;
		Updater u(c);
		QVERIFY2(u.urlAllowed(QUrl::fromUserInput(c.feedUrl)), qPrintable(c.feedUrl));
		QVERIFY(u.urlAllowed(QUrl(QStringLiteral("https://download.orvane.com/orkiv/OrvaneKiv-0.1.93.AppImage"))));
		// Each entry differs from an allowed address in one way: the domain as the tail of a
		// longer name without a dot, the domain followed by another one (twice), and http in place
		// of https.
		for (const char *bad : {"https://evilorvane.com/x", "https://orvane.com.evil/x", "https://prov.orvane.com.evil/x",
					"http://download.orvane.com/x"})
			QVERIFY2(!u.urlAllowed(QUrl(QString::fromLatin1(bad))), bad);
		/* The check goes out instead of stopping at the policy. */
		QSignalSpy log(&u, &Updater::log);
		u.check(QStringLiteral("manual"));
		QVERIFY(u.error() != QLatin1String("feed_not_allowed"));
		// No events are processed after check(), so the line must be logged during the call
		// itself, before any answer from the network.
		QVERIFY(!log.isEmpty());
		QVERIFY(log.first().first().toString().startsWith(QLatin1String("update: check (manual) https://prov.orvane.com/")));
	}

	void appImageIntegration()
	{
		// Stands in for the mounted AppImage: an icon and a desktop entry at the places where the
		// integration looks for them under APPDIR.
		QTemporaryDir appDir;
		QDir().mkpath(appDir.path() + QStringLiteral("/usr/share/icons/hicolor/64x64/apps"));
		QDir().mkpath(appDir.path() + QStringLiteral("/usr/share/applications"));
		QFile icon(appDir.path() + QStringLiteral("/usr/share/icons/hicolor/64x64/apps/or-kiv.png"));
		QVERIFY(icon.open(QIODevice::WriteOnly));
		icon.write("png");
		icon.close();
		QFile entry(appDir.path() + QStringLiteral("/usr/share/applications/or-kiv.desktop"));
		QVERIFY(entry.open(QIODevice::WriteOnly));
		// Two Exec lines, to show that each one is rewritten and not just the first.
		entry.write("[Desktop Entry]\nExec=old\nName=Orvane Kiv\nExec=again\n");
		entry.close();
		qputenv("APPIMAGE", "/opt/Orvane.AppImage");
		qputenv("APPDIR", appDir.path().toUtf8());
		const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
		// An empty entry under the former file name, which the integration must remove when it
		// writes the new one.
		QFile old(data + QStringLiteral("/applications/or-kiv.desktop"));
		QDir().mkpath(data + QStringLiteral("/applications"));
		QVERIFY(old.open(QIODevice::WriteOnly));
		old.close();

		integrateAppImage();
		QFile written(data + QStringLiteral("/applications/com.orvane.kiv.desktop"));
		QVERIFY(written.open(QIODevice::ReadOnly));
		// Exec now names the AppImage file itself, from APPIMAGE, and not a path inside APPDIR.
		// The "%u" is the desktop entry code for one URL, which lets the desktop hand over a link.
		// The other lines stay as they were.
		QCOMPARE(written.readAll(), QByteArray("[Desktop Entry]\nExec=/opt/Orvane.AppImage %u\nName=Orvane Kiv\n"
							"Exec=/opt/Orvane.AppImage %u\n"));
		QVERIFY(QFile::exists(data + QStringLiteral("/icons/hicolor/64x64/apps/or-kiv.png")));
		QVERIFY(!QFile::exists(data + QStringLiteral("/applications/or-kiv.desktop")));
		/* A second run writes nothing. */
		QVERIFY(!writeFileIfChanged(data + QStringLiteral("/icons/hicolor/64x64/apps/or-kiv.png"), "png"));
		qunsetenv("APPIMAGE");
		qunsetenv("APPDIR");
	}

	void balloonText_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("length");
		QTest::newRow("160 kept whole") << QString(160, QLatin1Char('a')) << 160;
		// One character over the limit of 160 cuts the text to 157 characters plus an ellipsis,
		// which makes 158. A cut text is thus shorter than the longest one kept whole.
		QTest::newRow("161 cut") << QString(161, QLatin1Char('a')) << 158;
		// Blanks at both ends go, and the run of space, newline, tab and space becomes one space:
		// "a b".
		QTest::newRow("blanks collapse") << QStringLiteral("  a \n\t b  ") << 3;
	}

	void balloonText()
	{
		QFETCH(QString, text);
		QFETCH(int, length);
		const QString s = shortenBalloonText(text);
		QCOMPARE(s.size(), length);
		// Only the cut row has this length, so the ellipsis is looked for there alone.
		if (length == 158)
			QCOMPARE(s.back(), QChar(0x2026));
	}
};

// Makes the class available as "tst_shellhooks", the name to pass as the program's first argument.
QTTESTS_MAIN(TstShellHooks)
#include "tst_shellhooks.moc"
