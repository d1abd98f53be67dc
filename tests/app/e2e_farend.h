/**
 * @file e2e_farend.h  The far end of the bridge's end-to-end tests: one
 * orkiv-core-cli process on null audio (or another driver), driven a JSON line at a time, and
 * the manual accounts of the test registrar's users.
 */
#pragma once

#include "bridge/CoreBridge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QtTest>

#include <functional>

namespace e2e {

constexpr int kWait = 15000;

/* One orkiv-core-cli process: a JSON command per line down, a JSON event per
 * line up, kept in arrival order. */
class FarEnd
{
public:
	bool start(const QString &program, const QString &folder, const QString &driver = QStringLiteral("null"))
	{
		const QString options = folder + QStringLiteral("/options.json");
		QFile f(options);
		if (!f.open(QIODevice::WriteOnly))
			return false;
		f.write(QJsonDocument(QJsonObject{{QStringLiteral("data_dir"), folder + QStringLiteral("/data")},
						  {QStringLiteral("sip_listen"), QStringLiteral("127.0.0.1:0")},
						  {QStringLiteral("audio"), QJsonObject{{QStringLiteral("driver"), driver}}}})
				.toJson());
		f.close();
		QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { readEvents(); });
		m_proc.start(program, {QStringLiteral("--options"), options});
		return m_proc.waitForStarted(5000) && waitFor("core.ready").value(QStringLiteral("ev")) == QLatin1String("core.ready");
	}

	~FarEnd()
	{
		if (m_proc.state() != QProcess::NotRunning) {
			m_proc.closeWriteChannel();
			if (!m_proc.waitForFinished(5000))
				m_proc.kill();
			m_proc.waitForFinished(2000);
		}
	}

	/* Send a command and wait for its result. */
	QJsonObject call(const QString &cmd, QJsonObject params = QJsonObject())
	{
		const int id = ++m_lastId;
		params.insert(QStringLiteral("cmd"), cmd);
		params.insert(QStringLiteral("id"), id);
		m_proc.write(QJsonDocument(params).toJson(QJsonDocument::Compact) + '\n');
		return waitFor("result", [id](const QJsonObject &e) { return e.value(QStringLiteral("id")).toInt() == id; });
	}

	int mark() const { return int(m_events.size()); }

	/* The first event named @p name from @p since on for which @p pred holds,
	 * empty after kWait. */
	QJsonObject waitFor(const char *name, const std::function<bool(const QJsonObject &)> &pred = nullptr,
			    int since = 0)
	{
		QElapsedTimer t;
		t.start();
		int seen = since;
		while (t.elapsed() < kWait) {
			for (; seen < m_events.size(); seen++) {
				const QJsonObject &e = m_events[seen];
				if (e.value(QStringLiteral("ev")).toString() == QLatin1String(name) && (!pred || pred(e)))
					return e;
			}
			QTest::qWait(10);
		}
		return {};
	}

	/* Start the far end in @p folder with the registrar's user @p user as its
	 * line; true once that line registered. */
	bool startRegistered(const QString &program, const QString &folder, const char *user);

	QJsonObject callState(const char *state, int since)
	{
		return waitFor("call.state",
			       [state](const QJsonObject &e) { return e.value(QStringLiteral("state")).toString() == QLatin1String(state); },
			       since);
	}

private:
	void readEvents()
	{
		while (m_proc.canReadLine()) {
			const QJsonObject ev = QJsonDocument::fromJson(m_proc.readLine()).object();
			if (!ev.isEmpty() && ev.value(QStringLiteral("ev")) != QLatin1String("log"))
				m_events.append(ev);
		}
	}

	QProcess m_proc;
	QList<QJsonObject> m_events;
	int m_lastId = 0;
};

inline QJsonObject accountFor(const char *user)
{
	return {{QStringLiteral("id"), QLatin1String(user)},
		{QStringLiteral("uri"), QStringLiteral("sip:%1@%2").arg(QLatin1String(user), qEnvironmentVariable("E2E_SIP_DOMAIN"))},
		{QStringLiteral("password"), QLatin1String(user) + QStringLiteral("-secret")},
		{QStringLiteral("proxy"), qEnvironmentVariable("E2E_SIP_PROXY")}};
}

inline bool FarEnd::startRegistered(const QString &program, const QString &folder, const char *user)
{
	if (!start(program, folder) ||
	    !call(QStringLiteral("account.add"), {{QStringLiteral("account"), accountFor(user)}}).value(QStringLiteral("ok")).toBool())
		return false;
	return !waitFor("account.state", [](const QJsonObject &e) {
			return e.value(QStringLiteral("state")).toString() == QLatin1String("registered");
		}).isEmpty();
}

/* The bridge's line: the manual account "bob" on the test registrar, over
 * UDP; true once it registered. */
inline bool bobOnRegistrar(CoreBridge &b)
{
	b.saveManualAccount({{QStringLiteral("username"), QStringLiteral("bob")},
			     {QStringLiteral("domain"), qEnvironmentVariable("E2E_SIP_DOMAIN")},
			     {QStringLiteral("password"), QStringLiteral("bob-secret")},
			     {QStringLiteral("proxy"), qEnvironmentVariable("E2E_SIP_PROXY")},
			     {QStringLiteral("transport"), QStringLiteral("udp")}});
	return QTest::qWaitFor([&b] { return b.registration() == QLatin1String("registered"); }, kWait);
}

/* The device the provider fake knows (E2E_PROV_IDENTITY, JSON), stored
 * before the core starts, so that choosing the managed mode activates at
 * once. */
inline bool storeProvIdentity(CoreBridge &b)
{
	const QString prov = b.dataDir() + QStringLiteral("/core/prov");
	if (!QDir().mkpath(prov))
		return false;
	QSaveFile identity(prov + QStringLiteral("/identity.json"));
	if (!identity.open(QIODevice::WriteOnly))
		return false;
	identity.write(qgetenv("E2E_PROV_IDENTITY"));
	return identity.commit();
}

} // namespace e2e
