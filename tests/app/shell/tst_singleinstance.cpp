/**
 * @file tst_singleinstance.cpp  The single-instance name, lines and server.
 */
#include "shell/SingleInstance.h"
#include "qt_tests.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs both ends of the hand-over in one process: a line goes through signalRunningInstance() or a
// bare socket to a listening SingleInstance, and signal spies count what comes out. Client and
// server share one thread, so the server acts only when the event loop runs, hence the QTRY_
// checks after a send. The ownership tests need root, because they give a socket file or a
// listener to another user.
class TstSingleInstance : public QObject
{
	Q_OBJECT

	static bool send(const QString &name, const QByteArray &raw)
	{
		// Writes raw bytes past signalRunningInstance(), so a test can send padding, unknown words
		// or several lines at once.
		QLocalSocket s;
		s.connectToServer(name);
		// The kernel completes the connection once the server listens, before its event loop has
		// accepted it, so waiting here does not deadlock the shared thread.
		if (!s.waitForConnected(1000))
			return false;
		s.write(raw);
		s.waitForBytesWritten(1000);
		s.disconnectFromServer();
		return true;
	}

	/* A folder where another user may create sockets, as /tmp. */
	static bool openToAll(const QString &dir)
	{
		// setPermissions() replaces the whole mode. QTemporaryDir creates its folder for the owner
		// alone, and another user could not reach a socket inside it.
		return QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
							  QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
	}

	// Leaves a socket file with nobody behind it: bind() creates the file and close() does not
	// remove it, so a later connect is refused although the path exists.
	static bool bindAndClose(const QString &path)
	{
		const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
		struct sockaddr_un sun = {};
		sun.sun_family = AF_UNIX;
		// qstrncpy() terminates the string even when it has to cut the path to fit.
		qstrncpy(sun.sun_path, QFile::encodeName(path).constData(), sizeof(sun.sun_path));
		const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) == 0;
		if (fd >= 0)
			::close(fd);
		return ok;
	}

