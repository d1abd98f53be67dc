/**
 * @file SingleInstance.h  One running program per user and configuration
 *
 * The first start listens on a local socket named after the user and the
 * configuration folder; a later start hands its request over as one line
 * ("raise", "diagnostics" or "dial " and a target) and exits.
 *
 * A line can place a call, so the socket is the user's alone: it lives in
 * the per-user runtime folder when there is one, and neither side talks to
 * a peer of another user. A socket another user created under the name in
 * the shared temporary folder is never used: the program then listens in
 * its configuration folder instead.
 *
 * GUI thread only.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

/** @return "or-kiv-<user>-<12 hex digits of the SHA-1 of @p configDir>" */
QString instanceServerName(const QString &configDir);

/**
 * The socket paths of an instance name, in the order both sides try them:
 * $XDG_RUNTIME_DIR when it is this user's private folder, else the
 * temporary folder; then @p configDir, for when the first is taken by
 * another user. Paths too long for a local socket are left out.
 */
QStringList instanceServerPaths(const QString &name, const QString &configDir);

/** @return The line a second start sends: "diagnostics", "dial <target>" or "raise" */
QString instanceLine(bool diagnostics, const QString &target);

/**
 * Hand a line to a running instance of this user.
 *
 * @param paths  Socket paths (instanceServerPaths), or one server name
 * @param line  Line without its end
 * @param waitMs  Connection and write waits [ms]
 *
 * @return true when an instance of this user accepted the connection
 */
bool signalRunningInstance(const QStringList &paths, const QString &line, int waitMs = 300);

/** After an update: wait (at most @p maxMs [ms]) until the old instance stops answering. */
void waitForOldInstance(const QStringList &paths, int maxMs = 30000);

class SingleInstance : public QObject
{
	Q_OBJECT

public:
	explicit SingleInstance(QObject *parent = nullptr);
	~SingleInstance() override;

	/**
	 * Take the name over: on the first path that is not another user's,
	 * remove a stale socket of ours and listen. The socket is open to this
	 * user only, and connections of other users are dropped unread.
	 *
	 * @return true when listening
	 */
	bool listen(const QStringList &paths);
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
