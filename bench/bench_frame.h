/**
 * @file bench_frame.h  Waiting for the next frame of a window in the QML
 * page benchmarks.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

/** Runs the loop until the window has drawn a frame (at most 5 s). @return Whether it drew one */
inline bool benchNextFrame(QQuickWindow *window)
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
