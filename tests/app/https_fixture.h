/**
 * @file https_fixture.h  A small HTTPS server on 127.0.0.1 for the updater
 * tests: a CA and a server certificate (localhost and 127.0.0.1) made at
 * test time with openssl, fixed answers per path, redirects and an endless
 * chunked stream. It runs on a thread of its own so that large downloads
 * do not stall the client's event loop.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

/* Serves canned HTTPS answers to a client under test. The constructor makes the certificates,
   starts the thread and returns once the server listens, so the port and URLs are valid from then
   on. For each connection, serve() gathers the request up to its blank line, logs it, looks up the
   answer for its path and hands a copy to answer(), which writes it and, unless it is endless,
   closes. The test thread and the server thread share the answers and the request log, both
   guarded by m_lock. */
struct HttpAnswer
{
	int status = 200;
	QByteArray body;
	QByteArray location;  /* for 3xx */
	bool endless = false; /* chunked, never ends (until the client goes) */
	qint64 size = 0;      /* > 0: the body, then zeros up to this length [bytes] */
};

class HttpsServer
{
public:
	HttpsServer()
	{
		makeCertificates();
		m_ctx.moveToThread(&m_thread);
		m_thread.start();
		/* Blocks until listen() has run on m_thread, so m_port is set before anyone reads it. */
		QMetaObject::invokeMethod(
			&m_ctx, [this] { listen(); }, Qt::BlockingQueuedConnection);
	}

	~HttpsServer()
	{
		/* The server must be deleted on the thread it lives on, and before quit(): a blocking call
		   to a stopped event loop would never return. */
		QMetaObject::invokeMethod(
			&m_ctx, [this] { delete m_server; m_server = nullptr; }, Qt::BlockingQueuedConnection);
		m_thread.quit();
		m_thread.wait();
	}

	QString caFile() const { return m_dir.path() + QStringLiteral("/ca.pem"); }
	quint16 port() const { return m_port; }
	/** https://HOST:PORT + path, HOST 127.0.0.1 unless given */
	QString url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
	{
		return QStringLiteral("https://%1:%2%3").arg(host).arg(m_port).arg(path);
	}

