/**
 * @file CoreBridgeFeatures.cpp  Members of the QML interface whose features are not built yet
 *
 * Each one does nothing, returns an empty value and says so once in the
 * application log at level "debug".
 */
#include "CoreBridge.h"

// Gives the QML interface callable bodies for its chat, SMS, notice, suggestion and attachment
// members. Each body passes its own name to notBuilt(), and those with a result then return a
// neutral value of the right type. Arguments are neither used nor kept, so a call alters nothing
// beyond the log and the set of names already reported.
void CoreBridge::openChat(const QString &conversation)
{
	// The text is the key under which notBuilt() remembers the member: a second openChat() logs
	// nothing, while openChatWith() still gets its own line. Keep it equal to the method name.
	notBuilt("openChat");
}

void CoreBridge::openChatWith(const QString &extension)
{
	notBuilt("openChatWith");
}

void CoreBridge::openChatWithAddress(const QString &address)
{
	notBuilt("openChatWithAddress");
}

void CoreBridge::closeChat()
{
	notBuilt("closeChat");
}

void CoreBridge::openSmsWith(const QString &number, const QString &from)
{
	notBuilt("openSmsWith");
}

QVariantMap CoreBridge::chatPeerDetails() const
{
	notBuilt("chatPeerDetails");
	// An empty map is still an object to QML, so reading a field of it gives undefined, not an
	// error.
	return QVariantMap();
}

void CoreBridge::openSearchHit(const QString &conversation, const QString &id)
{
	notBuilt("openSearchHit");
}

int CoreBridge::smsUnreadOf(const QString &did) const
{
	notBuilt("smsUnreadOf");
	// Zero for any did, so a total added up over several of them is zero too.
	return 0;
}

void CoreBridge::smsMarkAllRead()
{
	notBuilt("smsMarkAllRead");
}

void CoreBridge::smsChooseFrom(const QString &did)
{
	notBuilt("smsChooseFrom");
}

QUrl CoreBridge::attachmentUrl(const QString &url, const QString &path) const
{
	notBuilt("attachmentUrl");
	// A default QUrl is empty and invalid; a caller can test isEmpty() before using it.
	return QUrl();
}

void CoreBridge::openAttachment(const QString &url, const QString &path)
{
	notBuilt("openAttachment");
}

void CoreBridge::editChat(const QString &message, const QString &body)
{
	notBuilt("editChat");
}

void CoreBridge::deleteChat(const QString &message)
{
	notBuilt("deleteChat");
}

void CoreBridge::setChatVisible(bool visible)
{
	notBuilt("setChatVisible");
}

QString CoreBridge::chatName(const QString &address) const
{
	notBuilt("chatName");
	// The address is not handed back as a substitute, so a caller that needs some text to show
	// must supply it.
	return QString();
}

QString CoreBridge::noticeText(const QVariant &text) const
{
	notBuilt("noticeText");
	return QString();
}

void CoreBridge::syncNotices()
{
	notBuilt("syncNotices");
}

void CoreBridge::readNotice(const QString &id, int seq)
{
	notBuilt("readNotice");
}

void CoreBridge::answerNotice(const QString &id, const QString &text)
{
	notBuilt("answerNotice");
}

void CoreBridge::declineNoticeLogs(const QString &id)
{
	notBuilt("declineNoticeLogs");
}

void CoreBridge::sendSuggestion(const QString &kind, const QString &title, const QString &body)
{
	notBuilt("sendSuggestion");
}

void CoreBridge::loadSuggestions()
{
	notBuilt("loadSuggestions");
}

QUrl CoreBridge::attachFolder() const
{
	notBuilt("attachFolder");
	return QUrl();
}

QStringList CoreBridge::attachableFiles(const QVariantList &urls)
{
	notBuilt("attachableFiles");
	// No entry of urls is passed through, so a list of three gives an empty result just as an
	// empty list does.
	return QStringList();
}

void CoreBridge::setChatFilter(const QString &value)
{
	Q_UNUSED(value);
	notBuilt("setChatFilter");
}
