#!/usr/bin/python3
"""Benchmark: every fault we know of on one seeded schedule, our window beside mpv and Goodvibes,
all three playing the same local Icecast2 at once, each behind a proxy of its own and into a
PulseAudio of its own (two null sinks, both kept awake and heard live). The faults, one after
another with calm between them, each on every player at once:

  drop       every open connection is reset; new ones are taken at once
  stall      nothing passes for 3-10 s
  slow       the server's bytes pass at 0.5-0.9 x the stream's rate for 20-30 s
  sink       the sink played into goes for 5 s (the server moves the stream to the other one)
  restart    the sound server ends and is back 1-3 s later
  outage     the network is gone (connections silent for good, new ones refused) for 20 s up to
             a tenth of the run (two minutes at most)
  freeze     the player's processes stand still for 10-25 s while its connection dies

Per player it prints:
  audible    the share of the audio the faults allow that was heard: a stall, a sound server's
             or the network's outage, a freeze, and the 2 s after each allow nothing; a link at
             f x allows f of its time; the 2.5 s after a sink appears are left out of every
             figure (a new null sink renders its first block of up to 2 s at once, which no
             recorder can place in time)
  gaps       silences of 0.3 s or more in the time the faults allow, and the longest of them
  unsaid     seconds of those silences while the player said it plays, with no sign of
             buffering or reconnecting (window, MPRIS and status line; mpv's idle and cache
             state; Goodvibes' playing state)
  back       seconds from the end of each outage, restart and freeze to sound

Prints a table per seed as it ends; not a test. Uses port 8000, our window's stream port.

    scripts/setup.sh --bench && bench/bench_chaos.py [--minutes 6] [--seeds 1 2] [--busy]
"""
import argparse
import os
import random
import shutil
import signal
import sys
import threading
import time

import measure
from measure import BUSY_TEXT, BusyLoad, bench_session, scratch_folder

from fault_proxy import FaultProxy
from icecast_station import IcecastStation, free_port, port_taken
from players import Goodvibes, Mpv, OurWindow
from sound_server import LiveRecording, SoundServer
from window_driver import Desktop

BITRATE = 128
BYTES_PER_SECOND = BITRATE * 1000 / 8
STEP = 0.1           # seconds of each window of the timelines
SHORTEST_GAP = 0.3
AFTER_FAULT = 2.0    # after an outage of any kind, nothing is allowed yet
AFTER_SINK = 2.5     # a sink just made: left out of every figure
SINKS = ("speakers", "other")
STREAM_PORT = 8000


class Rig:
    """One player with its sound server, its two sinks and what they heard, and its proxy."""

    def __init__(self, player, sound, proxy, url):
        self.player, self.sound, self.proxy, self.url = player, sound, proxy, url
        self.ears = []      # every recording made, over the run
        self.awake = {}     # sink: its stream of silence
        self.said = []      # (monotonic s, says it plays: True, False or None)
        self.frozen = False
        self.playing_on = SINKS[0]

    def add_sink(self, sink, make=True):
        """The sink, kept awake and heard from now on; made first unless the caller says the
        sound server has it already (the one it starts with)."""
        if make:
            self.sound.add_sink(sink)
        self.awake[sink] = self.sound.keep_awake(sink)
        self.ears.append(LiveRecording(self.sound, sink, samples=False))

    def move_sink(self):
        """The sink played into goes; the sound server moves the stream to the other."""
        gone = self.playing_on
        self.sound.remove_module(self.sound.sink_module(gone))
        measure.stop_process(self.awake.pop(gone))
        self.playing_on = SINKS[1] if gone == SINKS[0] else SINKS[0]
        return gone

    def start_sound(self):
        self.sound.start()
        for sink in SINKS:
            self.add_sink(sink, make=sink != self.sound.sink)
        self.playing_on = SINKS[0]

    def stop_sound(self, sig=signal.SIGTERM):
        for silence in self.awake.values():
            measure.stop_process(silence)
        self.awake = {}
        self.sound.stop(sig)

    def close(self):
        self.player.quit()
        for ear in self.ears:
            ear.stop()
        self.stop_sound(signal.SIGKILL)
        self.proxy.close()


