/**
 * @file Diagnostics.h  Network, call-quality and audio tests and support reports
 *
 * Every test runs in the core: this object sends the core's "diag.*"
 * commands through the bridge and turns their replies and events into
 * properties for the diagnostics page. GUI thread only.
 */
#pragma once

#include "bridge/CoreBridge.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QStringList>
#include <QUrl>

/* Holds the state of the network, quality, microphone and report tests and shows it to QML as
   properties. A test starts with an invokable call that sends a command to the core; the reply
   handler and the later events, sorted by onCoreEvent(), update the members, and a change signal
   per group makes the page read again. The quality test and the network steps recognise their
   events by tag. Settings are the exception: they stay in the bridge and are only read and written
   through it. The methods are spread over several source files that share these members. */
class Diagnostics : public QObject
{
	Q_OBJECT
	Q_PROPERTY(QVariantList steps READ steps NOTIFY stepsChanged FINAL)
	Q_PROPERTY(bool networkRunning READ networkRunning NOTIFY stepsChanged FINAL)
	Q_PROPERTY(QString networkSummary READ networkSummary NOTIFY stepsChanged FINAL)
	Q_PROPERTY(bool qualityRunning READ qualityRunning NOTIFY qualityChanged FINAL)
	Q_PROPERTY(QVariantMap quality READ quality NOTIFY qualityChanged FINAL)
	Q_PROPERTY(QString echoNumber READ echoNumber WRITE setEchoNumber NOTIFY settingsChanged FINAL)
	Q_PROPERTY(bool micRunning READ micRunning NOTIFY micChanged FINAL)
	Q_PROPERTY(double micLevel READ micLevel NOTIFY micChanged FINAL)
	Q_PROPERTY(bool micSilent READ micSilent NOTIFY micChanged FINAL)
	Q_PROPERTY(QString micError READ micError NOTIFY micChanged FINAL)
	Q_PROPERTY(bool debugLogs READ debugLogs WRITE setDebugLogs NOTIFY settingsChanged FINAL)
	Q_PROPERTY(bool sipTrace READ sipTrace WRITE setSipTrace NOTIFY settingsChanged FINAL)
	Q_PROPERTY(QString reportState READ reportState NOTIFY reportChanged FINAL)
	Q_PROPERTY(QString noticeLogsSending READ noticeLogsSending NOTIFY noticeLogsChanged FINAL)
	Q_PROPERTY(QString reportRef READ reportRef NOTIFY reportChanged FINAL)
	Q_PROPERTY(QString reportPath READ reportPath NOTIFY reportChanged FINAL)
	Q_PROPERTY(QString stunServer READ stunServer WRITE setStunServer NOTIFY settingsChanged FINAL)

public:
	explicit Diagnostics(CoreBridge *core, QObject *parent = nullptr);

	QVariantList steps() const;
	bool networkRunning() const;
	QString networkSummary() const;
	bool qualityRunning() const;
	/* The latest state of the test as a map, plus "verdictText" and, after an error, "errorText".
	   Before the first test it holds nothing but an empty "verdictText". */
	QVariantMap quality() const;
	QString echoNumber() const;
	bool micRunning() const;
	double micLevel() const;
	bool micSilent() const;
	QString micError() const;
	bool debugLogs() const;
	bool sipTrace() const;
	QString reportState() const;
	QString noticeLogsSending() const;
	QString reportRef() const;
	QString reportPath() const;
	QString stunServer() const;
	void setEchoNumber(const QString &value);
	void setDebugLogs(bool value);
	void setSipTrace(bool value);
	void setStunServer(const QString &value);

