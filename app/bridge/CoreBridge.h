/**
 * @file CoreBridge.h  The one object between the user interface and the core
 *
 * CoreBridge starts and stops the core, numbers and sends JSON commands,
 * receives the core's JSON events on the GUI thread, keeps the interface state
 * as properties and JsonListModel lists, and writes the application log.
 *
 * GUI thread only, except forwardCoreEvent(), which any thread may call.
 */
#pragma once

#include "JsonListModel.h"
#include "ListWorker.h"
#include "desktop/NetWatch.h"

#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QTranslator>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>


class CoreBridge : public QObject
{
	Q_OBJECT
	Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
	Q_PROPERTY(QString mode READ mode NOTIFY modeChanged FINAL)
	Q_PROPERTY(QString provState READ provState NOTIFY provChanged FINAL)
	Q_PROPERTY(bool canReportAudio READ canReportAudio NOTIFY provChanged FINAL)
	Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY provChanged FINAL)
	Q_PROPERTY(qlonglong pairingExpiresAt READ pairingExpiresAt NOTIFY provChanged FINAL)
	Q_PROPERTY(bool pairingSignin READ pairingSignin NOTIFY provChanged FINAL)
	Q_PROPERTY(QString codeTilesMode READ codeTilesMode WRITE setCodeTilesMode NOTIFY codeTilesModeChanged FINAL)
	Q_PROPERTY(QString provNotice READ provNotice NOTIFY provChanged FINAL)
	Q_PROPERTY(QString provUrl READ provUrl CONSTANT FINAL)
	Q_PROPERTY(QString deviceId READ deviceId NOTIFY provChanged FINAL)
	Q_PROPERTY(QVariantMap settings READ settings NOTIFY settingsChanged FINAL)
	Q_PROPERTY(QVariantMap audioDevices READ audioDevices NOTIFY audioDevicesChanged FINAL)
	Q_PROPERTY(QVariantMap mic READ mic NOTIFY micChanged FINAL)
	Q_PROPERTY(bool dnd READ dnd WRITE setDnd NOTIFY dndChanged FINAL)
	Q_PROPERTY(QString dndMode READ dndMode NOTIFY dndChanged FINAL)
	Q_PROPERTY(qlonglong dndUntil READ dndUntil NOTIFY dndChanged FINAL)
	Q_PROPERTY(QVariantList forwards READ forwards NOTIFY forwardChanged FINAL)
	Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged FINAL)
	Q_PROPERTY(QVariantList keys READ keys NOTIFY keysChanged FINAL)
	Q_PROPERTY(bool keysPlaced READ keysPlaced NOTIFY keysChanged FINAL)
	Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged FINAL)
	Q_PROPERTY(QVariantMap callElsewhere READ callElsewhere NOTIFY callElsewhereChanged FINAL)
	Q_PROPERTY(QString defaultLine READ defaultLine WRITE setDefaultLine NOTIFY settingsChanged FINAL)
	Q_PROPERTY(bool defaultLineLocked READ defaultLineLocked NOTIFY settingsChanged FINAL)
	Q_PROPERTY(bool ringtoneEnabled READ ringtoneEnabled WRITE setRingtoneEnabled NOTIFY ringtoneEnabledChanged FINAL)
	Q_PROPERTY(QString directoryName READ directoryName NOTIFY directoryChanged FINAL)
	Q_PROPERTY(QString registration READ registration NOTIFY registrationChanged FINAL)
	Q_PROPERTY(QString backupRegistration READ backupRegistration NOTIFY registrationChanged FINAL)
	Q_PROPERTY(QVariantMap manualAccount READ manualAccount NOTIFY modeChanged FINAL)
	Q_PROPERTY(QString appVersion READ appVersion CONSTANT FINAL)
	Q_PROPERTY(QString lineStatus READ lineStatus NOTIFY registrationChanged FINAL)
	Q_PROPERTY(bool lineOk READ lineOk NOTIFY registrationChanged FINAL)
	Q_PROPERTY(int missedCalls READ missedCalls NOTIFY missedCallsChanged FINAL)
	Q_PROPERTY(int voicemailNew READ voicemailNew NOTIFY voicemailChanged FINAL)
	Q_PROPERTY(int voicemailOld READ voicemailOld NOTIFY voicemailChanged FINAL)
	Q_PROPERTY(bool voicemailKnown READ voicemailKnown NOTIFY voicemailChanged FINAL)
	Q_PROPERTY(QString language READ language NOTIFY languageChanged FINAL)
	Q_PROPERTY(QString languageMode READ languageMode WRITE setLanguageMode NOTIFY languageChanged FINAL)
	Q_PROPERTY(bool languageLocked READ languageLocked NOTIFY languageChanged FINAL)
	Q_PROPERTY(JsonListModel * calls READ calls CONSTANT FINAL)
	Q_PROPERTY(JsonListModel * accounts READ accounts CONSTANT FINAL)
	Q_PROPERTY(JsonListModel * contacts READ contacts CONSTANT FINAL)
	Q_PROPERTY(JsonListModel * history READ history NOTIFY historySourceChanged FINAL)
	Q_PROPERTY(bool callLogEnabled READ callLogEnabled NOTIFY historySourceChanged FINAL)
	Q_PROPERTY(bool callLogOlder READ callLogOlder NOTIFY historySourceChanged FINAL)
	Q_PROPERTY(bool chatEnabled READ chatEnabled NOTIFY chatChanged FINAL)
	Q_PROPERTY(bool chatFiles READ chatFiles NOTIFY chatChanged FINAL)
	Q_PROPERTY(int chatUnread READ chatUnread NOTIFY chatChanged FINAL)
	Q_PROPERTY(JsonListModel * conversations READ conversations CONSTANT FINAL)
	Q_PROPERTY(JsonListModel * chatMessages READ chatMessages CONSTANT FINAL)
	Q_PROPERTY(QString messageSearch READ messageSearch WRITE setMessageSearch NOTIFY messageSearchChanged FINAL)
	Q_PROPERTY(JsonListModel * smsFound READ smsFound CONSTANT FINAL)
	Q_PROPERTY(bool smsSearching READ smsSearching NOTIFY messageSearchChanged FINAL)
	Q_PROPERTY(QString chatOpen READ chatOpen NOTIFY chatOpenChanged FINAL)
	Q_PROPERTY(QString chatOpenName READ chatOpenName NOTIFY chatOpenChanged FINAL)
	Q_PROPERTY(QVariantList agents READ agents NOTIFY agentsChanged FINAL)
	Q_PROPERTY(QVariantMap memo READ memo NOTIFY memoChanged FINAL)
	Q_PROPERTY(QString memoPlaying READ memoPlaying NOTIFY memoPlayingChanged FINAL)
	Q_PROPERTY(QString memoVoices READ memoVoices NOTIFY memoPlayingChanged FINAL)
	Q_PROPERTY(QVariantList notices READ notices NOTIFY noticesChanged FINAL)
	Q_PROPERTY(int noticesUnread READ noticesUnread NOTIFY noticesChanged FINAL)
	Q_PROPERTY(int spamRevision READ spamRevision NOTIFY spamChanged FINAL)
	Q_PROPERTY(int placesRevision READ placesRevision NOTIFY placesChanged FINAL)
	Q_PROPERTY(QString confMode READ confMode NOTIFY confChanged FINAL)
	Q_PROPERTY(QString confRoomCall READ confRoomCall NOTIFY confChanged FINAL)
	Q_PROPERTY(QVariantList confParticipants READ confParticipants NOTIFY confChanged FINAL)
	Q_PROPERTY(QVariantList chatMine READ chatMine NOTIFY chatChanged FINAL)
	Q_PROPERTY(QVariantList chatPartners READ chatPartners NOTIFY chatChanged FINAL)
	Q_PROPERTY(QString chatFilter READ chatFilter WRITE setChatFilter NOTIFY chatChanged FINAL)
	Q_PROPERTY(QString chatOpenAs READ chatOpenAs NOTIFY chatOpenChanged FINAL)
	Q_PROPERTY(bool iamKnown READ iamKnown NOTIFY iamChanged FINAL)
	Q_PROPERTY(bool iamSignedIn READ iamSignedIn NOTIFY iamChanged FINAL)
	Q_PROPERTY(bool iamPending READ iamPending NOTIFY iamChanged FINAL)
	Q_PROPERTY(QString iamEmail READ iamEmail NOTIFY iamChanged FINAL)
	Q_PROPERTY(QString signinState READ signinState NOTIFY signinChanged FINAL)
	Q_PROPERTY(QVariantList signinSoftphones READ signinSoftphones NOTIFY signinChanged FINAL)
	Q_PROPERTY(QString signinError READ signinError NOTIFY signinChanged FINAL)
	Q_PROPERTY(bool smsEnabled READ smsEnabled NOTIFY smsChanged FINAL)
	Q_PROPERTY(QVariantList smsBoxes READ smsBoxes NOTIFY smsChanged FINAL)
	Q_PROPERTY(bool chatOpenSms READ chatOpenSms NOTIFY chatOpenChanged FINAL)
	Q_PROPERTY(QString smsShown READ smsShown WRITE setSmsShown NOTIFY smsChanged FINAL)
	Q_PROPERTY(QString chatOpenFrom READ chatOpenFrom NOTIFY chatOpenChanged FINAL)
	Q_PROPERTY(QVariantMap syncState READ syncState NOTIFY syncStateChanged FINAL)
	Q_PROPERTY(QVariantList storeProblems READ storeProblems NOTIFY storeProblemsChanged FINAL)

