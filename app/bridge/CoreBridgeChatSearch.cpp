/**
 * @file CoreBridgeChatSearch.cpp  The message search: the list filter text,
 * the core's search over text messages and its hits, and opening a hit
 */
#include "CoreBridge.h"

void CoreBridge::setMessageSearch(const QString &value)
{
	const QString text = value.trimmed();
	if (text == m_messageSearch)
		return;
	m_messageSearch = text;
	rebuildConversations();
	m_smsFound->setItems(QList<QJsonObject>());
	m_smsSearching = false;

	if (m_smsEnabled) {
		if (text.size() >= 2) {
			m_smsSearching = true;
			sendCommand(QStringLiteral("sms.search"), {{QStringLiteral("q"), text}},
				    [this, text](const QJsonObject &res) {
					    if (m_messageSearch != text || res.value(QStringLiteral("ok")).toBool())
						    return;
					    m_smsSearching = false;
					    emit messageSearchChanged();
				    });
		} else {
			/* An empty query ends the core's search. */
			sendCommand(QStringLiteral("sms.search"), {{QStringLiteral("q"), QString()}});
		}
	}
	emit messageSearchChanged();
}

void CoreBridge::onSmsFound(const QJsonObject &ev)
{
	if (ev.value(QStringLiteral("q")).toString() != m_messageSearch)
		return;

	QHash<QString, const QJsonObject *> smsById;
	smsById.reserve(m_smsRows.size());
	for (const QJsonObject &r : m_smsRows) {
		const QString id = r.value(QStringLiteral("id")).toString();
		if (!smsById.contains(id)) /* the first row of an id */
			smsById.insert(id, &r);
	}

	QHash<QString, QString> names; /* one look-up per conversation */
	QList<QJsonObject> rows;
	const QJsonArray results = ev.value(QStringLiteral("results")).toArray();
	rows.reserve(results.size());
	for (const QJsonValue &v : results) {
		const QJsonObject r = v.toObject();
		const QString conv = r.value(QStringLiteral("conversation")).toString();
		const QJsonObject *row = smsById.value(conv);
		QString name = row ? row->value(QStringLiteral("name")).toString() : QString();
		QString as = row ? row->value(QStringLiteral("as")).toString() : QString();
		if (name.isEmpty()) {
			auto it = names.constFind(conv);
			if (it == names.constEnd()) {
				/* The whole number: the number key already ignores a
				 * leading country digit, and a short code has no digit
				 * to spare. */
				const QString number = conv.section(QLatin1Char('/'), -1);
				const QString known = indexName(number);
				it = names.insert(conv, known.isEmpty() ? prettyNumber(number) : known);
			}
			name = *it;
		}
		if (as.isEmpty())
			as = conv.section(QLatin1Char('/'), 0, 0).mid(4);
		const QString snippet = r.value(QStringLiteral("snippet")).toString();
		rows.append({{QStringLiteral("id"), r.value(QStringLiteral("id")).toString()},
			     {QStringLiteral("conversation"), conv},
			     {QStringLiteral("name"), name},
			     {QStringLiteral("snippet"), snippet.isEmpty() ? r.value(QStringLiteral("body")).toString() : snippet},
			     {QStringLiteral("created_at"), r.value(QStringLiteral("created_at"))},
			     {QStringLiteral("out"), r.value(QStringLiteral("out")).toBool()},
			     {QStringLiteral("as"), as}});
	}
	sortNewestFirst(rows, QStringLiteral("created_at"), true);
	m_smsFound->setItems(rows);
	m_smsSearching = !ev.value(QStringLiteral("done")).toBool();
	emit messageSearchChanged();
}

void CoreBridge::openSearchHit(const QString &conversation, const QString &id)
{
	if (conversation != m_chatOpen)
		openChat(conversation);
	setSearchTarget(id);
	loadChatMessages();
}
