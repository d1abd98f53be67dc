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
    <name>CallerIdDialog</name>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="14" />
        <source>Caller ID</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="24" />
        <source>Close</source>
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
        <location filename="../qml/DialerPage.qml" line="25" />
        <source>Keypad</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>FeaturesDialog</name>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="15" />
        <source>Phone features</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="25" />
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
    <name>IncomingWindow</name>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="35" />
        <location filename="../qml/IncomingWindow.qml" line="59" />
        <source>Incoming call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="80" />
        <source>Decline</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="89" />
        <source>Answer</source>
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
</TS>