// links: orkiv_app fakecore
/**
 * @file bench_bridge_chat.cpp  Cost of the messages page's work on the GUI
 * thread: rebuilding the conversation list of 2,000 conversations (1,000
 * chats, 1,000 text conversations, with 2,000 contacts naming them) with and
 * without a search text; the 500 hits of one "sms.found"; and preparing a
 * 12-megapixel camera JPEG for a picture message, which runs inside sending.
 */
#include "bridge/CoreBridge.h"
#include "objects/MmsPicture.h"
#include "fakecore.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_chat_data.h"
#include "bench_qt_app.h"

namespace {

std::unique_ptr<CoreBridge> bridge()
{
	return benchChatBridge();
}

void RebuildConversations(benchmark::State &state)
{
	auto b = bridge();
	if (state.range(0))
		b->setMessageSearch(QStringLiteral("elise"));
	for (auto _ : state)
		b->rebuildConversations();
	state.counters["rows"] = b->conversations()->count();
	b.reset();
	fakecore::reset();
}
BENCHMARK(RebuildConversations)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SmsFoundHits(benchmark::State &state)
{
	auto b = bridge();
	b->setMessageSearch(QStringLiteral("see"));
	QJsonArray results;
	for (int i = 0; i < 500; i++) {
		/* Half in listed conversations, half in ones the list does not hold. */
		const QString remote = QStringLiteral("1514%1").arg(5000000 + i * (i % 2 ? 2 : 3));
		results.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
					   {QStringLiteral("conversation"), QStringLiteral("sms:15145550000/") + remote},
					   {QStringLiteral("snippet"), QStringLiteral("see you")},
					   {QStringLiteral("created_at"), 1700000000 + (i * 13) % 997}});
	}
	const QJsonObject ev{{QStringLiteral("ev"), QStringLiteral("sms.found")},
			     {QStringLiteral("q"), QStringLiteral("see")},
			     {QStringLiteral("done"), true},
			     {QStringLiteral("results"), results}};
	for (auto _ : state)
		b->onSmsFound(ev);
	state.counters["hits"] = b->smsFound()->count();
	b.reset();
	fakecore::reset();
}
BENCHMARK(SmsFoundHits)->Unit(benchmark::kMillisecond);

void PrepareMmsPicture(benchmark::State &state)
{
	benchApp();
	static QTemporaryDir dir;
	const QString path = dir.filePath(QStringLiteral("camera.jpg"));
	if (!QFile::exists(path)) {
		/* 4000 x 3000 with detail, as a phone camera writes it. */
		QImage img(4000, 3000, QImage::Format_RGB32);
		QPainter p(&img);
		for (int y = 0; y < 3000; y += 20)
			for (int x = 0; x < 4000; x += 20)
				p.fillRect(x, y, 20, 20, QColor::fromHsv((x + y) % 360, 120 + (x * y) % 100, 200));
		p.end();
		img.save(path, "JPEG", 92);
	}
	qint64 bytes = 0;
	for (auto _ : state) {
		const QString out = prepareMmsPicture(path);
		bytes = QFile(out).size();
		state.PauseTiming();
		if (out != path)
			QFile::remove(out);
		state.ResumeTiming();
	}
	state.counters["outBytes"] = double(bytes);
	state.counters["inBytes"] = double(QFile(path).size());
}
BENCHMARK(PrepareMmsPicture)->Unit(benchmark::kMillisecond);

}
