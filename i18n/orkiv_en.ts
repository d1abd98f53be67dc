<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_CA">
<context>
    <name>AfterCallPanel</name>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Call ended</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>No answer</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Your number: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Call back</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Text</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Add contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Not spam</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Spam</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Who was this?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>E.g. Jean, plumber, call back Monday</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AfterCallPanel.qml" />
        <source>Close</source>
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
        <location filename="../qml/AudioAssistant.qml" line="148" />
        <source>Unavailable</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="150" />
        <source>Muted</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="152" />
        <source>No sound</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="154" />
        <source>Voice detected</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="156" />
        <source>Heard you</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="162" />
        <source>Say a short sentence, for example “Hello, this is a test.”</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="163" />
        <source>Recording…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="164" />
        <source>Listen to yourself…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="165" />
        <source>Did you hear yourself clearly?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="166" />
        <source>The microphone could not be opened. Go back and choose another one.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="173" />
        <source>Skip</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="174" />
        <source>Next</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="175" />
        <source>Finish</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="177" />
        <source>Done</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="286" />
        <source>Audio setup</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="296" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="308" />
        <source>Speaker</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="308" />
        <source>Microphone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="308" />
        <source>Voice test</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="385" />
        <source>Let's find where you will hear your calls and the ring. Play the ring, then tell us if you hear it.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="395" />
        <source>Output</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="402" />
        <source> (default)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="414" />
        <source>No audio output was found. Plug in a headset or speakers.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="425" />
        <source>Pause</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="426" />
        <source>Resume</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="426" />
        <source>Play the ring</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="431" />
        <source>Space or Escape silences it.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="443" />
        <source>Do you hear the ring?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="454" />
        <source>Yes</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="459" />
        <source>No, try the next output</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="459" />
        <source>No</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="466" />
        <source>The ring stopped after 2 minutes.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="472" />
        <source>None of the outputs could be heard. Check the system volume and that your headset or speakers are plugged in and turned on, then play the ring again.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="487" />
        <source>Speak normally, for example count to ten. The microphone that hears you is chosen; click another one to choose it instead.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="506" />
        <source>The microphone “%1” is muted.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="510" />
        <source>Unmute the microphone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="614" />
        <source>No microphone was found. Plug in a headset or a microphone.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="621" />
        <source>We don't hear your voice yet. Check the mute key on your keyboard or on the headset cable, and that the headset is plugged in all the way.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="651" />
        <source>No voice was detected; these are the 4 seconds the microphone recorded.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="662" />
        <source>Play again</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="667" />
        <source>Start over</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="685" />
        <source>Your audio is ready.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="698" />
        <source>Calls and ring</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="708" />
        <source>System default</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="739" />
        <source>Your voice was recorded and played back.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="740" />
        <source>No voice detected.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="740" />
        <source>Not done.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="748" />
        <source>You can run this assistant again from Settings › Audio or from the Diagnostic page.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="774" />
        <source>Later</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioAssistant.qml" line="781" />
        <source>Back</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>AudioDeviceBanner</name>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="18" />
        <source>%1 plugged in: move the call to it?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="19" />
        <source>%1 plugged in: use it for calls?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="84" />
        <source>Always for this one</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="90" />
        <source>Not now</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="96" />
        <source>Move the call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/AudioDeviceBanner.qml" line="96" />
        <source>Use it</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>HeadsetButtonsBanner</name>
    <message>
        <location filename="../qml/HeadsetButtonsBanner.qml" line="23" />
        <source>%1 has call and mute buttons: let Orvane Kiv use them? The system asks for your password once.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HeadsetButtonsBanner.qml" line="86" />
        <source>Not now</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HeadsetButtonsBanner.qml" line="92" />
        <source>Enable the buttons</source>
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
    <name>CallCard</name>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Answer</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Call back</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Calling…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Conference on the server</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Decline</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Hang up</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Hold</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Incoming call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Join</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Keypad</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Message from</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Mute</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>On hold</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Park</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Put on hold by the other party</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Resume</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Ringing…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Split</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Statistics</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Text</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>The call waits in the park; you or a colleague take it back from Keys</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>The park isn't available right now, so the call stays here: a parked call couldn't be taken back.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>The park isn't available: the call couldn't be taken back</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>To the voicemail of %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Transfer</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Transfer to… (number)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>Unmute</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallCard.qml" />
        <source>a call is waiting</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>CallStats</name>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Bitrate in / out</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Codec</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Encrypted (SRTP)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Encryption</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Estimated MOS</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Estimated quality</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Jitter</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Jitter buffer</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Local media</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Not encrypted</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Packet loss</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Remote media</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Report poor audio quality</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Reported: sent after the call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallStats.qml" />
        <source>Round trip</source>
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
        <location filename="../qml/CallsPanel.qml" />
        <source>Add call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Calls</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Conference (%1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Conference on the server (%1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>End conference</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Join adds a call to the conference.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Merge</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Merge puts everyone in one conference.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Participant</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Remove %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>The microphone is muted in the system: nobody hears you.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>The microphone “%1” is muted in the system: nobody hears you.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>Unmute</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallsPanel.qml" />
        <source>You are muted: nobody hears you.</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>CodeTiles</name>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Anchor</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Banana</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Cactus</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Dolphin</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Elephant</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Flamingo</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Giraffe</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Helicopter</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Juggler</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Kangaroo</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Mountain</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Nest</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Panda</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Quebec</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Robot</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Sushi</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Tiger</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Violin</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Yo-yo</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Zebra</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Letters</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CodeTiles.qml" />
        <source>Pictures</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>ContactsPage</name>
    <message numerus="yes">
        <location filename="../qml/ContactsPage.qml" />
        <source>%n number(s) to save</source>
        <translation><numerusform>%n number to save</numerusform><numerusform>%n numbers to save</numerusform></translation>
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>Add to favorites</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>Contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>Directory</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>Edit contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>Includes the directory: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>New contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>No contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>Remove from favorites</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>Search a name or number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactsPage.qml" />
        <source>Send a message</source>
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
    <message>
        <source>Message deleted</source>
        <translation>Message deleted</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>A file is larger than 10 MB.</source>
        <translation>A file is larger than 10 MB.</translation>
    </message>
    <message>
        <source>At most 10 files per message.</source>
        <translation>At most 10 files per message.</translation>
    </message>
    <message>
        <source>Message not sent.</source>
        <translation>Message not sent.</translation>
    </message>
    <message>
        <source>Text message not sent.</source>
        <translation>Text message not sent.</translation>
    </message>
</context>
<context>
    <name>Diagnostics</name>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Name lookup: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>%1 (%2 ms)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>The name doesn&apos;t resolve. Check the Internet connection or the DNS settings.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Provisioning server (HTTPS)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Reachable, certificate valid (%1 ms)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>The provisioning server can&apos;t be reached securely. A firewall or proxy may block HTTPS, or the computer&apos;s clock is wrong.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Phone server for line %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Answers in %1 ms</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>The connection is slow; calls may have a delay.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>The phone server doesn&apos;t answer. A firewall may block SIP (port 5060).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Line %1 registration</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Connected</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>The line can&apos;t receive calls. If this lasts, send a report to support.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Public address (NAT)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>%1, behind a router</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>%1, direct</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>The router changes ports (symmetric NAT): audio may be one-way on some calls.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>The STUN server didn&apos;t answer: outgoing UDP may be blocked.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Audio path (UDP)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>UDP from the audio ports goes out</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>UDP from the audio ports is blocked: calls may have no sound. Check the firewall.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Testing…</source>
        <translation type="unfinished" />
    </message>
    <message numerus="yes">
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>%n problem(s) found</source>
        <translation><numerusform>%n problem found</numerusform><numerusform>%n problems found</numerusform></translation>
    </message>
    <message numerus="yes">
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Works, with %n warning(s)</source>
        <translation><numerusform>Works, with %n warning</numerusform><numerusform>Works, with %n warnings</numerusform></translation>
    </message>
    <message>
        <location filename="../app/DiagnosticsNetwork.cpp" />
        <source>Everything works</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsAudio.cpp" />
        <source>Excellent</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsAudio.cpp" />
        <source>Good</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsAudio.cpp" />
        <source>Fair</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsAudio.cpp" />
        <source>Poor</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsAudio.cpp" />
        <source>The test call couldn&apos;t be placed.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsAudio.cpp" />
        <source>The microphone can&apos;t be opened. Check the device in Audio.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsAudio.cpp" />
        <source>The microphone stopped (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsReports.cpp" />
        <source>Thank you: the audio quality report was sent.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../app/DiagnosticsReports.cpp" />
        <source>The logs couldn&apos;t be sent to Orvane. Try again.</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>DiagnosticsPage</name>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Settings</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Diagnostics</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Network</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Checks the Internet connection, the phone server and the audio path.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Testing…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Test the network</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Call quality</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Calls the echo test of your phone system for 10 seconds and measures the delay, the loss and the jitter.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Echo test number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Hear myself: speak and listen to the echo</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Stop</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Test call quality</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Calling…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Measuring…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Verdict</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>MOS (1–5)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Round trip</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Packet loss</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Jitter</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Codec</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Audio</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Speak to see the microphone level; play a tone on the speaker or the ring device.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Test the microphone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>No sound from the microphone. Check that it is plugged in, not muted, and selected in Settings › Audio.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Audio setup assistant</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Test the speaker</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Test the ring device</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Logs and support</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Detailed logs (debug)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>SIP trace</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Passwords and authentication are removed from the logs.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Open the logs folder</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Describe the problem (optional)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Send a report to support</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Save a report (ZIP)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Report sent. Reference:</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Copy</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Report saved: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>Open the folder</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DiagnosticsPage.qml" />
        <source>The report couldn&apos;t be sent. Try again, or save it and email it to support.</source>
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
    <name>DndBox</name>
    <message>
        <location filename="../qml/DndBox.qml" line="87" />
        <source>Do not disturb</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="103" />
        <source>Off</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="103" />
        <source>On</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="103" />
        <source>On a schedule</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="111" />
        <source>Calls held back get a busy signal (they go to voicemail) and show in the history as missed, without a sound.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="124" />
        <source>Mon</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="124" />
        <source>Tue</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="125" />
        <source>Wed</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="125" />
        <source>Thu</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="126" />
        <source>Fri</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="126" />
        <source>Sat</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="127" />
        <source>Sun</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="170" />
        <source>From</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="188" />
        <source>to</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="209" />
        <source>Until the next morning for the chosen days.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="223" />
        <source>Can still ring</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="234" />
        <source>Nobody</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="234" />
        <source>Favorites</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="234" />
        <source>All contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="247" />
        <source>A number that calls again rings</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="258" />
        <source>Never</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/DndBox.qml" line="258" />
        <source>within %1 min</source>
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
        <location filename="../qml/ForwardDialog.qml" />
        <source>Call forwarding</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Set on the Orvane server: it works even when this app is closed, and your desk phones show it too.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Line</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>No forwarding</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>To a phone number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Phone number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>This number rings at the same time as your phones.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Ask to press a key to take the call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>So a cell phone's voicemail can't take your calls.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>To another extension</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Extension</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Your phones don't ring: calls go straight to that extension.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>The server doesn't report the forward state: it will be set with the **10x codes, without confirmation.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Enter a 10-digit number, e.g. 514-555-1234.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Enter an extension number.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Finish the current call first.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>You can't forward a line to itself.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>This number isn't valid.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>The forward couldn't be changed (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Save</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardDialog.qml" />
        <source>Saving…</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>History</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Clear</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>All</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Missed (%1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Missed</source>
        <comment>history filter: the missed calls</comment>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Missed</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Missed (Do not disturb)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Answered on another phone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>syncing</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Not spam</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Report as spam</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Delete this call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Stop</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Play the start of the call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Add to contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Send a text message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Call back</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>No missed calls</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>No calls yet</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Clear the history?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Every call in the call list is deleted, here and on your other devices.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Every call in the history is deleted from this computer.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/HistoryPage.qml" />
        <source>Cancel</source>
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
        <location filename="../qml/KeysPage.qml" />
        <source>Keys</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>During a call, a colleague's key transfers the call to them and a park key parks it.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Your lines, your colleagues (busy lamps) and the park, like on a desk phone.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Choose colleagues…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>A call is waiting in the park.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>%1 calls are waiting in the park.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Press the blinking Park key to take it back.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>No keys yet: they appear once a line is connected.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Free</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Ringing</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Busy</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Offline</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Available</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Empty</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>%1 calls parked</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>A call is parked</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Line %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Park</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Park %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Speed dial</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Busy lamps</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/KeysPage.qml" />
        <source>Check the colleagues you want to see busy or ringing. The choice follows you on all your phones.</source>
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
    <name>LockLabel</name>
    <message>
        <location filename="../qml/LockLabel.qml" line="20" />
        <source>Managed by your administrator</source>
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
        <location filename="../qml/MessagesPage.qml" line="300" />
        <source>Attach pictures</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessagesPage.qml" line="300" />
        <source>Attach files</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessagesPage.qml" line="302" />
        <source>Pictures and media (%1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessagesPage.qml" line="304" />
        <source>All files (*)</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>ConversationsColumn</name>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="18" />
        <source>All my extensions</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="23" />
        <source>All</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="25" />
        <source>Extensions</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="74" />
        <source>Messages</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="93" />
        <source>Extension shown</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="143" />
        <source>Mark all as read (%1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="154" />
        <source>Search messages</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="154" />
        <source>Search conversations</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="169" />
        <source>Clear the search</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="190" />
        <source>Write to an extension</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="194" />
        <source>Phone number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="196" />
        <source>Extension or phone number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="198" />
        <source>Extension (from %1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="200" />
        <source>Extension</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="212" />
        <source>Other companies</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="224" />
        <source>New conversation</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="260" />
        <source>No messages yet. Type an extension above to write to a colleague.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="261" />
        <source>No conversation found</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="272" />
        <source>Searching the texts…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="273" />
        <source>In the texts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationsColumn.qml" line="273" />
        <source>No text found</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>ConversationRow</name>
    <message>
        <location filename="../qml/ConversationRow.qml" line="25" />
        <source>SMS</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationRow.qml" line="25" />
        <source>SMS · </source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationRow.qml" line="28" />
        <source>You: </source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>MessageHitRow</name>
    <message>
        <location filename="../qml/MessageHitRow.qml" line="60" />
        <source>You: </source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>PartnersPopup</name>
    <message>
        <location filename="../qml/PartnersPopup.qml" line="86" />
        <source>Search: extension or name</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PartnersPopup.qml" line="87" />
        <source>Search other companies</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PartnersPopup.qml" line="98" />
        <source>No match</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>PeerDetails</name>
    <message>
        <location filename="../qml/PeerDetails.qml" line="75" />
        <source>Call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="81" />
        <source>Edit contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="81" />
        <source>Add to contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="92" />
        <source>Calls</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="100" />
        <source>No calls with them</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PeerDetails.qml" line="116" />
        <source>Missed</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>ConversationView</name>
    <message>
        <location filename="../qml/ConversationView.qml" line="36" />
        <source>as %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationView.qml" line="48" />
        <source>Your number: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ConversationView.qml" line="155" />
        <source>Choose a conversation</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>MessageRow</name>
    <message>
        <location filename="../qml/MessageRow.qml" line="21" />
        <source>Message deleted</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="33" />
        <source>Not sent</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="35" />
        <source>Sending…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="38" />
        <source>edited</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="40" />
        <source>Seen</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="42" />
        <source>Original-quality link</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="176" />
        <source>Edit message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="188" />
        <source>Delete message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MessageRow.qml" line="200" />
        <source>Turn this link off</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>Composer</name>
    <message>
        <location filename="../qml/Composer.qml" line="93" />
        <source>Remove %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="107" />
        <source>Making the original-quality link…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="114" />
        <source>Editing a message — Esc to cancel</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="133" />
        <source>Attach pictures</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="133" />
        <source>Attach files</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="145" />
        <source>Photo or file</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="150" />
        <source>My shared links</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="161" />
        <source>Write a message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="162" />
        <source>Message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/Composer.qml" line="186" />
        <source>Send</source>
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
    <name>NoticeBanner</name>
    <message>
        <location filename="../qml/NoticeBanner.qml" />
        <source>Incident</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticeBanner.qml" />
        <source>Maintenance on %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticeBanner.qml" />
        <source>Maintenance under way</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticeBanner.qml" />
        <source>(+%1 more)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticeBanner.qml" />
        <source>Details</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>NoticePost</name>
    <message>
        <location filename="../qml/NoticePost.qml" />
        <source>You</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticePost.qml" />
        <source>Someone else</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticePost.qml" />
        <source>logs sent</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticePost.qml" />
        <source>logs not sent</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>NoticeRow</name>
    <message>
        <location filename="../qml/NoticeRow.qml" />
        <source>Closed</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>NoticesPage</name>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Incident</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Maintenance</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Information</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>From %1 to %2</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>From %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Orvane</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Check now</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>No message from Orvane.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Closed</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Orvane asks for this app&apos;s logs to look into it. They hold the technical details of your calls (numbers, times, connection), never what was said.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Sending…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Send the logs</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>No thanks</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Answer Orvane…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/NoticesPage.qml" />
        <source>Send</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>PersonCard</name>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Company directory</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Create contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Edit contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Missed</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>My contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>No calls or texts with them yet</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Not spam</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Report as spam</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Shared contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Text</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/PersonCard.qml" />
        <source>Who was this?</source>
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
        <location filename="../qml/SettingsPage.qml" line="283" />
        <source> (default)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="685" />
        <source>About</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="694" />
        <source>Activation code pictures: Twemoji, © Twitter and others, CC-BY 4.0</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="72" />
        <source>Also rings at %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="426" />
        <source>Always the main number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="671" />
        <source>An idea for Orvane Kiv, or something you&apos;d like to work differently? Tell us.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="427" />
        <source>Ask on every call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="456" />
        <source>Automatic (first connected line)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="520" />
        <source>Call forwarding</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="97" />
        <source>Can&apos;t reach the update server.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="832" />
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="511" />
        <source>Change setup</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="714" />
        <source>Check for updates</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="93" />
        <source>Checking…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="48" />
        <source>Connected</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="51" />
        <source>Connecting…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="764" />
        <source>Data: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="440" />
        <source>Default line for calls</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="633" />
        <source>Diagnostics</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="50" />
        <source>Failed (%1)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="561" />
        <source>Finish signing in in your browser…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="748" />
        <source>Install updates by themselves at night (never during a call)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="61" />
        <source>Last sync: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="385" />
        <source>Lines</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="469" />
        <source>Managed by Orvane  ·  %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="591" />
        <source>Managed settings</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="80" />
        <source>No number for text messages on this account.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="422" />
        <source>Number shown</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="74" />
        <source>Off</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="572" />
        <source>Open again</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="647" />
        <source>Open diagnostics</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="688" />
        <source>Orvane Kiv %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="551" />
        <source>Orvane account</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="702" />
        <source>Privacy policy</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="810" />
        <source>Reactivate this phone?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="504" />
        <source>Reactivate this phone…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="542" />
        <source>Set up…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="377" />
        <source>Settings</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="572" />
        <source>Sign in</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="562" />
        <source>Sign in with your Orvane account to send and receive text messages (SMS) from your numbers.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="571" />
        <source>Sign out</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="560" />
        <source>Signed in as %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="679" />
        <source>Suggest an improvement</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="666" />
        <source>Suggestions</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="497" />
        <source>Sync now</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="57" />
        <source>Syncing…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="279" />
        <source>System default</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="637" />
        <source>Test the network, the call quality and the audio, and send a report to support.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="81" />
        <source>Text messages from: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="425" />
        <source>The last one used with each person</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="59" />
        <source>The sync failed (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="844" />
        <source>This phone forgets its configuration and shows a new activation code.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="70" />
        <source>To extension %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="736" />
        <source>Updates are checked every night around %1, or at the next start if the computer was off.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="96" />
        <source>Version %1 is available.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="756" />
        <source>What&apos;s new</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="837" />
        <source>Yes</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="94" />
        <source>You have the latest version.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="655" />
        <source>Your calls of the last %1 hours are kept on this computer, encrypted, so Orvane support can find the cause of an audio problem. Only Orvane can listen to them, and nothing is sent without you.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="110" />
        <source>They work from any application, even while you type in a document.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="111" />
        <source>Waiting for the system to confirm the keys…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="112" />
        <source>They work while Orvane Kiv is in front: the system didn&apos;t allow keys for every application.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="114" />
        <source>No keys: answer with the mouse.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="676" />
        <source>Language</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="708" />
        <source>System language</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="720" />
        <source>Appearance</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="728" />
        <source>Theme</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="741" />
        <source>System</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="741" />
        <source>Light</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="741" />
        <source>Dark</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="754" />
        <source>Audio</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="761" />
        <source>Microphone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="769" />
        <source>Speaker</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="777" />
        <source>Ring on</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="786" />
        <source>When a headset is plugged in</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="789" />
        <source>Ask</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="790" />
        <source>Use it right away</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="791" />
        <source>Do nothing</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="798" />
        <source>Forget my answers for headsets</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="807" />
        <source>Background noise reduction</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="808" />
        <source>Strong on a speakerphone in a noisy room</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="811" />
        <source>Automatic (stronger without a headset)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="812" />
        <source>Off</source>
        <comment>noise reduction</comment>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="813" />
        <source>Normal</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="814" />
        <source>Strong</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="815" />
        <source>Maximum</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="824" />
        <source>Automatic microphone level</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="825" />
        <source>Your voice at the same level, near or far from the microphone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="834" />
        <source>Audio setup assistant</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="840" />
        <source>Refresh list</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="852" />
        <source>Headset</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="861" />
        <source>Answer, hang up and mute with the headset buttons</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="898" />
        <source>Buttons ready</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="900" />
        <source>The system doesn&apos;t let the app read the buttons yet</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="901" />
        <source>Unavailable</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="914" />
        <source>Enable the headset buttons</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="921" />
        <source>Calls</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="934" />
        <source>Ringtone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="954" />
        <source>Call-ended tone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="955" />
        <source>A soft tone when the other person hangs up or the line drops</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="963" />
        <source>Record the first 15 seconds of calls with numbers not in your contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="964" />
        <source>To remember who it was: kept on this computer only, until you delete it. Both voices are recorded; your company must tell callers.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="970" />
        <source>Ask « Who was this? » after a call with a number not in your contacts</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="978" />
        <source>Send the clip with a spam report, without asking</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="986" />
        <source>Keypad tones</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="991" />
        <source>Soft</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="992" />
        <source>Medium</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="993" />
        <source>Loud</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1001" />
        <source>Conferences</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1005" />
        <source>Mixed on this computer</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1006" />
        <source>On the server</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1015" />
        <source>Show incoming calls</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1019" />
        <source>Window in the middle</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1020" />
        <source>Window in the top right corner</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1021" />
        <source>Desktop notification</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1029" />
        <source>This desktop places windows itself (Wayland): the window opens in the middle. Choose the desktop notification to keep it out of the way.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1041" />
        <source>Answer key</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1049" />
        <source>Decline key</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1065" />
        <source>Quit when closing the window</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SettingsPage.qml" line="1070" />
        <source>Start with the computer</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>SetupPage</name>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Welcome to Orvane Kiv</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Activate this phone with Orvane: your administrator links it to your line in a few seconds.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Activate with Orvane</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Manual setup (advanced)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Activation code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Activating…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Give this code to your administrator, or enter it at %1 (Devices › Activate a device).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Copy code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Copied</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Code good until %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>New code in %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>I have an activation key</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Activate</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>or</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Sign in with Orvane</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Finish signing in in your browser, then come back here.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Looking for your softphones…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>No softphone is given to %1 yet. Ask your administrator, or use the activation code.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Signed in as %1. Choose the softphone to use on this computer:</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Try again</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Back to the code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupPage.qml" />
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>User</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>Domain</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>Authentication ID</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>optional</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>Password</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>Proxy</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>optional, e.g. sip:</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>Transport</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>Display name</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>company.sip.orvane.com</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>Back</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SetupManualForm.qml" />
        <source>Save</source>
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
    <name>ShortcutField</name>
    <message>
        <location filename="../qml/ShortcutField.qml" line="82" />
        <source>Press the keys…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ShortcutField.qml" line="82" />
        <source>None</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ShortcutField.qml" line="105" />
        <source>Turn off</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>SuggestionsDialog</name>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="191" />
        <source>A change</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="182" />
        <source>A new feature</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="33" />
        <source>Being reviewed</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="311" />
        <source>Change</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="147" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="221" />
        <source>Details: what you do, what would help (optional)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="35" />
        <source>Done</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="204" />
        <source>In a few words</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="262" />
        <source>My suggestions</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="311" />
        <source>New feature</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="36" />
        <source>Not planned</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="321" />
        <source>Orvane: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="34" />
        <source>Planned</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="32" />
        <source>Received</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="253" />
        <source>Send</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="253" />
        <source>Sending…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="83" />
        <source>Suggest an improvement</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="54" />
        <source>Suggestions need a phone activated with Orvane.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="167" />
        <source>Tell Orvane what you&apos;d like Orvane Kiv to do, or to do differently. We read every suggestion and you&apos;ll see our decision here.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="242" />
        <source>Thank you! Suggestion %1 was sent.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="55" />
        <source>The suggestion couldn&apos;t be sent (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SuggestionsDialog.qml" line="52" />
        <source>You sent many suggestions today: try again tomorrow.</source>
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
        <location filename="../qml/VoicemailPage.qml" />
        <source>All lines</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Voicemail can&apos;t be reached right now.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Nothing was heard. Check the microphone and try again.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>This file can&apos;t be used: choose a WAV file.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>This greeting is too long (2 minutes at most).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Too many changes: try again in a moment.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Something went wrong (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Your name</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Greeting %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Voicemail</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Line</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Call voicemail</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Greetings</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Messages (%1 new)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Messages</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Unknown caller</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Pause</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Listen</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>New</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Call back</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Don&apos;t keep</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Keep</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Delete</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Delete this message?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>No</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Yes, delete</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Back 10 seconds</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Position in the message</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Ahead 10 seconds</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>No messages</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Callers hear the active greeting. The default greeting says your number (or your recorded name).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Default greeting</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Your recorded name</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>New greeting</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Save as</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Record</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Choose a file…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Recording… %1 / %2</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Stop</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Ready: %1. Listen to it before saving.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Discard</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Save</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Up to 2 minutes. Silence at the start and end is removed and the volume is evened out.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>Choose a greeting</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/VoicemailPage.qml" />
        <source>WAV audio (*.wav)</source>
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
<context>
    <name>ContactEditor</name>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Add a number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Add an email</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Company</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Edit contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Email</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Email type</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Emails</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Enter a name, a company, a number or an email.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Favorite</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Fax</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>First name</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Home</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Last name</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Mobile</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>New contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Note</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Number type</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Numbers</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Other</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Remove this email</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Remove this number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Save</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Saving…</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>The contact couldn&apos;t be saved (%1).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>This contact belongs to a shared address book.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Title</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ContactEditor.qml" />
        <source>Work</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>MemoClipRow</name>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>%1 s</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>Both</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>Delete</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>Delete this recording?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>Me</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>OK</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>Play the start of the call</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>Stop</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>The start of this call will be erased from this computer.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/MemoClipRow.qml" />
        <source>Them</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>SpamBadge</name>
    <message>
        <location filename="../qml/SpamBadge.qml" />
        <source>Likely spam</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SpamBadge.qml" />
        <source>Reported spam</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>SpamDialog</name>
    <message>
        <location filename="../qml/SpamDialog.qml" />
        <source>Always send them, without asking</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" />
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" />
        <source>Its calls will show « Reported spam » on this computer (they still ring). Orvane gets the report; once the number is confirmed, all its customers see it as likely spam.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" />
        <source>Report</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" />
        <source>Report as spam</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" />
        <source>Send the first 15 seconds to Orvane to confirm</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/SpamDialog.qml" />
        <source>What they wanted (optional)</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>CallElsewhereBanner</name>
    <message>
        <location filename="../qml/CallElsewhereBanner.qml" />
        <source>Call on another phone: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/CallElsewhereBanner.qml" />
        <source>Take my call here</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>ForwardBanner</name>
    <message>
        <location filename="../qml/ForwardBanner.qml" />
        <source>Line %1:</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" />
        <source>Your calls are forwarded to extension %1.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" />
        <source>Your calls also ring at %1 (key press to answer).</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" />
        <source>Your calls also ring at %1.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" />
        <source>(not confirmed by the server)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" />
        <source>Change</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ForwardBanner.qml" />
        <source>Turn off</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>ToSaveDialog</name>
    <message>
        <location filename="../qml/ToSaveDialog.qml" />
        <source>Numbers to save</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" />
        <source>The numbers you talked with that aren't in your contacts yet.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" />
        <source>Every number is saved.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" />
        <source>Who was this?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" />
        <source>Create contact</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" />
        <source>Don't remind me</source>
        <translation type="unfinished" />
    </message>
    <message>
        <location filename="../qml/ToSaveDialog.qml" />
        <source>Close</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>LinkOptionsDialog</name>
    <message numerus="yes">
        <location filename="../qml/LinkOptionsDialog.qml" />
        <source>%n photo(s)</source>
        <translation><numerusform>%n photo</numerusform><numerusform>%n photos</numerusform></translation>
    </message>
</context>
<context>
    <name>MyLinksDialog</name>
    <message numerus="yes">
        <location filename="../qml/MyLinksDialog.qml" />
        <source>%n photo(s)</source>
        <translation><numerusform>%n photo</numerusform><numerusform>%n photos</numerusform></translation>
    </message>
</context>
</TS>