/**
 * @file Diagnostics.cpp  The diagnostics object: connections, the dispatch
 * of the core's diagnostics events and the mirrored settings
 */
#include "Diagnostics.h"

#include <QJsonDocument>

namespace {

// Receives the core's events and hands each, by name, to the network-step, quality, microphone or
// report handler, and maps the settings properties onto the bridge's settings map. No setting is
// cached here: a getter asks the bridge at each call, a setter sends the new value there, and the
// bridge's settingsChanged signal is passed on as this object's own, so that bindings read again.
// Without a bridge the getters return their fallbacks and the setters do nothing.
const QString kEchoNumber = QStringLiteral("diag.echo_number");
const QString kStunServer = QStringLiteral("diag.stun_server");
const QString kDefaultEcho = QStringLiteral("orstd_echotest");

}

Diagnostics::Diagnostics(CoreBridge *core, QObject *parent) : QObject(parent), m_core(core)
{
	if (!m_core)
		return;
	connect(m_core, &CoreBridge::coreEvent, this, &Diagnostics::onCoreEvent);
	/* The mirrored core settings change with the bridge's settings map. */
	connect(m_core, &CoreBridge::settingsChanged, this, &Diagnostics::settingsChanged);
	connect(m_core, &CoreBridge::audioReportReady, this, &Diagnostics::sendAudioReport);
	connect(m_core, &CoreBridge::languageChanged, this, &Diagnostics::retranslate);
}

QString Diagnostics::defaultStunServer()
{
	/* A public STUN server, used while "diag.stun_server" is empty */
	return QStringLiteral("stun.l.google.com:19302");
}

// No stored state changes here; the two signals make bindings call the getters again, which then
// build their texts in the new language.
void Diagnostics::retranslate()
{
	/* Every title, detail, advice and verdict is built at each read. */
	emit stepsChanged();
	emit qualityChanged();
}

void Diagnostics::onCoreEvent(const QString &name, const QVariantMap &map)
{
	const QJsonObject ev = QJsonObject::fromVariantMap(map);
	if (name == QLatin1String("diag.result")) {
		const QString tag = ev.value(QStringLiteral("tag")).toString();
		// Quality and step results share one event name, so the tag and the test kind tell them
		// apart. The tag is empty until the start command is answered; the isEmpty() test keeps a
		// result without a tag from matching it then.
		if (!m_qualityTag.isEmpty() && tag == m_qualityTag &&
		    ev.value(QStringLiteral("test")).toString() == QLatin1String("call_test")) {
			onQualityResult(ev);
			return;
		}
		// A result whose tag belongs to no step is dropped.
		if (Step *step = stepByTag(tag))
			applyResult(step, ev);
	} else if (name == QLatin1String("diag.call_test")) {
		onCallTestEvent(ev);
	} else if (name == QLatin1String("diag.mic_level")) {
		onMicLevel(ev);
	} else if (name == QLatin1String("prov.report")) {
		onReportEvent(ev);
	}
}

/* Mirrored settings: reads follow the core's settings map, writes go to the
 * core, which echoes "settings.changed" (and the bridge reports a refusal). */

QString Diagnostics::echoNumber() const
{
	const QString v = m_core ? m_core->setting(kEchoNumber).toString().trimmed() : QString();
	return v.isEmpty() ? kDefaultEcho : v;
}

void Diagnostics::setEchoNumber(const QString &value)
{
	// Blank input stores the default number, so "  " writes "orstd_echotest".
	const QString v = value.trimmed();
	if (m_core)
		m_core->setSetting(kEchoNumber, v.isEmpty() ? kDefaultEcho : v);
}

bool Diagnostics::debugLogs() const
{
	// Any level other than "debug" reads as off, and switching off writes "info", whatever the
	// level was before.
	return m_core &&
	       m_core->setting(QStringLiteral("logs.level"), QStringLiteral("info")).toString() == QLatin1String("debug");
}

void Diagnostics::setDebugLogs(bool value)
{
	if (m_core)
		m_core->setSetting(QStringLiteral("logs.level"), value ? QStringLiteral("debug") : QStringLiteral("info"));
}

bool Diagnostics::sipTrace() const
{
	return m_core && m_core->setting(QStringLiteral("logs.sip_trace"), false).toBool();
}

void Diagnostics::setSipTrace(bool value)
{
	if (m_core)
		m_core->setSetting(QStringLiteral("logs.sip_trace"), value);
}

QString Diagnostics::stunServer() const
{
	const QString v = m_core ? m_core->setting(kStunServer).toString() : QString();
	return v.isEmpty() ? defaultStunServer() : v;
}

void Diagnostics::setStunServer(const QString &value)
{
	// An empty value is stored as such, unlike the echo number; stunServer() then supplies the
	// default at each read.
	if (m_core)
		m_core->setSetting(kStunServer, value.trimmed());
}

bool Diagnostics::qualityRunning() const
{
	return m_qualityRunning;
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
