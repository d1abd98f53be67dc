/**
 * @file CoreBridgeMemo.cpp  Voice clips and notes of numbers that belong to
 * nobody yet, spam marks, and the place labels of numbers
 */
#include "CoreBridge.h"
#include "bridge/Keys.h"

#include <QTimer>

namespace {

using keys::kNumber;
const QString kClips = QStringLiteral("clips");
const QString kDismissed = QStringLiteral("memo/dismissed");

enum {
	MEMO_MIN_DIGITS = 7,	 /* shorter numbers are extensions and codes */
	SPAM_MIN_KEY = 7,	 /* shorter keys are never spam              */
	SPAM_REPORTABLE_KEY = 10,
};

}

// Both settings must be on, and each counts as off until it is set.
bool CoreBridge::memoEnabled() const
{
	return setting(QStringLiteral("calls.memo_allowed"), false).toBool() &&
	       setting(QStringLiteral("calls.memo_record"), false).toBool();
}

// Needs at least seven dialable digits and no matching contact; "5550100" qualifies, "555010" does
// not.
bool CoreBridge::memoUnknown(const QString &number) const
{
	return dialableDigits(number).size() >= MEMO_MIN_DIGITS && !hasContact(number);
}

// Returns the first clip in stored order whose number has the same key, or an empty map.
QVariantMap CoreBridge::memoClipFor(const QString &number) const
{
	const QString key = numberKey(number);
	if (key.isEmpty())
		return {};
	for (const QVariant &c : m_memo.value(kClips).toList()) {
		const QVariantMap clip = c.toMap();
		if (numberKey(clip.value(kNumber).toString()) == key)
			return clip;
	}
	return {};
}

// Tries the clip id named by the server's row first, then the call id. The call id comes from the
// history id for local rows and from the row itself for unconfirmed server rows.
QVariantMap CoreBridge::memoClipOfCall(const QString &historyId) const
{
	/* A call that do-not-disturb held back never had audio. */
	if (historyId.startsWith(QLatin1String("dnd:")))
		return {};
	const QVariantList clips = m_memo.value(kClips).toList();
	// The part before the first colon: "abc:2" gives "abc", and an id without a colon is used
	// whole.
	QString call = historyId.section(QLatin1Char(':'), 0, 0);

	// Only an id that the local history does not hold is looked up in the server's log; for the
	// others the call id cut out above stands.
	if (m_callLogEnabled && m_localHistory->indexOfId(historyId) < 0) {
		const QJsonObject row = m_serverCallLog->objectById(historyId);
		QString clipId;
		// If several entries are marked local, the last one wins.
		for (const QJsonValue &v : row.value(kClips).toArray()) {
			if (v.toObject().value(QStringLiteral("local")).toBool())
				clipId = v.toObject().value(QStringLiteral("clip")).toString();
		}
		if (!clipId.isEmpty()) {
			for (const QVariant &c : clips) {
				if (c.toMap().value(QStringLiteral("id")).toString() == clipId)
					return c.toMap();
			}
		}
		/* A row the provider has not confirmed yet still names the call. */
		if (!row.value(QStringLiteral("pending")).toBool())
			return {};
		call = row.value(QStringLiteral("call")).toString();
	}
	// Without this check an empty call id would equal the missing "call" of an unrelated clip and
	// return that clip.
	if (call.isEmpty())
		return {};
	for (const QVariant &c : clips) {
		if (c.toMap().value(QStringLiteral("call")).toString() == call)
			return c.toMap();
	}
	return {};
}

// Compares by personKey(), so callers known only by a SIP name can have notes too. The notes are
// stored under the number as written, so each key has to be converted in turn.
QString CoreBridge::memoNoteFor(const QString &number) const
{
	const QString key = personKey(number);
	if (key.isEmpty())
		return QString();
	const QVariantMap notes = m_memo.value(QStringLiteral("notes")).toMap();
	for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
		if (personKey(it.key()) == key)
			return it.value().toString();
	}
	return QString();
}

QStringList CoreBridge::memoToSave() const
{
	// Dismissed numbers are stored as written and reduced to keys here, so a dismissal covers
	// other spellings with the same last ten digits.
	QSet<QString> dismissed;
	for (const QString &n : m_prefs->value(kDismissed).toStringList())
		dismissed.insert(numberKey(n));

	QStringList out;
	QSet<QString> seen;
	// Keeps the first spelling met for each key, in the order history, clips, notes. A number is
	// left out if it has no key, is already listed, is too short, belongs to a contact or was
	// dismissed.
	const auto add = [&](const QString &number) {
		const QString key = numberKey(number);
		if (key.isEmpty() || seen.contains(key) || !memoUnknown(number) || dismissed.contains(key))
			return;
		out.append(number);
		seen.insert(key);
	};
	for (const QJsonObject &row : history()->rows()) {
		/* A call that only rang says nothing about who it was. */
		if (row.value(QStringLiteral("duration")).toDouble() > 0 || !row.value(QStringLiteral("missed")).toBool())
			add(row.value(kNumber).toString());
	}
	for (const QVariant &c : m_memo.value(kClips).toList())
		add(c.toMap().value(kNumber).toString());
	// A note kept under a SIP name without digits has an empty numberKey(), so add() drops it.
	const QVariantMap notes = m_memo.value(QStringLiteral("notes")).toMap();
	for (auto it = notes.cbegin(); it != notes.cend(); ++it)
		add(it.key());
	return out;
}

