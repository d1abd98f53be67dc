<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_CA" sourcelanguage="en">
<context>
    <name>AfterCallPanel</name>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="119"/>
        <source>Call ended</source>
        <translation>Appel terminé</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="119"/>
        <source>No answer</source>
        <translation>Pas de réponse</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="190"/>
        <source>Your number: %1</source>
        <translation>Votre numéro : %1</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="207"/>
        <source>Call back</source>
        <translation>Rappeler</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="213"/>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="224"/>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="235"/>
        <source>Add contact</source>
        <translation>Ajouter un contact</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="235"/>
        <source>Contact</source>
        <translation>Contact</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="249"/>
        <source>Not spam</source>
        <translation>Ce n’est pas un spam</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="259"/>
        <source>Spam</source>
        <translation>Spam</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="276"/>
        <source>Who was this?</source>
        <translation>Qui était-ce?</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="286"/>
        <source>E.g. Jean, plumber, call back Monday</source>
        <translation>Ex. : Jean, plombier, rappeler lundi</translation>
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" line="313"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>AgentChip</name>
    <message>
        <location filename="../qml/AgentChip.qml" line="16"/>
        <source>Agent %1: %2</source>
        <translation>Agent %1 : %2</translation>
    </message>
</context>
<context>
    <name>AudioAssistant</name>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="149"/>
        <source>Unavailable</source>
        <translation>Indisponible</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="151"/>
        <source>Muted</source>
        <translation>Coupé</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="153"/>
        <source>No sound</source>
        <translation>Aucun son</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="155"/>
        <source>Voice detected</source>
        <translation>Voix détectée</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="157"/>
        <source>Heard you</source>
        <translation>Entendu</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="163"/>
        <source>Say a short sentence, for example “Hello, this is a test.”</source>
        <translation>Dites une courte phrase, par exemple « Bonjour, ceci est un essai. »</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="164"/>
        <source>Recording…</source>
        <translation>Enregistrement…</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="165"/>
        <source>Listen to yourself…</source>
        <translation>Écoutez-vous…</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="166"/>
        <source>Did you hear yourself clearly?</source>
        <translation>Vous êtes-vous entendu clairement ?</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="167"/>
        <source>The microphone could not be opened. Go back and choose another one.</source>
        <translation>Le microphone n&apos;a pas pu être ouvert. Revenez en arrière et choisissez-en un autre.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="174"/>
        <source>Skip</source>
        <translation>Passer</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="175"/>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="176"/>
        <source>Finish</source>
        <translation>Terminer</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="178"/>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="288"/>
        <source>Audio setup</source>
        <translation>Réglage audio</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="298"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="310"/>
        <source>Speaker</source>
        <translation>Haut-parleur</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="310"/>
        <location filename="../qml/AudioAssistant.qml" line="714"/>
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="310"/>
        <location filename="../qml/AudioAssistant.qml" line="731"/>
        <source>Voice test</source>
        <translation>Test de voix</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="387"/>
        <source>Let&apos;s find where you will hear your calls and the ring. Play the ring, then tell us if you hear it.</source>
        <translation>Trouvons où vous entendrez vos appels et la sonnerie. Faites jouer la sonnerie, puis dites-nous si vous l&apos;entendez.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="397"/>
        <location filename="../qml/AudioAssistant.qml" line="406"/>
        <source>Output</source>
        <translation>Sortie</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="404"/>
        <location filename="../qml/AudioAssistant.qml" line="573"/>
        <source> (default)</source>
        <translation> (par défaut)</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="415"/>
        <source>No audio output was found. Plug in a headset or speakers.</source>
        <translation>Aucune sortie audio n&apos;a été trouvée. Branchez un casque ou des haut-parleurs.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="426"/>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="427"/>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="427"/>
        <source>Play the ring</source>
        <translation>Faire jouer la sonnerie</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="432"/>
        <source>Space or Escape silences it.</source>
        <translation>Espace ou Échap la fait taire.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="444"/>
        <source>Do you hear the ring?</source>
        <translation>Entendez-vous la sonnerie ?</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="455"/>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="460"/>
        <source>No, try the next output</source>
        <translation>Non, essayer la sortie suivante</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="460"/>
        <source>No</source>
        <translation>Non</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="467"/>
        <source>The ring stopped after 2 minutes.</source>
        <translation>La sonnerie s&apos;est arrêtée après 2 minutes.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="473"/>
        <source>None of the outputs could be heard. Check the system volume and that your headset or speakers are plugged in and turned on, then play the ring again.</source>
        <translation>Aucune sortie n&apos;a pu être entendue. Vérifiez le volume du système et que votre casque ou vos haut-parleurs sont branchés et allumés, puis faites jouer la sonnerie de nouveau.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="488"/>
        <source>Speak normally, for example count to ten. The microphone that hears you is chosen; click another one to choose it instead.</source>
        <translation>Parlez normalement, par exemple comptez jusqu&apos;à dix. Le microphone qui vous entend est choisi ; cliquez sur un autre pour le choisir à sa place.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="507"/>
        <source>The microphone “%1” is muted.</source>
        <translation>Le microphone « %1 » est coupé.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="511"/>
        <source>Unmute the microphone</source>
        <translation>Réactiver le microphone</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="613"/>
        <source>No microphone was found. Plug in a headset or a microphone.</source>
        <translation>Aucun microphone n&apos;a été trouvé. Branchez un casque ou un microphone.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="620"/>
        <source>We don&apos;t hear your voice yet. Check the mute key on your keyboard or on the headset cable, and that the headset is plugged in all the way.</source>
        <translation>Nous n&apos;entendons pas encore votre voix. Vérifiez la touche de sourdine de votre clavier ou du fil du casque, et que le casque est branché à fond.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="650"/>
        <source>No voice was detected; these are the 4 seconds the microphone recorded.</source>
        <translation>Aucune voix n&apos;a été détectée ; voici les 4 secondes que le microphone a enregistrées.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="661"/>
        <source>Play again</source>
        <translation>Réécouter</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="666"/>
        <location filename="../qml/AudioAssistant.qml" line="672"/>
        <source>Start over</source>
        <translation>Recommencer</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="684"/>
        <source>Your audio is ready.</source>
        <translation>Votre audio est prêt.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="697"/>
        <source>Calls and ring</source>
        <translation>Appels et sonnerie</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="707"/>
        <location filename="../qml/AudioAssistant.qml" line="724"/>
        <source>System default</source>
        <translation>Valeur du système</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="738"/>
        <source>Your voice was recorded and played back.</source>
        <translation>Votre voix a été enregistrée et rejouée.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="739"/>
        <source>No voice detected.</source>
        <translation>Aucune voix détectée.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="739"/>
        <source>Not done.</source>
        <translation>Pas fait.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="747"/>
        <source>You can run this assistant again from Settings › Audio or from the Diagnostic page.</source>
        <translation>Vous pouvez relancer cet assistant depuis Paramètres › Audio ou depuis la page Diagnostic.</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="772"/>
        <source>Later</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="779"/>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
</context>
<context>
    <name>AudioDeviceBanner</name>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="18"/>
        <source>%1 plugged in: move the call to it?</source>
        <translation>%1 branché : y basculer l&apos;appel ?</translation>
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="19"/>
        <source>%1 plugged in: use it for calls?</source>
        <translation>%1 branché : l&apos;utiliser pour les appels ?</translation>
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="85"/>
        <source>Always for this one</source>
        <translation>Toujours pour ce casque</translation>
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="90"/>
        <source>Not now</source>
        <translation>Pas maintenant</translation>
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="96"/>
        <source>Move the call</source>
        <translation>Basculer l&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="96"/>
        <source>Use it</source>
        <translation>L&apos;utiliser</translation>
    </message>
</context>
<context>
    <name>CallAlerts</name>
    <message>
        <location filename="../app/desktop/CallAlerts.cpp" line="240"/>
        <source>Incoming call: %1</source>
        <translation>Appel entrant : %1</translation>
    </message>
    <message>
        <location filename="../app/desktop/CallAlerts.cpp" line="242"/>
        <source>Answer</source>
        <translation>Répondre</translation>
    </message>
    <message>
        <location filename="../app/desktop/CallAlerts.cpp" line="243"/>
        <source>Decline</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <location filename="../app/desktop/CallAlertsKeys.cpp" line="681"/>
        <source>Answer the incoming call</source>
        <translation>Répondre à l&apos;appel entrant</translation>
    </message>
    <message>
        <location filename="../app/desktop/CallAlertsKeys.cpp" line="685"/>
        <source>Decline the incoming call</source>
        <translation>Refuser l&apos;appel entrant</translation>
    </message>
</context>
<context>
    <name>CallCard</name>
    <message>
        <location filename="../qml/CallCard.qml" line="373"/>
        <source>Answer</source>
        <translation>Répondre</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="349"/>
        <source>Call back</source>
        <translation>Rappeler</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="55"/>
        <source>Calling…</source>
        <translation>Appel en cours…</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="515"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="231"/>
        <source>Conference on the server</source>
        <translation>Conférence sur le serveur</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="365"/>
        <source>Decline</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="493"/>
        <source>Hang up</source>
        <translation>Raccrocher</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="421"/>
        <source>Hold</source>
        <translation>Attente</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="54"/>
        <source>Incoming call</source>
        <translation>Appel entrant</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="480"/>
        <source>Join</source>
        <translation>Joindre</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="428"/>
        <source>Keypad</source>
        <translation>Clavier</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="329"/>
        <source>Message from</source>
        <translation>Message de</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="297"/>
        <source>Microphone and speaker not working</source>
        <translation>Le microphone et le haut-parleur ne fonctionnent pas</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="298"/>
        <source>Microphone not working</source>
        <translation>Le microphone ne fonctionne pas</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="300"/>
        <source>Microphone working again</source>
        <translation>Le microphone fonctionne de nouveau</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="412"/>
        <source>Mute</source>
        <translation>Couper le micro</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="60"/>
        <source>On hold</source>
        <translation>En attente</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="180"/>
        <location filename="../qml/CallCard.qml" line="462"/>
        <source>Park</source>
        <translation>Parquer</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="62"/>
        <source>Put on hold by the other party</source>
        <translation>Mis en attente par l&apos;autre personne</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="421"/>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="57"/>
        <source>Ringing…</source>
        <translation>Sonnerie…</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="299"/>
        <source>Speaker not working</source>
        <translation>Le haut-parleur ne fonctionne pas</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="301"/>
        <source>Speaker working again</source>
        <translation>Le haut-parleur fonctionne de nouveau</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="473"/>
        <source>Split</source>
        <translation>Séparer</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="486"/>
        <source>Statistics</source>
        <translation>Statistiques</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="454"/>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="465"/>
        <source>The call waits in the park; you or a colleague take it back from Keys</source>
        <translation>L&apos;appel attend dans le parc ; vous ou un collègue le reprenez depuis Touches</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="172"/>
        <source>The park isn&apos;t available right now, so the call stays here: a parked call couldn&apos;t be taken back.</source>
        <translation>Le parc n&apos;est pas disponible pour le moment, l&apos;appel reste donc ici : un appel parqué ne pourrait pas être repris.</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="466"/>
        <source>The park isn&apos;t available: the call couldn&apos;t be taken back</source>
        <translation>Le parc n&apos;est pas disponible : l&apos;appel ne pourrait pas être repris</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="556"/>
        <source>To the voicemail of %1</source>
        <translation>Vers la messagerie vocale du %1</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="439"/>
        <location filename="../qml/CallCard.qml" line="546"/>
        <source>Transfer</source>
        <translation>Transférer</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="540"/>
        <source>Transfer to… (number)</source>
        <translation>Transférer à… (numéro)</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="412"/>
        <source>Unmute</source>
        <translation>Réactiver le micro</translation>
    </message>
    <message>
        <location filename="../qml/CallCard.qml" line="181"/>
        <source>a call is waiting</source>
        <translation>un appel attend</translation>
    </message>
</context>
<context>
    <name>CallElsewhereBanner</name>
    <message>
        <location filename="../qml/CallElsewhereBanner.qml" line="55"/>
        <source>Call on another phone: %1</source>
        <translation>Appel sur un autre téléphone : %1</translation>
    </message>
    <message>
        <location filename="../qml/CallElsewhereBanner.qml" line="65"/>
        <source>Take my call here</source>
        <translation>Prendre mon appel ici</translation>
    </message>
</context>
<context>
    <name>CallStats</name>
    <message>
        <location filename="../qml/CallStats.qml" line="179"/>
        <source>Bitrate in / out</source>
        <translation>Débit reçu / envoyé</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="207"/>
        <source>Codec</source>
        <translation>Codec</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="213"/>
        <source>Encrypted (SRTP)</source>
        <translation>Chiffré (SRTP)</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="209"/>
        <source>Encryption</source>
        <translation>Chiffrement</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="194"/>
        <source>Estimated MOS</source>
        <translation>MOS estimé</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="135"/>
        <source>Estimated quality</source>
        <translation>Qualité estimée</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="165"/>
        <source>Jitter</source>
        <translation>Gigue</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="187"/>
        <source>Jitter buffer</source>
        <translation>Tampon de gigue</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="215"/>
        <source>Local media</source>
        <translation>Média local</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="213"/>
        <source>Not encrypted</source>
        <translation>Non chiffré</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="157"/>
        <source>Packet loss</source>
        <translation>Perte de paquets</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="217"/>
        <source>Remote media</source>
        <translation>Média distant</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="228"/>
        <source>Report poor audio quality</source>
        <translation>Signaler un son de mauvaise qualité</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="228"/>
        <source>Reported: sent after the call</source>
        <translation>Signalé : envoyé après l&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/CallStats.qml" line="172"/>
        <source>Round trip</source>
        <translation>Aller-retour</translation>
    </message>
</context>
<context>
    <name>CallerIdDialog</name>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="21"/>
        <source>Main number</source>
        <translation>Numéro principal</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="70"/>
        <source>Emergency 911</source>
        <translation>Urgence 911</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="70"/>
        <source>Call with which number?</source>
        <translation>Appeler avec quel numéro ?</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="99"/>
        <source>Calling 911 with the main number in %1 s</source>
        <translation>Appel au 911 avec le numéro principal dans %1 s</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="108"/>
        <source>Which number and address?</source>
        <translation>Quel numéro et quelle adresse ?</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="177"/>
        <source>Call now</source>
        <translation>Appeler maintenant</translation>
    </message>
    <message>
        <location filename="../qml/CallerIdDialog.qml" line="184"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>CallsPanel</name>
    <message>
        <location filename="../qml/CallsPanel.qml" line="189"/>
        <source>Add call</source>
        <translation>Ajouter un appel</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="25"/>
        <source>Calls</source>
        <translation>Appels</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="25"/>
        <source>Conference (%1)</source>
        <translation>Conférence (%1)</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="24"/>
        <source>Conference on the server (%1)</source>
        <translation>Conférence sur le serveur (%1)</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="203"/>
        <source>End conference</source>
        <translation>Terminer la conférence</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="212"/>
        <source>Join adds a call to the conference.</source>
        <translation>Joindre ajoute un appel à la conférence.</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="196"/>
        <source>Merge</source>
        <translation>Fusionner</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="213"/>
        <source>Merge puts everyone in one conference.</source>
        <translation>Fusionner réunit tout le monde dans une conférence.</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="247"/>
        <source>Participant</source>
        <translation>Participant</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="261"/>
        <source>Remove %1</source>
        <translation>Retirer %1</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="29"/>
        <source>The microphone is muted in the system: nobody hears you.</source>
        <translation>Le micro est coupé dans le système : personne ne vous entend.</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="28"/>
        <source>The microphone “%1” is muted in the system: nobody hears you.</source>
        <translation>Le micro « %1 » est coupé dans le système : personne ne vous entend.</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="166"/>
        <source>Unmute</source>
        <translation>Réactiver le micro</translation>
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" line="26"/>
        <source>You are muted: nobody hears you.</source>
        <translation>Votre micro est coupé : personne ne vous entend.</translation>
    </message>
