#!/usr/bin/env python3
"""A loopback FTP proxy that ends upload data connections early and cleanly.

It sits between a client and a real FTP server (pure-ftpd, vsftpd): control connections are
relayed line by line, and every passive-mode reply (227 PASV, 229 EPSV) is rewritten to name a
data port of the proxy's own, which relays to the server's. At the chosen bytes the proxy ends
the data connection towards the server cleanly (the server sees the end of the data there, keeps
a short file and answers 226), while it goes on taking the client's data, so the client sees a
transfer that went well: what a real network sometimes does.

  --cut NAME:N     the first upload (STOR) of a file named NAME is cut after N of its bytes
  --cut-total N    the upload whose data passes byte N of all upload data together is cut there
                   (one of a file already cut twice is passed over, its data counted: a client
                   that sends a short file again at most twice would otherwise fail on where
                   the offsets happened to fall)

  --drop-before VERB:N   the N-th control command VERB (counted over all connections) is never
                         passed on: the control connection ends there, both ways
  --drop-after VERB:N    the N-th command VERB is passed on, and the connection ends before the
                         server's answer reaches the client: the answer is lost

  --reset-every N        every N-th upload data connection (STOR, counted over all of them) is
                         reset both ways (TCP RST) once half of its first data has reached the
                         server (an empty file's at its end)
  --reset-chance N       each upload data connection is reset so with a chance of 1 in N, drawn
                         from a random generator seeded by --reset-seed (the same seed, the same
                         draws in the same order)

Each cut is logged to --log as "CUT<TAB>STOR argument<TAB>bytes the server got", each drop as
"DROP<TAB>command", each reset as "RESET<TAB>STOR argument<TAB>bytes the server got". Binds
127.0.0.1 only and writes its port to --port-file once it listens.
"""
import argparse
import os
import random
import re
import socket
import struct
import threading

LOCK = threading.RLock()
STATE = {"total": 0}
PASV = re.compile(r"^227 .*?(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)")
EPSV = re.compile(r"^229 .*\(\|\|\|(\d+)\|\)")


