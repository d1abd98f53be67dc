/**
 * @file CoreBridgeNumbers.cpp  Number texts of the interface and the contact
 * search: normalised, pretty and pasted numbers, caller-name splitting and the
 * match of a contact row against a search text
 */
#include "CoreBridge.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Compares with '0' to '9' instead of using QChar::isDigit(), so digits of other scripts are
// dropped along with letters and signs. Text without such digits gives an empty string.
QString asciiDigits(const QString &text)
{
	QString out;
	for (const QChar c : text) {
		if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
			out.append(c);
	}
	return out;
}

/* Caller names that say nobody in particular; compared lower-cased, without trailing dots. */
const QSet<QString> &placeholderNames()
{
	// An entry has to be lower-case, with single blanks and no trailing dot, since
	// splitCallerName() brings the text into that form before the lookup; otherwise it would never
	// match.
	static const QSet<QString> names{
		QStringLiteral("wireless caller"), QStringLiteral("unknown"),	   QStringLiteral("unknown caller"),
		QStringLiteral("unknown name"),	   QStringLiteral("unavailable"),  QStringLiteral("private"),
		QStringLiteral("private caller"),  QStringLiteral("private number"), QStringLiteral("anonymous"),
		QStringLiteral("restricted"),	   QStringLiteral("blocked"),	   QStringLiteral("out of area"),
		QStringLiteral("toll free"),	   QStringLiteral("toll free call"), QStringLiteral("cell phone"),
		QStringLiteral("inconnu"),	   QStringLiteral("appel privé"),  QStringLiteral("privé"),
		QStringLiteral("confidentiel"),	   QStringLiteral("indisponible")};
	return names;
}

bool hasLetter(const QString &text, bool (*test)(const QChar &))
{
	return std::any_of(text.begin(), text.end(), [test](const QChar c) { return test(c); });
}

bool isLetter(const QChar &c) { return c.isLetter(); }
bool isLower(const QChar &c) { return c.isLower(); }
bool isUpper(const QChar &c) { return c.isUpper(); }

/* Jean-Luc O'Neil from jean-luc o'neil; a name that already holds a capital
 * (McDonald) only gets its first letter raised. */
QString capitalise(QString text)
{
	if (!hasLetter(text, isLetter))
		return text;
	// Reached with a capital when splitCallerName() found mixed case; a name all in capitals was
	// lower-cased before the call and takes the loop below.
	if (hasLetter(text, isUpper)) {
		for (QChar &c : text) {
			if (c.isLetter()) {
				c = c.toUpper();
				break;
			}
		}
		return text;
	}
	// A small letter is raised at the start or right after one of these, which covers both the
	// plain and the typographic apostrophe.
	static const QString starters = QStringLiteral(" -'\u2019.(");
	for (qsizetype i = 0; i < text.size(); i++) {
		if (text[i].isLower() && (i == 0 || starters.contains(text[i - 1])))
			text[i] = text[i].toUpper();
	}
	return text;
}

}

// Only text made up wholly of number characters is reduced to digits: "+1 (514) 555-0100" becomes
// "+15145550100". Anything else, such as a SIP address or "*97", comes back merely trimmed.
QString CoreBridge::normalizeNumber(const QString &text) const
{
	static const QRegularExpression numberish(QStringLiteral("^\\+?[0-9 ().\\-/]+$"));
	const QString t = text.trimmed();
	if (!numberish.match(t).hasMatch())
		return t;
	return (t.startsWith(QLatin1Char('+')) ? QStringLiteral("+") : QString()) + asciiDigits(t);
}

// "15145550100" has 11 digits and a leading 1, so it is cut to "5145550100" and shown as "(514)
// 555-0100". A number of another length is returned exactly as it was given, signs included.
QString CoreBridge::prettyNumber(const QString &number) const
{
	QString digits = asciiDigits(number);
	if (digits.size() == 11 && digits.startsWith(QLatin1Char('1')))
		digits.remove(0, 1);
	if (digits.size() != 10)
		return number;
	return QStringLiteral("(%1) %2-%3").arg(digits.left(3), digits.mid(3, 3), digits.right(4));
}

QString CoreBridge::nameOrNumber(const QString &text) const
{
	return isNumberLike(text) ? prettyNumber(text) : text;
}

