// links: orkiv_app orkiv_qmlplugin
/**
 * @file bench_audio_assistant.cpp  Frame time of the audio setup assistant's
 * microphone step with six microphones reporting levels
 *
 * A window holds `AudioAssistant` at step 2 over a stand-in AudioSetup with
 * six inputs, drawn by the software scene graph (no GPU, as on a remote
 * desktop). Animations run on a stepped clock of 16 ms a frame; each
 * iteration is one frame: the clock steps and the window is drawn into an
 * image. Every 6 frames (about 100 ms, as the core reports) the whole input
 * list is replaced with new levels and voice flags, so the frames measured
 * are those of the level bars moving. Counter `remade`: cards created again
 * during the run (0 when the rows are kept by count).
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_qt_app.h"
#include "bench_step_clock.h"

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

const char kWindow[] = R"(
import QtQuick
import OrKiv
Window {
    property alias setup: stub
    width: 760
    height: 760
    color: "white"
    QtObject {
        id: stub
        signal playbackStarted(int durationMs)
        property bool open: true
        property bool offered: false
        property int step: 2
        property var outputs: []
        property int outputIndex: -1
        property string ringState: "idle"
        property bool noOutputHeard: false
        property var inputs: []
        property int inputIndex: 0
        property bool anyMuted: false
        property bool micHint: false
        property string voicePhase: "idle"
        property bool voiceHeard: false
        property var liveLevels: []
        property var peaks: []
        function outputName() { return "" }
        function inputName() { return "" }
    }
    QtObject {
        id: core
        function probing() { return false }
        function probe(name, map) {}
    }
    AudioAssistant { setup: stub; core: core }
}
)";

QVariantList inputs(int round)
{
	QVariantList list;
	for (int i = 0; i < 6; ++i) {
		const double level = 0.5 + 0.45 * std::sin(0.7 * round + i);
		list.append(QVariantMap{{"name", QStringLiteral("mic_%1").arg(i)},
					{"driver", "pulse"},
					{"description", QStringLiteral("Microphone %1").arg(i + 1)},
					{"default", i == 0},
					{"muted", false},
					{"level", level},
					{"voice", level > 0.6},
					{"heard", i < 3},
					{"silent", false},
					{"error", ""}});
	}
	return list;
}

/* The microphone cards shown: the items presented as radio buttons. */
QList<QQuickItem *> cards(QQuickItem *item)
{
	QList<QQuickItem *> out;
	const auto children = item->childItems();
	for (QQuickItem *c : children) {
		if (c->property("chosen").isValid() && c->property("status").isValid())
			out.append(c);
		out.append(cards(c));
	}
	return out;
}

void MicStepFrame(benchmark::State &state)
{
	benchApp();
	QQmlEngine engine;
	engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
	QQmlComponent component(&engine);
	component.setData(kWindow, QUrl::fromLocalFile(QStringLiteral(ORKIV_SOURCE_DIR "/bench/assistant.qml")));
	std::unique_ptr<QObject> root(component.create());
	auto *window = qobject_cast<QQuickWindow *>(root.get());
	if (!window) {
		state.SkipWithError(qPrintable(component.errorString()));
		return;
	}
	QObject *setup = window->property("setup").value<QObject *>();
	setup->setProperty("inputs", inputs(0));
	window->show();
	QCoreApplication::processEvents();
	const QList<QQuickItem *> first = cards(window->contentItem());
	if (first.size() != 6) {
		state.SkipWithError("the six microphone cards are not shown");
		return;
	}

	StepDriver driver;
	driver.install();
	int frame = 0;
	for (auto _ : state) {
		if (frame % 6 == 0)
			setup->setProperty("inputs", inputs(frame / 6 + 1));
		++frame;
		driver.step();
		QCoreApplication::processEvents();
		benchmark::DoNotOptimize(window->grabWindow());
	}
	driver.uninstall();
	int remade = 0;
	const QList<QQuickItem *> last = cards(window->contentItem());
	for (QQuickItem *c : last)
		remade += first.contains(c) ? 0 : 1;
	state.counters["frames"] = frame;
	state.counters["remade"] = remade;
}
BENCHMARK(MicStepFrame)->Unit(benchmark::kMicrosecond);

}
