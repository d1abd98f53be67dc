/**
 * @file CoreBridgeLists.cpp  Orderings, search match and number keys of list rows
 */
#include "CoreBridge.h"

#include <algorithm>

namespace {

// A missing value, or one that is not a JSON number, counts as 0. Even the string "1700" gives 0,
// so under newest-first order such a row falls behind each row with a positive time.
double timeOf(const QJsonObject &row, const QString &key)
{
	const QJsonValue v = row.value(key);
	return v.isDouble() ? v.toDouble() : 0.0;
}

/* The digits 0-9 of a search text, in order. */
QString searchDigits(const QString &text)
{
	// Only ASCII digits are kept, so "(514) 555" becomes "514555". That finds a peer only if it
	// holds those digits in one unbroken run.
	QString digits;
	for (const QChar c : text) {
		if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
			digits.append(c);
	}
	return digits;
}

/* A conversation row matches by its folded name, or by its peer holding the
 * search text's digits when there are at least three of them. */
bool rowMatches(const QJsonObject &row, const QString &folded, const QString &digits)
{
	// An empty folded text is contained in any name, so an empty search matches each row here.
	if (CoreBridge::foldForConversationSearch(row.value(QStringLiteral("name")).toString()).contains(folded))
		return true;
	// With fewer than three digits the peer is not tried: "anna 12" leaves "12" and can match by
	// name only.
	return digits.size() >= 3 && row.value(QStringLiteral("peer")).toString().contains(digits);
}

// Favorites come first, then names in locale order. Equal rows must compare false both ways,
// because std::sort needs a strict ordering; hence the "< 0".
bool contactBefore(const QJsonObject &a, const QJsonObject &b)
{
	const QJsonValue fa = a.value(QStringLiteral("favorite"));
	const QJsonValue fb = b.value(QStringLiteral("favorite"));
	// Only a JSON true makes a favorite; a missing value, a 1 or a "true" string does not.
	const bool favA = fa.isBool() && fa.toBool();
	const bool favB = fb.isBool() && fb.toBool();
	if (favA != favB)
		return favA;
	const QJsonValue na = a.value(QStringLiteral("name"));
	const QJsonValue nb = b.value(QStringLiteral("name"));
	return QString::localeAwareCompare(na.isString() ? na.toString() : QString(),
					   nb.isString() ? nb.toString() : QString()) < 0;
}

}

// Key of the spam lookups, not interchangeable with numberKey(): this one adds a leading 1 to ten
// digits, while the other cuts down to ten. "514-555-0100" and "+1 514 555 0100" both give
// "15145550100".
QString CoreBridge::spamNumberKey(const QString &number)
{
	QString digits;
	for (const QChar c : number) {
		if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
			digits.append(c);
	}
	if (digits.size() == 10)
		digits.prepend(QLatin1Char('1'));
	return digits;
}

// Keeps the last ten of the dialable digits, so "15145550100" and "5145550100" share the key
// "5145550100". Shorter results stay whole, and an empty key means there is nothing to compare,
// which callers must check first.
QString CoreBridge::numberKey(const QString &number)
{
	const QString dialable = dialableDigits(number);
	return dialable.size() > 10 ? dialable.right(10) : dialable;
}

QString CoreBridge::personKey(const QString &number)
{
	const QString key = numberKey(number);
	if (!key.isEmpty())
		return key;
	/* Callers known by a name on the SIP server have no digits to compare;
	   the "@" keeps their keys apart from any number's. */
	const QString name = stripSipScheme(number.trimmed()).trimmed().toLower();
	return name.isEmpty() ? QString() : QLatin1Char('@') + name;
}

// Decomposing splits an accented letter into its base and a combining mark, and dropping the mark
// leaves the base: "Élodie" becomes "elodie". Names and search text must both pass through here to
// compare equal.
QString CoreBridge::foldForConversationSearch(const QString &text)
{
	const QString decomposed = text.normalized(QString::NormalizationForm_D);
	QString out;
	out.reserve(decomposed.size());
	for (const QChar c : decomposed) {
		if (c.category() == QChar::Mark_NonSpacing)
			continue;
		out.append(c.toLower());
	}
	return out;
}

bool CoreBridge::conversationMatches(const QJsonObject &row, const QString &search)
{
	return rowMatches(row, foldForConversationSearch(search), searchDigits(search));
}

void CoreBridge::sortContactRows(QList<QJsonObject> &rows)
{
	std::sort(rows.begin(), rows.end(), contactBefore);
}

// Ties on the key keep their incoming order only when stable is true; otherwise their order is
// unspecified.
void CoreBridge::sortNewestFirst(QList<QJsonObject> &rows, const QString &key, bool stable)
{
	const auto newer = [&key](const QJsonObject &a, const QJsonObject &b) { return timeOf(a, key) > timeOf(b, key); };
	if (stable)
		std::stable_sort(rows.begin(), rows.end(), newer);
	else
		std::sort(rows.begin(), rows.end(), newer);
}

