// links: orkiv_app orkiv_qmlplugin fakecore
/**
 * @file bench_bridge_language.cpp  Cost of switching the interface language
 * with the whole main window loaded: the catalogue is swapped and every
 * binding of the window is translated again (QQmlEngine::retranslate).
 *
 * The window is Main.qml with every application object the program gives
 * it, on the stand-in core and the offscreen platform. Each iteration is one
 * user choice of the other language (`languageMode`); the second benchmark
 * shows the settings page first and lets the event loop finish its layouts.
 */
#include "shell/AppTheme.h"
#include "objects/AudioAssistant.h"
#include "desktop/CallAlerts.h"
#include "bridge/CoreBridge.h"
#include "objects/Diagnostics.h"
#include "headsets/Headsets.h"
#include "desktop/IncomingPopup.h"
#include "objects/Shares.h"
#include "shell/TintedSvgProvider.h"
#include "updater/Updater.h"
#include "objects/VoicemailStore.h"
#include "fakecore.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_qt_app.h"

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

QGuiApplication &app()
{
	return benchApp();
}

/* Main.qml with every application object the program gives it, on the
 * stand-in core. */
struct Window
{
	struct FreshCore
	{
		FreshCore()
		{
			fakecore::reset();
			fakecore::setAnnounceReady(true);
		}
	} freshCore;
	AppTheme theme;
	CoreBridge bridge;
	Diagnostics diagnostics{&bridge};
	QQmlApplicationEngine engine;
	CallAlerts alerts{&bridge};
	IncomingPopup popup;
	Headsets headsets{&bridge};
	QTemporaryDir sharesDir;
	AudioAssistant assistant{&bridge, sharesDir.path() + QStringLiteral("/or-kiv.conf")};
	VoicemailStore voicemail{&bridge};
	Shares shares{&bridge, sharesDir.path() + QStringLiteral("/or-kiv.conf"), sharesDir.path()};
	Updater updater{UpdateConfig{}};

	Window()
	{
		bridge.loadLanguage();
		bridge.setQmlEngine(&engine);
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
		QQmlContext *ctx = engine.rootContext();
		ctx->setContextProperty(QStringLiteral("Core"), &bridge);
		ctx->setContextProperty(QStringLiteral("AppTheme"), &theme);
		ctx->setContextProperty(QStringLiteral("Diag"), &diagnostics);
		ctx->setContextProperty(QStringLiteral("X11Popup"), &popup);
		ctx->setContextProperty(QStringLiteral("Alerts"), &alerts);
		ctx->setContextProperty(QStringLiteral("Headsets"), &headsets);
		ctx->setContextProperty(QStringLiteral("AudioSetup"), &assistant);
		ctx->setContextProperty(QStringLiteral("Voicemail"), &voicemail);
		ctx->setContextProperty(QStringLiteral("Shares"), &shares);
		ctx->setContextProperty(QStringLiteral("Updater"), &updater);
		ctx->setContextProperty(QStringLiteral("startMinimized"), false);
		ctx->setContextProperty(QStringLiteral("manualSetupOffered"), false);
		engine.load(QUrl(QStringLiteral("qrc:/qt/qml/OrKiv/qml/Main.qml")));
	}

	~Window() { bridge.stopCore(); }

	/* An empty text when the window runs on a ready core. */
	const char *start()
	{
		if (engine.rootObjects().isEmpty())
			return "Main.qml did not load";
		if (!bridge.startCore())
			return "core did not start";
		for (int i = 0; i < 50 && !bridge.ready(); i++)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		return "";
	}
};

/* One user choice of the other language per iteration. With the settings
 * page shown, the event loop also finishes the page's layouts, which it does
 * before the next frame. */
void switchLanguage(benchmark::State &state, bool settingsShown)
{
	app();
	Window w;
	if (const char *err = w.start(); *err) {
		state.SkipWithError(err);
		return;
	}
	QObject *root = w.engine.rootObjects().first();
	if (settingsShown) {
		root->setProperty("page", 3);
		QCoreApplication::processEvents();
	}
	bool english = w.bridge.language() == QLatin1String("en");
	for (auto _ : state) {
		english = !english;
		w.bridge.setLanguageMode(english ? QStringLiteral("en") : QStringLiteral("fr"));
		if (settingsShown)
			QCoreApplication::processEvents();
	}
	state.counters["objects"] = double(root->findChildren<QObject *>().size());
}

void LanguageSwitchWithWindow(benchmark::State &state)
{
	switchLanguage(state, false);
}

void LanguageSwitchSettingsShown(benchmark::State &state)
{
	switchLanguage(state, true);
}

}

BENCHMARK(LanguageSwitchWithWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LanguageSwitchSettingsShown)->Unit(benchmark::kMillisecond)->UseRealTime();