</context>
<context>
    <name>CodeTiles</name>
    <message>
        <location filename="../qml/CodeTiles.qml" line="23"/>
        <source>Anchor</source>
        <translation>Ancre</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="23"/>
        <source>Banana</source>
        <translation>Banane</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="23"/>
        <source>Cactus</source>
        <translation>Cactus</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="23"/>
        <source>Dolphin</source>
        <translation>Dauphin</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="24"/>
        <source>Elephant</source>
        <translation>Éléphant</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="24"/>
        <source>Flamingo</source>
        <translation>Flamant</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="24"/>
        <source>Giraffe</source>
        <translation>Girafe</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="24"/>
        <source>Helicopter</source>
        <translation>Hélicoptère</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="25"/>
        <source>Juggler</source>
        <translation>Jongleur</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="25"/>
        <source>Kangaroo</source>
        <translation>Kangourou</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="25"/>
        <source>Mountain</source>
        <translation>Montagne</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="25"/>
        <source>Nest</source>
        <translation>Nid</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="26"/>
        <source>Panda</source>
        <translation>Panda</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="26"/>
        <source>Quebec</source>
        <translation>Québec</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="26"/>
        <source>Robot</source>
        <translation>Robot</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="26"/>
        <source>Sushi</source>
        <translation>Sushi</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="26"/>
        <source>Tiger</source>
        <translation>Tigre</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="27"/>
        <source>Violin</source>
        <translation>Violon</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="27"/>
        <source>Yo-yo</source>
        <translation>Yo-yo</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="27"/>
        <source>Zebra</source>
        <translation>Zèbre</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="198"/>
        <source>Letters</source>
        <translation>Lettres</translation>
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" line="198"/>
        <source>Pictures</source>
        <translation>Images</translation>
    </message>
</context>
<context>
    <name>Composer</name>
    <message>
        <location filename="../qml/Composer.qml" line="93"/>
        <source>Remove %1</source>
        <translation>Retirer %1</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="107"/>
        <source>Making the original-quality link…</source>
        <translation>Création du lien en qualité d’origine…</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="114"/>
        <source>Editing a message — Esc to cancel</source>
        <translation>Modification d’un message — Échap pour annuler</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="133"/>
        <source>Attach pictures</source>
        <translation>Joindre des photos</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="133"/>
        <source>Attach files</source>
        <translation>Joindre des fichiers</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="145"/>
        <source>Photo or file</source>
        <translation>Photo ou fichier</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="150"/>
        <source>My shared links</source>
        <translation>Mes liens partagés</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="161"/>
        <source>Write a message</source>
        <translation>Écrire un message</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="162"/>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="186"/>
        <source>Send</source>
        <translation>Envoyer</translation>
    </message>
</context>
<context>
    <name>ContactEditor</name>
    <message>
        <location filename="../qml/ContactEditor.qml" line="281"/>
        <source>Add a number</source>
        <translation>Ajouter un numéro</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="337"/>
        <source>Add an email</source>
        <translation>Ajouter un courriel</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="389"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="214"/>
        <location filename="../qml/ContactEditor.qml" line="219"/>
        <source>Company</source>
        <translation>Entreprise</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="125"/>
        <source>Edit contact</source>
        <translation>Modifier le contact</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="317"/>
        <source>Email</source>
        <translation>Courriel</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="309"/>
        <source>Email type</source>
        <translation>Type de courriel</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="286"/>
        <source>Emails</source>
        <translation>Courriels</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="96"/>
        <source>Enter a name, a company, a number or an email.</source>
        <translation>Entrez un nom, une entreprise, un numéro ou un courriel.</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="358"/>
        <source>Favorite</source>
        <translation>Favori</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="24"/>
        <source>Fax</source>
        <translation>Télécopieur</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="200"/>
        <source>First name</source>
        <translation>Prénom</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="23"/>
        <location filename="../qml/ContactEditor.qml" line="29"/>
        <source>Home</source>
        <translation>Domicile</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="201"/>
        <location filename="../qml/ContactEditor.qml" line="211"/>
        <source>Last name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="22"/>
        <source>Mobile</source>
        <translation>Cellulaire</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="125"/>
        <source>New contact</source>
        <translation>Nouveau contact</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="342"/>
        <location filename="../qml/ContactEditor.qml" line="348"/>
        <source>Note</source>
        <translation>Note</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="261"/>
        <source>Number</source>
        <translation>Numéro</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="253"/>
        <source>Number type</source>
        <translation>Type de numéro</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="230"/>
        <source>Numbers</source>
        <translation>Numéros</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="25"/>
        <location filename="../qml/ContactEditor.qml" line="30"/>
        <source>Other</source>
        <translation>Autre</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="330"/>
        <source>Remove this email</source>
        <translation>Retirer ce courriel</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="274"/>
        <source>Remove this number</source>
        <translation>Retirer ce numéro</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="394"/>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="394"/>
        <source>Saving…</source>
        <translation>Enregistrement…</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="99"/>
        <source>The contact couldn&apos;t be saved (%1).</source>
        <translation>Le contact n&apos;a pas pu être enregistré (%1).</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="98"/>
        <source>This contact belongs to a shared address book.</source>
        <translation>Ce contact fait partie d&apos;un carnet d&apos;adresses partagé.</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="215"/>
        <location filename="../qml/ContactEditor.qml" line="225"/>
        <source>Title</source>
        <translation>Titre</translation>
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" line="21"/>
        <location filename="../qml/ContactEditor.qml" line="28"/>
        <source>Work</source>
        <translation>Travail</translation>
    </message>
</context>
<context>
    <name>ContactsPage</name>
    <message numerus="yes">
        <location filename="../qml/ContactsPage.qml" line="106"/>
        <source>%n number(s) to save</source>
        <translation>
            <numerusform>%n numéro à enregistrer</numerusform>
            <numerusform>%n numéros à enregistrer</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="221"/>
        <source>Add to favorites</source>
        <translation>Ajouter aux favoris</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="47"/>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="197"/>
        <source>Directory</source>
        <translation>Annuaire</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="231"/>
        <source>Edit contact</source>
        <translation>Modifier le contact</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="118"/>
        <source>Includes the directory: %1</source>
        <translation>Inclut l&apos;annuaire : %1</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="55"/>
        <source>New contact</source>
        <translation>Nouveau contact</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="269"/>
        <source>No contacts</source>
        <translation>Aucun contact</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="221"/>
        <source>Remove from favorites</source>
        <translation>Retirer des favoris</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="64"/>
        <source>Search a name or number</source>
        <translation>Rechercher un nom ou un numéro</translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" line="250"/>
        <source>Send a message</source>
        <translation>Envoyer un message</translation>
    </message>
</context>
<context>
    <name>ConversationRow</name>
    <message>
        <location filename="../qml/ConversationRow.qml" line="25"/>
        <source>SMS</source>
        <translation>Texto</translation>
    </message>
    <message>
        <location filename="../qml/ConversationRow.qml" line="25"/>
        <source>SMS · </source>
        <translation>Texto · </translation>
    </message>
    <message>
        <location filename="../qml/ConversationRow.qml" line="28"/>
        <source>You: </source>
        <translation>Vous : </translation>
    </message>
</context>
<context>
    <name>ConversationView</name>
    <message>
        <location filename="../qml/ConversationView.qml" line="36"/>
        <source>as %1</source>
        <translation>en tant que %1</translation>
    </message>
    <message>
        <location filename="../qml/ConversationView.qml" line="47"/>
        <source>Your number: %1</source>
        <translation>Votre numéro : %1</translation>
    </message>
    <message>
        <location filename="../qml/ConversationView.qml" line="155"/>
        <source>Choose a conversation</source>
        <translation>Choisissez une conversation</translation>
    </message>
</context>
<context>
    <name>ConversationsColumn</name>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="18"/>
        <source>All my extensions</source>
        <translation>Tous mes postes</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="23"/>
        <source>All</source>
        <translation>Tous</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="25"/>
        <source>Extensions</source>
        <translation>Postes</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="74"/>
        <source>Messages</source>
        <translation>Messages</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="93"/>
        <source>Extension shown</source>
        <translation>Poste affiché</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="148"/>
        <source>Mark all as read (%1)</source>
        <translation>Tout marquer comme lu (%1)</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="159"/>
        <source>Search messages</source>
        <translation>Rechercher dans les messages</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="159"/>
        <source>Search conversations</source>
        <translation>Rechercher une conversation</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="174"/>
        <source>Clear the search</source>
        <translation>Effacer la recherche</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="195"/>
        <source>Write to an extension</source>
        <translation>Écrire à un poste</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="199"/>
        <source>Phone number</source>
        <translation>Numéro de téléphone</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="201"/>
        <source>Extension or phone number</source>
        <translation>Poste ou numéro de téléphone</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="203"/>
        <source>Extension (from %1)</source>
        <translation>Poste (depuis le %1)</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="205"/>
        <source>Extension</source>
        <translation>Poste</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="217"/>
        <source>Other companies</source>
        <translation>Autres entreprises</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="229"/>
        <source>New conversation</source>
        <translation>Nouvelle conversation</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="266"/>
        <source>No messages yet. Type an extension above to write to a colleague.</source>
        <translation>Aucun message pour l’instant. Tapez un poste ci-dessus pour écrire à un collègue.</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="267"/>
        <source>No conversation found</source>
        <translation>Aucune conversation trouvée</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="278"/>
        <source>Searching the texts…</source>
        <translation>Recherche dans les textos…</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="279"/>
        <source>In the texts</source>
        <translation>Dans les textos</translation>
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="279"/>
        <source>No text found</source>
        <translation>Aucun texto trouvé</translation>
    </message>
