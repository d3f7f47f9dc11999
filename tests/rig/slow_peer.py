#!/usr/bin/env python3
"""Peers that a real network has and loopback does not, for the tests of the program's bounds.

  silent   a web server that accepts every connection and never answers
  trickle  a web server that reads the request and then sends one byte every --interval seconds
  proxy    a TCP proxy in front of an FTP server (--target port) that rewrites the passive-mode
           replies so the data connections pass through it too; once --freeze-after bytes of
           upload data have passed, every connection it holds stops moving (nothing is read or
           sent, nothing is closed) and every new one is accepted and left unanswered, until
           the file --thaw exists: from then on new connections pass again, and the frozen ones
           stay frozen.

The port it listens on is written to --port-file once it listens; every accepted connection is
logged to --log as "<seconds since start> <kind>", and the freeze as "<seconds> freeze".
"""
import argparse
import os
import re
import socket
import threading
import time

START = time.monotonic()
LOCK = threading.RLock()
HELD = []  # sockets kept open and never read


def log(path, kind):
    if not path:
        return
    with LOCK:
        with open(path, "a") as f:
            f.write("%.3f %s\n" % (time.monotonic() - START, kind))


def listener():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    return s


def serve_silent(server, args):
    while True:
        conn, _ = server.accept()
        HELD.append(conn)
        log(args.log, "silent")


def trickle(conn, args):
    try:
        conn.settimeout(5)
        try:
            conn.recv(65536)
        except OSError:
            pass
        answer = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + b"x" * 1000
        for byte in answer:
            time.sleep(args.interval)
            conn.sendall(bytes([byte]))
    except OSError:
        pass
    finally:
        conn.close()


def serve_trickle(server, args):
    while True:
        conn, _ = server.accept()
        log(args.log, "trickle")
        threading.Thread(target=trickle, args=(conn, args), daemon=True).start()


class Proxy:
    def __init__(self, args):
        self.args = args
        self.moved = 0
        self.frozen = threading.Event()

    def thawed(self):
        return bool(self.args.thaw) and os.path.exists(self.args.thaw)

    def hold_if_frozen(self, young):
        # A connection older than the thaw never moves again once the freeze came.
        if self.frozen.is_set() and not young:
            while True:
                time.sleep(3600)

    def pump(self, src, dst, young, count, rewrite=None):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                self.hold_if_frozen(young)
                if rewrite:
                    data = rewrite(data)
                if count:
                    with LOCK:
                        self.moved += len(data)
                        if self.moved >= self.args.freeze_after and not self.thawed() and not self.frozen.is_set():
                            self.frozen.set()
                            log(self.args.log, "freeze")
                    self.hold_if_frozen(young)
                dst.sendall(data)
        except OSError:
            pass
        finally:
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def pair(self, client, port, control):
        if self.frozen.is_set() and not self.thawed():
            # Accepted and never answered.
            HELD.append(client)
            return
        young = self.frozen.is_set()
        upstream = socket.create_connection(("127.0.0.1", port))
        rewrite = self.rewrite if control else None
        threading.Thread(target=self.pump, args=(upstream, client, young, False, rewrite), daemon=True).start()
        threading.Thread(target=self.pump, args=(client, upstream, young, not control), daemon=True).start()

    def data_listener(self, port):
        s = listener()
        mine = s.getsockname()[1]

        def run():
            conn, _ = s.accept()
            s.close()
            log(self.args.log, "data")
            self.pair(conn, port, False)

        threading.Thread(target=run, daemon=True).start()
        return mine

    def rewrite(self, data):
        text = data.decode("latin-1")

        def pasv(m):
            port = int(m.group(5)) * 256 + int(m.group(6))
            mine = self.data_listener(port)
            return "(127,0,0,1,%d,%d)" % (mine // 256, mine % 256)

        def epsv(m):
            return "(|||%d|)" % self.data_listener(int(m.group(1)))

        text = re.sub(r"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", pasv, text)
        text = re.sub(r"\(\|\|\|(\d+)\|\)", epsv, text)
        return text.encode("latin-1")

    def serve(self, server):
        while True:
            conn, _ = server.accept()
            log(self.args.log, "control")
            threading.Thread(target=self.pair, args=(conn, self.args.target, True), daemon=True).start()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["silent", "trickle", "proxy"])
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", default="")
    p.add_argument("--interval", type=float, default=20)
    p.add_argument("--target", type=int, default=0)
    p.add_argument("--freeze-after", type=int, default=1 << 62)
    p.add_argument("--thaw", default="")
    args = p.parse_args()
    server = listener()
    with open(args.port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.rename(args.port_file + ".tmp", args.port_file)
    if args.mode == "silent":
        serve_silent(server, args)
    elif args.mode == "trickle":
        serve_trickle(server, args)
    else:
        Proxy(args).serve(server)


if __name__ == "__main__":
    main()