class Schedule:
    """The faults, seeded: (start offset s, kind, seconds, detail)."""

    def __init__(self, seed, minutes):
        rng = random.Random(seed)
        longest_outage = min(120, max(20, minutes * 60 / 10))
        kinds = ["drop", "stall", "slow", "sink", "restart", "outage", "freeze"]
        self.faults, at, total = [], 30.0, minutes * 60
        while True:
            kind = kinds[len(self.faults) % len(kinds)] if len(self.faults) < len(kinds) \
                else rng.choice(kinds)
            seconds, detail = {
                "drop": (0, None),
                "stall": (rng.uniform(3, 10), None),
                "slow": (rng.uniform(20, 30), rng.uniform(0.5, 0.9)),
                "sink": (5, None),
                "restart": (rng.uniform(1, 3), None),
                "outage": (rng.uniform(20, longest_outage), None),
                "freeze": (rng.uniform(10, 25), None),
            }[kind]
            if at + seconds + 20 > total:
                break
            self.faults.append((at, kind, seconds, detail))
            at += seconds + rng.uniform(20, 40)


class Timeline:
    """Windows of STEP seconds from the run's start: what each allows and leaves out."""

    def __init__(self, start, seconds):
        self.start = start
        self.count = int(seconds / STEP)
        self.allowed = [1.0] * self.count  # the share of audio each window allows
        self.left_out = [False] * self.count
        self.returns = []                  # (kind, monotonic s the fault ended)

    def index(self, when):
        return int((when - self.start) / STEP)

    def mark(self, since, until, allowed=None, left_out=False):
        for i in range(max(0, self.index(since)), min(self.count, self.index(until) + 1)):
            if allowed is not None:
                self.allowed[i] = min(self.allowed[i], allowed)
            self.left_out[i] = self.left_out[i] or left_out


def apply(kind, seconds, detail, rigs, timeline):
    """Plays one fault on every rig; returns once it is over."""
    begun = time.monotonic()
    if kind == "drop":
        for rig in rigs:
            rig.proxy.drop()
        timeline.mark(begun, begun + AFTER_FAULT, allowed=0)
        return
    if kind == "stall":
        for rig in rigs:
            rig.proxy.stall(seconds)
        time.sleep(seconds)
    elif kind == "slow":
        for rig in rigs:
            rig.proxy.slow(detail * BYTES_PER_SECOND)
        time.sleep(seconds)
        for rig in rigs:
            rig.proxy.slow(None)
        timeline.mark(begun, begun + seconds, allowed=detail)
        return
    elif kind == "sink":
        gone = [rig.move_sink() for rig in rigs]
        time.sleep(seconds)
        for rig, sink in zip(rigs, gone):
            rig.add_sink(sink)
        back = time.monotonic()
        timeline.mark(back, back + AFTER_SINK, left_out=True)
        return
    elif kind == "restart":
        for rig in rigs:
            rig.stop_sound()
        time.sleep(seconds)
        for rig in rigs:
            rig.start_sound()
        back = time.monotonic()
        timeline.mark(begun, back + AFTER_FAULT, allowed=0)
        timeline.mark(back, back + AFTER_SINK, left_out=True)
        timeline.returns.append((kind, back))
        return
    elif kind == "outage":
        for rig in rigs:
            rig.proxy.cut()
        time.sleep(seconds)
        for rig in rigs:
            rig.proxy.restore()
    elif kind == "freeze":
        for rig in rigs:
            rig.frozen = True
            rig.player.freeze(True)
            rig.proxy.cut()
        time.sleep(seconds)
        for rig in rigs:
            rig.proxy.restore()
            rig.player.freeze(False)
            rig.frozen = False
    back = time.monotonic()
    timeline.mark(begun, back + AFTER_FAULT, allowed=0)
    if kind != "stall":
        timeline.returns.append((kind, back))


