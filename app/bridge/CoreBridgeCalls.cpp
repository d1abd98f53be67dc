/**
 * @file CoreBridgeCalls.cpp  The call list and the ringing: rows from the
 * core's "call.state" events, the ring and call-waiting tones, the ended
 * call's 1500 ms, the calls up now kept in the local history, and the small
 * queries of the call pages
 */
#include "CoreBridge.h"

#include "JsonListModel.h"
#include "bridge/Keys.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <limits>

namespace {

using keys::kCall;
using keys::kState;

bool stateIs(const QJsonObject &row, const char *state)
{
	return row.value(kState).toString() == QLatin1String(state);
}

}

/*
 * An outage of a call's microphone or speaker ("call.audio_error") and its
 * end ("call.audio_restored"): the row says which device does not work
 * (`mic_failed`, `speaker_failed`) and which one came back and when
 * (`audio_back`, `audio_back_at`), for the call card. An error that names
 * no device means the call's audio could not start at all.
 */
void CoreBridge::onCallAudioDevice(const QString &name, const QJsonObject &ev)
{
	const QString call = ev.value(kCall).toString();
	const QString device = ev.value(QStringLiteral("device")).toString();
	const bool mic = device == QLatin1String("microphone");
	const bool speaker = device == QLatin1String("speaker");
	const QJsonObject row = m_calls->objectById(call);

	if (row.isEmpty() || stateIs(row, "ended"))
		return;

	QJsonObject change{{kCall, call}};
	if (name == QLatin1String("call.audio_error")) {
		if (mic || !speaker)
			change.insert(QStringLiteral("mic_failed"), true);
		if (speaker || !mic)
			change.insert(QStringLiteral("speaker_failed"), true);
		change.insert(QStringLiteral("audio_back"), QString());
		change.insert(QStringLiteral("audio_back_at"), 0);
	} else if (mic || speaker) {
		change.insert(mic ? QStringLiteral("mic_failed") : QStringLiteral("speaker_failed"), false);
		change.insert(QStringLiteral("audio_back"), device);
		change.insert(QStringLiteral("audio_back_at"), double(QDateTime::currentMSecsSinceEpoch()));
	} else {
		return;
	}
	m_calls->upsert(change);
}

void CoreBridge::onCallState(const QJsonObject &ev)
{
	const QString id = ev.value(kCall).toString();
	const QString state = ev.value(kState).toString();
	if (id.isEmpty())
		return;
	QJsonObject row = ev;
	row.remove(QStringLiteral("ev"));
	row.insert(QStringLiteral("number"), stripSipScheme(ev.value(QStringLiteral("peer")).toString()));
	row.insert(QStringLiteral("display"), displayFor(ev.value(QStringLiteral("peer")).toString(),
							  ev.value(QStringLiteral("peer_name")).toString()));
	row.insert(QStringLiteral("voicemail"), isVoicemailCall(ev));

	if (state == QLatin1String("established") && !m_establishedAt.contains(id)) {
		const qint64 now = this->now().toMSecsSinceEpoch();
		m_establishedAt.insert(id, now);
		row.insert(QStringLiteral("established_at"), double(now));
		const QString number = row.value(QStringLiteral("number")).toString();
		/* One clip per call: an established call that comes back from hold
		 * keeps its first time and records nothing again. */
		if (memoEnabled() && memoUnknown(number) && !row.value(QStringLiteral("voicemail")).toBool())
			sendCommand(QStringLiteral("memo.capture"), {{kCall, id}, {QStringLiteral("number"), number}});
	}

	if (state != QLatin1String("ended")) {
		const bool isNew = m_calls->indexOfId(id) < 0;
		m_calls->upsert(row);
		recordOpenCall(row);
		refreshCalls();
		if (isNew && state == QLatin1String("incoming"))
			emit incomingCall(id);
		updateRinging();
		return;
	}

	/* An "ended" told again (the core repeats it after a reconnect, say)
	 * is the same end: no second history row, no second missed call. */
	if (m_endedIds.contains(id))
		return;
	m_endedIds.append(id);
	while (m_endedIds.size() > 64)
		m_endedIds.removeFirst();

	QJsonObject previous = m_calls->objectById(id);
	const int code = ev.value(QStringLiteral("code")).toInt();
	const QJsonObject line = m_accounts->objectById(ev.value(QStringLiteral("account")).toString());
	if (code == 403 && line.value(kState).toString() != QLatin1String("registered"))
		row.insert(QStringLiteral("reason"), QStringLiteral("line_down"));
	if (!m_establishedAt.contains(id) && ev.value(QStringLiteral("dir")).toString() == QLatin1String("out") &&
	    code >= 400 && code != 487)
		showNotice(endReason(code, row.value(QStringLiteral("reason")).toString()));
	for (auto it = row.constBegin(); it != row.constEnd(); ++it)
		previous.insert(it.key(), it.value());
	recordEndedCall(previous);
	callStatsSummary(id);
	m_establishedAt.remove(id);
	m_calls->upsert(row);
	QTimer::singleShot(1500, this, [this, id] { removeEndedCall(id); });
	updateRinging();
}