public:

public:
	/** Receives the whole "result" event of a command, on the GUI thread. */
	using ReplyHandler = std::function<void(const QJsonObject &result)>;

	explicit CoreBridge(QObject *parent = nullptr);
	~CoreBridge() override;

	/* Lifecycle */
	/** Build the start options and start the core. @return true when it runs */
	bool startCore();
	/** Stop the watcher and the core when the core runs. */
	void stopCore();
	/** Sync the local settings file at once, keeping it private to the owner. */
	void syncPrefs();
	/** @return true between a successful startCore() and stopCore() */
	bool coreRunning() const { return m_coreRunning; }
	/** The start options as startCore() would send them now. */
	QJsonObject startOptions() const;
	/** Write the CA bundle to @p path: the built-in bundle, the system roots, then the
	 *  certificates of the PEM file ORKIV_EXTRA_CA_FILE names (a test CA), whose
	 *  number goes to @p extraCount when given.
	 *  @return @p path, empty when nothing was written */
	QString writeCaBundle(const QString &path, int *extraCount = nullptr) const;
	/** Dial a target handed in from outside the window, now or once a line exists. */
	void dialUri(const QString &text);
	/** The engine whose translations follow the language. */
	void setQmlEngine(QQmlEngine *engine) { m_qmlEngine = engine; }
	/** Take the stored interface language choice and install its translation. */
	void loadLanguage();
	const NetWatch &netWatch() const { return m_netWatch; }

	/* Settings and language */
	/** Apply the core settings the application side acts on (ring, log level, SIP trace). */
	void applySettings();
	/** @return "en-CA" or "fr-CA", after the interface language */
	QString languageTag() const;
	/** @return English (Canada) or French (Canada), after the interface language */
	QLocale uiLocale() const;
	/** Apply a do-not-disturb state ("dnd.state", or the "dnd.get" reply's data). */
	void onDndState(const QJsonObject &state);
	/** Apply a sign-in state ("iam.state", or the "iam.state" reply's data). */
	void onIamState(const QJsonObject &state);
	/**
	 * Replace the clock the formatters, the pairing expiry, the sync time and
	 * the times of calls (established, ended, duration) read. Tests only; an
	 * empty function returns to the system clock.
	 */
	void setClock(std::function<QDateTime()> now) { m_clock = std::move(now); }
	/** @return The local date and time of the clock in use */
	QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

	/* Command channel */
	/**
	 * Number a command and hand it to the core.
	 *
	 * @param name     Command name
	 * @param params   Parameters (their `id` and `cmd` are overwritten)
	 * @param handler  Called once with the result; when the command cannot be
	 *                 handed to the core it is called (from the event loop)
	 *                 with a failed result carrying the error "not_running"
	 *                 or "refused"
	 *
	 * @return The command id, -1 when the command did not reach the core
	 */
	int sendCommand(const QString &name, const QJsonObject &params = QJsonObject(),
			ReplyHandler handler = nullptr);
	/** Event callback given to core_start(): any thread; copies and queues the text. */
	static void forwardCoreEvent(const char *json, void *arg);
	/** The shortened form of an event for the log. */
	static QJsonValue abbreviateForLog(const QJsonValue &value, const QString &key = QString());

	/* Application log */
	/** Append one redacted line "<time> <level> <text>" to the application log. */
	void writeLog(const QString &level, const QString &text);
	/** The same for a text already redacted (read off the GUI thread). */
	void writeLogRedacted(const QString &level, const QString &text);
	/** Close, rotate when over the limit, and reopen the application log. */
	void rotateLog();
	/** @return The text with credentials replaced by "<redacted>" */
	static QString redactSecrets(const QString &text);
	QString logPath() const { return m_logFile.fileName(); }
	qint64 logLimit() const { return m_logLimit; }

	/* Lists and helpers used next to the reply handlers */
	/** @return Digits only, with "1" in front of exactly 10 digits */
	static QString spamNumberKey(const QString &number);
	/** @return The last 10 dialable digits (digits, "*", "#"), all of them when fewer */
	static QString numberKey(const QString &number);
	/** @return The number to dial for a target: a number in the contact books' form
	 *  ("+1" and ten digits) takes the form of the newest history row with its key */
	QString reachableNumber(const QString &target) const;
	/** @return The number's key; for a SIP name without digits ("bob"), "@" and its user
	 *  part lower-cased; empty for a blank text */
	static QString personKey(const QString &number);
	/** @return The user part of a SIP address ("sip:"/"sips:" and "@host" dropped) */
	static QString stripSipScheme(const QString &text);
	/** @return true when the text holds only digits, "+", "*", "#", "(", ")", ".", "-" and blanks */
	static bool isNumberLike(const QString &text);
	/** @return The digits (any script), "*" and "#" of the text, in order */
	static QString dialableDigits(const QString &text);
	/** @return true for an outgoing call to the voicemail box */
	bool isVoicemailCall(const QJsonObject &call) const;
	/** @return The text in form D without non-spacing marks, lower-cased unit by unit */
	static QString foldForConversationSearch(const QString &text);
	/** @return true when the conversation row matches the message search text */
	static bool conversationMatches(const QJsonObject &row, const QString &search);
	static void sortContactRows(QList<QJsonObject> &rows);
	static void sortNewestFirst(QList<QJsonObject> &rows, const QString &key, bool stable);
	static void sortClipsNewestFirst(QVariantList &clips);

	/* Contacts, numbers, history */
	/**
	 * Match a contact row against a search text.
	 * @return The number the row matched through (the row's `number` for an
	 *         empty query), or nothing
	 */
	static std::optional<QString> matchContact(const QJsonObject &row, const QString &query);
	/** @return The row's `numbers`, else its `number` alone when not empty */
	static QStringList numbersOf(const QJsonObject &row);
	/** @return {first name, last name}, both empty for a placeholder or no name */
	static QStringList splitCallerName(const QString &text);
	/** Apply a contact list ("contacts.changed", or the "contacts.list" reply's data). */
	void onContacts(const QJsonObject &list);
	/** Apply a "directory.changed" event. */
	void onDirectory(const QJsonObject &ev);
	/** Import a legacy contacts.json once, moving it aside when the core took it. */
	void migrateLocalContacts();
	/** Add the local row of a call held back by do-not-disturb ("call.dnd"). */
	void recordDndCall(const QJsonObject &ev);
	/** Write the calls up now and the newest 500 local rows to history.json (owner-only). */
	void saveLocalHistory();
	/** The call-log list limit sent with "calllog.list". */
	int callLogLimit() const { return m_callLogLimit; }

	/** @return Whether whole lists are still being read or built, or wait to be shown */
	bool listsSettling() const { return m_listWorker->busy() || m_listsQueued.load() > 0; }
	/** @return Whether any bridge's lists are settling (GUI thread) */
	static bool anyListsSettling();
	/** Replace the contact and directory rows and rebuild the contact list. */
	void setContactRows(const QList<QJsonObject> &contacts, const QList<QJsonObject> &directory);
	/** Replace the chat and text-message conversation rows and rebuild the list. */
	void setConversationRows(const QList<QJsonObject> &chatRows, const QList<QJsonObject> &smsRows);
	/** Build the search hits of an "sms.found" event. */
	void onSmsFound(const QJsonObject &ev);
	/** The place label cache (an empty text: known to have none). */
	const QHash<QString, QString> &placeLabels() const { return m_placeLabels; }
	/** Ask for the place labels of these numbers. */
	void lookupPlaces(const QStringList &numbers);
	/** Fetch the voice clips, the spam list, the text-message state, the call log. */
	void refreshMemo();
	void refreshSpam();
	void refreshSms();
	void refreshCallLog();
	void refreshCalls();
	void addManualAccount();
	void loadChatMessages();
	/** Set the open conversation without the opening rules of the chat pages. */
	void setOpenConversation(const QString &id, const QString &as = QString());
	/** Members of the open chat conversation (with their "read_seq") and the own address. */
	void setOpenChatMembers(const QJsonArray &members, const QString &ownAddress)
	{
		m_openChatMembers = members;
		m_chatAddress = ownAddress;
	}
	void setSearchTarget(const QString &id) { m_searchTarget = id; m_searchMoreCount = 0; }

	/* Conversation lists and the open conversation */
	/** Apply the data of a "chat.list" reply (an empty object for a failed one). */
	void applyChatList(const QJsonObject &data);
	/** Apply the data of an "sms.list" reply (an empty object for a failed one). */
	void applySmsList(const QJsonObject &data);
	/** Ask for the chat list, then the open conversation's messages. */
	void refreshChat();
	/** Send the read mark of the open conversation when it is shown and unread. */
	void markConversationRead();
	/** Hand the chat and text rows to the list, filtered, searched and sorted. */
	void rebuildConversations();
	/** @return The contact index's name for the text's number key, empty when none */
	QString indexName(const QString &text) const;

	/* Calls, audio devices and keys */
	/** @return The words for the other device that answered or recorded something */
	QString elsewhereDeviceLabel(const QVariantMap &device) const;
	/** Take a key layout ("keys.state", or the "keys.get" reply's data). */
	void onKeysState(const QJsonObject &state);
	/** Handle a device plugged in or removed ("audio.device"). */
	void onAudioDevice(const QJsonObject &ev);
	/** @return The ringtone file copied from the resources at start-up */
	QString ringtonePath() const { return m_ringtonePath; }

	bool ready() const;
	QString mode() const;
	QString provState() const;
	bool canReportAudio() const;
	QString pairingCode() const;
	qlonglong pairingExpiresAt() const;
	bool pairingSignin() const;
	QString codeTilesMode() const;
	QString provNotice() const;
	QString provUrl() const;
	QString deviceId() const;
	QVariantMap settings() const;
	QVariantMap audioDevices() const;
	QVariantMap mic() const;
	bool dnd() const;
	QString dndMode() const;
	qlonglong dndUntil() const;
	QVariantList forwards() const;
	QVariantList lines() const;
	QVariantList keys() const;
	bool keysPlaced() const;
	QVariantList suggestions() const;
	QVariantMap callElsewhere() const;
	QString defaultLine() const;
	bool defaultLineLocked() const;
	bool ringtoneEnabled() const;
	QString directoryName() const;
	QString registration() const;
	QString backupRegistration() const;
	QVariantMap manualAccount() const;
	QString appVersion() const;
	QString lineStatus() const;
	bool lineOk() const;
	int missedCalls() const;
	int voicemailNew() const;
	int voicemailOld() const;
	bool voicemailKnown() const;
	QString language() const;
	QString languageMode() const;
	bool languageLocked() const;
	JsonListModel * calls() const;
	JsonListModel * accounts() const;
	JsonListModel * contacts() const;
	JsonListModel * history() const;
	bool callLogEnabled() const;
	bool callLogOlder() const;
	bool chatEnabled() const;
	bool chatFiles() const;
	int chatUnread() const;
	JsonListModel * conversations() const;
	JsonListModel * chatMessages() const;
	QString messageSearch() const;
	JsonListModel * smsFound() const;
	bool smsSearching() const;
	QString chatOpen() const;
	QString chatOpenName() const;
	QVariantList agents() const;
	QVariantMap memo() const;
	QString memoPlaying() const;
	QString memoVoices() const;
	QVariantList notices() const;
	int noticesUnread() const;
	int spamRevision() const;
	int placesRevision() const;
	QString confMode() const;
	QString confRoomCall() const;
	QVariantList confParticipants() const;
	QVariantList chatMine() const;
	QVariantList chatPartners() const;
	QString chatFilter() const;
	QString chatOpenAs() const;
	bool iamKnown() const;
	bool iamSignedIn() const;
	bool iamPending() const;
	QString iamEmail() const;
	QString signinState() const;
	QVariantList signinSoftphones() const;
	QString signinError() const;
	bool smsEnabled() const;
	QVariantList smsBoxes() const;
	bool chatOpenSms() const;
	QString smsShown() const;
	QString chatOpenFrom() const;
	QVariantMap syncState() const;
	void setCodeTilesMode(const QString &value);
	void setDnd(bool value);
	void setDefaultLine(const QString &value);
	void setRingtoneEnabled(bool value);
	void setLanguageMode(const QString &value);
	void setMessageSearch(const QString &value);
	void setChatFilter(const QString &value);
	void setSmsShown(const QString &value);

	Q_INVOKABLE void pressKey(int slot, const QString &call = QString());
	Q_INVOKABLE QString answeredCall() const;
	Q_INVOKABLE void watchContact(const QString &contactId, const QString &phoneId, bool watch);
	Q_INVOKABLE QString lineName(const QString &account) const;
	Q_INVOKABLE void setForward(const QString &account, const QString &mode, const QString &to, bool confirm);
	Q_INVOKABLE void clearMissedCalls();
	Q_INVOKABLE void openChat(const QString &conversation);
	Q_INVOKABLE void openChatWith(const QString &extension);
	Q_INVOKABLE void openChatWithAddress(const QString &address);
	Q_INVOKABLE void closeChat();
	Q_INVOKABLE void iamLogin();
	Q_INVOKABLE void signinStart();
	Q_INVOKABLE void signinEnroll(const QString &endpointId);
	Q_INVOKABLE void signinCancel();
	Q_INVOKABLE void iamLogout();
	Q_INVOKABLE void openSmsWith(const QString &number, const QString &from = QString());
	Q_INVOKABLE QString prettyNumber(const QString &number) const;
	/* A name as it is; a text that only writes a number, in the form of
	   prettyNumber: what the call card and the incoming window show */
	Q_INVOKABLE QString nameOrNumber(const QString &text) const;
	Q_INVOKABLE QVariantMap chatPeerDetails() const;
	Q_INVOKABLE void openSearchHit(const QString &conversation, const QString &id);
	Q_INVOKABLE int smsUnreadOf(const QString &did) const;
	Q_INVOKABLE void smsMarkAllRead();
	Q_INVOKABLE void smsChooseFrom(const QString &did);
	Q_INVOKABLE bool sendChat(const QString &body, const QVariantList &files = QVariantList());
	Q_INVOKABLE QString formatSize(double bytes) const;
	Q_INVOKABLE QUrl attachmentUrl(const QString &url, const QString &path) const;
	/* The checked, size-bounded picture of an attachment (image provider
	   "attachment"); empty when it is no picture or has no address */
	Q_INVOKABLE QUrl attachmentPicture(const QString &url, const QString &path, const QString &type) const;
	Q_INVOKABLE void openAttachment(const QString &url, const QString &path);
	Q_INVOKABLE void editChat(const QString &message, const QString &body);
	Q_INVOKABLE void deleteChat(const QString &message);
	Q_INVOKABLE void setChatVisible(bool visible);
	Q_INVOKABLE QString chatName(const QString &address) const;
	Q_INVOKABLE void callVoicemail(const QString &account = QString());
	Q_INVOKABLE void callBackFrom(const QString &call, const QString &number);
	Q_INVOKABLE int command(const QString &cmd, const QVariantMap &args = QVariantMap(), const QJSValue &cb = QJSValue());
	Q_INVOKABLE void dial(const QString &target, const QString &account = QString(), const QString &callerId = QString());
	Q_INVOKABLE void dialWith(const QString &to, const QString &account, const QString &callerId);
	Q_INVOKABLE QString lineForNumber(const QString &number) const;
	Q_INVOKABLE void answer(const QString &call);
	Q_INVOKABLE void decline(const QString &call);
	Q_INVOKABLE void hangup(const QString &call);
	Q_INVOKABLE void setHold(const QString &call, bool hold);
	Q_INVOKABLE void setMute(const QString &call, bool mute);
	Q_INVOKABLE void unmuteMic();
	Q_INVOKABLE void sendDtmf(const QString &call, const QString &digits);
	Q_INVOKABLE void transfer(const QString &call, const QString &to);
	Q_INVOKABLE void reportAudio(const QString &call);
	Q_INVOKABLE bool audioReported(const QString &call) const;
	Q_INVOKABLE void mergeCalls();
	Q_INVOKABLE void splitCall(const QString &call);
	Q_INVOKABLE void addToConference(const QString &call);
	Q_INVOKABLE void endConference();
	Q_INVOKABLE void removeParticipant(const QString &id);
	Q_INVOKABLE void setAgentStatus(const QString &agent, const QString &status);
	Q_INVOKABLE QString displayFor(const QString &peer, const QString &peerName) const;
	Q_INVOKABLE void chooseManaged();
	Q_INVOKABLE void enrollToken(const QString &token);
	Q_INVOKABLE void resetProvisioning();
	Q_INVOKABLE void syncProvisioning();
	Q_INVOKABLE void saveManualAccount(const QVariantMap &acc);
	Q_INVOKABLE void leaveSetup();
	Q_INVOKABLE QString noticeText(const QVariant &text) const;
	Q_INVOKABLE void syncNotices();
	Q_INVOKABLE void readNotice(const QString &id, int seq);
	Q_INVOKABLE void answerNotice(const QString &id, const QString &text);
	Q_INVOKABLE void declineNoticeLogs(const QString &id);
	Q_INVOKABLE void setSetting(const QString &key, const QVariant &value);
	Q_INVOKABLE QVariant setting(const QString &key, const QVariant &fallback = QVariant()) const;
	Q_INVOKABLE bool settingLocked(const QString &key) const;
	Q_INVOKABLE QString ringingCall() const;
	Q_INVOKABLE void sendSuggestion(const QString &kind, const QString &title, const QString &body);
	Q_INVOKABLE void loadSuggestions();
	Q_INVOKABLE void takeCallHere(const QString &account = QString());
	Q_INVOKABLE void featureCode(const QString &code);
	Q_INVOKABLE QVariant pref(const QString &key, const QVariant &fallback = QVariant()) const;
	Q_INVOKABLE void setPref(const QString &key, const QVariant &value);
	Q_INVOKABLE void useAudioDevice(const QVariantMap &dev, bool always);
	Q_INVOKABLE void skipAudioDevice(const QVariantMap &dev, bool always);
	Q_INVOKABLE void forgetAudioDevices();
	Q_INVOKABLE void resetSetting(const QString &key);
	Q_INVOKABLE void refreshAudioDevices();
	Q_INVOKABLE void selectAudio(const QString &kind, const QString &driver, const QString &name);
	Q_INVOKABLE void saveContact(const QVariantMap &contact);
	Q_INVOKABLE void deleteContact(const QString &id);
	Q_INVOKABLE void setFavorite(const QString &id, bool favorite);
	Q_INVOKABLE void clearHistory();
	Q_INVOKABLE void callLogMore();
	Q_INVOKABLE void keyTone(const QString &key, const QString &level = QString());
	Q_INVOKABLE QString pastedNumber(const QString &text) const;
	Q_INVOKABLE bool memoUnknown(const QString &number) const;
	Q_INVOKABLE QVariantMap person(const QString &number) const;
	Q_INVOKABLE QVariantMap newContact(const QString &number, const QString &name = QString()) const;
	Q_INVOKABLE QVariantMap contactFor(const QString &number) const;
	Q_INVOKABLE QVariantMap memoClipOfCall(const QString &historyId) const;
	Q_INVOKABLE QVariantMap memoClipFor(const QString &number) const;
	Q_INVOKABLE QString memoNoteFor(const QString &number) const;
	Q_INVOKABLE void setMemoNote(const QString &number, const QString &text);
	Q_INVOKABLE void playMemo(const QString &clip, const QString &voices);
	Q_INVOKABLE void stopMemo();
	Q_INVOKABLE void deleteMemo(const QString &clip);
	Q_INVOKABLE QStringList memoToSave() const;
	Q_INVOKABLE void memoDismiss(const QString &number);
	Q_INVOKABLE QString spamOf(const QString &number) const;
	Q_INVOKABLE QString placeOf(const QString &number);
	Q_INVOKABLE bool spamReportable(const QString &number) const;
	Q_INVOKABLE void markSpam(const QString &number, const QString &note, const QString &clip);
	Q_INVOKABLE void unmarkSpam(const QString &number);
	Q_INVOKABLE void deleteHistory(const QString &id);
	Q_INVOKABLE bool hasContact(const QString &number) const;
	Q_INVOKABLE QVariantList searchContacts(const QString &query, int max = 0) const;
	/** @return The first @p max directory rows with a number, as shown, each
	 *  {name, number}: what a transfer offers before anything is typed */
	Q_INVOKABLE QVariantList directoryNumbers(int max) const;
	Q_INVOKABLE bool contactMatches(const QVariantMap &row, const QString &query) const;
	Q_INVOKABLE void copyText(const QString &text);
	Q_INVOKABLE QString dataDir() const;
	Q_INVOKABLE QString clipboardText() const;
	Q_INVOKABLE QVariantList callStats(const QString &call) const;
	Q_INVOKABLE QString normalizeNumber(const QString &text) const;
	Q_INVOKABLE void probe(const QString &tag, const QVariantMap &data);
	Q_INVOKABLE bool probing() const;
	Q_INVOKABLE QUrl attachFolder() const;
	/** @return The user's home folder: where a file dialog opens when nothing else is known */
	Q_INVOKABLE QUrl homeFolder() const;
	Q_INVOKABLE QStringList attachableFiles(const QVariantList &urls);
	Q_INVOKABLE QStringList testAttach() const;
	Q_INVOKABLE bool windowFileDialog() const;
	Q_INVOKABLE QVariantList chooseFiles(const QString &title, const QStringList &nameFilters, bool many,
					     const QUrl &folder);
	Q_INVOKABLE QString formatDay(double epochSec, const QString &lang = QString()) const;
	Q_INVOKABLE QString formatTime(double epochSec, const QString &lang = QString()) const;
	Q_INVOKABLE QString formatWhen(double epochSec, const QString &lang = QString()) const;
	Q_INVOKABLE QString formatUntil(double epochSec, const QString &lang = QString()) const;
	Q_INVOKABLE QString formatDuration(int seconds, const QString &lang = QString()) const;
	Q_INVOKABLE QString endReason(int code, const QString &reason, const QString &lang = QString()) const;
	Q_INVOKABLE QString registrationReason(const QString &reason, const QString &lang = QString()) const;
	/** @return The time of the clock in use [ms since the epoch], for pages that compare times */
	Q_INVOKABLE double nowMs() const;
	/**
	 * Tests: set the clock to a Unix time [s], or back to the system clock
	 * for an empty text, and emit clockChanged. Does nothing unless probing.
	 */
	Q_INVOKABLE void setTestClock(const QString &epochSec);
	/**
	 * The files the core could not save, or could not read at start, oldest
	 * first: maps {`key`, `file`, `what` (the data: "contacts", "chat" ...),
	 * `op` ("save" or "load"), `message` (the system's reason)}. A failed
	 * save leaves the list when the file is saved again, a failed read when
	 * the user dismisses it.
	 */
	QVariantList storeProblems() const { return m_storeProblems; }
	/** The user has read the problem of this key: it leaves the list. */
	Q_INVOKABLE void dismissStoreProblem(const QString &key);

