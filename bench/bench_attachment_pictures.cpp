// links: orkiv_app fakecore
/**
 * @file bench_attachment_pictures.cpp  What the pictures of a conversation
 * cost a chat peer's victim: time and memory of hostile and of large
 * attachments, through the "attachment" image provider as the window uses it.
 *
 * Run by hand: `build/bin/bench_attachment_pictures` (needs /usr/bin/python3 for the
 * local web server that serves the downloads).
 *
 * - `ScanBomb/N`: one 7000 x 7000 grey progressive JPEG whose last scan is
 *   repeated N times, decoded at a row's size; counter `decode_s`.
 * - `BombsThenPicture`: two such files (1,000 repeats) and then an ordinary
 *   picture, all in view as Image items (the provider's two decoding threads);
 *   `picture_s` is how long the ordinary one takes to show. Then two other
 *   such files in view for a second and scrolled away: `cpu_after_s` is the
 *   processor time the program spends in the 5 s after they left the view.
 * - `ProgressiveColour`: a progressive colour JPEG (Qt's encoder: 4:2:0) of
 *   7000 x 7000;
 *   `peak_added_mb` the highest resident size while it decodes, above the
 *   size before.
 * - `TenPictures/MB`: ten valid PNGs of MB megabytes (3000 x 2000 pixels and
 *   a private chunk) in view at once, downloaded over loopback HTTP at
 *   25 MB/s a connection;
 *   `peak_added_mb` the highest resident size above the size before they
 *   were shown, `held_mb` what stays 3 s after all have shown, `shown` how
 *   many came out as pictures. With `resized` 1, the rows' width changes
 *   while the pictures load (the layout settling, a window resized): each
 *   Image asks again at the new size and the engine cancels the first asks.
 * - `RefusedLinks`: 30 links to 17 MB PNGs (over every bound) in view, three
 *   times (each a reload of the rows); `peak_added_mb` and `held_mb` as above.
 * - `HiddenScans/repeats/where`: the scan bomb with an empty comment
 *   (`FF FE 00 00`, which the decoder reads past) after its first scan
 *   (where 0) or before its frame header (where 1); `decode_s`.
 * - `HiddenColour`: a progressive colour JPEG of 7000 x 7000 without colour
 *   subsampling, the empty comment before its frame header; `decode_s` and
 *   `peak_added_mb`.
 * - `GifBomb/KB`: a 16 x 16 GIF whose LZW data of KB kilobytes codes far
 *   more pixels than the frame; `decode_s`.
 * - `TextPng/chunks`: a 1 x 1 PNG with that many zTXt chunks, each inflating
 *   to 7.9 MB; `decode_s`.
 * - `BudgetThenPicture`: thirty files each made to take a decoder's whole
 *   time (ten 1 x 1 PNGs of 9.8 MB whose image data inflates to 10 GB, ten
 *   1 x 1 PNGs of 700,000 text chunks, ten JPEGs of 2.6 million comments),
 *   then an ordinary picture, all in view as Image items; `picture_s` is
 *   how long the ordinary one takes to show, `refused` how many of the
 *   thirty ended without a picture.
 * - `SlowThenPicture`: three 200 kB pictures sent at 2 KiB/s a connection,
 *   and 1.5 s later an ordinary picture (800 x 600) from the same server,
 *   all in view;
 *   `picture_s` how long the ordinary one takes to show, `slow_done` how
 *   many of the three had ended by then.
 * - `LargeThenPicture/served`: thirty pictures of the most work the checks
 *   let through (ten 7000 x 7000 PNGs, ten progressive grey JPEGs of
 *   4000 x 4000 and 63 scans, ten lossless WebPs of 3400 x 3400), and 1.5 s
 *   later an ordinary picture, all in view; local files (served 0) or downloads
 *   (served 1); `picture_s` as above, `large_done` how many of the thirty
 *   had shown by then.
 * - `CancelRunning/format`: a picture that takes its decoder a while
 *   (0 a progressive grey JPEG of 7000 x 7000 and 20 scans, 1 a 5000 x 5000
 *   PNG of noise, 2 a GIF frame of 2500 x 2500, 3 a lossless WebP of
 *   3500 x 3500, 4 the hidden-scans bomb), decoded on a thread and cancelled
 *   0.2 s after it started: `full_s` the decode left alone, `after_cancel_s`
 *   how long it ran on once cancelled.
 */
