#!/usr/bin/python3
"""Benchmark: the audio lost over a long listen, our window beside mpv, both playing the demo
station at once, each into a PulseAudio null sink of its own (both kept awake), the two monitors
recorded. For each player it prints the silences of 20 ms or more after its first sound, their
count and their sum; with --busy the same load runs beside both (measure.BUSY_COMMAND).
The stream's own audio is the same for both, so what one loses and the other does not is the
player's: the demo track's loop join is itself a silence of about 45 ms every 40 s (the MP3
encoder's padding), counted apart.

    scripts/setup.sh --bench && bench/bench_longplay.py [--minutes 20] [--busy]

Prints a table; not a test. Uses ports 8000 and 8080 (the demo station)."""
import argparse
import os
import shutil
import time

import measure
from measure import BUSY_TEXT, BusyLoad, bench_session, scratch_folder, sound_server_in

import demo_station
from icecast_station import TRACK_SECONDS
from players import Mpv, OurWindow
from sound_server import RATE, first_sound, gaps, read_recording
from window_driver import Desktop

STREAM = "http://127.0.0.1:8000/radiozelvorna"
SECOND_SINK = "second"


def lost(path, seconds):
    """(gaps, seconds of silence in them) from the first sound on, over the listen."""
    samples = read_recording(path)
    start = first_sound(samples)
    if start is None:
        return None
    found = gaps(samples, start, start + int(seconds * RATE))
    return len(found), sum(length for _, length in found)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=measure.BUILD)
    ap.add_argument("--minutes", type=float, default=20)
    ap.add_argument("--busy", action="store_true", help="the same load beside both players")
    args = ap.parse_args()
    bench_session(("pulseaudio", "parec", "Xvfb", "mpv"))
    seconds = args.minutes * 60
    scratch = scratch_folder("zelvorna-longplay-")
    station = demo_station.launch(os.path.join(scratch, "station"),
                                  os.path.join(scratch, "station.log"))
    sound = sound_server_in(scratch)
    sound.add_sink(SECOND_SINK)
    awake = sound.keep_awake(SECOND_SINK)
    ours_heard = os.path.join(scratch, "ours.pcm")
    mpv_heard = os.path.join(scratch, "mpv.pcm")
    recorders = [sound.record(ours_heard), sound.record(mpv_heard, SECOND_SINK)]
    players = []
    try:
        with Desktop() as desktop, BusyLoad(args.busy):
            window = OurWindow(os.path.join(os.path.abspath(args.build), "bin", "Radio_Zelvorna"),
                               sound, scratch, desktop)
            mpv = Mpv(sound, scratch, desktop, sink=SECOND_SINK)
            players = [window, mpv]
            window.start()
            mpv.start(STREAM)
            time.sleep(seconds + 10)  # both past their start, whatever it took
    finally:
        for player in players:
            player.quit()
        for recorder in recorders:
            measure.stop_process(recorder)
        measure.stop_process(awake)
        sound.stop()
        measure.stop_process(station, 15)
    rows = [("Radio_Zelvorna (window)", lost(ours_heard, seconds)),
            ("mpv --no-video", lost(mpv_heard, seconds))]
    shutil.rmtree(scratch, ignore_errors=True)

    load = "busy: " + BUSY_TEXT if args.busy else "quiet"
    print(f"\n{args.minutes:g} min of the demo stream, both players at once, {load}; the "
          f"stream's own loop joins: about {int(seconds // TRACK_SECONDS)} gaps of 45 ms\n")
    print("| player | gaps of 20 ms or more | silence in them (s) |")
    print("|---|---|---|")
    for name, figures in rows:
        cells = ("no sound", "") if figures is None else (f"{figures[0]}", f"{figures[1]:.2f}")
        print(f"| {name} | {cells[0]} | {cells[1]} |")


if __name__ == "__main__":
    main()
