/**
 * @file tst_qmlinterface.cpp  The QML-facing interface of every application
 * object, checked against its meta-object, and CoreBridge called from QML.
 */
#include "shell/AppTheme.h"
#include "objects/AudioAssistant.h"
#include "bridge/Bridge.h"
#include "desktop/CallAlerts.h"
#include "objects/Diagnostics.h"
#include "headsets/Headsets.h"
#include "desktop/IncomingPopup.h"
#include "objects/Shares.h"
#include "updater/Updater.h"
#include "objects/VoicemailStore.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

// Holds the expected QML interface as text and compares it with what moc recorded for each class.
// A row of interfaces() names a class, metaObjectOf() finds its meta-object, and the test renders
// properties, signals and methods in the table's notation before comparing whole lists. The other
// tests cover what a meta-object cannot show: callbacks, casts, default arguments and calls from
// real QML.
struct Interface
{
	// Used three times: as the test row's name, as the key for metaObjectOf() and as the expected
	// className(), so the spelling has to match the C++ class exactly.
	const char *cls;
	// The fourth field stays empty for a constant, but its bar remains: "provUrl|QString|c|"
	// against "dnd|bool|rw|dndChanged".
	QStringList properties; /* name|type|r, rw or c|notify signal */
	// Types are written as moc normalises them: a const QString & parameter appears as QString,
	// without spaces or argument names.
	QStringList signalList; /* name(types) */
	// The number tells how many trailing arguments may be left out:
	// "command(QString,QVariantMap,QJSValue)|int|2" can be called with one, two or three.
	QStringList methods;	/* name(types)|result|number of defaults[|private slot] */
};