#include "objects/AttachmentImageProvider.h"
#include "objects/PictureHeader.h"
#include "bench_qt_app.h"
#include "../tests/app/objects/picture_files.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

qint64 statusKib(const char *key)
{
	QFile f(QStringLiteral("/proc/self/status"));
	if (!f.open(QIODevice::ReadOnly))
		return 0;
	const QByteArray k = QByteArray(key) + ':';
	for (const QByteArray &line : f.readAll().split('\n')) {
		if (line.startsWith(k))
			return line.mid(k.size()).trimmed().split(' ').value(0).toLongLong();
	}
	return 0;
}

/* Start counting the resident peak afresh (VmHWM) */
void resetPeak()
{
	QFile f(QStringLiteral("/proc/self/clear_refs"));
	if (f.open(QIODevice::WriteOnly))
		f.write("5");
}

/* The resident size when made; report() gives the peak since then and what
   is held now, both above it */
struct MemoryMark
{
	const qint64 before = statusKib("VmRSS");

	MemoryMark() { resetPeak(); }

	void report(benchmark::State &state) const
	{
		state.counters["peak_added_mb"] = (statusKib("VmHWM") - before) / 1024.0;
		state.counters["held_mb"] = (statusKib("VmRSS") - before) / 1024.0;
	}
};

double cpuSeconds()
{
	struct rusage ru = {};
	getrusage(RUSAGE_SELF, &ru);
	return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

/* A valid PNG of @p total bytes: a photo-sized picture and a private chunk
   of filler */
QByteArray paddedPng(qint64 total)
{
	QImage img(3000, 2000, QImage::Format_RGB32);
	for (int y = 0; y < img.height(); y++) {
		for (int x = 0; x < img.width(); x++)
			img.setPixel(x, y, qRgb(x & 255, y & 255, (x * y) & 255));
	}
	return paddedPng(img, total);
}

QImage greyPicture(int side)
{
	QImage img(side, side, QImage::Format_Grayscale8);
	for (int y = 0; y < side; y++) {
		uchar *line = img.scanLine(y);
		for (int x = 0; x < side; x++)
			line[x] = uchar((x / 8 * 3 + y / 8 * 5) & 255);   // flat 8 x 8 blocks: no AC left to refine
	}
	return img;
}

QByteArray scanBomb(int repeats)
{
	static const QByteArray base = encodePicture(greyPicture(7000), "jpeg", true);
	return repeatLastScan(base, repeats);
}

/* The picture's provider URL for a local file */
QUrl localSource(const QString &path, const char *type)
{
	return AttachmentImageProvider::sourceFor(QString::fromLatin1(type), QUrl::fromLocalFile(path));
}

/* A web server over a folder on a free loopback port, in Python: HTTP/1.1,
   each answer with its Content-Length and sent at @p rate bytes a second
   per connection (a fast home line), so that downloads overlap as they do
   away from loopback */
const char webServerScript[] = R"(
import http.server, os, sys, time, urllib.parse
folder, port, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = os.path.join(folder, os.path.basename(url.path))
        r = int(urllib.parse.parse_qs(url.query).get("rate", [rate])[0])
        try:
            data = open(path, "rb").read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        step = min(65536, max(1, r // 4))
        try:
            for at in range(0, len(data), step):
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
                time.sleep(step / r)
        except OSError:
            pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

struct WebServer
{
	QProcess proc;
	int port = 0;

	bool start(const QString &dir, int rate = 25 * 1000 * 1000)
	{
		for (int tries = 0; tries < 20 && !port; tries++) {
			const int p = 20000 + (QDateTime::currentMSecsSinceEpoch() + tries * 7919) % 30000;
			proc.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(webServerScript), dir,
							      QString::number(p), QString::number(rate)});
			if (!proc.waitForStarted(5000))
				continue;
			for (int i = 0; i < 50; i++) {
				QTcpSocket s;
				s.connectToHost(QStringLiteral("127.0.0.1"), p);
				if (s.waitForConnected(100)) {
					port = p;
					break;
				}
				if (proc.state() != QProcess::Running)
					break;
				QThread::msleep(100);
			}
			if (!port) {
				proc.kill();
				proc.waitForFinished();
			}
		}
		return port != 0;
	}

	~WebServer()
	{
		proc.kill();
		proc.waitForFinished();
	}

	QUrl url(const QString &name, const QString &type = QStringLiteral("image/png")) const
	{
		return AttachmentImageProvider::sourceFor(type, QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(name)));
	}
};

