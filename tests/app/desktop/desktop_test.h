#pragma once

/* What the desktop tests share: a private session bus, a wait that lets
 * D-Bus replies and signals through, and the core's event for a ringing
 * call. */

#include "bridge_env.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <functional>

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

/* Waits for a state, letting D-Bus replies and signals through. */
inline bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
	QDeadlineTimer deadline(ms);
	while (!done()) {
		if (deadline.hasExpired())
			return false;
		settleBridge();
		QTest::qWait(10);
	}
	return true;
}

inline QByteArray ringing(const char *call, const char *state = "incoming")
{
	return QStringLiteral(R"({"ev":"call.state","call":"%1","state":"%2","dir":"in","peer":"sip:5145550100@example.net","peer_name":"","account":"manual"})")
		.arg(QLatin1String(call), QLatin1String(state))
		.toUtf8();
}
