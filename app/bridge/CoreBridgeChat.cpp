/**
 * @file CoreBridgeChat.cpp  The conversation list: chat and text-message
 * lists from the core, placeholder take-over, read marks, mailbox helpers
 * and the own-extension and mailbox filters
 */
#include "CoreBridge.h"

namespace {

QString str(const QJsonObject &o, const char *key)
{
	return o.value(QLatin1String(key)).toString();
}

/* The last "/"-section of a chat address or conversation id. */
QString lastSection(const QString &text)
{
	// A text without a slash comes back whole; "ext:acme/204" gives "204".
	return text.section(QLatin1Char('/'), -1);
}

/* "File: name" of the first attachment, or empty. */
QString firstFileText(const QJsonObject &last)
{
	const QJsonArray files = last.value(QStringLiteral("attachments")).toArray();
	if (files.isEmpty())
		return QString();
	return CoreBridge::tr("File: %1").arg(str(files.first().toObject(), "name"));
}

}

void CoreBridge::refreshChat()
{
	// The reply is applied later, in the callback, where applyChatList() may still swap a
	// placeholder for the real conversation id.
	sendCommand(QStringLiteral("chat.list"), {}, [this](const QJsonObject &res) {
		applyChatList(res.value(QStringLiteral("data")).toObject());
	});
	/* Replies keep the command order: the list (and the open members) are
	 * applied before these messages. */
	if (!m_chatOpen.isEmpty())
		loadChatMessages();
}

// Runs for a fresh list and again from setChatFilter() with the kept one, so the rows are rebuilt
// from nothing and chatChanged goes out only for values that differ.
void CoreBridge::applyChatList(const QJsonObject &data)
{
	QList<QJsonObject> convs;
	for (const QJsonValue &v : data.value(QStringLiteral("conversations")).toArray())
		convs.append(v.toObject());
	/* Stable, so conversations with one time keep the core's order. */
	sortNewestFirst(convs, QStringLiteral("last_at"), true);

	// Kept whole so that a filter change needs no new request. On that path data refers to this
	// very member, and assigning it to itself leaves it as it is.
	m_chatListData = data;
	// Set before the rows are built, as are the partners below: chatName() reads both, and a
	// conversation without "as" falls back to this address.
	m_chatAddress = str(data, "me");

	const QVariantList partners = data.value(QStringLiteral("partners")).toArray().toVariantList();
	if (partners != m_chatPartners) {
		m_chatPartners = partners;
		emit chatChanged();
	}

	QStringList mine;
	for (const QJsonValue &v : data.value(QStringLiteral("mine")).toArray())
		mine.append(v.toString());
	// Without a list of own addresses, the main one stands as the only one.
	if (mine.isEmpty() && !m_chatAddress.isEmpty())
		mine.append(m_chatAddress);
	const bool mineChanged = mine != m_chatMineList;
	m_chatMineList = mine;
	// A filter on an address that is no longer among the own ones would hide every row, so it is
	// dropped before the loop uses it.
	if (!m_chatFilter.isEmpty() && !mine.contains(m_chatFilter))
		m_chatFilter.clear();

	QList<QJsonObject> rows;
	for (const QJsonObject &c : convs) {
		const QJsonObject last = c.value(QStringLiteral("last")).toObject();
		const QString id = str(c, "id");
		const QString peer = str(c, "peer");
		const QString as = str(c, "as").isEmpty() ? m_chatAddress : str(c, "as");

		// The open conversation is handled before the filter test below, so its members stay
		// current and a placeholder finds its id even when the filter hides the row.
		if (id == m_chatOpen) {
			// The placeholder is matched by peer and own address together, since the same peer may
			// have a conversation with each own address. The fields are compared rather than the
			// id, which may carry "|" and the identity at its end.
			m_openChatMembers = c.value(QStringLiteral("members")).toArray();
		} else if (m_chatOpen.startsWith(QLatin1String("new:")) && !m_chatOpenPeer.isEmpty() &&
			   m_chatOpenPeer == peer && m_chatOpenAsFull == as) {
			/* The first message created the conversation: take its id. */
			m_chatOpen = id;
			m_openChatMembers = c.value(QStringLiteral("members")).toArray();
			emit chatOpenChanged();
		}
		if (!m_chatFilter.isEmpty() && m_chatFilter != as)
			continue;

		// Deletion is tested first, so a body still present in a deleted message is not shown. The
		// attachment name is used only when there is no text.
		QString body;
		if (last.value(QStringLiteral("deleted")).toBool())
			body = tr("Message deleted");
		else if (!str(last, "body").isEmpty())
			body = str(last, "body");
		else
			body = firstFileText(last);
		const QString title = str(c, "title");
		rows.append({{QStringLiteral("id"), id},
			     {QStringLiteral("kind"), str(c, "kind")},
			     {QStringLiteral("peer"), peer},
			     {QStringLiteral("name"), title.isEmpty() ? chatName(peer) : title},
			     {QStringLiteral("last_body"), body},
			     {QStringLiteral("last_at"), c.value(QStringLiteral("last_at")).toDouble()},
			     {QStringLiteral("last_mine"), last.value(QStringLiteral("mine")).toBool()},
			     {QStringLiteral("last_pending"), last.value(QStringLiteral("pending")).toBool()},
			     {QStringLiteral("unread"), c.value(QStringLiteral("unread")).toInt()},
			     {QStringLiteral("as"), as},
			     {QStringLiteral("as_ext"), lastSection(as)}});
	}
	m_chatRows = rows;
	rebuildConversations();

	const bool enabled = data.value(QStringLiteral("enabled")).toBool();
	const bool files = data.value(QStringLiteral("files")).toBool();
	const int unread = data.value(QStringLiteral("unread")).toInt();
	// Four values share one signal. They are stored before it is emitted, so a listener that reads
	// them back gets the new ones.
	if (enabled != m_chatEnabled || files != m_chatFiles || unread != m_chatUnreadCount || mineChanged) {
		m_chatEnabled = enabled;
		m_chatFiles = files;
		m_chatUnreadCount = unread;
		emit chatChanged();
	}
	markConversationRead();
}