signals:
	void readyChanged();
	void modeChanged();
	void provChanged();
	void settingsChanged();
	void audioDevicesChanged();
	void micChanged();
	void dndChanged();
	void keysChanged();
	void lineKeyPressed(const QString &account);
	void forwardChanged();
	void forwardResult(bool ok, const QString &error);
	void ringtoneEnabledChanged();
	void directoryChanged();
	void registrationChanged();
	void linesChanged();
	void suggestionsChanged();
	void suggestionSent(bool ok, const QString &ref, const QString &error);
	void callElsewhereChanged();
	void incomingCall(const QString &call);
	void coreEvent(const QString &name, const QVariantMap &ev);
	void callStatsChanged(const QString &call);
	void notice(const QString &text);
	void callerIdAsk(const QVariantMap &ask);
	void audioDeviceOffered(const QVariantMap &dev);
	void audioReportsChanged();
	void audioReportReady(const QString &summary);
	void contactSaved(bool ok, const QString &code);
	void raiseRequested();
	void openPageRequested(const QString &page);
	void updateCheckRequested(const QString &reason);
	void inCallChanged(bool inCall);
	void languageChanged();
	void missedCallsChanged();
	void voicemailChanged();
	void voicemailArrived(int newMessages);
	void chatChanged();
	void confChanged();
	void agentsChanged();
	void memoChanged();
	void historySourceChanged();
	void syncStateChanged();
	void memoPlayingChanged();
	void spamChanged();
	void placesChanged();
	void noticesChanged();
	void noticeArrived(const QString &title, const QString &text);
	void noticeAnswered(const QString &id, bool ok);
	void callEnded(const QVariantMap &row);
	void chatOpenChanged();
	void messageSearchChanged();
	void chatTargetFound(int row, const QString &id);
	void iamChanged();
	void signinChanged();
	void codeTilesModeChanged();
	void smsChanged();
	void chatArrived(const QString &from, const QString &body);
	/** The clock in use jumped (a test clock was set): pages comparing times look again. */
	void clockChanged();
	void storeProblemsChanged();

