/**
 * @file CoreBridgeProperties.cpp  Property getters and setters of the QML interface
 */
#include "CoreBridge.h"

bool CoreBridge::ready() const
{
	return m_ready;
}

QString CoreBridge::mode() const
{
	return m_mode;
}

// The state named by the latest "prov.state" event; onProv() stores it.
QString CoreBridge::provState() const
{
	return m_provState;
}

// Needs both: a phone in managed mode whose provisioning isn't active yet can't report, nor can
// one in another mode.
bool CoreBridge::canReportAudio() const
{
	return m_mode == QLatin1String("managed") && m_provState == QLatin1String("active");
}

QString CoreBridge::pairingCode() const
{
	return m_pairingCode;
}

// Milliseconds since the epoch by this computer's clock. onProv() works it out from the seconds
// left that the event carries.
qlonglong CoreBridge::pairingExpiresAt() const
{
	return m_pairingExpiresAt;
}

bool CoreBridge::pairingSignin() const
{
	return m_pairingSignin;
}

// Any stored value other than "images", also a missing one, reads as "letters", so the interface
// has two cases to handle and no more.
QString CoreBridge::codeTilesMode() const
{
	return m_prefs->value(QStringLiteral("ui/code_tiles")).toString() == QLatin1String("images")
		       ? QStringLiteral("images")
		       : QStringLiteral("letters");
}

QString CoreBridge::provUrl() const
{
	return m_provUrl;
}

QString CoreBridge::deviceId() const
{
	return m_deviceId;
}

QVariantMap CoreBridge::settings() const
{
	return m_settings;
}

QVariantMap CoreBridge::audioDevices() const
{
	return m_audioDevices;
}

QVariantMap CoreBridge::mic() const
{
	return m_mic;
}

bool CoreBridge::dnd() const
{
	return m_dnd;
}

QString CoreBridge::dndMode() const
{
	return m_dndMode;
}

qlonglong CoreBridge::dndUntil() const
{
	return m_dndUntil;
}

QVariantList CoreBridge::keys() const
{
	return m_keys;
}

bool CoreBridge::keysPlaced() const
{
	return m_keysPlaced;
}

QVariantList CoreBridge::suggestions() const
{
	return m_suggestions;
}

// Shares its settings key with defaultLineLocked(); the two must name the same key, or the lock
// shown would belong to another setting.
QString CoreBridge::defaultLine() const
{
	return setting(QStringLiteral("calls.default_account")).toString();
}

bool CoreBridge::defaultLineLocked() const
{
	return settingLocked(QStringLiteral("calls.default_account"));
}

bool CoreBridge::ringtoneEnabled() const
{
	return m_ringtoneEnabled;
}

QString CoreBridge::directoryName() const
{
	return m_directoryName;
}

QString CoreBridge::registration() const
{
	return m_registration;
}

QString CoreBridge::backupRegistration() const
{
	return m_backupRegistration;
}

// Read from the preferences on each call and not cached; a preference that was never stored gives
// an empty map.
QVariantMap CoreBridge::manualAccount() const
{
	return m_prefs->value(QStringLiteral("manual/account")).toMap();
}

// deviceDescription() sends this text along as "app_version", so a change here also changes what
// enrolment reports.
QString CoreBridge::appVersion() const
{
	return QStringLiteral("0.1.92");
}

// Looks at the main registration alone; a registered backup doesn't make the line count as ok.
bool CoreBridge::lineOk() const
{
	return m_registration == QLatin1String("registered");
}

int CoreBridge::missedCalls() const
{
	return m_missedCalls;
}

int CoreBridge::voicemailNew() const
{
	return m_voicemailNew;
}

int CoreBridge::voicemailOld() const
{
	return m_voicemailOld;
}

// Lets the interface tell "no messages" from "no mailbox state held": both counts can be zero in
// either case.
bool CoreBridge::voicemailKnown() const
{
	return !m_voicemailStates.isEmpty();
}

QString CoreBridge::language() const
{
	return m_language;
}

QString CoreBridge::languageMode() const
{
	return m_languageMode;
}

// A missing setting, or one without a "lock" field, converts to false and leaves the language
// unlocked.
bool CoreBridge::languageLocked() const
{
	/* Only an administrator's lock counts here, not a value this user may not edit. */
	return m_settings.value(QStringLiteral("ui.language")).toMap().value(QStringLiteral("lock")).toBool();
}

JsonListModel *CoreBridge::calls() const
{
	return m_calls;
}

JsonListModel *CoreBridge::accounts() const
{
	return m_accounts;
}

JsonListModel *CoreBridge::contacts() const
{
	return m_contacts;
}

