#!/usr/bin/python3
"""Benchmark: what a listener hears when the desktop misbehaves, for our engine (zelvorna_play)
beside mpv and Goodvibes, on one local Icecast2 and one PulseAudio null sink, in the same run.

  sink removed          the sink being played into goes away and the sound server moves the
                        stream to the other one: seconds from the removal to sound there
  sound server restart  the sound server ends (SIGTERM) while playing and is back 3 s later:
                        seconds from its return to sound again ("never" if none within 12 s)
  slow link             the stream through a proxy at 0.75 x its bit rate for 40 s, then at full
                        speed: gaps of 20 ms or more while slow, the silence in them, and (ours
                        only, the one that says so) the longest silence not announced as a refill

Prints a table; not a test.

    scripts/bench_faults.py [--runs 1]     (scripts/setup.sh --bench installs the peers)
"""
import argparse
import array
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
from bench_reconnect import GoodvibesPlayer  # noqa: E402
from bench_window import SoundServer  # noqa: E402
from icecast_station import IcecastStation, free_port  # noqa: E402
from script_helpers import bench_session, scratch_folder  # noqa: E402
from window_driver import Desktop, stop_process  # noqa: E402

RATE = 44100
BITRATE = 128
SLOW_SPEED = 0.75
SLOW_SECONDS = 40
QUIET = 0.01
SHORTEST_GAP = 0.02


def recording(path):
    with open(path, "rb") as f:
        data = f.read()
    samples = array.array("f")
    samples.frombytes(data[: len(data) - len(data) % 8])
    return samples


def first_sound(samples):
    for i in range(0, len(samples) - 1, 2):
        if abs(samples[i]) > QUIET or abs(samples[i + 1]) > QUIET:
            return i // 2
    return None


