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
    <name>CallAlerts</name>
    <message>
        <location filename="../app/CallAlerts.cpp" />
        <source>Incoming call: %1</source>
        <translation>Appel entrant : %1</translation>
    </message>
    <message>
        <location filename="../app/CallAlerts.cpp" />
        <source>Answer</source>
        <translation>Répondre</translation>
    </message>
    <message>
        <location filename="../app/CallAlerts.cpp" />
        <source>Decline</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <location filename="../app/CallAlertsKeys.cpp" />
        <source>Answer the incoming call</source>
        <translation>Répondre à l&apos;appel entrant</translation>
    </message>
    <message>
        <location filename="../app/CallAlertsKeys.cpp" />
        <source>Decline the incoming call</source>
        <translation>Refuser l&apos;appel entrant</translation>
    </message>
</context>
<context>
    <name>CallerIdDialog</name>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Main number</source>
        <translation>Numéro principal</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Emergency 911</source>
        <translation>Urgence 911</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Call with which number?</source>
        <translation>Appeler avec quel numéro ?</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Calling 911 with the main number in %1 s</source>
        <translation>Appel au 911 avec le numéro principal dans %1 s</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Which number and address?</source>
        <translation>Quel numéro et quelle adresse ?</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Call now</source>
        <translation>Appeler maintenant</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" />
        <source>Cancel</source>
        <translation>Annuler</translation>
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
    <name>CoreBridge</name>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="390" />
        <source>Setting refused by the administrator: %1</source>
        <translation>Réglage refusé par l&apos;administrateur : %1</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="394" />
        <source>This message is closed: it takes no more answers</source>
        <translation>Ce message est fermé : il ne prend plus de réponses</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="395" />
        <source>Your answer couldn&apos;t be sent to Orvane. Try again.</source>
        <translation>Votre réponse n&apos;a pas pu être envoyée à Orvane. Réessayez.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="399" />
        <source>Your choice couldn&apos;t be sent to Orvane. Try again.</source>
        <translation>Votre choix n&apos;a pas pu être envoyé à Orvane. Réessayez.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="401" />
        <source>Thank you: the logs were sent to Orvane.</source>
        <translation>Merci : les journaux ont été envoyés à Orvane.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="404" />
        <source>Report and clip sent to Orvane (%1)</source>
        <translation>Signalement et extrait envoyés à Orvane (%1)</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="405" />
        <source>Report sent to Orvane (%1)</source>
        <translation>Signalement envoyé à Orvane (%1)</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="408" />
        <source>Marked as spam on this computer</source>
        <translation>Marqué comme indésirable sur cet ordinateur</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="409" />
        <source>Marked as spam here, but the report couldn&apos;t be sent to Orvane</source>
        <translation>Marqué comme indésirable ici, mais le signalement n&apos;a pas pu être envoyé à Orvane</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="412" />
        <source>The agent status didn&apos;t change (%1).</source>
        <translation>Le statut d&apos;agent n&apos;a pas changé (%1).</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="414" />
        <source>No conference on the server: the calls are mixed on this computer.</source>
        <translation>Pas de conférence sur le serveur : les appels sont mélangés sur cet ordinateur.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="416" />
        <source>That person was no longer in the conference.</source>
        <translation>Cette personne n&apos;était plus dans la conférence.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="418" />
        <source>Your Orvane account session expired: sign in again.</source>
        <translation>La session de votre compte Orvane a expiré : reconnectez-vous.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="419" />
        <source>The Orvane account sign-in did not finish.</source>
        <translation>La connexion au compte Orvane n&apos;a pas abouti.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="423" />
        <source>The pictures are too large to send (10 MB in all).</source>
        <translation>Les images sont trop lourdes à envoyer (10 Mo en tout).</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="425" />
        <source>The carrier refused these files.</source>
        <translation>L&apos;opérateur a refusé ces fichiers.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="431" />
        <source>Message not sent: chat is off for this extension.</source>
        <translation>Message non envoyé : le clavardage est désactivé pour ce poste.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="433" />
        <source>Message not sent: no such extension.</source>
        <translation>Message non envoyé : ce poste n&apos;existe pas.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="435" />
        <source>Message not sent: a file is larger than 10 MB.</source>
        <translation>Message non envoyé : un fichier dépasse 10 Mo.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="437" />
        <source>Message not sent: a file was moved or deleted.</source>
        <translation>Message non envoyé : un fichier a été déplacé ou supprimé.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="439" />
        <source>Message not sent: files can&apos;t be sent yet.</source>
        <translation>Message non envoyé : l&apos;envoi de fichiers n&apos;est pas encore possible.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="441" />
        <source>Message not sent (%1).</source>
        <translation>Message non envoyé (%1).</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="444" />
        <source>The system refused the transfer: only a call with a person can be transferred, not one with voicemail or a menu.</source>
        <translation>Le système a refusé le transfert : seul un appel avec une personne peut être transféré, pas un appel avec la messagerie vocale ou un menu.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="446" />
        <source>Transfer failed.</source>
        <translation>Le transfert a échoué.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeEvents.cpp" line="448" />
        <source>A contact change was refused by the server.</source>
        <translation>Le serveur a refusé une modification de contact.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="42" />
        <source>Today</source>
        <translation>Aujourd&apos;hui</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="44" />
        <source>Yesterday</source>
        <translation>Hier</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="64" />
        <source>just now</source>
        <translation>à l&apos;instant</translation>
    </message>
    <message numerus="yes">
        <location filename="../app/CoreBridgeFormat.cpp" line="66" />
        <source>%n min ago</source>
        <translation><numerusform>il y a %n min</numerusform><numerusform>il y a %n min</numerusform></translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="67" />
        <source>yesterday, %1</source>
        <translation>hier, %1</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeFormat.cpp" line="74" />
        <source>tomorrow, %1</source>
        <translation>demain, %1</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="152" />
        <source>Line %1 not connected, retrying…</source>
        <translation>Ligne %1 non connectée, nouvel essai…</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="154" />
        <source>Line %1 connecting…</source>
        <translation>Ligne %1 en connexion…</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="156" />
        <source>Line %1</source>
        <translation>Ligne %1</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="157" />
        <source>No line set up</source>
        <translation>Aucune ligne configurée</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="209" />
        <source>wrong credentials</source>
        <translation>identifiants incorrects</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="211" />
        <source>unknown account</source>
        <translation>compte inconnu</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="213" />
        <source>no answer from the server</source>
        <translation>aucune réponse du serveur</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="215" />
        <source>server unreachable</source>
        <translation>serveur injoignable</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="217" />
        <source>unknown error</source>
        <translation>erreur inconnue</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="218" />
        <source>error: %1</source>
        <translation>erreur : %1</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeLines.cpp" line="258" />
        <source>Account rejected: %1</source>
        <translation>Compte refusé : %1</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="128" />
        <source>The Orvane account sign-in could not start.</source>
        <translation>La connexion au compte Orvane n&apos;a pas pu démarrer.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="205" />
        <source>Your Orvane account session ended. Sign in again.</source>
        <translation>La session de votre compte Orvane a pris fin. Reconnectez-vous.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="207" />
        <source>This softphone isn&apos;t given to you. Ask your administrator.</source>
        <translation>Ce téléphone logiciel ne vous est pas attribué. Adressez-vous à votre administrateur.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="209" />
        <source>Signing in isn&apos;t available yet. Use the activation code.</source>
        <translation>La connexion n&apos;est pas encore offerte. Utilisez le code d&apos;activation.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="211" />
        <source>Orvane couldn&apos;t be reached. Try again in a moment.</source>
        <translation>Orvane est injoignable. Réessayez dans un instant.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="223" />
        <source>Synced with Orvane.</source>
        <translation>Synchronisé avec Orvane.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="238" />
        <source>This phone was replaced by another computer. Activate it again to use it here.</source>
        <translation>Ce téléphone a été remplacé par un autre ordinateur. Activez-le de nouveau pour l&apos;utiliser ici.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="240" />
        <source>This phone was deactivated by the administrator.</source>
        <translation>Ce téléphone a été désactivé par l&apos;administrateur.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="242" />
        <source>This activation key is invalid, expired or already used.</source>
        <translation>Cette clé d&apos;activation est invalide, expirée ou déjà utilisée.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="244" />
        <source>Activation server unreachable, retrying shortly.</source>
        <translation>Serveur d&apos;activation injoignable, nouvel essai sous peu.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeProv.cpp" line="246" />
        <source>Invalid activation server address.</source>
        <translation>Adresse du serveur d&apos;activation invalide.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="121" />
        <source>Call parked. It waits on the Park key in Keys, where you or a colleague take it back.</source>
        <translation>Appel garé. Il attend sur la touche Parc dans Touches, où vous ou un collègue le reprenez.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="126" />
        <source>No call is parked there.</source>
        <translation>Aucun appel n&apos;est garé là.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="128" />
        <source>The park isn&apos;t available right now, so the call stays here: a parked call couldn&apos;t be taken back.</source>
        <translation>Le parc n&apos;est pas disponible pour l&apos;instant, l&apos;appel reste donc ici : un appel garé ne pourrait pas être repris.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="130" />
        <source>Answer the call first.</source>
        <translation>Répondez d&apos;abord à l&apos;appel.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="132" />
        <source>This line isn&apos;t connected.</source>
        <translation>Cette ligne n&apos;est pas connectée.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="134" />
        <source>The key didn&apos;t work (%1).</source>
        <translation>La touche n&apos;a pas fonctionné (%1).</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="187" />
        <source>Audio device unavailable.</source>
        <translation>Appareil audio indisponible.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="227" />
        <source>%1 is used for calls.</source>
        <translation>%1 est utilisé pour les appels.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="505" />
        <source>This number can&apos;t send text messages.</source>
        <translation>Ce numéro ne peut pas envoyer de textos.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="507" />
        <source>Sign in to your Orvane account to send text messages.</source>
        <translation>Connectez-vous à votre compte Orvane pour envoyer des textos.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="509" />
        <source>A text message carries 5 files at most, 10 MB in all.</source>
        <translation>Un texto transporte 5 fichiers au plus, 10 Mo en tout.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeReplies.cpp" line="511" />
        <source>A text message can carry pictures, videos, sound, PDF and contact cards.</source>
        <translation>Un texto peut transporter des images, des vidéos, du son, des PDF et des fiches de contact.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeSettings.cpp" line="37" />
        <source>This setting is locked by your administrator.</source>
        <translation>Ce réglage est verrouillé par votre administrateur.</translation>
    </message>
    <message>
        <location filename="../app/CoreBridgeSettings.cpp" line="38" />
        <source>Setting refused.</source>
        <translation>Réglage refusé.</translation>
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
        <location filename="../qml/DialerPage.qml" />
        <source>Main number</source>
        <translation>Numéro principal</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>No phone number in what you copied</source>
        <translation>Aucun numéro de téléphone dans ce que vous avez copié</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Paste</source>
        <translation>Coller</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Paste a number</source>
        <translation>Coller un numéro</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Number for a new call</source>
        <translation>Numéro pour un nouvel appel</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Number or name</source>
        <translation>Numéro ou nom</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Delete</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Call</source>
        <translation>Appeler</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Call from</source>
        <translation>Appeler depuis</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Line for this call</source>
        <translation>Ligne pour cet appel</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>The line this number last called you on</source>
        <translation>La ligne sur laquelle ce numéro vous a appelé la dernière fois</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Call with: %1</source>
        <translation>Appeler avec : %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../qml/DialerPage.qml" />
        <source>%n new voicemail(s)</source>
        <translation><numerusform>%n nouveau message vocal</numerusform><numerusform>%n nouveaux messages vocaux</numerusform></translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Listen</source>
        <translation>Écouter</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Forward on</source>
        <translation>Renvoi activé</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Call forwarding</source>
        <translation>Renvoi d&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" />
        <source>Phone features</source>
        <translation>Fonctions du téléphone</translation>
    </message>
