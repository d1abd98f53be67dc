// links: orkiv_app fakecore
/**
 * @file bench_share_thumb.cpp  Thumbnail of a 24-megapixel JPEG (6000 x
 * 4000) for a photo link, as Shares makes it on Qt's global thread pool:
 * read with its orientation, scaled at decode time to a shorter side of
 * 160, saved as JPEG quality 80. One iteration is one job started on the
 * pool and waited for; "Direct" is the same work on the calling thread.
 */
#include "objects/Shares.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace {

struct Pictures {
	QTemporaryDir dir;
	QString source, dest;

	Pictures()
	{
		source = dir.path() + QStringLiteral("/big.jpg");
		dest = dir.path() + QStringLiteral("/share-thumbs/t1.jpg");
		/* a gradient, so the JPEG is not trivially small */
		QImage img(6000, 4000, QImage::Format_RGB32);
		for (int y = 0; y < img.height(); y++) {
			QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
			for (int x = 0; x < img.width(); x++)
				line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
		}
		img.save(source, "JPEG", 90);
	}
};

Pictures &pictures()
{
	static int argc = 1;
	static char name[] = "bench_share_thumb";
	static char *argv[] = {name, nullptr};
	static QGuiApplication app(argc, argv);
	static Pictures p;
	return p;
}

}

static void BM_ThumbnailOnPool(benchmark::State &state)
{
	Pictures &p = pictures();
	for (auto _ : state) {
		const QString s = p.source, d = p.dest;
		QThreadPool::globalInstance()->start([s, d] { Shares::makeThumbnail(s, d); });
		QThreadPool::globalInstance()->waitForDone();
	}
	state.counters["thumb_w"] = QImage(p.dest).width();
	state.counters["thumb_h"] = QImage(p.dest).height();
}
BENCHMARK(BM_ThumbnailOnPool)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ThumbnailDirect(benchmark::State &state)
{
	Pictures &p = pictures();
	for (auto _ : state)
		Shares::makeThumbnail(p.source, p.dest);
}
BENCHMARK(BM_ThumbnailDirect)->Unit(benchmark::kMillisecond);