	/* The path is matched whole, query included, against the request's target; setting it again
	   replaces the answer for later requests. */
	void set(const QString &path, const HttpAnswer &a)
	{
		QMutexLocker l(&m_lock);
		m_answers[path] = a;
	}
	void clear()
	{
		QMutexLocker l(&m_lock);
		m_answers.clear();
		m_requests.clear();
	}
	/** Request lines seen, "PATH UA" */
	QStringList requests() const
	{
		QMutexLocker l(&m_lock);
		return m_requests;
	}

private:
	void makeCertificates()
	{
		const QString d = m_dir.path();
		auto run = [&](const QStringList &args) {
			QProcess p;
			p.setWorkingDirectory(d);
			p.start(QStringLiteral("openssl"), args);
			p.waitForFinished(30000);
			if (p.exitCode() != 0)
				qFatal("openssl %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
		};
		/* The names go in through an extension file at signing, and clients check the host against
		   them. */
		QFile ext(d + QStringLiteral("/ext.cnf"));
		ext.open(QIODevice::WriteOnly);
		ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
		ext.close();
		run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
		     "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Updater Test CA"});
		/* Order matters: this request is signed below with the CA key made above. */
		run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "srv.key",
		     "-out", "srv.csr", "-subj", "/CN=localhost"});
		run({"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
		     "srv.pem", "-days", "2", "-extfile", "ext.cnf"});
	}

	void listen()
	{
		m_server = new QSslServer;
		QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
		QFile cert(m_dir.path() + QStringLiteral("/srv.pem")), key(m_dir.path() + QStringLiteral("/srv.key"));
		cert.open(QIODevice::ReadOnly);
		key.open(QIODevice::ReadOnly);
		tls.setLocalCertificate(QSslCertificate(&cert));
		tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
		tls.setPeerVerifyMode(QSslSocket::VerifyNone);
		m_server->setSslConfiguration(tls);
		/* With m_ctx as context the handler runs on m_thread; the loop drains all waiting
		   connections, as one signal may stand for several. */
		QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, &m_ctx, [this] {
			while (auto *s = qobject_cast<QSslSocket *>(m_server->nextPendingConnection()))
				serve(s);
		});
		/* Port 0 lets the system pick a free one, known only after listening. */
		m_server->listen(QHostAddress::LocalHost, 0);
		m_port = m_server->serverPort();
	}

	void serve(QSslSocket *s)
	{
		auto *buf = new QByteArray;
		QObject::connect(s, &QSslSocket::disconnected, s, [s, buf] { delete buf; s->deleteLater(); });
		QObject::connect(s, &QSslSocket::readyRead, s, [this, s, buf] {
			/* A request may arrive in pieces, so they are collected until the blank line. */
			buf->append(s->readAll());
			const qsizetype end = buf->indexOf("\r\n\r\n");
			if (end < 0)
				return;
			const QList<QByteArray> lines = buf->left(end).split('\n');
			/* "GET /a HTTP/1.1" gives the path "/a"; trimming drops the carriage return left by
			   the split. */
			const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
			const QString path = QString::fromLatin1(first.value(1));
			QByteArray ua;
			for (const QByteArray &l : lines) {
				if (l.toLower().startsWith("user-agent:"))
					ua = l.mid(11).trimmed();
			}
			buf->clear();
			/* The answer for a path that was never set. */
			HttpAnswer a{404, "not found", {}, false};
			{
				QMutexLocker l(&m_lock);
				m_requests << path + QLatin1Char(' ') + QString::fromUtf8(ua);
				a = m_answers.value(path, a);
			}
			answer(s, a);
		});
	}

	void answer(QSslSocket *s, const HttpAnswer &a)
	{
		QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nConnection: close\r\n";
		if (!a.location.isEmpty())
			head += "Location: " + a.location + "\r\n";
		if (a.endless) {
			s->write(head + "Transfer-Encoding: chunked\r\n\r\n");
			/* A chunk starts with its length in hexadecimal: 65536 is written as "10000". */
			const QByteArray chunk = QByteArray::number(65536, 16) + "\r\n" + QByteArray(65536, 'x') + "\r\n";
			auto pump = [s, chunk] {
				/* Queues at most about 1 MiB, counting plain and encrypted bytes;
				   encryptedBytesWritten calls this again as the client reads, so memory stays
				   bounded. */
				while (s->state() == QAbstractSocket::ConnectedState && s->encryptedBytesToWrite() +
										 s->bytesToWrite() < 1 << 20)
					s->write(chunk);
			};
			QObject::connect(s, &QSslSocket::encryptedBytesWritten, s, pump);
			pump();
			return;
		}
		if (a.size > 0) {
			/* A large body made as it goes: the body, then zeros. */
			s->write(head + "Content-Length: " + QByteArray::number(a.size) + "\r\n\r\n" + a.body);
			/* Shared, because the connected copy of pump and the direct call must count down the
			   same number. A size of 200000 with a 10-byte body leaves 199990: three blocks of
			   65536, then 3382. */
			auto left = std::make_shared<qint64>(a.size - a.body.size());
			auto pump = [s, left] {
				static const QByteArray zeros(65536, '\0');
				while (*left > 0 && s->encryptedBytesToWrite() + s->bytesToWrite() < 1 << 20) {
					const qint64 n = qMin<qint64>(*left, zeros.size());
					s->write(zeros.constData(), n);
					*left -= n;
				}
				/* Closes only when both buffers have drained. */
				if (*left == 0 && s->bytesToWrite() == 0 && s->encryptedBytesToWrite() == 0)
					s->disconnectFromHost();
			};
			QObject::connect(s, &QSslSocket::encryptedBytesWritten, s, pump);
			pump();
			return;
		}
		s->write(head + "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body);
		s->disconnectFromHost();
	}

	QTemporaryDir m_dir;
	QThread m_thread;
	QObject m_ctx; /* lives on m_thread: the server's work runs there */
	QSslServer *m_server = nullptr;
	quint16 m_port = 0;
	mutable QMutex m_lock;
	QHash<QString, HttpAnswer> m_answers;
	QStringList m_requests;
};