void CoreBridge::applySmsList(const QJsonObject &data)
{
	m_smsListData = data;
	QHash<QString, QString> boxLabels;
	for (const QVariant &b : m_smsBoxes) {
		const QVariantMap box = b.toMap();
		const QString did = box.value(QStringLiteral("did")).toString();
		// Where two boxes have the same number, the label of the first one counts.
		if (!boxLabels.contains(did))
			boxLabels.insert(did, box.value(QStringLiteral("label")).toString());
	}

	QList<QJsonObject> rows;
	for (const QJsonValue &v : data.value(QStringLiteral("conversations")).toArray()) {
		const QJsonObject c = v.toObject();
		const QJsonObject last = c.value(QStringLiteral("last")).toObject();
		const QString id = str(c, "id");
		const QString remote = str(c, "remote");
		const QString did = str(c, "did");
		const QString known = indexName(remote);
		const QString label = boxLabels.value(did);
		// Same keys as the chat rows, so that openChat() can read either kind: the mailbox number
		// stands in "as", and "out" becomes "last_mine".
		rows.append({{QStringLiteral("id"), id},
			     {QStringLiteral("kind"), QStringLiteral("sms")},
			     {QStringLiteral("peer"), remote},
			     {QStringLiteral("name"), known.isEmpty() ? prettyNumber(remote) : known},
			     {QStringLiteral("last_body"), str(last, "body").isEmpty() ? firstFileText(last) : str(last, "body")},
			     {QStringLiteral("last_at"), c.value(QStringLiteral("last_at")).toDouble()},
			     {QStringLiteral("last_mine"), last.value(QStringLiteral("out")).toBool()},
			     {QStringLiteral("last_pending"), last.value(QStringLiteral("pending")).toBool()},
			     {QStringLiteral("unread"), c.value(QStringLiteral("unread")).toInt()},
			     {QStringLiteral("as"), did},
			     {QStringLiteral("as_ext"), label.isEmpty() ? prettyNumber(did) : label}});

		/* A placeholder takes the id of the first conversation with its
		 * number, whatever the mailbox. */
		if (m_chatOpen.startsWith(QLatin1String("smsnew:")) &&
		    (m_chatOpen.mid(7) == remote || prettyNumber(remote) == prettyNumber(m_chatOpen.mid(7)))) {
			// "smsnew:" is 7 characters long, hence mid(7) for the number. Once the real id is in
			// place the prefix test fails, so a later row in this loop cannot take the placeholder
			// over again.
			m_chatOpen = id;
			emit chatOpenChanged();
		}
	}
	m_smsRows = rows;
	rebuildConversations();
	emit smsChanged();

	const int unread = data.value(QStringLiteral("unread")).toInt();
	if (unread != m_smsUnreadCount) {
		m_smsUnreadCount = unread;
		emit chatChanged();
	}
	markConversationRead();
}

