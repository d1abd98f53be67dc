// links: orkiv_app orkiv_qmlplugin fakecore
/**
 * @file bench_bridge_language.cpp  Cost of switching the interface language
 * with the whole main window loaded: the catalogue is swapped and every
 * binding of the window is translated again (QQmlEngine::retranslate).
 *
 * The window is Main.qml with every application object the program gives
 * it, on the stand-in core and the offscreen platform. Each iteration is one
 * user choice of the other language (`languageMode`).
 */
#include "AppTheme.h"
#include "AudioAssistant.h"
#include "CallAlerts.h"
#include "CoreBridge.h"
#include "Diagnostics.h"
#include "Headsets.h"
#include "IncomingPopup.h"
#include "Shares.h"
#include "TintedSvgProvider.h"
#include "Updater.h"
#include "VoicemailStore.h"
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

void LanguageSwitchWithWindow(benchmark::State &state)
{
	app();
	fakecore::reset();
	fakecore::setAnnounceReady(true);

	AppTheme theme;
	CoreBridge bridge;
	bridge.loadLanguage();
	Diagnostics diagnostics(&bridge);
	QQmlApplicationEngine engine;
	bridge.setQmlEngine(&engine);
	engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
	engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
	QQmlContext *ctx = engine.rootContext();
	CallAlerts alerts(&bridge);
	IncomingPopup popup;
	Headsets headsets(&bridge);
	QTemporaryDir sharesDir;
	AudioAssistant assistant(&bridge, sharesDir.path() + QStringLiteral("/or-kiv.conf"));
	VoicemailStore voicemail(&bridge);
	Shares shares(&bridge, sharesDir.path() + QStringLiteral("/or-kiv.conf"), sharesDir.path());
	Updater updater(UpdateConfig{});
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
	if (engine.rootObjects().isEmpty()) {
		state.SkipWithError("Main.qml did not load");
		return;
	}
	if (!bridge.startCore()) {
		state.SkipWithError("core did not start");
		return;
	}
	for (int i = 0; i < 50 && !bridge.ready(); i++)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

	bool english = bridge.language() == QLatin1String("en");
	for (auto _ : state) {
		english = !english;
		bridge.setLanguageMode(english ? QStringLiteral("en") : QStringLiteral("fr"));
	}
	state.counters["objects"] =
		double(engine.rootObjects().first()->findChildren<QObject *>().size());
	bridge.stopCore();
}

}

BENCHMARK(LanguageSwitchWithWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