</context>
<context>
    <name>FeaturesDialog</name>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Phone features</source>
        <translation>Fonctions du téléphone</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Take my call here</source>
        <translation>Prendre mon appel ici</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Brings your call from your desk phone or another computer to this one, without ringing (*11).</source>
        <translation>Amène ici l&apos;appel en cours sur votre téléphone de bureau ou un autre ordinateur, sans sonnerie (*11).</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Call forwarding</source>
        <translation>Renvoi d&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Send your calls to another number or extension.</source>
        <translation>Envoyez vos appels vers un autre numéro ou poste.</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Turn Do not disturb off</source>
        <translation>Désactiver Ne pas déranger</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Turn Do not disturb on</source>
        <translation>Activer Ne pas déranger</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Calls go to voicemail.</source>
        <translation>Les appels vont à la messagerie vocale.</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Voicemail</source>
        <translation>Messagerie vocale</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Your messages and greetings.</source>
        <translation>Vos messages et vos annonces.</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Hide my number on the next call</source>
        <translation>Masquer mon numéro au prochain appel</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>The next person you call doesn&apos;t see your number (*67).</source>
        <translation>La prochaine personne que vous appelez ne voit pas votre numéro (*67).</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Next call straight to voicemail</source>
        <translation>Prochain appel directement à la messagerie vocale</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
        <source>Your next call to a colleague goes to their voicemail without ringing (*97).</source>
        <translation>Votre prochain appel à un collègue va à sa messagerie vocale sans sonner (*97).</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" />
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
    <name>IncomingCard</name>
    <message>
        <location filename="../qml/IncomingCard.qml" line="79" />
        <source>Incoming call</source>
        <translation>Appel entrant</translation>
    </message>
    <message>
        <location filename="../qml/IncomingCard.qml" line="140" />
        <source>Decline</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <location filename="../qml/IncomingCard.qml" line="147" />
        <source>Answer</source>
        <translation>Répondre</translation>
    </message>