</context>
<context>
    <name>CoreBridge</name>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="522"/>
        <source>Setting refused by the administrator: %1</source>
        <translation>Réglage refusé par l&apos;administrateur : %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="526"/>
        <source>This message is closed: it takes no more answers</source>
        <translation>Ce message est fermé : il ne prend plus de réponses</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="527"/>
        <location filename="../app/bridge/CoreBridgeNotices.cpp" line="54"/>
        <source>Your answer couldn&apos;t be sent to Orvane. Try again.</source>
        <translation>Votre réponse n&apos;a pas pu être envoyée à Orvane. Réessayez.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="531"/>
        <location filename="../app/bridge/CoreBridgeNotices.cpp" line="63"/>
        <source>Your choice couldn&apos;t be sent to Orvane. Try again.</source>
        <translation>Votre choix n&apos;a pas pu être envoyé à Orvane. Réessayez.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="533"/>
        <source>Thank you: the logs were sent to Orvane.</source>
        <translation>Merci : les journaux ont été envoyés à Orvane.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="536"/>
        <source>Report and clip sent to Orvane (%1)</source>
        <translation>Signalement et extrait envoyés à Orvane (%1)</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="537"/>
        <source>Report sent to Orvane (%1)</source>
        <translation>Signalement envoyé à Orvane (%1)</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="540"/>
        <source>Marked as spam on this computer</source>
        <translation>Marqué comme indésirable sur cet ordinateur</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="541"/>
        <source>Marked as spam here, but the report couldn&apos;t be sent to Orvane</source>
        <translation>Marqué comme indésirable ici, mais le signalement n&apos;a pas pu être envoyé à Orvane</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="544"/>
        <location filename="../app/bridge/CoreBridgeKeys.cpp" line="53"/>
        <source>The agent status didn&apos;t change (%1).</source>
        <translation>Le statut d&apos;agent n&apos;a pas changé (%1).</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="546"/>
        <source>No conference on the server: the calls are mixed on this computer.</source>
        <translation>Pas de conférence sur le serveur : les appels sont mélangés sur cet ordinateur.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="548"/>
        <source>That person was no longer in the conference.</source>
        <translation>Cette personne n&apos;était plus dans la conférence.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="550"/>
        <source>Your Orvane account session expired: sign in again.</source>
        <translation>La session de votre compte Orvane a expiré : reconnectez-vous.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="551"/>
        <source>The Orvane account sign-in did not finish.</source>
        <translation>La connexion au compte Orvane n&apos;a pas abouti.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="555"/>
        <source>The pictures are too large to send (10 MB in all).</source>
        <translation>Les images sont trop lourdes à envoyer (10 Mo en tout).</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="557"/>
        <source>The carrier refused these files.</source>
        <translation>L&apos;opérateur a refusé ces fichiers.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="563"/>
        <source>Message not sent: chat is off for this extension.</source>
        <translation>Message non envoyé : le clavardage est désactivé pour ce poste.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="565"/>
        <source>Message not sent: no such extension.</source>
        <translation>Message non envoyé : ce poste n&apos;existe pas.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="567"/>
        <source>Message not sent: a file is larger than 10 MB.</source>
        <translation>Message non envoyé : un fichier dépasse 10 Mo.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="569"/>
        <source>Message not sent: a file was moved or deleted.</source>
        <translation>Message non envoyé : un fichier a été déplacé ou supprimé.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="571"/>
        <source>Message not sent: files can&apos;t be sent yet.</source>
        <translation>Message non envoyé : l&apos;envoi de fichiers n&apos;est pas encore possible.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="573"/>
        <source>Message not sent (%1).</source>
        <translation>Message non envoyé (%1).</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="576"/>
        <source>The system refused the transfer: only a call with a person can be transferred, not one with voicemail or a menu.</source>
        <translation>Le système a refusé le transfert : seul un appel avec une personne peut être transféré, pas un appel avec la messagerie vocale ou un menu.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeActions.cpp" line="103"/>
        <source>A conference on this computer holds at most 16 calls.</source>
        <translation>Une conférence sur cet ordinateur compte au plus 16 appels.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeActions.cpp" line="93"/>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="578"/>
        <source>Transfer failed.</source>
        <translation>Le transfert a échoué.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="580"/>
        <source>A contact change was refused by the server.</source>
        <translation>Le serveur a refusé une modification de contact.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeFormat.cpp" line="43"/>
        <source>Today</source>
        <translation>Aujourd&apos;hui</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeFormat.cpp" line="45"/>
        <source>Yesterday</source>
        <translation>Hier</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeFormat.cpp" line="65"/>
        <source>just now</source>
        <translation>à l&apos;instant</translation>
    </message>
    <message numerus="yes">
        <location filename="../app/bridge/CoreBridgeFormat.cpp" line="67"/>
        <source>%n min ago</source>
        <translation>
            <numerusform>il y a %n min</numerusform>
            <numerusform>il y a %n min</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeFormat.cpp" line="68"/>
        <source>yesterday, %1</source>
        <translation>hier, %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeFormat.cpp" line="75"/>
        <source>tomorrow, %1</source>
        <translation>demain, %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="141"/>
        <source>Line %1 not connected, retrying…</source>
        <translation>Ligne %1 non connectée, nouvel essai…</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="143"/>
        <source>Line %1 connecting…</source>
        <translation>Ligne %1 en connexion…</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="145"/>
        <source>Line %1</source>
        <translation>Ligne %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="146"/>
        <source>No line set up</source>
        <translation>Aucune ligne configurée</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="198"/>
        <source>wrong credentials</source>
        <translation>identifiants incorrects</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="200"/>
        <source>unknown account</source>
        <translation>compte inconnu</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="202"/>
        <source>no answer from the server</source>
        <translation>aucune réponse du serveur</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="204"/>
        <source>server unreachable</source>
        <translation>serveur injoignable</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="206"/>
        <source>unknown error</source>
        <translation>erreur inconnue</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="207"/>
        <source>error: %1</source>
        <translation>erreur : %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLines.cpp" line="247"/>
        <source>Account rejected: %1</source>
        <translation>Compte refusé : %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="141"/>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="148"/>
        <source>The Orvane account sign-in could not start.</source>
        <translation>La connexion au compte Orvane n&apos;a pas pu démarrer.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="232"/>
        <source>Your Orvane account session ended. Sign in again.</source>
        <translation>La session de votre compte Orvane a pris fin. Reconnectez-vous.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="234"/>
        <source>This softphone isn&apos;t given to you. Ask your administrator.</source>
        <translation>Ce téléphone logiciel ne vous est pas attribué. Adressez-vous à votre administrateur.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="236"/>
        <source>Signing in isn&apos;t available yet. Use the activation code.</source>
        <translation>La connexion n&apos;est pas encore offerte. Utilisez le code d&apos;activation.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="238"/>
        <source>Orvane couldn&apos;t be reached. Try again in a moment.</source>
        <translation>Orvane est injoignable. Réessayez dans un instant.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="250"/>
        <source>Synced with Orvane.</source>
        <translation>Synchronisé avec Orvane.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="265"/>
        <source>This phone was replaced by another computer. Activate it again to use it here.</source>
        <translation>Ce téléphone a été remplacé par un autre ordinateur. Activez-le de nouveau pour l&apos;utiliser ici.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="267"/>
        <source>This phone was deactivated by the administrator.</source>
        <translation>Ce téléphone a été désactivé par l&apos;administrateur.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="269"/>
        <source>This activation key is invalid, expired or already used.</source>
        <translation>Cette clé d&apos;activation est invalide, expirée ou déjà utilisée.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="271"/>
        <source>Activation server unreachable, retrying shortly.</source>
        <translation>Serveur d&apos;activation injoignable, nouvel essai sous peu.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeProv.cpp" line="273"/>
        <source>Invalid activation server address.</source>
        <translation>Adresse du serveur d&apos;activation invalide.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="129"/>
        <source>Call parked. It waits on the Park key in Keys, where you or a colleague take it back.</source>
        <translation>Appel garé. Il attend sur la touche Parc dans Touches, où vous ou un collègue le reprenez.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="134"/>
        <source>No call is parked there.</source>
        <translation>Aucun appel n&apos;est garé là.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="136"/>
        <source>The park isn&apos;t available right now, so the call stays here: a parked call couldn&apos;t be taken back.</source>
        <translation>Le parc n&apos;est pas disponible pour l&apos;instant, l&apos;appel reste donc ici : un appel garé ne pourrait pas être repris.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="138"/>
        <source>Answer the call first.</source>
        <translation>Répondez d&apos;abord à l&apos;appel.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="140"/>
        <source>This line isn&apos;t connected.</source>
        <translation>Cette ligne n&apos;est pas connectée.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="142"/>
        <source>The key didn&apos;t work (%1).</source>
        <translation>La touche n&apos;a pas fonctionné (%1).</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeAudio.cpp" line="100"/>
        <source>Audio device unavailable.</source>
        <translation>Appareil audio indisponible.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeAudio.cpp" line="206"/>
        <source>%1 is used for calls.</source>
        <translation>%1 est utilisé pour les appels.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="428"/>
        <source>This number can&apos;t send text messages.</source>
        <translation>Ce numéro ne peut pas envoyer de textos.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="430"/>
        <source>Sign in to your Orvane account to send text messages.</source>
        <translation>Connectez-vous à votre compte Orvane pour envoyer des textos.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="432"/>
        <source>A text message carries 5 files at most, 10 MB in all.</source>
        <translation>Un texto transporte 5 fichiers au plus, 10 Mo en tout.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="434"/>
        <source>A text message can carry pictures, videos, sound, PDF and contact cards.</source>
        <translation>Un texto peut transporter des images, des vidéos, du son, des PDF et des fiches de contact.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeSettings.cpp" line="43"/>
        <source>This setting is locked by your administrator.</source>
        <translation>Ce réglage est verrouillé par votre administrateur.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeSettings.cpp" line="44"/>
        <source>Setting refused.</source>
        <translation>Réglage refusé.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeChat.cpp" line="91"/>
        <source>Message deleted</source>
        <translation>Message supprimé</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeChat.cpp" line="27"/>
        <source>File: %1</source>
        <translation>Fichier : %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeSend.cpp" line="82"/>
        <source>A file is larger than 10 MB.</source>
        <translation>Un fichier dépasse 10 Mo.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeSend.cpp" line="87"/>
        <source>At most 10 files per message.</source>
        <translation>10 fichiers au plus par message.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeSend.cpp" line="109"/>
        <source>Message not sent.</source>
        <translation>Message non envoyé.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeEvents.cpp" line="559"/>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="436"/>
        <source>Text message not sent.</source>
        <translation>Texto non envoyé.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeActions.cpp" line="78"/>
        <source>The system didn&apos;t let Orvane Kiv unmute the microphone. Use the mute key on the keyboard or the headset, or the system&apos;s sound settings.</source>
        <translation>Le système n&apos;a pas permis à Orvane Kiv de réactiver le micro. Utilisez la touche sourdine du clavier ou du casque, ou les réglages de son du système.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeActions.cpp" line="132"/>
        <source>Could not remove that person.</source>
        <translation>Impossible de retirer cette personne.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeActions.cpp" line="145"/>
        <source>No line is connected.</source>
        <translation>Aucune ligne n&apos;est connectée.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeActions.cpp" line="147"/>
        <source>Voicemail can&apos;t be called.</source>
        <translation>Impossible d&apos;appeler la messagerie vocale.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="36"/>
        <source>No line is set up.</source>
        <translation>Aucune ligne n&apos;est configurée.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeReplies.cpp" line="107"/>
        <source>Could not place the call (%1).</source>
        <translation>Impossible de passer l&apos;appel (%1).</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeAudio.cpp" line="151"/>
        <source>%1 unplugged: back to the previous device.</source>
        <translation>%1 débranché : retour à l&apos;appareil précédent.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="305"/>
        <source>Your line isn&apos;t connected yet. Try again in a moment.</source>
        <translation>Votre ligne n&apos;est pas encore connectée. Réessayez dans un instant.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="309"/>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="341"/>
        <source>Call ended</source>
        <translation>Appel terminé</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="311"/>
        <source>Call not allowed</source>
        <translation>Appel non autorisé</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="315"/>
        <source>Number not found</source>
        <translation>Numéro introuvable</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="317"/>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="241"/>
        <source>No answer</source>
        <translation>Pas de réponse</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="320"/>
        <source>Incompatible phone</source>
        <translation>Téléphone incompatible</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="322"/>
        <source>Not available</source>
        <translation>Non disponible</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="325"/>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="243"/>
        <source>Busy</source>
        <translation>Occupé</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="327"/>
        <source>Cancelled</source>
        <translation>Annulé</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="329"/>
        <source>Service unavailable, try again</source>
        <translation>Service indisponible, réessayez</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="331"/>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="235"/>
        <source>Declined</source>
        <translation>Refusé</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="333"/>
        <source>Call lost: no audio had come in for 30 seconds.</source>
        <translation>Appel perdu : aucun son reçu depuis 30 secondes.</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="338"/>
        <source>Network or server problem (%1)</source>
        <translation>Problème de réseau ou de serveur (%1)</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeCalls.cpp" line="340"/>
        <source>Call failed (%1)</source>
        <translation>Échec de l&apos;appel (%1)</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeContacts.cpp" line="152"/>
        <source>The busy lamp couldn&apos;t be changed (%1).</source>
        <translation>Le voyant d&apos;occupation n&apos;a pas pu être modifié (%1).</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="160"/>
        <source>Clip on %1</source>
        <translation>Extrait sur %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="195"/>
        <source>the desk phone</source>
        <translation>le téléphone de bureau</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="197"/>
        <source>Android</source>
        <translation>Android</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="199"/>
        <source>the web</source>
        <translation>le Web</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="201"/>
        <source>another device</source>
        <translation>un autre appareil</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="210"/>
        <source>Answered on this computer</source>
        <translation>Répondu sur cet ordinateur</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="213"/>
        <source>Answered on the desk phone</source>
        <translation>Répondu sur le téléphone de bureau</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="215"/>
        <source>Answered on Android</source>
        <translation>Répondu sur Android</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="217"/>
        <source>Answered on the web</source>
        <translation>Répondu sur le Web</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="219"/>
        <source>Answered</source>
        <translation>Répondu</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="219"/>
        <source>Answered on %1</source>
        <translation>Répondu sur %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="225"/>
        <source>Answered by someone else</source>
        <translation>Répondu par quelqu&apos;un d&apos;autre</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="228"/>
        <source>Answered by %1</source>
        <translation>Répondu par %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="231"/>
        <source>Voicemail</source>
        <translation>Messagerie vocale</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="233"/>
        <source>Forwarded to %1</source>
        <translation>Renvoyé au %1</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="237"/>
        <source>Missed</source>
        <translation>Manqué</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="239"/>
        <source>Outgoing</source>
        <translation>Sortant</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeHistory.cpp" line="245"/>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeMemo.cpp" line="147"/>
        <source>This recording can&apos;t be played.</source>
        <translation>Impossible de lire cet enregistrement.</translation>
    </message>
</context>
<context>
    <name>Diagnostics</name>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="203"/>
        <source>Name lookup: %1</source>
        <translation>Résolution du nom : %1</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="208"/>
        <source>%1 (%2 ms)</source>
        <translation>%1 (%2 ms)</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="211"/>
        <source>The name doesn&apos;t resolve. Check the Internet connection or the DNS settings.</source>
        <translation>Le nom ne se résout pas. Vérifiez la connexion Internet ou les réglages DNS.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="213"/>
        <source>Provisioning server (HTTPS)</source>
        <translation>Serveur d&apos;activation (HTTPS)</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="215"/>
        <source>Reachable, certificate valid (%1 ms)</source>
        <translation>Joignable, certificat valide (%1 ms)</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="217"/>
        <source>The provisioning server can&apos;t be reached securely. A firewall or proxy may block HTTPS, or the computer&apos;s clock is wrong.</source>
        <translation>Le serveur d&apos;activation est injoignable de façon sécurisée. Un pare-feu ou un proxy bloque peut-être le HTTPS, ou l&apos;horloge de l&apos;ordinateur est fausse.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="220"/>
        <source>Phone server for line %1</source>
        <translation>Serveur téléphonique de la ligne %1</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="222"/>
        <source>Answers in %1 ms</source>
        <translation>Répond en %1 ms</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="224"/>
        <source>The connection is slow; calls may have a delay.</source>
        <translation>La connexion est lente : les appels peuvent avoir du délai.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="226"/>
        <source>The phone server doesn&apos;t answer. A firewall may block SIP (port 5060).</source>
        <translation>Le serveur téléphonique ne répond pas. Un pare-feu bloque peut-être le SIP (port 5060).</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="228"/>
        <source>Line %1 registration</source>
        <translation>Inscription de la ligne %1</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="230"/>
        <source>Connected</source>
        <translation>Connectée</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="234"/>
        <source>The line can&apos;t receive calls. If this lasts, send a report to support.</source>
        <translation>La ligne ne peut pas recevoir d&apos;appels. Si ça persiste, envoyez un rapport au soutien.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="237"/>
        <source>Public address (NAT)</source>
        <translation>Adresse publique (NAT)</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="240"/>
        <source>%1, behind a router</source>
        <translation>%1, derrière un routeur</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="240"/>
        <source>%1, direct</source>
        <translation>%1, directe</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="243"/>
        <source>The router changes ports (symmetric NAT): audio may be one-way on some calls.</source>
        <translation>Le routeur change les ports (NAT symétrique) : le son peut passer dans un seul sens sur certains appels.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="244"/>
        <source>The STUN server didn&apos;t answer: outgoing UDP may be blocked.</source>
        <translation>Le serveur STUN ne répond pas : l&apos;UDP sortant est peut-être bloqué.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="246"/>
        <source>Audio path (UDP)</source>
        <translation>Chemin audio (UDP)</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="248"/>
        <source>UDP from the audio ports goes out</source>
        <translation>L&apos;UDP des ports audio sort bien</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="250"/>
        <source>UDP from the audio ports is blocked: calls may have no sound. Check the firewall.</source>
        <translation>L&apos;UDP des ports audio est bloqué : les appels pourraient être sans son. Vérifiez le pare-feu.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="253"/>
        <source>Testing…</source>
        <translation>Test en cours…</translation>
    </message>
    <message numerus="yes">
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="289"/>
        <source>%n problem(s) found</source>
        <translation>
            <numerusform>%n problème trouvé</numerusform>
            <numerusform>%n problèmes trouvés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="291"/>
        <source>Works, with %n warning(s)</source>
        <translation>
            <numerusform>Fonctionne, avec %n avertissement</numerusform>
            <numerusform>Fonctionne, avec %n avertissements</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsNetwork.cpp" line="292"/>
        <source>Everything works</source>
        <translation>Tout fonctionne</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsAudio.cpp" line="37"/>
        <source>Excellent</source>
        <translation>Excellent</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsAudio.cpp" line="39"/>
        <source>Good</source>
        <translation>Bon</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsAudio.cpp" line="41"/>
        <source>Fair</source>
        <translation>Moyen</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsAudio.cpp" line="43"/>
        <source>Poor</source>
        <translation>Mauvais</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsAudio.cpp" line="29"/>
        <source>The test call couldn&apos;t be placed.</source>
        <translation>L&apos;appel de test n&apos;a pas pu être placé.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsAudio.cpp" line="125"/>
        <source>The microphone can&apos;t be opened. Check the device in Audio.</source>
        <translation>Le micro ne peut pas être ouvert. Vérifiez le périphérique dans Audio.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsAudio.cpp" line="133"/>
        <source>The microphone stopped (%1).</source>
        <translation>Le micro s&apos;est arrêté (%1).</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsReports.cpp" line="267"/>
        <source>Thank you: the audio quality report was sent.</source>
        <translation>Merci : le signalement de qualité audio a été envoyé.</translation>
    </message>
    <message>
        <location filename="../app/objects/DiagnosticsReports.cpp" line="258"/>
        <location filename="../app/objects/DiagnosticsReports.cpp" line="276"/>
        <source>The logs couldn&apos;t be sent to Orvane. Try again.</source>
        <translation>Les traces n&apos;ont pas pu être envoyées à Orvane. Réessayez.</translation>
    </message>
