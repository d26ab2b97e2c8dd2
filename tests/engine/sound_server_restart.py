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
from sound_server import run_tests, PipeWireServer, SoundServer, first_audible_second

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
        self.server = kind(self.folder)
        self.server.start()
        return self.server

    def play(self, seconds):
        with open(os.path.join(self.folder, "play.log"), "w") as log:
            return subprocess.Popen(
                [os.path.join(self.build, "bin", "zelvorna_play"), self.url, str(seconds)],
                env=dict(self.server.env(), SDL_AUDIODRIVER="pulseaudio"), stdout=log,
                stderr=subprocess.STDOUT)

    def player_said(self):
        with open(os.path.join(self.folder, "play.log")) as log:
            return [line.strip() for line in log if line.startswith("output ")]

    def stream_owners(self):
        """The application names of the streams playing into the server."""
        listing = subprocess.run(["pactl", "list", "sink-inputs"], env=self.server.env(),
                                 capture_output=True, text=True, check=True).stdout
        return [line.split("=", 1)[1].strip().strip('"') for line in listing.splitlines()
                if line.strip().startswith("application.name =")]

    def record(self, name, seconds):
        path = os.path.join(self.folder, name)
        recorder = self.server.record(path)
        time.sleep(seconds)
        recorder.terminate()
        recorder.wait()
        return first_audible_second(path)

    def check_restart(self, sig, down_seconds):
        player = self.play(30)
        try:
            self.assertIsNotNone(self.record("before.raw", 3), "sound before the restart")
            # Our own stream, not SDL's: SDL's sends a buffer of silence ahead of a press's sound.
            self.assertEqual(self.stream_owners(), ["Rádio Zelvorna"])
            # Nor are SDL's libraries (some thirty) loaded for it.
            with open(f"/proc/{player.pid}/maps") as maps:
                self.assertNotIn("libSDL2", maps.read())
            self.server.stop(sig)
            time.sleep(down_seconds)
            self.server.start()
            back = self.record("after.raw", 4)
            self.assertIsNotNone(back, "sound after the sound server came back")
            self.assertLess(back, 2.5, "seconds from the server's return to sound")
            self.assertEqual(self.player_said()[:2], ["output lost", "output back"])
            self.assertEqual(self.stream_owners(), ["Rádio Zelvorna"], "the stream opened again")
        finally:
            player.kill()
            player.wait()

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