	Q_INVOKABLE void runNetworkTest();
	/* Calls the echo number from the first registered account; with none registered the test ends
	   at once with the error "no_line". The voice flag goes to the core and is also kept in the
	   quality map. */
	Q_INVOKABLE void startQualityTest(bool voice);
	/* Only asks the core to stop; qualityRunning() stays true until the result event arrives. */
	Q_INVOKABLE void stopQualityTest();
	/* micRunning() turns true only when the core's reply reports success. */
	Q_INVOKABLE void startMic();
	Q_INVOKABLE void stopMic();
	Q_INVOKABLE void testSpeaker();
	Q_INVOKABLE void testRing();
	Q_INVOKABLE void openLogsFolder();
	Q_INVOKABLE void openReportFolder();
	Q_INVOKABLE void sendReport(const QString &note);
	Q_INVOKABLE void sendNoticeLogs(const QString &notice);
	Q_INVOKABLE QString verdictText(const QString &verdict) const;

	/** Send the audio-quality report of the marked calls (not offered to QML). */
	void sendAudioReport(const QString &summary);
	/** The host of an address of record ("sip:201@host:5061;x" gives "host"). */
	static QString domainOfAor(const QString &aor);
	/** @return The default STUN server, host:port */
	static QString defaultStunServer();

signals:
	void stepsChanged();
	void qualityChanged();
	void micChanged();
	/* Relayed from the bridge; the setters do not emit it themselves. */
	void settingsChanged();
	void reportChanged();
	void noticeLogsChanged();

private:
	/* One check of the network test */
	struct Step
	{
		QString id;
		QString kind;
		QString target;
		QString status;
		QJsonObject result;
	};

	void onCoreEvent(const QString &name, const QVariantMap &map);
	void retranslate();

	/* Network test (DiagnosticsNetwork.cpp) */
	void addStep(const QString &id, const QString &kind, const QString &target);
	void applyResult(Step *step, const QJsonObject &result);
	QVariantMap stepView(const Step &step) const;
	QString sipDomain() const;
	Step *stepById(const QString &id);
	Step *stepByTag(const QString &tag);
	void onStepReply(int run, const QString &id, const QJsonObject &reply);
	void onLinesReply(int run, const QJsonObject &reply);

	/* Quality and audio tests (DiagnosticsAudio.cpp) */
	void onQualityStarted(const QJsonObject &reply);
	void onCallTestEvent(const QJsonObject &ev);
	void onQualityResult(const QJsonObject &ev);
	void onMicLevel(const QJsonObject &ev);

	/* Reports (DiagnosticsReports.cpp) */
	QJsonObject reportInfo() const;
	QStringList logFiles() const;
	QString reportSummary() const;
	void upload(const QString &gz, const QString &note, const QString &summary, const QString &tag,
		    CoreBridge::ReplyHandler handler);
	void onReportBundle(const QJsonObject &reply, const QString &gz, const QString &note);
	void onAudioBundle(const QJsonObject &reply, const QString &gz, const QString &summary);
	void onNoticeBundle(const QJsonObject &reply, const QString &gz, const QString &notice);
	void onReportEvent(const QJsonObject &ev);
	void reportDone(const QString &state);
	void noticeLogsFailed();
	void openFolder(const QString &folder) const;

	CoreBridge *m_core = nullptr;
	QList<Step> m_steps;
	QHash<QString, QString> m_tagSteps;
	int m_run = 0; /* replies of an older network test are ignored */
	QJsonObject m_quality;
	/* Set just before the start command is sent; cleared by a refusal or by the result that
	   carries m_qualityTag. */
	bool m_qualityRunning = false;
	/* Tag the core gave the test in its reply; empty from the start of a test until then, so
	   events of a previous test no longer match. */
	QString m_qualityTag;
	bool m_micRunning = false;
	/* RMS level of the latest reading [dB]; -120 stands for rest and is restored by stopMic(). */
	double m_micLevel = -120.0;
	/* Highest peak since startMic() [dB]; it only rises in between, so one loud reading is enough
	   to rule out silence. */
	double m_micPeak = -120.0;
	int m_micReadings = 0;
	bool m_micSilent = false;
	/* Already translated when stored, unlike the quality texts, which are built at each read. */
	QString m_micError;
	QString m_reportState = QStringLiteral("idle");
	QString m_reportRef;
	QString m_reportPath;
	QString m_noticeLogsSending;
};
