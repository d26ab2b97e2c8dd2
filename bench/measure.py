"""What the benchmarks share: the folders they import from, the load they put beside the players,
the session and scratch folder they run in, and the CPU and memory of a player's processes.

Every benchmark imports this first: it puts the demo station's folder and the tests' support
(the players, sound servers and proxies the tests use too) on the module search path, as CTest
does for the tests."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
for folder in ("demo", os.path.join("tests", "support")):
    if os.path.join(TOP, folder) not in sys.path:
        sys.path.insert(0, os.path.join(TOP, folder))
BUILD = os.path.join(TOP, "build")

from players import process_tree  # noqa: E402,F401  (the benchmarks take both from here)
from processes import stop_process  # noqa: E402,F401
from sound_server import SoundServer  # noqa: E402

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


def sound_server_in(scratch, sink="speakers"):
    """A PulseAudio of the benchmark's own, running, its sink kept awake, its socket in scratch."""
    folder = os.path.join(scratch, "pulse-runtime")
    os.makedirs(folder, mode=0o700)
    sound = SoundServer(folder, sink=sink, awake=True)
    sound.start()
    return sound


def loads(busy):
    """The loads a benchmark measures under: quiet, and busy too when asked."""
    return [("quiet", False)] + ([("busy: " + BUSY_TEXT, True)] if busy else [])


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


def context_switches(pids):
    """(thread name, switches) of every thread of the processes: each switch a thread made or
    suffered, voluntary (it waited) or not; a thread that sleeps and wakes costs one a wake-up."""
    found = []
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
                switches = int(fields["voluntary_ctxt_switches"]) + \
                    int(fields["nonvoluntary_ctxt_switches"])
                found.append((f"{pid}/{task} {fields['Name'].strip()}", switches))
            except (OSError, KeyError, ValueError):
                pass
    return found


def wakeups_per_second(pids, seconds):
    """Context switches a second of all the processes' threads over the next seconds, and the
    same by thread name (threads that came or went meanwhile count from zero)."""
    before = dict(context_switches(pids))
    time.sleep(seconds)
    after = dict(context_switches(pids))
    by_thread = {}
    for thread, count in after.items():
        name = thread.split(" ", 1)[1]
        by_thread[name] = by_thread.get(name, 0) + (count - before.get(thread, 0)) / seconds
    return sum(by_thread.values()), by_thread
