/**
 * @file CoreBridgeKeys.cpp  Forwarding per line, the desk-phone keys and the
 * call-centre agent status
 *
 * The core keeps the state of each; the bridge shows it and sends the user's
 * changes. Pressing a key and its notices live with the other replies.
 * GUI thread only.
 */
#include "CoreBridge.h"

QVariantList CoreBridge::forwards() const
{
	/* Computed on each read, so that a line's label and the lines' order follow
	 * the accounts list; a line gone from that list is not shown. */
	QVariantList out;
	for (const QJsonObject &row : m_accounts->rows()) {
		const QString account = row.value(QStringLiteral("id")).toString();
		const auto it = m_forwardStates.constFind(account);
		if (it == m_forwardStates.constEnd())
			continue;
		QVariantMap entry = *it;
		entry.insert(QStringLiteral("label"), lineName(account));
		out.append(entry);
	}
	return out;
}

void CoreBridge::setForward(const QString &account, const QString &mode, const QString &to, bool confirm)
{
	QJsonObject params{{QStringLiteral("mode"), mode}, {QStringLiteral("to"), to}, {QStringLiteral("confirm"), confirm}};
	if (!account.isEmpty())
		params.insert(QStringLiteral("account"), account);
	sendCommand(QStringLiteral("forward.set"), params, [this](const QJsonObject &res) {
		emit forwardResult(res.value(QStringLiteral("ok")).toBool(), res.value(QStringLiteral("error")).toString());
	});
}

void CoreBridge::onKeysState(const QJsonObject &state)
{
	/* A failed "keys.get" has no keys: the layout stays as it was. */
	if (!state.contains(QStringLiteral("keys")))
		return;
	m_keys = state.value(QStringLiteral("keys")).toArray().toVariantList();
	m_keysPlaced = state.value(QStringLiteral("placed")).toBool();
	emit keysChanged();
}

void CoreBridge::setAgentStatus(const QString &agent, const QString &status)
{
	sendCommand(QStringLiteral("agent.set"), {{QStringLiteral("agent"), agent}, {QStringLiteral("status"), status}},
		    [this](const QJsonObject &res) {
			    if (!res.value(QStringLiteral("ok")).toBool())
				    showNotice(tr("The agent status didn't change (%1).")
							.arg(res.value(QStringLiteral("error")).toString()));
		    });
}
