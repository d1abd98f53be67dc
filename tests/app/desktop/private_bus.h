#pragma once

#include <QProcess>

/* A session bus of our own for the whole test program, set before any Qt
 * connection to the session bus is made. */
class PrivateBus
{
public:
	bool start()
	{
		m_daemon.start(QStringLiteral("dbus-daemon"),
			       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
				QStringLiteral("--print-address=1")});
		if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
			return false;
		const QByteArray address = m_daemon.readLine().trimmed();
		qputenv("DBUS_SESSION_BUS_ADDRESS", address);
		return !address.isEmpty();
	}
	~PrivateBus()
	{
		m_daemon.kill();
		m_daemon.waitForFinished(2000);
	}

private:
	QProcess m_daemon;
};