</context>
<context>
    <name>IncomingPopup</name>
    <message>
        <location filename="../qml/IncomingPopupWindow.qml" line="39" />
        <source>Incoming call</source>
        <translation>Appel entrant</translation>
    </message>
</context>
<context>
    <name>IncomingWindow</name>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="62" />
        <source>Incoming call</source>
        <translation>Appel entrant</translation>
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="33" />
        <source>%1 answers</source>
        <translation>%1 pour répondre</translation>
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="35" />
        <source>%1 declines</source>
        <translation>%1 pour refuser</translation>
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
    <name>Shares</name>
    <message>
        <location filename="../app/Shares.cpp" line="307" />
        <source>A photo is larger than 10 MB.</source>
        <translation>Une photo dépasse 10 Mo.</translation>
    </message>
    <message>
        <location filename="../app/Shares.cpp" line="309" />
        <source>A photo was moved or deleted.</source>
        <translation>Une photo a été déplacée ou supprimée.</translation>
    </message>
    <message>
        <location filename="../app/Shares.cpp" line="305" />
        <source>High-quality links aren&apos;t offered yet.</source>
        <translation>Les liens haute qualité ne sont pas encore offerts.</translation>
    </message>
    <message>
        <location filename="../app/Shares.cpp" line="311" />
        <source>The link couldn&apos;t be made. Try again.</source>
        <translation>Le lien n’a pas pu être créé. Réessayez.</translation>
    </message>
    <message>
        <location filename="../app/Shares.cpp" line="298" />
        <source>The link is off: the photo is no longer online.</source>
        <translation>Le lien est désactivé : la photo n’est plus en ligne.</translation>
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
<context>
    <name>VoicemailStore</name>
    <message>
        <location filename="../app/VoicemailStore.cpp" line="333" />
        <source>Enter an extension (digits only).</source>
        <translation>Entrez un poste (chiffres seulement).</translation>
    </message>
    <message>
        <location filename="../app/VoicemailStore.cpp" line="334" />
        <source>The call couldn&apos;t be transferred.</source>
        <translation>L&apos;appel n&apos;a pas pu être transféré.</translation>
    </message>
</context>
</TS>