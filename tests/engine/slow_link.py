#!/usr/bin/python3
"""The engine on a link slower than the stream: the loopback stream through a proxy that passes
it slowly for a while, the engine alone (zelvorna_play) playing into a PulseAudio daemon of the
test's own, and what reaches the sink heard from its monitor as it plays. A player that plays
whatever trickles in stutters all through the slow stretch; ours pauses to refill, says so,
never for longer than the refill's two seconds, and plays through once the link is fast again.

Usage (the CTest entry runs it so): slow_link.py --build DIR --cache DIR"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from fault_proxy import FaultProxy
from players import EngineAlone
from sound_server import LiveRecording, SoundServer, run_tests

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STREAM_BYTES_PER_SECOND = 16000  # the test station's 128 kbit/s
SLOW_SECONDS = 20
PLAY_SECONDS = 32
# How far a notice may be from what the sink heard: the dispatcher's turn and the sink's latency.
CLOCK_SLACK = 0.1
# Of each pause, how much may go unannounced: the recorder's placement in time. A refill told
# only after half a second, as once, left 0.3 s of every pause unexplained. A sanitizer's build
# may be late to tell by its own slowness: it is held to the old bound.
UNANNOUNCED = 0.2
SANITIZER_UNANNOUNCED = 1.0
# A refill waits two seconds at most once half a second has come: at half the stream's speed or
# faster, no pause is longer than that (and the dispatcher's turn).
LONGEST_PAUSE = 2.5
# A player built with a sanitizer misses the sound server's deadlines now and then on two cores:
# gaps of 20 to 130 ms with no refill under way (an engine that once passed here hears over 20 of
# them now). Those builds are judged on longer gaps only; the normal build on every gap.
SANITIZER_MISSES = 0.2


class SlowLink(unittest.TestCase):
    build = None
    cache = None
    sanitized = False

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelvorna-slow-")
        os.chmod(self.folder, 0o700)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.server = SoundServer(self.folder, awake=True)
        self.server.start()
        self.addCleanup(self.server.close)
        station = subprocess.Popen(
            [sys.executable, os.path.join(TOP, "tests", "support", "icy_server.py"), "--cache",
             self.cache], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.station_port = int(station.stdout.readline().split()[1])
        self.addCleanup(station.wait, 10)
        self.addCleanup(station.stdin.close)

    def play_through(self, speed):
        """Plays through a link at speed x the stream for SLOW_SECONDS, then at full speed: the
        player, what was heard, and when the play began."""
        proxy = FaultProxy(("127.0.0.1", self.station_port))
        self.addCleanup(proxy.close)
        proxy.slow(speed * STREAM_BYTES_PER_SECOND)
        fast_again = threading.Timer(SLOW_SECONDS, proxy.slow, (None,))
        self.addCleanup(fast_again.cancel)
        heard = LiveRecording(self.server)
        player = EngineAlone(os.path.join(self.build, "bin", "zelvorna_play"), self.server,
                             self.folder, seconds=PLAY_SECONDS)
        began = time.monotonic()
        fast_again.start()
        player.press_play(f"http://127.0.0.1:{proxy.port}/http")
        try:
            self.assertEqual(player.proc.wait(PLAY_SECONDS + 60), 0, player.said())
        finally:
            player.quit()
            heard.stop()
        return player, heard, began

    @staticmethod
    def refill_windows(player):
        return [(begin - CLOCK_SLACK, end + CLOCK_SLACK) for begin, end in player.refills()]

    def check_link(self, speed):
        player, heard, began = self.play_through(speed)
        first = heard.first_sound_after(began)
        self.assertIsNotNone(first, "the stream was heard")
        heard_gaps = heard.gaps(first, shortest=SANITIZER_MISSES if self.sanitized else 0.02)
        windows = self.refill_windows(player)
        said = f"gaps {heard_gaps}, stalls {player.stalls()}"
        self.assertTrue(windows, "a refill was announced: " + said)
        # A few pauses, not a stutter (it was 165 gaps in 40 s at 0.75x), none of them long.
        self.assertLessEqual(len(heard_gaps), SLOW_SECONDS // 4 + 1, said)
        self.assertLessEqual(max(length for _, length in heard_gaps), LONGEST_PAUSE, said)
        for start, length in heard_gaps:
            announced = sum(max(0.0, min(start + length, end) - max(start, begin))
                            for begin, end in windows)
            self.assertLess(length - announced,
                            SANITIZER_UNANNOUNCED if self.sanitized else UNANNOUNCED,
                            f"silent {length:.2f} s from {start:.2f} s while said to play; {said}")
        # At full speed again the refilled buffer carries it through.
        fast_from = began + SLOW_SECONDS + 10
        self.assertFalse([g for g in heard_gaps if g[0] > fast_from], said)

    def test_links_slower_than_the_stream(self):
        for speed in (0.75, 0.5):
            with self.subTest(speed=speed):
                self.check_link(speed)


if __name__ == "__main__":
    run_tests(SlowLink)