/* The rows' pictures as the message rows show them: asynchronous Image
   items at a row's source size, through the engine's own loader thread */
struct PictureScene
{
	QQmlEngine engine;
	QQuickWindow window;
	std::unique_ptr<QQuickItem> root;

	PictureScene()
	{
		engine.addImageProvider(QStringLiteral("attachment"), new AttachmentImageProvider);
		window.resize(600, 800);
		window.show();
		QQmlComponent c(&engine);
		c.setData("import QtQuick\n"
			  "Column {\n"
			  "    id: page\n"
			  "    property var sources: []\n"
			  "    property int box: 260\n"
			  "    Repeater {\n"
			  "        model: page.sources\n"
			  "        Image { width: 260; height: 200; asynchronous: true\n"
			  "                fillMode: Image.PreserveAspectFit; sourceSize: Qt.size(page.box, 200)\n"
			  "                source: modelData }\n"
			  "    }\n"
			  "}\n",
			  QUrl::fromLocalFile(QStringLiteral("/bench/Pictures.qml")));
		root.reset(qobject_cast<QQuickItem *>(c.create()));
		if (!root)
			qWarning("%s", qPrintable(c.errorString()));
		else
			root->setParentItem(window.contentItem());
	}

	void show(const QList<QUrl> &sources)
	{
		QVariantList list;
		for (const QUrl &u : sources)
			list.append(u);
		root->setProperty("sources", list);
	}

	QList<QQuickItem *> images() const
	{
		QList<QQuickItem *> out;
		for (QQuickItem *child : root->childItems()) {
			if (child->property("status").isValid())
				out.append(child);
		}
		return out;
	}

	/** Run the event loop until every picture is done, or @p limitMs
	    @return How many came out as pictures */
	int wait(int limitMs)
	{
		QElapsedTimer t;
		t.start();
		for (;;) {
			int loading = 0, ready = 0;
			for (QQuickItem *img : images()) {
				const int status = img->property("status").toInt();
				loading += status == 2;   // Image.Loading
				ready += status == 1;     // Image.Ready
			}
			if (!loading || t.elapsed() > limitMs)
				return ready;
			QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
			QThread::msleep(5);
		}
	}

	/** @return The status of the picture with index @p i */
	int status(int i) const
	{
		const auto list = images();
		return i < list.size() ? list[i]->property("status").toInt() : -1;
	}

	void settle(int ms)
	{
		QElapsedTimer t;
		t.start();
		while (t.elapsed() < ms) {
			QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
			QThread::msleep(10);
		}
	}
};

}

