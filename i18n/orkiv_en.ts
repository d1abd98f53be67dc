<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_CA">
<context>
    <name>AfterCallPanel</name>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="21" />
        <source>After the call</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>AgentChip</name>
    <message>
        <location filename="../qml/AgentChip.qml" line="16" />
        <source>Agent %1: %2</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>AudioAssistant</name>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="23" />
        <source>Audio setup</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>CallAlerts</name>
    <message>
        <location filename="../app/CallAlerts.cpp" />
        <source>Incoming call: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CallAlerts.cpp" />
        <source>Answer</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CallAlerts.cpp" />
        <source>Decline</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CallAlertsKeys.cpp" />
        <source>Answer the incoming call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CallAlertsKeys.cpp" />
        <source>Decline the incoming call</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>CallerIdDialog</name>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Main number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Emergency 911</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Call with which number?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Calling 911 with the main number in %1 s</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Which number and address?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Call now</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>CallsPanel</name>
    <message>
        <location filename="../qml/CallsPanel.qml" line="19" />
        <source>Calls</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>ContactsPage</name>
    <message>
        <location filename="../qml/ContactsPage.qml" line="14" />
        <source>Contacts</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>CoreBridge</name>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="390" />
        <source>Setting refused by the administrator: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="394" />
        <source>This message is closed: it takes no more answers</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="395" />
        <source>Your answer couldn&apos;t be sent to Orvane. Try again.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="399" />
        <source>Your choice couldn&apos;t be sent to Orvane. Try again.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="401" />
        <source>Thank you: the logs were sent to Orvane.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="404" />
        <source>Report and clip sent to Orvane (%1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="405" />
        <source>Report sent to Orvane (%1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="408" />
        <source>Marked as spam on this computer</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="409" />
        <source>Marked as spam here, but the report couldn&apos;t be sent to Orvane</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="412" />
        <source>The agent status didn&apos;t change (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="414" />
        <source>No conference on the server: the calls are mixed on this computer.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="416" />
        <source>That person was no longer in the conference.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="418" />
        <source>Your Orvane account session expired: sign in again.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="419" />
        <source>The Orvane account sign-in did not finish.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="423" />
        <source>The pictures are too large to send (10 MB in all).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="425" />
        <source>The carrier refused these files.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="431" />
        <source>Message not sent: chat is off for this extension.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="433" />
        <source>Message not sent: no such extension.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="435" />
        <source>Message not sent: a file is larger than 10 MB.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="437" />
        <source>Message not sent: a file was moved or deleted.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="439" />
        <source>Message not sent: files can&apos;t be sent yet.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="441" />
        <source>Message not sent (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="444" />
        <source>The system refused the transfer: only a call with a person can be transferred, not one with voicemail or a menu.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="446" />
        <source>Transfer failed.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="448" />
        <source>A contact change was refused by the server.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="42" />
        <source>Today</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="44" />
        <source>Yesterday</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="64" />
        <source>just now</source>
        <translation type="unfinished" />
    </message>
    <message numerus="yes">
        <location filename="../app/CoreBridgeFormat.cpp" line="66" />
        <source>%n min ago</source>
        <translation><numerusform>%n min ago</numerusform><numerusform>%n min ago</numerusform></translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="67" />
        <source>yesterday, %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="74" />
        <source>tomorrow, %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="152" />
        <source>Line %1 not connected, retrying…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="154" />
        <source>Line %1 connecting…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="156" />
        <source>Line %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="157" />
        <source>No line set up</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="209" />
        <source>wrong credentials</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="211" />
        <source>unknown account</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="213" />
        <source>no answer from the server</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="215" />
        <source>server unreachable</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="217" />
        <source>unknown error</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="218" />
        <source>error: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="258" />
        <source>Account rejected: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="128" />
        <source>The Orvane account sign-in could not start.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="205" />
        <source>Your Orvane account session ended. Sign in again.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="207" />
        <source>This softphone isn&apos;t given to you. Ask your administrator.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="209" />
        <source>Signing in isn&apos;t available yet. Use the activation code.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="211" />
        <source>Orvane couldn&apos;t be reached. Try again in a moment.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="223" />
        <source>Synced with Orvane.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="238" />
        <source>This phone was replaced by another computer. Activate it again to use it here.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="240" />
        <source>This phone was deactivated by the administrator.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="242" />
        <source>This activation key is invalid, expired or already used.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="244" />
        <source>Activation server unreachable, retrying shortly.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="246" />
        <source>Invalid activation server address.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="121" />
        <source>Call parked. It waits on the Park key in Keys, where you or a colleague take it back.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="126" />
        <source>No call is parked there.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="128" />
        <source>The park isn&apos;t available right now, so the call stays here: a parked call couldn&apos;t be taken back.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="130" />
        <source>Answer the call first.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="132" />
        <source>This line isn&apos;t connected.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="134" />
        <source>The key didn&apos;t work (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="187" />
        <source>Audio device unavailable.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="227" />
        <source>%1 is used for calls.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="505" />
        <source>This number can&apos;t send text messages.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="507" />
        <source>Sign in to your Orvane account to send text messages.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="509" />
        <source>A text message carries 5 files at most, 10 MB in all.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="511" />
        <source>A text message can carry pictures, videos, sound, PDF and contact cards.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeSettings.cpp" line="37" />
        <source>This setting is locked by your administrator.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/CoreBridgeSettings.cpp" line="38" />
        <source>Setting refused.</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>DiagnosticsPage</name>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="13" />
        <source>Diagnostics</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>DialerPage</name>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Main number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>No phone number in what you copied</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Paste</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Paste a number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Number for a new call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Number or name</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Delete</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Call from</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Line for this call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>The line this number last called you on</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Call with: %1</source>
        <translation type="unfinished" />
    </message>
    <message numerus="yes">
        <location filename="../qml/DialerPage.qml" />
        <source>%n new voicemail(s)</source>
        <translation><numerusform>%n new voicemail</numerusform><numerusform>%n new voicemails</numerusform></translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Listen</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Forward on</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Call forwarding</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Phone features</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>FeaturesDialog</name>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Phone features</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Take my call here</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Brings your call from your desk phone or another computer to this one, without ringing (*11).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Call forwarding</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Send your calls to another number or extension.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Turn Do not disturb off</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Turn Do not disturb on</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Calls go to voicemail.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Voicemail</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Your messages and greetings.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Hide my number on the next call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>The next person you call doesn&apos;t see your number (*67).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Next call straight to voicemail</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Your next call to a colleague goes to their voicemail without ringing (*97).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>ForwardDialog</name>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="14" />
        <source>Call forwarding</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="24" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <location filename="../qml/HistoryPage.qml" line="14" />
        <source>History</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>IncomingCard</name>
    <message>
        <location filename="../qml/IncomingCard.qml" line="79" />
        <source>Incoming call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/IncomingCard.qml" line="140" />
        <source>Decline</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/IncomingCard.qml" line="147" />
        <source>Answer</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>IncomingPopup</name>
    <message>
        <location filename="../qml/IncomingPopupWindow.qml" line="39" />
        <source>Incoming call</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>IncomingWindow</name>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="62" />
        <source>Incoming call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="33" />
        <source>%1 answers</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="35" />
        <source>%1 declines</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>KeysPage</name>
    <message>
        <location filename="../qml/KeysPage.qml" line="13" />
        <source>Keys</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>LineStatus</name>
    <message>
        <location filename="../qml/LineStatus.qml" line="11" />
        <source>DND</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="12" />
        <source>Online</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="12" />
        <source>Offline</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="65" />
        <source>Main server: %1
Backup server: %2</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="66" />
        <location filename="../qml/LineStatus.qml" line="67" />
        <source>connected</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="66" />
        <location filename="../qml/LineStatus.qml" line="67" />
        <source>not connected</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <location filename="../qml/Main.qml" line="36" />
        <source>Available</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Main.qml" line="37" />
        <source>On demand</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Main.qml" line="38" />
        <source>On break</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Main.qml" line="39" />
        <source>Logged out</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Main.qml" line="74" />
        <location filename="../qml/Main.qml" line="80" />
        <source>What's new in Orvane Kiv %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Main.qml" line="103" />
        <source>%1 answers</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Main.qml" line="105" />
        <source>%1 declines</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Main.qml" line="179" />
        <source>Orvane Kiv</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>MessagesPage</name>
    <message>
        <location filename="../qml/MessagesPage.qml" line="24" />
        <source>Messages</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>NotBuiltNote</name>
    <message>
        <location filename="../qml/NotBuiltNote.qml" line="10" />
        <source>%1: not built yet.</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>NotesDialog</name>
    <message>
        <location filename="../qml/NotesDialog.qml" line="59" />
        <source>OK</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NotesDialog.qml" line="79" />
        <source>No notes to show.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NotesDialog.qml" line="101" />
        <source>Version %1</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>NoticesPage</name>
    <message>
        <location filename="../qml/NoticesPage.qml" line="15" />
        <source>Orvane</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>PersonCard</name>
    <message>
        <location filename="../qml/PersonCard.qml" line="18" />
        <source>Contact card</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="28" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../app/AppMain.cpp" line="244" />
        <source>Open Orvane Kiv</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="246" />
        <source>Voicemail</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="247" />
        <source>Voicemail (%1 new)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="248" />
        <source>Quit</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="260" />
        <source>New voicemail</source>
        <translation type="unfinished" />
    </message>
    <message numerus="yes">
        <location filename="../app/AppMain.cpp" line="261" />
        <source>%n new message(s) in your voicemail.</source>
        <translation><numerusform>%n new message in your voicemail.</numerusform><numerusform>%n new messages in your voicemail.</numerusform></translation>
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="273" />
        <source>Orvane</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="288" />
        <source>Missed call</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>Rail</name>
    <message>
        <location filename="../qml/Rail.qml" line="38" />
        <source>Keypad</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="44" />
        <source>Contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="51" />
        <source>Keys</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="58" />
        <source>A call is parked: open Keys to take it back</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="59" />
        <source>%1 calls are parked: open Keys to take them back</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="64" />
        <source>History</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="75" />
        <source>Voicemail</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="84" />
        <source>Messages</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="92" />
        <source>Orvane</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="109" />
        <source>Settings</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <location filename="../qml/SettingsPage.qml" line="17" />
        <source>Settings</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>SetupPage</name>
    <message>
        <location filename="../qml/SetupPage.qml" line="25" />
        <source>First-run setup</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>Shares</name>
    <message>
        <location filename="../app/Shares.cpp" line="307" />
        <source>A photo is larger than 10 MB.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/Shares.cpp" line="309" />
        <source>A photo was moved or deleted.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/Shares.cpp" line="305" />
        <source>High-quality links aren&apos;t offered yet.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/Shares.cpp" line="311" />
        <source>The link couldn&apos;t be made. Try again.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/Shares.cpp" line="298" />
        <source>The link is off: the photo is no longer online.</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message numerus="yes">
        <location filename="../app/TrayIcon.cpp" line="72" />
        <source>%n missed call(s)</source>
        <translation><numerusform>%n missed call</numerusform><numerusform>%n missed calls</numerusform></translation>
    </message>
    <message numerus="yes">
        <location filename="../app/TrayIcon.cpp" line="74" />
        <source>%n new voicemail(s)</source>
        <translation><numerusform>%n new voicemail</numerusform><numerusform>%n new voicemails</numerusform></translation>
    </message>
</context>
<context>
    <name>UpdateBanner</name>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="74" />
        <source>Downloading Orvane Kiv %1… %2 %</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="75" />
        <source>Orvane Kiv %1 is installed. Restart to use it.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="76" />
        <source>The update couldn't be installed. It will be tried again later.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="77" />
        <source>Orvane Kiv %1 is available. This update is required.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="78" />
        <source>Orvane Kiv %1 is available.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="91" />
        <source>What's new</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="99" />
        <source>Install</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="99" />
        <source>Download</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="110" />
        <source>Later</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="119" />
        <source>After the call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="119" />
        <source>Restart now</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="125" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>UpdatedBanner</name>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="56" />
        <source>Orvane Kiv was updated to version %1.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="62" />
        <source>See what's new</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="69" />
        <source>Hide</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>VoicemailPage</name>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="12" />
        <source>Voicemail</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>VoicemailStore</name>
    <message>
        <location filename="../app/VoicemailStore.cpp" line="333" />
        <source>Enter an extension (digits only).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/VoicemailStore.cpp" line="334" />
        <source>The call couldn&apos;t be transferred.</source>
        <translation type="unfinished" />
    </message>
</context>
</TS>