/*
 * A call is written to history.json when it starts, marked open, and its
 * row is replaced by the ended call's when it ends. A program that stops
 * before (a crash, a power cut, a kill) leaves the open row: the next start
 * completes it with what was known, who, which way, when it started and
 * whether it was answered, and says that the program stopped during it. How
 * long it lasted is not known, and is not made up.
 */
void CoreBridge::recordOpenCall(const QJsonObject &row)
{
	const QString call = row.value(QStringLiteral("call")).toString();
	if (call.isEmpty() || m_endedIds.contains(call))
		return;
	const bool established = m_establishedAt.contains(call);
	auto open = m_openCalls.find(call);
	if (open != m_openCalls.end()) {
		/* Written again only once answered: from then on the row knows it was. */
		if (!established || open->value(QStringLiteral("answered")).toBool())
			return;
		open->insert(QStringLiteral("answered"), true);
		open->insert(QStringLiteral("started"), double(m_establishedAt.value(call) / 1000));
		saveLocalHistory();
		return;
	}

	const qint64 begun = now().toMSecsSinceEpoch();
	const QString number = row.value(QStringLiteral("number")).toString();
	const qint64 started = established ? m_establishedAt.value(call) : begun;
	m_openCalls.insert(call, {
		{QStringLiteral("id"), QStringLiteral("%1:%2").arg(call).arg(begun)},
		{QStringLiteral("call"), call},
		{QStringLiteral("number"), number},
		{QStringLiteral("name"), displayFor(number, row.value(QStringLiteral("peer_name")).toString())},
		{QStringLiteral("dir"), row.value(QStringLiteral("dir")).toString() == QLatin1String("in")
						 ? QStringLiteral("in")
						 : QStringLiteral("out")},
		{QStringLiteral("missed"), false},
		{QStringLiteral("started"), double(started / 1000)},
		{QStringLiteral("duration"), 0},
		{QStringLiteral("account"), row.value(QStringLiteral("account")).toString()},
		{QStringLiteral("did"), row.value(QStringLiteral("did")).toString()},
		{QStringLiteral("answered"), established},
		{QStringLiteral("open"), true},
	});
	saveLocalHistory();
}

QList<QJsonObject> CoreBridge::completeOpenCalls(QList<QJsonObject> rows, bool *completed)
{
	*completed = false;
	for (QJsonObject &r : rows) {
		if (!r.value(QStringLiteral("open")).toBool())
			continue;
		r.remove(QStringLiteral("open"));
		r.insert(QStringLiteral("interrupted"), true);
		*completed = true;
	}
	return rows;
}

void CoreBridge::removeEndedCall(const QString &call)
{
	m_calls->removeById(call);
	m_callStats.remove(call);
	updateRinging();
	if (m_calls->count() == 0 && !m_audioReportLines.isEmpty()) {
		emit audioReportReady(m_audioReportLines.join(QStringLiteral("\n\n")));
		m_audioReportLines.clear();
	}
}

void CoreBridge::refreshCalls()
{
	sendCommand(QStringLiteral("call.list"), {}, [this](const QJsonObject &res) { onCallList(res); });
}