static void BM_ScanBomb(benchmark::State &state)
{
	benchApp();
	const QByteArray bytes = scanBomb(int(state.range(0)));
	QString error;
	QImage img;
	for (auto _ : state) {
		QElapsedTimer t;
		t.start();
		img = AttachmentImageProvider::decode(bytes, QStringLiteral("image/jpeg"), QSize(260, 200), &error);
		state.SetIterationTime(t.nsecsElapsed() / 1e9);
		state.counters["decode_s"] = t.nsecsElapsed() / 1e9;
	}
	state.counters["file_kb"] = bytes.size() / 1000.0;
	state.counters["scan_bytes"] = bytes.size() - bytes.lastIndexOf(QByteArray("\xff\xda", 2)) - 2;
	state.counters["decoded"] = !img.isNull();
	state.SetLabel(error.left(60).toStdString());
}
BENCHMARK(BM_ScanBomb)->Arg(1)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_BombsThenPicture(benchmark::State &state)
{
	benchApp();
	QTemporaryDir dir;
	QList<QUrl> bombs;
	for (int i = 0; i < 4; i++) {
		const QString path = dir.filePath(QStringLiteral("bomb%1.jpg").arg(i));
		QFile f(path);
		f.open(QIODevice::WriteOnly);
		f.write(scanBomb(1000));
		bombs.append(localSource(path, "image/jpeg"));
	}
	const QString plain = dir.filePath(QStringLiteral("plain.png"));
	QImage(800, 600, QImage::Format_RGB32).save(plain);
	for (auto _ : state) {
		QElapsedTimer t;
		{
			// two bombs, then an ordinary picture below them
			PictureScene scene;
			scene.show(bombs.mid(0, 2));
			scene.settle(300);
			t.start();
			scene.show(bombs.mid(0, 2) + QList<QUrl>{localSource(plain, "image/png")});
			while (scene.status(2) == 2 && t.elapsed() < 120000) {
				QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
				QThread::msleep(5);
			}
			state.counters["picture_s"] = t.elapsed() / 1000.0;
			state.counters["picture_ready"] = scene.status(2) == 1;
			state.SetIterationTime(t.elapsed() / 1000.0);
		}
		{
			// two other bombs, scrolled out of view after a second
			PictureScene scene;
			scene.show(bombs.mid(2, 2));
			scene.settle(1000);
			scene.show({});
			const double cpu = cpuSeconds();
			scene.settle(5000);
			state.counters["cpu_after_s"] = cpuSeconds() - cpu;
		}
	}
}
BENCHMARK(BM_BombsThenPicture)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_ProgressiveColour(benchmark::State &state)
{
	benchApp();
	QImage img(7000, 7000, QImage::Format_RGB32);
	for (int y = 0; y < img.height(); y++) {
		QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
		for (int x = 0; x < img.width(); x++)
			line[x] = qRgb((x / 9) & 255, (y / 11) & 255, ((x + y) / 13) & 255);
	}
	const QByteArray bytes = encodePicture(img, "jpeg", true);
	img = QImage();
	QString error;
	for (auto _ : state) {
		const MemoryMark mark;
		QElapsedTimer t;
		t.start();
		const QImage out = AttachmentImageProvider::decode(bytes, QStringLiteral("image/jpeg"), QSize(260, 200), &error);
		state.SetIterationTime(t.nsecsElapsed() / 1e9);
		mark.report(state);
		state.counters["decoded"] = !out.isNull();
	}
	state.counters["file_kb"] = bytes.size() / 1000.0;
	state.SetLabel(error.left(60).toStdString());
}
BENCHMARK(BM_ProgressiveColour)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/* Serves @p dir and runs @p show once per iteration in a fresh scene, with
   the memory marked just before and reported 3 s after; @p show returns
   its time [s] */
template <typename Show>
void measureServed(benchmark::State &state, const QString &dir, Show show)
{
	WebServer web;
	if (!web.start(dir)) {
		state.SkipWithError("the web server did not start");
		return;
	}
	for (auto _ : state) {
		PictureScene scene;
		scene.settle(500);
		const MemoryMark mark;
		state.SetIterationTime(show(web, scene));
		scene.settle(3000);
		mark.report(state);
	}
}

