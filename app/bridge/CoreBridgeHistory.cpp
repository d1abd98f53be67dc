/**
 * @file CoreBridgeHistory.cpp  The call history: the local rows kept in
 * history.json, the missed-call count, and the server call log converted
 * into rows with outcome texts, clip labels and contact names
 */
#include "CoreBridge.h"
#include "HistoryMerge.h"
#include "bridge/Keys.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The 500-row cap counts finished calls only: saveLocalHistory writes the calls still up ahead of
// them, on top of the cap.
enum {
	HISTORY_FILE_ROWS = 500, /* rows kept in the file; the model keeps all   */
	CALLLOG_PAGE = 100,	 /* list limit added by every older page       */
	CALLLOG_MAX_LIMIT = 2000, /* the core answers 100 to any larger limit    */
};

using keys::kId;
using keys::kNumber;
const QString kDir = QStringLiteral("dir");
const QString kStarted = QStringLiteral("started");

QString historyFile()
{
	return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/history.json");
}

// Works on local rows and on server log entries alike, since both carry the direction under the
// same key. A missing or unknown direction reads as not incoming.
bool isIn(const QJsonObject &o)
{
	return o.value(kDir).toString() == QLatin1String("in");
}

}

// Closes the books on one call: it consumes the marks kept while the call was up, stores a local
// row, rebuilds the merged list when the server log is in use, then signals. The row is stored
// before callEnded goes out, so a listener already finds it in the history.
void CoreBridge::recordEndedCall(const QJsonObject &row)
{
	const QString call = row.value(QStringLiteral("call")).toString();
	// Tested apart from the value below, because value() gives 0 for a call that was never
	// established.
	const bool established = m_establishedAt.contains(call);
	const qint64 establishedAt = m_establishedAt.value(call);
	// remove() tells whether the mark was there and drops it in the same step, so it serves one
	// ended call only.
	const bool wasDeclined = m_declinedCalls.remove(call);
	const bool incoming = isIn(row);
	const bool unanswered = incoming && !established;

	const bool elsewhere = unanswered && row.value(QStringLiteral("elsewhere")).toBool();
	const bool declined = unanswered && wasDeclined;
	// Missed is what remains of the unanswered incoming calls once those taken elsewhere and those
	// declined here are set aside. Only these raise the counter below.
	const bool missed = unanswered && !elsewhere && !declined;

	// Milliseconds here, whole seconds in the row. A call established at 10500 and ended at 15400
	// gets started 10 and duration 4; one never established gets its end as start and duration 0.
	const qint64 end = now().toMSecsSinceEpoch();
	const QString number = stripSipScheme(row.value(QStringLiteral("peer")).toString());
	// Must come before saveLocalHistory, which writes the open calls too: the call would otherwise
	// be in the file both as open and as ended.
	m_openCalls.remove(call);
	const QJsonObject entry{
		{kId, QStringLiteral("%1:%2").arg(call).arg(end)},
		{QStringLiteral("call"), call},
		{kNumber, number},
		{QStringLiteral("name"), displayFor(number, row.value(QStringLiteral("peer_name")).toString())},
		{kDir, incoming ? QStringLiteral("in") : QStringLiteral("out")},
		{QStringLiteral("missed"), missed},
		{QStringLiteral("elsewhere"), elsewhere},
		{QStringLiteral("declined"), declined},
		{kStarted, double((established ? establishedAt : end) / 1000)},
		{QStringLiteral("duration"), established ? double((end - establishedAt) / 1000) : 0.0},
		{QStringLiteral("account"), row.value(QStringLiteral("account")).toString()},
		{QStringLiteral("did"), row.value(QStringLiteral("did")).toString()},
	};
	m_localHistory->upsert(entry, true);
	saveLocalHistory();
	// The list shown with the server log is a merge that includes the local rows, so it has to be
	// made again to contain this one.
	if (m_callLogEnabled)
		callLogToRows();

	// Voicemail calls and calls without a number are recorded like the others but not announced.
	if (!row.value(QStringLiteral("voicemail")).toBool() && !number.isEmpty())
		emit callEnded(entry.toVariantMap());
	if (missed) {
		m_missedCalls++;
		m_prefs->setValue(QStringLiteral("missed"), m_missedCalls);
		emit missedCallsChanged();
	}
}

