"""Helpers the scripts share: the process tree of a program with its memory and CPU, the load
the benchmarks put beside the players, and the audio clips made with ffmpeg for the demo station
and the tests' servers."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# What a busy desktop does to a player beside it, as a build with compilers does: one worker
# spinning, one walking the caches, one touching a large memory area, all at the players' own
# priority, on a 2-core machine one more than it has cores.
BUSY_COMMAND = ["stress-ng", "--cpu", "1", "--cache", "1", "--vm", "1", "--vm-bytes", "512M",
                "--vm-keep", "--quiet", "--timeout", "0"]
BUSY_TEXT = "stress-ng: a CPU, a cache and a 512 MB memory worker"


class BusyLoad:
    """The same load beside every player while it is entered; nothing when quiet."""

    def __init__(self, busy):
        self.busy = busy
        self.proc = None

    def __enter__(self):
        if self.busy:
            if shutil.which("stress-ng") is None:
                raise SystemExit("stress-ng is missing: run scripts/setup.sh --bench")
            self.proc = subprocess.Popen(BUSY_COMMAND, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True)
            time.sleep(2)  # the workers are up and their memory touched
        return self

    def __exit__(self, *_):
        if self.proc:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


def bench_session(tools):
    """Runs the calling benchmark again inside a session bus of its own when it has none (the
    players are driven over it), and stops it with the setup hint when a tool is missing."""
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)
    for tool in tools:
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: run scripts/setup.sh --bench")


def scratch_folder(prefix):
    """A scratch folder that Icecast, once it has dropped root, can still reach."""
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    return folder


def loads(busy):
    """The loads a benchmark measures under: quiet, and busy too when asked."""
    return [("quiet", False)] + ([("busy: " + BUSY_TEXT, True)] if busy else [])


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


def _smaps_kb(pid, field):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return sum(int(line.split()[1]) for line in f if line.startswith(field + ":"))
    except OSError:
        return 0


def rss_mb(pids):
    return sum(_smaps_kb(pid, "Rss") for pid in pids) / 1024


def pss_mb(pids):
    return sum(_smaps_kb(pid, "Pss") for pid in pids) / 1024


def cpu_seconds(pids):
    ticks = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def make_clip(path, expression, seconds, encoder_args, rate=44100):
    """Renders an aevalsrc expression ("left|right" for stereo) with ffmpeg into path, once.

    Several programs may make the same file at once: each writes its own part file and renames
    it into place, so a reader never sees half a clip."""
    if os.path.exists(path):
        return
    suffix = os.path.splitext(path)[1]
    tmp = f"{path}.{os.getpid()}.part{suffix}"
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc='{expression}':s={rate}:d={seconds}"] + encoder_args + [tmp],
                   check=True)
    os.replace(tmp, path)
