"""A TCP proxy on loopback whose link fails the way real networks fail, for the tests and the
benchmarks of listening through outages. Bytes pass both ways as they come until told:

  cut()           the network is gone, as after an address change or with the router down: open
                  connections go silent for good (no reset reaches the listener), new ones are
                  refused
  restore()       the network is back; the silent connections are closed
  drop()          every open connection is reset; new ones are taken at once
  stall(seconds)  nothing passes for a while; the connections stay open
  slow(rate)      the server's bytes pass at `rate` bytes a second (None: at full speed)

It listens on 127.0.0.1 and `port` (0: a free one) and passes each connection to `upstream`
(host, port). The segments are a real path's size: loopback's own (64 KB) beside small buffers
stalls a flow for seconds at a time, as no network does."""
import socket
import threading
import time

SEGMENT = 1448
CHUNK = 1024  # a slow link's pace is even at the scale of a listener's audio periods


def small_segments(sock):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, SEGMENT)
    return sock


def reset(sock):
    """Closes with a reset, as a dead link's end does, instead of a polite close. The read side
    is shut first: a thread waiting in recv() holds the socket open past a close otherwise."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        sock.shutdown(socket.SHUT_RD)
    except OSError:
        pass
    sock.close()


class FaultProxy:
    def __init__(self, upstream, port=0):
        self.upstream = upstream
        self.port = port
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.pairs = []          # (client, server) sockets of the open connections
        self.silenced = set()    # pairs cut off: nothing passes, nothing is closed
        self.stalled_until = 0.0
        self.rate = None
        self.accepted = 0
        self.listener = None
        self.closed = False
        self._listen()

    # ---- the faults ----

    def cut(self):
        with self.lock:
            self.silenced.update(self.pairs)
            listener, self.listener = self.listener, None
        if listener:
            # Nothing listens: new connections are refused. A shutdown first, since a plain
            # close leaves the socket listening while a thread waits in accept() on it.
            try:
                listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            listener.close()

    def restore(self):
        with self.lock:
            silenced, self.silenced = self.silenced, set()
        for pair in silenced:
            self._close(pair)
        if self.listener is None:
            self._listen()

    def drop(self):
        with self.lock:
            pairs = list(self.pairs)
        for pair in pairs:
            self._close(pair)

    def stall(self, seconds):
        with self.changed:
            self.stalled_until = time.monotonic() + seconds
            self.changed.notify_all()

    def slow(self, rate):
        with self.changed:
            self.rate = rate
            self.changed.notify_all()

    def open_connections(self):
        with self.lock:
            return len(self.pairs)

    def close(self):
        self.closed = True
        self.cut()
        with self.lock:
            pairs = list(self.pairs)
        for pair in pairs:
            self._close(pair)

    # ---- the plumbing ----

    def _listen(self):
        listener = small_segments(socket.socket())
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.port))
        listener.listen(64)
        self.port = listener.getsockname()[1]
        with self.lock:
            self.listener = listener
        threading.Thread(target=self._accept, args=(listener,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return  # closed by cut() or close()
            server = small_segments(socket.socket())
            server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
            try:
                server.settimeout(5)
                server.connect(self.upstream)
                server.settimeout(None)
            except OSError:
                reset(client)
                server.close()
                continue
            client.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
            pair = (client, server)
            with self.lock:
                self.pairs.append(pair)
                self.accepted += 1
            threading.Thread(target=self._pass, args=(pair, server, client, True),
                             daemon=True).start()
            threading.Thread(target=self._pass, args=(pair, client, server, False),
                             daemon=True).start()

    def _wait_to_pass(self, pair):
        """Blocks while the pair is cut off or stalled: (still open, whether it waited)."""
        waited = False
        with self.changed:
            while True:
                if pair not in self.pairs:
                    return False, waited
                now = time.monotonic()
                if pair in self.silenced:
                    self.changed.wait(0.2)
                elif now < self.stalled_until:
                    self.changed.wait(self.stalled_until - now)
                else:
                    return True, waited
                waited = True

    def _pass(self, pair, source, sink, downstream):
        pace = None  # [rate, since, bytes] of the slow stretch under way
        try:
            while True:
                data = source.recv(CHUNK if downstream and self.rate else 65536)
                if not data:
                    break
                still_open, waited = self._wait_to_pass(pair)
                if not still_open:
                    return
                rate = self.rate if downstream else None
                if not rate or waited or (pace and pace[0] != rate):
                    pace = None
                if rate:
                    pace = pace or [rate, time.monotonic(), 0]
                    pace[2] += len(data)
                    delay = pace[1] + pace[2] / rate - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
                sink.sendall(data)
        except OSError:
            pass
        with self.lock:
            silenced = pair in self.silenced
        if not silenced:
            self._close(pair)

    def _close(self, pair):
        with self.changed:
            if pair not in self.pairs:
                return
            self.pairs.remove(pair)
            self.silenced.discard(pair)
            self.changed.notify_all()
        for sock in pair:
            reset(sock)
