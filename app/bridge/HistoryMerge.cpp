/**
 * @file HistoryMerge.cpp  The provider's call log with the calls this
 *                         computer saw that the provider has not listed yet
 */
#include "HistoryMerge.h"
#include "CoreBridge.h"
#include "bridge/Keys.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace {

using keys::kCall;
using keys::kId;
using keys::kNumber;

/* What one side of a comparison knows of a call */
struct MergeKeys
{
	QStringList callIds;   // SIP Call-IDs, empty when none is known
	QString person;        // the number's key
	QString dir;
	double started = 0;    // [s]
};

MergeKeys serverEntryKeys(const QJsonObject &entry, const QJsonObject &row)
{
	MergeKeys k;
	const QString call = entry.value(kCall).toString();
	if (!call.isEmpty())
		k.callIds.append(call);
	for (const QJsonValue &v : entry.value(QStringLiteral("sip_call_ids")).toArray()) {
		if (v.isString() && !v.toString().isEmpty())
			k.callIds.append(v.toString());
	}
	k.person = CoreBridge::personKey(row.value(kNumber).toString());
	k.dir = row.value(QStringLiteral("dir")).toString();
	k.started = row.value(QStringLiteral("started")).toDouble();
	return k;
}

MergeKeys localRowKeys(const QJsonObject &row)
{
	MergeKeys k;
	const QString call = localRowCallId(row);
	if (!call.isEmpty())
		k.callIds.append(call);
	k.person = CoreBridge::personKey(row.value(kNumber).toString());
	k.dir = row.value(QStringLiteral("dir")).toString();
	k.started = row.value(QStringLiteral("started")).toDouble();
	return k;
}

/* Same number, direction and time, for a pair where one side has no Call-ID */
bool sameCallByTime(const MergeKeys &local, const MergeKeys &server)
{
	return !local.person.isEmpty() && local.person == server.person && local.dir == server.dir &&
	       server.started >= local.started - MatchBeforeS && server.started <= local.started + MatchAfterS;
}

}

QString localRowCallId(const QJsonObject &row)
{
	const QString call = row.value(kCall).toString();
	if (!call.isEmpty())
		return call;
	/* Rows written before they kept the Call-ID: "<call id>:<end in ms>". */
	const QString id = row.value(kId).toString();
	const qsizetype colon = id.lastIndexOf(QLatin1Char(':'));
	if (colon <= 0 || id.startsWith(QLatin1String("dnd:")))
		return QString();
	bool digits = false;
	(void)QStringView(id).mid(colon + 1).toLongLong(&digits);
	return digits ? id.left(colon) : QString();
}

HistoryView mergeHistory(const QList<QJsonObject> &serverRows, const QJsonArray &entries,
			 const QList<QJsonObject> &localRows, bool older)
{
	HistoryView view;
	QList<MergeKeys> server;
	QHash<QString, qsizetype> byCallId;
	for (qsizetype i = 0; i < serverRows.size(); i++) {
		server.append(serverEntryKeys(entries.at(i).toObject(), serverRows[i]));
		for (const QString &id : std::as_const(server.last().callIds))
			byCallId.insert(id, i);
	}

	/* Each server entry stands for one local row at most: the one that
	   names its Call-ID, else the nearest in time. */
	QSet<qsizetype> used;
	QList<qsizetype> replacedBy(localRows.size(), -1);
	QList<MergeKeys> local;
	for (qsizetype j = 0; j < localRows.size(); j++) {
		local.append(localRowKeys(localRows[j]));
		for (const QString &id : std::as_const(local.last().callIds)) {
			const qsizetype i = byCallId.value(id, -1);
			if (i >= 0 && !used.contains(i)) {
				used.insert(i);
				replacedBy[j] = i;
				break;
			}
		}
	}
	for (qsizetype j = 0; j < localRows.size(); j++) {
		if (replacedBy[j] >= 0)
			continue;
		qsizetype best = -1;
		for (qsizetype i = 0; i < server.size(); i++) {
			if (used.contains(i) || (!local[j].callIds.isEmpty() && !server[i].callIds.isEmpty()) ||
			    !sameCallByTime(local[j], server[i]))
				continue;
			if (best < 0 || qAbs(server[i].started - local[j].started) < qAbs(server[best].started - local[j].started))
				best = i;
		}
		if (best >= 0) {
			used.insert(best);
			replacedBy[j] = best;
		}
	}

	double oldest = std::numeric_limits<double>::infinity();
	for (const MergeKeys &k : std::as_const(server))
		oldest = qMin(oldest, k.started);
	/* The local rows not listed yet, newest first, each at its time. */
	QList<qsizetype> kept;
	for (qsizetype j = 0; j < localRows.size(); j++) {
		if (replacedBy[j] >= 0) {
			view.replaced[serverRows[replacedBy[j]].value(kId).toString()].append(localRows[j].value(kId).toString());
			continue;
		}
		/* Older than the provider's oldest listed entry, with more on its
		   pages: the row comes with those pages or once they are all in. */
		if (older && !server.isEmpty() && local[j].started < oldest - MatchAfterS)
			continue;
		kept.append(j);
	}
	std::stable_sort(kept.begin(), kept.end(),
			 [&local](qsizetype a, qsizetype b) { return local[a].started > local[b].started; });

	qsizetype i = 0;
	for (const qsizetype j : std::as_const(kept)) {
		while (i < serverRows.size() && server[i].started >= local[j].started)
			view.rows.append(serverRows[i++]);
		view.rows.append(localRows[j]);
	}
	while (i < serverRows.size())
		view.rows.append(serverRows[i++]);
	return view;
}
