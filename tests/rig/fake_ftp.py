#!/usr/bin/env python3
"""A small scripted FTP server for the protocol tests.

It serves a real folder (--root) as its file system, logs every command it receives, per
connection, to --log as "connection TAB VERB TAB argument" lines (the password is masked), and
answers as the test's options say: injected replies for chosen commands (421, 450, 550, 553, a
dropped connection, a data port nobody listens on, a STOR answer held back until a gate file
exists, no answer at all, a STOR whose data the server stops reading, a STOR kept short and
answered 226, a LIST answered before it comes), refused EPSV or PASV, folder names compared
without case, the quoted form of SITE chmod accepted or refused, a refused PWD, and a 421
greeting past a number of connections. It binds 127.0.0.1 only and writes the port it got to
--port-file once it listens.
"""
import argparse
import json
import os
import socket
import socketserver
import threading
import time

LOCK = threading.Lock()
STATE = {"connections": 0, "open": 0}


def log_command(log_path, conn, verb, arg):
    with LOCK:
        with open(log_path, "a", encoding="utf-8", errors="surrogateescape") as f:
            f.write("%d\t%s\t%s\n" % (conn, verb, arg))
            f.flush()


class Session(socketserver.StreamRequestHandler):
    timeout = 30

    def setup(self):
        super().setup()
        opts = self.server.opts
        self.opts = opts
        self.root = self.server.root
        self.logged_in = False
        self.user_ok = False
        self.cwd = opts["entry"]
        self.passive = None
        self.active_addr = None
        self.early150 = False
        self.type = "A"
        self.type_given = False
        with LOCK:
            STATE["connections"] += 1
            self.conn_no = STATE["connections"]

    # ---- paths ---------------------------------------------------------------------------
    def virtual(self, path):
        if not path.startswith("/"):
            path = self.cwd.rstrip("/") + "/" + path
        parts = []
        for p in path.split("/"):
            if p in ("", "."):
                continue
            if p == "..":
                if parts:
                    parts.pop()
                continue
            parts.append(p)
        return "/" + "/".join(parts)

    def real(self, vpath):
        """The folder on disk for a virtual path, matching names without case when asked."""
        real = self.root
        for p in [x for x in vpath.split("/") if x]:
            cand = os.path.join(real, p)
            if self.opts["case_insensitive"] and not os.path.exists(cand) and os.path.isdir(real):
                for name in os.listdir(real):
                    if name.lower() == p.lower():
                        cand = os.path.join(real, name)
                        break
            real = cand
        return real

    # ---- replies -------------------------------------------------------------------------
    def send(self, text):
        self.wfile.write((text + "\r\n").encode("utf-8", "surrogateescape"))
        self.wfile.flush()

    def injected(self, verb, arg):
        for rule in self.opts["rules"]:
            if rule["verb"].upper() != verb:
                continue
            if rule["arg"] and rule["arg"] not in arg:
                continue
            if rule["conn"] and rule["conn"] != self.conn_no:
                continue
            with LOCK:
                if rule["times"] == 0:
                    continue
                if rule["times"] > 0:
                    rule["times"] -= 1
            return rule["reply"]
        return None

    # ---- data connections ----------------------------------------------------------------
    def open_passive(self):
        if self.passive:
            self.passive.close()
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        s.settimeout(10)
        self.passive = s
        return s.getsockname()[1]

    def dead_port(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        return port

    def data_connection(self):
        try:
            if self.passive:
                conn, _ = self.passive.accept()
                self.passive.close()
                self.passive = None
                return conn
            if self.active_addr:
                conn = socket.create_connection(self.active_addr, timeout=10)
                self.active_addr = None
                return conn
        except OSError:
            return None
        return None

    # ---- the session ---------------------------------------------------------------------
    def handle(self):
        log_command(self.server.log_path, self.conn_no, "CONNECT", "")
        limit = self.opts["greeting421_after"]
        if limit and self.conn_no > limit:
            self.send("421 Too many connections, try again later")
            return
        # A limit on the sessions open at once, as servers limit one address.
        with LOCK:
            STATE["open"] += 1
            too_many = self.opts.get("open_limit", 0) and STATE["open"] > self.opts["open_limit"]
        try:
            if too_many:
                self.send("421 Too many connections (%d) from this IP" % self.opts["open_limit"])
                return
            self.session()
        finally:
            with LOCK:
                STATE["open"] -= 1

    def session(self):
        greeting = self.injected("GREETING", "")
        if greeting == "DROP":
            return
        self.send(greeting or "220 fake FTP server ready")
        while True:
            try:
                raw = self.rfile.readline()
            except OSError:
                return
            if not raw:
                return
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            log_command(self.server.log_path, self.conn_no, verb, "****" if verb == "PASS" else arg)
            reply = self.injected(verb, arg)
            if reply == "DROP":
                return
            # A server that takes the command and never answers it.
            if reply == "SILENT":
                continue
            # A server that opens the upload's data connection and never reads from it.
            if reply == "STALL" and verb == "STOR":
                self.send("150 Ok to send data")
                conn = self.data_connection()
                threading.Event().wait(60)
                if conn:
                    conn.close()
                return
            if reply == "DEADPORT" and verb in ("EPSV", "PASV"):
                port = self.dead_port()
                if verb == "EPSV":
                    self.send("229 Entering Extended Passive Mode (|||%d|)" % port)
                else:
                    self.send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
                continue
            # A server quick enough that its answer to the coming LIST is already waiting when
            # the client sends it: the address is taken and the preliminary reply sent with it.
            # Only where the LIST comes straight after the address: once the type was given.
            if reply == "EARLY150":
                reply = None
                if verb == "EPRT" and self.type_given:
                    parts = arg.split(arg[:1]) if arg else []
                    self.active_addr = (parts[2], int(parts[3]))
                    self.send("200 EPRT command successful\r\n150 Here comes the directory listing")
                    self.early150 = True
                    continue
            if reply is not None and reply.startswith("AFTER ") and verb == "STOR":
                if not self.store(arg, reply[6:]):
                    return
                continue
            # A server that takes N bytes of the upload and then drops the data connection.
            if reply is not None and reply.startswith("CUT ") and verb == "STOR":
                self.store(arg, cut=int(reply[4:]))
                continue
            # A data connection that ended early but cleanly: the server keeps N bytes and
            # still says the transfer went well.
            if reply is not None and reply.startswith("SHORT ") and verb == "STOR":
                self.store(arg, short=int(reply[6:]))
                continue
            if reply is not None and reply.startswith("HOLD ") and verb == "STOR":
                self.store(arg, hold=reply[5:])
                continue
            if reply is not None:
                self.send(reply)
                if reply.startswith("421"):
                    return
                continue
            if not self.command(verb, arg):
                return

    def command(self, verb, arg):
        opts = self.opts
        if verb == "USER":
            self.user_ok = arg == opts["user"]
            self.send("331 Password required")
            return True
        if verb == "PASS":
            if self.user_ok and arg == opts["password"]:
                self.logged_in = True
                self.send("230 Logged in")
            else:
                self.send("530 Login incorrect")
            return True
        if verb == "QUIT":
            self.send("221 Goodbye")
            return False
        if not self.logged_in:
            self.send("530 Please login with USER and PASS")
            return True
        if verb == "PWD":
            if opts["pwd_fails"]:
                self.send("550 PWD not available")
            else:
                self.send('257 "%s" is the current directory' % self.cwd.replace('"', '""'))
        elif verb == "CWD":
            v = self.virtual(arg)
            if os.path.isdir(self.real(v)):
                self.cwd = v
                self.send("250 OK, current directory is %s" % v)
            else:
                self.send("550 %s: No such directory" % arg)
        elif verb == "CDUP":
            self.cwd = self.virtual("..")
            self.send("250 OK")
        elif verb == "TYPE":
            self.type = arg.upper()[:1]
            self.type_given = True
            self.send("200 TYPE is now %s" % self.type)
        elif verb == "EPSV":
            if opts["refuse_epsv"]:
                self.send("500 EPSV not understood")
            else:
                self.send("229 Entering Extended Passive Mode (|||%d|)" % self.open_passive())
        elif verb == "PASV":
            if opts["refuse_pasv"]:
                self.send("500 PASV not understood")
            else:
                port = self.open_passive()
                self.send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif verb == "PORT":
            nums = arg.split(",")
            try:
                self.active_addr = (".".join(nums[:4]), int(nums[4]) * 256 + int(nums[5]))
                self.send("200 PORT command successful")
            except (IndexError, ValueError):
                self.send("501 Bad PORT")
        elif verb == "EPRT":
            parts = arg.split(arg[:1]) if arg else []
            try:
                self.active_addr = (parts[2], int(parts[3]))
                self.send("200 EPRT command successful")
            except (IndexError, ValueError):
                self.send("501 Bad EPRT")
        elif verb == "STOR":
            self.store(arg)
        elif verb == "RETR":
            self.retrieve(arg)
        elif verb in ("LIST", "NLST"):
            self.listing(verb, arg)
        elif verb == "SIZE":
            p = self.real(self.virtual(arg))
            if os.path.isfile(p):
                self.send("213 %d" % os.path.getsize(p))
            else:
                self.send("550 No such file")
        elif verb == "REST":
            self.send("350 Restarting at %s" % arg)
        elif verb == "MKD":
            p = self.real(self.virtual(arg))
            if os.path.exists(p) or not os.path.isdir(os.path.dirname(p.rstrip("/"))):
                self.send("550 Can't create directory")
            else:
                os.mkdir(p)
                self.send('257 "%s" created' % arg)
        elif verb == "RMD":
            p = self.real(self.virtual(arg))
            try:
                os.rmdir(p)
                self.send("250 Directory removed")
            except OSError:
                self.send("550 Can't remove directory")
        elif verb == "DELE":
            p = self.real(self.virtual(arg))
            if os.path.isfile(p):
                os.remove(p)
                self.send("250 Deleted")
            else:
                self.send("550 No such file")
        elif verb == "SITE":
            self.site(arg)
        elif verb in ("NOOP", "OPTS"):
            self.send("200 OK")
        elif verb == "SYST":
            self.send("215 UNIX Type: L8")
        else:
            self.send("502 Command not implemented")
        return True

    def site(self, arg):
        word, _, rest = arg.partition(" ")
        if word.upper() != "CHMOD":
            self.send("500 Unknown SITE command")
            return
        mode, _, path = rest.partition(" ")
        if path.startswith('"') and path.endswith('"') and len(path) >= 2:
            if not self.opts["chmod_quoted"]:
                self.send("550 No such file or directory")
                return
            path = path[1:-1]
        p = self.real(self.virtual(path))
        if not os.path.exists(p):
            self.send("550 No such file or directory")
            return
        try:
            os.chmod(p, int(mode, 8))
        except ValueError:
            self.send("501 Bad mode")
            return
        self.send("200 Permissions changed")

    def store(self, arg, final=None, hold=None, cut=None, short=None):
        p = self.real(self.virtual(arg))
        if not os.path.isdir(os.path.dirname(p)):
            self.send("553 Can't open that file: No such file or directory")
            return
        self.send("150 Ok to send data")
        conn = self.data_connection()
        if not conn:
            self.send("425 Can't open data connection")
            return
        chunks = []
        got = 0
        with conn:
            conn.settimeout(30)
            while cut is None or got < cut:
                try:
                    b = conn.recv(65536 if cut is None else min(65536, cut - got))
                except OSError:
                    break
                if not b:
                    break
                chunks.append(b)
                got += len(b)
        if cut is not None:
            with open(p, "wb") as f:
                f.write(b"".join(chunks))
            self.send("426 Connection closed; transfer aborted.")
            return True
        # "DROP": the control connection closes before the final reply.
        if final == "DROP":
            with open(p, "wb") as f:
                f.write(b"".join(chunks))
            return False
        if final:
            self.send(final)
            return True
        with open(p, "wb") as f:
            f.write(b"".join(chunks)[:short])
        # A slow server: the answer waits until the test creates the gate file (30 s at most).
        for _ in range(300):
            if not hold or os.path.exists(hold):
                break
            threading.Event().wait(0.1)
        self.send("226 Transfer complete")
        return True

    def retrieve(self, arg):
        p = self.real(self.virtual(arg))
        if not os.path.isfile(p):
            self.send("550 %s: No such file or directory" % arg)
            return
        self.send("150 Opening data connection")
        conn = self.data_connection()
        if not conn:
            self.send("425 Can't open data connection")
            return
        with conn, open(p, "rb") as f:
            try:
                conn.sendall(f.read())
            except OSError:
                pass
        self.send("226 Transfer complete")

    def listing(self, verb, arg):
        target = arg if arg and not arg.startswith("-") else "."
        p = self.real(self.virtual(target))
        if not os.path.isdir(p):
            self.send("550 No such directory")
            return
        if not self.early150:
            self.send("150 Here comes the directory listing")
        else:
            # The data connection comes a moment after the early reply, so the client has
            # taken that reply before any data arrives, however loaded the machine is.
            time.sleep(0.3)
        self.early150 = False
        conn = self.data_connection()
        if not conn:
            self.send("425 Can't open data connection")
            return
        lines = []
        for name in sorted(os.listdir(p)):
            full = os.path.join(p, name)
            if verb == "NLST":
                lines.append(name)
            elif os.path.isdir(full):
                lines.append("drwxr-xr-x    2 ftp      ftp          4096 Jan 01 12:00 " + name)
            else:
                lines.append("-rw-r--r--    1 ftp      ftp      %8d Jan 01 12:00 %s" % (os.path.getsize(full), name))
        with conn:
            try:
                conn.sendall(("".join(l + "\r\n" for l in lines)).encode("utf-8", "surrogateescape"))
            except OSError:
                pass
        self.send("226 Directory send OK")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--options", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--port-file", required=True)
    a = ap.parse_args()
    with open(a.options, encoding="utf-8") as f:
        opts = json.load(f)
    root = os.path.abspath(a.root)
    os.makedirs(root, exist_ok=True)
    for folder in [opts["entry"]] + opts["folders"]:
        os.makedirs(root + "/" + folder.strip("/"), exist_ok=True)
    for path, contents in opts["files"]:
        full = root + "/" + path.strip("/")
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(contents.encode("utf-8", "surrogateescape"))
    open(a.log, "w").close()
    server = Server(("127.0.0.1", 0), Session)
    server.opts = opts
    server.root = root
    server.log_path = a.log
    with open(a.port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(a.port_file + ".tmp", a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
