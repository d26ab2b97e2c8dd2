"""Sound servers of the tests' and the benchmarks' own, and what reaches them: every program
that plays into a real sound server here plays into one of these, and what its sink heard is
recorded from the sink's monitor. PulseAudio, or PipeWire as Debian 12's desktop runs it
(pipewire, wireplumber and pipewire-pulse), both reached through the PulseAudio protocol, as SDL
and most players reach them. Recordings are float32 stereo at 44.1 kHz, like the engine's PCM."""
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

from processes import stop_process

RATE = 44100
AUDIBLE = 0.25  # the test sine plays at half scale
QUIET = 0.01    # below this a sample counts as silence


class SoundServer:
    """pulseaudio -n with one null sink, its socket in a folder of its own. With awake, a stream
    of silence keeps the sink running: an idle null sink sleeps in blocks of up to two seconds and
    renders each at once when woken, which no recorder can place in time and which would delay
    the first player to join it, as no sound card does."""

    def __init__(self, folder, sink="out", awake=False):
        self.folder = folder
        self.sink = sink
        self.awake = awake
        self.socket = os.path.join(folder, "native")
        self.process = None
        self.silence = None

    def env(self):
        return dict(os.environ, PULSE_SERVER="unix:" + self.socket, XDG_RUNTIME_DIR=self.folder,
                    HOME=self.folder)

    def start(self):
        # Off the session bus: a second daemon there would find the first's name taken and end.
        daemon_env = self.env()
        daemon_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--log-target=stderr", "-L",
             f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}",
             "-L", f"module-null-sink sink_name={self.sink} rate={RATE}"],
            env=daemon_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for_server()
        self.started()

    def started(self):
        if self.awake:
            self.silence = self.keep_awake(self.sink)

    def wait_for_server(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if subprocess.run(["pactl", "info"], env=self.env(), capture_output=True).returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("the sound server did not start")

    def stop(self, sig=signal.SIGTERM):
        stop_process(self.silence)
        self.silence = None
        if self.process and self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(10)

    def close(self):
        self.stop(signal.SIGKILL)

    def wait_for_sink(self, sink=None):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            sinks = subprocess.run(["pactl", "list", "short", "sinks"], env=self.env(),
                                   capture_output=True, text=True).stdout
            if any(line.split("\t")[1:2] == [sink or self.sink] for line in sinks.splitlines()):
                return
            time.sleep(0.05)
        raise RuntimeError("the null sink did not appear")

    def add_sink(self, name):
        """Another null sink beside the first; its module's index."""
        done = subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={name}",
                               f"rate={RATE}", "channels=2"], env=self.env(),
                              capture_output=True, text=True, check=True)
        return done.stdout.strip()

    def remove_module(self, index):
        subprocess.run(["pactl", "unload-module", str(index)], env=self.env(), check=True)

    def sink_module(self, sink=None):
        modules = subprocess.run(["pactl", "list", "short", "modules"], env=self.env(),
                                 capture_output=True, text=True).stdout
        return next(line.split()[0] for line in modules.splitlines()
                    if f"sink_name={sink or self.sink}" in line)

    def keep_awake(self, sink=None):
        return subprocess.Popen(
            ["pacat", "--playback", "-d", sink or self.sink, "--raw", "--format=float32le",
             f"--rate={RATE}", "--channels=2", "--latency-msec=10", "/dev/zero"], env=self.env(),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def record(self, path, sink=None):
        """Records the sink's monitor into path until the returned process is stopped."""
        return subprocess.Popen(
            ["parec", "-d", f"{sink or self.sink}.monitor", "--format=float32le",
             f"--rate={RATE}", "--channels=2", "--raw", "--latency-msec=10", path],
            env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class PipeWireServer(SoundServer):
    """PipeWire with its session manager and its PulseAudio server, all three stopped and started
    together as a restart of the desktop's sound does, with a null sink made through pactl."""

    PROGRAMS = ("pipewire", "wireplumber", "pipewire-pulse")

    def __init__(self, folder, sink="out", awake=False):
        super().__init__(folder, sink, awake)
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
        while subprocess.run(["pactl", "load-module", "module-null-sink",
                              f"sink_name={self.sink}", f"rate={RATE}"], env=self.env(),
                             capture_output=True).returncode:
            if time.monotonic() > deadline:
                raise RuntimeError("PipeWire's PulseAudio server made no null sink")
            time.sleep(0.05)
        self.wait_for_sink()
        subprocess.run(["pactl", "set-default-sink", self.sink], env=self.env(), check=True)
        self.started()

    def _wait_for(self, path):
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise RuntimeError(f"PipeWire did not start: no {path}")
            time.sleep(0.05)

    def stop(self, sig=signal.SIGTERM):
        stop_process(self.silence)
        self.silence = None
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(sig)
        for process in self.processes:
            process.wait(10)
        self.processes = []


class LiveRecording:
    """What reaches a sink, read from its monitor as it plays and placed on the monotonic clock:
    frame i was heard at started + i / RATE (the sink kept awake, so its monitor runs in real
    time), started from the read that came soonest after its frames. Left channel only, as
    floats; and the peak of each block of BLOCK frames, which is all an hour's listen keeps
    (samples=False)."""

    BLOCK = RATE // 100

    def __init__(self, server, sink=None, samples=True):
        sink = sink or server.sink
        self.keep_samples = samples
        self.samples = array.array("f")
        self.peaks = array.array("f")
        self.frames = 0
        self.lock = threading.Lock()
        self.started = None
        self.first_late = 0.0  # how much later than the soonest read the first one came, s
        self.proc = subprocess.Popen(
            ["parec", "-d", f"{sink}.monitor", "--format=float32le", f"--rate={RATE}",
             "--channels=2", "--raw", "--latency-msec=10"], env=server.env(),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        pending, block = b"", array.array("f")
        read = 0
        while data := self.proc.stdout.read1(65536):
            # Each read's last frame was heard before it came, so the read least delayed places
            # frame 0 best: the first alone may come late (a busy machine, parec starting).
            read += len(data)
            placed = time.monotonic() - read / 8 / RATE
            if self.started is None:
                first = self.started = placed
            self.started = min(self.started, placed)
            self.first_late = first - self.started
            pending += data
            whole = len(pending) - len(pending) % 8
            frames = array.array("f")
            frames.frombytes(pending[:whole])
            pending = pending[whole:]
            block.extend(frames[0::2])
            peaks = array.array("f", (max(map(abs, block[at:at + self.BLOCK]))
                                      for at in range(0, len(block) - self.BLOCK + 1, self.BLOCK)))
            with self.lock:
                if self.keep_samples:
                    self.samples.extend(frames[0::2])
                self.peaks.extend(peaks)
                self.frames += len(frames) // 2
            del block[:len(peaks) * self.BLOCK]

    def heard_between(self, since, until, threshold=QUIET):
        """Whether a block louder than threshold was heard between the two times."""
        if self.started is None:
            return False
        first = max(0, int((since - self.started) * 100))
        last = int((until - self.started) * 100)
        with self.lock:
            return any(peak > threshold for peak in self.peaks[first:max(first, last)])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.thread.join(5)

    def now_frame(self):
        with self.lock:
            return self.frames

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

    def gaps(self, since, until=None, shortest=0.02):
        """(monotonic s, length s) of each silence of at least shortest seconds between two sounds
        heard from `since` on."""
        with self.lock:
            samples = self.samples[:]
        until_frame = None if until is None else self.frame_at(until)
        return [(self.started + start, length) for start, length in
                gaps(samples, self.frame_at(since), until_frame, shortest, channels=1)]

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


def read_recording(path):
    """The float stereo samples of a recording, interleaved."""
    with open(path, "rb") as f:
        data = f.read()
    samples = array.array("f")
    samples.frombytes(data[: len(data) - len(data) % 8])
    return samples


def first_sound(samples, threshold=QUIET):
    """The first frame with a sample louder than threshold, or None."""
    for i in range(0, len(samples) - 1, 2):
        if abs(samples[i]) > threshold or abs(samples[i + 1]) > threshold:
            return i // 2
    return None


def first_audible_second(path):
    frame = first_sound(read_recording(path), AUDIBLE)
    return None if frame is None else frame / RATE


def gaps(samples, since_frame=0, until_frame=None, shortest=0.02, channels=2):
    """(start s, length s) of each silence of at least shortest seconds between two sounds of the
    interleaved samples, counted from since_frame (seconds are from the recording's start)."""
    found, run_start, heard = [], None, False
    frames = len(samples) // channels
    until = frames if until_frame is None else min(until_frame, frames)
    for frame in range(since_frame, until):
        at = channels * frame
        if any(abs(samples[at + c]) > QUIET for c in range(channels)):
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