// Which model this returns depends on m_callLogEnabled, so a pointer kept from an earlier call can
// be the wrong list. Read it again on historySourceChanged(), which onCallLogList() emits after
// setting the flag.
JsonListModel *CoreBridge::history() const
{
	return m_callLogEnabled ? m_serverCallLog : m_localHistory;
}

bool CoreBridge::callLogEnabled() const
{
	return m_callLogEnabled;
}

// The "older" flag is taken from each reply even when the server list is off, so it counts only
// together with m_callLogEnabled.
bool CoreBridge::callLogOlder() const
{
	return m_callLogEnabled && m_callLogOlder;
}

bool CoreBridge::chatEnabled() const
{
	return m_chatEnabled;
}

bool CoreBridge::chatFiles() const
{
	return m_chatFiles;
}

// One figure for chat and text messages together; 2 unread chats and 3 unread texts show as 5.
int CoreBridge::chatUnread() const
{
	return m_chatUnreadCount + m_smsUnreadCount;
}

JsonListModel *CoreBridge::conversations() const
{
	return m_conversations;
}

JsonListModel *CoreBridge::chatMessages() const
{
	return m_chatMessages;
}

QString CoreBridge::messageSearch() const
{
	return m_messageSearch;
}

JsonListModel *CoreBridge::smsFound() const
{
	return m_smsFound;
}

bool CoreBridge::smsSearching() const
{
	return m_smsSearching;
}

QString CoreBridge::chatOpen() const
{
	return m_chatOpen;
}

QString CoreBridge::chatOpenName() const
{
	return m_chatOpenName;
}

QVariantList CoreBridge::agents() const
{
	return m_agents;
}

// Holds "clips", sorted newest first, and "notes", a map from number to text; onMemoList()
// replaces both at once.
QVariantMap CoreBridge::memo() const
{
	return m_memo;
}

QString CoreBridge::memoPlaying() const
{
	return m_memoPlaying;
}

QString CoreBridge::memoVoices() const
{
	return m_memoVoices;
}

QVariantList CoreBridge::notices() const
{
	return m_notices;
}

int CoreBridge::noticesUnread() const
{
	return m_noticesUnread;
}

// Its value means nothing in itself. onSpamList() raises it with each list, so that whatever
// depends on it is worked out again.
int CoreBridge::spamRevision() const
{
	return m_spamRevision;
}

// Raised by onPlacesLookup() when at least one label was found, and not when numbers merely turned
// out to have none.
int CoreBridge::placesRevision() const
{
	return m_placesRevision;
}

QString CoreBridge::confMode() const
{
	return m_confMode;
}

QString CoreBridge::confRoomCall() const
{
	return m_confRoomCall;
}

QVariantList CoreBridge::confParticipants() const
{
	return m_confParticipants;
}

QVariantList CoreBridge::chatPartners() const
{
	return m_chatPartners;
}

QString CoreBridge::chatFilter() const
{
	return m_chatFilter;
}

// Only the part after the last slash is shown: "a/b/c" gives "c". An identity without a slash is
// returned whole.
QString CoreBridge::chatOpenAs() const
{
	const qsizetype slash = m_chatOpenAsFull.lastIndexOf(QLatin1Char('/'));
	return slash < 0 ? m_chatOpenAsFull : m_chatOpenAsFull.mid(slash + 1);
}

// Set with the first account state that arrives and not cleared there, so "signed out" can be told
// from "not heard yet".
bool CoreBridge::iamKnown() const
{
	return m_iamKnown;
}

bool CoreBridge::iamSignedIn() const
{
	return m_iamSignedIn;
}

bool CoreBridge::iamPending() const
{
	return m_iamPending;
}

QString CoreBridge::iamEmail() const
{
	return m_iamEmail;
}

// Empty when no sign-in is under way; otherwise "login", "loading", "list", "enrolling" or
// "error", set through setSignin().
QString CoreBridge::signinState() const
{
	return m_signinState;
}

QVariantList CoreBridge::signinSoftphones() const
{
	return m_signinSoftphones;
}

QString CoreBridge::signinError() const
{
	return m_signinError;
}

bool CoreBridge::smsEnabled() const
{
	return m_smsEnabled;
}

QVariantList CoreBridge::smsBoxes() const
{
	return m_smsBoxes;
}

// The prefix has no colon on purpose of matching both "sms:" conversations and "smsnew:" drafts.
// loadChatMessages() tests the longer prefixes to tell them apart.
bool CoreBridge::chatOpenSms() const
{
	return m_chatOpen.startsWith(QLatin1String("sms"));
}

QString CoreBridge::smsShown() const
{
	return m_smsShown;
}