</context>
<context>
    <name>DiagnosticsPage</name>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="181"/>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="186"/>
        <source>Diagnostics</source>
        <translation>Diagnostic</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="195"/>
        <source>Network</source>
        <translation>Réseau</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="196"/>
        <source>Checks the Internet connection, the phone server and the audio path.</source>
        <translation>Vérifie la connexion Internet, le serveur téléphonique et le chemin audio.</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="205"/>
        <source>Testing…</source>
        <translation>Test en cours…</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="205"/>
        <source>Test the network</source>
        <translation>Tester le réseau</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="275"/>
        <source>Call quality</source>
        <translation>Qualité d&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="276"/>
        <source>Calls the echo test of your phone system for 10 seconds and measures the delay, the loss and the jitter.</source>
        <translation>Appelle le test d&apos;écho de votre système téléphonique pendant 10 secondes et mesure le délai, les pertes et la gigue.</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="288"/>
        <source>Echo test number</source>
        <translation>Numéro du test d&apos;écho</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="312"/>
        <source>Hear myself: speak and listen to the echo</source>
        <translation>M&apos;entendre : parler et écouter l&apos;écho</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="320"/>
        <location filename="../qml/DiagnosticsPage.qml" line="396"/>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="320"/>
        <source>Test call quality</source>
        <translation>Tester la qualité d&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="337"/>
        <source>Calling…</source>
        <translation>Appel en cours…</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="337"/>
        <source>Measuring…</source>
        <translation>Mesure en cours…</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="349"/>
        <source>Verdict</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="353"/>
        <source>MOS (1–5)</source>
        <translation>MOS (1–5)</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="357"/>
        <source>Round trip</source>
        <translation>Aller-retour</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="361"/>
        <source>Packet loss</source>
        <translation>Perte de paquets</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="365"/>
        <source>Jitter</source>
        <translation>Gigue</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="369"/>
        <source>Codec</source>
        <translation>Codec</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="386"/>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="387"/>
        <source>Speak to see the microphone level; play a tone on the speaker or the ring device.</source>
        <translation>Parlez pour voir le niveau du micro; faites jouer une tonalité sur le haut-parleur ou l&apos;appareil de sonnerie.</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="396"/>
        <source>Test the microphone</source>
        <translation>Tester le micro</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="435"/>
        <source>No sound from the microphone. Check that it is plugged in, not muted, and selected in Settings › Audio.</source>
        <translation>Aucun son du micro. Vérifiez qu&apos;il est branché, qu&apos;il n&apos;est pas en sourdine et qu&apos;il est choisi dans Paramètres › Audio.</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="445"/>
        <source>Audio setup assistant</source>
        <translation>Assistant de configuration audio</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="451"/>
        <source>Test the speaker</source>
        <translation>Tester le haut-parleur</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="457"/>
        <source>Test the ring device</source>
        <translation>Tester l&apos;appareil de sonnerie</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="464"/>
        <source>Logs and support</source>
        <translation>Journaux et soutien</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="471"/>
        <source>Detailed logs (debug)</source>
        <translation>Journaux détaillés (débogage)</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="494"/>
        <source>SIP trace</source>
        <translation>Trace SIP</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="500"/>
        <source>Passwords and authentication are removed from the logs.</source>
        <translation>Les mots de passe et l&apos;authentification sont retirés des journaux.</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="521"/>
        <source>Open the logs folder</source>
        <translation>Ouvrir le dossier des journaux</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="532"/>
        <source>Describe the problem (optional)</source>
        <translation>Décrivez le problème (facultatif)</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="548"/>
        <source>Send a report to support</source>
        <translation>Envoyer un rapport au soutien</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="548"/>
        <source>Save a report (ZIP)</source>
        <translation>Enregistrer un rapport (ZIP)</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="569"/>
        <source>Report sent. Reference:</source>
        <translation>Rapport envoyé. Référence :</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="586"/>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="602"/>
        <location filename="../qml/DiagnosticsPage.qml" line="684"/>
        <source>Report saved: %1</source>
        <translation>Rapport enregistré : %1</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="610"/>
        <source>Open the folder</source>
        <translation>Ouvrir le dossier</translation>
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" line="619"/>
        <source>The report couldn&apos;t be sent. Try again, or save it and email it to support.</source>
        <translation>Le rapport n&apos;a pas pu être envoyé. Réessayez, ou enregistrez-le et envoyez-le par courriel au soutien.</translation>
    </message>
</context>
<context>
    <name>DialerPage</name>
    <message>
        <location filename="../qml/DialerPage.qml" line="71"/>
        <source>Main number</source>
        <translation>Numéro principal</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" line="118"/>
        <source>No phone number in what you copied</source>
        <translation>Aucun numéro de téléphone dans ce que vous avez copié</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" line="310"/>
        <source>Paste</source>
        <translation>Coller</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" line="313"/>
        <source>Paste a number</source>
        <translation>Coller un numéro</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" line="396"/>
        <source>Number for a new call</source>
        <translation>Numéro pour un nouvel appel</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" line="334"/>
        <location filename="../qml/DialerPage.qml" line="396"/>
        <source>Number or name</source>
        <translation>Numéro ou nom</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" line="421"/>
        <source>Delete</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <location filename="../qml/DialerPage.qml" line="494"/>
        <source>Call</source>
        <translation>Appeler</translation>
    </message>
    <message>
        <location filename="../qml/DialerRows.qml" line="61"/>
        <source>Call from</source>
        <translation>Appeler depuis</translation>
    </message>
    <message>
        <location filename="../qml/DialerRows.qml" line="85"/>
        <source>Line for this call</source>
        <translation>Ligne pour cet appel</translation>
    </message>
    <message>
        <location filename="../qml/DialerRows.qml" line="96"/>
        <source>The line this number last called you on</source>
        <translation>La ligne sur laquelle ce numéro vous a appelé la dernière fois</translation>
    </message>
    <message>
        <location filename="../qml/DialerRows.qml" line="112"/>
        <source>Call with: %1</source>
        <translation>Appeler avec : %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../qml/DialerRows.qml" line="188"/>
        <source>%n new voicemail(s)</source>
        <translation>
            <numerusform>%n nouveau message vocal</numerusform>
            <numerusform>%n nouveaux messages vocaux</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../qml/DialerRows.qml" line="219"/>
        <source>Listen</source>
        <translation>Écouter</translation>
    </message>
    <message>
        <location filename="../qml/DialerRows.qml" line="239"/>
        <source>Forward on</source>
        <translation>Renvoi activé</translation>
    </message>
    <message>
        <location filename="../qml/DialerRows.qml" line="239"/>
        <source>Call forwarding</source>
        <translation>Renvoi d&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/DialerRows.qml" line="246"/>
        <source>Phone features</source>
        <translation>Fonctions du téléphone</translation>
    </message>
</context>
<context>
    <name>DndBox</name>
    <message>
        <location filename="../qml/DndBox.qml" line="100"/>
        <location filename="../qml/DndBox.qml" line="119"/>
        <source>Do not disturb</source>
        <translation>Ne pas déranger</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="117"/>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="117"/>
        <source>On</source>
        <translation>Activé</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="117"/>
        <source>On a schedule</source>
        <translation>Selon un horaire</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="125"/>
        <source>Calls held back get a busy signal (they go to voicemail) and show in the history as missed, without a sound.</source>
        <translation>Les appels retenus reçoivent un signal occupé (ils vont à la messagerie vocale) et paraissent dans l&apos;historique comme manqués, sans sonnerie.</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="42"/>
        <source>Mon</source>
        <translation>Lun</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="43"/>
        <source>Tue</source>
        <translation>Mar</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="44"/>
        <source>Wed</source>
        <translation>Mer</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="45"/>
        <source>Thu</source>
        <translation>Jeu</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="46"/>
        <source>Fri</source>
        <translation>Ven</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="47"/>
        <source>Sat</source>
        <translation>Sam</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="49"/>
        <source>Sun</source>
        <translation>Dim</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="195"/>
        <location filename="../qml/DndBox.qml" line="210"/>
        <source>From</source>
        <translation>De</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="217"/>
        <location filename="../qml/DndBox.qml" line="230"/>
        <source>to</source>
        <translation>à</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="239"/>
        <source>Until the next morning for the chosen days.</source>
        <translation>Jusqu&apos;au lendemain matin pour les jours choisis.</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="255"/>
        <location filename="../qml/DndBox.qml" line="268"/>
        <source>Can still ring</source>
        <translation>Peuvent quand même sonner</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="266"/>
        <source>Nobody</source>
        <translation>Personne</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="266"/>
        <source>Favorites</source>
        <translation>Favoris</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="266"/>
        <source>All contacts</source>
        <translation>Tous les contacts</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="281"/>
        <location filename="../qml/DndBox.qml" line="297"/>
        <source>A number that calls again rings</source>
        <translation>Un numéro qui rappelle fait sonner</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="292"/>
        <source>Never</source>
        <translation>Jamais</translation>
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="292"/>
        <source>within %1 min</source>
        <translation>dans les %1 min</translation>
    </message>
</context>
<context>
    <name>FeaturesDialog</name>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="95"/>
        <source>Phone features</source>
        <translation>Fonctions du téléphone</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="108"/>
        <source>Take my call here</source>
        <translation>Prendre mon appel ici</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="109"/>
        <source>Brings your call from your desk phone or another computer to this one, without ringing (*11).</source>
        <translation>Amène ici l&apos;appel en cours sur votre téléphone de bureau ou un autre ordinateur, sans sonnerie (*11).</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="119"/>
        <source>Call forwarding</source>
        <translation>Renvoi d&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="120"/>
        <source>Send your calls to another number or extension.</source>
        <translation>Envoyez vos appels vers un autre numéro ou poste.</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="127"/>
        <source>Turn Do not disturb off</source>
        <translation>Désactiver Ne pas déranger</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="127"/>
        <source>Turn Do not disturb on</source>
        <translation>Activer Ne pas déranger</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="128"/>
        <source>Calls go to voicemail.</source>
        <translation>Les appels vont à la messagerie vocale.</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="137"/>
        <source>Voicemail</source>
        <translation>Messagerie vocale</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="138"/>
        <source>Your messages and greetings.</source>
        <translation>Vos messages et vos annonces.</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="144"/>
        <source>Hide my number on the next call</source>
        <translation>Masquer mon numéro au prochain appel</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="145"/>
        <source>The next person you call doesn&apos;t see your number (*67).</source>
        <translation>La prochaine personne que vous appelez ne voit pas votre numéro (*67).</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="151"/>
        <source>Next call straight to voicemail</source>
        <translation>Prochain appel directement à la messagerie vocale</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="152"/>
        <source>Your next call to a colleague goes to their voicemail without ringing (*97).</source>
        <translation>Votre prochain appel à un collègue va à sa messagerie vocale sans sonner (*97).</translation>
    </message>
    <message>
        <location filename="../qml/FeaturesDialog.qml" line="160"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <location filename="../app/bridge/CoreBridgeLanguage.cpp" line="43"/>
        <source>File name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <location filename="../app/bridge/CoreBridgeLanguage.cpp" line="44"/>
        <source>Filter</source>
        <translation>Filtre</translation>
    </message>
</context>
<context>
    <name>ForwardBanner</name>
    <message>
        <location filename="../qml/ForwardBanner.qml" line="27"/>
        <source>Line %1:</source>
        <translation>Ligne %1 :</translation>
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" line="29"/>
        <source>Your calls are forwarded to extension %1.</source>
        <translation>Vos appels sont renvoyés au poste %1.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" line="31"/>
        <source>Your calls also ring at %1 (key press to answer).</source>
        <translation>Vos appels sonnent aussi au %1 (touche pour répondre).</translation>
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" line="33"/>
        <source>Your calls also ring at %1.</source>
        <translation>Vos appels sonnent aussi au %1.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" line="35"/>
        <source>(not confirmed by the server)</source>
        <translation>(non confirmé par le serveur)</translation>
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" line="122"/>
        <source>Change</source>
        <translation>Modifier</translation>
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" line="130"/>
        <source>Turn off</source>
        <translation>Désactiver</translation>
    </message>
</context>
<context>
    <name>ForwardDialog</name>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="105"/>
        <source>Call forwarding</source>
        <translation>Renvoi d&apos;appels</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="149"/>
        <source>Set on the Orvane server: it works even when this app is closed, and your desk phones show it too.</source>
        <translation>Réglé sur le serveur Orvane : il fonctionne même quand l&apos;application est fermée, et vos téléphones de bureau l&apos;affichent aussi.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="161"/>
        <source>Line</source>
        <translation>Ligne</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="190"/>
        <source>No forwarding</source>
        <translation>Aucun renvoi</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="200"/>
        <source>To a phone number</source>
        <translation>Vers un numéro de téléphone</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="220"/>
        <source>Phone number</source>
        <translation>Numéro de téléphone</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="226"/>
        <source>This number rings at the same time as your phones.</source>
        <translation>Ce numéro sonne en même temps que vos téléphones.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="236"/>
        <source>Ask to press a key to take the call</source>
        <translation>Demander d&apos;appuyer sur une touche pour prendre l&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="241"/>
        <source>So a cell phone&apos;s voicemail can&apos;t take your calls.</source>
        <translation>Ainsi, la boîte vocale d&apos;un cellulaire ne peut pas prendre vos appels.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="255"/>
        <source>To another extension</source>
        <translation>Vers un autre poste</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="273"/>
        <location filename="../qml/ForwardDialog.qml" line="275"/>
        <source>Extension</source>
        <translation>Poste</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="281"/>
        <source>Your phones don&apos;t ring: calls go straight to that extension.</source>
        <translation>Vos téléphones ne sonnent pas : les appels vont directement à ce poste.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="293"/>
        <source>The server doesn&apos;t report the forward state: it will be set with the **10x codes, without confirmation.</source>
        <translation>Le serveur n&apos;indique pas l&apos;état du renvoi : il sera réglé avec les codes **10x, sans confirmation.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="46"/>
        <source>Enter a 10-digit number, e.g. 514-555-1234.</source>
        <translation>Entrez un numéro à 10 chiffres, par exemple 514-555-1234.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="48"/>
        <source>Enter an extension number.</source>
        <translation>Entrez un numéro de poste.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="85"/>
        <source>Finish the current call first.</source>
        <translation>Terminez d&apos;abord l&apos;appel en cours.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="86"/>
        <source>You can&apos;t forward a line to itself.</source>
        <translation>Une ligne ne peut pas être renvoyée vers elle-même.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="87"/>
        <source>This number isn&apos;t valid.</source>
        <translation>Ce numéro n&apos;est pas valide.</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="89"/>
        <source>The forward couldn&apos;t be changed (%1).</source>
        <translation>Le renvoi n&apos;a pas pu être modifié (%1).</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="316"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="323"/>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" line="323"/>
        <source>Saving…</source>
        <translation>Enregistrement…</translation>
    </message>
