/**
 * @file bench_quick_util.h  Helpers of the page benchmarks: the process's
 * resident memory and waiting for a window's next frame.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickWindow>

/** @return The resident memory of this process in KiB, 0 when unknown */
inline long rssKiB()
{
	QFile f(QStringLiteral("/proc/self/status"));
	if (!f.open(QIODevice::ReadOnly))
		return 0;
	for (const QByteArray &line : f.readAll().split('\n')) {
		if (line.startsWith("VmRSS:"))
			return line.mid(6).trimmed().split(' ').first().toLong();
	}
	return 0;
}

/** Runs the loop until the window has drawn a frame (5 s at most); @return whether it did */
inline bool nextFrame(QQuickWindow *window)
{
	bool drawn = false;
	auto conn = QObject::connect(window, &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
	window->update();
	QElapsedTimer t;
	t.start();
	while (!drawn && t.elapsed() < 5000)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
	QObject::disconnect(conn);
	return drawn;
}
