/**
 * @file SingleInstance.h  One running program per user and configuration
 *
 * The first start listens on a local socket named after the user and the
 * configuration folder; a later start hands its request over as one line
 * ("raise", "diagnostics" or "dial " and a target) and exits.
 *
 * GUI thread only.
 */
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

/** @return "or-kiv-<user>-<12 hex digits of the SHA-1 of @p configDir>" */
QString instanceServerName(const QString &configDir);

/** @return The line a second start sends: "diagnostics", "dial <target>" or "raise" */
QString instanceLine(bool diagnostics, const QString &target);

/**
 * Hand a line to a running instance.
 *
 * @param name  Instance name
 * @param line  Line without its end
 * @param waitMs  Connection and write waits [ms]
 *
 * @return true when an instance accepted the connection
 */
bool signalRunningInstance(const QString &name, const QString &line, int waitMs = 300);

/** After an update: wait (at most @p maxMs [ms]) until the old instance stops answering. */
void waitForOldInstance(const QString &name, int maxMs = 30000);

class SingleInstance : public QObject
{
	Q_OBJECT

public:
	explicit SingleInstance(QObject *parent = nullptr);
	~SingleInstance() override;

	/**
	 * Take the name over: remove a stale socket and listen. The socket is
	 * open to this user only, since a line can place a call.
	 *
	 * @return true when listening
	 */
	bool listen(const QString &name);
	QLocalServer *server() const { return m_server; }

signals:
	/** A client connected (before any line is read). */
	void connected();
	/** "dial <target>": the text after "dial ". */
	void dialRequested(const QString &target);
	/** "diagnostics". */
	void diagnosticsRequested();

private:
	void onNewConnection();
	void readLines(QLocalSocket *socket);

	QLocalServer *m_server = nullptr;
};
