/**
 * @file CoreBridgeFeatures.cpp  Members of the QML interface whose features are not built yet
 *
 * Each one does nothing, returns an empty value and says so once in the
 * application log at level "debug".
 */
#include "CoreBridge.h"

void CoreBridge::watchContact(const QString &contactId, const QString &phoneId, bool watch)
{
	notBuilt("watchContact");
}

void CoreBridge::clearMissedCalls()
{
	notBuilt("clearMissedCalls");
}

void CoreBridge::openChat(const QString &conversation)
{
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

QString CoreBridge::prettyNumber(const QString &number) const
{
	notBuilt("prettyNumber");
	return QString();
}

QVariantMap CoreBridge::chatPeerDetails() const
{
	notBuilt("chatPeerDetails");
	return QVariantMap();
}

void CoreBridge::openSearchHit(const QString &conversation, const QString &id)
{
	notBuilt("openSearchHit");
}

int CoreBridge::smsUnreadOf(const QString &did) const
{
	notBuilt("smsUnreadOf");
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

void CoreBridge::saveContact(const QVariantMap &contact)
{
	notBuilt("saveContact");
}

void CoreBridge::deleteContact(const QString &id)
{
	notBuilt("deleteContact");
}

void CoreBridge::setFavorite(const QString &id, bool favorite)
{
	notBuilt("setFavorite");
}

void CoreBridge::clearHistory()
{
	notBuilt("clearHistory");
}

QString CoreBridge::pastedNumber(const QString &text) const
{
	notBuilt("pastedNumber");
	return QString();
}

bool CoreBridge::memoUnknown(const QString &number) const
{
	notBuilt("memoUnknown");
	return false;
}

QVariantMap CoreBridge::person(const QString &number) const
{
	notBuilt("person");
	return QVariantMap();
}

QVariantMap CoreBridge::newContact(const QString &number, const QString &name) const
{
	notBuilt("newContact");
	return QVariantMap();
}

QVariantMap CoreBridge::contactFor(const QString &number) const
{
	notBuilt("contactFor");
	return QVariantMap();
}

QVariantMap CoreBridge::memoClipOfCall(const QString &historyId) const
{
	notBuilt("memoClipOfCall");
	return QVariantMap();
}

QVariantMap CoreBridge::memoClipFor(const QString &number) const
{
	notBuilt("memoClipFor");
	return QVariantMap();
}

QString CoreBridge::memoNoteFor(const QString &number) const
{
	notBuilt("memoNoteFor");
	return QString();
}

void CoreBridge::setMemoNote(const QString &number, const QString &text)
{
	notBuilt("setMemoNote");
}

void CoreBridge::playMemo(const QString &clip, const QString &voices)
{
	notBuilt("playMemo");
}

void CoreBridge::stopMemo()
{
	notBuilt("stopMemo");
}

void CoreBridge::deleteMemo(const QString &clip)
{
	notBuilt("deleteMemo");
}

QStringList CoreBridge::memoToSave() const
{
	notBuilt("memoToSave");
	return QStringList();
}

void CoreBridge::memoDismiss(const QString &number)
{
	notBuilt("memoDismiss");
}

QString CoreBridge::spamOf(const QString &number) const
{
	notBuilt("spamOf");
	return QString();
}

QString CoreBridge::placeOf(const QString &number)
{
	notBuilt("placeOf");
	return QString();
}

bool CoreBridge::spamReportable(const QString &number) const
{
	notBuilt("spamReportable");
	return false;
}

void CoreBridge::markSpam(const QString &number, const QString &note, const QString &clip)
{
	notBuilt("markSpam");
}

void CoreBridge::unmarkSpam(const QString &number)
{
	notBuilt("unmarkSpam");
}

void CoreBridge::deleteHistory(const QString &id)
{
	notBuilt("deleteHistory");
}

QVariantList CoreBridge::searchContacts(const QString &query, int max) const
{
	notBuilt("searchContacts");
	return QVariantList();
}

bool CoreBridge::contactMatches(const QVariantMap &row, const QString &query) const
{
	notBuilt("contactMatches");
	return false;
}

QString CoreBridge::normalizeNumber(const QString &text) const
{
	notBuilt("normalizeNumber");
	return QString();
}

QUrl CoreBridge::attachFolder() const
{
	notBuilt("attachFolder");
	return QUrl();
}

QStringList CoreBridge::attachableFiles(const QVariantList &urls)
{
	notBuilt("attachableFiles");
	return QStringList();
}

void CoreBridge::setChatFilter(const QString &value)
{
	Q_UNUSED(value);
	notBuilt("setChatFilter");
}
