#!/usr/bin/python3
"""A slow link on loopback: a TCP proxy to UPSTREAM (host:port) that passes the server's bytes on
at RATE bytes a second for the first SLOW seconds of each connection, then at full speed. The
listener's bytes go through as they come. Listens on 127.0.0.1 and a free port, printed as
"PORT n"; ends when its standard input closes.

    throttle_proxy.py --upstream 127.0.0.1:8000 --rate 12000 --slow 40
"""
import argparse
import socket
import sys
import threading
import time

CHUNK = 1024  # small, so the pace is even at the scale of the listener's audio periods
# Segments of a real path. Loopback's own (64 KB) beside the small buffers below stalls a flow for
# up to a second at a time (the sender waits on its persist timer for a window worth a segment),
# which no network does.
SEGMENT = 1448


def small_segments(sock):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, SEGMENT)
    return sock


def shut_both(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def pipe(source, sink):
    try:
        while data := source.recv(65536):
            sink.sendall(data)
    except OSError:
        pass
    finally:
        shut_both(source, sink)


def paced_pipe(source, sink, rate, slow_seconds):
    start = time.monotonic()
    sent = 0
    try:
        while True:
            elapsed = time.monotonic() - start
            slow = elapsed < slow_seconds
            data = source.recv(CHUNK if slow else 65536)
            if not data:
                break
            if slow:
                due = start + (sent + len(data)) / rate
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            sink.sendall(data)
            sent += len(data)
    except OSError:
        pass
    finally:
        shut_both(source, sink)


def serve(listener, upstream, rate, slow_seconds):
    while True:
        client, _ = listener.accept()
        server = small_segments(socket.socket())
        # A small receive buffer keeps the kernel from holding seconds of audio ahead of the
        # pace, which would let the listener's side read them at once.
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
        try:
            server.settimeout(10)
            server.connect(upstream)
        except OSError:
            server.close()
            client.close()
            continue
        server.settimeout(None)
        client.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 8192)
        threading.Thread(target=pipe, args=(client, server), daemon=True).start()
        threading.Thread(target=paced_pipe, args=(server, client, rate, slow_seconds),
                         daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", required=True, help="host:port")
    parser.add_argument("--rate", type=float, required=True, help="bytes a second while slow")
    parser.add_argument("--slow", type=float, default=1e9, help="seconds of each connection")
    args = parser.parse_args()
    host, port = args.upstream.rsplit(":", 1)
    listener = small_segments(socket.socket())  # the listener's connections take it on
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    threading.Thread(target=serve, args=(listener, (host, int(port)), args.rate, args.slow),
                     daemon=True).start()
    print("PORT", listener.getsockname()[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
