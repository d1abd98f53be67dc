/**
 * @file bridge_env.h  Test set-up shared by the bridge tests: a private home
 * for the standard locations, and readers of the application log.
 */
#pragma once

#include "bridge/CoreBridge.h"
#include "fakecore.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

/* The whole-book "contacts.changed" of @p n contacts whose ids start with
 * @p tag, as the core prints it. */
inline QByteArray bookEvent(int n, const char *tag)
{
	QByteArray t = R"({"ev":"contacts.changed","books":[],"contacts":[)";
	for (int i = 0; i < n; i++) {
		if (i)
			t += ',';
		t += QStringLiteral(R"({"id":"%1%2","name":"Person %1 %2","phones":[{"id":"p","number":"514555%3"}]})")
			     .arg(QLatin1String(tag))
			     .arg(i)
			     .arg(i % 10000, 4, 10, QLatin1Char('0'))
			     .toUtf8();
	}
	return t + "]}";
}

/* Points HOME and the XDG folders into a temporary folder, so every test
 * starts without settings, history or logs. */
class TempHome
{
public:
	TempHome()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
		qputenv("HOME", m_dir.path().toUtf8());
		qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
		qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
		qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/cache")).toUtf8());
	}

	QString dataDir() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
	QString configFile() const
	{
		return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/or-kiv.conf");
	}
	QString logPath() const { return dataDir() + QStringLiteral("/logs/orkiv.log"); }

	/** Write local settings before a bridge is built. */
	void setPref(const QString &key, const QVariant &value) const
	{
		QSettings s(configFile(), QSettings::IniFormat);
		s.setValue(key, value);
	}

private:
	QTemporaryDir m_dir;
};

inline QStringList logLines(const QString &path)
{
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
		return {};
	return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/* The text of each log line after its time stamp: "<level> <text>". */
inline QStringList logBodies(const QString &path)
{
	QStringList out;
	for (const QString &l : logLines(path))
		out.append(l.section(QLatin1Char(' '), 1));
	return out;
}

inline QJsonObject obj(const char *json)
{
	return QJsonDocument::fromJson(QByteArray(json)).object();
}

/* How many commands the bridge has sent so far. */
inline int sentCount()
{
	return int(fakecore::commands().size());
}

/* A command without its bridge-given members, for comparing parameters. */
inline QJsonObject paramsOf(QJsonObject c)
{
	c.remove(QStringLiteral("id"));
	c.remove(QStringLiteral("cmd"));
	return c;
}

/* Names of the commands sent since index @p from. */
inline QStringList namesFrom(int from)
{
	return fakecore::commandNames().mid(from);
}

/* Wait until the fake core answered everything and the GUI thread handled it. */
inline void settleBridge()
{
	for (int i = 0; i < 3; i++) {
		fakecore::drain();
		QCoreApplication::processEvents();
		QTest::qWait(5);
	}
	/* whole lists are built off the GUI thread: wait until they are shown */
	QTRY_VERIFY_WITH_TIMEOUT(!CoreBridge::anyListsSettling(), 10000);
}

/* The commands named @p name sent since index @p from, parsed. */
inline QList<QJsonObject> sentNamed(const QString &name, int from = 0)
{
	QList<QJsonObject> out;
	const QList<QJsonObject> all = fakecore::commandObjects();
	for (int i = from; i < all.size(); i++) {
		if (all[i].value(QStringLiteral("cmd")).toString() == name)
			out.append(all[i]);
	}
	return out;
}

/* Emit one event text from the fake core and let the bridge handle it. */
inline void emitAndSettle(const QByteArray &json)
{
	fakecore::emitRaw(json);
	settleBridge();
}

/* A private home and a bridge on the fake core, fresh for every test function:
 * a test class inherits it and calls setUp() from init(), tearDown() from
 * cleanup(). */
struct BridgeCase
{
	std::unique_ptr<TempHome> home;
	std::unique_ptr<CoreBridge> b;

	void setUp()
	{
		home = std::make_unique<TempHome>();
		fakecore::reset();
	}

	/* Build the bridge and start it on the fake core; "core.ready" (and so
	 * the start-up batch) only when @p announceReady. */
	void startBridge(bool announceReady = false)
	{
		fakecore::setAnnounceReady(announceReady);
		b = std::make_unique<CoreBridge>();
		QVERIFY(b->startCore());
		settleBridge();
	}

	void tearDown()
	{
		b.reset();
		fakecore::reset();
		home.reset();
	}
};