def watch(rigs, stop):
    """Asks every player twice a second whether it says it plays."""
    while not stop.wait(0.5):
        for rig in rigs:
            if rig.frozen:
                rig.said.append((time.monotonic(), None))
                continue
            try:
                said = rig.player.says_playing()
            except Exception:  # a player between states may not answer
                said = None
            rig.said.append((time.monotonic(), said))


def audible_windows(rig, timeline):
    """For each window: whether any of the rig's recordings heard sound in it."""
    heard = [False] * timeline.count
    for i in range(timeline.count):
        since = timeline.start + i * STEP
        heard[i] = any(ear.heard_between(since, since + STEP) for ear in rig.ears)
    return heard


def said_windows(rig, timeline):
    """For each window: what the player last said of it (True, False or None)."""
    said = [None] * timeline.count
    ordered = sorted(rig.said, key=lambda entry: entry[0])
    ends = [at for at, _ in ordered[1:]] + [ordered[-1][0] + 0.5 if ordered else 0]
    for (at, value), until in zip(ordered, ends):
        for i in range(max(0, timeline.index(at)), min(timeline.count, timeline.index(until))):
            said[i] = value
    # Samples come twice a second; where a player logs its status line's changes, their exact
    # times decide (a silence is not "said to play" for the half second before the next sample).
    if hasattr(rig.player, "says_playing_at"):
        changes = rig.player.status_changes()
        for i in range(timeline.count):
            if said[i] is not None:
                said[i] = rig.player.says_playing_at(timeline.start + (i + 0.5) * STEP, changes)
    return said


def describe_silence(first, end, said, changes, timeline):
    """Where a silence was and where its unexplained part lies: at its start (the notice came
    late), at its end (the notice went before the sound came) or within; with the status line's
    changes near it, in seconds from its start."""
    flags = [value is True for value in said[first:end]]
    head = next((n for n, flag in enumerate(flags) if not flag), len(flags))
    tail = next((n for n, flag in enumerate(reversed(flags)) if not flag), 0) if head < len(flags) \
        else 0
    text = (f"{first * STEP:.1f} s +{len(flags) * STEP:.1f} (said {sum(flags) * STEP:.1f}: "
            f"{head * STEP:.1f} at its start, {tail * STEP:.1f} at its end)")
    since, until = timeline.start + first * STEP, timeline.start + end * STEP
    near = [f"{at - since:+.2f} {line!r}" for at, line in changes if since - 1 <= at <= until + 1]
    return text + (f" [{'; '.join(near)}]" if near else "")


def figures(rig, timeline):
    heard = audible_windows(rig, timeline)
    said = said_windows(rig, timeline)
    counted = [not out for out in timeline.left_out]
    allowed = sum(a for a, c in zip(timeline.allowed, counted) if c) * STEP
    audible = sum(1 for h, a, c in zip(heard, timeline.allowed, counted) if h and a > 0 and c) \
        * STEP
    # Silences in the time the faults allow, and the part of each said to be playing.
    gaps, unsaid, run, where = [], 0.0, 0, []
    changes = rig.player.status_changes() if hasattr(rig.player, "status_changes") else []
    for i in range(timeline.count + 1):
        silent = i < timeline.count and not heard[i] and timeline.allowed[i] > 0 and counted[i]
        if silent:
            run += 1
            continue
        if run * STEP >= SHORTEST_GAP:
            gaps.append(run * STEP)
            unsaid += sum(1 for value in said[i - run:i] if value is True) * STEP
            where.append(describe_silence(i - run, i, said, changes, timeline))
        run = 0
    late = ", ".join(f"{ear.first_late:.2f}" for ear in rig.ears)
    print(f"{rig.player.name}: its recordings' first reads came late by (s) {late}; silences at"
          "\n  " + "\n  ".join(where), file=sys.stderr, flush=True)
    back = []
    for kind, ended in timeline.returns:
        i = timeline.index(ended)
        later = next((j for j in range(max(0, i), timeline.count) if heard[j]), None)
        back.append(None if later is None else max(0.0, (later - i) * STEP))
    return {"audible": audible / allowed if allowed else 0.0, "gaps": gaps, "unsaid": unsaid,
            "back": back}


