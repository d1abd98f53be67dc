/**
 * @file Updater.h  Self-update: feed check, offers, release notes, download,
 * verification and restart
 *
 * The check half (Updater.cpp) reads the one-line feed, offers a newer
 * version at a suitable moment and keeps the release notes; the install half
 * (UpdaterInstall.cpp) fetches the checksum and signature sidecars, streams
 * the package into a hidden part file beside the AppImage, checks it and
 * renames it over the running AppImage.
 *
 * GUI thread only.
 */
#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

/** What the program entry hands the updater; copied at construction. */
struct UpdateConfig
{
	QString configPath;
	QString version;
	int versionCode = 0;
	QString feedUrl;
	QString appImagePath;
	QString installedPath;
	QStringList allowedHosts;
	bool allowPlainScheme = false;
	QString caFile;
	QByteArray publicKey;
	bool enabled = false;
	qint64 dailyMs = 86400000;      /**< [ms] */
	int nightStartMinute = 180;     /**< [min] after local midnight */
	int nightWindowMinutes = 120;   /**< [min] */
	qint64 snoozeMs = 129600000;    /**< [ms] */
	qint64 promptGapMs = 3600000;   /**< [ms] */
	int tickMs = 60000;             /**< [ms] */
};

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
	/** The largest package accepted [bytes] */
	static constexpr qint64 MaxPackageBytes = 629145600;

	explicit Updater(const UpdateConfig &config, QObject *parent = nullptr);
	~Updater() override;

	const UpdateConfig &config() const { return m_config; }

	QString state() const { return m_state; }
	QString version() const { return m_version; }
	bool mandatory() const { return m_mandatory; }
	bool canInstall() const;
	double progress() const { return m_progress; }
	QString error() const { return m_error; }
	QString downloadUrl() const { return m_packageUrl.toString(); }
	bool offering() const { return m_offering; }
	bool enabled() const { return m_config.enabled; }
	/** This computer's minute of the nightly check; draws and stores one when missing. */
	int nightMinute() const;
	bool autoInstall() const { return m_autoInstall; }
	QVariantList notes() const { return m_notes; }
	int code() const { return m_code; }
	int currentCode() const { return m_config.versionCode; }
	void setAutoInstall(bool value);

	Q_INVOKABLE QVariantList notesBetween(int after, int upto) const;
	Q_INVOKABLE void loadNotes();
	Q_INVOKABLE void check(const QString &reason = QStringLiteral("manual"));
	Q_INVOKABLE void install();
	Q_INVOKABLE void postpone();
	Q_INVOKABLE bool restart(bool minimized = false);

	/** Follows the bridge's "a call exists". */
	void setInCall(bool inCall);
	/** Once the QML root is loaded: the what's-new check. */
	void start();
	/** One scheduling step; the timer calls it every `tickMs`. */
	void tick();

	/** The clock every stored or compared time comes from [ms since the epoch]; tests inject one. */
	void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

	/** @return The version code of "a.b.c…" (a×10000 + b×100 + c), 0 when it does not start so */
	static int versionCode(const QString &version);
	/** @return true when @p url may serve the feed, the notes or the package */
	bool urlAllowed(const QUrl &url) const;
	/** @return true when @p key is a canonical Ed25519 point of the large prime order (no small-order part) */
	static bool signingKeyUsable(const QByteArray &key);
	/** @return The text the update signature covers */
	static QByteArray signedText(const QString &version, const QByteArray &sha256Hex);
	/** @return The hidden part file beside the AppImage */
	QString partFilePath() const;

signals:
	void changed();
	void offered();
	void quitRequested();
	void autoRestartWanted();
	void notesChanged();
	void whatsNew(int sinceCode);
	void log(const QString &line);

private:
	QNetworkReply *get(const QUrl &url);
	void onFeed(QNetworkReply *reply);
	void offer(bool manual);
	void fail(const QString &code);
	qint64 now() const { return m_clock(); }
	qint64 settingMs(const char *key) const;
	void store(const char *key, const QVariant &value);

	/* The install half */
	void onChecksum(QNetworkReply *reply);
	void onSignature(QNetworkReply *reply);
	void startDownload();
	void onPackageData();
	void onPackageDone();
	void verifyAndPlace();
	void dropPartFile();

	UpdateConfig m_config;
	std::unique_ptr<QSettings> m_settings;
	QNetworkAccessManager *m_net = nullptr;
	QTimer m_timer;
	std::function<qint64()> m_clock;

	QString m_state = QStringLiteral("idle");
	QString m_version;
	int m_code = 0;
	bool m_mandatory = false;
	QUrl m_packageUrl;
	double m_progress = 0.0;
	QString m_error;
	bool m_offering = false;
	QVariantList m_notes;
	int m_sinceCode = 0;

	bool m_inCall = false;
	bool m_pendingAfterCall = false;
	bool m_manualCheck = false;
	bool m_installTonight = false;
	bool m_restartAfterCall = false;
	bool m_deferredNightly = false;
	bool m_autoInstall = false;

	QByteArray m_expectedSha256; /* 64 lower-case hex digits */
	QByteArray m_signature;      /* 64 bytes */
	std::unique_ptr<QFile> m_part;
	QString m_partPath;
	QCryptographicHash m_hash{QCryptographicHash::Sha256};
	QPointer<QNetworkReply> m_download;
};
