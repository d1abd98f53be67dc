/**
 * @file SingleInstance.cpp  One running program per user and configuration
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

namespace {

enum class Owner { None, Us, Other };

/* A server name without a folder is one in the temporary folder (as Qt
 * places it). */
QString fullPath(const QString &server)
{
	return QDir::isAbsolutePath(server) ? server : QDir::tempPath() + QLatin1Char('/') + server;
}

Owner ownerOf(const QString &path)
{
	struct stat st;
	if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
		return Owner::None;
	return st.st_uid == ::geteuid() ? Owner::Us : Owner::Other;
}

/* A folder of this user that nobody else may enter. */
bool privateFolder(const QString &dir)
{
	struct stat st;
	return QDir::isAbsolutePath(dir) && ::lstat(QFile::encodeName(dir).constData(), &st) == 0 &&
	       S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

/* The process at the other end of a connected local socket runs as this user. */
bool peerIsUs(qintptr fd)
{
	struct ucred cred = {};
	socklen_t len = sizeof(cred);
	return fd >= 0 && ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

/* Connects to the first path that has a server of this user; nullptr when none. */
std::unique_ptr<QLocalSocket> connectToOurs(const QStringList &paths, int waitMs)
{
	for (const QString &server : paths) {
		const QString path = fullPath(server);
		/* Another user's socket is never spoken to. */
		if (ownerOf(path) != Owner::Us)
			continue;
		auto socket = std::make_unique<QLocalSocket>();
		socket->connectToServer(path, QIODevice::ReadWrite);
		if (!socket->waitForConnected(waitMs))
			continue;
		if (peerIsUs(socket->socketDescriptor()))
			return socket;
		socket->abort();
	}
	return nullptr;
}

} // namespace

QString instanceServerName(const QString &configDir)
{
	QString user = qEnvironmentVariable("USER");
	if (!qEnvironmentVariableIsSet("USER"))
		user = qEnvironmentVariable("USERNAME");
	const QByteArray hash = QCryptographicHash::hash(configDir.toUtf8(), QCryptographicHash::Sha1).toHex();
	return QStringLiteral("or-kiv-%1-%2").arg(user, QString::fromLatin1(hash.left(12)));
}

QStringList instanceServerPaths(const QString &name, const QString &configDir)
{
	const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
	const QStringList candidates = {
		(privateFolder(runtime) ? runtime : QDir::tempPath()) + QLatin1Char('/') + name,
		configDir + QLatin1Char('/') + name,
	};
	QStringList paths;
	for (const QString &path : candidates) {
		if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)) && !paths.contains(path))
			paths << path;
	}
	return paths;
}

QString instanceLine(bool diagnostics, const QString &target)
{
	if (diagnostics)
		return QStringLiteral("diagnostics");
	if (!target.isEmpty())
		return QStringLiteral("dial ") + target;
	return QStringLiteral("raise");
}

bool signalRunningInstance(const QStringList &paths, const QString &line, int waitMs)
{
	const std::unique_ptr<QLocalSocket> socket = connectToOurs(paths, waitMs);
	if (!socket)
		return false;
	socket->write((line + QLatin1Char('\n')).toUtf8());
	/* An unconfirmed write still counts as handed over. */
	(void)socket->waitForBytesWritten(waitMs);
	socket->disconnectFromServer();
	return true;
}

void waitForOldInstance(const QStringList &paths, int maxMs)
{
	QElapsedTimer clock;
	clock.start();
	while (clock.elapsed() < maxMs) {
		const std::unique_ptr<QLocalSocket> socket = connectToOurs(paths, 300);
		if (!socket)
			return;
		socket->disconnectFromServer();
		QThread::msleep(200);
	}
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
	delete m_server;
}

bool SingleInstance::listen(const QStringList &paths)
{
	delete m_server;
	m_server = nullptr;
	for (const QString &server : paths) {
		const QString path = fullPath(server);
		if (ownerOf(path) == Owner::Other)
			continue;
		QLocalServer::removeServer(path);
		(void)QDir().mkpath(QFileInfo(path).absolutePath());
		auto *candidate = new QLocalServer();
		candidate->setSocketOptions(QLocalServer::UserAccessOption);
		if (candidate->listen(path)) {
			m_server = candidate;
			connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
			return true;
		}
		delete candidate;
	}
	return false;
}

void SingleInstance::onNewConnection()
{
	while (QLocalSocket *socket = m_server->nextPendingConnection()) {
		/* Another user's process may not raise us nor place a call. */
		if (!peerIsUs(socket->socketDescriptor())) {
			socket->abort();
			socket->deleteLater();
			continue;
		}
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
	while (socket->canReadLine()) {
		const QString line = QString::fromUtf8(socket->readLine()).trimmed();
		if (line.startsWith(QLatin1String("dial ")))
			emit dialRequested(line.mid(5));
		else if (line == QLatin1String("diagnostics"))
			emit diagnosticsRequested();
	}
}