static void BM_TenPictures(benchmark::State &state)
{
	benchApp();
	QTemporaryDir dir;
	{
		const QByteArray png = paddedPng(state.range(0) * 1000 * 1000);
		for (int i = 0; i < 10; i++) {
			QFile f(dir.filePath(QStringLiteral("p%1.png").arg(i)));
			f.open(QIODevice::WriteOnly);
			f.write(png);
		}
	}
	measureServed(state, dir.path(), [&state](const WebServer &web, PictureScene &scene) {
		QList<QUrl> urls;
		for (int i = 0; i < 10; i++)
			urls.append(web.url(QStringLiteral("p%1.png").arg(i)));
		QElapsedTimer t;
		t.start();
		scene.show(urls);
		if (state.range(1)) {
			scene.settle(300);
			scene.root->setProperty("box", 250);
		}
		state.counters["shown"] = scene.wait(120000);
		return t.elapsed() / 1000.0;
	});
}
BENCHMARK(BM_TenPictures)
	->ArgNames({"MB", "resized"})
	->Args({10, 0})
	->Args({10, 1})
	->Args({16, 0})
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_RefusedLinks(benchmark::State &state)
{
	benchApp();
	QTemporaryDir dir;
	{
		QFile f(dir.filePath(QStringLiteral("big.png")));
		f.open(QIODevice::WriteOnly);
		f.write(paddedPng(17 * 1000 * 1000));
	}
	measureServed(state, dir.path(), [](const WebServer &web, PictureScene &scene) {
		QElapsedTimer t;
		t.start();
		for (int reload = 0; reload < 3; reload++) {
			QList<QUrl> urls;
			for (int i = 0; i < 30; i++)
				urls.append(web.url(QStringLiteral("big.png?%1-%2").arg(reload).arg(i)));
			scene.show(urls);
			scene.wait(120000);
			scene.show({});
		}
		return t.elapsed() / 1000.0;
	});
}
BENCHMARK(BM_RefusedLinks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

const QByteArray emptyComment("\xff\xfe\x00\x00", 4);

QByteArray hiddenScans(int repeats, bool beforeTheFrame)
{
	const QByteArray bomb = scanBomb(repeats);
	return beforeTheFrame ? beforeFrame(bomb, emptyComment) : afterFirstScan(bomb, emptyComment);
}

/* A 64 x 64 progressive colour JPEG whose frame claims 7000 x 7000 without
   colour subsampling, the empty comment before the frame: the decoder sizes
   its coefficient store for the frame */
QByteArray hiddenColour()
{
	QImage img(64, 64, QImage::Format_RGB32);
	img.fill(QColor(30, 140, 200));
	QByteArray jpeg = encodePicture(img, "jpeg", true);
	const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc2", 2));
	qToBigEndian<quint16>(7000, jpeg.data() + sof + 5);
	qToBigEndian<quint16>(7000, jpeg.data() + sof + 7);
	jpeg[sof + 11] = 0x11;
	return beforeFrame(jpeg, emptyComment);
}

/* Decodes @p bytes once, timed, into the counters */
void timeDecode(benchmark::State &state, const QByteArray &bytes, const char *type)
{
	QString error;
	for (auto _ : state) {
		const MemoryMark mark;
		QElapsedTimer t;
		t.start();
		const QImage img = AttachmentImageProvider::decode(bytes, QString::fromLatin1(type), QSize(260, 200), &error);
		state.SetIterationTime(t.nsecsElapsed() / 1e9);
		state.counters["decode_s"] = t.nsecsElapsed() / 1e9;
		mark.report(state);
		state.counters["decoded"] = !img.isNull();
	}
	state.counters["file_kb"] = bytes.size() / 1000.0;
	state.SetLabel(error.left(60).toStdString());
}

}

