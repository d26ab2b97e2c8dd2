"""A sound server of a test's own with one null sink, and what reaches it: the tests that play into
a real sound server record the sink's monitor and look at the PCM. PulseAudio, or PipeWire as
Debian 12's desktop runs it (pipewire, wireplumber and pipewire-pulse), both reached through the
PulseAudio protocol, as SDL and most players reach them."""
import argparse
import array
import math
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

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

    def close(self):
        self.stop(signal.SIGKILL)

    def wait_for_sink(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            sinks = subprocess.run(["pactl", "list", "short", "sinks"], env=self.env(),
                                   capture_output=True, text=True).stdout
            if any(line.split("\t")[1:2] == ["out"] for line in sinks.splitlines()):
                return
            time.sleep(0.05)
        raise RuntimeError("the null sink did not appear")

    def record(self, path):
        with open(path, "wb") as out:
            return subprocess.Popen(
                ["parec", "-d", "out.monitor", "--format=s16le", f"--rate={RATE}",
                 "--channels=2", "--raw", "--latency-msec=20"],
                env=self.env(), stdout=out, stderr=subprocess.DEVNULL)

    def keep_awake(self):
        """A stream of silence at a low latency: an idle null sink sleeps in blocks of up to two
        seconds and renders them at once when woken, which no recorder can place in time."""
        return subprocess.Popen(
            ["pacat", "--playback", "-d", "out", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=2", "--latency-msec=10", "/dev/zero"], env=self.env(),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class LiveRecording:
    """What reaches a sink, read from its monitor as it plays and placed on the monotonic clock:
    frame i was heard at started + i / RATE (the sink kept awake, so its monitor runs in real
    time). Left channel only, as floats."""

    def __init__(self, server, sink="out"):
        self.samples = array.array("f")
        self.lock = threading.Lock()
        self.started = None
        self.proc = subprocess.Popen(
            ["parec", "-d", f"{sink}.monitor", "--format=float32le", f"--rate={RATE}",
             "--channels=2", "--raw", "--latency-msec=10"], env=server.env(),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        pending = b""
        while data := self.proc.stdout.read1(65536):
            if self.started is None:
                self.started = time.monotonic() - len(data) / 8 / RATE
            pending += data
            whole = len(pending) - len(pending) % 8
            frames = array.array("f")
            frames.frombytes(pending[:whole])
            pending = pending[whole:]
            with self.lock:
                self.samples.extend(frames[0::2])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.thread.join(5)

    def now_frame(self):
        with self.lock:
            return len(self.samples)

    def frame_at(self, when):
        return max(0, int((when - self.started) * RATE)) if self.started else 0

    def time_of(self, frame):
        return self.started + frame / RATE

    def first_sound_after(self, when, threshold=0.01):
        """The monotonic time of the first audible sample heard after `when`, or None."""
        with self.lock:
            for i in range(self.frame_at(when), len(self.samples)):
                if abs(self.samples[i]) > threshold:
                    return self.time_of(i)
        return None

    def wait_for_sound(self, after, timeout, threshold=0.01):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            heard = self.first_sound_after(after, threshold)
            if heard is not None:
                return heard
            time.sleep(0.05)
        return None

    def tones(self, since, until, window=0.1, threshold=0.01):
        """(start time, Hz) of each window between two times; 0 Hz for a silent one. The tone is
        taken from the left channel's zero crossings."""
        found = []
        step = int(window * RATE)
        with self.lock:
            start, end = self.frame_at(since), min(self.frame_at(until), len(self.samples))
            for at in range(start, end - step + 1, step):
                part = self.samples[at:at + step]
                if max(abs(v) for v in part) <= threshold:
                    found.append((self.time_of(at), 0.0))
                    continue
                crossings = sum(1 for a, b in zip(part, part[1:]) if (a >= 0) != (b >= 0))
                found.append((self.time_of(at), crossings / 2 / window))
        return found


def near(frequency, tone, tolerance=0.1):
    return abs(frequency - tone) <= tone * tolerance and not math.isclose(frequency, 0)


class PipeWireServer(SoundServer):
    """PipeWire with its session manager and its PulseAudio server, all three stopped and started
    together as a restart of the desktop's sound does, with a null sink made through pactl."""

    PROGRAMS = ("pipewire", "wireplumber", "pipewire-pulse")

    def __init__(self, folder):
        super().__init__(folder)
        self.socket = os.path.join(folder, "pulse", "native")
        self.processes = []
        # WirePlumber wants a session bus: one of the test's own, kept across restarts.
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus.stdout.readline().strip()

    def env(self):
        return dict(super().env(), PIPEWIRE_RUNTIME_DIR=self.folder, DISPLAY="",
                    DBUS_SESSION_BUS_ADDRESS=self.bus_address)

    def close(self):
        self.stop(signal.SIGKILL)
        self.bus.kill()
        self.bus.wait()

    def start(self):
        # A killed server leaves its sockets behind; a new one must not be taken as up by them.
        for stale in ("pipewire-0", "pipewire-0.lock", "pipewire-0-manager",
                      "pipewire-0-manager.lock", os.path.join("pulse", "native"),
                      os.path.join("pulse", "pid")):
            try:
                os.remove(os.path.join(self.folder, stale))
            except FileNotFoundError:
                pass
        log = open(os.path.join(self.folder, "pipewire.log"), "ab")
        for program in self.PROGRAMS:
            self.processes.append(subprocess.Popen([program], env=self.env(),
                                                   stdout=subprocess.DEVNULL, stderr=log))
            if program == "pipewire":
                self._wait_for(os.path.join(self.folder, "pipewire-0"))
        log.close()
        self._wait_for(self.socket)
        deadline = time.monotonic() + 10
        while subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=out",
                              "rate=44100"], env=self.env(), capture_output=True).returncode:
            if time.monotonic() > deadline:
                raise RuntimeError("PipeWire's PulseAudio server made no null sink")
            time.sleep(0.05)
        self.wait_for_sink()
        subprocess.run(["pactl", "set-default-sink", "out"], env=self.env(), check=True)

    def _wait_for(self, path):
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise RuntimeError(f"PipeWire did not start: no {path}")
            time.sleep(0.05)

    def stop(self, sig=signal.SIGTERM):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(sig)
        for process in self.processes:
            process.wait(10)
        self.processes = []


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


def run_tests(case):
    """Runs a test case that plays the engine's player: --build DIR names the build that holds
    it, --cache DIR where the test audio is kept, --sanitized says that build is a sanitizer's."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--sanitized", action="store_true")
    args, rest = parser.parse_known_args()
    case.build = os.path.abspath(args.build)
    case.cache = os.path.abspath(args.cache)
    case.sanitized = args.sanitized
    os.makedirs(case.cache, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