class Proxy:
    def __init__(self, server_port, cuts, totals, log_path, drops=(), reset_every=0, reset_chance=0,
                 reset_seed=0):
        self.server_port = server_port
        self.reset_every = reset_every
        self.reset_chance = reset_chance
        self.random = random.Random(reset_seed)
        self.uploads = 0             # upload data connections seen
        self.drops = list(drops)     # (verb, n, after), each taken once
        self.verbs = {}              # verb -> commands seen
        self.cuts = dict(cuts)       # name -> bytes, taken once each
        self.totals = sorted(totals)  # offsets into all upload data, taken once each
        self.cut_counts = {}  # file name -> cuts made in its uploads
        self.log_path = log_path

    def log(self, line):
        with LOCK:
            with open(self.log_path, "a", encoding="utf-8", errors="surrogateescape") as f:
                f.write(line + "\n")

    # ---- control ---------------------------------------------------------------------------
    def session(self, client):
        try:
            server = socket.create_connection(("127.0.0.1", self.server_port), timeout=30)
        except OSError:
            client.close()
            return
        state = {"command": "", "drop_answer": False}

        def command(line):
            text = line.decode("utf-8", "surrogateescape").rstrip("\r")
            with LOCK:
                state["command"] = text
                verb = text.partition(" ")[0].upper()
                self.verbs[verb] = self.verbs.get(verb, 0) + 1
                for rule in self.drops:
                    if rule[0] == verb and rule[1] == self.verbs[verb]:
                        self.drops.remove(rule)
                        self.log("DROP\t" + text)
                        if not rule[2]:
                            return None
                        state["drop_answer"] = True
                        break
            return line

        def answer(line):
            with LOCK:
                if state["drop_answer"]:
                    return None
            return self.rewrite(line, state)

        up = threading.Thread(target=self.relay_lines, args=(client, server, command), daemon=True)
        up.start()
        self.relay_lines(server, client, answer)
        up.join(5)
        client.close()
        server.close()

    def relay_lines(self, src, dst, transform):
        """Copies src to dst line by line through transform, then ends both connections."""
        buf = b""
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                buf += data
                ended = False
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    out = transform(line)
                    if out is None:
                        ended = True
                        break
                    dst.sendall(out + b"\n")
                if ended:
                    break
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def rewrite(self, line, state):
        text = line.decode("utf-8", "surrogateescape").rstrip("\r")
        m = PASV.match(text)
        if m:
            port = int(m.group(5)) * 256 + int(m.group(6))
            mine = self.data_listener(port, state)
            return ("227 Entering Passive Mode (127,0,0,1,%d,%d)\r" % (mine >> 8, mine & 255)).encode()
        m = EPSV.match(text)
        if m:
            mine = self.data_listener(int(m.group(1)), state)
            return ("229 Entering Extended Passive Mode (|||%d|)\r" % mine).encode()
        return line

    # ---- data ------------------------------------------------------------------------------
    def data_listener(self, server_port, state):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        threading.Thread(target=self.data, args=(listener, server_port, state), daemon=True).start()
        return listener.getsockname()[1]

    def data(self, listener, server_port, state):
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
        conn = {"reset": False}
        down = threading.Thread(target=self.copy, args=(server, client, conn), daemon=True)
        down.start()
        self.upload(client, server, state, conn)
        if conn["reset"]:
            # The relay the other way is woken (it must not end the client's side cleanly), then
            # both ends are closed with no linger: each peer gets a RST.
            try:
                server.shutdown(socket.SHUT_RD)
            except OSError:
                pass
            down.join(5)
            for s in (client, server):
                try:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                except OSError:
                    pass
                s.close()
            return
        down.join(30)
        client.close()
        server.close()

    def copy(self, src, dst, conn):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        with LOCK:
            if conn["reset"]:
                return
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def chosen_for_reset(self, command):
        """Whether this upload data connection is one to reset (called once for each)."""
        if command.partition(" ")[0].upper() != "STOR" or not (self.reset_every or self.reset_chance):
            return False
        with LOCK:
            self.uploads += 1
            if self.reset_every:
                return self.uploads % self.reset_every == 0
            return self.random.randrange(self.reset_chance) == 0

    def cut_point(self, command, start, length):
        """Bytes of this chunk to pass on before the cut, or None: no cut in it."""
        verb, _, arg = command.partition(" ")
        if verb.upper() != "STOR":
            return None
        name = arg.rsplit("/", 1)[-1]
        with LOCK:
            if name in self.cuts and self.cuts[name] < start + length:
                keep = max(0, self.cuts.pop(name) - start)
                self.cut_counts[name] = self.cut_counts.get(name, 0) + 1
                return keep
            total = STATE["total"]
            if self.totals and self.totals[0] < total + length and self.cut_counts.get(name, 0) < 2:
                keep = max(0, self.totals.pop(0) - total)
                STATE["total"] += keep
                self.cut_counts[name] = self.cut_counts.get(name, 0) + 1
                return keep
            STATE["total"] += length
        return None

    def upload(self, client, server, state, conn):
        got = 0
        cut = False
        first = True
        try:
            while True:
                data = client.recv(65536)
                with LOCK:
                    command = state["command"]
                if first:
                    # The STOR has been sent by the time its data (or its end) arrives.
                    first = False
                    if self.chosen_for_reset(command):
                        keep = len(data) // 2
                        server.sendall(data[:keep])
                        with LOCK:
                            conn["reset"] = True
                        self.log("RESET\t%s\t%d" % (command.partition(" ")[2], keep))
                        return
                if not data:
                    break
                if cut:
                    continue  # taken and dropped: the client sees its data go
                keep = self.cut_point(command, got, len(data))
                if keep is None:
                    server.sendall(data)
                    got += len(data)
                    continue
                server.sendall(data[:keep])
                got += keep
                cut = True
                # The server sees the end of the data here, as if the client had sent no more.
                server.shutdown(socket.SHUT_WR)
                self.log("CUT\t%s\t%d" % (command.partition(" ")[2], got))
        except OSError:
            pass
        if not cut:
            try:
                server.shutdown(socket.SHUT_WR)
            except OSError:
                pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server-port", type=int, required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--cut", action="append", default=[])
    ap.add_argument("--cut-total", action="append", type=int, default=[])
    ap.add_argument("--drop-before", action="append", default=[])
    ap.add_argument("--drop-after", action="append", default=[])
    ap.add_argument("--reset-every", type=int, default=0)
    ap.add_argument("--reset-chance", type=int, default=0)
    ap.add_argument("--reset-seed", type=int, default=0)
    a = ap.parse_args()
    drops = []
    for rules, after in ((a.drop_before, False), (a.drop_after, True)):
        for rule in rules:
            verb, _, n = rule.rpartition(":")
            drops.append((verb.upper(), int(n), after))
    cuts = []
    for rule in a.cut:
        name, _, n = rule.rpartition(":")
        cuts.append((name, int(n)))
    open(a.log, "w").close()
    proxy = Proxy(a.server_port, cuts, a.cut_total, a.log, drops, a.reset_every, a.reset_chance, a.reset_seed)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    with open(a.port_file + ".tmp", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(a.port_file + ".tmp", a.port_file)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=proxy.session, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
