"""A PulseAudio daemon of a test's own with one null sink, and what reaches it: the tests that play
into a real sound server record the sink's monitor and look at the PCM."""
import array
import os
import signal
import subprocess
import time

RATE = 44100
AUDIBLE = 8000  # of 32767: the test sine plays at half scale
QUIET = 300     # below this a sample counts as silence


class SoundServer:
    """pulseaudio -n with one null sink, its socket in a folder of its own."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        self.process = None

    def env(self):
        return dict(os.environ, PULSE_SERVER="unix:" + self.socket, XDG_RUNTIME_DIR=self.folder,
                    HOME=self.folder)

    def start(self):
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--log-target=stderr", "-L",
             f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}",
             "-L", "module-null-sink sink_name=out rate=44100"],
            env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if subprocess.run(["pactl", "info"], env=self.env(), capture_output=True).returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("the sound server did not start")

    def stop(self, sig=signal.SIGTERM):
        if self.process and self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(10)

    def record(self, path):
        with open(path, "wb") as out:
            return subprocess.Popen(
                ["parec", "-d", "out.monitor", "--format=s16le", f"--rate={RATE}",
                 "--channels=2", "--raw", "--latency-msec=20"],
                env=self.env(), stdout=out, stderr=subprocess.DEVNULL)


def samples_of(path):
    with open(path, "rb") as f:
        return array.array("h", f.read())


def first_audible_second(path):
    for i, value in enumerate(samples_of(path)):
        if abs(value) > AUDIBLE:
            return i / 2 / RATE
    return None


def gaps(path, shortest=0.02):
    """(start, length) in seconds of each silence of at least shortest seconds between the first
    and the last sound of the stereo recording."""
    samples = samples_of(path)
    found = []
    run_start = None
    heard = False
    for frame in range(len(samples) // 2):
        loud = abs(samples[2 * frame]) > QUIET or abs(samples[2 * frame + 1]) > QUIET
        if loud:
            if heard and run_start is not None and frame - run_start >= shortest * RATE:
                found.append((run_start / RATE, (frame - run_start) / RATE))
            heard = True
            run_start = None
        elif run_start is None:
            run_start = frame
    return found