// Unlike timeOf(), this goes through QVariant, so a time held as numeric text counts too. A value
// that does not convert sorts as 0.
void CoreBridge::sortClipsNewestFirst(QVariantList &clips)
{
	const auto at = [](const QVariant &clip) {
		const QVariant v = clip.toMap().value(QStringLiteral("at"));
		bool ok = false;
		const double d = v.toDouble(&ok);
		return ok ? d : 0.0;
	};
	std::sort(clips.begin(), clips.end(), [&at](const QVariant &a, const QVariant &b) { return at(a) > at(b); });
}

void CoreBridge::setContactRows(const QList<QJsonObject> &contacts, const QList<QJsonObject> &directory)
{
	// Both lists are stored first, since rebuildContactIndex() builds from these members.
	m_contactRows = contacts;
	m_directoryRows = directory;
	rebuildContactIndex();
}

void CoreBridge::rebuildContactIndex()
{
	// The result passes the same generation check as any other build, so it is shown only if it is
	// newer than the current one.
	applyContactBuild(m_listWorker->buildNow(m_contactRows, m_directoryRows));
}

void CoreBridge::applyContactBuild(const std::shared_ptr<ContactBuild> &build)
{
	/* an older build finished after a newer one was shown */
	if (build->generation <= m_contactsGeneration)
		return;
	/* What this build replaces is freed on the builder's thread: freeing
	 * thousands of rows made there costs the GUI thread more than the
	 * swap itself. */
	struct Replaced
	{
		QList<QJsonObject> contactRows, directoryRows, shown;
		QHash<QString, QString> numberIndex;
		QHash<QString, int> personIndex;
	};
	auto old = std::make_shared<Replaced>();
	old->contactRows.swap(m_contactRows);
	old->directoryRows.swap(m_directoryRows);
	old->numberIndex.swap(m_numberIndex);
	old->personIndex.swap(m_personIndex);
	// Taken before setItems() replaces the rows: this shared copy keeps the old ones alive until
	// they are handed to the worker.
	old->shown = m_contacts->rows();

	// The splice applies only to the list the build started from. If it was based on generation 4
	// and 5 is already shown, the full rows are set instead. The test has to come before
	// m_contactsGeneration is overwritten below.
	if (build->base == m_contactsGeneration)
		m_contacts->setItems(build->rows, build->splice);
	else
		m_contacts->setItems(build->rows);
	m_contactsGeneration = build->generation;
	m_contactRows = build->contactRows;
	m_directoryRows = build->directoryRows;
	m_numberIndex = build->numberIndex;
	m_personIndex = build->personIndex;
	// Moving gives up this function's own reference, so the old data is not released when it
	// returns.
	m_listWorker->discard(std::move(old));
	if (!build->logLine.isEmpty())
		writeLogRedacted(QStringLiteral("event"), build->logLine);
	if (m_callLogEnabled)
		callLogToRows();
	// hasContact() reads the number index, and the memo answers depend on it, so this signal must
	// follow the index replacement.
	emit memoChanged();
	if (build->directoryChanged) {
		m_directoryName = build->directoryName;
		emit directoryChanged();
	}
	if (build->rows.size() >= 1000)
		m_trimTimer.start();
}

bool CoreBridge::hasContact(const QString &number) const
{
	const QString key = numberKey(number);
	// A number absent from the index yields an empty string, so it counts as no contact, just like
	// an empty entry.
	return !key.isEmpty() && !m_numberIndex.value(key).isEmpty();
}

void CoreBridge::setConversationRows(const QList<QJsonObject> &chatRows, const QList<QJsonObject> &smsRows)
{
	m_chatRows = chatRows;
	m_smsRows = smsRows;
	rebuildConversations();
}

// An empty m_smsShown shows chats and texts, "chats" shows chats alone, and any other value shows
// only the texts whose "as" equals it. A non-empty m_chatFilter leaves the texts out.
void CoreBridge::rebuildConversations()
{
	QList<QJsonObject> rows;
	const bool chatsOnly = m_smsShown == QLatin1String("chats");
	if (m_smsShown.isEmpty() || chatsOnly)
		rows = m_chatRows;
	if (m_chatFilter.isEmpty() && !chatsOnly) {
		for (const QJsonObject &r : m_smsRows) {
			if (m_smsShown.isEmpty() || r.value(QStringLiteral("as")).toString() == m_smsShown)
				rows.append(r);
		}
	}
	if (!m_messageSearch.isEmpty()) {
		/* Fold the search text once, not once per row. */
		const QString folded = foldForConversationSearch(m_messageSearch);
		const QString digits = searchDigits(m_messageSearch);
		// Works on the local list, so m_chatRows and m_smsRows stay complete for the next rebuild
		// with another search.
		rows.erase(std::remove_if(rows.begin(), rows.end(),
					  [&](const QJsonObject &r) { return !rowMatches(r, folded, digits); }),
			   rows.end());
	}
	// The stable sort keeps a chat ahead of a text with the same "last_at", because chats were put
	// in first.
	sortNewestFirst(rows, QStringLiteral("last_at"), true);
	m_conversations->setItems(rows);
}
