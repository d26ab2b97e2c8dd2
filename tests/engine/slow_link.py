#!/usr/bin/python3
"""The engine on a link slower than the stream: the loopback stream through a throttling proxy,
the engine alone (zelvorna_play) playing into a PulseAudio daemon of the test's own, and what
reaches the sink recorded from its monitor. A player that plays whatever trickles in stutters
all through the slow stretch; ours pauses to refill, says so, never for longer than the refill's
two seconds, and plays through once the link is fast again.

Usage (the CTest entry runs it so): slow_link.py --build DIR --cache DIR"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
from sound_server import run_tests, SoundServer, first_audible_second, gaps

STREAM_BYTES_PER_SECOND = 16000  # the test station's 128 kbit/s
SLOW_SECONDS = 20
PLAY_SECONDS = 32
# How far the player's marks may be from what the sink heard once both clocks are set by the first
# sound: the dispatcher's turn and the sink's latency.
CLOCK_SLACK = 0.4
# A refill waits two seconds at most once half a second has come: at half the stream's speed or
# faster, no pause is longer than that (and the dispatcher's turn).
LONGEST_PAUSE = 2.5
# A player built with a sanitizer misses the sound server's deadlines now and then on two cores:
# gaps of 20 to 130 ms with no refill under way (an engine that once passed here hears over 20 of
# them now). Those builds are judged on longer gaps only; the normal build on every gap.
SANITIZER_MISSES = 0.2


def helper(*args):
    process = subprocess.Popen([sys.executable, *args], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    port = process.stdout.readline().split()[1]
    return process, port


class SlowLink(unittest.TestCase):
    build = None
    cache = None
    sanitized = False

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelvorna-slow-")
        os.chmod(self.folder, 0o700)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.server = SoundServer(self.folder)
        self.server.start()
        self.addCleanup(self.server.stop, signal.SIGKILL)
        station, self.station_port = helper(
            os.path.join(TOP, "tests", "support", "icy_server.py"), "--cache",
            self.cache)
        self.addCleanup(station.wait, 10)
        self.addCleanup(station.stdin.close)

    def through_proxy(self, speed):
        proxy, port = helper(
            os.path.join(TOP, "scripts", "throttle_proxy.py"), "--upstream",
            f"127.0.0.1:{self.station_port}", "--rate", str(speed * STREAM_BYTES_PER_SECOND),
            "--slow", str(SLOW_SECONDS))
        self.addCleanup(proxy.wait, 10)
        self.addCleanup(proxy.stdin.close)
        return f"http://127.0.0.1:{port}/http"

    def play_and_record(self, url):
        recording = os.path.join(self.folder, "heard.raw")
        recorder = self.server.record(recording)
        log_path = os.path.join(self.folder, "play.log")
        with open(log_path, "w") as log:
            player = subprocess.run(
                [os.path.join(self.build, "bin", "zelvorna_play"), url, str(PLAY_SECONDS)],
                env=dict(self.server.env(), SDL_AUDIODRIVER="pulseaudio"), stdout=log,
                stderr=subprocess.STDOUT, timeout=PLAY_SECONDS + 60)
        recorder.terminate()
        recorder.wait()
        with open(log_path) as log:
            said = log.read()
        self.assertEqual(player.returncode, 0, said)
        # The player's marks on the recording's time line, set by the first sound heard.
        stalls, first_audio = [], None
        for line in said.splitlines():
            if line.startswith("first_audio_at "):
                first_audio = float(line.split()[1])
            elif line.startswith("stall "):
                _, what, at = line.split()
                stalls.append((what, float(at)))
        heard_from = first_audible_second(recording)
        self.assertIsNotNone(heard_from, "the stream was heard")
        return recording, [(what, at - first_audio + heard_from) for what, at in stalls]

    @staticmethod
    def refill_windows(stalls):
        windows, began = [], None
        for what, at in stalls:
            if what == "refilling" and began is None:
                began = at
            elif what != "refilling" and began is not None:
                windows.append((began - CLOCK_SLACK, at + CLOCK_SLACK))
                began = None
        if began is not None:
            windows.append((began - CLOCK_SLACK, float("inf")))
        return windows

    def check_link(self, speed):
        recording, stalls = self.play_and_record(self.through_proxy(speed))
        heard_gaps = gaps(recording, SANITIZER_MISSES if self.sanitized else 0.02)
        windows = self.refill_windows(stalls)
        said = f"gaps {heard_gaps}, stalls {stalls}"
        self.assertTrue(windows, "a refill was announced: " + said)
        # A few pauses, not a stutter (it was 165 gaps in 40 s at 0.75x), none of them long.
        self.assertLessEqual(len(heard_gaps), SLOW_SECONDS // 4 + 1, said)
        self.assertLessEqual(max(length for _, length in heard_gaps), LONGEST_PAUSE, said)
        for start, length in heard_gaps:
            announced = sum(max(0.0, min(start + length, end) - max(start, begin))
                            for begin, end in windows)
            self.assertLess(length - announced, 1.0,
                            f"silent {length:.2f} s from {start:.2f} s while said to play; {said}")
        # At full speed again the refilled buffer carries it through.
        fast_from = SLOW_SECONDS + 10
        self.assertFalse([g for g in heard_gaps if g[0] > fast_from], said)

    def test_links_slower_than_the_stream(self):
        for speed in (0.75, 0.5):
            with self.subTest(speed=speed):
                self.check_link(speed)


if __name__ == "__main__":
    run_tests(SlowLink)
