// links: orkiv_app fakecore
/**
 * @file bench_update_download.cpp  The updater's download of a large package
 *
 * A 200 MiB AppImage over loopback TLS from the tests' HTTPS server (on its
 * own thread): throughput to "ready", the growth of the peak resident size
 * while downloading (flat when the package is streamed), the SHA-256 cost
 * alone over the same bytes, and the "changed" emissions per second.
 */
#include "updater/Updater.h"

#include "../tests/app/https_fixture.h"
#include "../tests/app/signing_key.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

const qint64 packageBytes = 200ll << 20;

// VmHWM is the highest resident size so far, so the difference of two readings shows only growth
// beyond the earlier peak.
long peakRssKiB()
{
	std::ifstream f("/proc/self/status");
	std::string line;
	while (std::getline(f, line)) {
		if (line.rfind("VmHWM:", 0) == 0)
			return std::stol(line.substr(6));
	}
	return 0;
}


}

static void BM_UpdateDownload200MiB(benchmark::State &state)
{
	int argc = 1;
	char name[] = "bench_update_download";
	char *argv[] = {name, nullptr};
	QCoreApplication app(argc, argv);
	HttpsServer server;
	QTemporaryDir dir;

	/* An ELF header with the AppImage mark, then zeros. */
	QByteArray head(64, '\0');
	// The literal is split because E is a hex digit and would otherwise be taken into the \x
	// escape.
	head.replace(0, 4, "\x7f" "ELF");
	head.replace(8, 3, QByteArray("AI\x02", 3));
	QCryptographicHash h(QCryptographicHash::Sha256);
	h.addData(head);
	const QByteArray zeros(1 << 20, '\0');
	QElapsedTimer shaTimer;
	shaTimer.start();
	// Hashes the zeros after the 64-byte head in 1 MiB pieces: 199 full ones, then a last one of
	// 1,048,512 bytes.
	for (qint64 left = packageBytes - head.size(); left > 0; left -= zeros.size())
		h.addData(QByteArrayView(zeros).first(qMin<qint64>(left, zeros.size())));
	const double shaSeconds = shaTimer.nsecsElapsed() / 1e9;
	const QByteArray hex = h.result().toHex();

	const SigningKey key;
	server.set(QStringLiteral("/RELEASE"), {200, "0.1.93\t" + server.url(QStringLiteral("/p.AppImage")).toUtf8(), {}, false, 0});
	// The digest computed above counts on this body being the head followed by zeros up to
	// packageBytes.
	server.set(QStringLiteral("/p.AppImage"), {200, head, {}, false, packageBytes});
	server.set(QStringLiteral("/p.AppImage.sha256"), {200, hex, {}, false, 0});
	// The signature covers the version together with the digest, so the version here has to equal
	// the one in /RELEASE.
	server.set(QStringLiteral("/p.AppImage.sig"),
		   {200, key.sign(Updater::signedText(QStringLiteral("0.1.93"), hex)).toBase64(), {}, false, 0});

	UpdateConfig c;
	c.configPath = dir.path() + QStringLiteral("/or-kiv.conf");
	// One step below the 0.1.93 on offer, so the feed presents an update.
	c.version = QStringLiteral("0.1.92");
	c.versionCode = 192;
	c.feedUrl = server.url(QStringLiteral("/RELEASE"));
	c.allowedHosts = {QStringLiteral("127.0.0.1")};
	c.caFile = server.caFile();
	c.publicKey = key.publicKey();
	c.enabled = true;
	// One hour in milliseconds, far longer than a run should take.
	c.tickMs = 3600000;

	for (auto _ : state) {
		const QString appImage = dir.path() + QStringLiteral("/Orvane Kiv.AppImage");
		QFile::remove(appImage);
		QFile(appImage).open(QIODevice::WriteOnly);
		c.appImagePath = appImage;
		// Clears the settings in the same file the updater is configured with, so each pass starts
		// without stored values.
		QSettings(c.configPath, QSettings::IniFormat).clear();
		Updater u(c);
		u.check();
		// No exec() runs in this program, so the loop itself has to drive the events;
		// WaitForMoreEvents sleeps between them instead of spinning. The check is over before the
		// clock starts.
		while (u.state() == QLatin1String("checking"))
			QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
		int changes = 0;
		// Connected after the check, so only emissions from the install are counted.
		QObject::connect(&u, &Updater::changed, [&changes] { ++changes; });
		const long rssBefore = peakRssKiB();
		QElapsedTimer t;
		t.start();
		u.install();
		while (u.state() == QLatin1String("downloading"))
			QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
		const double seconds = t.nsecsElapsed() / 1e9;
		// The loop above ends on any state other than "downloading"; a failed download must not be
		// reported as a throughput.
		if (u.state() != QLatin1String("ready")) {
			state.SkipWithError(("download ended in " + u.error().toStdString()).c_str());
			break;
		}
		state.SetIterationTime(seconds);
		state.counters["MiB_per_s"] = double(packageBytes >> 20) / seconds;
		// Both readings are in KiB, so dividing by 1024 gives MiB.
		state.counters["peak_rss_growth_MiB"] = double(peakRssKiB() - rssBefore) / 1024.0;
		state.counters["sha256_s"] = shaSeconds;
		state.counters["changed_per_s"] = changes / seconds;
	}
}
// With manual time only the span from install() to the end of the download is reported; hashing,
// server setup and the check stay out.
BENCHMARK(BM_UpdateDownload200MiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