def gaps(samples, since_frame, until_frame):
    """(start s, length s) of each silence of SHORTEST_GAP or more between sounds."""
    found, run_start = [], None
    for frame in range(since_frame, min(until_frame, len(samples) // 2)):
        if abs(samples[2 * frame]) > QUIET or abs(samples[2 * frame + 1]) > QUIET:
            if run_start is not None and frame - run_start >= SHORTEST_GAP * RATE:
                found.append((run_start / RATE, (frame - run_start) / RATE))
            run_start = None
        elif run_start is None:
            run_start = frame
    return found


class Ours:
    name = "zelvorna (engine)"

    def __init__(self, binary, sound, scratch):
        self.binary, self.sound, self.scratch = binary, sound, scratch
        self.log = os.path.join(scratch, "zplay.log")

    def available(self):
        return os.access(self.binary, os.X_OK)

    def start(self, url):
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(
                [self.binary, url, "600"], env=dict(os.environ, SDL_AUDIODRIVER="pulseaudio",
                                                    **self.sound.env()),
                stdout=log, stderr=subprocess.STDOUT)

    def stop(self):
        stop_process(self.proc)

    def refills(self):
        """(start, end) monotonic seconds of each refill it announced, and its first sound."""
        windows, began, first = [], None, None
        with open(self.log) as log:
            for line in log:
                words = line.split()
                if words[:1] == ["first_audio_at"]:
                    first = float(words[1])
                elif words[:1] == ["stall"]:
                    if words[1] == "refilling" and began is None:
                        began = float(words[2])
                    elif words[1] != "refilling" and began is not None:
                        windows.append((began, float(words[2])))
                        began = None
        if began is not None:
            windows.append((began, float("inf")))
        return windows, first


class Mpv:
    name = "mpv"

    def __init__(self, sound):
        self.sound = sound

    def available(self):
        return shutil.which("mpv") is not None

    def start(self, url):
        self.proc = subprocess.Popen(
            ["mpv", "--no-config", "--no-video", "--no-terminal", "--ao=pulse", url],
            env=dict(os.environ, **self.sound.env()), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

    def stop(self):
        stop_process(self.proc)


class Goodvibes:
    name = "Goodvibes"

    def __init__(self, desktop, sound, scratch):
        self.desktop, self.sound, self.scratch = desktop, sound, scratch

    def available(self):
        return shutil.which("goodvibes") is not None

    def start(self, url):
        self.player = GoodvibesPlayer(self.desktop, self.sound, self.scratch, url)
        self.player.start()

    def stop(self):
        self.player.stop()


def record_until(sound, path, seconds):
    recorder = sound.record(path)
    time.sleep(seconds)
    stop_process(recorder)
    return recording(path)


class LiveListener:
    """Reads a sink's monitor as it plays and notes the monotonic time of the first sound after
    a moment it is told, to within parec's 5 ms of latency."""

    def __init__(self, sound, sink):
        self.proc = subprocess.Popen(
            ["parec", "-d", f"{sink}.monitor", "--format=float32le", "--rate=44100",
             "--channels=2", "--latency-msec=5"], env=dict(os.environ, **sound.env()),
            stdout=subprocess.PIPE)
        self.since, self.heard = None, None
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while True:
            data = self.proc.stdout.read(8 * 64)  # 64 frames: 1.5 ms
            if not data:
                return
            samples = array.array("f")
            samples.frombytes(data[: len(data) - len(data) % 4])
            if self.since is not None and self.heard is None and \
                    any(abs(v) > QUIET for v in samples):
                self.heard = time.monotonic()

    def heard_after(self, since, timeout):
        self.since = since
        deadline = time.monotonic() + timeout
        while self.heard is None and time.monotonic() < deadline:
            time.sleep(0.01)
        return None if self.heard is None else max(0.0, self.heard - since)

    def stop(self):
        stop_process(self.proc)


def sink_removed_run(player, station, sound, scratch):
    """The sink played into goes; the sound server moves the stream to the other, kept awake."""
    env = dict(os.environ, **sound.env())
    subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=other", "rate=44100",
                    "channels=2"], env=env, capture_output=True, check=True)
    awake = subprocess.Popen(
        ["pacat", "--playback", "-d", "other", "--raw", "--format=float32le", "--rate=44100",
         "--channels=2", "--latency-msec=10", "/dev/zero"], env=env,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    listener = LiveListener(sound, "other")
    player.start(station.url)
    try:
        heard = os.path.join(scratch, "heard.pcm")
        if first_sound(record_until(sound, heard, 6)) is None:
            return None
        modules = subprocess.run(["pactl", "list", "short", "modules"], env=env,
                                 capture_output=True, text=True).stdout
        speakers = next(line.split()[0] for line in modules.splitlines()
                        if "sink_name=speakers" in line)
        removed = time.monotonic()
        subprocess.run(["pactl", "unload-module", speakers], env=env, check=True)
        after = listener.heard_after(removed, 10)
        return "never" if after is None else after
    finally:
        player.stop()
        listener.stop()
        stop_process(awake)
        # The server as the other runs found it: one sink, the speakers, kept awake.
        stop_process(sound.awake)
        stop_process(sound.proc)
        sound.start()


def restart_run(player, station, sound, scratch):
    heard = os.path.join(scratch, "heard.pcm")
    player.start(station.url)
    try:
        before = record_until(sound, heard, 6)
        if first_sound(before) is None:
            return None
        stop_process(sound.awake)
        stop_process(sound.proc)  # SIGTERM, as on an update
        time.sleep(3)
        sound.start()
        return_frame = first_sound(record_until(sound, heard, 12))
        return "never" if return_frame is None else return_frame / RATE
    finally:
        player.stop()


def slow_run(player, station, sound, scratch):
    proxy = subprocess.Popen(
        [sys.executable, os.path.join(HERE, "throttle_proxy.py"), "--upstream",
         f"127.0.0.1:{station.url.split(':')[2].split('/')[0]}",
         "--rate", str(SLOW_SPEED * BITRATE * 1000 / 8), "--slow", str(SLOW_SECONDS)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = proxy.stdout.readline().split()[1]
    url = station.url.replace(station.url.split("/")[2], f"127.0.0.1:{port}")
    heard = os.path.join(scratch, "heard.pcm")
    recorder = sound.record(heard)
    try:
        player.start(url)
        time.sleep(SLOW_SECONDS + 5)
    finally:
        player.stop()
        stop_process(recorder)
        proxy.stdin.close()
        proxy.wait(10)
    samples = recording(heard)
    start = first_sound(samples)
    if start is None:
        return None
    found = gaps(samples, start, start + SLOW_SECONDS * RATE)
    unannounced = None
    if isinstance(player, Ours):
        windows, first = player.refills()
        if first is not None:
            shift = start / RATE - first  # the player's clock on the recording's time line
            unannounced = max(
                [length - sum(max(0.0, min(at + length, end + shift + 0.3) -
                                  max(at, begin + shift - 0.3)) for begin, end in windows)
                 for at, length in found] or [0.0])
    return len(found), sum(length for _, length in found), unannounced


def cell(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    if any(isinstance(v, str) for v in values):
        return ", ".join(v if isinstance(v, str) else fmt.format(v) for v in values)
    return fmt.format(statistics.median(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--only", help="measure only the players whose name contains this text")
    args = ap.parse_args()
    bench_session(("pulseaudio", "parec"))
    binary = os.path.join(os.path.abspath(args.build), "bin", "zelvorna_play")
    scratch = scratch_folder("zelvorna-faults-")
    sound = SoundServer(scratch)
    rows = []
    try:
        with IcecastStation(port=free_port(), bitrate=BITRATE,
                            workdir=os.path.join(scratch, "icecast")) as station, \
                Desktop() as desktop:
            time.sleep(2)
            for player in (Ours(binary, sound, scratch), Mpv(sound),
                           Goodvibes(desktop, sound, scratch)):
                if args.only and args.only not in player.name:
                    continue
                if not player.available():
                    rows.append((player.name, "not installed", "", "", "", ""))
                    continue
                removals = [sink_removed_run(player, station, sound, scratch)
                            for _ in range(args.runs)]
                restarts = [restart_run(player, station, sound, scratch)
                            for _ in range(args.runs)]
                slows = [slow_run(player, station, sound, scratch) for _ in range(args.runs)]
                print(f"{player.name}: sink removed {removals}, restart {restarts}, "
                      f"slow link {slows}", file=sys.stderr, flush=True)
                slows = [s for s in slows if s is not None]
                rows.append((player.name, cell(removals, "{:.2f}"), cell(restarts, "{:.2f}"),
                             cell([s[0] for s in slows], "{:.0f}"),
                             cell([s[1] for s in slows], "{:.1f}"),
                             cell([s[2] for s in slows], "{:.2f}")))
    finally:
        sound.stop()
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"\nfaults of the desktop, median of {args.runs} run(s)\n")
    print("| player | sound on the other sink after the default one was removed (s) "
          "| sound again after a sound server restart (s) | gaps on a 0.75x link, "
          f"{SLOW_SECONDS} s | silence in them (s) | longest silence not announced (s) |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
