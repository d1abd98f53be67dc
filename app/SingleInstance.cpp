/**
 * @file SingleInstance.cpp  One running program per user and configuration
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

// Lets a second start find the first one through a local socket and pass it a one-line request.
// The caller builds the name and the line, tries signalRunningInstance, and listens through
// SingleInstance when nobody answers. On the listening side each connection first emits connected,
// then its complete lines become dial or diagnostics signals. The free functions block the calling
// thread while they wait; the listening class works from the event loop.
QString instanceServerName(const QString &configDir)
{
	QString user = qEnvironmentVariable("USER");
	if (!qEnvironmentVariableIsSet("USER"))
		user = qEnvironmentVariable("USERNAME");
	const QByteArray hash = QCryptographicHash::hash(configDir.toUtf8(), QCryptographicHash::Sha1).toHex();
	// The two-argument form of arg fills both places in one pass, so a user name that holds "%2"
	// is not substituted again. The cut digest adds 12 characters however long the folder path is.
	return QStringLiteral("or-kiv-%1-%2").arg(user, QString::fromLatin1(hash.left(12)));
}

QString instanceLine(bool diagnostics, const QString &target)
{
	// Diagnostics wins over a target when both are given.
	if (diagnostics)
		return QStringLiteral("diagnostics");
	if (!target.isEmpty())
		return QStringLiteral("dial ") + target;
	return QStringLiteral("raise");
}

bool signalRunningInstance(const QString &name, const QString &line, int waitMs)
{
	QLocalSocket socket;
	socket.connectToServer(name, QIODevice::ReadWrite);
	if (!socket.waitForConnected(waitMs))
		return false;
	// The newline ends the request: the receiver acts only once canReadLine sees it. The two waits
	// are separate, so with 300 ms each the call can block for about 600 ms.
	socket.write((line + QLatin1Char('\n')).toUtf8());
	/* An unconfirmed write still counts as handed over. */
	(void)socket.waitForBytesWritten(waitMs);
	socket.disconnectFromServer();
	return true;
}

// Probes by connecting: the first attempt that fails within 300 ms means the old instance is gone.
// A maxMs of 0 returns without a probe, and reaching the limit returns just as silently, so the
// caller cannot tell the two apart.
void waitForOldInstance(const QString &name, int maxMs)
{
	QElapsedTimer clock;
	clock.start();
	while (clock.elapsed() < maxMs) {
		QLocalSocket socket;
		socket.connectToServer(name, QIODevice::ReadWrite);
		if (!socket.waitForConnected(300))
			return;
		socket.disconnectFromServer();
		QThread::msleep(200);
	}
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
	// The server is created without a parent, so it must be deleted here.
	delete m_server;
}

bool SingleInstance::listen(const QString &name)
{
	// A socket file left by a crash would make listen fail on Unix. The call also takes the name
	// from a live instance, so try signalRunningInstance first.
	QLocalServer::removeServer(name);
	delete m_server;
	m_server = new QLocalServer();
	// Access options take effect only when set before listen.
	m_server->setSocketOptions(QLocalServer::UserAccessOption);
	connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
	return m_server->listen(name);
}

void SingleInstance::onNewConnection()
{
	while (QLocalSocket *socket = m_server->nextPendingConnection()) {
		// Each client socket frees itself once the peer hangs up.
		connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
		connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLines(socket); });
		emit connected();
		/* A line may already wait in the buffer. */
		if (socket->canReadLine())
			readLines(socket);
	}
}

void SingleInstance::readLines(QLocalSocket *socket)
{
	// An incomplete line stays in the buffer until the next readyRead. "dial 1001" emits "1001";
	// trimming turns a bare "dial " into "dial", which matches no branch, so the target is never
	// empty. "raise" needs no branch because connected has already been emitted.
	while (socket->canReadLine()) {
		const QString line = QString::fromUtf8(socket->readLine()).trimmed();
		if (line.startsWith(QLatin1String("dial ")))
			emit dialRequested(line.mid(5));
		else if (line == QLatin1String("diagnostics"))
			emit diagnosticsRequested();
	}
}