// Built once on the first call, so the returned reference and the row indexes stay valid for the
// whole run.
const QList<Interface> &interfaces()
{
	// Entries stand in the order of declaration in the class, because the lists are compared
	// position by position; moving a declaration fails the test as much as removing one. A new
	// property, signal or invokable method needs its entry at the matching place. Inherited
	// members are not listed, which is why JsonListModel shows so little of its model interface.
	// An empty list is a check too: NetWatch may have no property and no method of its own, only
	// its signal.
	static const QList<Interface> all = {
	{"CoreBridge",
	 {
		"ready|bool|r|readyChanged",
		"mode|QString|r|modeChanged",
		"provState|QString|r|provChanged",
		"canReportAudio|bool|r|provChanged",
		"pairingCode|QString|r|provChanged",
		"pairingExpiresAt|qlonglong|r|provChanged",
		"pairingSignin|bool|r|provChanged",
		"codeTilesMode|QString|rw|codeTilesModeChanged",
		"provNotice|QString|r|provChanged",
		"provUrl|QString|c|",
		"deviceId|QString|r|provChanged",
		"settings|QVariantMap|r|settingsChanged",
		"audioDevices|QVariantMap|r|audioDevicesChanged",
		"mic|QVariantMap|r|micChanged",
		"dnd|bool|rw|dndChanged",
		"dndMode|QString|r|dndChanged",
		"dndUntil|qlonglong|r|dndChanged",
		"forwards|QVariantList|r|forwardChanged",
		"lines|QVariantList|r|linesChanged",
		"keys|QVariantList|r|keysChanged",
		"keysPlaced|bool|r|keysChanged",
		"suggestions|QVariantList|r|suggestionsChanged",
		"callElsewhere|QVariantMap|r|callElsewhereChanged",
		"defaultLine|QString|rw|settingsChanged",
		"defaultLineLocked|bool|r|settingsChanged",
		"ringtoneEnabled|bool|rw|ringtoneEnabledChanged",
		"directoryName|QString|r|directoryChanged",
		"registration|QString|r|registrationChanged",
		"backupRegistration|QString|r|registrationChanged",
		"manualAccount|QVariantMap|r|modeChanged",
		"appVersion|QString|c|",
		"lineStatus|QString|r|registrationChanged",
		"lineOk|bool|r|registrationChanged",
		"missedCalls|int|r|missedCallsChanged",
		"voicemailNew|int|r|voicemailChanged",
		"voicemailOld|int|r|voicemailChanged",
		"voicemailKnown|bool|r|voicemailChanged",
		"language|QString|r|languageChanged",
		"languageMode|QString|rw|languageChanged",
		"languageLocked|bool|r|languageChanged",
		"calls|JsonListModel*|c|",
		"accounts|JsonListModel*|c|",
		"contacts|JsonListModel*|c|",
		"history|JsonListModel*|r|historySourceChanged",
		"callLogEnabled|bool|r|historySourceChanged",
		"callLogOlder|bool|r|historySourceChanged",
		"chatEnabled|bool|r|chatChanged",
		"chatFiles|bool|r|chatChanged",
		"chatUnread|int|r|chatChanged",
		"conversations|JsonListModel*|c|",
		"chatMessages|JsonListModel*|c|",
		"messageSearch|QString|rw|messageSearchChanged",
		"smsFound|JsonListModel*|c|",
		"smsSearching|bool|r|messageSearchChanged",
		"chatOpen|QString|r|chatOpenChanged",
		"chatOpenName|QString|r|chatOpenChanged",
		"agents|QVariantList|r|agentsChanged",
		"memo|QVariantMap|r|memoChanged",
		"memoPlaying|QString|r|memoPlayingChanged",
		"memoVoices|QString|r|memoPlayingChanged",
		"notices|QVariantList|r|noticesChanged",
		"noticesUnread|int|r|noticesChanged",
		"spamRevision|int|r|spamChanged",
		"placesRevision|int|r|placesChanged",
		"confMode|QString|r|confChanged",
		"confRoomCall|QString|r|confChanged",
		"confParticipants|QVariantList|r|confChanged",
		"chatMine|QVariantList|r|chatChanged",
		"chatPartners|QVariantList|r|chatChanged",
		"chatFilter|QString|rw|chatChanged",
		"chatOpenAs|QString|r|chatOpenChanged",
		"iamKnown|bool|r|iamChanged",
		"iamSignedIn|bool|r|iamChanged",
		"iamPending|bool|r|iamChanged",
		"iamEmail|QString|r|iamChanged",
		"signinState|QString|r|signinChanged",
		"signinSoftphones|QVariantList|r|signinChanged",
		"signinError|QString|r|signinChanged",
		"smsEnabled|bool|r|smsChanged",
		"smsBoxes|QVariantList|r|smsChanged",
		"chatOpenSms|bool|r|chatOpenChanged",
		"smsShown|QString|rw|smsChanged",
		"chatOpenFrom|QString|r|chatOpenChanged",
		"syncState|QVariantMap|r|syncStateChanged",
		"storeProblems|QVariantList|r|storeProblemsChanged",
	 },
	 {
		"readyChanged()",
		"modeChanged()",
		"provChanged()",
		"settingsChanged()",
		"audioDevicesChanged()",
		"micChanged()",
		"dndChanged()",
		"keysChanged()",
		"lineKeyPressed(QString)",
		"forwardChanged()",
		"forwardResult(bool,QString)",
		"ringtoneEnabledChanged()",
		"directoryChanged()",
		"registrationChanged()",
		"linesChanged()",
		"suggestionsChanged()",
		"suggestionSent(bool,QString,QString)",
		"callElsewhereChanged()",
		"incomingCall(QString)",
		"coreEvent(QString,QVariantMap)",
		"callStatsChanged(QString)",
		"notice(QString)",
		"callerIdAsk(QVariantMap)",
		"audioDeviceOffered(QVariantMap)",
		"audioReportsChanged()",
		"audioReportReady(QString)",
		"contactSaved(bool,QString)",
		"raiseRequested()",
		"openPageRequested(QString)",
		"updateCheckRequested(QString)",
		"inCallChanged(bool)",
		"languageChanged()",
		"missedCallsChanged()",
		"voicemailChanged()",
		"voicemailArrived(int)",
		"chatChanged()",
		"confChanged()",
		"agentsChanged()",
		"memoChanged()",
		"historySourceChanged()",
		"syncStateChanged()",
		"memoPlayingChanged()",
		"spamChanged()",
		"placesChanged()",
		"noticesChanged()",
		"noticeArrived(QString,QString)",
		"noticeAnswered(QString,bool)",
		"callEnded(QVariantMap)",
		"chatOpenChanged()",
		"messageSearchChanged()",
		"chatTargetFound(int,QString)",
		"iamChanged()",
		"signinChanged()",
		"codeTilesModeChanged()",
		"smsChanged()",
		"chatArrived(QString,QString)",
		"clockChanged()",
		"storeProblemsChanged()",
	 },
	 {
		"pressKey(int,QString)|void|1",
		"answeredCall()|QString|0",
		"watchContact(QString,QString,bool)|void|0",
		"lineName(QString)|QString|0",
		"setForward(QString,QString,QString,bool)|void|0",
		"clearMissedCalls()|void|0",
		"openChat(QString)|void|0",
		"openChatWith(QString)|void|0",
		"openChatWithAddress(QString)|void|0",
		"closeChat()|void|0",
		"iamLogin()|void|0",
		"signinStart()|void|0",
		"signinEnroll(QString)|void|0",
		"signinCancel()|void|0",
		"iamLogout()|void|0",
		"openSmsWith(QString,QString)|void|1",
		"prettyNumber(QString)|QString|0",
		"nameOrNumber(QString)|QString|0",
		"chatPeerDetails()|QVariantMap|0",
		"openSearchHit(QString,QString)|void|0",
		"smsUnreadOf(QString)|int|0",
		"smsMarkAllRead()|void|0",
		"smsChooseFrom(QString)|void|0",
		"sendChat(QString,QVariantList)|bool|1",
		"formatSize(double)|QString|0",
		"attachmentUrl(QString,QString)|QUrl|0",
		"attachmentPicture(QString,QString,QString)|QUrl|0",
		"openAttachment(QString,QString)|void|0",
		"editChat(QString,QString)|void|0",
		"deleteChat(QString)|void|0",
		"setChatVisible(bool)|void|0",
		"chatName(QString)|QString|0",
		"callVoicemail(QString)|void|1",
		"callBackFrom(QString,QString)|void|0",
		"command(QString,QVariantMap,QJSValue)|int|2",
		"dial(QString,QString,QString)|void|2",
		"dialWith(QString,QString,QString)|void|0",
		"lineForNumber(QString)|QString|0",
		"answer(QString)|void|0",
		"decline(QString)|void|0",
		"hangup(QString)|void|0",
		"setHold(QString,bool)|void|0",
		"setMute(QString,bool)|void|0",
		"unmuteMic()|void|0",
		"sendDtmf(QString,QString)|void|0",
		"transfer(QString,QString)|void|0",
		"reportAudio(QString)|void|0",
		"audioReported(QString)|bool|0",
		"mergeCalls()|void|0",
		"splitCall(QString)|void|0",
		"addToConference(QString)|void|0",
		"endConference()|void|0",
		"removeParticipant(QString)|void|0",
		"setAgentStatus(QString,QString)|void|0",
		"displayFor(QString,QString)|QString|0",
		"chooseManaged()|void|0",
		"enrollToken(QString)|void|0",
		"resetProvisioning()|void|0",
		"syncProvisioning()|void|0",
		"saveManualAccount(QVariantMap)|void|0",
		"leaveSetup()|void|0",
		"noticeText(QVariant)|QString|0",
		"syncNotices()|void|0",
		"readNotice(QString,int)|void|0",
		"answerNotice(QString,QString)|void|0",
		"declineNoticeLogs(QString)|void|0",
		"setSetting(QString,QVariant)|void|0",
		"setting(QString,QVariant)|QVariant|1",
		"settingLocked(QString)|bool|0",
		"ringingCall()|QString|0",
		"sendSuggestion(QString,QString,QString)|void|0",
		"loadSuggestions()|void|0",
		"takeCallHere(QString)|void|1",
		"featureCode(QString)|void|0",
		"pref(QString,QVariant)|QVariant|1",
		"setPref(QString,QVariant)|void|0",
		"useAudioDevice(QVariantMap,bool)|void|0",
		"skipAudioDevice(QVariantMap,bool)|void|0",
		"forgetAudioDevices()|void|0",
		"resetSetting(QString)|void|0",
		"refreshAudioDevices()|void|0",
		"selectAudio(QString,QString,QString)|void|0",
		"saveContact(QVariantMap)|void|0",
		"deleteContact(QString)|void|0",
		"setFavorite(QString,bool)|void|0",
		"clearHistory()|void|0",
		"callLogMore()|void|0",
		"keyTone(QString,QString)|void|1",
		"pastedNumber(QString)|QString|0",
		"memoUnknown(QString)|bool|0",
		"person(QString)|QVariantMap|0",
		"newContact(QString,QString)|QVariantMap|1",
		"contactFor(QString)|QVariantMap|0",
		"memoClipOfCall(QString)|QVariantMap|0",
		"memoClipFor(QString)|QVariantMap|0",
		"memoNoteFor(QString)|QString|0",
		"setMemoNote(QString,QString)|void|0",
		"playMemo(QString,QString)|void|0",
		"stopMemo()|void|0",
		"deleteMemo(QString)|void|0",
		"memoToSave()|QStringList|0",
		"memoDismiss(QString)|void|0",
		"spamOf(QString)|QString|0",
		"placeOf(QString)|QString|0",
		"spamReportable(QString)|bool|0",
		"markSpam(QString,QString,QString)|void|0",
		"unmarkSpam(QString)|void|0",
		"deleteHistory(QString)|void|0",
		"hasContact(QString)|bool|0",
		"searchContacts(QString,int)|QVariantList|1",
		"directoryNumbers(int)|QVariantList|0",
		"contactMatches(QVariantMap,QString)|bool|0",
		"copyText(QString)|void|0",
		"dataDir()|QString|0",
		"clipboardText()|QString|0",
		"callStats(QString)|QVariantList|0",
		"normalizeNumber(QString)|QString|0",
		"probe(QString,QVariantMap)|void|0",
		"probing()|bool|0",
		"attachFolder()|QUrl|0",
		"homeFolder()|QUrl|0",
		"attachableFiles(QVariantList)|QStringList|0",
		"testAttach()|QStringList|0",
		"windowFileDialog()|bool|0",
		"chooseFiles(QString,QStringList,bool,QUrl)|QVariantList|0",
		"formatDay(double,QString)|QString|1",
		"formatTime(double,QString)|QString|1",
		"formatWhen(double,QString)|QString|1",
		"formatUntil(double,QString)|QString|1",
		"formatDuration(int,QString)|QString|1",
		"endReason(int,QString,QString)|QString|1",
		"registrationReason(QString,QString)|QString|1",
		"nowMs()|double|0",
		"setTestClock(QString)|void|0",
		"dismissStoreProblem(QString)|void|0",
	 }},
	{"JsonListModel",
	 {
		"count|int|r|countChanged",
	 },
	 {
		"countChanged()",
	 },
	 {
		"item(int)|QVariantMap|0",
	 }},
	{"NetWatch",
	 {
	 },
	 {
		"changed(QString)",
	 },
	 {
	 }},
	{"Updater",
	 {
		"state|QString|r|changed",
		"version|QString|r|changed",
		"mandatory|bool|r|changed",
		"canInstall|bool|r|changed",
		"progress|double|r|changed",
		"error|QString|r|changed",
		"downloadUrl|QString|r|changed",
		"offering|bool|r|changed",
		"enabled|bool|c|",
		"nightMinute|int|c|",
		"autoInstall|bool|rw|changed",
		"notes|QVariantList|r|notesChanged",
		"code|int|r|changed",
		"currentCode|int|c|",
	 },
	 {
		"changed()",
		"offered()",
		"quitRequested()",
		"autoRestartWanted()",
		"notesChanged()",
		"whatsNew(int)",
		"log(QString)",
	 },
	 {
		"notesBetween(int,int)|QVariantList|0",
		"loadNotes()|void|0",
		"check(QString)|void|1",
		"install()|void|0",
		"postpone()|void|0",
		"restart(bool)|bool|1",
	 }},
	{"Diagnostics",
	 {
		"steps|QVariantList|r|stepsChanged",
		"networkRunning|bool|r|stepsChanged",
		"networkSummary|QString|r|stepsChanged",
		"qualityRunning|bool|r|qualityChanged",
		"quality|QVariantMap|r|qualityChanged",
		"echoNumber|QString|rw|settingsChanged",
		"micRunning|bool|r|micChanged",
		"micLevel|double|r|micChanged",
		"micSilent|bool|r|micChanged",
		"micError|QString|r|micChanged",
		"debugLogs|bool|rw|settingsChanged",
		"sipTrace|bool|rw|settingsChanged",
		"reportState|QString|r|reportChanged",
		"noticeLogsSending|QString|r|noticeLogsChanged",
		"reportRef|QString|r|reportChanged",
		"reportPath|QString|r|reportChanged",
		"stunServer|QString|rw|settingsChanged",
	 },
	 {
		"stepsChanged()",
		"qualityChanged()",
		"micChanged()",
		"settingsChanged()",
		"reportChanged()",
		"noticeLogsChanged()",
	 },
	 {
		"runNetworkTest()|void|0",
		"startQualityTest(bool)|void|0",
		"stopQualityTest()|void|0",
		"startMic()|void|0",
		"stopMic()|void|0",
		"testSpeaker()|void|0",
		"testRing()|void|0",
		"openLogsFolder()|void|0",
		"openReportFolder()|void|0",
		"sendReport(QString)|void|0",
		"sendNoticeLogs(QString)|void|0",
		"verdictText(QString)|QString|0",
	 }},
	{"AudioAssistant",
	 {
		"open|bool|r|openChanged",
		"step|int|r|stepChanged",
		"offered|bool|r|openChanged",
		"outputs|QVariantList|r|devicesChanged",
		"outputIndex|int|r|ringChanged",
		"ringState|QString|r|ringChanged",
		"noOutputHeard|bool|r|ringChanged",
		"inputs|QVariantList|r|inputsChanged",
		"inputIndex|int|r|inputsChanged",
		"anyMuted|bool|r|inputsChanged",
		"micHint|bool|r|inputsChanged",
		"voicePhase|QString|r|voiceChanged",
		"voiceError|QString|r|voiceChanged",
		"voiceHeard|bool|r|voiceChanged",
		"liveLevels|QVariantList|r|levelsChanged",
		"peaks|QVariantList|r|voiceChanged",
		"durationMs|int|r|voiceChanged",
	 },
	 {
		"openChanged()",
		"stepChanged()",
		"devicesChanged()",
		"ringChanged()",
		"inputsChanged()",
		"voiceChanged()",
		"levelsChanged()",
		"playbackStarted(int)",
	 },
	 {
		"offerIfDue()|void|0",
		"start()|void|0",
		"later()|void|0",
		"close()|void|0",
		"startRing()|void|0",
		"toggleRing()|void|0",
		"silence()|void|0",
		"answerRing(bool)|void|0",
		"chooseOutput(int)|void|0",
		"chooseInput(int)|void|0",
		"unmute(int)|void|0",
		"replay()|void|0",
		"restartVoice()|void|0",
		"next()|void|0",
		"back()|void|0",
		"outputName()|QString|0",
		"inputName()|QString|0",
	 }},
	{"Shares",
	 {
		"links|QVariantList|r|linksChanged",
		"listing|bool|r|linksChanged",
		"lastMode|QString|r|lastModeChanged",
		"making|int|r|makingChanged",
		"mine|QStringList|r|mineChanged",
	 },
	 {
		"linksChanged()",
		"lastModeChanged()",
		"makingChanged()",
		"mineChanged()",
		"linkReady(QString)",
		"notice(QString)",
	 },
	 {
		"create(QVariantList,QString,bool)|void|0",
		"linkable(QVariant)|bool|0",
		"refresh()|void|0",
		"turnOff(QString)|void|0",
		"linkIn(QString)|QString|0",
		"turnOffUrl(QString)|void|0",
		"copy(QString)|void|0",
	 }},
	{"CallAlerts",
	 {
		"canPlaceWindows|bool|c|",
		"shortcutState|QString|r|shortcutStateChanged",
		"answerKeys|QString|r|keysChanged",
		"declineKeys|QString|r|keysChanged",
		"answerGlobal|bool|r|keysChanged",
		"declineGlobal|bool|r|keysChanged",
	 },
	 {
		"shortcutStateChanged()",
		"keysChanged()",
		"balloonClicked()",
		"notificationFailed(QString)",
	 },
	 {
		"onActionInvoked(uint,QString)|void|0|private slot",
		"onNotificationClosed(uint,uint)|void|0|private slot",
		"onPortalResponse(uint,QVariantMap)|void|0|private slot",
		"onActivated(QDBusObjectPath,QString,qulonglong,QVariantMap)|void|0|private slot",
		"onShortcutsChanged(QDBusObjectPath,QDBusArgument)|void|0|private slot",
		"notify(QString,QString,QString)|bool|0",
		"close(QString)|void|0",
	 }},
	{"AppTheme",
	 {
		"mode|QString|rw|changed",
		"dark|bool|r|changed",
		"systemScheme|QString|r|changed",
		"tokens|QVariantMap|r|changed",
	 },
	 {
		"modeChosen(QString)",
		"changed()",
	 },
	 {
		"portalSettingChanged(QString,QString,QDBusVariant)|void|0|private slot",
	 }},
	{"IncomingPopup",
	 {
		"available|bool|r|availableChanged",
	 },
	 {
		"answered(QString)",
		"declined(QString)",
		"availableChanged()",
		"lost(QStringList)",
	 },
	 {
		"show(QString,QString,QString,QString,QString,QString,QString,bool)|void|0",
		"close(QString)|void|0",
	 }},
	{"VoicemailStore",
	 {
		"available|bool|r|availableChanged",
		"loading|bool|r|loadingChanged",
		"line|int|rw|lineChanged",
		"messages|JsonListModel*|c|",
		"error|QString|r|errorChanged",
		"playingId|QString|r|playbackChanged",
		"positionMs|int|r|playbackChanged",
		"durationMs|int|r|playbackChanged",
		"paused|bool|r|playbackChanged",
		"greetings|QVariantList|r|greetingsChanged",
		"activeSlot|QVariant|r|greetingsChanged",
		"hasName|bool|r|greetingsChanged",
		"maxSeconds|int|r|greetingsChanged",
		"draftState|QString|r|draftChanged",
		"draftMs|int|r|draftChanged",
		"draftLevel|double|r|draftChanged",
		"draftError|QString|r|draftChanged",
	 },
	 {
		"availableChanged()",
		"loadingChanged()",
		"lineChanged()",
		"errorChanged()",
		"playbackChanged()",
		"greetingsChanged()",
		"draftChanged()",
		"notice(QString)",
	 },
	 {
		"refresh()|void|0",
		"play(QString)|void|0",
		"seek(int)|void|0",
		"skip(int)|void|0",
		"stop()|void|0",
		"setSaved(QString,bool)|void|0",
		"setRead(QString,bool)|void|0",
		"remove(QString)|void|0",
		"callBack(QString,int)|void|1",
		"loadGreetings()|void|0",
		"playGreeting(QString)|void|0",
		"startRecording()|void|0",
		"stopRecording()|void|0",
		"importFile(QUrl)|void|0",
		"playDraft()|void|0",
		"discardDraft()|void|0",
		"saveDraft(QString)|void|0",
		"setActive(int)|void|0",
		"deleteGreeting(QString)|void|0",
		"transferToVoicemail(QString,QString)|void|0",
	 }},
	{"Headsets",
	 {
		"devices|QVariantList|r|devicesChanged",
		"enabled|bool|rw|enabledChanged",
		"state|QString|r|devicesChanged",
		"name|QString|r|devicesChanged",
	 },
	 {
		"devicesChanged()",
		"enabledChanged()",
	 },
	 {
		"rescan()|void|0",
		"enableButtons()|void|0",
	 }},
	{"Bridge",
	 {
		"shown|bool|rw|changed",
		"display|QString|rw|changed",
		"number|QString|rw|changed",
		"place|QString|rw|changed",
		"keysText|QString|rw|changed",
		"mode|QString|rw|changed",
	 },
	 {
		"changed()",
	 },
	 {
		"answer()|void|0",
		"decline()|void|0",
		"availableArea()|QRect|0",
	 }},
	};
	return all;
}