static void BM_HiddenScans(benchmark::State &state)
{
	benchApp();
	timeDecode(state, hiddenScans(int(state.range(0)), state.range(1) != 0), "image/jpeg");
}
BENCHMARK(BM_HiddenScans)
	->ArgNames({"repeats", "where"})
	->Args({13000, 0})
	->Args({13000, 1})
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_HiddenColour(benchmark::State &state)
{
	benchApp();
	timeDecode(state, hiddenColour(), "image/jpeg");
}
BENCHMARK(BM_HiddenColour)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_GifBomb(benchmark::State &state)
{
	benchApp();
	timeDecode(state, gifBomb(state.range(0) * 1000), "image/gif");
}
BENCHMARK(BM_GifBomb)->Arg(1060)->Arg(9800)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_TextPng(benchmark::State &state)
{
	benchApp();
	timeDecode(state, rawPng(1, 1, 8, 2, false, QByteArray(), ztxtChunks(int(state.range(0)), 7900000)),
		   "image/png");
}
BENCHMARK(BM_TextPng)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_CancelRunning(benchmark::State &state)
{
	benchApp();
	QByteArray bytes;
	const char *type = "image/jpeg";
	switch (state.range(0)) {
	case 0:
		bytes = repeatLastScan(encodePicture(greyPicture(7000), "jpeg", true), 15);
		break;
	case 1:
		bytes = encodePicture(noise(5000, 5000), "png");
		type = "image/png";
		break;
	case 2:
		bytes = gifFile(QSize(2500, 2500), QSize(2500, 2500), 8, gifPlainData(2500 * 2500));
		type = "image/gif";
		break;
	case 3:
		bytes = losslessWebp(noise(3500, 3500));
		type = "image/webp";
		break;
	default:
		bytes = hiddenScans(13000, false);
		break;
	}
	for (auto _ : state) {
		QString error;
		QElapsedTimer t;
		t.start();
		if (state.range(0) != 4) {
			(void)AttachmentImageProvider::decode(bytes, QString::fromLatin1(type), QSize(260, 200), &error);
			state.counters["full_s"] = t.nsecsElapsed() / 1e9;
		}
		std::atomic<bool> cancelled{false};
		std::atomic<qint64> returned{-1};
		t.restart();
		std::thread decoding([&] {
			(void)AttachmentImageProvider::decode(bytes, QString::fromLatin1(type), QSize(260, 200), &error,
							      &cancelled);
			returned = t.nsecsElapsed();
		});
		QThread::msleep(200);
		const qint64 at = t.nsecsElapsed();
		cancelled = true;
		decoding.join();
		state.SetIterationTime(returned / 1e9);
		state.counters["after_cancel_s"] = qMax<qint64>(0, returned - at) / 1e9;
	}
	state.counters["file_kb"] = bytes.size() / 1000.0;
}
BENCHMARK(BM_CancelRunning)
	->ArgName("format")
	->DenseRange(0, 4)
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_BudgetThenPicture(benchmark::State &state)
{
	benchApp();
	QTemporaryDir dir;
	const QList<QPair<QString, QByteArray>> files{
		{QStringLiteral("inflate.png"), inflateBombPng(9800000)},
		{QStringLiteral("chunks.png"), rawPng(1, 1, 8, 2, false, QByteArray(), textChunks(700000))},
		{QStringLiteral("comments.jpg"), withComments(encodePicture(noise(64, 64), "jpeg"), 2600000)},
	};
	for (const auto &[name, bytes] : files) {
		QFile f(dir.filePath(name));
		f.open(QIODevice::WriteOnly);
		f.write(bytes);
	}
	const QString plain = dir.filePath(QStringLiteral("plain.png"));
	QImage(800, 600, QImage::Format_RGB32).save(plain);
	for (auto _ : state) {
		QList<QUrl> sources;
		for (int i = 0; i < 30; i++) {
			const auto &[name, bytes] = files[i % files.size()];
			QUrl url = QUrl::fromLocalFile(dir.filePath(name));
			url.setQuery(QString::number(i));   // thirty requests, not one cached
			sources.append(AttachmentImageProvider::sourceFor(
				name.endsWith(QLatin1String(".png")) ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"), url));
		}
		PictureScene scene;
		scene.settle(300);
		QElapsedTimer t;
		t.start();
		scene.show(sources + QList<QUrl>{localSource(plain, "image/png")});
		while (scene.status(30) != 1 && scene.status(30) != 3 && t.elapsed() < 300000) {
			QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
			QThread::msleep(5);
		}
		state.counters["picture_s"] = t.elapsed() / 1000.0;
		state.counters["picture_ready"] = scene.status(30) == 1;
		state.SetIterationTime(t.elapsed() / 1000.0);
		scene.wait(300000);
		int refused = 0;
		for (int i = 0; i < 30; i++)
			refused += scene.status(i) == 3;   // Image.Error
		state.counters["refused"] = refused;
	}
}
BENCHMARK(BM_BudgetThenPicture)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

/* Shows @p sources in a fresh scene, and @p picture below them 1.5 s
   later, as a new message; @return how long the picture took to show [s],
   with the number of the others done by then in @p done */
double pictureAfter(const QList<QUrl> &sources, const QUrl &picture, int *done, int limitMs)
{
	PictureScene scene;
	scene.settle(300);
	scene.show(sources);
	scene.settle(1500);
	QElapsedTimer t;
	t.start();
	scene.show(sources + QList<QUrl>{picture});
	const int at = int(sources.size());
	while (scene.status(at) != 1 && scene.status(at) != 3 && t.elapsed() < limitMs) {
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		QThread::msleep(5);
	}
	const double seconds = t.elapsed() / 1000.0;
	*done = 0;
	for (int i = 0; i < at; i++)
		*done += scene.status(i) != 2;   // no longer Image.Loading
	return seconds;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
	QFile f(path);
	f.open(QIODevice::WriteOnly);
	f.write(bytes);
}

}

static void BM_SlowThenPicture(benchmark::State &state)
{
	benchApp();
	QTemporaryDir dir;
	writeFile(dir.filePath(QStringLiteral("slow.png")), paddedPng(QImage(400, 300, QImage::Format_RGB32), 200000));
	writeFile(dir.filePath(QStringLiteral("photo.png")), encodePicture(noise(800, 600), "png"));
	WebServer web;
	if (!web.start(dir.path())) {
		state.SkipWithError("the web server did not start");
		return;
	}
	for (auto _ : state) {
		QList<QUrl> slow;
		for (int i = 0; i < 3; i++)
			slow.append(web.url(QStringLiteral("slow.png?rate=2048&n=%1").arg(i)));
		int done = 0;
		const double seconds = pictureAfter(slow, web.url(QStringLiteral("photo.png")), &done, 180000);
		state.SetIterationTime(seconds);
		state.counters["picture_s"] = seconds;
		state.counters["slow_done"] = done;
	}
}
BENCHMARK(BM_SlowThenPicture)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_LargeThenPicture(benchmark::State &state)
{
	benchApp();
	QTemporaryDir dir;
	{
		QImage flat(7000, 7000, QImage::Format_RGB32);
		flat.fill(QColor(30, 140, 200));
		writeFile(dir.filePath(QStringLiteral("large.png")), encodePicture(flat, "png"));
	}
	{
		const QByteArray jpeg = encodePicture(greyPicture(4000), "jpeg", true);
		writeFile(dir.filePath(QStringLiteral("large.jpg")), repeatLastScan(jpeg, 63 - jpegLayout(jpeg).scans + 1));
	}
	{
		QImage flat(3400, 3400, QImage::Format_RGB32);
		flat.fill(QColor(200, 80, 40));
		writeFile(dir.filePath(QStringLiteral("large.webp")), losslessWebp(flat));
	}
	writeFile(dir.filePath(QStringLiteral("photo.png")), encodePicture(noise(800, 600), "png"));
	const struct {
		const char *name, *type;
	} kinds[] = {{"large.png", "image/png"}, {"large.jpg", "image/jpeg"}, {"large.webp", "image/webp"}};
	const bool served = state.range(0) != 0;
	WebServer web;
	if (served && !web.start(dir.path())) {
		state.SkipWithError("the web server did not start");
		return;
	}
	for (auto _ : state) {
		QList<QUrl> large;
		for (int i = 0; i < 30; i++) {
			const auto &k = kinds[i % 3];
			const QString type = QString::fromLatin1(k.type);
			if (served) {
				large.append(web.url(QStringLiteral("%1?n=%2").arg(QLatin1String(k.name)).arg(i), type));
			} else {
				QUrl url = QUrl::fromLocalFile(dir.filePath(QLatin1String(k.name)));
				url.setQuery(QString::number(i));   // thirty requests, not one cached
				large.append(AttachmentImageProvider::sourceFor(type, url));
			}
		}
		const QUrl photo = served ? web.url(QStringLiteral("photo.png")) : localSource(dir.filePath(QStringLiteral("photo.png")), "image/png");
		int done = 0;
		const double seconds = pictureAfter(large, photo, &done, 300000);
		state.SetIterationTime(seconds);
		state.counters["picture_s"] = seconds;
		state.counters["large_done"] = done;
	}
}
BENCHMARK(BM_LargeThenPicture)->ArgName("served")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