private:
	void onNetworkChanged(const QString &reason);
	void onEvent(const QByteArray &text, quint64 seq);
	void handleEvent(const QJsonObject &ev, const QString &logLine, quint64 seq, const QByteArray &text);
	void applyContactBuild(const std::shared_ptr<ContactBuild> &build);
	void eventPass1(const QString &name, const QJsonObject &ev);
	void eventPass2(const QString &name, const QJsonObject &ev);
	void onResult(const QJsonObject &ev);
	void onCoreReady();
	void noticeFor(const QString &name, const QJsonObject &ev);
	void onStoreEvent(const QString &name, const QJsonObject &ev);
	void notBuilt(const char *member) const;
	bool probesOn() const;
	QString effectiveLanguage() const;
	void applyLanguage();
	void migrateLocalDnd();
	void schedulePlacesLookup(bool reset);
	void setSignin(const QString &state, const QString &error);
	QJsonObject deviceDescription() const;

	/* Reply handlers */
	void onAccountAdded(const QJsonObject &res);
	void onAccountList(const QJsonObject &res);
	void onCallerIdSuggest(const QJsonObject &res, const QString &target, const QString &account,
			       const QString &callerId);
	void onCallList(const QJsonObject &res);
	void onKeysPress(const QJsonObject &res);
	void onSetupDevices(const QJsonObject &res);
	void onAudioSelect(const QJsonObject &res, const QString &kind, const QString &driver,
			   const QString &name);
	void onOfferedDevices(const QJsonObject &res, const QVariantMap &dev);
	void onAudioKnown(const QJsonObject &res);
	void onIamLogin(const QJsonObject &res);
	/** @return Whether a sign-in page may be opened: https, or http to this machine */
	static bool isSignInUrl(const QUrl &url);
	void onCallLogList(const QJsonObject &res);
	void onMemoList(const QJsonObject &res);
	void onSpamList(const QJsonObject &res);
	void onPlacesLookup(const QJsonObject &res, const QStringList &asked);
	void onSmsState(const QJsonObject &res);
	void onSmsMessages(const QJsonObject &res, const QString &conversation);
	void onChatMessages(const QJsonObject &res, const QString &conversation);
	void onSmsSend(const QJsonObject &res, bool wasNew);

	/* Conversations: opening, sending, attachments */
	void openPlaceholder(const QString &id, const QString &peer, const QString &identity, const QString &name);
	bool sendChatMessage(const QString &body, const QStringList &paths);
	bool sendSmsMessage(const QString &body, const QStringList &paths);
	/** Open a URL with the desktop, or write it to ORKIV_OPEN_URL_FILE in tests. */
	void handOverUrl(const QUrl &url, const QString &what);

	/* Operations used by the handlers */
	void audioDevicesMap(const QJsonObject &listing);
	void updateRegistration();
	void callLogToRows();
	QString outcomeText(const QJsonObject &entry, const QString &device) const;
	QString deviceText(const QJsonObject &clip) const;
	QString callLogAccount(const QJsonObject &entry) const;
	void updateRinging();
	void rebuildContactIndex();
	void loadLocalHistory();
	void moveLegacySettings();
	void dropSentPictureCopies(const QString &conversation, const QList<QJsonObject> &rows);
	void settlePictureCopies();
	void showNotice(const QString &text);
	ReplyHandler conferenceReply();
	void removeEndedCall(const QString &call);
	void callStatsSummary(const QString &call);
	void recordEndedCall(const QJsonObject &row);
	/** Keep a call that is up in history.json from its start (its call-list row). */
	void recordOpenCall(const QJsonObject &row);
	/** @return The local rows with those of calls that were up when the program
	 *  last stopped completed as cut off; @p completed set when there were any */
	static QList<QJsonObject> completeOpenCalls(QList<QJsonObject> rows, bool *completed);
	bool memoEnabled() const;
	void onCallState(const QJsonObject &ev);
	void onCallAudioDevice(const QString &name, const QJsonObject &ev);
	void onAccountState(const QJsonObject &ev);
	void onVoicemailState(const QJsonObject &ev);
	void applySettingsMap(const QJsonObject &settings);
	void startProvisioning();
	void onProv(const QString &name, const QJsonObject &ev);

	bool m_coreRunning = false;
	NetWatch m_netWatch;
	bool m_ready = false;
	QString m_mode;
	QString m_provState = QStringLiteral("off");
	QString m_pairingCode;
	qlonglong m_pairingExpiresAt = 0;
	QString m_provUrl;
	QString m_deviceId;
	QVariantMap m_settings;
	QVariantMap m_audioDevices;
	QVariantMap m_mic;
	bool m_dnd = false;
	QVariantList m_keys;
	bool m_keysPlaced = false;
	QString m_dndMode = QStringLiteral("off");
	qlonglong m_dndUntil = 0;
	bool m_localDnd = false;
	QHash<QString, QVariantMap> m_forwardStates;
	bool m_ringtoneEnabled = true;
	QString m_directoryName;
	QString m_registration = QStringLiteral("none");
	QString m_backupRegistration = QStringLiteral("none");
	std::unique_ptr<QSettings> m_prefs;
	int m_commandCounter = 0;
	QHash<int, ReplyHandler> m_replyHandlers;
	struct QmlCallback
	{
		QJSValue function;
		QPointer<QJSEngine> engine; /* the engine the function lives in */
	};
	QHash<int, QmlCallback> m_qmlCallbacks;
	QHash<QString, qint64> m_establishedAt;
	/* the calls up now as their history rows, marked open, by call id */
	QHash<QString, QJsonObject> m_openCalls;
	QStringList m_endedIds;   /* the last calls that ended, newest last */
	bool m_unsentReply = false; /* a handler hears of a command never sent */
	/* re-encoded pictures of picture messages not yet confirmed, by the
	 * message's client id: {conversation, files} */
	QHash<QString, QPair<QString, QStringList>> m_mmsCopies;
	QSet<QString> m_declinedCalls;
	QHash<QString, QString> m_audioReports;
	QStringList m_audioReportLines;
	QString m_coreLogLevel = QStringLiteral("info");
	bool m_sipTraceOn = false;
	QVariantMap m_legacyPrefs;
	QVariantList m_suggestions;
	QVariantMap m_audioOffer;
	/* The saved device choices were restored from a listing that had devices. */
	bool m_savedDevicesRestored = false;
	QHash<QString, QVariantList> m_dialogStates;
	JsonListModel *m_calls = nullptr;
	JsonListModel *m_accounts = nullptr;
	JsonListModel *m_contacts = nullptr;
	QHash<QString, QString> m_numberIndex;
	QVariantList m_storeProblems;
	/* person key -> the first contact-list row holding it */
	QHash<QString, int> m_personIndex;
	quint64 m_contactsGeneration = 0; /* of the rows the contact list shows */
	quint64 m_eventSeq = 0;		  /* of the event being handled, 0 outside one */
	std::atomic<int> m_listsQueued{0}; /* finished lists and read events not yet handled */
	QTimer m_trimTimer;		  /* gives freed memory back after a large list */
	std::unique_ptr<ListWorker> m_listWorker;
	JsonListModel *m_localHistory = nullptr;
	JsonListModel *m_serverCallLog = nullptr;
	QJsonObject m_callLogData;
	/* server row id -> the local rows it stands for in the view */
	QHash<QString, QStringList> m_historyReplaced;
	bool m_callLogEnabled = false;
	bool m_callLogOlder = false;
	int m_callLogLimit = 100;
	JsonListModel *m_conversations = nullptr;
	JsonListModel *m_chatMessages = nullptr;
	JsonListModel *m_smsFound = nullptr;
	QString m_messageSearch;
	bool m_smsSearching = false;
	QString m_searchTarget;
	int m_searchMoreCount = 0;
	bool m_chatEnabled = false;
	bool m_chatVisible = false;
	bool m_chatFiles = false;
	int m_chatUnreadCount = 0;
	bool m_iamKnown = false;
	bool m_iamSignedIn = false;
	bool m_iamPending = false;
	QString m_iamEmail;
	bool m_pairingSignin = false;
	QString m_signinState;
	QString m_signinError;
	QVariantList m_signinSoftphones;
	bool m_smsEnabled = false;
	int m_smsUnreadCount = 0;
	QVariantList m_smsBoxes;
	QList<QJsonObject> m_chatRows;
	QList<QJsonObject> m_smsRows;
	QString m_smsNewFrom;
	QString m_smsShown;
	QString m_chatOpen;
	QString m_chatOpenName;
	QString m_chatOpenPeer;
	QString m_chatAddress;
	QString m_chatFilter;
	QString m_chatOpenAsFull;
	QStringList m_chatMineList;
	QVariantList m_chatPartners;
	QString m_confMode = QStringLiteral("local");
	QString m_confRoomCall;
	QVariantList m_confParticipants;
	QVariantList m_agents;
	QVariantMap m_memo;
	bool m_syncRequested = false;
	qint64 m_lastSyncAt = 0;
	QString m_syncError;
	QString m_memoPlaying;
	QString m_memoVoices = QStringLiteral("both");
	QVariantMap m_spamMine;
	QVariantMap m_spamConfirmed;
	int m_spamRevision = 0;
	QHash<QString, QString> m_placeLabels;
	QStringList m_placesPending;
	bool m_placesLookupScheduled = false;
	int m_placesRevision = 0;
	QVariantList m_notices;
	int m_noticesUnread = 0;
	QJsonObject m_chatListData;
	QJsonObject m_smsListData;
	QJsonArray m_openChatMembers;
	QList<QJsonObject> m_contactRows;
	QList<QJsonObject> m_directoryRows;
	bool m_ringRequested = false;
	bool m_waitToneOn = false;
	QString m_ringtonePath;
	QHash<QString, QVariantList> m_callStats;
	QFile m_logFile;
	qint64 m_logLimit = 8388608;
	QString m_pendingDial;
	QString m_provReason;
	bool m_inCall = false;
	int m_missedCalls = 0;
	QHash<QString, QVariantMap> m_voicemailStates;
	int m_voicemailNew = 0;
	int m_voicemailOld = 0;
	QString m_language;
	QString m_languageMode;
	std::unique_ptr<QTranslator> m_translator;
	/* Qt's own texts (the file dialog's buttons) in the interface language */
	std::unique_ptr<QTranslator> m_qtTranslator;
	QPointer<QQmlEngine> m_qmlEngine;
	std::function<QDateTime()> m_clock;

	mutable QSet<QByteArray> m_notBuiltSeen;
};
