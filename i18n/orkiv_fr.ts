<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="fr_CA" sourcelanguage="en">
<context>
    <name>AfterCallPanel</name>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="21" />
        <source>After the call</source>
        <translation>Après l'appel</translation>
    </message>
</context>
<context>
    <name>AgentChip</name>
    <message>
        <location filename="../qml/AgentChip.qml" line="16" />
        <source>Agent %1: %2</source>
        <translation>Agent %1 : %2</translation>
    </message>
</context>
<context>
    <name>AudioAssistant</name>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="23" />
        <source>Audio setup</source>
        <translation>Réglage audio</translation>
    </message>
</context>
<context>
    <name>CallerIdDialog</name>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="14" />
        <source>Caller ID</source>
        <translation>Numéro affiché</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="24" />
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>CallsPanel</name>
    <message>
        <location filename="../qml/CallsPanel.qml" line="19" />
        <source>Calls</source>
        <translation>Appels</translation>
    </message>
</context>
<context>
    <name>ContactsPage</name>
    <message>
        <location filename="../qml/ContactsPage.qml" line="14" />
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
</context>
<context>
    <name>DiagnosticsPage</name>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="13" />
        <source>Diagnostics</source>
        <translation>Diagnostic</translation>
    </message>
</context>
<context>
    <name>DialerPage</name>
    <message>
        <location filename="../qml/DialerPage.qml" line="25" />
        <source>Keypad</source>
        <translation>Clavier</translation>
    </message>
</context>
<context>
    <name>FeaturesDialog</name>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="15" />
        <source>Phone features</source>
        <translation>Fonctions du téléphone</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="25" />
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>ForwardDialog</name>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="14" />
        <source>Call forwarding</source>
        <translation>Renvoi d'appel</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="24" />
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <location filename="../qml/HistoryPage.qml" line="14" />
        <source>History</source>
        <translation>Historique</translation>
    </message>
</context>
<context>
    <name>IncomingWindow</name>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="35" />
        <location filename="../qml/IncomingWindow.qml" line="59" />
        <source>Incoming call</source>
        <translation>Appel entrant</translation>
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="80" />
        <source>Decline</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="89" />
        <source>Answer</source>
        <translation>Répondre</translation>
    </message>
</context>
<context>
    <name>KeysPage</name>
    <message>
        <location filename="../qml/KeysPage.qml" line="13" />
        <source>Keys</source>
        <translation>Touches</translation>
    </message>
</context>
<context>
    <name>LineStatus</name>
    <message>
        <location filename="../qml/LineStatus.qml" line="11" />
        <source>DND</source>
        <translation>NPD</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="12" />
        <source>Online</source>
        <translation>En ligne</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="12" />
        <source>Offline</source>
        <translation>Hors ligne</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="65" />
        <source>Main server: %1
Backup server: %2</source>
        <translation>Serveur principal : %1
Serveur de relève : %2</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="66" />
        <location filename="../qml/LineStatus.qml" line="67" />
        <source>connected</source>
        <translation>connecté</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="66" />
        <location filename="../qml/LineStatus.qml" line="67" />
        <source>not connected</source>
        <translation>non connecté</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <location filename="../qml/Main.qml" line="36" />
        <source>Available</source>
        <translation>Disponible</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="37" />
        <source>On demand</source>
        <translation>Sur demande</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="38" />
        <source>On break</source>
        <translation>En pause</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="39" />
        <source>Logged out</source>
        <translation>Déconnecté</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="74" />
        <location filename="../qml/Main.qml" line="80" />
        <source>What's new in Orvane Kiv %1</source>
        <translation>Nouveautés d'Orvane Kiv %1</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="103" />
        <source>%1 answers</source>
        <translation>%1 pour répondre</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="105" />
        <source>%1 declines</source>
        <translation>%1 pour refuser</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="179" />
        <source>Orvane Kiv</source>
        <translation>Orvane Kiv</translation>
    </message>
</context>
<context>
    <name>MessagesPage</name>
    <message>
        <location filename="../qml/MessagesPage.qml" line="24" />
        <source>Messages</source>
        <translation>Messages</translation>
    </message>
</context>
<context>
    <name>NotBuiltNote</name>
    <message>
        <location filename="../qml/NotBuiltNote.qml" line="10" />
        <source>%1: not built yet.</source>
        <translation>%1 : pas encore disponible.</translation>
    </message>