def run_seed(seed, args, station, desktop, scratch):
    schedule = Schedule(seed, args.minutes)
    rigs = []
    build = os.path.abspath(args.build)
    for name in ("window", "mpv", "goodvibes"):
        folder = os.path.join(scratch, f"{name}-{seed}")
        os.makedirs(folder, mode=0o755, exist_ok=True)
        pulse = os.path.join(folder, "pulse")
        os.makedirs(pulse, mode=0o700, exist_ok=True)
        sound = SoundServer(pulse, sink=SINKS[0], awake=True)
        if name == "window":
            proxy = FaultProxy(("127.0.0.1", station.port), port=STREAM_PORT)
            player = OurWindow(os.path.join(build, "bin", "Radio_Zelvorna"), sound, folder)
            url = None
        else:
            proxy = FaultProxy(("127.0.0.1", station.port))
            player = (Mpv if name == "mpv" else Goodvibes)(sound, folder, desktop)
            url = f"http://127.0.0.1:{proxy.port}{station.mount}"
        if player.available():
            rigs.append(Rig(player, sound, proxy, url))
        else:
            proxy.close()
    for rig in rigs:
        rig.start_sound()
    stop = threading.Event()
    try:
        for rig in rigs:
            rig.player.start(rig.url)
        time.sleep(15)  # every player past its start
        start = time.monotonic()
        timeline = Timeline(start, args.minutes * 60)
        watcher = threading.Thread(target=watch, args=(rigs, stop), daemon=True)
        watcher.start()
        for at, kind, seconds, detail in schedule.faults:
            time.sleep(max(0.0, start + at - time.monotonic()))
            print(f"seed {seed}: {kind} at {at:.0f} s for {seconds:.0f} s", file=sys.stderr,
                  flush=True)
            apply(kind, seconds, detail, rigs, timeline)
        time.sleep(max(0.0, start + args.minutes * 60 - time.monotonic()))
        stop.set()
        watcher.join(5)
        return schedule, [(rig.player.name, figures(rig, timeline)) for rig in rigs]
    finally:
        stop.set()
        for rig in rigs:
            rig.close()


def print_table(seed, schedule, rows, args):
    load = "busy: " + BUSY_TEXT if args.busy else "quiet"
    kinds = ", ".join(f"{kind} {seconds:.0f} s" if seconds else kind
                      for _, kind, seconds, _ in schedule.faults)
    print(f"\nseed {seed}, {args.minutes:g} min, {load}; faults: {kinds}\n")
    print("| player | audible of what the faults allow | gaps of 0.3 s or more | longest "
          "silence (s) | silent while saying it plays (s) | back after each outage (s) |")
    print("|---|---|---|---|---|---|")
    for name, f in rows:
        back = ", ".join("never" if b is None else f"{b:.1f}" for b in f["back"])
        print(f"| {name} | {f['audible'] * 100:.2f} % | {len(f['gaps'])} | "
              f"{max(f['gaps'] or [0.0]):.1f} | {f['unsaid']:.1f} | {back} |", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=measure.BUILD)
    ap.add_argument("--minutes", type=float, default=6, help="6 to 60")
    ap.add_argument("--seeds", type=int, nargs="+", default=[1])
    ap.add_argument("--busy", action="store_true", help="the same load beside every player")
    args = ap.parse_args()
    bench_session(("pulseaudio", "parec", "Xvfb", "mpv", "playerctl"))
    if port_taken(STREAM_PORT):
        sys.exit(f"port {STREAM_PORT} is taken: our window plays from it")
    scratch = scratch_folder("zelvorna-chaos-")
    try:
        with IcecastStation(port=free_port(), tls=True, bitrate=BITRATE,
                            workdir=os.path.join(scratch, "icecast")) as station, \
                Desktop() as desktop, BusyLoad(args.busy):
            for seed in args.seeds:
                # Each seed's table as soon as it is played: an hour's run is not lost to the next.
                print_table(seed, *run_seed(seed, args, station, desktop, scratch), args)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
