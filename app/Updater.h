/**
 * @file Updater.h  Self-update: feed check, download, verification and restart
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

/** What the program entry hands the updater; copied at construction. */
struct UpdateConfig
{
	QString configPath;
	QString version;
	/* Returned by currentCode() as the code of the running program. */
	int versionCode = 0;
	QString feedUrl;
	/* A non-empty value here or in installedPath makes canInstall() true. */
	QString appImagePath;
	QString installedPath;
	QStringList allowedHosts;
	bool allowPlain = false;
	QString caFile;
	QByteArray publicKey;
	/* Off unless the program entry turns it on. */
	bool enabled = false;
	/* 86400000 ms is 24 hours. */
	qint64 dailyIntervalMs = 86400000;
	/* A count of minutes, which QML reads as nightMinute. */
	int nightStartMin = 180;
	int nightWidthMin = 120;
	/* 129600000 ms is 36 hours. */
	qint64 snoozeMs = 129600000;
	qint64 promptGapMs = 3600000;
	int tickMs = 60000;
};

/* Presents the state of an update to QML and takes its commands. Most properties share the changed
   signal, so one emit refreshes them together; notes has its own. The CONSTANT properties enabled,
   nightMinute and currentCode read the configuration, which must therefore stay unchanged after
   construction. */
class Updater : public QObject
{
	Q_OBJECT
	Q_PROPERTY(QString state READ state NOTIFY changed FINAL)
	Q_PROPERTY(QString version READ version NOTIFY changed FINAL)
	Q_PROPERTY(bool mandatory READ mandatory NOTIFY changed FINAL)
	Q_PROPERTY(bool canInstall READ canInstall NOTIFY changed FINAL)
	Q_PROPERTY(double progress READ progress NOTIFY changed FINAL)
	Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
	Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY changed FINAL)
	Q_PROPERTY(bool offering READ offering NOTIFY changed FINAL)
	Q_PROPERTY(bool enabled READ enabled CONSTANT FINAL)
	Q_PROPERTY(int nightMinute READ nightMinute CONSTANT FINAL)
	Q_PROPERTY(bool autoInstall READ autoInstall WRITE setAutoInstall NOTIFY changed FINAL)
	Q_PROPERTY(QVariantList notes READ notes NOTIFY notesChanged FINAL)
	Q_PROPERTY(int code READ code NOTIFY changed FINAL)
	Q_PROPERTY(int currentCode READ currentCode CONSTANT FINAL)

public:
	explicit Updater(const UpdateConfig &config, QObject *parent = nullptr);

	/* The reference is valid only as long as this object lives. */
	const UpdateConfig &config() const { return m_config; }

	QString state() const;
	QString version() const;
	bool mandatory() const;
	bool canInstall() const;
	double progress() const;
	QString error() const;
	QString downloadUrl() const;
	bool offering() const;
	bool enabled() const;
	int nightMinute() const;
	bool autoInstall() const;
	QVariantList notes() const;
	int code() const;
	int currentCode() const;
	void setAutoInstall(bool value);

	Q_INVOKABLE QVariantList notesBetween(int after, int upto) const;
	Q_INVOKABLE void loadNotes();
	/* A call without an argument counts as "manual". */
	Q_INVOKABLE void check(const QString &reason = QStringLiteral("manual"));
	Q_INVOKABLE void install();
	Q_INVOKABLE void postpone();
	Q_INVOKABLE bool restart(bool minimized = false);

signals:
	void changed();
	void offered();
	void quitRequested();
	void autoRestartWanted();
	void notesChanged();
	void whatsNew(int sinceCode);
	void log(const QString &line);

private:
	void notBuilt(const char *member) const;

	/* QML sees "idle" from the first read on, not an empty string. */
	QString m_state = QStringLiteral("idle");
	QString m_version;
	bool m_mandatory = false;
	double m_progress = 0.0;
	QString m_error;
	bool m_offering = false;
	bool m_autoInstall = false;
	QVariantList m_notes;
	int m_code = 0;
	/* An own copy, so later changes to the caller's struct do not get through. */
	UpdateConfig m_config;
	/* Kept as a QUrl; downloadUrl() turns it into text on each read. */
	QUrl m_packageUrl;
};
