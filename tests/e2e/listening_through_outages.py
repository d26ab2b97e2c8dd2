#!/usr/bin/python3
"""The whole window listening through what networks and laptops do: an outage longer than any
give-up of old, a sleep and a wake as logind tells them, and a process frozen while its
connection died. Real parts all: Icecast on loopback (https and http on one port, as the station
serves them), a proxy in front of it on the application's stream port whose link fails on
demand, a PulseAudio of the test's own whose sink is listened to, a session bus for the desktop's
media controls, and a stand-in for logind on a system bus of its own (no logind runs here).

The station plays a pure tone, changed while the listener is away: any of the old tone heard
after the return is stale audio.

Usage (the CTest entry runs it so):
    dbus-run-session -- listening_through_outages.py --build DIR --cache DIR
Exits 77 (skipped) when port 8000 is taken or the build is made for other hosts."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from build_tree import cache_value
from fault_proxy import FaultProxy
from icecast_station import IcecastStation, free_port, port_taken
from sound_server import LiveRecording, SoundServer, near

SKIPPED = 77
STREAM_PORT = 8000
# The old engine gave up after 30 s without audio.
OUTAGE = 35
SLEEP = 8
# Longer than the old 30 s limit, and the connection dies meanwhile: the turn that comes late
# must drop what it holds and connect afresh.
FREEZE = 40
BACK_WITHIN = 3.0  # seconds from the network's return, or the wake, to sound
STALE_AT_MOST = 1.0  # seconds of the old tone heard after that
LOST_WORDS = ("Conexão perdida", "Sem conexão", "fora do ar")


def reason_to_skip(build):
    if port_taken(STREAM_PORT):
        return f"port {STREAM_PORT} is in use: the application's stream port is fixed"
    if cache_value(build, "ZELVORNA_STREAM_HOST") != "localhost":
        return "the build is made for another stream host than the demo station's"
    return None


class Listening(unittest.TestCase):
    """One listener's evening, step by step; each test builds on the ones before it."""

    build = None
    cache = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="zelvorna-outages-")
        os.chmod(cls.scratch, 0o755)  # Icecast, once it has dropped root, reads below it
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        sound_folder = os.path.join(cls.scratch, "sound")
        os.makedirs(sound_folder, mode=0o700)
        cls.sound = SoundServer(sound_folder, awake=True)
        cls.sound.start()
        cls.addClassCleanup(cls.sound.close)
        cls.heard = LiveRecording(cls.sound)
        cls.addClassCleanup(cls.heard.stop)

        cls.station = IcecastStation(port=free_port(), tls=True, tone=440, title_interval=0,
                                     workdir=os.path.join(cls.cache, "icecast"))
        cls.station.start()
        cls.addClassCleanup(cls.station.stop)
        cls.proxy = FaultProxy(("127.0.0.1", cls.station.port), port=STREAM_PORT)
        cls.addClassCleanup(cls.proxy.close)

        cls.system_bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls.system_bus.kill)
        system_address = cls.system_bus.stdout.readline().strip()
        cls.logind = subprocess.Popen(
            [os.path.join(cls.build, "bin", "logind_standin")],
            env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=system_address),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls.logind.wait, 5)
        cls.addClassCleanup(cls.logind.stdin.close)
        assert cls.logind.stdout.readline().strip() == "READY"

        cls.log = os.path.join(cls.scratch, "app.log")
        env = dict(os.environ, **cls.sound.env())
        env.update({
            "DBUS_SYSTEM_BUS_ADDRESS": system_address,
            "QT_QPA_PLATFORM": "offscreen", "QT_QUICK_BACKEND": "software",
            "XDG_CONFIG_HOME": os.path.join(cls.scratch, "config"),
            "XDG_CACHE_HOME": os.path.join(cls.scratch, "cache"),
            "QTWEBENGINE_DISABLE_SANDBOX": "1", "ZELVORNA_TIMING": "1"})
        env.pop("SDL_AUDIODRIVER", None)  # our own PulseAudio stream, as on a desktop
        with open(cls.log, "w") as log:
            cls.app = subprocess.Popen([os.path.join(cls.build, "bin", "Radio_Zelvorna")],
                                       env=env, stdout=subprocess.DEVNULL, stderr=log)
        cls.addClassCleanup(cls.stop_app)
        cls.wait_until(lambda: cls.mpris("status") is not None, 20, "the media controls")

    @classmethod
    def stop_app(cls):
        cls.app.send_signal(signal.SIGCONT)
        cls.app.terminate()
        try:
            cls.app.wait(10)
        except subprocess.TimeoutExpired:
            cls.app.kill()
            cls.app.wait()

    @staticmethod
    def wait_until(predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
            time.sleep(0.1)

    @staticmethod
    def mpris(command):
        """What the desktop's media controls do and see (playerctl on the session bus)."""
        done = subprocess.run(["playerctl", "-p", "radiozelvorna", command],
                              capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else None

    def logind_says(self, line, timeout=5):
        self.wait_until(lambda: self.logind.stdout.readline().strip() == line, timeout,
                        f"logind's stand-in to say {line}")

    def status_lines(self, since):
        """(monotonic s, text) of each status line the window showed after `since`."""
        lines = []
        with open(self.log, errors="replace") as log:
            for line in log:
                if line.startswith("zelvorna-timing ") and " window: status" in line:
                    _, ms, rest = line.rstrip("\n").split(" ", 2)
                    if float(ms) / 1000 >= since:
                        lines.append((float(ms) / 1000, rest[len("window: status"):].strip()))
        return lines

    def stale_seconds(self, old_tone, since, until):
        return sum(0.1 for _, hz in self.heard.tones(since, until) if near(hz, old_tone))

    def back_and_fresh(self, returned, new_tone, old_tone=None):
        """Sound within BACK_WITHIN of `returned`, of the new tone, the old one at most briefly."""
        heard = self.heard.wait_for_sound(returned, BACK_WITHIN + 2)
        self.assertIsNotNone(heard, "sound came back")
        time.sleep(2)
        stale = self.stale_seconds(old_tone, returned, heard + 2) if old_tone else 0
        print(f"\n  sound {heard - returned:.2f} s after the return; stale audio {stale:.1f} s",
              flush=True)
        self.assertLess(heard - returned, BACK_WITHIN, "seconds to sound")
        tones = self.heard.tones(heard, heard + 2)
        self.assertTrue(any(near(hz, new_tone) for _, hz in tones), f"the station now: {tones}")
        self.assertLessEqual(stale, STALE_AT_MOST, "seconds of stale audio")

    def test_1_an_outage_longer_than_any_old_limit(self):
        self.assertEqual(self.mpris("play"), "")
        pressed = time.monotonic()
        self.assertIsNotNone(self.heard.wait_for_sound(pressed, 10), "the station was heard")
        time.sleep(3)
        cut = time.monotonic()
        self.proxy.cut()
        time.sleep(OUTAGE)
        said = [text for _, text in self.status_lines(cut)]
        self.assertTrue(any(text.startswith(LOST_WORDS) for text in said), said)
        self.assertNotIn("A transmissão terminou.", said)
        self.assertEqual(self.mpris("status"), "Playing")
        returned = time.monotonic()
        self.proxy.restore()
        self.back_and_fresh(returned, 440)
        lines = self.status_lines(returned)
        self.assertTrue(lines and lines[-1][1] == "", f"the line cleared: {lines}")
        self.assertEqual(self.mpris("status"), "Playing")

    def test_2_a_sleep_lets_go_and_the_wake_plays_at_once(self):
        self.logind.stdin.write("sleep\n")
        self.logind.stdin.flush()
        self.logind_says("SLEEP")
        self.logind_says("RELEASED")  # the delay lock, let go once the stream had
        self.wait_until(lambda: self.proxy.open_connections() == 0, 2, "the connection let go")
        # The machine sleeps: the process stands still, the network goes, the station plays on.
        self.proxy.cut()
        self.app.send_signal(signal.SIGSTOP)
        self.station.switch_source(880)
        time.sleep(SLEEP)
        self.proxy.restore()
        self.app.send_signal(signal.SIGCONT)
        woke = time.monotonic()
        self.logind.stdin.write("wake\n")
        self.logind.stdin.flush()
        self.back_and_fresh(woke, 880, old_tone=440)
        self.assertEqual(self.mpris("status"), "Playing")

    def test_3_a_frozen_process_plays_fresh_audio_when_it_goes_on(self):
        self.app.send_signal(signal.SIGSTOP)
        self.proxy.cut()
        self.station.switch_source(440)
        time.sleep(FREEZE)
        self.proxy.restore()
        self.app.send_signal(signal.SIGCONT)
        self.back_and_fresh(time.monotonic(), 440, old_tone=880)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cache", required=True)
    args, rest = parser.parse_known_args()
    Listening.build = os.path.abspath(args.build)
    Listening.cache = os.path.abspath(args.cache)
    reason = reason_to_skip(Listening.build)
    if reason:
        print(f"skipped: {reason}")
        return SKIPPED
    os.makedirs(Listening.cache, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
