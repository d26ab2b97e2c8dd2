#!/usr/bin/python3
"""The engine through a sound server that goes away and comes back, as PipeWire or PulseAudio do
on updates and when a listener fixes their sound: a PulseAudio daemon of the test's own with a
null sink, or PipeWire with its session manager and PulseAudio server; the engine alone
(zelvorna_play) playing a loopback stream into it, and what reaches the sink recorded from its
monitor.

Usage (the CTest entry runs it so): sound_server_restart.py --build DIR --cache DIR"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
from players import EngineAlone
from sound_server import AUDIBLE, LiveRecording, PipeWireServer, SoundServer, run_tests

# (sound server, how it ends, seconds until it is back)
RESTARTS = [
    (SoundServer, signal.SIGTERM, 1),
    (SoundServer, signal.SIGKILL, 3),
    (PipeWireServer, signal.SIGTERM, 1),
    (PipeWireServer, signal.SIGKILL, 3),
]


class SoundServerRestart(unittest.TestCase):
    build = None
    cache = None

    def setUp(self):
        self.station = subprocess.Popen(
            [sys.executable, os.path.join(TOP, "tests", "support", "icy_server.py"),
             "--cache", self.cache], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.station.wait, 10)
        self.addCleanup(self.station.stdin.close)
        port = self.station.stdout.readline().split()[1]
        self.url = f"http://127.0.0.1:{port}/http"

    def start_server(self, kind):
        self.folder = tempfile.mkdtemp(prefix="zelvorna-sound-")
        os.chmod(self.folder, 0o700)
        self.server = kind(self.folder, awake=True)
        self.server.start()
        return self.server

    def device_notices(self, player):
        """(what, monotonic s) of each of the player's notices of the sound device."""
        return [(line.split()[1], float(line.split()[2])) for line in player.said().splitlines()
                if line.startswith("output ")]

    def stream_owners(self):
        """The application names of the streams playing into the server, but the silence that
        keeps its sink awake."""
        listing = subprocess.run(["pactl", "list", "sink-inputs"], env=self.server.env(),
                                 capture_output=True, text=True, check=True).stdout
        names = [line.split("=", 1)[1].strip().strip('"') for line in listing.splitlines()
                 if line.strip().startswith("application.name =")]
        return [name for name in names if name != "pacat"]

    def check_restart(self, sig, down_seconds):
        player = EngineAlone(os.path.join(self.build, "bin", "zelvorna_play"), self.server,
                             self.folder, seconds=30)
        pressed = time.monotonic()
        player.press_play(self.url)
        try:
            heard = LiveRecording(self.server)
            self.assertIsNotNone(heard.wait_for_sound(pressed, 5), "sound before the restart")
            heard.stop()
            time.sleep(1)  # the idle device the press replaced is closed by then
            # Our own stream, not SDL's: SDL's sends a buffer of silence ahead of a press's sound.
            self.assertEqual(self.stream_owners(), ["Rádio Zelvorna"])
            # Nor are SDL's libraries (some thirty) loaded for it.
            with open(f"/proc/{player.proc.pid}/maps") as maps:
                self.assertNotIn("libSDL2", maps.read())
            self.server.stop(sig)
            time.sleep(down_seconds)
            self.server.start()
            returned = time.monotonic()
            # A sink just made renders its first block, up to 2 s, at once: a recorder's first
            # sound is when it heard it, at the latest.
            heard = LiveRecording(self.server)
            back = heard.wait_for_sound(returned, 4, threshold=AUDIBLE)
            heard.stop()
            self.assertIsNotNone(back, "sound after the sound server came back")
            self.assertLess(back - returned, 2.5, "seconds from the server's return to sound")
            notices = self.device_notices(player)
            self.assertEqual([what for what, _ in notices][:2], ["lost", "back"])
            self.assertEqual(self.stream_owners(), ["Rádio Zelvorna"], "the stream opened again")
        finally:
            player.quit()

    def test_sound_comes_back_after_the_sound_server_restarts(self):
        for kind, sig, down_seconds in RESTARTS:
            with self.subTest(server=kind.__name__, signal=sig.name, down=down_seconds):
                self.start_server(kind)
                try:
                    self.check_restart(sig, down_seconds)
                finally:
                    self.server.close()
                    shutil.rmtree(self.folder, ignore_errors=True)


if __name__ == "__main__":
    run_tests(SoundServerRestart)