private slots:
	void nameFollowsUserAndFolder()
	{
		qputenv("USER", "alice");
		const QString a = instanceServerName(QStringLiteral("/home/alice/.config/or-kiv"));
		QVERIFY(QRegularExpression(QStringLiteral("^or-kiv-alice-[0-9a-f]{12}$")).match(a).hasMatch());
		QVERIFY(a != instanceServerName(QStringLiteral("/other")));
		// USER goes before USERNAME is set, so "bob" can only come from the second variable. With
		// neither set the user part is empty, which leaves two hyphens in a row.
		qunsetenv("USER");
		qputenv("USERNAME", "bob");
		QVERIFY(instanceServerName(QStringLiteral("/x")).startsWith(QStringLiteral("or-kiv-bob-")));
		qunsetenv("USERNAME");
		QVERIFY(instanceServerName(QStringLiteral("/x")).startsWith(QStringLiteral("or-kiv--")));
	}

	void handOverLine_data()
	{
		QTest::addColumn<bool>("diagnostics");
		QTest::addColumn<QString>("target");
		QTest::addColumn<QString>("line");
		QTest::newRow("nothing") << false << QString() << QStringLiteral("raise");
		QTest::newRow("number") << false << QStringLiteral("5551234") << QStringLiteral("dial 5551234");
		QTest::newRow("diagnostics wins") << true << QStringLiteral("5551234") << QStringLiteral("diagnostics");
		QTest::newRow("address unchanged") << false << QStringLiteral("sip:bob@example.net")
						  << QStringLiteral("dial sip:bob@example.net");
	}

	void handOverLine()
	{
		QFETCH(bool, diagnostics);
		QFETCH(QString, target);
		QFETCH(QString, line);
		QCOMPARE(instanceLine(diagnostics, target), line);
	}

	void serverActsOnLines()
	{
		// Id128 gives 32 hex digits without braces or hyphens; 12 of them keep parallel runs off
		// each other's socket.
		const QString name = QStringLiteral("or-kiv-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
		SingleInstance instance;
		QVERIFY(instance.listen({name}));
		/* A line can place a call: the socket is this user's alone. */
		const QFileInfo sock(instance.server()->fullServerName());
		QVERIFY(!(sock.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup)));

		QSignalSpy connected(&instance, &SingleInstance::connected);
		QSignalSpy dial(&instance, &SingleInstance::dialRequested);
		QSignalSpy diag(&instance, &SingleInstance::diagnosticsRequested);
		QVERIFY(signalRunningInstance({name}, QStringLiteral("dial sip:bob@example.net")));
		// Four lines in one write: the padded number is trimmed and dialled, "Dial" with a capital
		// is ignored, and "raise" gives neither a dial nor a diagnostics signal.
		QVERIFY(send(name, "  dial 5551234  \nDial 999\nraise\ndiagnostics\n"));
		// Connections are counted, not lines: five lines over two connections give 2. The two
		// dials are one from each connection, in the order they connected.
		QTRY_COMPARE(connected.size(), 2);
		QTRY_COMPARE(dial.size(), 2);
		QCOMPARE(dial.at(0).first().toString(), QStringLiteral("sip:bob@example.net"));
		QCOMPARE(dial.at(1).first().toString(), QStringLiteral("5551234"));
		QTRY_COMPARE(diag.size(), 1);

		/* Nobody listens on another name: no hand-over. */
		QVERIFY(!signalRunningInstance({name + QStringLiteral("-none")}, QStringLiteral("raise")));
	}

	void pathsPreferThePrivateRuntimeFolder()
	{
		QTemporaryDir runtime;
		QVERIFY(runtime.isValid());
		QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		// A null value means unset and an empty one means set to nothing; the restore at the end
		// relies on that difference.
		const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
		const QString conf = QStringLiteral("/home/u/.config/or-kiv");

		qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
		// Order matters: the first path is the one tried first, by the server and by the client.
		QCOMPARE(instanceServerPaths(QStringLiteral("n"), conf),
			 QStringList({runtime.path() + QStringLiteral("/n"), conf + QStringLiteral("/n")}));

		/* A folder others may enter, or none at all: the temporary folder. */
		QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
								      QFile::ReadOther | QFile::ExeOther));
		QCOMPARE(instanceServerPaths(QStringLiteral("n"), conf).first(), QDir::tempPath() + QStringLiteral("/n"));
		qunsetenv("XDG_RUNTIME_DIR");
		QCOMPARE(instanceServerPaths(QStringLiteral("n"), conf).first(), QDir::tempPath() + QStringLiteral("/n"));
		// A relative folder would depend on the working directory of each process, so it counts as
		// none.
		qputenv("XDG_RUNTIME_DIR", "relative/dir");
		QCOMPARE(instanceServerPaths(QStringLiteral("n"), conf).first(), QDir::tempPath() + QStringLiteral("/n"));

		/* A path a local socket cannot hold is left out. */
		const QString deep = QStringLiteral("/") + QString(120, QLatin1Char('d'));
		// "/" plus 120 letters plus "/n" is 123 characters, more than the 108 bytes of sun_path on
		// Linux, so only the temporary folder remains.
		QCOMPARE(instanceServerPaths(QStringLiteral("n"), deep), QStringList(QDir::tempPath() + QStringLiteral("/n")));

		if (saved.isNull())
			qunsetenv("XDG_RUNTIME_DIR");
		else
			qputenv("XDG_RUNTIME_DIR", saved);
	}

	void staleSocketOfOursIsTakenOver()
	{
		QTemporaryDir dir;
		const QStringList paths = {dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))};
		/* A crashed instance leaves its socket file behind. */
		QVERIFY(bindAndClose(paths[0]));
		// The file exists but nobody answers, so there is no hand-over and the caller may become
		// the instance.
		QVERIFY(!signalRunningInstance(paths, QStringLiteral("raise")));
		SingleInstance instance;
		QVERIFY(instance.listen(paths));
		// The first path, not the second: the dead file was replaced instead of avoided.
		QCOMPARE(instance.server()->fullServerName(), paths[0]);
		QSignalSpy connected(&instance, &SingleInstance::connected);
		QVERIFY(signalRunningInstance(paths, QStringLiteral("raise")));
		QTRY_COMPARE(connected.size(), 1);
	}

	void anotherUsersSocketIsNeverUsed()
	{
		if (::geteuid() != 0)
			QSKIP("needs root to give a file to another user");
		QTemporaryDir dir;
		QVERIFY(openToAll(dir.path()));
		const QStringList paths = {dir.filePath(QStringLiteral("taken")), dir.filePath(QStringLiteral("own"))};

		/* Another user's server under the first name. */
		QLocalServer squatter;
		// Anyone may connect, so access rights are not what keeps the line away from this server.
		squatter.setSocketOptions(QLocalServer::WorldAccessOption);
		QVERIFY(squatter.listen(paths[0]));
		// Only the file changes owner; the listener still runs as this process. This isolates the
		// check on the file from the check on the peer.
		QVERIFY(::chown(QFile::encodeName(paths[0]).constData(), 65534, 65534) == 0);

		SingleInstance instance;
		QVERIFY(instance.listen(paths));
		QCOMPARE(instance.server()->fullServerName(), paths[1]);
		QVERIFY(QFileInfo::exists(paths[0])); /* left as it was */

		QSignalSpy dial(&instance, &SingleInstance::dialRequested);
		QVERIFY(signalRunningInstance(paths, QStringLiteral("dial 5551234")));
		QTRY_COMPARE(dial.size(), 1);
		QCOMPARE(squatter.hasPendingConnections(), false);
		// A QLocalServer notices a connection only while the event loop runs, so the second check
		// comes after some time in it.
		QTest::qWait(100);
		QVERIFY(!squatter.hasPendingConnections());

		/* Alone, the other user's socket is no instance of ours. */
		QVERIFY(!signalRunningInstance({paths[0]}, QStringLiteral("dial 5551234")));
		QTest::qWait(100);
		QVERIFY(!squatter.hasPendingConnections());
	}

	void peerOfAnotherUserGetsNoLine()
	{
		if (::geteuid() != 0)
			QSKIP("needs root to run a listener as another user");
		QTemporaryDir dir;
		QVERIFY(openToAll(dir.path()));
		const QString path = dir.filePath(QStringLiteral("sock"));
		// Encoded before the fork, so the child needs no Qt conversion.
		const QByteArray raw = QFile::encodeName(path);

		/* A child as nobody listens and reports how many bytes it got. */
		int ready[2], report[2];
		QVERIFY(::pipe(ready) == 0 && ::pipe(report) == 0);
		const pid_t child = ::fork();
		QVERIFY(child >= 0);
		// The child leaves through _exit() on each path, so neither the test's destructors nor
		// Qt's cleanup run a second time and remove the folder.
		if (child == 0) {
			::alarm(5);
			// The group goes first: after setuid() the process no longer has the right to change
			// it.
			if (::setgid(65534) || ::setuid(65534))
				::_exit(2);
			const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
			struct sockaddr_un sun = {};
			sun.sun_family = AF_UNIX;
			qstrncpy(sun.sun_path, raw.constData(), sizeof(sun.sun_path));
			if (::bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) || ::listen(fd, 4))
				::_exit(3);
			(void)::write(ready[1], "r", 1);
			const int c = ::accept(fd, nullptr, nullptr);
			char buf[256];
			ssize_t n, total = 0;
			while (c >= 0 && (n = ::read(c, buf, sizeof(buf))) > 0)
				total += n;
			// Capped, since 256 bytes would wrap to 0 and look like nothing received.
			const unsigned char got = total > 255 ? 255 : (unsigned char)total;
			(void)::write(report[1], &got, 1);
			::_exit(0);
		}
		char r = 0;
		// Blocks until the child listens, so the file exists for chown() and a refused connection
		// cannot explain the result.
		QCOMPARE(::read(ready[0], &r, 1), ssize_t(1));
		/* Even a socket file that looks like ours: the peer decides. */
		QVERIFY(::chown(raw.constData(), ::geteuid(), ::getegid()) == 0);

		QVERIFY(!signalRunningInstance({path}, QStringLiteral("dial 5551234")));
		// Starts at a value other than 0, so the 0 below must have come from the child.
		unsigned char got = 99;
		QCOMPARE(::read(report[0], &got, 1), ssize_t(1));
		QCOMPARE(int(got), 0);
		int status = 0;
		QCOMPARE(::waitpid(child, &status, 0), child);
		// Exit codes 2 and 3 mean the child's setup failed, and a death by alarm() is no normal
		// exit; either would make the count meaningless.
		QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
		for (int fd : {ready[0], ready[1], report[0], report[1]})
			::close(fd);
	}
};

QTTESTS_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
