/**
 * @file DiagnosticsAudio.cpp  The call-quality test, the microphone meter
 * and the test tones
 */
#include "Diagnostics.h"
#include "bridge/Keys.h"

namespace {

// Runs the echo call test and the microphone meter and requests test tones from the core. A
// quality test passes from startQualityTest() to the reply, which brings the tag, then to progress
// events and last to the result; m_quality holds the latest state throughout and quality() adds
// the readable texts. The meter gathers a peak over its readings and, after 30 of them (a count,
// not seconds), judges whether the microphone is silent. The tones have no reply handler and
// change no state here.
enum { kTestSeconds = 10, kToneSeconds = 2, kSilentAfter = 30 };

/* A microphone whose peak never reached this level is judged silent [dB] */
constexpr double kSilentPeak = -60.0;
constexpr double kRestLevel = -120.0;

using keys::kVoice;
const QString kPhase = QStringLiteral("phase");
using keys::kError;

}

QVariantMap Diagnostics::quality() const
{
	QVariantMap map = m_quality.toVariantMap();
	map.insert(QStringLiteral("verdictText"), verdictText(m_quality.value(QStringLiteral("verdict")).toString()));
	if (m_quality.contains(kError)) {
		// A missing code reads as 0 and gives the general text, as with "no_line", where no
		// command was sent at all.
		const int code = int(m_quality.value(QStringLiteral("code")).toDouble());
		map.insert(QStringLiteral("errorText"), code != 0 && m_core ? m_core->endReason(code, QString(), QString())
									      : tr("The test call couldn't be placed."));
	}
	return map;
}

QString Diagnostics::verdictText(const QString &verdict) const
{
	if (verdict == QLatin1String("excellent"))
		return tr("Excellent");
	if (verdict == QLatin1String("good"))
		return tr("Good");
	if (verdict == QLatin1String("fair"))
		return tr("Fair");
	if (verdict == QLatin1String("poor"))
		return tr("Poor");
	// An unknown or missing verdict gives an empty text.
	return QString();
}

void Diagnostics::startQualityTest(bool voice)
{
	QString account;
	if (m_core) {
		for (const QJsonObject &row : m_core->accounts()->rows()) {
			if (row.value(QStringLiteral("state")).toString() == QLatin1String("registered")) {
				account = row.value(QStringLiteral("id")).toString();
				break;
			}
		}
	}
	m_quality = {{kPhase, QStringLiteral("calling")}, {kVoice, voice}};
	// An empty account also covers a null m_core, so the code past this return may use the bridge
	// unchecked.
	if (account.isEmpty()) {
		m_quality.insert(kError, QStringLiteral("no_line"));
		m_quality.insert(kPhase, QStringLiteral("done"));
		emit qualityChanged();
		return;
	}
	m_qualityRunning = true;
	// Cleared before the command goes out, so that late events of the previous test are not taken
	// for this one.
	m_qualityTag.clear();
	emit qualityChanged();
	const QJsonObject args{{QStringLiteral("account"), account},
			       {QStringLiteral("to"), echoNumber()},
			       {QStringLiteral("seconds"), int(kTestSeconds)},
			       {kVoice, voice}};
	m_core->sendCommand(QStringLiteral("diag.call_test"), args,
			    [this](const QJsonObject &reply) { onQualityStarted(reply); });
}

void Diagnostics::onQualityStarted(const QJsonObject &reply)
{
	if (reply.value(QStringLiteral("ok")).toBool()) {
		m_qualityTag = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("tag")).toString();
		return;
	}
	m_qualityRunning = false;
	m_quality.insert(kError, reply.value(kError).toString());
	m_quality.insert(kPhase, QStringLiteral("done"));
	emit qualityChanged();
}

void Diagnostics::onCallTestEvent(const QJsonObject &ev)
{
	if (m_qualityTag.isEmpty() || ev.value(QStringLiteral("tag")).toString() != m_qualityTag)
		return;
	// The event replaces the whole object, so the voice flag chosen at the start is saved and put
	// back.
	const QJsonValue voice = m_quality.value(kVoice);
	m_quality = ev;
	m_quality.remove(QStringLiteral("ev"));
	m_quality.insert(kVoice, voice);
	emit qualityChanged();
}

void Diagnostics::onQualityResult(const QJsonObject &ev)
{
	m_quality = ev;
	m_quality.remove(QStringLiteral("ev"));
	m_quality.insert(kPhase, QStringLiteral("done"));
	m_qualityRunning = false;
	emit qualityChanged();
}

void Diagnostics::stopQualityTest()
{
	if (m_core)
		m_core->sendCommand(QStringLiteral("diag.call_test_stop"));
}

void Diagnostics::startMic()
{
	// Each start begins a fresh judgement; a peak left from an earlier run would hide a microphone
	// that is silent now.
	m_micPeak = kRestLevel;
	m_micReadings = 0;
	m_micSilent = false;
	m_micError.clear();
	if (!m_core)
		return;
	m_core->sendCommand(QStringLiteral("diag.mic_start"), QJsonObject(), [this](const QJsonObject &reply) {
		m_micRunning = reply.value(QStringLiteral("ok")).toBool();
		if (!m_micRunning)
			m_micError = tr("The microphone can't be opened. Check the device in Audio.");
		emit micChanged();
	});
}

void Diagnostics::onMicLevel(const QJsonObject &ev)
{
	if (ev.contains(kError)) {
		m_micError = tr("The microphone stopped (%1).").arg(ev.value(kError).toVariant().toString());
		m_micRunning = false;
	} else {
		m_micLevel = ev.value(QStringLiteral("rms_db")).toDouble();
		// A reading without "peak_db" counts as -120 and so leaves the peak as it is.
		m_micPeak = qMax(m_micPeak, ev.value(QStringLiteral("peak_db")).toDouble(kRestLevel));
		m_micReadings++;
		// From the 30th reading on the verdict is renewed each time: a peak of -72 dB gives
		// silent, and a later reading of -40 lifts the peak above -60 and clears it.
		if (m_micReadings >= kSilentAfter)
			m_micSilent = m_micPeak < kSilentPeak;
	}
	emit micChanged();
}

void Diagnostics::stopMic()
{
	if (m_core)
		m_core->sendCommand(QStringLiteral("diag.mic_stop"));
	// The meter goes to rest at once, without waiting for the core's answer.
	m_micRunning = false;
	m_micLevel = kRestLevel;
	emit micChanged();
}

void Diagnostics::testSpeaker()
{
	if (m_core)
		m_core->sendCommand(QStringLiteral("diag.tone"),
				    {{QStringLiteral("target"), QStringLiteral("player")},
				     {QStringLiteral("seconds"), int(kToneSeconds)}});
}

void Diagnostics::testRing()
{
	// Differs from testSpeaker() only in the target, "alert" instead of "player".
	if (m_core)
		m_core->sendCommand(QStringLiteral("diag.tone"),
				    {{QStringLiteral("target"), QStringLiteral("alert")},
				     {QStringLiteral("seconds"), int(kToneSeconds)}});
}
