/**
 * @file CoreBridgeActions.cpp  What the interface, the global keys and the
 * headsets do to calls: answer, decline, hang up, hold, mute, transfer, touch
 * tones, conferences, voicemail, feature codes, calling back from another
 * line, unmuting the system microphone and marking a call's audio as poor
 *
 * Each action sends one core command; the calls list follows later through
 * the core's "call.state" events. GUI thread only.
 */
#include "CoreBridge.h"
#include "bridge/Keys.h"

#include <QTimer>

namespace {

using keys::kCall;

bool okOf(const QJsonObject &res)
{
	return res.value(QStringLiteral("ok")).toBool();
}

QString errorOf(const QJsonObject &res)
{
	return res.value(QStringLiteral("error")).toString();
}

/* The hold refresh runs again this long after the command was sent [ms]:
 * the core may learn the far end's answer to the re-INVITE only later. */
constexpr int kHoldRefreshMs = 600;
/* The pause between hanging up and calling back [ms]. */
constexpr int kCallBackDelayMs = 400;

}

void CoreBridge::answer(const QString &call)
{
	sendCommand(QStringLiteral("call.answer"), QJsonObject{{kCall, call}});
}

void CoreBridge::decline(const QString &call)
{
	/* Remembered so that the history counts it as declined, not missed. */
	m_declinedCalls.insert(call);
	sendCommand(QStringLiteral("call.hangup"), QJsonObject{{kCall, call}, {QStringLiteral("code"), 486}});
}

void CoreBridge::hangup(const QString &call)
{
	sendCommand(QStringLiteral("call.hangup"), QJsonObject{{kCall, call}});
}

void CoreBridge::setHold(const QString &call, bool hold)
{
	sendCommand(QStringLiteral("call.hold"), QJsonObject{{kCall, call}, {QStringLiteral("hold"), hold}},
		    [this](const QJsonObject &) { refreshCalls(); });
	QTimer::singleShot(kHoldRefreshMs, this, [this] { refreshCalls(); });
}

void CoreBridge::setMute(const QString &call, bool mute)
{
	sendCommand(QStringLiteral("call.mute"), QJsonObject{{kCall, call}, {QStringLiteral("mute"), mute}},
		    [this, call, mute](const QJsonObject &res) {
			    if (okOf(res))
				    m_calls->upsert({{kCall, call}, {QStringLiteral("muted"), mute}});
		    });
}

void CoreBridge::unmuteMic()
{
	const QString name = m_mic.value(QStringLiteral("name")).toString();
	if (name.isEmpty())
		return;
	sendCommand(QStringLiteral("audio.unmute"), QJsonObject{{QStringLiteral("name"), name}},
		    [this](const QJsonObject &res) {
			    if (!okOf(res))
				    showNotice(tr("The system didn't let Orvane Kiv unmute the microphone. Use the mute key "
						   "on the keyboard or the headset, or the system's sound settings."));
		    });
}

void CoreBridge::sendDtmf(const QString &call, const QString &digits)
{
	sendCommand(QStringLiteral("call.dtmf"), QJsonObject{{kCall, call}, {QStringLiteral("digits"), digits}});
}

void CoreBridge::transfer(const QString &call, const QString &to)
{
	sendCommand(QStringLiteral("call.transfer"), QJsonObject{{kCall, call}, {QStringLiteral("to"), to.trimmed()}},
		    [this](const QJsonObject &res) {
			    if (!okOf(res))
				    showNotice(tr("Transfer failed."));
		    });
}

/* A merge or add beyond what this computer mixes is refused and changes
 * nothing: the user is told why; other refusals leave the calls as shown. */
CoreBridge::ReplyHandler CoreBridge::conferenceReply()
{
	return [this](const QJsonObject &res) {
		if (errorOf(res) == QLatin1String("too_many_calls"))
			showNotice(tr("A conference on this computer holds at most 16 calls."));
	};
}

void CoreBridge::mergeCalls()
{
	sendCommand(QStringLiteral("conference.merge"), QJsonObject(), conferenceReply());
}

void CoreBridge::addToConference(const QString &call)
{
	sendCommand(QStringLiteral("conference.add"), QJsonObject{{kCall, call}}, conferenceReply());
}

void CoreBridge::splitCall(const QString &call)
{
	sendCommand(QStringLiteral("conference.split"), QJsonObject{{kCall, call}});
}

void CoreBridge::endConference()
{
	sendCommand(QStringLiteral("conference.end"));
}

void CoreBridge::removeParticipant(const QString &id)
{
	sendCommand(QStringLiteral("conference.remove"), QJsonObject{{QStringLiteral("participant"), id}},
		    [this](const QJsonObject &res) {
			    if (!okOf(res))
				    showNotice(tr("Could not remove that person."));
		    });
}

void CoreBridge::callVoicemail(const QString &account)
{
	QJsonObject params;
	if (!account.isEmpty())
		params.insert(QStringLiteral("account"), account);
	sendCommand(QStringLiteral("voicemail.call"), params, [this](const QJsonObject &res) {
		if (okOf(res))
			return;
		if (errorOf(res) == QLatin1String("no_account"))
			showNotice(tr("No line is connected."));
		else
			showNotice(tr("Voicemail can't be called."));
	});
}

void CoreBridge::callBackFrom(const QString &call, const QString &number)
{
	const QString account = m_calls->objectById(call).value(QStringLiteral("account")).toString();
	sendCommand(QStringLiteral("call.hangup"), QJsonObject{{kCall, call}});
	QTimer::singleShot(kCallBackDelayMs, this, [this, number, account] { dial(number, account, QString()); });
}

void CoreBridge::takeCallHere(const QString &account)
{
	dial(QStringLiteral("*11"), account, QString());
}

void CoreBridge::featureCode(const QString &code)
{
	dial(code, QString(), QString());
}

void CoreBridge::reportAudio(const QString &call)
{
	const QJsonObject row = m_calls->objectById(call);
	if (row.isEmpty() || m_audioReports.contains(call))
		return;
	m_audioReports.insert(call, QStringLiteral("call with %1 at %2")
					    .arg(row.value(QStringLiteral("peer")).toString(),
						 now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
	emit audioReportsChanged();
}

QString CoreBridge::elsewhereDeviceLabel(const QVariantMap &device) const
{
	return deviceText(QJsonObject::fromVariantMap(device));
}