</context>
<context>
    <name>HeadsetButtonsBanner</name>
    <message>
        <location filename="../qml/HeadsetButtonsBanner.qml" line="23"/>
        <source>%1 has call and mute buttons: let Orvane Kiv use them? The system asks for your password once.</source>
        <translation>%1 a des boutons d&apos;appel et de sourdine : laisser Orvane Kiv les utiliser ? Le système demande votre mot de passe une fois.</translation>
    </message>
    <message>
        <location filename="../qml/HeadsetButtonsBanner.qml" line="85"/>
        <source>Not now</source>
        <translation>Pas maintenant</translation>
    </message>
    <message>
        <location filename="../qml/HeadsetButtonsBanner.qml" line="91"/>
        <source>Enable the buttons</source>
        <translation>Activer les boutons</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <location filename="../qml/HistoryPage.qml" line="95"/>
        <source>History</source>
        <translation>Historique</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="103"/>
        <location filename="../qml/HistoryPage.qml" line="565"/>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="119"/>
        <source>All</source>
        <translation>Tous</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="120"/>
        <source>Missed (%1)</source>
        <translation>Manqués (%1)</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="121"/>
        <source>Missed</source>
        <comment>history filter: the missed calls</comment>
        <translation>Manqués</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="250"/>
        <source>Missed</source>
        <translation>Manqué</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="248"/>
        <source>Missed (Do not disturb)</source>
        <translation>Manqué (Ne pas déranger)</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="252"/>
        <source>Answered on another phone</source>
        <translation>Répondu sur un autre téléphone</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="260"/>
        <source>syncing</source>
        <translation>en cours de synchronisation</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="514"/>
        <source>Not spam</source>
        <translation>Ce n’est pas un spam</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="514"/>
        <source>Report as spam</source>
        <translation>Signaler comme spam</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="472"/>
        <location filename="../qml/HistoryPage.qml" line="525"/>
        <source>Delete this call</source>
        <translation>Supprimer cet appel</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="254"/>
        <source>Interrupted</source>
        <translation>Interrompu</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="427"/>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="427"/>
        <source>Play the start of the call</source>
        <translation>Écouter le début de l’appel</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="445"/>
        <source>Add to contacts</source>
        <translation>Ajouter aux contacts</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="458"/>
        <source>Send a text message</source>
        <translation>Envoyer un texto</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="484"/>
        <source>Call back</source>
        <translation>Rappeler</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="499"/>
        <source>No missed calls</source>
        <translation>Aucun appel manqué</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="499"/>
        <source>No calls yet</source>
        <translation>Aucun appel pour le moment</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="538"/>
        <source>Clear the history?</source>
        <translation>Effacer l’historique ?</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="553"/>
        <source>Every call in the call list is deleted, here and on your other devices.</source>
        <translation>Tous les appels de la liste sont supprimés, ici et sur vos autres appareils.</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="554"/>
        <source>Every call in the history is deleted from this computer.</source>
        <translation>Tous les appels de l’historique sont supprimés de cet ordinateur.</translation>
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" line="560"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>IncomingCard</name>
    <message>
        <location filename="../qml/IncomingCard.qml" line="86"/>
        <source>Incoming call</source>
        <translation>Appel entrant</translation>
    </message>
    <message>
        <location filename="../qml/IncomingCard.qml" line="155"/>
        <source>Decline</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <location filename="../qml/IncomingCard.qml" line="162"/>
        <source>Answer</source>
        <translation>Répondre</translation>
    </message>
</context>
<context>
    <name>IncomingPopup</name>
    <message>
        <location filename="../qml/IncomingPopupWindow.qml" line="38"/>
        <source>Incoming call</source>
        <translation>Appel entrant</translation>
    </message>
</context>
<context>
    <name>IncomingWindow</name>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="56"/>
        <source>Incoming call</source>
        <translation>Appel entrant</translation>
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="35"/>
        <source>%1 answers</source>
        <translation>%1 pour répondre</translation>
    </message>
    <message>
        <location filename="../qml/IncomingWindow.qml" line="37"/>
        <source>%1 declines</source>
        <translation>%1 pour refuser</translation>
    </message>
</context>
<context>
    <name>KeysPage</name>
    <message>
        <location filename="../qml/KeysPage.qml" line="167"/>
        <source>Keys</source>
        <translation>Touches</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="176"/>
        <source>During a call, a colleague&apos;s key transfers the call to them and a park key parks it.</source>
        <translation>Pendant un appel, la touche d&apos;un collègue lui transfère l&apos;appel et une touche de parcage le parque.</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="177"/>
        <source>Your lines, your colleagues (busy lamps) and the park, like on a desk phone.</source>
        <translation>Vos lignes, vos collègues (voyants d&apos;occupation) et le parcage, comme sur un téléphone de bureau.</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="189"/>
        <source>Choose colleagues…</source>
        <translation>Choisir des collègues…</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="27"/>
        <source>A call is waiting in the park.</source>
        <translation>Un appel attend dans le parcage.</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="27"/>
        <source>%1 calls are waiting in the park.</source>
        <translation>%1 appels attendent dans le parcage.</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="28"/>
        <source>Press the blinking Park key to take it back.</source>
        <translation>Appuyez sur la touche Parcage qui clignote pour le reprendre.</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="219"/>
        <source>No keys yet: they appear once a line is connected.</source>
        <translation>Pas encore de touches : elles paraissent quand une ligne est connectée.</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="37"/>
        <source>Free</source>
        <translation>Libre</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="37"/>
        <location filename="../qml/KeysPage.qml" line="40"/>
        <source>Ringing</source>
        <translation>Sonne</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="38"/>
        <location filename="../qml/KeysPage.qml" line="41"/>
        <source>Busy</source>
        <translation>Occupé</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="38"/>
        <source>Offline</source>
        <translation>Hors ligne</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="40"/>
        <source>Available</source>
        <translation>Disponible</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="44"/>
        <source>Empty</source>
        <translation>Vide</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="46"/>
        <source>%1 calls parked</source>
        <translation>%1 appels parqués</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="46"/>
        <source>A call is parked</source>
        <translation>Un appel est parqué</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="67"/>
        <source>Line %1</source>
        <translation>Ligne %1</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="69"/>
        <source>Park</source>
        <translation>Parcage</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="69"/>
        <source>Park %1</source>
        <translation>Parcage %1</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="77"/>
        <source>Speed dial</source>
        <translation>Composition rapide</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="338"/>
        <source>Busy lamps</source>
        <translation>Voyants d&apos;occupation</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="390"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" line="347"/>
        <source>Check the colleagues you want to see busy or ringing. The choice follows you on all your phones.</source>
        <translation>Cochez les collègues que vous voulez voir occupés ou en train de sonner. Ce choix vous suit sur tous vos téléphones.</translation>
    </message>
</context>
<context>
    <name>LineStatus</name>
    <message>
        <location filename="../qml/LineStatus.qml" line="11"/>
        <source>DND</source>
        <translation>NPD</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="12"/>
        <source>Online</source>
        <translation>En ligne</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="12"/>
        <source>Offline</source>
        <translation>Hors ligne</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="65"/>
        <source>Main server: %1
Backup server: %2</source>
        <translation>Serveur principal : %1
Serveur de relève : %2</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="66"/>
        <location filename="../qml/LineStatus.qml" line="67"/>
        <source>connected</source>
        <translation>connecté</translation>
    </message>
    <message>
        <location filename="../qml/LineStatus.qml" line="66"/>
        <location filename="../qml/LineStatus.qml" line="67"/>
        <source>not connected</source>
        <translation>non connecté</translation>
    </message>
</context>
<context>
    <name>LinkOptionsDialog</name>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="41"/>
        <source>Original-quality link</source>
        <translation>Lien en qualité d’origine</translation>
    </message>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="50"/>
        <source>The link works</source>
        <translation>Le lien fonctionne</translation>
    </message>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="63"/>
        <source>For one opening</source>
        <translation>Pour une seule ouverture</translation>
    </message>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="64"/>
        <source>1 hour after it&apos;s opened</source>
        <translation>1 heure après son ouverture</translation>
    </message>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="64"/>
        <source>30 days</source>
        <translation>30 jours</translation>
    </message>
    <message numerus="yes">
        <location filename="../qml/LinkOptionsDialog.qml" line="72"/>
        <source>%n photo(s)</source>
        <translation>
            <numerusform>%n photo</numerusform>
            <numerusform>%n photos</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="84"/>
        <source>One link for all (gallery)</source>
        <translation>Un lien pour toutes (galerie)</translation>
    </message>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="90"/>
        <source>One link per photo</source>
        <translation>Un lien par photo</translation>
    </message>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="100"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../qml/LinkOptionsDialog.qml" line="106"/>
        <source>Make the link</source>
        <translation>Créer le lien</translation>
    </message>
</context>
<context>
    <name>LockLabel</name>
    <message>
        <location filename="../qml/LockLabel.qml" line="20"/>
        <source>Managed by your administrator</source>
        <translation>Géré par votre administrateur</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <location filename="../qml/Main.qml" line="63"/>
        <source>Available</source>
        <translation>Disponible</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="64"/>
        <source>On demand</source>
        <translation>Sur demande</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="65"/>
        <source>On break</source>
        <translation>En pause</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="66"/>
        <source>Logged out</source>
        <translation>Déconnecté</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="125"/>
        <location filename="../qml/Main.qml" line="131"/>
        <source>What&apos;s new in Orvane Kiv %1</source>
        <translation>Nouveautés d&apos;Orvane Kiv %1</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="171"/>
        <source>%1 answers</source>
        <translation>%1 pour répondre</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="173"/>
        <source>%1 declines</source>
        <translation>%1 pour refuser</translation>
    </message>
    <message>
        <location filename="../qml/Main.qml" line="310"/>
        <source>Orvane Kiv</source>
        <translation>Orvane Kiv</translation>
    </message>
</context>
<context>
    <name>MemoClipRow</name>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="54"/>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="26"/>
        <source>Both</source>
        <translation>Les deux</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="134"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="103"/>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="114"/>
        <source>Delete this recording?</source>
        <translation>Supprimer cet enregistrement?</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="26"/>
        <source>Me</source>
        <translation>Moi</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="138"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="40"/>
        <source>Play the start of the call</source>
        <translation>Écouter le début de l’appel</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="40"/>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="126"/>
        <source>The start of this call will be erased from this computer.</source>
        <translation>Le début de cet appel sera effacé de cet ordinateur.</translation>
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" line="26"/>
        <source>Them</source>
        <translation>L’autre</translation>
    </message>
</context>
<context>
    <name>MessageHitRow</name>
    <message>
        <location filename="../qml/MessageHitRow.qml" line="60"/>
        <source>You: </source>
        <translation>Vous : </translation>
    </message>
</context>
<context>
    <name>MessageRow</name>
    <message>
        <location filename="../qml/MessageRow.qml" line="21"/>
        <source>Message deleted</source>
        <translation>Message supprimé</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="33"/>
        <source>Not sent</source>
        <translation>Non envoyé</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="35"/>
        <source>Sending…</source>
        <translation>Envoi…</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="38"/>
        <source>edited</source>
        <translation>modifié</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="40"/>
        <source>Seen</source>
        <translation>Vu</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="42"/>
        <source>Original-quality link</source>
        <translation>Lien en qualité d’origine</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="219"/>
        <source>Edit message</source>
        <translation>Modifier le message</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="231"/>
        <source>Delete message</source>
        <translation>Supprimer le message</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="243"/>
        <source>Turn this link off</source>
        <translation>Désactiver ce lien</translation>
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="169"/>
        <source>This picture couldn&apos;t be shown.</source>
        <translation>Impossible d&apos;afficher cette image.</translation>
    </message>
</context>
<context>
    <name>MessagesPage</name>
    <message>
        <location filename="../qml/MessagesPage.qml" line="265"/>
        <source>All conversations</source>
        <translation>Toutes les conversations</translation>
    </message>
    <message>
        <location filename="../qml/MessagesPage.qml" line="358"/>
        <source>Attach pictures</source>
        <translation>Joindre des photos</translation>
    </message>
    <message>
        <location filename="../qml/MessagesPage.qml" line="358"/>
        <source>Attach files</source>
        <translation>Joindre des fichiers</translation>
    </message>
    <message>
        <location filename="../qml/MessagesPage.qml" line="360"/>
        <source>Pictures and media (%1)</source>
        <translation>Photos et médias (%1)</translation>
    </message>
    <message>
        <location filename="../qml/MessagesPage.qml" line="362"/>
        <source>All files (*)</source>
        <translation>Tous les fichiers (*)</translation>
    </message>
</context>
<context>
    <name>MyLinksDialog</name>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="28"/>
        <source>For one opening</source>
        <translation>Pour une seule ouverture</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="30"/>
        <source>30 days</source>
        <translation>30 jours</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="31"/>
        <source>1 hour after it&apos;s opened</source>
        <translation>1 heure après son ouverture</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="36"/>
        <source>Turned off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="38"/>
        <source>Ended</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="45"/>
        <source>Opened %1 · until %2</source>
        <translation>Ouvert %1 · jusqu’à %2</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="47"/>
        <source>Not opened yet · until %1</source>
        <translation>Pas encore ouvert · jusqu’à %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../qml/MyLinksDialog.qml" line="52"/>
        <source>%n photo(s)</source>
        <translation>
            <numerusform>%n photo</numerusform>
            <numerusform>%n photos</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="66"/>
        <source>My shared links</source>
        <translation>Mes liens partagés</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="81"/>
        <source>No links in the last 30 days.</source>
        <translation>Aucun lien dans les 30 derniers jours.</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="164"/>
        <source>Options for the link %1</source>
        <translation>Options du lien %1</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="171"/>
        <source>Put the link here</source>
        <translation>Mettre le lien ici</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="176"/>
        <source>Copy the link</source>
        <translation>Copier le lien</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="181"/>
        <source>Turn this link off</source>
        <translation>Désactiver ce lien</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="194"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="45"/>
        <source>Opened %1</source>
        <translation>Ouvert %1</translation>
    </message>
    <message>
        <location filename="../qml/MyLinksDialog.qml" line="47"/>
        <source>Not opened yet</source>
        <translation>Pas encore ouvert</translation>
    </message>
