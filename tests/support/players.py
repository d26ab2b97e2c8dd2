"""The programs a listener plays the station with, each driven as a listener drives it and
playing into a sound server of the caller's: our window, our engine alone (zelvorna_play), mpv
and Goodvibes. The benchmarks measure them side by side; the tests play ours.

Every player: available(), launch() (the program, idle), ready() (it can be pressed now),
press_play(url), start(url) (all three), pids(), says_playing() (whether it shows it plays, with
no sign of buffering or reconnecting; None where it cannot tell) and quit()."""
import json
import os
import shutil
import signal
import socket
import subprocess
import time

from processes import stop_process, wait_until

TIMING_PREFIX = "zelvorna-timing "


def process_tree(pid):
    """pid and every process it started, children first found first; gone ones are skipped."""
    pids = [pid]
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            for child in f.read().split():
                pids += process_tree(int(child))
    except OSError:
        pass
    return pids


class Player:
    name = ""
    stream = None  # the address it plays when pressed without one

    def __init__(self, sound, scratch, desktop=None, sink=None):
        self.sound, self.scratch, self.desktop, self.sink = sound, scratch, desktop, sink
        self.proc = None

    def env(self):
        env = self.sound.env()
        if self.desktop:
            env.update(self.desktop.env())
        if self.sink:
            env["PULSE_SINK"] = self.sink  # every PulseAudio client plays there
        return env

    def available(self):
        return True

    def launch(self):
        pass

    def ready(self):
        pass

    def press_play(self, url=None):
        raise NotImplementedError

    def start(self, url=None):
        self.launch()
        self.ready()
        self.press_play(url)

    def window_title(self):
        return None

    def timing_marks(self):
        return []

    def pids(self):
        return process_tree(self.proc.pid) if self.proc and self.proc.poll() is None else []

    def freeze(self, frozen):
        """Stops or continues every process of the player, as a suspended machine would."""
        for pid in self.pids():
            try:
                os.kill(pid, signal.SIGSTOP if frozen else signal.SIGCONT)
            except ProcessLookupError:
                pass

    def says_playing(self):
        return None

    def quit(self):
        stop_process(self.proc)


class OwnProgram(Player):
    """One of this project's programs, from the build being measured."""

    def __init__(self, executable, *rest, **named):
        super().__init__(*rest, **named)
        self.executable = executable

    def available(self):
        return os.access(self.executable, os.X_OK)


class EngineAlone(OwnProgram):
    """zelvorna_play: our engine with no window. Its "press" is its start; it prints its stall
    notices ("stall <what> <monotonic s>") and when it first played ("first_audio_at <s>")."""

    name = "engine alone (zelvorna_play)"

    def __init__(self, executable, *rest, seconds=3600, **named):
        super().__init__(executable, *rest, **named)
        self.seconds = seconds
        self.log = os.path.join(self.scratch, "zelvorna_play.log")

    def press_play(self, url=None):
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(
                [self.executable, url or self.stream, str(self.seconds)],
                env=dict(self.env(), SDL_AUDIODRIVER="pulseaudio"), stdout=log,
                stderr=subprocess.STDOUT)

    def said(self):
        with open(self.log, errors="replace") as log:
            return log.read()

    def first_audio_at(self):
        for line in self.said().splitlines():
            if line.startswith("first_audio_at "):
                return float(line.split()[1])
        return None

    def stalls(self):
        """(what, monotonic s) of each stall notice, in order."""
        found = []
        for line in self.said().splitlines():
            if line.startswith("stall "):
                _, what, at = line.split()
                found.append((what, float(at)))
        return found

    def refills(self):
        """(start, end) monotonic seconds of each refill it announced."""
        windows, began = [], None
        for what, at in self.stalls():
            if what == "refilling" and began is None:
                began = at
            elif what != "refilling" and began is not None:
                windows.append((began, at))
                began = None
        if began is not None:
            windows.append((began, float("inf")))
        return windows

    def says_playing(self):
        if self.proc is None or self.proc.poll() is not None or self.first_audio_at() is None:
            return False
        stalls = self.stalls()
        return not stalls or stalls[-1][0] == "resumed"


