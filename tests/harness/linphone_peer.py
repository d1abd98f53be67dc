"""Debian's linphonec as a black-box far end for interop tests: one console
process with its own HOME and configuration, an account on a test
registrar, WAV files in place of a sound card (a tone it sends, a file it
records what it hears to) and its console lines as events.

linphonec reads its commands from a terminal: it runs under script(1),
which gives it one (through a pipe it neither starts its network nor
registers)."""
import os
import re
import shutil
import time
import wave

from .console_peer import ConsolePeer, free_udp_port

LINPHONEC = shutil.which("linphonec")
TONE_HZ = 600      # the tone linphonec sends


def _write_tone(path, hz, seconds=30, rate=16000, amplitude=10000):
    import array
    import math
    samples = array.array("h", (int(amplitude * math.sin(2 * math.pi * hz * i / rate))
                                for i in range(int(seconds * rate))))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


class Linphone(ConsolePeer):
    """linphonec registered as user on the registrar at proxy (a SIP URI);
    only the audio codecs named in codecs ("PCMU", "opus", ...) stay on."""
    name = "linphonec"
    prompt = "linphonec> "

    def __init__(self, folder, user, password, domain, proxy, codecs=("PCMU",)):
        os.makedirs(os.path.join(folder, ".local", "share", "linphone"), exist_ok=True)
        self.folder = folder
        self.tone = os.path.join(folder, "tone.wav")
        self.heard = os.path.join(folder, "heard.wav")
        self.log = os.path.join(folder, "linphone.log")
        _write_tone(self.tone, TONE_HZ)
        rc = os.path.join(folder, "linphonerc")
        with open(rc, "w") as f:
            f.write(f"""[sip]
sip_port={free_udp_port()}
sip_tcp_port=-1
sip_tls_port=-1
default_proxy=0
[net]
nat_policy_ref=
[rtp]
audio_rtp_port={free_udp_port()}
audio_jitt_comp=60
[sound]
echocancellation=0
[proxy_0]
reg_proxy=<{proxy}>
reg_route=<{proxy};lr>
reg_identity=sip:{user}@{domain}
reg_expires=600
reg_sendregister=1
[auth_info_0]
username={user}
passwd={password}
realm={domain}
domain={domain}
""")
        self._spawn(f"{LINPHONEC} -c {rc} -d 5 -l {self.log}", folder)
        self.command("soundcard use files")
        self.wait_line("Using wav files")
        self.command(f"play {self.tone}")
        self.command(f"record {self.heard}")
        self._codecs(codecs)

    def _codecs(self, wanted):
        m = self.mark()
        self.command("codec list")
        self.wait_line(r"^\s*\d+: L16", m)
        listed = []
        for line in self.lines[m:]:
            c = re.match(r"^\s*(\d+): (\S+) \((\d+)\) (enabled|disabled)", line)
            if c:
                listed.append((int(c.group(1)), c.group(2), c.group(4) == "enabled"))
        for index, name, on in listed:
            want = name in wanted
            if on != want:
                self.command(f"codec {'enable' if want else 'disable'} {index}")

    def registered(self, timeout=15):
        """Waits for the account's registration (from linphonec's log)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if "to [LinphoneRegistrationOk]" in self.log_all():
                return
            time.sleep(0.1)
        raise AssertionError("linphonec did not register: " + self.log_text())

    def close(self):
        super().close("terminate all")