</context>
<context>
    <name>NotBuiltNote</name>
    <message>
        <location filename="../qml/NotBuiltNote.qml" line="10"/>
        <source>%1: not built yet.</source>
        <translation>%1 : pas encore disponible.</translation>
    </message>
</context>
<context>
    <name>NotesDialog</name>
    <message>
        <location filename="../qml/NotesDialog.qml" line="62"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../qml/NotesDialog.qml" line="82"/>
        <source>No notes to show.</source>
        <translation>Aucune note à afficher.</translation>
    </message>
    <message>
        <location filename="../qml/NotesDialog.qml" line="104"/>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>NoticeBanner</name>
    <message>
        <location filename="../qml/NoticeBanner.qml" line="53"/>
        <source>Incident</source>
        <translation>Incident</translation>
    </message>
    <message>
        <location filename="../qml/NoticeBanner.qml" line="56"/>
        <source>Maintenance on %1</source>
        <translation>Maintenance le %1</translation>
    </message>
    <message>
        <location filename="../qml/NoticeBanner.qml" line="58"/>
        <source>Maintenance under way</source>
        <translation>Maintenance en cours</translation>
    </message>
    <message>
        <location filename="../qml/NoticeBanner.qml" line="135"/>
        <source>Details</source>
        <translation>Détails</translation>
    </message>
    <message numerus="yes">
        <location filename="../qml/NoticeBanner.qml" line="62"/>
        <source>(+%n more)</source>
        <translation>
            <numerusform>(+%n autre)</numerusform>
            <numerusform>(+%n autres)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NoticePost</name>
    <message>
        <location filename="../qml/NoticePost.qml" line="19"/>
        <source>You</source>
        <translation>Vous</translation>
    </message>
    <message>
        <location filename="../qml/NoticePost.qml" line="20"/>
        <source>Someone else</source>
        <translation>Une autre personne</translation>
    </message>
    <message>
        <location filename="../qml/NoticePost.qml" line="27"/>
        <source>logs sent</source>
        <translation>journaux envoyés</translation>
    </message>
    <message>
        <location filename="../qml/NoticePost.qml" line="29"/>
        <source>logs not sent</source>
        <translation>journaux non envoyés</translation>
    </message>
</context>
<context>
    <name>NoticeRow</name>
    <message>
        <location filename="../qml/NoticeRow.qml" line="71"/>
        <source>Closed</source>
        <translation>Fermé</translation>
    </message>
</context>
<context>
    <name>NoticesPage</name>
    <message>
        <location filename="../qml/NoticesPage.qml" line="230"/>
        <source>All messages</source>
        <translation>Tous les messages</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="38"/>
        <source>Incident</source>
        <translation>Incident</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="39"/>
        <source>Maintenance</source>
        <translation>Maintenance</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="40"/>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="41"/>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="87"/>
        <source>From %1 to %2</source>
        <translation>Du %1 au %2</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="88"/>
        <source>From %1</source>
        <translation>À partir du %1</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="154"/>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="162"/>
        <source>Check now</source>
        <translation>Vérifier maintenant</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="172"/>
        <source>No message from Orvane.</source>
        <translation>Aucun message d&apos;Orvane.</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="253"/>
        <source>Closed</source>
        <translation>Fermé</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="312"/>
        <source>Orvane asks for this app&apos;s logs to look into it. They hold the technical details of your calls (numbers, times, connection), never what was said.</source>
        <translation>Orvane demande les journaux de cette application pour examiner la situation. Ils contiennent les détails techniques de vos appels (numéros, heures, connexion), jamais ce qui a été dit.</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="322"/>
        <source>Sending…</source>
        <translation>Envoi…</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="322"/>
        <source>Send the logs</source>
        <translation>Envoyer les journaux</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="328"/>
        <source>No thanks</source>
        <translation>Non merci</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="344"/>
        <source>Answer Orvane…</source>
        <translation>Répondre à Orvane…</translation>
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" line="349"/>
        <source>Send</source>
        <translation>Envoyer</translation>
    </message>
</context>
<context>
    <name>PartnersPopup</name>
    <message>
        <location filename="../qml/PartnersPopup.qml" line="86"/>
        <source>Search: extension or name</source>
        <translation>Rechercher : poste ou nom</translation>
    </message>
    <message>
        <location filename="../qml/PartnersPopup.qml" line="87"/>
        <source>Search other companies</source>
        <translation>Rechercher dans les autres entreprises</translation>
    </message>
    <message>
        <location filename="../qml/PartnersPopup.qml" line="98"/>
        <source>No match</source>
        <translation>Aucun résultat</translation>
    </message>
</context>
<context>
    <name>PeerDetails</name>
    <message>
        <location filename="../qml/PeerDetails.qml" line="75"/>
        <source>Call</source>
        <translation>Appeler</translation>
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="81"/>
        <source>Edit contact</source>
        <translation>Modifier le contact</translation>
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="81"/>
        <source>Add to contacts</source>
        <translation>Ajouter aux contacts</translation>
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="92"/>
        <source>Calls</source>
        <translation>Appels</translation>
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="100"/>
        <source>No calls with them</source>
        <translation>Aucun appel avec cette personne</translation>
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="116"/>
        <source>Missed</source>
        <translation>Manqué</translation>
    </message>
</context>
<context>
    <name>PersonCard</name>
    <message>
        <location filename="../qml/PersonCard.qml" line="128"/>
        <source>Call</source>
        <translation>Appeler</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="283"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="116"/>
        <source>Company directory</source>
        <translation>Annuaire de l’entreprise</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="165"/>
        <source>Create contact</source>
        <translation>Créer un contact</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="172"/>
        <source>Edit contact</source>
        <translation>Modifier le contact</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="149"/>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="263"/>
        <source>Missed</source>
        <translation>Manqué</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="117"/>
        <source>My contacts</source>
        <translation>Mes contacts</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="215"/>
        <source>No calls or texts with them yet</source>
        <translation>Aucun appel ni texto avec cette personne</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="179"/>
        <source>Not spam</source>
        <translation>Ce n’est pas un spam</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="185"/>
        <source>Report as spam</source>
        <translation>Signaler comme spam</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="117"/>
        <source>Shared contacts</source>
        <translation>Contacts partagés</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="139"/>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" line="197"/>
        <source>Who was this?</source>
        <translation>Qui était-ce?</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../app/shell/AppMain.cpp" line="299"/>
        <source>Open Orvane Kiv</source>
        <translation>Ouvrir Orvane Kiv</translation>
    </message>
    <message>
        <location filename="../app/shell/AppMain.cpp" line="301"/>
        <source>Voicemail</source>
        <translation>Messagerie</translation>
    </message>
    <message>
        <location filename="../app/shell/AppMain.cpp" line="302"/>
        <source>Voicemail (%1 new)</source>
        <translation>Messagerie (%1 nouveaux)</translation>
    </message>
    <message>
        <location filename="../app/shell/AppMain.cpp" line="303"/>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <location filename="../app/shell/ShellHooks.cpp" line="552"/>
        <source>New voicemail</source>
        <translation>Nouveau message vocal</translation>
    </message>
    <message numerus="yes">
        <location filename="../app/shell/ShellHooks.cpp" line="552"/>
        <source>%n new message(s) in your voicemail.</source>
        <translation>
            <numerusform>%n nouveau message dans votre messagerie.</numerusform>
            <numerusform>%n nouveaux messages dans votre messagerie.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../app/shell/ShellHooks.cpp" line="566"/>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <location filename="../app/shell/ShellHooks.cpp" line="576"/>
        <source>Missed call</source>
        <translation>Appel manqué</translation>
    </message>
</context>
<context>
    <name>Rail</name>
    <message>
        <location filename="../qml/Rail.qml" line="68"/>
        <source>Keypad</source>
        <translation>Clavier</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="76"/>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="84"/>
        <source>Keys</source>
        <translation>Touches</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="91"/>
        <source>A call is parked: open Keys to take it back</source>
        <translation>Un appel est en garde : ouvrez Touches pour le reprendre</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="92"/>
        <source>%1 calls are parked: open Keys to take them back</source>
        <translation>%1 appels sont en garde : ouvrez Touches pour les reprendre</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="99"/>
        <source>History</source>
        <translation>Historique</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="111"/>
        <source>Voicemail</source>
        <translation>Messagerie</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="121"/>
        <source>Messages</source>
        <translation>Messages</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="131"/>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <location filename="../qml/Rail.qml" line="152"/>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
