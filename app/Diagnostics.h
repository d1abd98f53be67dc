/**
 * @file Diagnostics.h  Network, call-quality and audio tests and support reports
 */
#pragma once

#include "CoreBridge.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QStringList>
#include <QUrl>

/* Presents tests, support reports and a few log and server settings to QML. Only echoNumber,
   debugLogs, sipTrace and stunServer can be assigned; their values live in the core settings, not
   in members here. The rest is read-only and is meant to be driven by the invokable methods.
   Properties are grouped by signal, so code that changes a member must emit the signal its
   property names. */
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
	/* A null core is accepted. One that is given must outlive its use here, since it is neither
	   owned nor watched for destruction. */
	explicit Diagnostics(CoreBridge *core, QObject *parent = nullptr);

	QVariantList steps() const;
	bool networkRunning() const;
	QString networkSummary() const;
	bool qualityRunning() const;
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
	/* Like the other three setters, returns before the core has replied, so reading the property
	   straight after can still give the old value. */
	void setEchoNumber(const QString &value);
	void setDebugLogs(bool value);
	void setSipTrace(bool value);
	void setStunServer(const QString &value);

	Q_INVOKABLE void runNetworkTest();
	Q_INVOKABLE void startQualityTest(bool voice);
	Q_INVOKABLE void stopQualityTest();
	Q_INVOKABLE void startMic();
	Q_INVOKABLE void stopMic();
	Q_INVOKABLE void testSpeaker();
	Q_INVOKABLE void testRing();
	Q_INVOKABLE void openLogsFolder();
	Q_INVOKABLE void openReportFolder();
	Q_INVOKABLE void sendReport(const QString &note);
	Q_INVOKABLE void sendNoticeLogs(const QString &notice);
	Q_INVOKABLE QString verdictText(const QString &verdict) const;

signals:
	/* Covers steps, networkRunning and networkSummary. */
	void stepsChanged();
	void qualityChanged();
	/* Covers all four microphone properties, so a change of level also makes bindings on micError
	   read again. */
	void micChanged();
	/* Passed on from the bridge for its settings as a whole, so the four writable properties are
	   read again even when an unrelated key changed. */
	void settingsChanged();
	/* Covers the report's state, reference and path; set all three members before emitting, or QML
	   may see a mix of old and new. */
	void reportChanged();
	/* Kept apart from reportChanged(), so sending logs for a notice does not disturb bindings on a
	   report. */
	void noticeLogsChanged();

private:
	void notBuilt(const char *member) const;

	/* Can be null, so each use that dereferences it has to test it first. */
	CoreBridge *m_core = nullptr;
	bool m_qualityRunning = false;
	bool m_micRunning = false;
	double m_micLevel = 0.0;
	bool m_micSilent = false;
	QString m_micError;
	QString m_reportState;
	QString m_noticeLogsSending;
	QString m_reportRef;
	QString m_reportPath;
};