// Picks the one number to dial out of free text, or returns an empty string if no run has at least
// two digits.
QString CoreBridge::pastedNumber(const QString &text) const
{
	// A run goes on over blanks and punctuation but ends at a letter or a comma, so "555-0100 ext
	// 12" gives two runs.
	static const QRegularExpression run(QStringLiteral("\\+?[0-9*#][0-9*#\\s().\\-/]*"));
	QString t = text.trimmed();
	if (t.startsWith(QLatin1String("tel:")) || t.startsWith(QLatin1String("sip:")))
		t.remove(0, 4);
	// Cutting at the "@" keeps the digits of a host name or address from being taken for a number.
	const qsizetype at = t.indexOf(QLatin1Char('@'));
	if (at >= 0)
		t.truncate(at);

	QString firstShort;
	QString chosen;
	auto it = run.globalMatch(t);
	while (it.hasNext()) {
		const QString m = it.next().captured();
		const qsizetype n = asciiDigits(m).size();
		// Seven digits pass for a full number and end the search. A shorter run is only
		// remembered: in "Ext 204, 514-555-0100" the 204 is noted first, then the longer number
		// wins. Alone, 204 would be returned.
		if (n >= 7) {
			chosen = m;
			break;
		}
		if (n >= 2 && firstShort.isEmpty())
			firstShort = m;
	}
	if (chosen.isEmpty())
		chosen = firstShort;
	if (chosen.isEmpty())
		return QString();
	return (chosen.startsWith(QLatin1Char('+')) ? QStringLiteral("+") : QString()) + dialableDigits(chosen).left(32);
}

// The list has two entries in every case, first name then last name, and newContact() relies on
// that. Both are empty for text without a letter and for a placeholder name.
QStringList CoreBridge::splitCallerName(const QString &text)
{
	const QStringList none{QString(), QString()};
	QString t = text.simplified();
	QString lower = t.toLower();
	while (lower.endsWith(QLatin1Char('.')))
		lower.chop(1);
	if (!hasLetter(t, isLetter) || placeholderNames().contains(lower))
		return none;

	// A name without any small letter is lowered first, so "JEAN TREMBLAY" becomes "Jean
	// Tremblay". Lowering a mixed name too would lose the inner capital of McDonald.
	t = hasLetter(t, isLower) ? capitalise(t) : capitalise(t.toLower());

	const qsizetype comma = t.indexOf(QLatin1Char(','));
	// "Tremblay, Marc" is turned round to Marc and Tremblay. With nothing after the comma, the
	// part before it is split at the blank like any other name.
	if (comma > 0) {
		const QString after = t.mid(comma + 1).trimmed();
		const QString before = t.left(comma).trimmed();
		if (!after.isEmpty())
			return {after, before};
		t = before;
	}
	// The first blank divides, so "Marc Van Houten" gives "Marc" and "Van Houten"; a single word
	// becomes the first name.
	const qsizetype blank = t.indexOf(QLatin1Char(' '));
	if (blank < 0)
		return {t, QString()};
	return {t.left(blank), t.mid(blank + 1)};
}

QVariantMap CoreBridge::newContact(const QString &number, const QString &name) const
{
	QVariantMap draft{{QStringLiteral("phones"),
			   QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("work")},
						    {QStringLiteral("number"), number}}}}};
	// A placeholder or a bare number as the name yields no parts, and the draft then holds no name
	// fields at all.
	const QStringList parts = splitCallerName(name);
	if (!parts.first().isEmpty()) {
		draft.insert(QStringLiteral("first_name"), parts.first());
		draft.insert(QStringLiteral("last_name"), parts.last());
	}
	return draft;
}

// Returns the number to show with the row, or nullopt for no match. That number can be an empty
// string for a row without one, so callers must test the optional and not the text.
std::optional<QString> CoreBridge::matchContact(const QJsonObject &row, const QString &query)
{
	const QString number = row.value(QStringLiteral("number")).toString();
	const QString q = query.trimmed();
	if (q.isEmpty())
		return number;

	// The blank between name and company keeps a search word from matching across the two. Every
	// word must occur, in any order: "acme marc" finds Marc of Acme.
	const QString haystack = foldForConversationSearch(row.value(QStringLiteral("name")).toString() +
							   QLatin1Char(' ') +
							   row.value(QStringLiteral("company")).toString());
	const QStringList words = foldForConversationSearch(q).split(QLatin1Char(' '), Qt::SkipEmptyParts);
	if (std::all_of(words.begin(), words.end(), [&haystack](const QString &w) { return haystack.contains(w); }))
		return number;

	static const QString numberChars = QStringLiteral(" +-().*#");
	// One character that belongs in no number, such as a letter, ends the search here, before the
	// text is reduced to what can be dialled.
	for (const QChar c : q) {
		if (!c.isDigit() && !numberChars.contains(c))
			return std::nullopt;
	}
	const QString wanted = dialableDigits(q);
	if (wanted.isEmpty())
		return std::nullopt;

	// Returns the number that matched, not the row's main one, so a search for part of a mobile
	// number offers that mobile number.
	for (const QString &n : numbersOf(row)) {
		if (dialableDigits(n).contains(wanted))
			return n;
	}
	return std::nullopt;
}

QStringList CoreBridge::numbersOf(const QJsonObject &row)
{
	QStringList numbers;
	for (const QJsonValue &n : row.value(QStringLiteral("numbers")).toArray())
		numbers.append(n.toString());
	const QString number = row.value(QStringLiteral("number")).toString();
	// The single "number" field only stands in when the list is empty, so it isn't added twice. A
	// row with neither gives an empty list.
	if (numbers.isEmpty() && !number.isEmpty())
		numbers.append(number);
	return numbers;
}
