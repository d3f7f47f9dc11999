#!/usr/bin/env python3
"""A loopback FTP proxy for a lossy network: it resets connections now and then.

It sits between a client and a real FTP server (pure-ftpd, vsftpd). Control connections are
relayed as they are, except that every passive-mode reply (227 PASV, 229 EPSV) is rewritten to
name a data port of the proxy's own, which relays to the server's. Each connection, control or
data, draws once, when its first chunk of bytes (in either direction) is about to be forwarded:
with a chance of 1 in --chance it is reset instead, both ways (TCP RST to the client and to the
server, nothing forwarded), as a network that drops connections does. The draws come from a
generator seeded by --seed, in the order the connections forward their first chunk.

  --server-port N   the FTP server's control port on 127.0.0.1
  --chance N        1 in N connections is reset (0: none)
  --seed N          the generator's seed
  --port-file PATH  the proxy's port is written there once it listens
  --log PATH        one line per reset: "RESET<TAB>control|data<TAB>last command of its session"

Binds 127.0.0.1 only. Every wait is bounded: a connection idle for --idle seconds (default 120)
is closed, and a data port nobody connects to within 30 s is given up.
"""
import argparse
import os
import random
import re
import select
import socket
import struct
import threading

PASV = re.compile(rb"^227 .*?(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)")
EPSV = re.compile(rb"^229 .*\(\|\|\|(\d+)\|\)")
CHUNK = 65536


class Proxy:
    def __init__(self, server_port, chance, seed, log_path, idle):
        self.server_port = server_port
        self.chance = chance
        self.random = random.Random(seed)
        self.lock = threading.Lock()
        self.log_path = log_path
        self.idle = idle

    def log(self, line):
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8", errors="surrogateescape") as f:
                f.write(line + "\n")

    def draw(self):
        if self.chance <= 0:
            return False
        with self.lock:
            return self.random.randrange(self.chance) == 0

    @staticmethod
    def reset(*socks):
        # No linger: close sends a RST instead of a FIN.
        for s in socks:
            try:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            try:
                s.close()
            except OSError:
                pass

    def relay(self, client, server, kind, session):
        """Forwards both ways until either side ends; control replies pass rewrite_line."""
        drawn = False
        pending = b""  # a partial reply line from the server (control only)
        peers = {client: server, server: client}
        open_ends = {client, server}
        try:
            while open_ends:
                ready, _, _ = select.select(list(open_ends), [], [], self.idle)
                if not ready:
                    break
                for src in ready:
                    data = src.recv(CHUNK)
                    dst = peers[src]
                    if not drawn and data:
                        drawn = True
                        if self.draw():
                            self.log("RESET\t%s\t%s" % (kind, session.get("command", "")))
                            self.reset(client, server)
                            return
                    if not data:
                        # One side ended cleanly: the other hears the end too.
                        open_ends.discard(src)
                        if kind == "control" and src is server and pending:
                            dst.sendall(pending)
                            pending = b""
                        try:
                            dst.shutdown(socket.SHUT_WR)
                        except OSError:
                            pass
                        continue
                    if kind == "control" and src is server:
                        pending += data
                        out = b""
                        while b"\n" in pending:
                            line, pending = pending.split(b"\n", 1)
                            out += self.rewrite_line(line, session) + b"\n"
                        if len(pending) > 8192:  # not a reply line to look at: pass it on
                            out += pending
                            pending = b""
                        if out:
                            dst.sendall(out)
                        continue
                    if kind == "control" and src is client:
                        text = data.split(b"\r\n")[0].decode("utf-8", "surrogateescape")
                        session["command"] = "PASS ****" if text.upper().startswith("PASS") else text
                    dst.sendall(data)
        except OSError:
            pass
        for s in (client, server):
            try:
                s.close()
            except OSError:
                pass

    def rewrite_line(self, line, session):
        m = PASV.match(line)
        if m:
            port = int(m.group(5)) * 256 + int(m.group(6))
            mine = self.data_listener(port, session)
            return b"227 Entering Passive Mode (127,0,0,1,%d,%d)\r" % (mine >> 8, mine & 255)
        m = EPSV.match(line)
        if m:
            mine = self.data_listener(int(m.group(1)), session)
            return b"229 Entering Extended Passive Mode (|||%d|)\r" % mine
        return line

    def data_listener(self, server_port, session):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        threading.Thread(target=self.data, args=(listener, server_port, session), daemon=True).start()
        return listener.getsockname()[1]

    def data(self, listener, server_port, session):
        try:
            client, _ = listener.accept()
        except OSError:
            return
        finally:
            listener.close()
        try:
            server = socket.create_connection(("127.0.0.1", server_port), timeout=30)
        except OSError:
            client.close()
            return
        # The command that opened it has been sent once its data flows; it is read at the draw.
        self.relay(client, server, "data", session)

    def session(self, client):
        try:
            server = socket.create_connection(("127.0.0.1", self.server_port), timeout=30)
        except OSError:
            client.close()
            return
        self.relay(client, server, "control", {"command": ""})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server-port", type=int, required=True)
    ap.add_argument("--chance", type=int, default=0)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--idle", type=int, default=120)
    a = ap.parse_args()
    open(a.log, "w").close()
    proxy = Proxy(a.server_port, a.chance, a.seed, a.log, a.idle)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    with open(a.port_file + ".tmp", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(a.port_file + ".tmp", a.port_file)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=proxy.session, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