// A call refused by do-not-disturb never goes through an established state, so its row is written
// at once, as missed and with no duration.
void CoreBridge::recordDndCall(const QJsonObject &ev)
{
	const QString number = stripSipScheme(ev.value(QStringLiteral("peer")).toString());
	// The event's time is in seconds, unlike the server log's "at", which callLogToRows divides by
	// 1000. Without it the current time stands in.
	const qint64 at = ev.contains(QStringLiteral("at")) ? qint64(ev.value(QStringLiteral("at")).toDouble())
							     : QDateTime::currentSecsSinceEpoch();
	// The id is built from time and number: a call from 204 at second 1700000000 becomes
	// "dnd:1700000000:204".
	m_localHistory->upsert({{kId, QStringLiteral("dnd:%1:%2").arg(at).arg(number)},
				/* the refused INVITE's, which the provider's log names */
				{QStringLiteral("call"), ev.value(QStringLiteral("sip_call_id")).toString()},
				{kNumber, number},
				{QStringLiteral("name"), displayFor(number, ev.value(QStringLiteral("peer_name")).toString())},
				{kDir, QStringLiteral("in")},
				{QStringLiteral("missed"), true},
				{QStringLiteral("dnd"), true},
				{kStarted, double(at)},
				{QStringLiteral("duration"), 0},
				{QStringLiteral("account"), ev.value(QStringLiteral("account")).toString()}},
			       true);
	saveLocalHistory();
	if (m_callLogEnabled)
		callLogToRows();
	m_missedCalls++;
	m_prefs->setValue(QStringLiteral("missed"), m_missedCalls);
	emit missedCallsChanged();
}

// Rewrites the whole file at each change. The data goes to a temporary file that replaces
// history.json only at commit(), so a failed write leaves the previous history in place.
void CoreBridge::saveLocalHistory()
{
	const QList<QJsonObject> &rows = m_localHistory->rows();
	QJsonArray out;
	/* The calls up now, first: a program that stops during a call leaves
	   their trace for the next start to complete. */
	QList<QJsonObject> open = m_openCalls.values();
	// Latest start first; values() does not promise that order.
	std::sort(open.begin(), open.end(), [](const QJsonObject &a, const QJsonObject &b) {
		return a.value(kStarted).toDouble() > b.value(kStarted).toDouble();
	});
	for (const QJsonObject &r : std::as_const(open))
		out.append(r);
	// With 2 calls up and 600 finished ones, the file gets 502 rows. Rows past the cap stay in the
	// model until the program ends.
	for (qsizetype i = 0; i < rows.size() && i < HISTORY_FILE_ROWS; i++)
		out.append(rows[i]);

	QSaveFile f(historyFile());
	if (!f.open(QIODevice::WriteOnly))
		return;
	/* Set on the temporary file, so the numbers are never readable by others. */
	f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
	if (f.write(QJsonDocument(out).toJson(QJsonDocument::Indented)) < 0) {
		f.cancelWriting();
		return;
	}
	if (!f.commit())
		writeLog(QStringLiteral("warn"), QStringLiteral("history.json could not be written"));
}

