/**
 * @file HistoryMerge.h  The provider's call log with the calls this computer
 *                       saw that the provider has not listed yet
 *
 * Any thread: a pure function over copies of the rows.
 */
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

/* The rows History shows while the provider's call log is on */
struct HistoryView
{
	QList<QJsonObject> rows;               // newest first
	QHash<QString, QStringList> replaced;  // server row id -> ids of the local rows it stands for
};

/**
 * Every local row stays in the view until the provider lists its call: a
 * local row and a server entry are the same call when the entry names the
 * row's SIP Call-ID (its `call` or one of its `sip_call_ids`); where one of
 * them carries no Call-ID, when they have the same number and direction and
 * the entry began from MatchBeforeS before the local row's `started` (the
 * answer or the end of the call, the refusal of a held-back one) to
 * MatchAfterS after it (two clocks apart). Each entry stands for one local
 * row at most. While the provider holds older entries than it listed, the
 * local rows older than its oldest listed one wait for those pages.
 *
 * @param serverRows The server entries converted to rows, in the entries' order
 * @param entries    The server entries as the core lists them (newest first)
 * @param localRows  The local history, newest first
 * @param older      The provider holds entries older than those listed
 * @return The server rows and the local rows not replaced, newest first
 */
HistoryView mergeHistory(const QList<QJsonObject> &serverRows, const QJsonArray &entries,
			 const QList<QJsonObject> &localRows, bool older);

/** @return The SIP Call-ID a local history row was recorded with, empty when it has none */
QString localRowCallId(const QJsonObject &row);

/* [s] a call rings or is set up this long at most before it is answered or ends */
constexpr int MatchBeforeS = 300;
/* [s] two clocks this far apart are the same */
constexpr int MatchAfterS = 5;