void CoreBridge::memoDismiss(const QString &number)
{
	QStringList list = m_prefs->value(kDismissed).toStringList();
	list.append(number);
	m_prefs->setValue(kDismissed, list);
	// memoToSave() reads the stored list afresh, so the signal goes out only after the new list is
	// set.
	emit memoChanged();
}

void CoreBridge::setMemoNote(const QString &number, const QString &text)
{
	const QString t = text.trimmed();
	// Surrounding blanks do not count as a change. Clearing an existing note does, and sends an
	// empty text; blank text for a number without a note sends nothing.
	if (t == memoNoteFor(number).trimmed())
		return;
	sendCommand(QStringLiteral("memo.note"), {{kNumber, number}, {QStringLiteral("text"), t}});
}

void CoreBridge::playMemo(const QString &clip, const QString &voices)
{
	// An empty choice means "both". It is stored and announced before the command goes out,
	// without waiting for the answer.
	m_memoVoices = voices.isEmpty() ? QStringLiteral("both") : voices;
	emit memoPlayingChanged();
	sendCommand(QStringLiteral("memo.play"), {{QStringLiteral("clip"), clip}, {QStringLiteral("voices"), m_memoVoices}},
		    [this](const QJsonObject &res) {
			    if (!res.value(QStringLiteral("ok")).toBool())
				    showNotice(tr("This recording can't be played."));
		    });
}

void CoreBridge::stopMemo()
{
	sendCommand(QStringLiteral("memo.stop"));
}

void CoreBridge::deleteMemo(const QString &clip)
{
	sendCommand(QStringLiteral("memo.delete"), {{QStringLiteral("clip"), clip}});
}

/* Spam marks */

QString CoreBridge::spamOf(const QString &number) const
{
	const QString key = spamNumberKey(number);
	// Keys under seven digits are rejected before either set is consulted, so a short extension
	// never shows as spam even if a set holds it.
	if (key.size() < SPAM_MIN_KEY)
		return QString();
	// The user's own mark takes precedence when a key is in both sets.
	if (m_spamMine.contains(key))
		return QStringLiteral("mine");
	if (m_spamConfirmed.contains(key))
		return QStringLiteral("confirmed");
	return QString();
}

bool CoreBridge::spamReportable(const QString &number) const
{
	// A ten-digit number passes, its key having eleven digits with the added 1; a seven-digit one
	// can show as spam but not be reported.
	return spamNumberKey(number).size() >= SPAM_REPORTABLE_KEY;
}

void CoreBridge::markSpam(const QString &number, const QString &note, const QString &clip)
{
	QJsonObject params{{kNumber, number},
			   {QStringLiteral("note"), note.trimmed()},
			   {QStringLiteral("app_version"), appVersion()},
			   {QStringLiteral("platform"), QStringLiteral("desktop")}};
	// History is matched by numberKey(), so a call with or without the leading 1 is found.
	const QString key = numberKey(number);
	for (const QJsonObject &row : history()->rows()) {
		// The empty-key test keeps a number without digits from matching history rows that have
		// none either.
		if (key.isEmpty() || numberKey(row.value(kNumber).toString()) != key)
			continue;
		// Anything other than "in" is sent as "out".
		params.insert(QStringLiteral("direction"), row.value(QStringLiteral("dir")).toString() == QLatin1String("in")
								   ? QStringLiteral("in")
								   : QStringLiteral("out"));
		// A field missing from the row is an undefined value, and inserting that into a
		// QJsonObject leaves the key out.
		params.insert(QStringLiteral("call_at"), row.value(QStringLiteral("started")));
		params.insert(QStringLiteral("duration"), row.value(QStringLiteral("duration")));
		const QString did = row.value(QStringLiteral("did")).toString();
		if (!did.isEmpty())
			params.insert(QStringLiteral("did"), did);
		// Only the first matching row describes the call, so the details of two calls are never
		// mixed.
		break;
	}
	if (!clip.isEmpty())
		params.insert(QStringLiteral("clip"), clip);
	sendCommand(QStringLiteral("spam.mark"), params);
}

void CoreBridge::unmarkSpam(const QString &number)
{
	sendCommand(QStringLiteral("spam.unmark"), {{kNumber, number}});
}

/* Place labels */

QString CoreBridge::placeOf(const QString &number)
{
	if (number.isEmpty())
		return QString();
	const auto it = m_placeLabels.constFind(number);
	// Testing for the entry rather than its text means a stored empty label also counts as an
	// answer and is not asked for again.
	if (it != m_placeLabels.constEnd())
		return *it;
	// The caller gets an empty string for now. A number asked for repeatedly while it waits is
	// queued once.
	if (!m_placesPending.contains(number))
		m_placesPending.append(number);
	/* Every number the bindings ask for in this pass goes out in one lookup. */
	schedulePlacesLookup(false);
	return QString();
}