// Rebuilds every displayed row from the last server answer and the local rows. Outcome and clip
// texts are translated here, which is why a language change has to run it again.
void CoreBridge::callLogToRows()
{
	const QString device = m_callLogData.value(QStringLiteral("device")).toString();
	// An empty device id matches nothing; without that test, a clip that names no device would
	// pass for one of this computer's.
	const auto thisDevice = [&device](const QJsonObject &o) {
		return !device.isEmpty() && o.value(QStringLiteral("device")).toString() == device;
	};

	QList<QJsonObject> rows;
	for (const QJsonValue &v : m_callLogData.value(QStringLiteral("entries")).toArray()) {
		const QJsonObject e = v.toObject();
		const QString outcome = e.value(QStringLiteral("outcome")).toString();
		const bool incoming = isIn(e);

		QJsonArray clips;
		QJsonArray clipLabels;
		for (const QJsonValue &c : e.value(QStringLiteral("clips")).toArray()) {
			QJsonObject clip = c.toObject();
			const bool local = thisDevice(clip);
			clip.insert(QStringLiteral("local"), local);
			clips.append(clip);
			// Only clips held elsewhere get a label, so clipLabels can be shorter than clips and
			// the two must not be read by the same index.
			if (!local)
				clipLabels.append(tr("Clip on %1").arg(deviceText(clip)));
		}

		const QString number = stripSipScheme(e.value(kNumber).toString());
		// "at" is in milliseconds and is cut to whole seconds (1700000000999 gives 1700000000),
		// the unit of the local rows; "talk_s" is already in seconds.
		rows.append({
			{kId, e.value(kId).toString()},
			{QStringLiteral("call"), e.value(QStringLiteral("call")).toString()},
			{kNumber, number},
			{QStringLiteral("name"), displayFor(number, e.value(QStringLiteral("name")).toString())},
			{kDir, e.value(kDir).toString()},
			{QStringLiteral("missed"), incoming && outcome == QLatin1String("missed")},
			{QStringLiteral("elsewhere"), incoming && outcome == QLatin1String("elsewhere")},
			{kStarted, double(qint64(e.value(QStringLiteral("at")).toDouble()) / 1000)},
			{QStringLiteral("duration"), e.value(QStringLiteral("talk_s")).toDouble()},
			{QStringLiteral("account"), callLogAccount(e)},
			{QStringLiteral("did"), e.value(QStringLiteral("did")).toString()},
			{QStringLiteral("outcome"), outcomeText(e, device)},
			{QStringLiteral("queue"), e.value(QStringLiteral("queue")).toString()},
			{QStringLiteral("clips"), clips},
			{QStringLiteral("clipLabels"), clipLabels},
			{QStringLiteral("pending"), e.value(QStringLiteral("pending")).toBool()},
		});
	}

	/* The calls this computer saw stay listed until the provider lists them. */
	HistoryView view = mergeHistory(rows, m_callLogData.value(QStringLiteral("entries")).toArray(),
					m_localHistory->rows(), m_callLogData.value(QStringLiteral("older")).toBool());
	// Maps a server entry to the local rows it stands for. deleteHistory needs it, so it is
	// replaced along with the rows of the same merge.
	m_historyReplaced = std::move(view.replaced);
	m_serverCallLog->setItems(view.rows);
}

QString CoreBridge::deviceText(const QJsonObject &clip) const
{
	const QString kind = clip.value(QStringLiteral("kind")).toString();
	if (kind == QLatin1String("desk"))
		return tr("the desk phone");
	if (kind == QLatin1String("android"))
		return tr("Android");
	if (kind == QLatin1String("web"))
		return tr("the web");
	const QString name = clip.value(QStringLiteral("name")).toString();
	return name.isEmpty() ? tr("another device") : name;
}

// The incoming cases that can name who or what answered come first; the plain outcomes follow. An
// outcome not handled here gives an empty text.
QString CoreBridge::outcomeText(const QJsonObject &e, const QString &device) const
{
	const QString outcome = e.value(QStringLiteral("outcome")).toString();
	if (isIn(e) && outcome == QLatin1String("answered")) {
		const QJsonObject on = e.value(QStringLiteral("answered_on")).toObject();
		// This computer is recognised by its device id before the kind is looked at, so it is
		// named as such whatever its kind.
		if (!device.isEmpty() && on.value(QStringLiteral("device")).toString() == device)
			return tr("Answered on this computer");
		const QString kind = on.value(QStringLiteral("kind")).toString();
		if (kind == QLatin1String("desk"))
			return tr("Answered on the desk phone");
		if (kind == QLatin1String("android"))
			return tr("Answered on Android");
		if (kind == QLatin1String("web"))
			return tr("Answered on the web");
		const QString name = on.value(QStringLiteral("name")).toString();
		return name.isEmpty() ? tr("Answered") : tr("Answered on %1").arg(name);
	}
	if (isIn(e) && outcome == QLatin1String("elsewhere")) {
		const QString ext =
			e.value(QStringLiteral("answered_by")).toObject().value(QStringLiteral("extension")).toString();
		if (ext.isEmpty())
			return tr("Answered by someone else");
		// An extension found in the number index is shown with its name, as in "204 (Reception)";
		// otherwise the extension stands alone.
		const QString key = numberKey(ext);
		const QString name = key.isEmpty() ? QString() : m_numberIndex.value(key);
		return tr("Answered by %1").arg(name.isEmpty() ? ext : QStringLiteral("%1 (%2)").arg(ext, name));
	}
	if (outcome == QLatin1String("voicemail"))
		return tr("Voicemail");
	if (outcome == QLatin1String("forwarded"))
		return tr("Forwarded to %1").arg(e.value(QStringLiteral("forwarded_to")).toString());
	if (outcome == QLatin1String("declined"))
		return tr("Declined");
	if (outcome == QLatin1String("missed"))
		return tr("Missed");
	if (outcome == QLatin1String("answered") && e.value(kDir).toString() == QLatin1String("out"))
		return tr("Outgoing");
	if (outcome == QLatin1String("no_answer"))
		return tr("No answer");
	if (outcome == QLatin1String("busy"))
		return tr("Busy");
	if (outcome == QLatin1String("failed"))
		return tr("Failed");
	return QString();
}

