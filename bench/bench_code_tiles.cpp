// links: orkiv_app orkiv_qmlplugin
/**
 * @file bench_code_tiles.cpp  Frame time of the pairing-code tiles turning
 * in, drawn by the software scene graph (the slowest renderer the program
 * meets: no GPU, as on a remote desktop or a virtual machine).
 *
 * A window holds `CodeTiles` over a stand-in bridge. Animations run on a
 * stepped clock of 16 ms a frame; each iteration is one frame: the clock
 * steps and the window is drawn into an image. Every 40 frames (longer than
 * the whole sequence, 8 × 45 + 260 ms) a new code arrives, so the frames
 * measured are those of tiles turning in. Argument: 0 letters, 1 pictures.
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include "bench_qt_app.h"
#include "bench_step_clock.h"

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

const char kWindow[] = R"(
import QtQuick
import OrKiv
Window {
    property alias code: tiles.code
    property alias mode: stub.codeTilesMode
    width: 640
    height: 220
    color: "white"
    QtObject {
        id: stub
        property string codeTilesMode: "letters"
        function probe(name, map) {}
    }
    CodeTiles { id: tiles; core: stub; anchors.centerIn: parent }
}
)";

void TileFlipInFrame(benchmark::State &state)
{
	benchApp();
	QQmlEngine engine;
	engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
	QQmlComponent component(&engine);
	component.setData(kWindow, QUrl::fromLocalFile(QStringLiteral(ORKIV_SOURCE_DIR "/bench/tiles.qml")));
	std::unique_ptr<QObject> root(component.create());
	auto *window = qobject_cast<QQuickWindow *>(root.get());
	if (!window) {
		state.SkipWithError(qPrintable(component.errorString()));
		return;
	}
	window->setProperty("mode", state.range(0) ? QStringLiteral("images") : QStringLiteral("letters"));
	window->show();

	StepDriver driver;
	driver.install();
	const QStringList codes{QStringLiteral("JB7K-Q4UZ"), QStringLiteral("AF3M-NR8X")};
	int frame = 0;
	for (auto _ : state) {
		if (frame % 40 == 0)
			window->setProperty("code", codes[(frame / 40) % codes.size()]);
		++frame;
		driver.step();
		QCoreApplication::processEvents();
		benchmark::DoNotOptimize(window->grabWindow());
	}
	driver.uninstall();
	state.counters["frames"] = frame;
}
BENCHMARK(TileFlipInFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}
