/**
 * @file bench_quick_util.h  Helpers of the page benchmarks: the process's
 * resident memory (and, through bench_frame.h, waiting for a window's next frame).
 */
#pragma once

#include <QFile>

#include "bench_frame.h"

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
