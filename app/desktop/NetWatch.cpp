/**
 * @file NetWatch.cpp  Network change watcher
 */
#include "NetWatch.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkInterface>
#include <QStringList>

namespace {

QString readTrimmed(const QString &path, bool *ok)
{
	QFile f(path);
	*ok = f.open(QIODevice::ReadOnly);
	if (!*ok)
		return QString();
	return QString::fromUtf8(f.readAll()).trimmed();
}

}

NetWatch::NetWatch(QObject *parent)
	: QObject(parent), m_snapshotFile(qEnvironmentVariable("ORKIV_NETWATCH_FILE")),
	  m_clockFile(qEnvironmentVariable("ORKIV_NETWATCH_CLOCK"))
{
	m_timer.setInterval(TickInterval);
	connect(&m_timer, &QTimer::timeout, this, &NetWatch::tick);
}

void NetWatch::start()
{
	// The addresses found at the start are accepted silently; only later differences are reported.
	m_current = snapshot();
	clearPending();
	// Zero switches off the gap test for the first tick, so time spent stopped does not pass for a
	// resume.
	m_lastTick = 0;
	m_timer.start();
}

void NetWatch::stop()
{
	m_timer.stop();
}

QString NetWatch::interfaceSnapshot()
{
	QStringList entries;
	const auto ifaces = QNetworkInterface::allInterfaces();
	for (const QNetworkInterface &i : ifaces) {
		const auto flags = i.flags();
		if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
		    (flags & QNetworkInterface::IsLoopBack))
			continue;
		const auto addrs = i.addressEntries();
		for (const QNetworkAddressEntry &e : addrs) {
			const QHostAddress &a = e.ip();
			if (a.isNull() || a.isLinkLocal())
				continue;
			QHostAddress plain(a);
			plain.setScopeId(QString()); /* "%eth0" would only repeat the name */
			entries << i.name() + QLatin1Char('=') + plain.toString();
		}
	}
	// Sorting makes the text independent of the order in which the system lists interfaces, so
	// equal sets compare equal in tick().
	entries.sort(Qt::CaseSensitive);
	return entries.join(QLatin1Char(';'));
}

QString NetWatch::snapshot() const
{
	if (m_snapshotFile.isEmpty())
		return interfaceSnapshot();
	// The result of opening is not used: an unreadable file gives the empty text, the same as
	// having no address.
	bool ok = false;
	return readTrimmed(m_snapshotFile, &ok);
}

qint64 NetWatch::clock() const
{
	qint64 now = QDateTime::currentMSecsSinceEpoch();
	if (!m_clockFile.isEmpty()) {
		bool opened = false;
		const QString text = readTrimmed(m_clockFile, &opened);
		bool isNumber = false;
		const qint64 shift = text.toLongLong(&isNumber);
		// A missing file or text that is not a whole number leaves the real time unchanged.
		if (opened && isNumber)
			now += shift;
	}
	return now;
}

void NetWatch::tick()
{
	const qint64 now = clock();
	// With the last tick at 100000, a tick at 103000 is normal and one at 140000 is a resume.
	// Exactly 30000 ms is not yet a jump, nor is a clock set back.
	const bool jumped = m_lastTick != 0 && now - m_lastTick > ResumeGap;
	const QString snap = snapshot();
	m_lastTick = now;

	if (jumped) {
		// Accepted without a second sight, so addresses that changed during sleep are not reported
		// again as "addresses" by the next ticks.
		m_current = snap;
		clearPending();
		emit changed(QStringLiteral("resume"));
		return;
	}
	if (snap == m_current) {
		// A change that reverts before its second sight is forgotten without a signal.
		clearPending();
		return;
	}
	// With A accepted, the ticks B, B report on the second B; B, C, C report on the second C; B, A
	// report nothing.
	if (m_hasPending && snap == m_pending) {
		m_current = snap;
		clearPending();
		emit changed(QStringLiteral("addresses"));
		return;
	}
	/* The empty text is a snapshot too (every address lost): a flag, not
	 * the text, says whether one is waiting for its second sight. */
	m_pending = snap;
	m_hasPending = true;
}

void NetWatch::clearPending()
{
	m_pending.clear();
	m_hasPending = false;
}
