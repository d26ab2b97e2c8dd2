#!/usr/bin/python3
"""Benchmark: the audio lost over a long listen, our window beside mpv, both playing the demo
station at once, each into a PulseAudio null sink of its own (both kept awake), the two monitors
recorded. For each player it prints the silences of 20 ms or more after its first sound, their
count and their sum; with --busy the same load runs beside both (script_helpers.BUSY_COMMAND).
The stream's own audio is the same for both, so what one loses and the other does not is the
player's: the demo track's loop join is itself a silence of about 45 ms every 40 s (the MP3
encoder's padding), counted apart.

    scripts/setup.sh --bench && scripts/bench_longplay.py [--minutes 20] [--busy]

Prints a table; not a test. Uses ports 8000 and 8080 (the demo station)."""
import argparse
import os
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))

import demo_station  # noqa: E402
from bench_faults import RATE, first_sound, gaps, recording  # noqa: E402
from bench_window import STREAM, OurWindow, SoundServer  # noqa: E402
from icecast_station import TRACK_SECONDS  # noqa: E402
from script_helpers import BUSY_TEXT, BusyLoad, bench_session, scratch_folder  # noqa: E402
from window_driver import Desktop, stop_process  # noqa: E402

SECOND_SINK = "second"


def second_sink(sound):
    """A second null sink beside the sound server's speakers, kept awake the same way."""
    env = dict(os.environ, **sound.env())
    subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={SECOND_SINK}",
                    "rate=44100", "channels=2"], env=env, capture_output=True, check=True)
    return subprocess.Popen(
        ["pacat", "--playback", "-d", SECOND_SINK, "--raw", "--format=float32le",
         "--rate=44100", "--channels=2", "--latency-msec=10", "/dev/zero"], env=env,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def record(sound, sink, path):
    return subprocess.Popen(
        ["parec", "-d", f"{sink}.monitor", "--format=float32le", "--rate=44100", "--channels=2",
         "--latency-msec=20", path], env=dict(os.environ, **sound.env()))


def lost(path, seconds):
    """(gaps, seconds of silence in them) from the first sound on, over the listen."""
    samples = recording(path)
    start = first_sound(samples)
    if start is None:
        return None
    found = gaps(samples, start, start + int(seconds * RATE))
    return len(found), sum(length for _, length in found)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--minutes", type=float, default=20)
    ap.add_argument("--busy", action="store_true", help="the same load beside both players")
    args = ap.parse_args()
    bench_session(("pulseaudio", "parec", "Xvfb", "mpv"))
    seconds = args.minutes * 60
    scratch = scratch_folder("zelvorna-longplay-")
    station = demo_station.launch(os.path.join(scratch, "station"),
                                  os.path.join(scratch, "station.log"))
    sound = SoundServer(scratch)
    awake = second_sink(sound)
    ours_heard = os.path.join(scratch, "ours.pcm")
    mpv_heard = os.path.join(scratch, "mpv.pcm")
    recorders = [record(sound, "speakers", ours_heard), record(sound, SECOND_SINK, mpv_heard)]
    mpv = None
    try:
        with Desktop() as desktop, BusyLoad(args.busy):
            window = OurWindow(os.path.join(os.path.abspath(args.build), "bin", "Radio_Zelvorna"),
                               desktop, sound, scratch)
            window.launch()
            window.ready()
            window.press_play()
            mpv = subprocess.Popen(
                ["mpv", "--no-config", "--no-video", "--no-terminal", "--ao=pulse",
                 f"--audio-device=pulse/{SECOND_SINK}", STREAM],
                env=dict(os.environ, **sound.env()), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            time.sleep(seconds + 10)  # both past their start, whatever it took
            window.quit()
            stop_process(mpv)
    finally:
        if mpv:
            stop_process(mpv)
        for recorder in recorders:
            stop_process(recorder)
        stop_process(awake)
        sound.stop()
        stop_process(station, 15)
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
