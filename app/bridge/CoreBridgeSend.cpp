/**
 * @file CoreBridgeSend.cpp  Sending, editing and deleting in the open
 * conversation: chat messages with files, text and picture messages
 */
#include "CoreBridge.h"
#include "objects/MmsPicture.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kChatFileBytes = 10485760;
constexpr int kChatFiles = 10;

/* A local-file URL gives its file; anything else is taken as a path. */
QString pathOf(const QVariant &entry)
{
	const QUrl url = entry.metaType().id() == QMetaType::QUrl ? entry.toUrl() : QUrl(entry.toString());
	return url.isLocalFile() ? url.toLocalFile() : entry.toString();
}

}

bool CoreBridge::sendChat(const QString &body, const QVariantList &files)
{
	const QString text = body.trimmed();
	QStringList paths;
	for (const QVariant &f : files) {
		const QString p = pathOf(f);
		if (!p.isEmpty() && QFileInfo(p).isFile())
			paths.append(p);
	}
	if ((text.isEmpty() && paths.isEmpty()) || m_chatOpen.isEmpty())
		return false;
	return m_chatOpen.startsWith(QLatin1String("sms")) ? sendSmsMessage(text, paths) : sendChatMessage(text, paths);
}

bool CoreBridge::sendSmsMessage(const QString &body, const QStringList &paths)
{
	const bool placeholder = m_chatOpen.startsWith(QLatin1String("smsnew:"));
	QJsonObject params{{QStringLiteral("body"), body},
			   {QStringLiteral("to"), placeholder ? m_chatOpen.mid(7) : m_chatOpen.section(QLatin1Char('/'), -1)}};
	QStringList copies;
	if (!paths.isEmpty()) {
		/* The core checks the count and the total size of what goes. */
		QJsonArray list;
		for (const QString &p : paths) {
			const QString sent = prepareMmsPicture(p);
			if (sent != p)
				copies.append(sent);
			list.append(QJsonObject{{QStringLiteral("path"), sent}});
		}
		params.insert(QStringLiteral("files"), list);
	}
	/* Without a mailbox the core takes its first one that may send. */
	const QString from = placeholder ? m_smsNewFrom : m_chatOpen.section(QLatin1Char('/'), 0, 0).mid(4);
	if (!from.isEmpty())
		params.insert(QStringLiteral("from"), from);
	const bool sent = sendCommand(QStringLiteral("sms.send"), params, [this, placeholder, copies](const QJsonObject &res) {
				  /* a refused message took no file: its re-encoded
				   * pictures go at once; a message on its way keeps
				   * them until the server's copy stands in its place */
				  const QJsonObject data = res.value(QStringLiteral("data")).toObject();
				  const QString id = data.value(QStringLiteral("id")).toString();
				  if (!res.value(QStringLiteral("ok")).toBool() || id.isEmpty()) {
					  for (const QString &c : copies)
						  QFile::remove(c);
				  } else if (!copies.isEmpty()) {
					  m_mmsCopies.insert(id, {data.value(QStringLiteral("conversation")).toString(), copies});
				  }
				  onSmsSend(res, placeholder);
			  }) > 0;
	return sent;
}

bool CoreBridge::sendChatMessage(const QString &body, const QStringList &paths)
{
	/* The size test comes first: a too large file is the thing to fix. */
	for (const QString &p : paths) {
		if (QFileInfo(p).size() > kChatFileBytes) {
			showNotice(tr("A file is larger than 10 MB."));
			return false;
		}
	}
	if (paths.size() > kChatFiles) {
		showNotice(tr("At most 10 files per message."));
		return false;
	}

	QJsonObject params{{QStringLiteral("body"), body}};
	if (!paths.isEmpty()) {
		QJsonArray list;
		for (const QString &p : paths)
			list.append(QJsonObject{{QStringLiteral("path"), p}});
		params.insert(QStringLiteral("files"), list);
	}
	if (m_chatOpen.startsWith(QLatin1String("new:")))
		params.insert(QStringLiteral("to"), m_chatOpen.mid(4).section(QLatin1Char('|'), 0, 0));
	else
		params.insert(QStringLiteral("conversation"), m_chatOpen);
	if (!m_chatOpenAsFull.isEmpty() && m_chatOpenAsFull != m_chatAddress)
		params.insert(QStringLiteral("from"), m_chatOpenAsFull);

	return sendCommand(QStringLiteral("chat.send"), params, [this](const QJsonObject &res) {
		       if (res.value(QStringLiteral("ok")).toBool())
			       loadChatMessages();
		       else
			       showNotice(tr("Message not sent."));
	       }) > 0;
}

void CoreBridge::editChat(const QString &message, const QString &body)
{
	const QString text = body.trimmed();
	if (text.isEmpty())
		return;
	sendCommand(QStringLiteral("chat.edit"), {{QStringLiteral("message"), message}, {QStringLiteral("body"), text}});
}

void CoreBridge::deleteChat(const QString &message)
{
	sendCommand(QStringLiteral("chat.delete"), {{QStringLiteral("message"), message}});
}