</context>
<context>
    <name>NotesDialog</name>
    <message>
        <location filename="../qml/NotesDialog.qml" line="59" />
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../qml/NotesDialog.qml" line="79" />
        <source>No notes to show.</source>
        <translation>Aucune note à afficher.</translation>
    </message>
    <message>
        <location filename="../qml/NotesDialog.qml" line="101" />
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>NoticesPage</name>
    <message>
        <location filename="../qml/NoticesPage.qml" line="15" />
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
</context>
<context>
    <name>PersonCard</name>
    <message>
        <location filename="../qml/PersonCard.qml" line="18" />
        <source>Contact card</source>
        <translation>Fiche du contact</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="28" />
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../app/AppMain.cpp" line="244" />
        <source>Open Orvane Kiv</source>
        <translation>Ouvrir Orvane Kiv</translation>
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="246" />
        <source>Voicemail</source>
        <translation>Messagerie</translation>
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="247" />
        <source>Voicemail (%1 new)</source>
        <translation>Messagerie (%1 nouveaux)</translation>
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="248" />
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="260" />
        <source>New voicemail</source>
        <translation>Nouveau message vocal</translation>
    </message>
    <message numerus="yes">
        <location filename="../app/AppMain.cpp" line="261" />
        <source>%n new message(s) in your voicemail.</source>
        <translation><numerusform>%n nouveau message dans votre messagerie.</numerusform><numerusform>%n nouveaux messages dans votre messagerie.</numerusform></translation>
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="273" />
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <location filename="../app/AppMain.cpp" line="288" />
        <source>Missed call</source>
        <translation>Appel manqué</translation>
    </message>
</context>
<context>
    <name>Rail</name>
    <message>
        <location filename="../qml/Rail.qml" line="38" />
        <source>Keypad</source>
        <translation>Clavier</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="44" />
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="51" />
        <source>Keys</source>
        <translation>Touches</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="58" />
        <source>A call is parked: open Keys to take it back</source>
        <translation>Un appel est en garde : ouvrez Touches pour le reprendre</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="59" />
        <source>%1 calls are parked: open Keys to take them back</source>
        <translation>%1 appels sont en garde : ouvrez Touches pour les reprendre</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="64" />
        <source>History</source>
        <translation>Historique</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="75" />
        <source>Voicemail</source>
        <translation>Messagerie</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="84" />
        <source>Messages</source>
        <translation>Messages</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="92" />
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="109" />
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <location filename="../qml/SettingsPage.qml" line="17" />
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
</context>
<context>
    <name>SetupPage</name>
    <message>
        <location filename="../qml/SetupPage.qml" line="25" />
        <source>First-run setup</source>
        <translation>Première configuration</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message numerus="yes">
        <location filename="../app/TrayIcon.cpp" line="72" />
        <source>%n missed call(s)</source>
        <translation><numerusform>%n appel manqué</numerusform><numerusform>%n appels manqués</numerusform></translation>
    </message>
    <message numerus="yes">
        <location filename="../app/TrayIcon.cpp" line="74" />
        <source>%n new voicemail(s)</source>
        <translation><numerusform>%n nouveau message vocal</numerusform><numerusform>%n nouveaux messages vocaux</numerusform></translation>
    </message>
</context>
<context>
    <name>UpdateBanner</name>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="74" />
        <source>Downloading Orvane Kiv %1… %2 %</source>
        <translation>Téléchargement d'Orvane Kiv %1… %2 %</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="75" />
        <source>Orvane Kiv %1 is installed. Restart to use it.</source>
        <translation>Orvane Kiv %1 est installé. Redémarrez pour l'utiliser.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="76" />
        <source>The update couldn't be installed. It will be tried again later.</source>
        <translation>La mise à jour n'a pas pu être installée. Un nouvel essai aura lieu plus tard.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="77" />
        <source>Orvane Kiv %1 is available. This update is required.</source>
        <translation>Orvane Kiv %1 est disponible. Cette mise à jour est obligatoire.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="78" />
        <source>Orvane Kiv %1 is available.</source>
        <translation>Orvane Kiv %1 est disponible.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="91" />
        <source>What's new</source>
        <translation>Nouveautés</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="99" />
        <source>Install</source>
        <translation>Installer</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="99" />
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="110" />
        <source>Later</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="119" />
        <source>After the call</source>
        <translation>Après l'appel</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="119" />
        <source>Restart now</source>
        <translation>Redémarrer</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="125" />
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>UpdatedBanner</name>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="56" />
        <source>Orvane Kiv was updated to version %1.</source>
        <translation>Orvane Kiv a été mis à jour vers la version %1.</translation>
    </message>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="62" />
        <source>See what's new</source>
        <translation>Voir les nouveautés</translation>
    </message>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="69" />
        <source>Hide</source>
        <translation>Masquer</translation>
    </message>
</context>
<context>
    <name>VoicemailPage</name>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="12" />
        <source>Voicemail</source>
        <translation>Messagerie</translation>
    </message>
</context>
</TS>