// Only sends the command; the local unread count is left alone until a later list brings a new
// one. A placeholder has no conversation in the core yet, so nothing is sent for it.
void CoreBridge::markConversationRead()
{
	if (!m_chatVisible || m_chatOpen.isEmpty() || m_chatOpen.startsWith(QLatin1String("new:")) ||
	    m_chatOpen.startsWith(QLatin1String("smsnew:")))
		return;
	/* A conversation that search or filters hide is not being read. */
	const int row = m_conversations->indexOfId(m_chatOpen);
	// indexOfId() gives a negative index for a hidden row, which must be tested before at(). A
	// count of zero ends here too, which saves a command on each list that brings nothing new.
	if (row < 0 || m_conversations->rows().at(row).value(QStringLiteral("unread")).toInt() <= 0)
		return;
	const bool sms = m_chatOpen.startsWith(QLatin1String("sms:"));
	sendCommand(sms ? QStringLiteral("sms.read") : QStringLiteral("chat.read"),
		    {{QStringLiteral("conversation"), m_chatOpen}});
}

// Becoming visible marks the open conversation at once, without waiting for the next list. Hiding
// sends nothing, because the flag is already false when the call is made.
void CoreBridge::setChatVisible(bool visible)
{
	m_chatVisible = visible;
	markConversationRead();
}

// An empty did adds up all mailboxes.
int CoreBridge::smsUnreadOf(const QString &did) const
{
	int sum = 0;
	for (const QJsonObject &r : m_smsRows) {
		if (did.isEmpty() || str(r, "as") == did)
			sum += r.value(QStringLiteral("unread")).toInt();
	}
	return sum;
}

// Goes by the mailbox choice alone: empty means all mailboxes, "chats" means no texts are shown,
// and another value is the one mailbox to mark. It walks m_smsRows, so rows hidden by a search are
// marked as well.
void CoreBridge::smsMarkAllRead()
{
	if (m_smsShown == QLatin1String("chats"))
		return;
	for (const QJsonObject &r : m_smsRows) {
		if (r.value(QStringLiteral("unread")).toInt() > 0 && (m_smsShown.isEmpty() || str(r, "as") == m_smsShown))
			sendCommand(QStringLiteral("sms.read"), {{QStringLiteral("conversation"), str(r, "id")}});
	}
}

// The prefix "sms" covers both real text conversations and "smsnew:" placeholders. For
// "sms:15145550100/15145550142" the number is the last section; openSmsWith() then opens the
// conversation of that number with the new mailbox, or a placeholder if there is none.
void CoreBridge::smsChooseFrom(const QString &did)
{
	if (!m_chatOpen.startsWith(QLatin1String("sms")) || did == chatOpenFrom())
		return;
	const QString number =
		m_chatOpen.startsWith(QLatin1String("smsnew:")) ? m_chatOpen.mid(7) : lastSection(m_chatOpen);
	openSmsWith(number, did);
}

void CoreBridge::setChatFilter(const QString &value)
{
	if (value == m_chatFilter)
		return;
	m_chatFilter = value;
	// Before the first list there is nothing to rebuild. The call may also clear the filter again,
	// if the value is not an own address.
	if (!m_chatListData.isEmpty())
		applyChatList(m_chatListData);
	// Needed here because applyChatList() does not count the filter itself among the changes it
	// signals.
	emit chatChanged();
}

void CoreBridge::setSmsShown(const QString &value)
{
	if (value == m_smsShown)
		return;
	m_smsShown = value;
	// The kept rows are enough for this choice, so the core is not asked again.
	rebuildConversations();
	emit smsChanged();
}
