/**
 * @file AppMain.cpp  The program's start-up, event loop and teardown
 *
 * Builds every application object in a fixed order (their lifetimes nest as
 * the locals of runOrkiv), publishes them to QML, loads the main window,
 * sets up the tray, starts the core and runs the event loop.
 */
#include "AppMain.h"
#include "PrivateFile.h"

#include "AppTheme.h"
#include "objects/AudioAssistant.h"
#include "desktop/CallAlerts.h"
#include "bridge/CoreBridge.h"
#include "objects/Diagnostics.h"
#include "headsets/Headsets.h"
#include "desktop/IncomingPopup.h"
#include "desktop/PopupHelper.h"
#include "ShellHooks.h"
#include "objects/Shares.h"
#include "SingleInstance.h"
#include "TintedSvgProvider.h"
#include "objects/AttachmentImageProvider.h"
#include "TrayIcon.h"
#include "QuitWatch.h"
#include "updater/Updater.h"
#include "objects/VoicemailStore.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

// Makes a statically linked QML module's plugin part of the program, so that its types are
// registered. The macro has to stand at global scope, outside the namespace below.
Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

/* A desktop program needs a display; say so plainly instead of letting the
 * platform plugin abort. An explicit QT_QPA_PLATFORM is trusted as it is. */
bool displayAvailable()
{
	// Only the variable's presence counts here, not its value.
	if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
		return true;
	return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

/* Help and version only print and exit: they need no display. */
bool asksHelpOrVersion(int argc, char *argv[])
{
	// Reads the raw arguments because QCommandLineParser needs an application object, which cannot
	// be built yet without a display. Whole arguments are compared, from index 1 on to pass over
	// the program's name.
	for (int i = 1; i < argc; ++i) {
		for (const char *opt : {"-h", "--help", "--help-all", "-v", "--version"}) {
			if (std::strcmp(argv[i], opt) == 0)
				return true;
		}
	}
	return false;
}

// Runs 300 ms after a raise. The window system decides about activation in its own time, so asking
// straight after the request would tell nothing.
void logRaiseResult(QQuickWindow *window, CoreBridge *bridge)
{
	bridge->writeLog(QStringLiteral("info"),
			 QStringLiteral("raise: active=%1 after 300 ms").arg(window->isActive() ? 1 : 0));
}

void raiseWindow(QQuickWindow *window, CoreBridge *bridge)
{
	// Logged before the calls below change these states. Of the activation token only its presence
	// is written, not its value.
	bridge->writeLog(QStringLiteral("info"),
			 QStringLiteral("raise: visible=%1 active=%2 minimized=%3 token=%4 platform=%5")
				 .arg(window->isVisible() ? 1 : 0)
				 .arg(window->isActive() ? 1 : 0)
				 .arg(window->windowStates().testFlag(Qt::WindowMinimized) ? 1 : 0)
				 .arg(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN") ? 1 : 0)
				 .arg(QGuiApplication::platformName()));
	// show() alone would leave a minimized window minimized; showNormal() clears that state. For a
	// window that is merely hidden, show() is enough and keeps a maximized state.
	if (window->windowStates().testFlag(Qt::WindowMinimized))
		window->showNormal();
	else
		window->show();
	window->raise();
	window->requestActivate();
	// With the window as the timer's context, the call is dropped if the window is destroyed
	// within the 300 ms.
	QTimer::singleShot(300, window, [window, bridge] { logRaiseResult(window, bridge); });
}

}

// Returns 0 when a running instance took the request, 1 without a display or a main window, 2 when
// the core does not start, and otherwise what the event loop or the popup helper returned.
int runOrkiv(int argc, char *argv[])
{
	for (int i = 1; i < argc; ++i) {
		// Comes before everything else, so a helper process neither builds the application below
		// nor hands itself over to the running instance.
		if (std::strcmp(argv[i], "--incoming-popup") == 0)
			return runIncomingPopupHelper(argc, argv);
	}
	if (!displayAvailable() && asksHelpOrVersion(argc, argv)) {
		// The platform plugin is chosen while QApplication is constructed, so the variable has to
		// be set before that. The parser can then print help or version without a display.
		qputenv("QT_QPA_PLATFORM", "offscreen");
	} else if (!displayAvailable()) {
		std::fprintf(stderr,
			     "orkiv: no display available: DISPLAY and WAYLAND_DISPLAY are not set.\n"
			     "Start it from a desktop session, or set QT_QPA_PLATFORM=offscreen to run without one.\n");
		return 1;
	}

	QApplication app(argc, argv);
	// The name also decides the standard paths, so it has to be set before the configuration
	// directory is looked up.
	QApplication::setApplicationName(QStringLiteral("or-kiv"));
	QApplication::setApplicationDisplayName(QStringLiteral("Orvane Kiv"));
	QApplication::setApplicationVersion(QStringLiteral("0.1.92"));
	QGuiApplication::setDesktopFileName(QStringLiteral("com.orvane.kiv"));
	QApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/OrKiv/assets/app-icon.svg")));
	// Closing the window leaves the program running in the tray. It ends through an explicit quit,
	// such as the tray's, the updater's or that of QuitWatch.
	QApplication::setQuitOnLastWindowClosed(false);
	integrateAppImage();
	// Has to come before any QML that uses Qt Quick Controls is loaded; a later call has no
	// effect.
	QQuickStyle::setStyle(QStringLiteral("Basic"));

	QCommandLineParser parser;
	parser.addHelpOption();
	parser.addVersionOption();
	const QCommandLineOption minimizedOpt(QStringLiteral("minimized"), QStringLiteral("Start hidden in the tray"));
	const QCommandLineOption diagnosticsOpt(QStringLiteral("diagnostics"),
					       QStringLiteral("Open the Diagnostics page"));
	const QCommandLineOption updatedOpt(QStringLiteral("updated"), QStringLiteral("Started by the updater"));
	QCommandLineOption manualOpt(QStringLiteral("manual-setup"),
				     QStringLiteral("Offer manual SIP setup (development)."));
	manualOpt.setFlags(QCommandLineOption::HiddenFromHelp);
	parser.addOption(minimizedOpt);
	parser.addOption(diagnosticsOpt);
	parser.addOption(updatedOpt);
	parser.addOption(manualOpt);
	parser.addPositionalArgument(QStringLiteral("uri"), QStringLiteral("Number or sip:/tel: address to call"),
				     QString());
	// For help, version or an unknown option this call ends the process itself, so such a start
	// does not reach the running instance.
	parser.process(app);
	const QStringList positional = parser.positionalArguments();
	// Further positional arguments are ignored; without one the target is empty and nothing is
	// dialled.
	const QString target = positional.isEmpty() ? QString() : positional.first();

	// Ends in the application's name: with the usual desktop defaults the directory is
	// ~/.config/or-kiv and the file ~/.config/or-kiv/or-kiv.conf.
	const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
	const QString configPath = configDir + QStringLiteral("/or-kiv.conf");
	(void)keepToOwner(configPath);
	const QStringList instancePaths = instanceServerPaths(instanceServerName(configDir), configDir);
	if (parser.isSet(updatedOpt)) {
		// After an update the old process may still be ending. Handing over to it would leave no
		// program running, so this start waits for it and then carries on.
		waitForOldInstance(instancePaths);
	} else if (signalRunningInstance(instancePaths, instanceLine(parser.isSet(diagnosticsOpt), target))) {
		// The running instance has been given the target and the diagnostics wish, so this process
		// has done its work.
		return 0;
	}

	/* From here on a session's end quits as the tray's "Quit" does. */
	QuitWatch quitWatch;
	// Listening starts ahead of the slower work below, so that another start finds this one early.
	// A failure to listen does not stop the program.
	SingleInstance instance;
	(void)instance.listen(instancePaths);

	AppTheme theme(configPath);
	CoreBridge bridge;
	bridge.loadLanguage();
	QObject::connect(&quitWatch, &QuitWatch::quitRequested, &app, [&bridge](const QString &signal) {
		bridge.writeLog(QStringLiteral("info"), QStringLiteral("%1: quitting").arg(signal));
		// Makes app.exec() return, so the usual teardown after it runs.
		QCoreApplication::quit();
	});
	/* A display that goes away ends the event loop for good: the lines
	 * and calls are ended and the settings written there and then. */
	quitWatch.armDisplayLoss([&bridge] {
		bridge.writeLog(QStringLiteral("warn"), QuitWatch::displayLost()
								? QStringLiteral("the display went away: quitting")
								: QStringLiteral("exit() during the run: quitting"));
		bridge.stopCore();
		bridge.syncPrefs();
	});
	// The callback above refers to the bridge. Declared after it, this guard runs before the
	// bridge is destroyed, on the early return as well as at the normal end.
	const auto disarm = qScopeGuard([&quitWatch] { quitWatch.disarm(); });
	Diagnostics diagnostics(&bridge);

	int result = 0;
	{
		// Being first in this block, the engine is destroyed after the block's other locals, while
		// theme, bridge and diagnostics outlive it.
		QQmlApplicationEngine engine;
		bridge.setQmlEngine(&engine);
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		// The engine takes ownership of its image providers, so they are not deleted here.
		engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
		engine.addImageProvider(QStringLiteral("attachment"), new AttachmentImageProvider);
		QQmlContext *ctx = engine.rootContext();
		// Context properties leave ownership with the locals. They are set before load(), so that
		// the first evaluation of the bindings finds them.
		ctx->setContextProperty(QStringLiteral("Core"), &bridge);
		ctx->setContextProperty(QStringLiteral("AppTheme"), &theme);
		ctx->setContextProperty(QStringLiteral("Diag"), &diagnostics);

		// This and the next connection form a circle that ends by itself: setMode("dark") stores
		// "dark" in the bridge, and when settingsChanged brings "dark" back, takeMode() finds it
		// equal to the current mode and stops.
		QObject::connect(&theme, &AppTheme::modeChosen, &bridge,
				 [&bridge](const QString &mode) { bridge.setSetting(QStringLiteral("ui.theme"), mode); });
		QObject::connect(&bridge, &CoreBridge::settingsChanged, &theme, [&bridge, &theme] {
			// Until this preference is true, the theme keeps the mode from its own file. Without
			// the test, the "system" fallback could replace a stored "dark".
			if (bridge.pref(QStringLiteral("settings/moved"), false).toBool())
				theme.applySettingMode(
					bridge.setting(QStringLiteral("ui.theme"), QStringLiteral("system")).toString());
		});

		CallAlerts alerts(&bridge);
		/* The keys follow the settings from their first arrival on. */
		const auto applyAlertKeys = [&bridge, &alerts] {
			alerts.setShortcuts(
				bridge.setting(QStringLiteral("ui.answer_shortcut"), QStringLiteral("Ctrl+Alt+A")).toString(),
				bridge.setting(QStringLiteral("ui.decline_shortcut"), QStringLiteral("Ctrl+Alt+R")).toString());
		};
		QObject::connect(&bridge, &CoreBridge::settingsChanged, &alerts, applyAlertKeys);
		IncomingPopup popup;
		// Connected before startIfWanted(), so that a change announced during the start is
		// reported too.
		QObject::connect(&popup, &IncomingPopup::availableChanged, &bridge, [&bridge, &popup] {
			bridge.probe(QStringLiteral("popup"), {{QStringLiteral("available"), popup.available()}});
		});
		popup.startIfWanted();
		ctx->setContextProperty(QStringLiteral("X11Popup"), &popup);
		ctx->setContextProperty(QStringLiteral("Alerts"), &alerts);
		// Only constructed here; start() follows once the core is running.
		Headsets headsets(&bridge, configPath);
		ctx->setContextProperty(QStringLiteral("Headsets"), &headsets);
		AudioAssistant assistant(&bridge, configPath);
		// The delay can be overridden only while probing. A value that is not a number reads as 0.
		if (bridge.probing() && qEnvironmentVariableIsSet("ORKIV_AUDIO_HINT_MS"))
			assistant.setTimerMs(AudioAssistant::Timer::Hint, qEnvironmentVariableIntValue("ORKIV_AUDIO_HINT_MS"));
		ctx->setContextProperty(QStringLiteral("AudioSetup"), &assistant);
		VoicemailStore voicemail(&bridge);
		QObject::connect(&voicemail, &VoicemailStore::notice, &bridge, &CoreBridge::notice);
		ctx->setContextProperty(QStringLiteral("Voicemail"), &voicemail);
		Shares shares(&bridge, configPath,
			      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
		QObject::connect(&shares, &Shares::notice, &bridge, &CoreBridge::notice);
		ctx->setContextProperty(QStringLiteral("Shares"), &shares);

		QSettings mainSettings(configPath, QSettings::IniFormat);
		// The provisioning address is read once, at this point of the start.
		const UpdateConfig updateConfig = buildUpdateConfig(configPath, mainSettings, bridge.provUrl());
		Updater updater(updateConfig);
		QObject::connect(&bridge, &CoreBridge::updateCheckRequested, &updater, &Updater::check);
		QObject::connect(&bridge, &CoreBridge::inCallChanged, &updater, &Updater::setInCall);
		// Queued, so the quit comes from the event loop after the updater's own code has returned.
		// It also keeps a request made before app.exec(), where a direct quit() would do nothing.
		QObject::connect(&updater, &Updater::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
		QObject::connect(&updater, &Updater::log, &bridge, [&bridge](const QString &line) {
			bridge.writeLog(QStringLiteral("info"), line);
			bridge.probe(QStringLiteral("update"), {{QStringLiteral("log"), line}});
		});
		QObject::connect(&bridge, &CoreBridge::settingsChanged, &updater,
				 [&bridge, &updater] { syncAutoInstall(&bridge, &updater); });
		// The signal tells only of later changes, so the present setting is applied once by hand.
		// The same holds for syncAutoStart() below.
		syncAutoInstall(&bridge, &updater);
		ctx->setContextProperty(QStringLiteral("Updater"), &updater);
		QObject::connect(&bridge, &CoreBridge::settingsChanged, &bridge, [&bridge] { syncAutoStart(&bridge); });
		syncAutoStart(&bridge);

		ctx->setContextProperty(QStringLiteral("startMinimized"), parser.isSet(minimizedOpt));
		ctx->setContextProperty(QStringLiteral("manualSetupOffered"), parser.isSet(manualOpt));
		// The macro comes from the build and has to be a string literal.
		ctx->setContextProperty(QStringLiteral("portalHost"), QStringLiteral(ORKIV_PORTAL_HOST));

		QObject::connect(
			&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
			[] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
		engine.load(QUrl(QStringLiteral("qrc:/qt/qml/OrKiv/qml/Main.qml")));
		// Only the first root object counts, and it has to be a window. The engine owns it, so the
		// pointer is valid as long as the engine lives.
		QQuickWindow *window =
			engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
		// Loading from qrc is synchronous, so a failure shows here already. The core has not been
		// started yet and needs no stop.
		if (!window)
			return 1;

		if (bridge.probing()) {
			// Test commands are taken as soon as their file lands in the
			// logs folder; the timer catches anything the watcher missed.
			const QString logs = bridge.dataDir() + QStringLiteral("/logs");
			// The application owns watcher and timer, which therefore outlive this block. Their
			// connections have the bridge as context and end with it, so the captured reference is
			// not used afterwards.
			auto *watcher = new QFileSystemWatcher(&app);
			watcher->addPath(logs);
			QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, &bridge,
					 [&bridge] { runTestCommands(&bridge); });
			auto *testTimer = new QTimer(&app);
			testTimer->setInterval(500);
			QObject::connect(testTimer, &QTimer::timeout, &bridge, [&bridge] { runTestCommands(&bridge); });
			testTimer->start();
		}

		QObject::connect(
			&updater, &Updater::autoRestartWanted, window,
			[&updater, window] { updater.restart(!window->isVisible()); }, Qt::QueuedConnection);
		// Started after its signals are connected, so that none of them is missed.
		updater.start();

		// Another start of the program reaches this process through these signals: it shows the
		// window, dials the target or opens Diagnostics.
		QObject::connect(&instance, &SingleInstance::connected, window,
				 [window, &bridge] { raiseWindow(window, &bridge); });
		QObject::connect(&instance, &SingleInstance::dialRequested, &bridge, [&bridge](const QString &t) {
			bridge.writeLog(QStringLiteral("info"), QStringLiteral("hand-over: dial %1").arg(t));
			bridge.dialUri(t);
		});
		QObject::connect(&instance, &SingleInstance::diagnosticsRequested, &bridge,
				 [&bridge] { emit bridge.openPageRequested(QStringLiteral("diagnostics")); });
		QObject::connect(&bridge, &CoreBridge::raiseRequested, window,
				 [window, &bridge] { raiseWindow(window, &bridge); });

		/* The tray; the locals end in reverse: balloon page, menu, icon. */
		TrayIcon tray(&bridge, &theme);
		// QSystemTrayIcon does not take ownership of its context menu, so the pointer here deletes
		// it.
		std::unique_ptr<QMenu> menu(new QMenu);
		/* The page a click on the last balloon opens (-1: none). */
		auto balloonPage = std::make_shared<int>(-1);
		// The texts stay empty until retranslateTrayMenu() fills them, which keeps the wording in
		// one place for start-up, a language change and a new voicemail count.
		QAction *openAction = menu->addAction(QString());
		QAction *voicemailAction = menu->addAction(QString());
		menu->addSeparator();
		QAction *quitAction = menu->addAction(QString());
		const auto retranslateTrayMenu = [openAction, voicemailAction, quitAction, &bridge] {
			openAction->setText(QObject::tr("Open Orvane Kiv"));
			// A count of 3 gives "Voicemail (3 new)"; zero or a negative count gives the plain
			// word.
			const int n = bridge.voicemailNew();
			voicemailAction->setText(n <= 0 ? QObject::tr("Voicemail")
							: QObject::tr("Voicemail (%1 new)").arg(n));
			quitAction->setText(QObject::tr("Quit"));
		};
		retranslateTrayMenu();
		// The menu is the context because it owns the actions the lambda holds: once it is gone,
		// the lambda is no longer called.
		QObject::connect(&bridge, &CoreBridge::languageChanged, menu.get(), retranslateTrayMenu);
		QObject::connect(&bridge, &CoreBridge::voicemailChanged, menu.get(), retranslateTrayMenu);
		QObject::connect(openAction, &QAction::triggered, window, [window, &bridge] { raiseWindow(window, &bridge); });
		QObject::connect(voicemailAction, &QAction::triggered, &bridge, [&bridge] { bridge.callVoicemail(); });
		QObject::connect(quitAction, &QAction::triggered, &app, &QCoreApplication::quit);
		tray.setContextMenu(menu.get());

		// The page number is shared: this call and the click handler below hold the same int, so
		// the handler sees the value as it stands at the click.
		connectBalloons(&bridge, &tray, &alerts, balloonPage);
		const auto onBalloonClicked = [window, &bridge, balloonPage] {
			// With -1 the window is raised on the page it already shows.
			if (*balloonPage >= 0)
				window->setProperty("page", *balloonPage);
			raiseWindow(window, &bridge);
		};
		QObject::connect(&tray, &QSystemTrayIcon::messageClicked, window, onBalloonClicked);
		QObject::connect(&alerts, &CallAlerts::balloonClicked, window, onBalloonClicked);
		QObject::connect(&tray, &QSystemTrayIcon::activated, window,
				 [window, &bridge](QSystemTrayIcon::ActivationReason reason) {
					 // Trigger is the plain click; the other reasons, such as the request for the
					 // context menu, do not raise the window.
					 if (reason == QSystemTrayIcon::Trigger)
						 raiseWindow(window, &bridge);
				 });
		tray.follow();

		// The core starts last, when the objects and connections above are ready for its events.
		// If it fails, the event loop is skipped and the program ends with 2.
		if (!bridge.startCore()) {
			result = 2;
		} else {
			headsets.start();
			// Dialling needs the running core, so a target from the command line waits until here.
			if (!target.isEmpty())
				bridge.dialUri(target);
			if (parser.isSet(diagnosticsOpt))
				emit bridge.openPageRequested(QStringLiteral("diagnostics"));
			result = app.exec();
			/* The window goes after the objects it shows (the reverse
			 * order of construction): what its bindings say of them as
			 * they go is for nobody, the window being closed. */
			engine.setOutputWarningsToStandardError(false);
			// Stopped while the headsets, alerts and other objects of this block still exist,
			// since they are destroyed only at its end.
			bridge.stopCore();
		}
		tray.hide();
	}
	// By now the engine and the window are gone; the bridge and the theme they used are destroyed
	// after this.
	return result;
}
