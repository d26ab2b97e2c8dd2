#!/usr/bin/env python3
"""A local Icecast2 station on 127.0.0.1: one MP3 mount fed in a loop with audio of our own and a
title that changes every few seconds. Prints "READY http://127.0.0.1:PORT/MOUNT" once a client
can read the mount; SIGTERM or SIGINT stops everything and removes the temporary files.

With --tls the port serves https and http both, as the station's real server does: Icecast
listens on two ports of its own (one with TLS, with the demo station's certificate) and a relay
on the public port sends each connection to one of them by its first byte.

Also usable as a module:

    with IcecastStation(port=free_port()) as station:
        play(station.url)
"""
import argparse
import base64
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
from clips import make_clip  # noqa: E402

DEMO_CERT = os.path.join(HERE, "tls", "station-cert.pem")
DEMO_KEY = os.path.join(HERE, "tls", "station-key.pem")
SOURCE_PASSWORD = "zelvorna-source"
ADMIN_PASSWORD = "zelvorna-admin"
TRACK_SECONDS = 40


class PortTaken(RuntimeError):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_taken(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


def make_track(path, bitrate):
    """A 40 s melody over a slow bass line, 44.1 kHz stereo CBR MP3 (made once, then cached)."""
    melody = "0.22*sin(2*PI*t*261.63*pow(2,(2*floor(mod(t*2,5))+floor(mod(t/5,3))*2)/12))"
    bass = "0.16*sin(2*PI*t*65.41*pow(2,floor(mod(t/2.5,4))*5/12))"
    shimmer = "0.05*sin(2*PI*t*523.25*pow(2,floor(mod(t,4))*4/12))"
    left = f"{melody}+{bass}"
    right = f"0.8*{melody}+{bass}+{shimmer}"
    make_clip(path, f"{left}|{right}", TRACK_SECONDS,
              ["-c:a", "libmp3lame", "-b:a", f"{bitrate}k", "-ar", "44100", "-ac", "2"])


def make_tone(path, hertz, bitrate):
    """A pure tone, for tests that must tell one stretch of the stream from another by ear."""
    sine = f"0.3*sin(2*PI*{hertz}*t)"
    make_clip(path, f"{sine}|{sine}", 10,
              ["-c:a", "libmp3lame", "-b:a", f"{bitrate}k", "-ar", "44100", "-ac", "2"])


class OnePortRelay:
    """Accepts on one loopback port and relays each connection to the TLS or the plain port: a
    TLS client speaks first, with a handshake record (0x16); an HTTP client with a method name.
    Prints one line per connection ("LISTENER https" or "LISTENER http")."""

    def __init__(self, port, plain_port, tls_port):
        self.plain_port, self.tls_port = plain_port, tls_port
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(64)
        self._closed = False
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def close(self):
        self._closed = True
        try:
            self.server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.server.close()

    def _accept_loop(self):
        while not self._closed:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        with client:
            client.settimeout(15)  # a client that never speaks is not waited for forever
            try:
                first = client.recv(1, socket.MSG_PEEK)
            except OSError:
                return
            if not first:
                return
            tls = first[0] == 0x16
            print(f"LISTENER {'https' if tls else 'http'}", flush=True)
            try:
                upstream = socket.create_connection(
                    ("127.0.0.1", self.tls_port if tls else self.plain_port), timeout=5)
            except OSError:
                return
            with upstream:
                client.settimeout(None)
                upstream.settimeout(None)
                for s in (client, upstream):
                    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                back = threading.Thread(target=self._pump, args=(upstream, client), daemon=True)
                back.start()
                self._pump(client, upstream)
                back.join()

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        # Either side gone: the other learns it at once, as with a direct connection.
        for s in (sink, source):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def icecast_config(port, mount, burst_size, logdir, as_root, tls_port=None, certificate=None):
    burst = (f"<burst-on-connect>1</burst-on-connect><burst-size>{burst_size}</burst-size>"
             if burst_size > 0 else "<burst-on-connect>0</burst-on-connect>")
    owner = ("<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
             if as_root else "")
    tls = cert = ""
    if tls_port:
        tls = (f"\n  <listen-socket><port>{tls_port}</port><bind-address>127.0.0.1</bind-address>"
               "<ssl>1</ssl></listen-socket>")
        cert = f"\n    <ssl-certificate>{certificate}</ssl-certificate>"
    return f"""<icecast>
  <location>Zelvorna</location>
  <admin>station@radiozelvorna.example</admin>
  <hostname>127.0.0.1</hostname>
  <limits>
    <clients>64</clients><sources>4</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout>{burst}
  </limits>
  <authentication>
    <source-password>{SOURCE_PASSWORD}</source-password>
    <relay-password>{SOURCE_PASSWORD}</relay-password>
    <admin-user>admin</admin-user><admin-password>{ADMIN_PASSWORD}</admin-password>
  </authentication>
  <listen-socket><port>{port}</port><bind-address>127.0.0.1</bind-address></listen-socket>{tls}
  <mount type="normal"><mount-name>{mount}</mount-name><charset>UTF-8</charset></mount>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir><logdir>{logdir}</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>{cert}
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>
    <loglevel>2</loglevel><logsize>10000</logsize></logging>
  <security><chroot>0</chroot>{owner}</security>
</icecast>
"""


class IcecastStation:
    def __init__(self, port=8000, mount="/radiozelvorna", burst_size=65536, title_interval=5,
                 bitrate=128, workdir=None, tls=False, tone=None):
        self.port = port
        self.tone = tone  # Hz of a pure tone to play instead of the melody
        self.tls = tls
        self._icecast_port = port  # behind the relay with TLS: a port of Icecast's own
        self._relay = None
        self.mount = mount if mount.startswith("/") else "/" + mount
        self.burst_size = burst_size
        self.title_interval = title_interval
        self.bitrate = bitrate
        self.own_workdir = workdir is None
        self.workdir = os.path.abspath(workdir or tempfile.mkdtemp(prefix="zelvorna-icecast-"))
        self.url = f"http://127.0.0.1:{port}{self.mount}"
        self.tls_url = f"https://localhost:{port}{self.mount}" if tls else None
        self.titles = []  # titles sent so far, in order
        self._icecast = None
        self._source = None
        self._run_dir = None
        self._stop = threading.Event()
        self._title_thread = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop()

    def start(self, timeout=30):
        if port_taken(self.port):
            raise PortTaken(f"port {self.port} is already in use on 127.0.0.1")
        os.makedirs(self.workdir, exist_ok=True)
        track = self._track(self.tone)
        # Icecast drops to its own user, who must be able to enter the folder of its config and
        # logs: a fresh temporary folder, not the work folder (which may sit in a 0700 home).
        self._run_dir = tempfile.mkdtemp(prefix="zelvorna-icecast-run-")
        os.chmod(self._run_dir, 0o755)
        logdir = os.path.join(self._run_dir, "log")
        os.makedirs(logdir)
        as_root = os.geteuid() == 0
        if as_root:
            shutil.chown(logdir, "icecast2", "icecast")
        tls_port = certificate = None
        if self.tls:
            self._icecast_port, tls_port = free_port(), free_port()
            certificate = self._install_certificate()
        config = os.path.join(self._run_dir, "icecast.xml")
        with open(config, "w") as f:
            f.write(icecast_config(self._icecast_port, self.mount, self.burst_size, logdir,
                                   as_root, tls_port, certificate))
        os.chmod(config, 0o644)
        try:
            self._icecast = subprocess.Popen(["icecast2", "-c", config], stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self._wait(lambda: self._answers("/status-json.xsl"), timeout, "icecast2")
            self._start_source(track)
            self._wait(self._mount_readable, timeout, "the mount")
            self._send_title()
            self._title_thread = threading.Thread(target=self._titles_loop, daemon=True)
            self._title_thread.start()
            if self.tls:
                self._relay = OnePortRelay(self.port, self._icecast_port, tls_port)
        except BaseException:
            self.stop()
            raise
        return self.url

    def _track(self, tone):
        if tone is None:
            track = os.path.join(self.workdir, f"zelvorna-{self.bitrate}k.mp3")
            make_track(track, self.bitrate)
        else:
            track = os.path.join(self.workdir, f"tone-{tone}-{self.bitrate}k.mp3")
            make_tone(track, tone, self.bitrate)
        return track

    def switch_source(self, tone, timeout=15):
        """The station's source goes away and another comes on with a new tone, as when a
        studio's encoder restarts: Icecast drops the listeners and has no mount meanwhile."""
        track = self._track(tone)
        self._source.terminate()
        self._source.wait(5)
        self.tone = tone
        self._start_source(track)
        self._wait(self._mount_readable, timeout, "the mount")

    def _install_certificate(self):
        """Certificate and key in one file that Icecast, under its own user, may read."""
        path = os.path.join(self._run_dir, "station.pem")
        with open(path, "w") as out:
            for part in (DEMO_CERT, DEMO_KEY):
                with open(part) as f:
                    out.write(f.read())
        os.chmod(path, 0o644)
        return path

    def stop(self):
        self._stop.set()
        if self._relay:
            self._relay.close()
            self._relay = None
        for proc in (self._source, self._icecast):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self._source = self._icecast = None
        if self._run_dir:
            shutil.rmtree(self._run_dir, ignore_errors=True)
            self._run_dir = None
        if self.own_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def _start_source(self, track):
        headers = (f"Ice-Name: Rádio Zelvorna\r\nIce-Genre: Variety\r\n"
                   f"Ice-Description: Rádio Zelvorna, a cidade em música\r\n"
                   f"Ice-Bitrate: {self.bitrate}\r\nIce-Public: 0\r\n")
        self._source = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1",
             "-i", track, "-c", "copy", "-f", "mp3", "-method", "PUT", "-auth_type", "basic",
             "-content_type", "audio/mpeg", "-chunked_post", "0", "-headers", headers,
             f"http://source:{SOURCE_PASSWORD}@127.0.0.1:{self._icecast_port}{self.mount}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _wait(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._icecast.poll() is not None:
                err = self._icecast.stderr.read().decode(errors="replace").strip()
                raise RuntimeError(f"icecast2 exited ({self._icecast.returncode}): {err}"
                                   f"{self._error_log_tail()}")
            if self._source and self._source.poll() is not None:
                raise RuntimeError("the ffmpeg source exited")
            if ready():
                return
            time.sleep(0.1)
        raise RuntimeError(f"{what} did not answer within {timeout} s")

    def _error_log_tail(self, lines=10):
        """Icecast says why it stopped in its own log, not on standard error."""
        try:
            with open(os.path.join(self._run_dir, "log", "error.log"), errors="replace") as log:
                return "\n" + "".join(log.readlines()[-lines:]).strip()
        except OSError:
            return ""

    def _answers(self, path):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self._icecast_port}{path}", timeout=1):
                return True
        except Exception:
            return False

    def _direct_url(self):
        return f"http://127.0.0.1:{self._icecast_port}{self.mount}"

    def _mount_readable(self):
        try:
            with urllib.request.urlopen(self._direct_url(), timeout=2) as reply:
                return len(reply.read(1024)) > 0
        except Exception:
            return False

    def _admin(self, path):
        request = urllib.request.Request(f"http://127.0.0.1:{self._icecast_port}/admin/{path}")
        token = base64.b64encode(f"admin:{ADMIN_PASSWORD}".encode()).decode()
        request.add_header("Authorization", f"Basic {token}")
        with urllib.request.urlopen(request, timeout=2) as reply:
            return reply.read().decode("utf-8", "replace")

    def drop_listeners(self):
        """Closes every listener's connection, as a server restart or a network cut would; the
        mount and its source stay. Returns how many were dropped."""
        mount = urllib.parse.quote(self.mount, safe="")
        listing = self._admin(f"listclients?mount={mount}")
        ids = re.findall(r'<listener id="(\d+)"', listing) or re.findall(r"<ID>(\d+)</ID>", listing)
        for client in ids:
            self._admin(f"killclient?mount={mount}&id={client}")
        return len(ids)

    def _send_title(self):
        title = f"Zelvorna Trio - Canção {len(self.titles) + 1}"
        query = urllib.parse.urlencode({"mount": self.mount, "mode": "updinfo", "song": title,
                                        "charset": "UTF-8"})
        request = urllib.request.Request(f"http://127.0.0.1:{self._icecast_port}/admin/metadata?{query}")
        token = base64.b64encode(f"source:{SOURCE_PASSWORD}".encode()).decode()
        request.add_header("Authorization", f"Basic {token}")
        try:
            with urllib.request.urlopen(request, timeout=2) as reply:
                reply.read()
            self.titles.append(title)
        except Exception as error:
            print(f"icecast_station: title update failed: {error}", file=sys.stderr)

    def _titles_loop(self):
        while self.title_interval > 0 and not self._stop.wait(self.title_interval):
            self._send_title()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--port", type=int, default=8000)
    ap.add_argument("--mount", default="/radiozelvorna")
    ap.add_argument("--burst-size", type=int, default=65536, help="bytes; 0 turns the burst off")
    ap.add_argument("--title-interval", type=float, default=5, help="seconds; 0: one title only")
    ap.add_argument("--bitrate", type=int, default=128, help="kbit/s")
    ap.add_argument("--workdir", help="keeps the generated track between runs")
    ap.add_argument("--tls", action="store_true",
                    help="https and http on the one port, with the demo station's certificate")
    args = ap.parse_args()

    station = IcecastStation(args.port, args.mount, args.burst_size, args.title_interval,
                             args.bitrate, args.workdir, args.tls)
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    try:
        station.start()
    except PortTaken as error:
        print(f"icecast_station: {error}; stop whatever listens there or pick another --port",
              file=sys.stderr)
        return 2
    except Exception as error:
        print(f"icecast_station: {error}", file=sys.stderr)
        return 1
    print(f"READY {station.url}", flush=True)
    while not stopping.wait(0.5):
        if station._icecast.poll() is not None or station._source.poll() is not None:
            print("icecast_station: icecast2 or its source ended unexpectedly", file=sys.stderr)
            station.stop()
            return 1
    station.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
