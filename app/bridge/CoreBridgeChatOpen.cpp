/**
 * @file CoreBridgeChatOpen.cpp  Opening and closing the conversation on the
 * right of the messages page: from the list, by extension, by chat address
 * or by phone number, with a placeholder for one that does not exist yet
 */
#include "CoreBridge.h"

namespace {

QString str(const QJsonObject &o, const char *key)
{
	return o.value(QLatin1String(key)).toString();
}

}

void CoreBridge::openChat(const QString &conversation)
{
	QJsonObject row = m_conversations->objectById(conversation);
	if (row.isEmpty()) {
		/* Search or filters may hide it from the list. */
		for (const QList<QJsonObject> *rows : {&m_smsRows, &m_chatRows}) {
			for (const QJsonObject &r : *rows) {
				if (str(r, "id") == conversation) {
					row = r;
					break;
				}
			}
			if (!row.isEmpty())
				break;
		}
	}
	m_searchTarget.clear();
	m_chatOpen = conversation;
	m_chatOpenPeer = str(row, "peer");
	/* A text conversation goes from a mailbox number, which the header
	   already shows as "Your number": it is used as no extension. */
	if (conversation.startsWith(QLatin1String("sms")))
		m_chatOpenAsFull.clear();
	else
		m_chatOpenAsFull = str(row, "as").isEmpty() ? m_chatAddress : str(row, "as");
	m_chatOpenName = str(row, "name");
	m_openChatMembers = QJsonArray();
	emit chatOpenChanged();
	m_chatMessages->setItems(QList<QJsonObject>());

	if (conversation.startsWith(QLatin1String("sms:")))
		loadChatMessages();
	refreshChat();
}

void CoreBridge::openPlaceholder(const QString &id, const QString &peer, const QString &identity, const QString &name)
{
	m_searchTarget.clear();
	m_chatOpenPeer = peer;
	m_chatOpenAsFull = identity;
	m_chatOpen = id;
	m_chatOpenName = name;
	m_openChatMembers = QJsonArray();
	emit chatOpenChanged();
	m_chatMessages->setItems(QList<QJsonObject>());
}

void CoreBridge::openChatWith(const QString &extension)
{
	openChatWithAddress(QStringLiteral("ext:") + m_chatAddress.section(QLatin1Char('/'), 0, 0).mid(4) +
			    QLatin1Char('/') + extension);
}

void CoreBridge::openChatWithAddress(const QString &address)
{
	const QString identity = m_chatFilter.isEmpty() ? m_chatAddress : m_chatFilter;
	for (const QJsonObject &r : m_conversations->rows()) {
		if (str(r, "kind") == QLatin1String("direct") && str(r, "peer") == address && str(r, "as") == identity) {
			openChat(str(r, "id"));
			return;
		}
	}
	QString id = QStringLiteral("new:") + address;
	if (identity != m_chatAddress)
		id += QLatin1Char('|') + identity;
	openPlaceholder(id, address, identity, chatName(address));
}

void CoreBridge::openSmsWith(const QString &number, const QString &from)
{
	/* Digits only, a North American number with its leading "1". */
	const QString digits = spamNumberKey(number);
	if (digits.size() < 7)
		return;

	for (const QJsonObject &r : m_smsRows) {
		if (str(r, "peer") == digits && (from.isEmpty() || str(r, "as") == from)) {
			openChat(str(r, "id"));
			return;
		}
	}
	m_smsNewFrom = from;
	if (m_smsNewFrom.isEmpty() && !m_smsShown.isEmpty() && m_smsShown != QLatin1String("chats"))
		m_smsNewFrom = m_smsShown;
	/* Named by the whole number: the number key already drops a leading
	 * country digit, and a shorter number has none to drop. */
	const QString known = indexName(digits);
	openPlaceholder(QStringLiteral("smsnew:") + digits, digits, QString(),
			known.isEmpty() ? prettyNumber(digits) : known);
}

void CoreBridge::closeChat()
{
	m_chatOpen.clear();
	m_chatOpenName.clear();
	m_chatOpenPeer.clear();
	m_chatOpenAsFull.clear();
	emit chatOpenChanged();
	m_chatMessages->setItems(QList<QJsonObject>());
}