// The account named by the entry wins. Failing that, the part of "as" after its last slash is
// compared with the address of each provisioned line: "x/204" looks for the line whose address
// without scheme is "204". No match gives an empty account.
QString CoreBridge::callLogAccount(const QJsonObject &e) const
{
	const QString account = e.value(QStringLiteral("account")).toString();
	const QString as = e.value(QStringLiteral("as")).toString();
	const qsizetype slash = as.lastIndexOf(QLatin1Char('/'));
	if (!account.isEmpty() || slash < 0)
		return account;
	const QString user = as.mid(slash + 1);
	for (const QJsonObject &line : m_accounts->rows()) {
		const QString id = line.value(kId).toString();
		if (id.startsWith(QLatin1String("prov:")) &&
		    stripSipScheme(line.value(QStringLiteral("aor")).toString()) == user)
			return id;
	}
	return QString();
}

// Asks for a longer list rather than a separate page: the limit goes from 100 to 200, and from
// 1950 to 2000, where it stays.
void CoreBridge::callLogMore()
{
	if (!m_callLogEnabled || !m_callLogOlder)
		return;
	/* The core reads a limit above its maximum as its default of 100. */
	m_callLogLimit = qMin<int>(m_callLogLimit + CALLLOG_PAGE, CALLLOG_MAX_LIMIT);
	sendCommand(QStringLiteral("calllog.more"));
	refreshCallLog();
}

void CoreBridge::deleteHistory(const QString &id)
{
	// Looked up before anything is removed, since the answer decides whether the server has to be
	// told.
	const bool local = m_localHistory->indexOfId(id) >= 0;
	if (m_callLogEnabled) {
		if (local) {
			m_localHistory->removeById(id);
			saveLocalHistory();
		} else {
			sendCommand(QStringLiteral("calllog.delete"), {{QStringLiteral("entry"), id}});
			/* The local rows of that call go too, or they would come back
			   in its place. */
			bool removed = false;
			// take() also forgets the link. The |= still calls removeById for each id after a
			// first success, which a short-circuiting || would not.
			for (const QString &localId : m_historyReplaced.take(id))
				removed |= m_localHistory->removeById(localId);
			if (removed)
				saveLocalHistory();
		}
		// The displayed row goes at once, without waiting for the server's answer.
		m_serverCallLog->removeById(id);
		return;
	}
	if (m_localHistory->removeById(id))
		saveLocalHistory();
}

void CoreBridge::clearHistory()
{
	m_localHistory->setItems(QList<QJsonObject>());
	// Calls still up are written again here: clearing drops the finished rows, not the trace of a
	// current call.
	saveLocalHistory();
	clearMissedCalls();
	if (m_callLogEnabled) {
		sendCommand(QStringLiteral("calllog.clear"));
		m_serverCallLog->setItems(QList<QJsonObject>());
	}
}

void CoreBridge::clearMissedCalls()
{
	// At zero, nothing is written and no signal is sent, so calling this repeatedly costs nothing.
	if (m_missedCalls == 0)
		return;
	m_missedCalls = 0;
	m_prefs->setValue(QStringLiteral("missed"), 0);
	emit missedCallsChanged();
}