class OurWindow(OwnProgram):
    """Radio_Zelvorna, which plays the address it was built for. On a desktop its play button
    gets a mouse click through the X server (found through the accessibility bus beforehand);
    without one, the desktop's media controls (MPRIS) press play. It writes its timing marks,
    its status line among them."""

    name = "Radio_Zelvorna"
    TITLE = "Rádio Zelvorna - A Melhor"

    def __init__(self, *rest, **named):
        super().__init__(*rest, **named)
        self.mpris_samples = []  # (monotonic s, MPRIS said Playing), one per says_playing

    def launch(self):
        env = self.env()
        env.update({"SDL_AUDIODRIVER": "pulseaudio", "QTWEBENGINE_DISABLE_SANDBOX": "1",
                    "QTWEBENGINE_CHROMIUM_FLAGS": "--ignore-certificate-errors",
                    "ZELVORNA_TIMING": "1",
                    "XDG_CONFIG_HOME": os.path.join(self.scratch, "window-config"),
                    "XDG_CACHE_HOME": os.path.join(self.scratch, "window-cache")})
        if not self.desktop:
            env.update({"QT_QPA_PLATFORM": "offscreen", "QT_QUICK_BACKEND": "software"})
        self.marks_path = os.path.join(self.scratch, "window-timing.log")
        with open(self.marks_path, "w") as marks:
            self.proc = subprocess.Popen([self.executable], env=env, stdout=subprocess.DEVNULL,
                                         stderr=marks)

    def ready(self):
        self.play_at = None
        if self.desktop:
            import pyatspi  # only where a desktop with an accessibility bus runs
            from window_driver import Window, extents
            window = Window(self.proc.pid)
            button = window.find(pyatspi.ROLE_PUSH_BUTTON, "Tocar", timeout=20)
            x, y, width, height = extents(button)
            self.play_at = (x + width // 2, y + height // 2)
        else:
            wait_until(lambda: self.mpris("status") is not None, 20, what="the media controls")

    def window_title(self):
        return self.TITLE if self.desktop else None

    def press_play(self, url=None):
        if self.play_at:
            # A mouse click, as a listener's: through the X server, not the accessibility bus
            # (whose round trips took 31-39 ms of every press).
            self.desktop.click(*self.play_at)
        else:
            self.mpris("play")

    def mpris(self, command):
        done = subprocess.run(["playerctl", "-p", "radiozelvorna", command], env=self.env(),
                              capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else None

    def timing_marks(self):
        marks = []
        with open(self.marks_path, errors="replace") as log:
            for line in log:
                if line.startswith(TIMING_PREFIX):
                    _, ms, step = line.rstrip("\n").split(" ", 2)
                    marks.append((float(ms), step))
        return marks

    def status_line(self):
        """What its status line says now, from its marks."""
        lines = [step[len("window: status"):].strip() for _, step in self.timing_marks()
                 if step.startswith("window: status")]
        return lines[-1] if lines else ""

    def status_changes(self):
        """Each change of its status line: (monotonic s, text), from its marks."""
        return [(ms / 1000.0, step[len("window: status"):].strip())
                for ms, step in self.timing_marks() if step.startswith("window: status")]

    def says_playing(self):
        if self.proc is None or self.proc.poll() is not None:
            return False
        playing = self.mpris("status") == "Playing"
        self.mpris_samples.append((time.monotonic(), playing))
        return self.status_line() == "" and playing

    def says_playing_at(self, at, changes):
        """Whether it said it plays at `at`, after a run of says_playing samples: the status
        line from its exact changes (`changes`, from status_changes), MPRIS (which changes only
        on presses and ends) from the last sample before."""
        playing = next((p for t, p in reversed(self.mpris_samples) if t <= at), None)
        if playing is None:
            return None
        line = next((text for t, text in reversed(changes) if t <= at), "")
        return playing and line == ""


class Mpv(Player):
    """mpv --no-video, idle until a `loadfile` on its IPC socket presses play."""

    name = "mpv --no-video"

    def available(self):
        return shutil.which("mpv") is not None

    def launch(self):
        self.ipc = os.path.join(self.scratch, f"mpv-{id(self)}.sock")
        self.proc = subprocess.Popen(
            ["mpv", "--idle=yes", "--no-video", "--no-config", "--ao=pulse", "--no-terminal",
             f"--input-ipc-server={self.ipc}"], env=self.env(), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

    def ready(self):
        wait_until(lambda: os.path.exists(self.ipc), 10, what="mpv's socket")

    def command(self, *words):
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(2)
            s.connect(self.ipc)
            s.sendall(json.dumps({"command": list(words)}).encode() + b"\n")
            reply = b""
            while b"\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
        for line in reply.splitlines():
            answer = json.loads(line)
            if "error" in answer:
                return answer
        return {}

    def press_play(self, url=None):
        self.command("loadfile", url or self.stream)

    def says_playing(self):
        """Playing a file, neither idle nor paused for its cache."""
        try:
            idle = self.command("get_property", "idle-active").get("data")
            waiting = self.command("get_property", "paused-for-cache").get("data")
            core_idle = self.command("get_property", "core-idle").get("data")
        except OSError:
            return False
        return idle is False and waiting is False and core_idle is False

    def quit(self):
        super().quit()
        if os.path.exists(self.ipc):
            os.remove(self.ipc)


class Goodvibes(Player):
    """Goodvibes, pressed through goodvibes-client (whose own start-up is in the press)."""

    name = "Goodvibes"

    def available(self):
        return shutil.which("goodvibes") is not None

    def env(self):
        env = super().env()
        # Settings of its own, kept in a file here: the listener's real ones stay untouched.
        env.update({"GSETTINGS_BACKEND": "keyfile",
                    "XDG_CONFIG_HOME": os.path.join(self.scratch, "gv-config"),
                    "XDG_DATA_HOME": os.path.join(self.scratch, "gv-data")})
        return env

    def launch(self):
        shutil.rmtree(os.path.join(self.scratch, "gv-config"), ignore_errors=True)
        shutil.rmtree(os.path.join(self.scratch, "gv-data"), ignore_errors=True)
        self.proc = subprocess.Popen(["goodvibes"], env=self.env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def ready(self):
        wait_until(lambda: self.client("playing") is not None, 20, what="Goodvibes on the bus")

    def client(self, *words):
        done = subprocess.run(["goodvibes-client", *words], env=self.env(), capture_output=True,
                              text=True)
        return done.stdout.strip() if done.returncode == 0 else None

    def window_title(self):
        return "Goodvibes" if self.desktop else None

    def press_play(self, url=None):
        subprocess.run(["goodvibes-client", "play", url or self.stream], env=self.env(),
                       check=True, capture_output=True)

    def says_playing(self):
        state = self.client("playing")
        return state is not None and state.lower() in ("playing", "true")
