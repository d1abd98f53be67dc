/**
 * @file CoreBridgeChatNames.cpp  Names and people of conversations: chat
 * address names, the own extensions, the mailbox a text is written from and
 * the details of the person in the open conversation
 */
#include "CoreBridge.h"

namespace {

/* The extension of a chat address: its last "/"-section. */
QString extensionOf(const QString &address)
{
	return address.section(QLatin1Char('/'), -1);
}

/* The company key: the first "/"-section without "ext:". */
QString companyOf(const QString &address)
{
	// "ext:acme/204" gives "acme". The four characters are cut without a check, so the address
	// must begin with "ext:".
	return address.section(QLatin1Char('/'), 0, 0).mid(4);
}

/* Decimal digits, without the leading "1" of an 11-digit number. */
QString peerKey(const QString &text)
{
	// "+1 (514) 555-0142" has 11 digits and becomes "5145550142", the same key as "514-555-0142".
	// Both sides of a comparison must go through here.
	QString digits;
	for (const QChar c : text) {
		if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
			digits.append(c);
	}
	if (digits.size() == 11 && digits.startsWith(QLatin1Char('1')))
		digits.remove(0, 1);
	return digits;
}

const QString kSeparator = QStringLiteral("  \u00b7  ");

}

// Empty when the text has no key or the index does not know it; callers then fall back to the
// number or extension.
QString CoreBridge::indexName(const QString &text) const
{
	const QString key = numberKey(text);
	return key.isEmpty() ? QString() : m_numberIndex.value(key);
}

// Within the own company the extension is looked up in the number index. An address of another
// company is named from the partner list instead, since the same extension may belong to somebody
// else there.
QString CoreBridge::chatName(const QString &address) const
{
	const QString ext = extensionOf(address);
	const QString company = companyOf(address);
	if (!m_chatAddress.isEmpty() && companyOf(m_chatAddress) != company) {
		for (const QVariant &p : m_chatPartners) {
			const QVariantMap partner = p.toMap();
			if (partner.value(QStringLiteral("company")).toString() != company)
				continue;
			const QString partnerName = partner.value(QStringLiteral("name")).toString();
			for (const QVariant &e : partner.value(QStringLiteral("entries")).toList()) {
				const QVariantMap entry = e.toMap();
				if (entry.value(QStringLiteral("address")).toString() == address)
					return entry.value(QStringLiteral("name")).toString() + kSeparator + partnerName;
			}
			// The partner is known but does not list this address: the extension stands for the
			// person.
			return ext + kSeparator + partnerName;
		}
		return ext + kSeparator + company;
	}
	const QString known = indexName(ext);
	return known.isEmpty() ? ext : known;
}

QVariantList CoreBridge::chatMine() const
{
	QVariantList out;
	for (const QString &address : m_chatMineList) {
		const QString ext = extensionOf(address);
		out.append(QVariantMap{{QStringLiteral("address"), address},
				       {QStringLiteral("ext"), ext},
				       {QStringLiteral("name"), indexName(ext)}});
	}
	return out;
}

// The mailbox of a real text conversation is part of its id: "sms:15145550100/15145550142" gives
// "15145550100". For a placeholder it is the mailbox chosen when it was opened, else the first one
// that can send. Chats give an empty string.
QString CoreBridge::chatOpenFrom() const
{
	if (m_chatOpen.startsWith(QLatin1String("sms:")))
		return m_chatOpen.section(QLatin1Char('/'), 0, 0).mid(4);
	if (!m_chatOpen.startsWith(QLatin1String("smsnew:")))
		return QString();
	if (!m_smsNewFrom.isEmpty())
		return m_smsNewFrom;
	for (const QVariant &b : m_smsBoxes) {
		const QVariantMap box = b.toMap();
		if (box.value(QStringLiteral("can_send")).toBool())
			return box.value(QStringLiteral("did")).toString();
	}
	return QString();
}

QVariantMap CoreBridge::chatPeerDetails() const
{
	if (m_chatOpen.isEmpty())
		return QVariantMap();
	const bool sms = m_chatOpen.startsWith(QLatin1String("sms"));
	QString number;
	if (m_chatOpenPeer.startsWith(QLatin1String("ext:")))
		number = extensionOf(m_chatOpenPeer);
	else if (sms)
		number = peerKey(m_chatOpenPeer);
	else
		return QVariantMap(); /* a group: no single person */

	QVariantMap details{{QStringLiteral("number"), number},
			    {QStringLiteral("pretty"), sms ? prettyNumber(m_chatOpenPeer) : number},
			    {QStringLiteral("name"), m_chatOpenName}};

	/* An empty key matches nobody. */
	const QString key = peerKey(number);
	// Contacts or calls whose number holds no digits also have an empty key and would all match,
	// so the search ends here with an empty call list.
	if (key.isEmpty()) {
		details.insert(QStringLiteral("calls"), QVariantList());
		return details;
	}
	bool found = false;
	for (const QJsonObject &row : m_contacts->rows()) {
		for (const QString &n : numbersOf(row)) {
			if (peerKey(n) != key)
				continue;
			if (row.contains(QStringLiteral("contact")))
				details.insert(QStringLiteral("contact"), row.value(QStringLiteral("contact")).toVariant());
			// The contact's name replaces the one the conversation was opened with.
			details.insert(QStringLiteral("name"), row.value(QStringLiteral("name")).toString());
			found = true;
			break;
		}
		// The break above leaves only the numbers of one contact; this one ends the search at the
		// first contact that matches.
		if (found)
			break;
	}

	QVariantList calls;
	for (const QJsonObject &row : history()->rows()) {
		// At most ten calls, in the order of the history rows; the test comes first so that the
		// walk stops once the list is full.
		if (calls.size() >= 10)
			break;
		if (peerKey(row.value(QStringLiteral("number")).toString()) == key)
			calls.append(row.toVariantMap());
	}
	details.insert(QStringLiteral("calls"), calls);
	return details;
}
