"""A headless PulseAudio daemon in its own runtime folder, with a null sink
(its monitor records what was played) and a pipe source (a FIFO feeds the
microphone)."""
import os
import shutil
import subprocess

from .procs import Service, wait_until

SINK = "orkiv_sink"
SOURCE = "orkiv_mic"
RATE = 48000


class PulseAudio:
    def __init__(self, workdir, rate=RATE, channels=1):
        if not shutil.which("pulseaudio"):
            raise RuntimeError("pulseaudio is not installed")
        self.workdir = os.path.join(os.fspath(workdir), "pulse")
        self.runtime = os.path.join(self.workdir, "run")
        self.home = os.path.join(self.workdir, "home")
        for d in (self.runtime, self.home):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, "native")
        self.fifo = os.path.join(self.workdir, "mic.fifo")
        self.rate, self.channels = rate, channels
        fmt = f"format=s16le rate={rate} channels={channels}"
        self.env = {
            **os.environ,
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "PULSE_RUNTIME_PATH": self.runtime,
            "PULSE_STATE_PATH": os.path.join(self.workdir, "state"),
            "PULSE_SERVER": f"unix:{self.socket}",
        }
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        argv = [
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--disallow-exit", "--log-target=stderr", "--log-level=notice",
            f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1",
            f"--load=module-null-sink sink_name={SINK} {fmt} "
            f"sink_properties=device.description=OrkivTestSink",
            f"--load=module-pipe-source source_name={SOURCE} file={self.fifo} {fmt} "
            f"source_properties=device.description=OrkivTestMic",
        ]
        self.service = Service("pulseaudio", argv, os.path.join(self.workdir, "pulseaudio.log"),
                               env=self.env)
        try:
            wait_until(self._ready, timeout=15, what="pulseaudio")
        except Exception:
            self.stop()
            raise

    @property
    def client_env(self):
        """Variables that point a client at this daemon."""
        return {"PULSE_SERVER": f"unix:{self.socket}", "PULSE_RUNTIME_PATH": self.runtime,
                "XDG_RUNTIME_DIR": self.runtime}

    def _ready(self):
        if not self.service.alive():
            raise RuntimeError("pulseaudio exited:\n" + self.service.log_text())
        r = subprocess.run(["pactl", "list", "short", "sinks"], env=self.env,
                           capture_output=True, text=True, timeout=5)
        return r.returncode == 0 and SINK in r.stdout

    def restart(self):
        """The daemon stopped and started again, as after a crash: every
        client loses its connection and its streams."""
        argv, log_path = self.service.argv, self.service.log_path
        self.service.stop()
        self.service = Service("pulseaudio", argv, log_path, env=self.env)
        wait_until(self._ready, timeout=15, what="pulseaudio")

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True,
                              text=True, timeout=10, check=True).stdout

    def record_monitor(self, path, rate=RATE, sink=SINK):
        """parec of a sink's monitor, mono s16le, into a file; returns
        (process, file) once its samples reach the file. On a busy machine
        parec connects late, and what plays before that would be missing
        from the recording (the monitor of an idle sink gives silence, so
        data means it records)."""
        out = open(path, "wb")
        proc = subprocess.Popen(["parec", "-d", f"{sink}.monitor", "--raw", "--format=s16le",
                                 f"--rate={rate}", "--channels=1", "--latency-msec=20"],
                                stdout=out, env={**os.environ, **self.client_env})
        try:
            wait_until(lambda: os.path.getsize(path) >= rate // 10 * 2 or proc.poll() is not None,
                       timeout=15, what="the sink's recording")
            if proc.poll() is not None:
                raise RuntimeError(f"parec ended with {proc.returncode}")
        except BaseException:
            proc.kill()
            out.close()
            raise
        return proc, out

    def stop(self):
        self.service.stop()