</context>
<context>
    <name>SendAsDialog</name>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="34"/>
        <source>Send the photos as…</source>
        <translation>Envoyer les photos en…</translation>
    </message>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="34"/>
        <source>Send the photo as…</source>
        <translation>Envoyer la photo en…</translation>
    </message>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="47"/>
        <source>Photo (MMS)</source>
        <translation>Photo (MMS)</translation>
    </message>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="50"/>
        <source>Shrunk for cell phones, it shows in the conversation.</source>
        <translation>Réduite pour les cellulaires, elle s’affiche dans la conversation.</translation>
    </message>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="48"/>
        <source>Original-quality link</source>
        <translation>Lien en qualité d’origine</translation>
    </message>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="51"/>
        <source>A private link to the original: you choose how long it works.</source>
        <translation>Un lien privé vers l’original : vous choisissez combien de temps il fonctionne.</translation>
    </message>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="48"/>
        <source>Both</source>
        <translation>Les deux</translation>
    </message>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="52"/>
        <source>The shrunk photo, and the link to the original.</source>
        <translation>La photo réduite, et le lien vers l’original.</translation>
    </message>
    <message>
        <location filename="../qml/SendAsDialog.qml" line="86"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <location filename="../qml/SettingsPage.qml" line="344"/>
        <source> (default)</source>
        <translation> (par défaut)</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="337"/>
        <source>%1 (last known)</source>
        <translation>%1 (dernier connu)</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1224"/>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1233"/>
        <source>Activation code pictures: Twemoji, © Twitter and others, CC-BY 4.0</source>
        <translation>Images du code d&apos;activation : Twemoji, © Twitter et autres, CC-BY 4.0</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="77"/>
        <source>Also rings at %1</source>
        <translation>Sonne aussi au %1</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="561"/>
        <source>Always the main number</source>
        <translation>Toujours le numéro principal</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1210"/>
        <source>An idea for Orvane Kiv, or something you&apos;d like to work differently? Tell us.</source>
        <translation>Une idée pour Orvane Kiv, ou quelque chose qui devrait fonctionner autrement? Dites-le-nous.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="562"/>
        <source>Ask on every call</source>
        <translation>Demander à chaque appel</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="595"/>
        <source>Automatic (first connected line)</source>
        <translation>Automatique (première ligne connectée)</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="658"/>
        <source>Call forwarding</source>
        <translation>Renvoi d&apos;appels</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="108"/>
        <source>Can&apos;t reach the update server.</source>
        <translation>Le serveur de mises à jour est injoignable.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="104"/>
        <source>Version %1 is available, but this version can&apos;t check updates: download it and install it yourself.</source>
        <translation>La version %1 est disponible, mais cette version ne peut pas vérifier les mises à jour : téléchargez-la et installez-la vous-même.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="107"/>
        <source>Version %1 was refused: the download could not be verified.</source>
        <translation>La version %1 a été refusée : le téléchargement n&apos;a pas pu être vérifié.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1370"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="649"/>
        <source>Change setup</source>
        <translation>Changer la configuration</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1252"/>
        <source>Check for updates</source>
        <translation>Rechercher des mises à jour</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="98"/>
        <source>Checking…</source>
        <translation>Recherche…</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="53"/>
        <source>Connected</source>
        <translation>Connectée</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="56"/>
        <source>Connecting…</source>
        <translation>Connexion…</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1301"/>
        <source>Data: %1</source>
        <translation>Données : %1</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="578"/>
        <location filename="../qml/SettingsPage.qml" line="598"/>
        <source>Default line for calls</source>
        <translation>Ligne par défaut pour les appels</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1172"/>
        <source>Diagnostics</source>
        <translation>Diagnostic</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="55"/>
        <source>Failed (%1)</source>
        <translation>Échec (%1)</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="699"/>
        <source>Finish signing in in your browser…</source>
        <translation>Terminez la connexion dans votre navigateur…</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1286"/>
        <source>Install updates by themselves at night (never during a call)</source>
        <translation>Installer les mises à jour toutes seules la nuit (jamais pendant un appel)</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="66"/>
        <source>Last sync: %1</source>
        <translation>Dernière synchronisation : %1</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="520"/>
        <source>Lines</source>
        <translation>Lignes</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="607"/>
        <source>Managed by Orvane  ·  %1</source>
        <translation>Poste géré par Orvane  ·  %1</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1130"/>
        <source>Managed settings</source>
        <translation>Paramètres gérés</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="85"/>
        <source>No number for text messages on this account.</source>
        <translation>Aucun numéro pour les textos sur ce compte.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="557"/>
        <source>Number shown</source>
        <translation>Numéro affiché</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="79"/>
        <location filename="../qml/SettingsPage.qml" line="1045"/>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="710"/>
        <source>Open again</source>
        <translation>Ouvrir de nouveau</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1186"/>
        <source>Open diagnostics</source>
        <translation>Ouvrir le diagnostic</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1227"/>
        <source>Orvane Kiv %1</source>
        <translation>Orvane Kiv %1</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="689"/>
        <source>Orvane account</source>
        <translation>Compte Orvane</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1240"/>
        <source>Privacy policy</source>
        <translation>Politique de confidentialité</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1347"/>
        <source>Reactivate this phone?</source>
        <translation>Réactiver ce téléphone?</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="642"/>
        <source>Reactivate this phone…</source>
        <translation>Réactiver ce téléphone…</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="680"/>
        <source>Set up…</source>
        <translation>Configurer…</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="512"/>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="710"/>
        <source>Sign in</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="700"/>
        <source>Sign in with your Orvane account to send and receive text messages (SMS) from your numbers.</source>
        <translation>Connectez-vous à votre compte Orvane pour envoyer et recevoir des textos (SMS) depuis vos numéros.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="709"/>
        <source>Sign out</source>
        <translation>Se déconnecter</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="698"/>
        <source>Signed in as %1</source>
        <translation>Connecté en tant que %1</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1218"/>
        <source>Suggest an improvement</source>
        <translation>Suggérer une amélioration</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1205"/>
        <source>Suggestions</source>
        <translation>Suggestions</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="635"/>
        <source>Sync now</source>
        <translation>Synchroniser</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="62"/>
        <source>Syncing…</source>
        <translation>Synchronisation…</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="336"/>
        <source>System default</source>
        <translation>Par défaut du système</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1176"/>
        <source>Test the network, the call quality and the audio, and send a report to support.</source>
        <translation>Testez le réseau, la qualité des appels et l&apos;audio, et envoyez un rapport au soutien.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="86"/>
        <source>Text messages from: %1</source>
        <translation>Textos depuis : %1</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="560"/>
        <source>The last one used with each person</source>
        <translation>Le dernier utilisé avec chaque personne</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="64"/>
        <source>The sync failed (%1).</source>
        <translation>La synchronisation a échoué (%1).</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1384"/>
        <source>This phone forgets its configuration and shows a new activation code.</source>
        <translation>Ce téléphone oublie sa configuration et affiche un nouveau code d&apos;activation.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="75"/>
        <source>To extension %1</source>
        <translation>Vers le poste %1</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1274"/>
        <source>Updates are checked every night around %1, or at the next start if the computer was off.</source>
        <translation>Les mises à jour sont recherchées chaque nuit vers %1, ou au prochain démarrage si l&apos;ordinateur était éteint.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="101"/>
        <source>Version %1 is available.</source>
        <translation>La version %1 est disponible.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1293"/>
        <location filename="../qml/SettingsPage.qml" line="1324"/>
        <source>What&apos;s new</source>
        <translation>Nouveautés</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1377"/>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="99"/>
        <source>You have the latest version.</source>
        <translation>Vous avez la dernière version.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1194"/>
        <source>Your calls of the last %1 hours are kept on this computer, encrypted, so Orvane support can find the cause of an audio problem. Only Orvane can listen to them, and nothing is sent without you.</source>
        <translation>Vos appels des %1 dernières heures sont gardés sur cet ordinateur, chiffrés, pour que le soutien Orvane puisse trouver la cause d&apos;un problème audio. Seul Orvane peut les écouter, et rien n&apos;est envoyé sans vous.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="116"/>
        <source>They work from any application, even while you type in a document.</source>
        <translation>Elles fonctionnent depuis n&apos;importe quelle application, même pendant que vous tapez dans un document.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="117"/>
        <source>Waiting for the system to confirm the keys…</source>
        <translation>En attente de la confirmation des touches par le système…</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="118"/>
        <source>They work while Orvane Kiv is in front: the desktop refused them for other applications, or another application already uses them.</source>
        <translation>Elles fonctionnent quand Orvane Kiv est au premier plan : le bureau les a refusées pour les autres applications, ou une autre application les utilise déjà.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="120"/>
        <source>No keys: answer with the mouse.</source>
        <translation>Aucune touche : répondez avec la souris.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="727"/>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="762"/>
        <source>System language</source>
        <translation>Langue du système</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="773"/>
        <source>Appearance</source>
        <translation>Apparence</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="782"/>
        <location filename="../qml/SettingsPage.qml" line="798"/>
        <source>Theme</source>
        <translation>Thème</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="796"/>
        <source>System</source>
        <translation>Système</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="796"/>
        <source>Light</source>
        <translation>Clair</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="796"/>
        <source>Dark</source>
        <translation>Sombre</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="808"/>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="815"/>
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="823"/>
        <source>Speaker</source>
        <translation>Haut-parleur</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="831"/>
        <source>Ring on</source>
        <translation>Sonner sur</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="840"/>
        <source>When a headset is plugged in</source>
        <translation>Quand un casque est branché</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="843"/>
        <source>Ask</source>
        <translation>Demander</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="844"/>
        <source>Use it right away</source>
        <translation>L&apos;utiliser tout de suite</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="845"/>
        <source>Do nothing</source>
        <translation>Ne rien faire</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="851"/>
        <source>Forget my answers for headsets</source>
        <translation>Oublier mes réponses pour les casques</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="860"/>
        <source>Background noise reduction</source>
        <translation>Réduction du bruit de fond</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="861"/>
        <source>Strong on a speakerphone in a noisy room</source>
        <translation>Forte pour un téléphone à haut-parleur dans une pièce bruyante</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="864"/>
        <source>Automatic (stronger without a headset)</source>
        <translation>Automatique (plus forte sans casque)</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="865"/>
        <source>Off</source>
        <comment>noise reduction</comment>
        <translation>Désactivée</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="866"/>
        <source>Normal</source>
        <translation>Normale</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="867"/>
        <source>Strong</source>
        <translation>Forte</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="868"/>
        <source>Maximum</source>
        <translation>Maximale</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="877"/>
        <source>Automatic microphone level</source>
        <translation>Niveau automatique du microphone</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="878"/>
        <source>Your voice at the same level, near or far from the microphone</source>
        <translation>Votre voix au même niveau, près ou loin du microphone</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="889"/>
        <source>Audio setup assistant</source>
        <translation>Assistant de configuration audio</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="895"/>
        <source>Refresh list</source>
        <translation>Actualiser la liste</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="907"/>
        <source>Headset</source>
        <translation>Casque</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="916"/>
        <source>Answer, hang up and mute with the headset buttons</source>
        <translation>Répondre, raccrocher et couper le micro avec les boutons du casque</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="953"/>
        <source>Buttons ready</source>
        <translation>Boutons prêts</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="955"/>
        <source>The system doesn&apos;t let the app read the buttons yet</source>
        <translation>Le système ne laisse pas encore l&apos;application lire les boutons</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="956"/>
        <source>Unavailable</source>
        <translation>Indisponible</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="969"/>
        <source>Enable the headset buttons</source>
        <translation>Activer les boutons du casque</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="976"/>
        <source>Calls</source>
        <translation>Appels</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="989"/>
        <source>Ringtone</source>
        <translation>Sonnerie</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1009"/>
        <source>Call-ended tone</source>
        <translation>Tonalité de fin d&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1010"/>
        <source>A soft tone when the other person hangs up or the line drops</source>
        <translation>Une tonalité douce quand l&apos;autre personne raccroche ou que la ligne coupe</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1018"/>
        <source>Record the first 15 seconds of calls with numbers not in your contacts</source>
        <translation>Enregistrer les 15 premières secondes des appels avec des numéros absents de vos contacts</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1019"/>
        <source>To remember who it was: kept on this computer only, until you delete it. Both voices are recorded; your company must tell callers.</source>
        <translation>Pour vous rappeler qui c&apos;était : gardé sur cet ordinateur seulement, jusqu&apos;à ce que vous le supprimiez. Les deux voix sont enregistrées ; votre entreprise doit en informer les appelants.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1025"/>
        <source>Ask « Who was this? » after a call with a number not in your contacts</source>
        <translation>Demander « C&apos;était qui? » après un appel avec un numéro absent de vos contacts</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1033"/>
        <source>Send the clip with a spam report, without asking</source>
        <translation>Envoyer l&apos;extrait avec un signalement de spam, sans demander</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1041"/>
        <source>Keypad tones</source>
        <translation>Tonalités du clavier</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1046"/>
        <source>Soft</source>
        <translation>Douces</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1047"/>
        <source>Medium</source>
        <translation>Moyennes</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1048"/>
        <source>Loud</source>
        <translation>Fortes</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1056"/>
        <source>Conferences</source>
        <translation>Conférences</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1060"/>
        <source>Mixed on this computer</source>
        <translation>Mixées sur cet ordinateur</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1061"/>
        <source>On the server</source>
        <translation>Sur le serveur</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1070"/>
        <source>Show incoming calls</source>
        <translation>Afficher les appels entrants</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1074"/>
        <source>Window in the middle</source>
        <translation>Fenêtre au centre</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1075"/>
        <source>Window in the top right corner</source>
        <translation>Fenêtre dans le coin supérieur droit</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1076"/>
        <source>Desktop notification</source>
        <translation>Notification du bureau</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1084"/>
        <source>This desktop places windows itself (Wayland): the window opens in the middle. Choose the desktop notification to keep it out of the way.</source>
        <translation>Ce bureau place lui-même les fenêtres (Wayland) : la fenêtre s&apos;ouvre au centre. Choisissez la notification du bureau pour qu&apos;elle ne vous gêne pas.</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1096"/>
        <source>Answer key</source>
        <translation>Touche pour répondre</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1104"/>
        <source>Decline key</source>
        <translation>Touche pour refuser</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1120"/>
        <source>Quit when closing the window</source>
        <translation>Quitter en fermant la fenêtre</translation>
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1125"/>
        <source>Start with the computer</source>
        <translation>Démarrer avec l&apos;ordinateur</translation>
    </message>
</context>
<context>
    <name>SetupPage</name>
    <message>
        <location filename="../qml/SetupPage.qml" line="130"/>
        <source>Welcome to Orvane Kiv</source>
        <translation>Bienvenue dans Orvane Kiv</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="134"/>
        <source>Activate this phone with Orvane: your administrator links it to your line in a few seconds.</source>
        <translation>Activez ce poste avec Orvane : votre administrateur le relie à votre ligne en quelques secondes.</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="140"/>
        <source>Activate with Orvane</source>
        <translation>Activer avec Orvane</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="162"/>
        <source>Manual setup (advanced)</source>
        <translation>Configuration manuelle (avancé)</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="183"/>
        <source>Activation code</source>
        <translation>Code d&apos;activation</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="183"/>
        <location filename="../qml/SetupPage.qml" line="328"/>
        <source>Activating…</source>
        <translation>Activation en cours…</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="186"/>
        <source>Give this code to your administrator, or enter it at %1 (Devices › Activate a device).</source>
        <translation>Donnez ce code à votre administrateur, ou entrez-le sur %1 (Appareils › Activer un appareil).</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="202"/>
        <source>Copy code</source>
        <translation>Copier le code</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="219"/>
        <source>Copied</source>
        <translation>Copié</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="26"/>
        <source>Code good until %1</source>
        <translation>Code valide jusqu&apos;à %1</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="27"/>
        <source>New code in %1</source>
        <translation>Nouveau code dans %1</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="246"/>
        <source>I have an activation key</source>
        <translation>J&apos;ai une clé d&apos;activation</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="275"/>
        <source>Activate</source>
        <translation>Activer</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="284"/>
        <source>An activation key has 12 to 32 characters, like XXXX-XXXX-XXXX.</source>
        <translation>Une clé d&apos;activation compte de 12 à 32 caractères, comme XXXX-XXXX-XXXX.</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="295"/>
        <source>or</source>
        <translation>ou</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="307"/>
        <location filename="../qml/SetupPage.qml" line="320"/>
        <source>Sign in with Orvane</source>
        <translation>Se connecter avec Orvane</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="326"/>
        <source>Finish signing in in your browser, then come back here.</source>
        <translation>Terminez la connexion dans votre navigateur, puis revenez ici.</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="327"/>
        <source>Looking for your softphones…</source>
        <translation>Recherche de vos softphones…</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="332"/>
        <source>No softphone is given to %1 yet. Ask your administrator, or use the activation code.</source>
        <translation>Aucun softphone n&apos;est encore attribué à %1. Demandez à votre administrateur ou utilisez le code d&apos;activation.</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="333"/>
        <source>Signed in as %1. Choose the softphone to use on this computer:</source>
        <translation>Connecté en tant que %1. Choisissez le softphone à utiliser sur cet ordinateur :</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="402"/>
        <source>Try again</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="411"/>
        <source>Back to the code</source>
        <translation>Retour au code</translation>
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" line="411"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="64"/>
        <source>User</source>
        <translation>Utilisateur</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="67"/>
        <source>Domain</source>
        <translation>Domaine</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="70"/>
        <source>Authentication ID</source>
        <translation>Identifiant d&apos;authentification</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="71"/>
        <source>optional</source>
        <translation>facultatif</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="73"/>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="76"/>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="77"/>
        <source>optional, e.g. sip:</source>
        <translation>facultatif, ex. sip:</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="79"/>
        <source>Transport</source>
        <translation>Transport</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="82"/>
        <source>Display name</source>
        <translation>Nom affiché</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="14"/>
        <source>company.sip.orvane.com</source>
        <translation>entreprise.sip.orvane.com</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="93"/>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" line="99"/>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
</context>
<context>
    <name>Shares</name>
    <message>
        <location filename="../app/objects/Shares.cpp" line="321"/>
        <source>A photo is larger than 10 MB.</source>
        <translation>Une photo dépasse 10 Mo.</translation>
    </message>
    <message>
        <location filename="../app/objects/Shares.cpp" line="323"/>
        <source>A photo was moved or deleted.</source>
        <translation>Une photo a été déplacée ou supprimée.</translation>
    </message>
    <message>
        <location filename="../app/objects/Shares.cpp" line="319"/>
        <source>High-quality links aren&apos;t offered yet.</source>
        <translation>Les liens haute qualité ne sont pas encore offerts.</translation>
    </message>
    <message>
        <location filename="../app/objects/Shares.cpp" line="325"/>
        <source>The link couldn&apos;t be made. Try again.</source>
        <translation>Le lien n’a pas pu être créé. Réessayez.</translation>
    </message>
    <message>
        <location filename="../app/objects/Shares.cpp" line="312"/>
        <source>The link is off: the photo is no longer online.</source>
        <translation>Le lien est désactivé : la photo n’est plus en ligne.</translation>
    </message>
</context>
<context>
    <name>ShortcutField</name>
    <message>
        <location filename="../qml/ShortcutField.qml" line="89"/>
        <source>Press the keys…</source>
        <translation>Appuyez sur les touches…</translation>
    </message>
    <message>
        <location filename="../qml/ShortcutField.qml" line="89"/>
        <source>None</source>
        <translation>Aucune</translation>
    </message>
    <message>
        <location filename="../qml/ShortcutField.qml" line="111"/>
        <source>Turn off</source>
        <translation>Désactiver</translation>
    </message>
</context>
<context>
    <name>SpamBadge</name>
    <message>
        <location filename="../qml/SpamBadge.qml" line="11"/>
        <source>Likely spam</source>
        <translation>Spam probable</translation>
    </message>
    <message>
        <location filename="../qml/SpamBadge.qml" line="11"/>
        <source>Reported spam</source>
        <translation>Spam signalé</translation>
    </message>
</context>
<context>
    <name>SpamDialog</name>
    <message>
        <location filename="../qml/SpamDialog.qml" line="88"/>
        <source>Always send them, without asking</source>
        <translation>Toujours les envoyer, sans demander</translation>
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" line="95"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" line="60"/>
        <source>Its calls will show « Reported spam » on this computer (they still ring). Orvane gets the report; once the number is confirmed, all its customers see it as likely spam.</source>
        <translation>Ses appels seront marqués « Spam signalé » sur cet ordinateur (ils sonnent quand même). Orvane reçoit le signalement; une fois le numéro confirmé, il est indiqué comme spam probable à tous ses clients.</translation>
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" line="100"/>
        <source>Report</source>
        <translation>Signaler</translation>
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" line="38"/>
        <source>Report as spam</source>
        <translation>Signaler comme spam</translation>
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" line="81"/>
        <source>Send the first 15 seconds to Orvane to confirm</source>
        <translation>Envoyer les 15 premières secondes à Orvane pour confirmer</translation>
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" line="69"/>
        <source>What they wanted (optional)</source>
        <translation>Ce qu’il voulait (facultatif)</translation>
    </message>
