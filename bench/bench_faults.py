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

    bench/bench_faults.py [--runs 1]     (scripts/setup.sh --bench installs the peers)
"""
import argparse
import os
import shutil
import statistics
import sys
import threading
import time

import measure
from measure import bench_session, scratch_folder, sound_server_in

from fault_proxy import FaultProxy
from icecast_station import IcecastStation, free_port
from players import EngineAlone, Goodvibes, Mpv
from sound_server import LiveRecording
from window_driver import Desktop

BITRATE = 128
SLOW_SPEED = 0.75
SLOW_SECONDS = 40
OTHER_SINK = "other"


def sink_removed_run(player, station, sound):
    """The sink played into goes; the sound server moves the stream to the other, kept awake."""
    sound.add_sink(OTHER_SINK)
    awake = sound.keep_awake(OTHER_SINK)
    heard_there = LiveRecording(sound, OTHER_SINK)
    heard_here = LiveRecording(sound)
    player.start(station.url)
    try:
        if heard_here.wait_for_sound(time.monotonic() - 1, 6) is None:
            return None
        time.sleep(3)
        removed = time.monotonic()
        sound.remove_module(sound.sink_module())
        back = heard_there.wait_for_sound(removed, 10)
        return "never" if back is None else back - removed
    finally:
        player.quit()
        heard_here.stop()
        heard_there.stop()
        measure.stop_process(awake)
        # The server as the other runs found it: one sink, kept awake.
        sound.stop()
        sound.start()


def restart_run(player, station, sound):
    player.start(station.url)
    try:
        heard = LiveRecording(sound)
        sound_before = heard.wait_for_sound(time.monotonic() - 1, 6)
        heard.stop()
        if sound_before is None:
            return None
        time.sleep(3)
        sound.stop()  # SIGTERM, as on an update
        time.sleep(3)
        sound.start()
        returned = time.monotonic()
        heard = LiveRecording(sound)
        back = heard.wait_for_sound(returned, 12)
        heard.stop()
        return "never" if back is None else back - returned
    finally:
        player.quit()


def slow_run(player, station, sound):
    proxy = FaultProxy(("127.0.0.1", station.port))
    proxy.slow(SLOW_SPEED * BITRATE * 1000 / 8)
    fast_again = threading.Timer(SLOW_SECONDS, proxy.slow, (None,))
    heard = LiveRecording(sound)
    began = time.monotonic()
    fast_again.start()
    try:
        player.start(station.url.replace(f":{station.port}/", f":{proxy.port}/"))
        time.sleep(SLOW_SECONDS + 5)
    finally:
        fast_again.cancel()
        player.quit()
        heard.stop()
        proxy.close()
    first = heard.first_sound_after(began)
    if first is None:
        return None
    found = heard.gaps(first, first + SLOW_SECONDS)
    unannounced = None
    if isinstance(player, EngineAlone):
        windows = player.refills()
        unannounced = max(
            [length - sum(max(0.0, min(at + length, end + 0.3) - max(at, begin - 0.3))
                          for begin, end in windows)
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
    ap.add_argument("--build", default=measure.BUILD)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--only", help="measure only the players whose name contains this text")
    args = ap.parse_args()
    bench_session(("pulseaudio", "parec"))
    scratch = scratch_folder("zelvorna-faults-")
    sound = sound_server_in(scratch)
    rows = []
    try:
        with IcecastStation(port=free_port(), bitrate=BITRATE,
                            workdir=os.path.join(scratch, "icecast")) as station, \
                Desktop() as desktop:
            time.sleep(2)
            binary = os.path.join(os.path.abspath(args.build), "bin", "zelvorna_play")
            for player in (EngineAlone(binary, sound, scratch, desktop), Mpv(sound, scratch, desktop),
                           Goodvibes(sound, scratch, desktop)):
                if args.only and args.only not in player.name:
                    continue
                if not player.available():
                    rows.append((player.name, "not installed", "", "", "", ""))
                    continue
                removals = [sink_removed_run(player, station, sound) for _ in range(args.runs)]
                restarts = [restart_run(player, station, sound) for _ in range(args.runs)]
                slows = [slow_run(player, station, sound) for _ in range(args.runs)]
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