// Returns null for a class that is not in the map, and the test stops there. A new class therefore
// needs an entry here as well as in interfaces(). Static meta-objects are used, so no instance has
// to be built to inspect a class.
const QMetaObject *metaObjectOf(const QString &cls)
{
	static const QHash<QString, const QMetaObject *> map{
		{QStringLiteral("CoreBridge"), &CoreBridge::staticMetaObject},
		{QStringLiteral("JsonListModel"), &JsonListModel::staticMetaObject},
		{QStringLiteral("NetWatch"), &NetWatch::staticMetaObject},
		{QStringLiteral("Updater"), &Updater::staticMetaObject},
		{QStringLiteral("Diagnostics"), &Diagnostics::staticMetaObject},
		{QStringLiteral("AudioAssistant"), &AudioAssistant::staticMetaObject},
		{QStringLiteral("Shares"), &Shares::staticMetaObject},
		{QStringLiteral("CallAlerts"), &CallAlerts::staticMetaObject},
		{QStringLiteral("AppTheme"), &AppTheme::staticMetaObject},
		{QStringLiteral("IncomingPopup"), &IncomingPopup::staticMetaObject},
		{QStringLiteral("VoicemailStore"), &VoicemailStore::staticMetaObject},
		{QStringLiteral("Headsets"), &Headsets::staticMetaObject},
		{QStringLiteral("Bridge"), &Bridge::staticMetaObject}};
	return map.value(cls);
}

