/**
 * @file Diagnostics.cpp  Network, call-quality and audio tests and support reports
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "Diagnostics.h"

#include "FeatureLog.h"

// Combines four live settings with tests and reports that are mostly log calls so far. The echo
// number, STUN server, debug log and SIP trace values are not copied: getters read them from the
// bridge and setters send them back through it, while the relayed signal makes QML read again. The
// microphone, report and qualityRunning getters return members. A null core is allowed: the four
// getters then give an empty string or false, and their setters do nothing.
Diagnostics::Diagnostics(CoreBridge *core, QObject *parent) : QObject(parent), m_core(core)
{
	/* The mirrored core settings change with the bridge's settings map. */
	if (m_core)
		connect(m_core, &CoreBridge::settingsChanged, this, &Diagnostics::settingsChanged);
}

void Diagnostics::notBuilt(const char *member) const
{
	// m_core may be null here, since the constructor accepts that.
	logNotBuilt(m_core, "Diagnostics", member);
}

QVariantList Diagnostics::steps() const
{
	notBuilt("steps");
	return QVariantList();
}

bool Diagnostics::networkRunning() const
{
	// A constant without a log line, unlike steps() and networkSummary(), which share its change
	// signal.
	return false;
}

QString Diagnostics::networkSummary() const
{
	notBuilt("networkSummary");
	return QString();
}

bool Diagnostics::qualityRunning() const
{
	return m_qualityRunning;
}

QVariantMap Diagnostics::quality() const
{
	notBuilt("quality");
	return QVariantMap();
}

QString Diagnostics::echoNumber() const
{
	// No fallback is given, so a missing key yields an invalid QVariant, whose text is empty. QML
	// therefore sees the same result as without a core.
	return m_core ? m_core->setting(QStringLiteral("diag.echo_number")).toString() : QString();
}

bool Diagnostics::micRunning() const
{
	return m_micRunning;
}

double Diagnostics::micLevel() const
{
	return m_micLevel;
}

bool Diagnostics::micSilent() const
{
	return m_micSilent;
}

QString Diagnostics::micError() const
{
	return m_micError;
}

bool Diagnostics::debugLogs() const
{
	// Testing m_core first keeps a null pointer from being used. Only the exact text "debug" gives
	// true; "info", another level or a missing key gives false.
	return m_core && m_core->setting(QStringLiteral("logs.level")).toString() == QLatin1String("debug");
}

bool Diagnostics::sipTrace() const
{
	return m_core && m_core->setting(QStringLiteral("logs.sip_trace")).toBool();
}

QString Diagnostics::reportState() const
{
	return m_reportState;
}

QString Diagnostics::noticeLogsSending() const
{
	return m_noticeLogsSending;
}

QString Diagnostics::reportRef() const
{
	return m_reportRef;
}

QString Diagnostics::reportPath() const
{
	return m_reportPath;
}

QString Diagnostics::stunServer() const
{
	return m_core ? m_core->setting(QStringLiteral("diag.stun_server")).toString() : QString();
}

void Diagnostics::setEchoNumber(const QString &value)
{
	// Sends a request and emits nothing. echoNumber() returns the new value only once the bridge's
	// settings map holds it, so a refused value does not show up.
	if (m_core)
		m_core->setSetting(QStringLiteral("diag.echo_number"), value);
}

void Diagnostics::setDebugLogs(bool value)
{
	// The switch knows two levels: true writes "debug" and false writes "info". Turning it on and
	// off again therefore ends at "info", even if the level was "warn" before.
	if (m_core)
		m_core->setSetting(QStringLiteral("logs.level"), value ? QStringLiteral("debug") : QStringLiteral("info"));
}

void Diagnostics::setSipTrace(bool value)
{
	if (m_core)
		m_core->setSetting(QStringLiteral("logs.sip_trace"), value);
}

void Diagnostics::setStunServer(const QString &value)
{
	if (m_core)
		m_core->setSetting(QStringLiteral("diag.stun_server"), value);
}

void Diagnostics::runNetworkTest()
{
	notBuilt("runNetworkTest");
}

void Diagnostics::startQualityTest(bool voice)
{
	// The voice flag is not read, and m_qualityRunning stays false, so QML sees no test start.
	notBuilt("startQualityTest");
}

void Diagnostics::stopQualityTest()
{
	notBuilt("stopQualityTest");
}

void Diagnostics::startMic()
{
	notBuilt("startMic");
}

void Diagnostics::stopMic()
{
	notBuilt("stopMic");
}

void Diagnostics::testSpeaker()
{
	notBuilt("testSpeaker");
}

void Diagnostics::testRing()
{
	notBuilt("testRing");
}

void Diagnostics::openLogsFolder()
{
	notBuilt("openLogsFolder");
}

void Diagnostics::openReportFolder()
{
	notBuilt("openReportFolder");
}

void Diagnostics::sendReport(const QString &note)
{
	notBuilt("sendReport");
}

void Diagnostics::sendNoticeLogs(const QString &notice)
{
	notBuilt("sendNoticeLogs");
}

QString Diagnostics::verdictText(const QString &verdict) const
{
	notBuilt("verdictText");
	// The verdict code is not echoed back, so each verdict gives an empty text.
	return QString();
}
