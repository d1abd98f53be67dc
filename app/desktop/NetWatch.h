/**
 * @file NetWatch.h  Network change watcher
 */
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

/**
 * Tells its owner when the computer's addresses changed or the computer woke
 * up, so that the core can reset its SIP transports. Polls every 3000 ms
 * while started; a new address set is reported once it has been seen on two
 * ticks in a row, a clock jump of more than 30 s as a resume.
 *
 * Two environment hooks, read at construction, serve the tests:
 * ORKIV_NETWATCH_FILE replaces the address snapshot by the file's text and
 * ORKIV_NETWATCH_CLOCK adds the number it holds [ms] to the clock.
 *
 * GUI thread only.
 */
class NetWatch : public QObject
{
	Q_OBJECT

public:
	enum {
		TickInterval = 3000, /**< [ms] */
		ResumeGap = 30000,   /**< [ms] a longer gap between ticks is a resume */
	};

	explicit NetWatch(QObject *parent = nullptr);

	/** Takes the accepted snapshot and starts ticking; restarts when running. */
	void start();
	/** Stops ticking; keeps what it accepted. */
	void stop();
	bool isRunning() const { return m_timer.isActive(); }

	/** The address snapshot of this tick: the file's text or the interfaces'. */
	QString snapshot() const;
	QString current() const { return m_current; }
	QString pending() const { return m_pending; }

	/**
	 * The addresses of the interfaces that are up, running and not loopback,
	 * link-local ones left out: sorted "name=addr" entries joined by ";".
	 */
	static QString interfaceSnapshot();

	/** One poll; the timer calls it, tests may too. */
	void tick();

signals:
	/** @param reason "resume" (the clock jumped) or "addresses" */
	void changed(const QString &reason);

private:
	qint64 clock() const;
	void clearPending();

	QTimer m_timer;
	qint64 m_lastTick = 0; /* [ms] clock of the previous tick; 0: none yet */
	QString m_current;
	QString m_pending;
	bool m_hasPending = false;
	QString m_snapshotFile;
	QString m_clockFile;
};