// Puts name and parameter types into the table's form: setHold with QString and bool gives
// "setHold(QString,bool)", and a method without parameters gives "mergeCalls()", since joining an
// empty list yields nothing.
QString signature(const QMetaMethod &m)
{
	QStringList types;
	for (const QByteArray &t : m.parameterTypes())
		types << QString::fromLatin1(t);
	return QString::fromLatin1(m.name()) + QLatin1Char('(') + types.join(QLatin1Char(',')) + QLatin1Char(')');
}

}

// Each test, and each data row, runs between init() and cleanup(), so every one starts with a new
// home folder and a reset fake core. CoreBridge objects live on the stack of the test that uses
// them and are gone before cleanup() runs.
class TstQmlInterface : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

private slots:
	void init()
	{
		home = std::make_unique<TempHome>();
		fakecore::reset();
		fakecore::setAnnounceReady(false);
	}

	void cleanup()
	{
		// The reverse of init(): the fake core is reset while the home folder still exists.
		fakecore::reset();
		home.reset();
	}

	void metaObjectsMatchTheInterface_data()
	{
		// Only the index travels through the data table, so Interface needs no registration as a
		// meta type. The class name as row name tells at once which class differs.
		QTest::addColumn<int>("index");
		for (int i = 0; i < interfaces().size(); i++)
			QTest::newRow(interfaces()[i].cls) << i;
	}

	void metaObjectsMatchTheInterface()
	{
		QFETCH(int, index);
		const Interface &want = interfaces()[index];
		const QMetaObject *mo = metaObjectOf(QLatin1String(want.cls));
		QVERIFY(mo);
		// Catches a map entry that points to another class's meta-object, which would otherwise
		// show up as a long and puzzling list difference.
		QCOMPARE(QLatin1String(mo->className()), QLatin1String(want.cls));

		QStringList props;
		// The offset skips what the base classes declare, such as objectName from QObject; the
		// loop sees only the class's own properties.
		for (int i = mo->propertyOffset(); i < mo->propertyCount(); i++) {
			const QMetaProperty p = mo->property(i);
			// Constant is tested first, then writable. For example dnd has a setter and no
			// CONSTANT mark, so it becomes "rw", while ready has neither and becomes "r".
			QString access = p.isConstant() ? QStringLiteral("c") : p.isWritable() ? QStringLiteral("rw") : QStringLiteral("r");
			// A constant with a setter or a notify signal contradicts itself: QML takes a constant
			// as never changing. "bad" is no access word of the table, so such a property fails
			// the comparison below.
			if (p.isConstant() && (p.isWritable() || p.hasNotifySignal()))
				access = QStringLiteral("bad");
			// All four values go in with one arg() call, so a percent sign inside a value could
			// not be taken for a placeholder.
			props << QStringLiteral("%1|%2|%3|%4")
					 .arg(QLatin1String(p.name()), QLatin1String(p.typeName()), access,
					      p.hasNotifySignal() ? QLatin1String(p.notifySignal().name()) : QString());
		}
		// Comparing whole lists also finds a property that the class has and the table lacks.
		QCOMPARE(props, want.properties);

		QStringList sigs, methods;
		// For each default argument moc records an extra, shorter method marked as cloned.
		// dial(QString,QString,QString) with two defaults also appears with two parameters and
		// with one, which makes its count 2. The count is kept by name alone, so it holds only
		// while a method with defaults has no overload.
		QHash<QByteArray, int> clones;
		// A pass of its own: the clones follow the full method in the meta-object, so their number
		// is not known yet when the full method is reached.
		for (int i = mo->methodOffset(); i < mo->methodCount(); i++) {
			const QMetaMethod m = mo->method(i);
			if (m.attributes() & QMetaMethod::Cloned)
				clones[m.name()]++;
		}
		for (int i = mo->methodOffset(); i < mo->methodCount(); i++) {
			const QMetaMethod m = mo->method(i);
			// The shorter forms are already part of the count; listing them as well would give one
			// method several lines.
			if (m.attributes() & QMetaMethod::Cloned)
				continue;
			if (m.methodType() == QMetaMethod::Signal) {
				// A signal's line has no field for defaults, so a signal with default arguments is
				// refused here and not silently listed without them.
				QVERIFY(!clones.contains(m.name()));
				sigs << signature(m);
				continue;
			}
			// The first arg() fills signature and result, and the second puts the number into the
			// one placeholder left: "dial(QString,QString,QString)|void|2". A name without clones
			// is missing from the hash and counts 0.
			QString line = QStringLiteral("%1|%2|%3").arg(signature(m), QLatin1String(m.typeName())).arg(clones.value(m.name()));
			if (m.methodType() == QMetaMethod::Slot) {
				// A slot must be private here: what QML may call is declared as invokable instead.
				// The slots that remain are entry points for connections, like the D-Bus handlers
				// of CallAlerts, and are marked so in the table.
				QCOMPARE(m.access(), QMetaMethod::Private);
				line += QStringLiteral("|private slot");
			} else {
				// An invokable method can be called from QML whatever its C++ access, so a private
				// one would be open by accident.
				QCOMPARE(m.access(), QMetaMethod::Public);
			}
			methods << line;
		}
		// Signals and methods are compared apart, so their order relative to each other in the
		// class does not matter.
		QCOMPARE(sigs, want.signalList);
		QCOMPARE(methods, want.methods);
	}

	void callbackOfAGoneEngineIsDropped()
	{
		CoreBridge b;
		QVERIFY(b.startCore());
		// The fake core gives no answer of its own to this command. The test sends the result by
		// hand, after the engine has been destroyed.
		fakecore::script(QStringLiteral("slow"), fakecore::silentAnswer());
		int id = 0;
		{
			// The block ends the engine's life while the command is still pending, and the bridge
			// outlives it.
			QJSEngine engine;
			// The bridge is on the stack. Without this the engine would own an object without a
			// parent once it is wrapped, and could delete it.
			QJSEngine::setObjectOwnership(&b, QJSEngine::CppOwnership);
			engine.globalObject().setProperty(QStringLiteral("Core"), engine.newQObject(&b));
			// Wrapping the bridge ties it to this engine; the check makes sure that the tie
			// existed before the engine went away.
			QCOMPARE(qjsEngine(&b), &engine);
			id = b.command(QStringLiteral("slow"), {}, engine.evaluate(QStringLiteral("(function(r) { return 1 })")));
			// Command numbers start at 1, and this is the bridge's first command.
			QCOMPARE(id, 1);
		}
		// The late result carries the pending number, so the bridge has to look up a callback
		// whose engine no longer exists.
		fakecore::emitRaw(QStringLiteral(R"({"ev":"result","id":%1,"ok":true})").arg(id).toUtf8());
		// A marker raised after the result. Once it comes out as coreEvent, the bridge has already
		// dealt with the result and survived it.
		fakecore::emitRaw(R"({"ev":"diag.end"})");
		// Attaching the spy after raising the events is early enough, since they reach the bridge
		// only when the event loop runs, inside the QTRY_COMPARE.
		QSignalSpy end(&b, &CoreBridge::coreEvent);
		QTRY_COMPARE(end.size(), 1);
	}

	void castsByClassName()
	{
		CallAlerts alerts(nullptr);
		QCOMPARE(alerts.qt_metacast("CallAlerts"), static_cast<void *>(&alerts));
		// CallAlerts has two bases, and the second one need not start at the object's own address.
		// The inner cast moves the pointer to that base; a direct cast to void * would give the
		// address of the whole object and compare the wrong value.
		QCOMPARE(alerts.qt_metacast("QAbstractNativeEventFilter"),
			 static_cast<void *>(static_cast<QAbstractNativeEventFilter *>(&alerts)));
		CoreBridge b;
		QCOMPARE(b.qt_metacast("CoreBridge"), static_cast<void *>(&b));
		// The name of a class that is not a base gives null.
		QVERIFY(!b.qt_metacast("JsonListModel"));
	}

	void inlineMembers()
	{
		UpdateConfig cfg;
		cfg.versionCode = 192;
		// Built before the path is set below, so it stands for an installation without an
		// AppImage.
		Updater none(cfg);
		QVERIFY(!none.canInstall());
		QCOMPARE(none.currentCode(), 192);
		QCOMPARE(none.state(), QStringLiteral("idle"));
		cfg.appImagePath = QStringLiteral("/x.AppImage");
		// The path alone decides: this second Updater differs from the first in nothing else.
		QVERIFY(Updater(cfg).canInstall());

		Bridge popup;
		QSignalSpy changed(&popup, &Bridge::changed);
		popup.setDisplay(QStringLiteral("Ann"));
		// Setting the same value again must stay silent. Two calls give one signal, so QML
		// bindings are not evaluated again for nothing.
		popup.setDisplay(QStringLiteral("Ann"));
		QCOMPARE(changed.size(), 1);

		VoicemailStore vm(nullptr);
		// 257 is Qt::UserRole + 1, so 257 + 3 = 260 is the fourth role when counting starts there.
		// A role inserted before received_at would shift this number.
		QCOMPARE(vm.messages()->roleNames().value(257 + 3), QByteArray("received_at"));
		Shares shares(nullptr, QString(), QString());
		// Without a bridge or any share in progress the counter starts at 0 and the list empty;
		// the constructors have to accept the null pointer.
		QCOMPARE(shares.making(), 0);
		QVERIFY(shares.mine().isEmpty());
	}

	// Calls the bridge as the application's QML does, through a context property, which covers
	// what calls from C++ do not: left-out arguments, undefined as a result, and a function passed
	// as a callback.
	void coreFromQml()
	{
		CoreBridge b;
		b.loadLanguage();
		QVERIFY(b.startCore());
		// Sets the answer for the two call.list commands that the component sends below.
		fakecore::script(QStringLiteral("call.list"), fakecore::ok(obj(R"({"calls":[{"call":"c1"}]})")));
		fakecore::emitRaw(R"({"ev":"settings.changed","settings":{"k":{"v":"value","src":"user"}}})");
		// The setting has to be there before the component is created. A binding on a method call
		// has no notify signal to follow, so "k" would keep the value it got first.
		QTRY_COMPARE(b.setting(QStringLiteral("k")).toString(), QStringLiteral("value"));
		b.accounts()->upsert({{QStringLiteral("id"), QStringLiteral("a1")}}); /* dialling needs a line */

		// Declared after the bridge and so destroyed before it; the context property never points
		// to a dead object while the engine lives.
		QQmlEngine engine;
		engine.rootContext()->setContextProperty(QStringLiteral("Core"), &b);
		QQmlComponent component(&engine);
		// The two "nope" lines differ only in the default: without one the missing setting must
		// arrive as undefined, with one as 7. Component.onCompleted runs inside create(), so both
		// command numbers are set when create() returns, while the reply needs the event loop.
		component.setData("import QtQml\n"
				  "QtObject {\n"
				  "  property var reply\n"
				  "  property int replies: 0\n"
				  "  property var k: Core.setting(\"k\")\n"
				  "  property bool missingIsUndefined: Core.setting(\"nope\") === undefined\n"
				  "  property var fallback: Core.setting(\"nope\", 7)\n"
				  "  property int withCallback: 0\n"
				  "  property int bare: 0\n"
				  "  property int found: Core.searchContacts(\"x\").length\n"
				  "  Component.onCompleted: {\n"
				  "    withCallback = Core.command(\"call.list\", {}, function(r) { reply = r; replies++ })\n"
				  "    bare = Core.command(\"call.list\")\n"
				  "    Core.dial(\"5145550100\")\n"
				  "  }\n"
				  "}\n",
				  QUrl());
		// The caller owns what create() returns. The object is declared after the engine, so it is
		// destroyed first.
		std::unique_ptr<QObject> root(component.create());
		QVERIFY2(root, qPrintable(component.errorString()));
		QCOMPARE(root->property("k").toString(), QStringLiteral("value"));
		QVERIFY(root->property("missingIsUndefined").toBool());
		QCOMPARE(root->property("fallback").toInt(), 7);
		// The numbers follow the order of the calls: 1 with the callback, 2 without. Reading
		// settings and searching contacts before them took no number, so neither sends a command.
		QCOMPARE(root->property("withCallback").toInt(), 1);
		QCOMPARE(root->property("bare").toInt(), 2);

		// The answer comes back through the event loop, so the callback has not run yet when
		// create() returns.
		QTRY_COMPARE(root->property("replies").toInt(), 1);
		// The callback gets the whole result as one object: the command's number, the ok flag and
		// the scripted answer under "data", here a list with one call.
		const QVariantMap reply = root->property("reply").toMap();
		QCOMPARE(reply.value(QStringLiteral("id")).toInt(), 1);
		QCOMPARE(reply.value(QStringLiteral("ok")).toBool(), true);
		QCOMPARE(reply.value(QStringLiteral("data")).toMap().value(QStringLiteral("calls")).toList().size(), 1);

		const QList<QJsonObject> sent = fakecore::commandObjects();
		// Index 0 is the command with the callback. Comparing whole objects also shows that
		// left-out arguments add no empty field to the command.
		QCOMPARE(sent[1], obj(R"({"cmd":"call.list","id":2})"));
		// dial() with a number alone first asks the core for a caller ID to use; no dial command
		// is expected at this point.
		QCOMPARE(sent[2], obj(R"({"cmd":"caller_id.suggest","id":3,"to":"5145550100"})"));
		// Leaves time for the answer to the second call.list. It belongs to number 2, which has no
		// callback, so the count must stay at 1 and not reach 2.
		QTest::qWait(20);
		QCOMPARE(root->property("replies").toInt(), 1);

		/* Refused while the core is down: -1, and the callback is never called. */
		b.stopCore();
		QCOMPARE(b.command(QStringLiteral("call.list"), {}, engine.evaluate(QStringLiteral("(function(r) { throw 1 })"))), -1);
	}
};

// The class is defined in a .cpp file, so the moc output is included after it, where the full
// definition is visible.
QTTESTS_MAIN(TstQmlInterface)
#include "tst_qmlinterface.moc"
