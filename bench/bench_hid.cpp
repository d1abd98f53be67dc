// links: orkiv_app
/**
 * @file bench_hid.cpp  Cost of the headset HID path: parsing a descriptor,
 * decoding one input report, and listing a folder of 32 hidraw nodes
 */
#include "headsets/HidDescriptor.h"
#include "headsets/HidrawNodes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

/* A Consumer collection and a Telephony one with buttons and lamps. */
const QByteArray composite = QByteArray::fromHex(
	"050c0901a101850115002501"
	"09e909ea750195028102750695018103c0"
	"050b0905a101850309200921092f750195038102"
	"750595018101750395019101"
	"0508091809170920750195039122750295019101c0");

} // namespace

static void BM_HidParse(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(parseDescriptor(composite));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HidParse);

static void BM_HidDecode(benchmark::State &state)
{
	const auto desc = parseDescriptor(composite);
	const QByteArray report = QByteArray::fromHex("0305");
	quint8 id = 0;
	QList<quint32> on;
	for (auto _ : state)
		benchmark::DoNotOptimize(decodeInput(*desc, report, &id, &on));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HidDecode);

/* 32 nodes described by sysfs files, as a desk full of HID devices. */
static void BM_HidrawList32(benchmark::State &state)
{
	QTemporaryDir dir;
	for (int i = 0; i < 32; i++) {
		const QString base = QStringLiteral("hidraw%1").arg(i);
		QFile(dir.path() + QLatin1Char('/') + base).open(QIODevice::WriteOnly);
		const QString dev = dir.path() + QStringLiteral("/sys/") + base + QStringLiteral("/device/");
		QDir().mkpath(dev);
		QFile d(dev + QStringLiteral("report_descriptor"));
		d.open(QIODevice::WriteOnly);
		d.write(composite);
		QFile u(dev + QStringLiteral("uevent"));
		u.open(QIODevice::WriteOnly);
		u.write("HID_ID=0003:00000B0E:0000245E\nHID_NAME=Headset\n");
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(listHidrawNodes(dir.path()));
}
BENCHMARK(BM_HidrawList32)->Unit(benchmark::kMicrosecond);