void CoreBridge::onCallList(const QJsonObject &res)
{
	const QJsonArray calls =
		res.value(QStringLiteral("data")).toObject().value(QStringLiteral("calls")).toArray();
	for (const QJsonValue &v : calls) {
		const QJsonObject c = v.toObject();
		const QString call = c.value(kCall).toString();
		if (m_calls->indexOfId(call) < 0)
			continue;
		QJsonObject row{{kCall, call}};
		for (const char *key : {"on_hold", "conference"}) {
			if (c.contains(QLatin1String(key)))
				row.insert(QLatin1String(key), c.value(QLatin1String(key)));
		}
		m_calls->upsert(row);
	}
}

void CoreBridge::updateRinging()
{
	bool inCall = false;
	bool incoming = false;
	bool active = false;
	for (const QJsonObject &r : m_calls->rows()) {
		const QString s = r.value(kState).toString();
		inCall |= s != QLatin1String("ended");
		incoming |= s == QLatin1String("incoming");
		active |= s == QLatin1String("established") || s == QLatin1String("early") || s == QLatin1String("outgoing");
	}
	if (inCall != m_inCall) {
		m_inCall = inCall;
		emit inCallChanged(inCall);
	}
	const bool waitTone = incoming && active && !dnd();
	if (waitTone != m_waitToneOn) {
		m_waitToneOn = waitTone;
		sendCommand(QStringLiteral("audio.wait_tone"), {{QStringLiteral("on"), waitTone}});
	}
	const bool ring = incoming && !active && ringtoneEnabled() && !dnd();
	if (ring != m_ringRequested) {
		m_ringRequested = ring;
		sendCommand(QStringLiteral("audio.ring"), ring ? QJsonObject{{QStringLiteral("file"), m_ringtonePath}}
							       : QJsonObject{{QStringLiteral("stop"), true}});
	}
}

QVariantMap CoreBridge::callElsewhere() const
{
	for (const QJsonObject &r : m_calls->rows()) {
		if (!stateIs(r, "ended"))
			return {};
	}
	for (const QJsonObject &account : m_accounts->rows()) {
		const QString id = account.value(QStringLiteral("id")).toString();
		const QVariantList dialogs = m_dialogStates.value(id);
		if (dialogs.isEmpty())
			continue;
		const QVariantMap d = dialogs.first().toMap();
		const QString remote = d.value(QStringLiteral("remote")).toString();
		const QString number = stripSipScheme(remote);
		const QString name = d.value(QStringLiteral("remote_name")).toString();
		/* The number as the history writes it; a name that only writes
		   a number is no name. The parentheses of "Name (number)"
		   would nest around "(514) 555-0142": the name and the number
		   are joined by a middle dot, as in the tray's balloons. */
		const QString pretty = prettyNumber(number);
		const QString label = !name.isEmpty() && !isNumberLike(name) && name != number
					      ? QStringLiteral("%1 \u00b7 %2").arg(name, pretty)
					      : pretty;
		return {{QStringLiteral("account"), id},
			{QStringLiteral("remote"), remote},
			{QStringLiteral("number"), number},
			{QStringLiteral("name"), name},
			{QStringLiteral("label"), label}};
	}
	return {};
}

QString CoreBridge::ringingCall() const
{
	for (const QJsonObject &r : m_calls->rows()) {
		if (stateIs(r, "incoming"))
			return r.value(kCall).toString();
	}
	return QString();
}

QString CoreBridge::answeredCall() const
{
	for (const QJsonObject &r : m_calls->rows()) {
		if (stateIs(r, "established") && !r.value(QStringLiteral("on_hold")).toBool())
			return r.value(kCall).toString();
	}
	return QString();
}

