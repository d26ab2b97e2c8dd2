"""Waiting on the programs the tests and the benchmarks start: one way to wait for a condition
and one way to end a process, shared by every helper here."""
import signal
import subprocess
import time


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Polls `predicate` until it returns something true; raises TimeoutError naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def stop_process(proc, timeout=5):
    """SIGTERM, then SIGKILL after `timeout` seconds; nothing for a process already gone."""
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
