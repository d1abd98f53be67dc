// links: orkiv_app fakecore
/**
 * @file bench_headsets.cpp  Cost of the headset path inside the application:
 * from an input report arriving on a node to the call command leaving for
 * the core, and one scan of a folder of 32 hidraw nodes.
 *
 * The node is a raw pty with its descriptor beside it, the core the
 * scriptable stand-in; the calls list holds one ringing call.
 */
#include "bridge/CoreBridge.h"
#include "headsets/Headsets.h"
#include "fakecore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "bench_qt_app.h"

namespace {

/* Report 1 in: Hook Switch, Phone Mute, Flash; report 2 out: five lamps. */
const QByteArray headset = QByteArray::fromHex(
	"050b0905a1018501150025017501950109208102092f8106092181029505810185020508"
	"091709180909092095049102050b099e9501910295039101c0");

void writeFile(const QString &path, const QByteArray &data)
{
	QFile f(path);
	(void)f.open(QIODevice::WriteOnly | QIODevice::Truncate);
	(void)f.write(data);
}

void ReportToCommand(benchmark::State &state)
{
	benchApp();
	fakecore::reset();
	QTemporaryDir dir;
	qputenv("ORKIV_HIDRAW_DIR", dir.path().toUtf8());
	int master = -1, slave = -1;
	if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
		state.SkipWithError("no pty");
		return;
	}
	termios t{};
	tcgetattr(slave, &t);
	cfmakeraw(&t);
	tcsetattr(slave, TCSANOW, &t);
	const QString node = dir.path() + QStringLiteral("/hidraw0");
	QFile::link(QString::fromLocal8Bit(ttyname(slave)), node);
	writeFile(node + QStringLiteral(".descriptor"), headset);
	{
		CoreBridge bridge;
		bridge.startCore();
		bridge.calls()->setItems(QList<QJsonObject>{
			{{QStringLiteral("call"), QStringLiteral("c1")}, {QStringLiteral("state"), QStringLiteral("incoming")}}});
		Headsets headsets(&bridge, dir.path() + QStringLiteral("/or-kiv.conf"));
		headsets.rescan();
		const auto settle = [slave] {
			int n = 1;
			while (ioctl(slave, FIONREAD, &n) == 0 && n > 0)
				QCoreApplication::processEvents();
			QCoreApplication::processEvents();
		};
		for (auto _ : state) {
			const qsizetype before = fakecore::commands().size();
			const auto start = std::chrono::steady_clock::now();
			(void)::write(master, "\x01\x01", 2);
			while (fakecore::commands().size() == before)
				QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
			const auto took = std::chrono::steady_clock::now() - start;
			state.SetIterationTime(std::chrono::duration<double>(took).count());
			(void)::write(master, "\x01\x00", 2);  // released: nothing is sent
			settle();
		}
		bridge.stopCore();
	}
	::close(master);
	::close(slave);
}
BENCHMARK(ReportToCommand)->UseManualTime()->Unit(benchmark::kMicrosecond);

/* 32 nodes described by sysfs: one headset, kept, and 31 other HID devices. */
void Scan32Nodes(benchmark::State &state)
{
	benchApp();
	QTemporaryDir dir;
	qputenv("ORKIV_HIDRAW_DIR", dir.path().toUtf8());
	const QByteArray keyboard = QByteArray::fromHex("050c0901a101150025017501950209e909ea810295068101c0");
	for (int i = 0; i < 32; i++) {
		const QString base = QStringLiteral("hidraw%1").arg(i);
		writeFile(dir.path() + QLatin1Char('/') + base, QByteArray());
		const QString dev = dir.path() + QStringLiteral("/sys/") + base + QStringLiteral("/device/");
		QDir().mkpath(dev);
		writeFile(dev + QStringLiteral("report_descriptor"), i == 0 ? headset : keyboard);
		writeFile(dev + QStringLiteral("uevent"), "HID_ID=0003:00000B0E:0000245E\nHID_NAME=Device\n");
	}
	Headsets headsets(nullptr, dir.path() + QStringLiteral("/or-kiv.conf"));
	for (auto _ : state)
		headsets.rescan();
}
BENCHMARK(Scan32Nodes)->Unit(benchmark::kMicrosecond);

} // namespace
