#!/usr/bin/python3
"""Playback figures of the whole application against the players people use instead, on the
demo station's stream, each player driven the way a listener drives it:

  window shown      start of the process to its window mapped on the X display (ms)
  first audio       play press to the first audible sample at the sound server (ms)
  CPU / 60 s        CPU seconds of the player and its helpers over 60 s of playback, with its
                    window shown, then with it unmapped (as when minimised)
  wake-ups / s      context switches a second of all the player's threads (each sleep and wake
                    of a thread is one), window shown and then hidden
  RSS, PSS playing  memory of the player's processes after each of those minutes (MB); PSS
                    shares out the pages the processes share with others

Every player plays into the same sound server: a PulseAudio null sink whose monitor is recorded,
so "first audio" is what a listener would hear, measured the same way for all. For our window the
steps from press to sound are printed too, from the timing marks it writes with ZELVORNA_TIMING. Our window gets
a mouse click on its play button through the X server (the button found through the accessibility
bus beforehand); mpv (idle, --no-video) gets a `loadfile` on its IPC
socket; Goodvibes gets `goodvibes-client play`, which includes that client's own start-up.
The engine alone (zelvorna_play, no window) is the floor for CPU: its "press" is its start.

Medians of --runs runs. Run it on a quiet machine; with --busy it measures once more with the
same load beside every player (measure.BUSY_COMMAND) and prints a table for each:
    scripts/setup.sh --bench && bench/bench_window.py [--build build] [--busy]
Uses ports 8000 and 8080 (the demo station)."""
import argparse
import os
import shutil
import statistics
import sys
import time

import measure
from measure import (BusyLoad, bench_session, cpu_seconds, loads, pss_mb, rss_mb, scratch_folder,
                     sound_server_in, wakeups_per_second)

import demo_station
from players import EngineAlone, Goodvibes, Mpv, OurWindow, wait_until
from sound_server import LiveRecording
from window_driver import Desktop

STREAM = "http://127.0.0.1:8000/radiozelvorna"
# What our window plays: the https address first, the demo station's certificate trusted.
TLS_STREAM = "https://localhost:8000/radiozelvorna"
HEARD_STEP = "sound server: first audible sample"


class MpvTls(Mpv):
    """mpv on the address our window plays: the same TLS relay and Icecast port (mpv does not
    verify certificates unless told to)."""

    name = "mpv --no-video, https"
    stream = TLS_STREAM


def steps_after(marks, pressed_ms):
    """The first time each step was marked after the press, in ms after it."""
    steps = {}
    for ms, step in marks:
        if ms >= pressed_ms - 50 and step not in steps:  # the press mark itself may come first
            steps[step] = ms - pressed_ms
    return steps


def playing_figures(player, seconds):
    """(CPU s per 60 s, wake-ups a second, RSS MB, PSS MB) over the next seconds of playback."""
    pids = player.pids()
    before = cpu_seconds(pids)
    wakeups, _ = wakeups_per_second(pids, seconds)
    pids = player.pids()
    return (cpu_seconds(pids) - before) * 60 / seconds, wakeups, rss_mb(pids), pss_mb(pids)


def one_run(player, play_seconds):
    """Figures of one start-play-quit cycle: (window ms, first audio ms, figures while playing
    shown, figures while playing hidden, {step: ms after the press})."""
    started = time.monotonic()
    player.launch()
    shown = window = None
    if player.window_title():
        # Kept: a player may put the title it plays into its window's title.
        window = wait_until(lambda: player.desktop.find_window(player.window_title()), 20,
                            interval=0.002, what=f"{player.name}'s window")
        shown = (time.monotonic() - started) * 1000
    player.ready()
    heard = LiveRecording(player.sound)
    try:
        time.sleep(0.5)  # the recorder's stream is running before the press
        pressed = time.monotonic()
        player.press_play()
        sound = heard.wait_for_sound(pressed, 30)
        if sound is None:
            raise TimeoutError(f"no first audio from {player.name}")
        first = (sound - pressed) * 1000
        shown_figures = hidden_figures = (None,) * 4
        if play_seconds:
            time.sleep(2)  # past the start-up burst
            shown_figures = playing_figures(player, play_seconds)
            if window:
                player.desktop.hide_window(window)
            time.sleep(1)
            hidden_figures = playing_figures(player, play_seconds)
    finally:
        heard.stop()
        player.quit()
    steps = steps_after(player.timing_marks(), pressed * 1000)
    if steps:
        steps[HEARD_STEP] = first
    return shown, first, shown_figures, hidden_figures, steps


