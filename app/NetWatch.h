/**
 * @file NetWatch.h  Network change watcher
 */
#pragma once

#include <QObject>

/**
 * Tells its owner when the network may have changed. Does nothing until
 * started; the owner starts it while the core runs.
 *
 * GUI thread only.
 */
class NetWatch : public QObject
{
	Q_OBJECT

public:
	explicit NetWatch(QObject *parent = nullptr);

	void start();
	void stop();
	bool isRunning() const { return m_running; }

signals:
	/** @param reason "resume" (the clock jumped) or "addresses" */
	void changed(const QString &reason);

private:
	bool m_running = false;
};
