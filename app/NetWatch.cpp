/**
 * @file NetWatch.cpp  Network change watcher
 *
 * Only the start and stop switch exists so far; the address and clock
 * checks are not built yet, so the watcher never reports a change.
 */
#include "NetWatch.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNetWatch, "orkiv.netwatch")

NetWatch::NetWatch(QObject *parent) : QObject(parent)
{
}

void NetWatch::start()
{
	if (m_running)
		return;
	m_running = true;
	qCDebug(lcNetWatch) << "network checks not built yet: the watcher reports nothing";
}

void NetWatch::stop()
{
	m_running = false;
}
