"""Debian's twinkle-console as a black-box far end for interop tests: one
console process with its own HOME (profile twinkle.cfg, system settings
twinkle.sys), an account on a test registrar through it as outbound proxy,
and ALSA devices of its own (~/.asoundrc): what it plays goes to a raw
file (8 kHz, 16-bit), so what reached it can be checked; what it sends
comes from a PulseAudio source when one is given.

twinkle-console reads its commands from a terminal: it runs under
script(1). Its console lines are kept as events."""
import array
import os
import shutil

from .console_peer import ConsolePeer, free_udp_port

TWINKLE = shutil.which("twinkle-console")


class Twinkle(ConsolePeer):
    """twinkle-console registered as user of domain through proxy (a SIP
    URI of the registrar), with G.711 u-law only."""
    name = "twinkle"
    prompt = "Twinkle> "

    def __init__(self, folder, user, password, domain, proxy, mic=None):
        conf = os.path.join(folder, ".twinkle")
        os.makedirs(conf, exist_ok=True)
        self.folder = folder
        self.played = os.path.join(folder, "played.raw")
        self.log = os.path.join(conf, "twinkle.log")
        with open(os.path.join(conf, "twinkle.cfg"), "w") as f:
            f.write(f"""user_name={user}
user_domain={domain}
user_display={user}
auth_realm={domain}
auth_name={user}
auth_pass={password}
outbound_proxy={proxy.replace("sip:", "")}
all_requests_to_proxy=yes
register_at_startup=yes
registration_time=600
codecs=g711u
""")
        with open(os.path.join(conf, "twinkle.sys"), "w") as f:
            f.write(f"""dev_ringtone=alsa:null
dev_speaker=alsa:orkiv_out
dev_mic=alsa:orkiv_in
sip_udp_port={free_udp_port()}
rtp_port={free_udp_port() & ~1}
""")
        # the microphone: a PulseAudio source through ALSA's pulse plug-in
        # when mic=(server, source) is given, else silence
        capture = ("{ type null }" if mic is None else
                   f'{{ type pulse server "{mic[0]}" device "{mic[1]}" }}')
        with open(os.path.join(folder, ".asoundrc"), "w") as f:
            f.write(f'pcm.orkiv_out {{ type file slave.pcm "null" file "{self.played}" '
                    'format "raw" }\n'
                    f'pcm.orkiv_in {capture}\n')
        self._spawn(TWINKLE, folder)

    def registered(self):
        self.wait_line(r"registration succeeded", timeout=15)

    def played_samples(self):
        try:
            with open(self.played, "rb") as f:
                data = f.read()
        except OSError:
            return array.array("h")
        return array.array("h", data[:len(data) - len(data) % 2])