QString CoreBridge::endReason(int code, const QString &reason, const QString &lang) const
{
	Q_UNUSED(lang); /* read by QML bindings so that they follow the language */
	if (reason == QLatin1String("line_down"))
		return tr("Your line isn't connected yet. Try again in a moment.");
	switch (code) {
	case 0:
	case 200:
		return tr("Call ended");
	case 403:
		return tr("Call not allowed");
	case 404:
	case 484:
	case 604:
		return tr("Number not found");
	case 408:
		return tr("No answer");
	case 415:
	case 488:
		return tr("Incompatible phone");
	case 480:
		return tr("Not available");
	case 486:
	case 600:
		return tr("Busy");
	case 487:
		return tr("Cancelled");
	case 503:
		return tr("Service unavailable, try again");
	case 603:
		return tr("Declined");
	case 701:
		return tr("Call lost: no audio had come in for 30 seconds.");
	default:
		break;
	}
	if (code >= 500)
		return tr("Network or server problem (%1)").arg(code);
	if (code >= 400)
		return tr("Call failed (%1)").arg(code);
	return reason.isEmpty() ? tr("Call ended") : reason;
}

QString CoreBridge::displayFor(const QString &peer, const QString &peerName) const
{
	const QString n = stripSipScheme(peer);
	const QString key = numberKey(n);
	const QString name = key.isEmpty() ? QString() : m_numberIndex.value(key);
	if (!isNumberLike(name))
		return name;
	if (peerName.isEmpty() || isNumberLike(peerName))
		return name.isEmpty() ? n : name;
	return peerName;
}

QString CoreBridge::stripSipScheme(const QString &text)
{
	QString t = text;
	if (t.startsWith(QLatin1String("sip:")) || t.startsWith(QLatin1String("sips:")))
		t = t.mid(t.indexOf(QLatin1Char(':')) + 1);
	const qsizetype at = t.indexOf(QLatin1Char('@'), 1);
	return at > 0 ? t.left(at) : t;
}

bool CoreBridge::isNumberLike(const QString &text)
{
	static const QRegularExpression other(QStringLiteral("[^0-9+*#() .-]"));
	return !other.match(text).hasMatch();
}

QString CoreBridge::dialableDigits(const QString &text)
{
	QString out;
	for (const QChar c : text) {
		if (c.isDigit() || c == QLatin1Char('*') || c == QLatin1Char('#'))
			out.append(c);
	}
	return out;
}

bool CoreBridge::isVoicemailCall(const QJsonObject &call) const
{
	if (call.value(QStringLiteral("dir")).toString() != QLatin1String("out"))
		return false;
	const QString n = stripSipScheme(call.value(QStringLiteral("peer")).toString());
	QString mailbox = setting(QStringLiteral("voicemail.number")).toString();
	if (mailbox.isEmpty())
		mailbox = QStringLiteral("*98");
	return n == mailbox || n == QLatin1String("855") || n == QLatin1String("*98") ||
	       call.value(QStringLiteral("peer_name")).toString().compare(QLatin1String("Voice Mail"), Qt::CaseInsensitive) == 0;
}

void CoreBridge::callStatsSummary(const QString &call)
{
	if (!m_audioReports.contains(call))
		return;
	const QString description = m_audioReports.take(call);
	const qint64 since = m_establishedAt.value(call, -1);
	const qint64 seconds = since < 0 ? 0 : (now().toMSecsSinceEpoch() - since) / 1000;
	const QVariantList samples = m_callStats.value(call);
	const QString last = samples.isEmpty()
				     ? QStringLiteral("{}")
				     : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(samples.last().toMap()))
								 .toJson(QJsonDocument::Compact));
	const auto worst = [&samples](const char *member, bool highest) {
		bool any = false;
		double best = highest ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
		for (const QVariant &s : samples) {
			const QVariantMap m = s.toMap();
			if (!m.contains(QLatin1String(member)))
				continue;
			const double v = m.value(QLatin1String(member)).toDouble();
			best = highest ? qMax(best, v) : qMin(best, v);
			any = true;
		}
		return any ? QString::number(best, 'f', 1) : QStringLiteral("-");
	};
	const QString text =
		QStringLiteral("Poor audio reported by the user: %1, %2s\nworst MOS %3, loss %4 %, jitter %5 ms, RTT %6 ms, "
			       "buffer %7 ms\nlast: %8")
			.arg(description, QString::number(seconds), worst("mos", false), worst("loss_pct", true),
			     worst("rx_jitter_ms", true), worst("rtt_ms", true), worst("jb_delay_ms", true), last);
	m_audioReportLines.append(text);
	emit audioReportsChanged();
}
