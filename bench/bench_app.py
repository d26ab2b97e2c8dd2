#!/usr/bin/env python3
"""Start-up figures of the application, offscreen: start to first frame (median of 11 taken in
turns with a bare Qt Quick window holding one text), as a listener's usual start (the pictures of
the first frame kept from the one before) and as a first start (none kept); and memory, alone:
RSS and PSS of the application 5 s after start and later, of its helper processes, and of the
bare window 5 s after its start, with the ratios.

Usage: bench/bench_app.py [--build build] [--runs 11] [--settle 60]
The demo website is started on port 8080 (the application's default site host) for the run."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import measure
from measure import process_tree, pss_mb, rss_mb

FRAME = "Frame rendered"


def env_for_run():
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "QT_QUICK_BACKEND": "software",
        "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop.debug=true",
        "SDL_AUDIODRIVER": "dummy",
        "QTWEBENGINE_DISABLE_SANDBOX": "1",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--ignore-certificate-errors",
        "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="zbench-xdg-"),
    })
    return env


def time_to_first_frame(cmd, env):
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env,
                            text=True)
    elapsed = None
    for line in proc.stderr:
        if FRAME in line:
            elapsed = time.monotonic() - start
            break
    proc.kill()
    proc.wait()
    return elapsed


def keep_start_pictures(cmd, env):
    """One start that lives past its first frame, so that it keeps its pictures for the next."""
    proc = subprocess.Popen([cmd], stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env)
    time.sleep(3)
    proc.kill()
    proc.wait()


def memory(pid):
    """RSS of the application, and PSS of it and every process it started, in MB."""
    pids = process_tree(pid)
    return rss_mb([pid]), pss_mb(pids), len(pids)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default=measure.BUILD)
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--settle", type=int, default=60)
    args = ap.parse_args()
    app = os.path.join(args.build, "bin", "Radio_Zelvorna")
    env = env_for_run()

    web = subprocess.Popen([sys.executable, os.path.join(measure.TOP, "demo", "demo_web.py"),
                            "--port", "8080",
                            "--workdir", tempfile.mkdtemp(prefix="zbench-web-")],
                           stdout=subprocess.PIPE, text=True)
    if not web.stdout.readline().startswith("READY"):
        sys.exit("demo website did not start (port 8080 taken?)")
    try:
        bare_qml = os.path.join(tempfile.mkdtemp(prefix="zbench-"), "bare.qml")
        with open(bare_qml, "w") as f:
            f.write("import QtQuick\nWindow { width: 424; height: 989; visible: true;"
                    " Text { text: 'Rádio Zelvorna' } }\n")
        kept = tempfile.mkdtemp(prefix="zbench-cache-")
        keep_start_pictures(app, dict(env, XDG_CACHE_HOME=kept))
        peers = [("Radio_Zelvorna", [app], lambda: kept),
                 ("  first start", [app], lambda: tempfile.mkdtemp(prefix="zbench-cache-")),
                 ("bare Qt Quick window", ["/usr/lib/qt6/bin/qml", bare_qml], lambda: kept)]
        print(f"start to first frame, offscreen, median of {args.runs} (ms)")
        peers = [peer for peer in peers if os.path.exists(peer[1][0])]
        # Taken in turns, so that a slower spell of the machine falls on every peer alike.
        times = {name: [] for name, _, _ in peers}
        for _ in range(args.runs):
            for name, cmd, cache in peers:
                times[name].append(time_to_first_frame(cmd, dict(env, XDG_CACHE_HOME=cache())))
        medians = {}
        for name, _, _ in peers:
            runs = [t for t in times[name] if t is not None]
            if runs:
                medians[name] = statistics.median(runs)
                print(f"  {name:24s} {medians[name] * 1000:7.0f}"
                      f"   (min {min(runs) * 1000:.0f}, max {max(runs) * 1000:.0f})")
        bare = medians.get("bare Qt Quick window")
        for name, label in (("Radio_Zelvorna", "usual start"), ("  first start", "first start")):
            if bare and name in medians:
                print(f"  ratio, {label}: {medians[name] / bare:.2f} x the bare window")

        # Alone: each measured while nothing else of ours runs.
        proc = subprocess.Popen(["/usr/lib/qt6/bin/qml", bare_qml], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(5)
        bare_rss, bare_pss = rss_mb([proc.pid]), pss_mb([proc.pid])
        proc.kill()
        proc.wait()
        proc = subprocess.Popen([app], env=dict(env, XDG_CACHE_HOME=kept), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        print("memory, alone (MB): RSS and PSS of the window's process; PSS with its helpers")
        print(f"  bare Qt Quick window, 5 s after start: RSS {bare_rss:6.1f}   PSS {bare_pss:6.1f}")
        samples = sorted({5, 15, args.settle})
        begun = time.monotonic()
        for at in samples:
            time.sleep(max(0, at - (time.monotonic() - begun)))
            rss, own_pss = rss_mb([proc.pid]), pss_mb([proc.pid])
            _, pss, count = memory(proc.pid)
            print(f"  Radio_Zelvorna, {at:3d} s after start: RSS {rss:6.1f}   PSS {own_pss:6.1f}"
                  f"   ({rss / bare_rss:.2f} x, {own_pss / bare_pss:.2f} x the bare window)"
                  f"   with helpers: PSS {pss:6.1f}, processes {count}")
        proc.kill()
        proc.wait()
    finally:
        web.terminate()
        web.wait()


if __name__ == "__main__":
    main()