def median_text(values, unit_format):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    return unit_format.format(statistics.median(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=measure.BUILD)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--play-seconds", type=int, default=60,
                    help="playback measured for CPU and memory in each run (0: skip)")
    ap.add_argument("--only", help="measure only the players whose name contains this text")
    ap.add_argument("--busy", action="store_true",
                    help="measure again with the same load beside every player")
    args = ap.parse_args()
    bench_session(("pulseaudio", "parec", "Xvfb"))

    scratch = scratch_folder("zelvorna-bench-")
    station = demo_station.launch(os.path.join(scratch, "station"),
                                  os.path.join(scratch, "station.log"))
    sound = sound_server_in(scratch)
    try:
        with Desktop() as desktop:
            build = os.path.abspath(args.build)
            players = [OurWindow(os.path.join(build, "bin", "Radio_Zelvorna"), sound, scratch,
                                 desktop),
                       EngineAlone(os.path.join(build, "bin", "zelvorna_play"), sound, scratch,
                                   desktop),
                       Mpv(sound, scratch, desktop), MpvTls(sound, scratch, desktop),
                       Goodvibes(sound, scratch, desktop)]
            for player in players:
                player.stream = player.stream or STREAM
            players = [p for p in players if not args.only or args.only in p.name]
            tables = []
            for load, busy in loads(args.busy):
                with BusyLoad(busy):
                    tables.append((load, *measure_players(players, args)))
    finally:
        sound.stop()
        measure.stop_process(station, 15)
        shutil.rmtree(scratch, ignore_errors=True)
    for load, rows, breakdown in tables:
        print_tables(load, rows, breakdown, args.runs)


def measure_players(players, args):
    """(rows of the players' medians, our press-to-sound steps) under the load running now."""
    rows = []
    breakdown = []
    for player in players:
        if not player.available():
            rows.append((player.name, "not installed", *[""] * 8))
            continue
        results = [one_run(player, args.play_seconds) for _ in range(args.runs)]
        shown = list(zip(*[r[2] for r in results]))
        hidden = list(zip(*[r[3] for r in results]))
        rows.append((player.name, median_text([r[0] for r in results], "{:.0f}"),
                     median_text([r[1] for r in results], "{:.0f}"),
                     median_text(shown[0], "{:.2f}"), median_text(hidden[0], "{:.2f}"),
                     median_text(shown[1], "{:.0f}"), median_text(hidden[1], "{:.0f}"),
                     median_text(shown[2], "{:.0f}"),
                     median_text(shown[3], "{:.1f}"), median_text(hidden[3], "{:.1f}")))
        print(f"{player.name}: {results}", file=sys.stderr, flush=True)
        if any(r[4] for r in results):
            breakdown = step_medians([r[4] for r in results])
    return rows, breakdown


def print_tables(load, rows, breakdown, runs):
    print(f"\n{load}: median of {runs} runs, demo stream {STREAM} (our window: {TLS_STREAM}), "
          "Xvfb, PulseAudio null sink\n")
    print("| player | window shown (ms) | first audio after play (ms) | CPU s / 60 s shown "
          "| hidden | wake-ups / s shown | hidden | RSS playing (MB) | PSS shown (MB) "
          "| hidden |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    if breakdown:
        print(f"\nRadio_Zelvorna, {load}, play press to first audible sample, median of {runs} "
              "runs\n")
        print("| step | ms after the press | ms since the step before |")
        print("|---|---|---|")
        before = 0.0
        for step, ms in breakdown:
            print(f"| {step} | {ms:.0f} | {ms - before:.0f} |")
            before = ms


def step_medians(runs):
    """(step, median ms) in the order the steps happen; steps seen in some runs only are kept."""
    names = {step for steps in runs for step in steps}
    medians = [(step, statistics.median(s[step] for s in runs if step in s)) for step in names]
    return sorted(medians, key=lambda item: item[1])


if __name__ == "__main__":
    main()
