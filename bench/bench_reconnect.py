#!/usr/bin/python3
"""Benchmark: the silence a listener hears when the server drops the connection, for our engine
(zelvorna_play) beside Goodvibes, on one local Icecast2 and one PulseAudio null sink, in the same
run. Each run plays 8 s, then Icecast drops every listener (killclient), and what the sink heard
is searched for the longest silence after the drop. mpv is left out: it does not reconnect a
dropped live stream, it stops. Prints a table; not a test.

    bench/bench_reconnect.py [--runs 5]     (scripts/setup.sh --bench installs the peers)
"""
import argparse
import os
import shutil
import statistics
import sys
import time

import measure
from measure import bench_session, scratch_folder, sound_server_in

from icecast_station import IcecastStation, free_port
from players import EngineAlone, Goodvibes
from sound_server import LiveRecording
from window_driver import Desktop

PLAY_BEFORE_DROP = 8
LISTEN_AFTER_DROP = 14


def one_run(player, station, sound):
    heard = LiveRecording(sound)
    try:
        began = time.monotonic()
        player.start(station.url)
        if heard.wait_for_sound(began, 20) is None:
            return None
        time.sleep(PLAY_BEFORE_DROP)
        dropped_at = time.monotonic()
        if not station.drop_listeners():
            return None
        time.sleep(LISTEN_AFTER_DROP)
        until = time.monotonic()
        if heard.first_sound_after(until - 1) is None:
            return None  # silent at the end: the sound never came back
        return max([length for _, length in heard.gaps(dropped_at, until)] or [0.0])
    finally:
        player.quit()
        heard.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=measure.BUILD)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    bench_session(("pulseaudio", "parec"))
    scratch = scratch_folder("zelvorna-reconnect-")
    sound = sound_server_in(scratch)
    rows = []
    try:
        with IcecastStation(port=free_port(), workdir=os.path.join(scratch, "icecast")) as station, \
                Desktop() as desktop:
            time.sleep(2)
            binary = os.path.join(os.path.abspath(args.build), "bin", "zelvorna_play")
            engine = EngineAlone(binary, sound, scratch, desktop,
                                 seconds=PLAY_BEFORE_DROP + LISTEN_AFTER_DROP + 5)
            for player in (engine, Goodvibes(sound, scratch, desktop)):
                if not player.available():
                    rows.append((player.name, "not installed", ""))
                    continue
                gaps = [one_run(player, station, sound) for _ in range(args.runs)]
                print(f"{player.name}: {gaps}", file=sys.stderr, flush=True)
                back = [g for g in gaps if g is not None]
                median = f"{statistics.median(back) * 1000:.0f}" if back else "—"
                rows.append((player.name, median, f"{len(back)} of {len(gaps)}"))
    finally:
        sound.stop()
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"\nsilence heard after the server drops the listener, median of {args.runs} runs\n")
    print("| player | silence after a drop (ms) | runs with audio again |")
    print("|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print("| mpv --no-video | — | does not reconnect: playback stops |")


if __name__ == "__main__":
    main()
