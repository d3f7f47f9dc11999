#!/usr/bin/env python3
"""Peers that never stop talking, or talk nonsense, for the tests of the client's size bounds.

  chunked   a web server whose 200 answer is a chunked body that never ends
  huge      a web server that announces a 2 GB body and sends it for as long as it is read
  odd       a web server that answers 200 with a few bytes no helper script writes
  trickle   a web server that sends its headers and then one byte every --interval seconds
  announce  a loader download service that answers "test" with OK, whose "info" answer
            announces --size bytes and whose download never ends
  list      an FTP server that logs anyone in and answers LIST with a listing that never ends
  hush      the same, whose listing sends a few lines and then falls silent, the connection open
  line      an FTP server whose greeting is a reply line that never ends

It binds --address (127.0.0.1):--port and serves every connection in a thread of its own until it is
killed. Every accepted connection is counted in --log ("<kind>" a line), so a test can see that
the client did reach it.
"""
import argparse
import socket
import threading
import time

LOCK = threading.Lock()
PIECE = b"x" * 65536


def note(path, kind):
    if not path:
        return
    with LOCK:
        with open(path, "a") as f:
            f.write(kind + "\n")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        got = conn.recv(4096)
        if not got:
            break
        data += got
    return data


def serve_http(conn, mode, interval, size):
    request = read_request(conn)
    first = request.split(b"\r\n", 1)[0]
    if mode == "announce" and (b"cmd=info" in first or b"cmd=test" in first):
        body = (b"%d:" % size).ljust(300, b" ") if b"cmd=info" in first else b"OK"
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                     b"Connection: close\r\n\r\n" % len(body) + body)
    elif mode == "announce":
        mode = "chunked"
    if mode == "chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n")
        chunk = b"%x\r\n" % len(PIECE) + PIECE + b"\r\n"
        while True:
            conn.sendall(chunk)
    elif mode == "huge":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                     b"Content-Length: 2147483648\r\n\r\n")
        while True:
            conn.sendall(PIECE)
    elif mode == "odd":
        body = b"p\xffng\x00\x01<"
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                     b"Connection: close\r\n\r\n" % len(body) + body)
    elif mode == "trickle":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n")
        while True:
            time.sleep(interval)
            conn.sendall(b"p")


def serve_ftp_list(conn, log, hush):
    f = conn.makefile("rb")
    conn.sendall(b"220 ready\r\n")
    passive = None
    while True:
        line = f.readline(4096)
        if not line:
            return
        words = line.decode("latin-1").strip().split(" ", 1)
        verb = words[0].upper()
        if verb == "USER":
            conn.sendall(b"331 password\r\n")
        elif verb == "PASS":
            conn.sendall(b"230 in\r\n")
        elif verb == "PWD":
            conn.sendall(b'257 "/" is the folder\r\n')
        elif verb in ("EPSV", "PASV"):
            passive = socket.socket()
            passive.bind(("127.0.0.1", 0))
            passive.listen(1)
            port = passive.getsockname()[1]
            if verb == "EPSV":
                conn.sendall(b"229 Entering Extended Passive Mode (|||%d|)\r\n" % port)
            else:
                conn.sendall(b"227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (port >> 8, port & 255))
        elif verb in ("LIST", "NLST"):
            conn.sendall(b"150 here it comes\r\n")
            data, _ = passive.accept()
            note(log, "data")
            row = b"-rw-r--r--    1 1000     1000         1234 Dec 18 04:04 file-%08d.php\r\n"
            n = 0
            if hush:
                data.sendall(b"".join(row % i for i in range(3)))
                while True:
                    time.sleep(60)
            try:
                while True:
                    data.sendall(b"".join(row % (n + i) for i in range(500)))
                    n += 500
            except OSError:
                data.close()
                return
        elif verb == "QUIT":
            conn.sendall(b"221 bye\r\n")
            return
        else:
            conn.sendall(b"200 ok\r\n")


def serve_ftp_line(conn):
    conn.sendall(b"220 ")
    while True:
        conn.sendall(PIECE)


def handle(conn, args):
    note(args.log, args.mode)
    try:
        if args.mode in ("list", "hush"):
            serve_ftp_list(conn, args.log, args.mode == "hush")
        elif args.mode == "line":
            serve_ftp_line(conn)
        else:
            serve_http(conn, args.mode, args.interval, args.size)
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["chunked", "huge", "odd", "trickle", "announce", "list", "hush", "line"])
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--address", default="127.0.0.1")
    p.add_argument("--size", type=int, default=0)
    p.add_argument("--log", default="")
    p.add_argument("--interval", type=float, default=20)
    args = p.parse_args()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.address, args.port))
    server.listen(16)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    main()