</context>
<context>
    <name>StoreBanner</name>
    <message>
        <location filename="../qml/StoreBanner.qml" line="20"/>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="21"/>
        <source>Team chat</source>
        <translation>Clavardage d’équipe</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="22"/>
        <source>Call history</source>
        <translation>Historique des appels</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="23"/>
        <source>Messages from Orvane</source>
        <translation>Messages d’Orvane</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="24"/>
        <source>Spam list</source>
        <translation>Liste des pourriels</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="25"/>
        <source>Caller places</source>
        <translation>Lieux des appelants</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="26"/>
        <source>Call memos</source>
        <translation>Mémos d’appel</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="27"/>
        <source>Voicemail</source>
        <translation>Messagerie vocale</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="28"/>
        <source>Account setup</source>
        <translation>Configuration du compte</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="29"/>
        <source>Orvane sign-in</source>
        <translation>Connexion à Orvane</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="30"/>
        <source>Phone lines</source>
        <translation>Lignes téléphoniques</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="31"/>
        <source>Caller ID choices</source>
        <translation>Choix d’afficheur</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="32"/>
        <source>Audio device choices</source>
        <translation>Choix des appareils audio</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="33"/>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="34"/>
        <source>Other data</source>
        <translation>Autres données</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="44"/>
        <source>%1: the saved copy couldn&apos;t be read at start (%2), so the latest changes may be missing. Check them and enter again what is missing.</source>
        <translation>%1 : la copie enregistrée n’a pas pu être lue au démarrage (%2); les dernières modifications peuvent manquer. Vérifiez-les et saisissez de nouveau ce qui manque.</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="45"/>
        <source>%1: the saved copy couldn&apos;t be read at start, so the latest changes may be missing. Check them and enter again what is missing.</source>
        <translation>%1 : la copie enregistrée n’a pas pu être lue au démarrage; les dernières modifications peuvent manquer. Vérifiez-les et saisissez de nouveau ce qui manque.</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="47"/>
        <source>%1: changes can&apos;t be saved (%2). Free some disk space or check that the data folder can be written to. This goes away once saving works again.</source>
        <translation>%1 : les modifications ne peuvent pas être enregistrées (%2). Libérez de l’espace disque ou vérifiez que le dossier des données accepte l’écriture. Ce message disparaît dès que l’enregistrement fonctionne de nouveau.</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="48"/>
        <source>%1: changes can&apos;t be saved. Free some disk space or check that the data folder can be written to. This goes away once saving works again.</source>
        <translation>%1 : les modifications ne peuvent pas être enregistrées. Libérez de l’espace disque ou vérifiez que le dossier des données accepte l’écriture. Ce message disparaît dès que l’enregistrement fonctionne de nouveau.</translation>
    </message>
    <message>
        <location filename="../qml/StoreBanner.qml" line="130"/>
        <source>Dismiss</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>SuggestionsDialog</name>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="206"/>
        <source>A change</source>
        <translation>Un changement</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="197"/>
        <source>A new feature</source>
        <translation>Une nouvelle fonction</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="35"/>
        <source>Being reviewed</source>
        <translation>À l&apos;étude</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="69"/>
        <source>Change</source>
        <translation>Changement</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="162"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="236"/>
        <source>Details: what you do, what would help (optional)</source>
        <translation>Détails : ce que vous faites, ce qui vous aiderait (facultatif)</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="37"/>
        <source>Done</source>
        <translation>Faite</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="219"/>
        <source>In a few words</source>
        <translation>En quelques mots</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="277"/>
        <source>My suggestions</source>
        <translation>Mes suggestions</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="69"/>
        <source>New feature</source>
        <translation>Nouvelle fonction</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="38"/>
        <source>Not planned</source>
        <translation>Non retenue</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="335"/>
        <source>Orvane: %1</source>
        <translation>Orvane : %1</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="36"/>
        <source>Planned</source>
        <translation>Prévue</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="34"/>
        <source>Received</source>
        <translation>Reçue</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="268"/>
        <source>Send</source>
        <translation>Envoyer</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="268"/>
        <source>Sending…</source>
        <translation>Envoi…</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="94"/>
        <source>Suggest an improvement</source>
        <translation>Suggérer une amélioration</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="56"/>
        <source>Suggestions need a phone activated with Orvane.</source>
        <translation>Les suggestions demandent un téléphone activé avec Orvane.</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="182"/>
        <source>Tell Orvane what you&apos;d like Orvane Kiv to do, or to do differently. We read every suggestion and you&apos;ll see our decision here.</source>
        <translation>Dites à Orvane ce qu&apos;Orvane Kiv devrait faire, ou faire autrement. Nous lisons chaque suggestion et vous verrez notre décision ici.</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="257"/>
        <source>Thank you! Suggestion %1 was sent.</source>
        <translation>Merci! La suggestion %1 a été envoyée.</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="57"/>
        <source>The suggestion couldn&apos;t be sent (%1).</source>
        <translation>La suggestion n&apos;a pas pu être envoyée (%1).</translation>
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="54"/>
        <source>You sent many suggestions today: try again tomorrow.</source>
        <translation>Vous avez envoyé beaucoup de suggestions aujourd&apos;hui : réessayez demain.</translation>
    </message>
</context>
<context>
    <name>ToSaveDialog</name>
    <message>
        <location filename="../qml/ToSaveDialog.qml" line="57"/>
        <source>Numbers to save</source>
        <translation>Numéros à enregistrer</translation>
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" line="88"/>
        <source>The numbers you talked with that aren&apos;t in your contacts yet.</source>
        <translation>Les numéros avec qui vous avez parlé qui ne sont pas encore dans vos contacts.</translation>
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" line="96"/>
        <source>Every number is saved.</source>
        <translation>Tous les numéros sont enregistrés.</translation>
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" line="153"/>
        <source>Who was this?</source>
        <translation>Qui était-ce?</translation>
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" line="167"/>
        <source>Create contact</source>
        <translation>Créer un contact</translation>
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" line="177"/>
        <source>Don&apos;t remind me</source>
        <translation>Ne plus rappeler</translation>
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" line="197"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message numerus="yes">
        <location filename="../app/shell/TrayIcon.cpp" line="86"/>
        <source>%n missed call(s)</source>
        <translation>
            <numerusform>%n appel manqué</numerusform>
            <numerusform>%n appels manqués</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../app/shell/TrayIcon.cpp" line="88"/>
        <source>%n new voicemail(s)</source>
        <translation>
            <numerusform>%n nouveau message vocal</numerusform>
            <numerusform>%n nouveaux messages vocaux</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UpdateBanner</name>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="80"/>
        <source>Downloading Orvane Kiv %1… %2 %</source>
        <translation>Téléchargement d&apos;Orvane Kiv %1… %2 %</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="82"/>
        <source>Orvane Kiv %1 can&apos;t be installed from here: this version has no key to check updates with. Download it and install it yourself.</source>
        <translation>Orvane Kiv %1 ne peut pas être installé d&apos;ici : cette version n&apos;a pas de clé pour vérifier les mises à jour. Téléchargez-le et installez-le vous-même.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="81"/>
        <source>Orvane Kiv %1 is installed. Restart to use it.</source>
        <translation>Orvane Kiv %1 est installé. Redémarrez pour l&apos;utiliser.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="83"/>
        <source>The update couldn&apos;t be installed. It will be tried again later.</source>
        <translation>La mise à jour n&apos;a pas pu être installée. Un nouvel essai aura lieu plus tard.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="84"/>
        <source>Orvane Kiv %1 is available. This update is required.</source>
        <translation>Orvane Kiv %1 est disponible. Cette mise à jour est obligatoire.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="85"/>
        <source>Orvane Kiv %1 is available.</source>
        <translation>Orvane Kiv %1 est disponible.</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="97"/>
        <source>What&apos;s new</source>
        <translation>Nouveautés</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="105"/>
        <source>Install</source>
        <translation>Installer</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="105"/>
        <location filename="../qml/UpdateBanner.qml" line="116"/>
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="121"/>
        <source>Later</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="130"/>
        <source>After the call</source>
        <translation>Après l&apos;appel</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="130"/>
        <source>Restart now</source>
        <translation>Redémarrer</translation>
    </message>
    <message>
        <location filename="../qml/UpdateBanner.qml" line="135"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>UpdatedBanner</name>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="58"/>
        <source>Orvane Kiv was updated to version %1.</source>
        <translation>Orvane Kiv a été mis à jour vers la version %1.</translation>
    </message>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="63"/>
        <source>See what&apos;s new</source>
        <translation>Voir les nouveautés</translation>
    </message>
    <message>
        <location filename="../qml/UpdatedBanner.qml" line="69"/>
        <source>Hide</source>
        <translation>Masquer</translation>
    </message>
</context>
<context>
    <name>VoicemailPage</name>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="21"/>
        <source>All lines</source>
        <translation>Toutes les lignes</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="60"/>
        <location filename="../qml/VoicemailPage.qml" line="65"/>
        <source>Voicemail can&apos;t be reached right now.</source>
        <translation>La messagerie vocale est injoignable pour le moment.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="61"/>
        <source>Nothing was heard. Check the microphone and try again.</source>
        <translation>Aucun son n&apos;a été entendu. Vérifiez le micro et réessayez.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="62"/>
        <source>This file can&apos;t be used: choose a WAV file.</source>
        <translation>Ce fichier ne peut pas être utilisé : choisissez un fichier WAV.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="63"/>
        <source>This greeting is too long (2 minutes at most).</source>
        <translation>Ce message d&apos;accueil est trop long (2 minutes au plus).</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="64"/>
        <source>Too many changes: try again in a moment.</source>
        <translation>Trop de changements : réessayez dans un instant.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="73"/>
        <source>Something went wrong (%1).</source>
        <translation>Un problème est survenu (%1).</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="78"/>
        <source>Your name</source>
        <translation>Votre nom</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="78"/>
        <source>Greeting %1</source>
        <translation>Message d&apos;accueil %1</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="173"/>
        <source>Voicemail</source>
        <translation>Messagerie</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="193"/>
        <source>Line</source>
        <translation>Ligne</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="203"/>
        <source>Call voicemail</source>
        <translation>Appeler la messagerie</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="229"/>
        <source>Greetings</source>
        <translation>Messages d&apos;accueil</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="231"/>
        <source>Messages (%1 new)</source>
        <translation>Messages (%1 nouveaux)</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="231"/>
        <source>Messages</source>
        <translation>Messages</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="318"/>
        <source>Unknown caller</source>
        <translation>Appelant inconnu</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="369"/>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="369"/>
        <location filename="../qml/VoicemailPage.qml" line="729"/>
        <location filename="../qml/VoicemailPage.qml" line="920"/>
        <source>Listen</source>
        <translation>Écouter</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="406"/>
        <source>New</source>
        <translation>Nouveau</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="440"/>
        <source>Call back</source>
        <translation>Rappeler</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="453"/>
        <source>Don&apos;t keep</source>
        <translation>Ne pas garder</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="453"/>
        <source>Keep</source>
        <translation>Garder</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="465"/>
        <location filename="../qml/VoicemailPage.qml" line="738"/>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="472"/>
        <source>Delete this message?</source>
        <translation>Supprimer ce message?</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="480"/>
        <source>No</source>
        <translation>Non</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="486"/>
        <source>Yes, delete</source>
        <translation>Oui, supprimer</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="520"/>
        <source>Back 10 seconds</source>
        <translation>Reculer de 10 secondes</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="532"/>
        <source>Position in the message</source>
        <translation>Position dans le message</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="584"/>
        <source>Ahead 10 seconds</source>
        <translation>Avancer de 10 secondes</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="604"/>
        <source>No messages</source>
        <translation>Aucun message</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="639"/>
        <source>Callers hear the active greeting. The default greeting says your number (or your recorded name).</source>
        <translation>Les appelants entendent le message d&apos;accueil actif. Le message par défaut dit votre numéro (ou votre nom enregistré).</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="649"/>
        <source>Default greeting</source>
        <translation>Message d&apos;accueil par défaut</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="752"/>
        <source>Your recorded name</source>
        <translation>Votre nom enregistré</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="787"/>
        <source>New greeting</source>
        <translation>Nouveau message d&apos;accueil</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="800"/>
        <location filename="../qml/VoicemailPage.qml" line="817"/>
        <source>Save as</source>
        <translation>Enregistrer comme</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="829"/>
        <source>Record</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="835"/>
        <source>Choose a file…</source>
        <translation>Choisir un fichier…</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="863"/>
        <source>Recording… %1 / %2</source>
        <translation>Enregistrement… %1 / %2</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="883"/>
        <location filename="../qml/VoicemailPage.qml" line="920"/>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="906"/>
        <source>Ready: %1. Listen to it before saving.</source>
        <translation>Prêt : %1. Écoutez-le avant de l&apos;enregistrer.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="928"/>
        <source>Discard</source>
        <translation>Abandonner</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="933"/>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="950"/>
        <source>Up to 2 minutes. Silence at the start and end is removed and the volume is evened out.</source>
        <translation>Jusqu&apos;à 2 minutes. Le silence au début et à la fin est retiré et le volume est égalisé.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="966"/>
        <source>Choose a greeting</source>
        <translation>Choisir un message d&apos;accueil</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="967"/>
        <source>WAV audio (*.wav)</source>
        <translation>Audio WAV (*.wav)</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="66"/>
        <source>Voicemail didn&apos;t accept this request. Try again.</source>
        <translation>La messagerie n&apos;a pas accepté cette demande. Réessayez.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="67"/>
        <source>Voicemail couldn&apos;t do that. Try again.</source>
        <translation>La messagerie n&apos;a pas pu le faire. Réessayez.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="68"/>
        <source>Voicemail is busy: try again in a moment.</source>
        <translation>La messagerie est occupée : réessayez dans un instant.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="69"/>
        <source>The recording couldn&apos;t be kept on this computer.</source>
        <translation>L&apos;enregistrement n&apos;a pas pu être gardé sur cet ordinateur.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="70"/>
        <source>Voicemail isn&apos;t ready on this computer yet.</source>
        <translation>La messagerie n&apos;est pas encore prête sur cet ordinateur.</translation>
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" line="71"/>
        <source>No line with voicemail is set up.</source>
        <translation>Aucune ligne avec messagerie n&apos;est configurée.</translation>
    </message>
</context>
<context>
    <name>VoicemailStore</name>
    <message>
        <location filename="../app/objects/VoicemailStore.cpp" line="346"/>
        <source>Enter an extension (digits only).</source>
        <translation>Entrez un poste (chiffres seulement).</translation>
    </message>
    <message>
        <location filename="../app/objects/VoicemailStore.cpp" line="347"/>
        <source>The call couldn&apos;t be transferred.</source>
        <translation>L&apos;appel n&apos;a pas pu être transféré.</translation>
    </message>
    <message>
        <location filename="../app/objects/VoicemailStore.cpp" line="488"/>
        <source>This message is no longer in your voicemail.</source>
        <translation>Ce message n&apos;est plus dans votre messagerie vocale.</translation>
    </message>
</context>
</TS>
