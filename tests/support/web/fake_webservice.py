#!/usr/bin/env python3
"""Loopback stand-in for the maker's web service.

Start: fake_webservice.py LOGFILE [HOST[:PORT] [CERT KEY]]   (HOST: a loopback
address, default 127.0.0.1; PORT: default a free one; with CERT and KEY it
speaks HTTPS with that certificate)
stdin, first line: JSON {"blockKey": hex, "textKey": hex, "iv": hex} (the
program's own codec keys, handed over by the test so they are written down
once). Every further stdin line is a JSON command:
  {"rules": {NAME: RULE, ...}}   set the behaviour per log file name
  {"release": true}              let every stalled request answer
  {"serve": {PATH: TEXT, ...}}   answer plain GETs of PATH with TEXT
  {"routes": {PATH: ROUTE, ...}} answer plain GETs of PATH as ROUTE says
                                 (an empty ROUTE removes it)
  {"uploadReadRate": N}          read upload bodies at N bytes per second
                                 (a slow link); 0: at once
  {"cdata": TEXT}                answered "ok HEX": TEXT as one enciphered
                                 block (length header, CRC-16, AES-CBC with
                                 the block key), in hex, as a cdata element holds it
  {"streams": true}              answered "ok N": the hostile answers whose
                                 connection the client has not closed yet
  {"setCookie": TEXT}            answers to commands carry "Set-Cookie: TEXT"
                                 (empty: none)
stdin closing ends the server.
stdout, first line: "port N"; then "ok" once each command is in force.

Every request is appended to LOGFILE as one JSON line when its body is in:
path, headers (as sent, in order), body sha256 (and the body itself, as
"body_hex", up to 64 KiB), the command text, for an
upload the decoded file name, size and sha256, the time it came in ("t",
seconds) and the number of the connection it came on ("conn").

ROUTE fields (all optional):
  status     HTTP status (default 200)
  body_hex   the body as hex; body_file: the body read from that file
  fault      "empty" (no body), "cut" (announce more than is sent, then
             close), "stall" (headers and half the body, then wait for a
             release), "nolength" (no Content-Length; the close ends it),
             "chunkcut" (chunked, the connection closes after half the
             body, before the last chunk), plus the hostile answers below
  length     Content-Length to announce in place of the body's own
  drip_ms    pause between two bytes of a "drip" answer (default 200); a
             "drip" announces "length" when that is more than the body, and
             drips zeros after the body
  raw_hex    the whole answer, head and all, as hex, sent as it is to a
             request of any method; raw_file: read from that file
  piece      a raw answer goes out in pieces of this many bytes (default all)
  pause_ms   pause after each piece (default 0)
  keep       after a raw answer, take the next request on the same
             connection (default: close it)
  gzip       true: the body goes gzip-compressed, with "Content-Encoding: gzip";
             "short": the same stream without its last 12 bytes; "members":
             the body's two halves, each a gzip member of its own, one after
             the other (as gzip joins files)
  close_first N: the first N requests of this path are read and their
             connection closed without a byte of an answer (a RULE takes it
             too, counted per file name)
  deflate    "zlib" or "raw": the body goes deflate-compressed, in zlib's
             wrapping or bare, with "Content-Encoding: deflate"
  gzip_zeros N: the body is N zero bytes, gzip-compressed as it is sent (a
             small answer that inflates to N bytes); with "piece" (and
             "pause_ms"), compressed whole first (N in MiB) and sent in
             pieces of that many bytes
  encoding   a Content-Encoding value sent with the body as it is
  chunks_apart N: the body goes chunked, in chunks of N bytes, each
             chunk's size line, data and line end written apart (over TLS a
             record each, as small embedded servers send them)

Hostile answers (a route's or a rule's fault):
  "endless"  200 without a length, a body that never ends
  "huge"     200 announcing 2**40 bytes, then a body that never ends
  "drip"     the whole answer announced, its body one byte per drip_ms
  "flood"    200 without a length, its body written as fast as the
             connection takes it
  "hugechunk" chunked, one chunk announcing 0x7fffffffffffffff bytes, then
             bytes as fast as the connection takes them
  "headerline" a header line that never ends
  "headers"  header lines that never end
  "chunkext" chunked, one chunk size whose extension never ends
  "extchunks" chunked, chunks of a byte without end, each size with an
             extension of 26 bytes ("1;eee...\r\nx\r\n")
  "paddedchunks" chunked, chunks of a byte without end, each size in
             sixteen digits ("0000000000000001\r\nx\r\n")
  "silent"   the request read and never answered: the connection is held
             until the client closes it
The endless ones stop writing after STREAM_CAP bytes and then wait for the
client to close the connection: the machine is spared a client that reads
without end, and a stream counts as open until the client has closed it.

RULE fields (all optional):
  query   count answered to command 3 (default 0)
  upload  count answered to an upload (default 0)
  answerName  name put in the answers in place of the file's own
  fault   "500" | "204" | "stall" | "cut" | "oversize" | a hostile answer
  faultOn "query" | "upload" | "both" (default "both")
  drip_ms, length  as for a route's "drip"
"""
import base64
import gzip
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

KEYS = {}
RULES = {}
ROUTES = {}
SERVED = {}
LOCK = threading.Lock()
RELEASE = threading.Condition()
GENERATION = [0]
UPLOAD_RATE = [0]
LOG = None
STREAMS = [0]
CONNECTIONS = [0]
COOKIE = [""]
BODY_LOGGED = 64 << 10
STREAM_CAP = 272 << 20
HOSTILE = ("endless", "huge", "drip", "flood", "hugechunk", "headerline", "headers", "chunkext", "extchunks",
           "paddedchunks")
CLOSED = {}


def aes(key, data, encrypt):
    c = Cipher(algorithms.AES(key), modes.CBC(KEYS["iv"]))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def _x25_entry(n):
    for _ in range(8):
        n = (n >> 1) ^ 0x8408 if n & 1 else n >> 1
    return n


# A byte at a time from a table: a bit at a time, checking a log of a few MiB
# kept the answer to its upload waiting for seconds on a busy machine.
X25_TABLE = [_x25_entry(n) for n in range(256)]


def x25(data):
    crc = 0xFFFF
    table = X25_TABLE
    for b in data:
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
    return crc ^ 0xFFFF


def decode_block(text):
    """One text-form block: Base64 lines of AES-CBC over [u32 length, data, CRC-16]."""
    raw = b"".join(base64.b64decode(line) for line in text.split(b"\r\n") if line)
    if not raw or len(raw) % 16:
        return None
    plain = aes(KEYS["block"], raw, False)
    n = int.from_bytes(plain[:4], "little")
    t = plain[4:4 + n]
    if len(t) != n or n < 2:
        return None
    data, crc = t[:-2], int.from_bytes(t[-2:], "little")
    return data if x25(data) == crc else None


def encode_block(data):
    t = data + x25(data).to_bytes(2, "little")
    plain = len(t).to_bytes(4, "little") + t
    plain += b"\0" * (-len(plain) % 16)
    return aes(KEYS["block"], plain, True)


def encode_text(plain):
    plain += b"\0" * (-len(plain) % 16)
    raw = aes(KEYS["text"], plain, True)
    return b"".join(base64.b64encode(raw[i:i + 48]) + b"\r\n" for i in range(0, len(raw), 48))


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def setup(self):
        BaseHTTPRequestHandler.setup(self)
        with LOCK:
            CONNECTIONS[0] += 1
            self.connection_number = CONNECTIONS[0]

    def stream(self, head, piece, pause):
        """Writes head, then piece again and again (up to STREAM_CAP bytes),
        then waits for the client to close; counted in STREAMS meanwhile."""
        with LOCK:
            STREAMS[0] += 1
        try:
            self.wfile.write(head)
            sent = 0
            while sent < STREAM_CAP:
                self.wfile.write(piece)
                sent += len(piece)
                if pause:
                    time.sleep(pause)
            self.connection.settimeout(60)
            while self.connection.recv(65536):
                pass
        except OSError:
            pass
        finally:
            with LOCK:
                STREAMS[0] -= 1

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        rate = None
        if self.path.startswith("/ServiceWeb/Upload"):
            with LOCK:
                rate = UPLOAD_RATE[0]
        if rate and n > 0:
            # A slow link: the body comes in small pieces, steadily, and the
            # bytes on their way are few, as on a real link.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32 << 10)
            body = bytearray()
            piece = max(1, rate // 20)
            # Paced against the start, not piece by piece: a sleep that
            # overruns on a busy machine is made up, and the rate holds.
            began = time.monotonic()
            while len(body) < n:
                got = self.rfile.read(min(piece, n - len(body)))
                if not got:
                    break
                body += got
                ahead = began + len(body) / rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
            self.handle_request(bytes(body))
            return
        self.handle_request(self.rfile.read(n) if n > 0 else b"")

    def hostile(self, fault, body, drip_ms, length=None):
        """Answers with one of the hostile faults; False when fault is none of them."""
        if fault not in HOSTILE:
            return False
        self.close_connection = True
        fast = b"A" * (64 << 10)
        if fault == "hugechunk":
            self.stream(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n", fast, 0)
            return True
        if fault == "headerline":
            self.stream(b"HTTP/1.1 200 OK\r\nX-A: ", fast, 0)
            return True
        if fault == "headers":
            self.stream(b"HTTP/1.1 200 OK\r\n", b"X-N: v\r\n" * 8192, 0)
            return True
        if fault == "chunkext":
            self.stream(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10;ext=", b"e" * (64 << 10), 0)
            return True
        if fault in ("extchunks", "paddedchunks"):
            chunk = b"1;" + b"e" * 26 if fault == "extchunks" else b"%016x" % 1
            self.stream(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", (chunk + b"\r\nx\r\n") * 2048, 0)
            return True
        if fault == "flood":
            self.stream(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", fast, 0)
            return True
        if fault == "drip":
            # The length announced may be more than the body: zeros follow it.
            if length and length > len(body):
                body += bytes(length - len(body))
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(drip_ms / 1000.0)
            except OSError:
                pass
            return True
        # Fast, but paced: a writer that never pauses can keep the
        # client's network thread reading in one go on a loaded machine,
        # so the client sees nothing arrive at all.
        head = b"HTTP/1.0 200 OK\r\n"
        if fault == "huge":
            head += b"Content-Length: %d\r\n" % (1 << 40)
        self.stream(head + b"\r\n", fast, 0.001)
        return True

    def handle_request(self, body):
        entry = {"method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "sha256": hashlib.sha256(body).hexdigest(), "size": len(body),
                 "t": time.time(), "conn": self.connection_number}
        if len(body) <= BODY_LOGGED:
            entry["body_hex"] = body.hex()
        kind, name = None, None
        if self.path.startswith("/ServiceWeb/PerformCommand"):
            text = body.decode("utf-8", "replace")
            entry["command"] = text
            parts = text.split(";")
            if parts[0] == "3" and len(parts) > 1:
                kind, name = "query", parts[1]
        elif self.path.startswith("/ServiceWeb/Upload"):
            blocks = body.split(b"\r\n\r\n")
            fname = decode_block(blocks[0] + b"\r\n") if blocks else None
            data = decode_block(blocks[1] + b"\r\n") if len(blocks) > 1 else None
            kind = "upload"
            name = fname.decode("utf-8", "replace") if fname is not None else None
            entry["upload"] = {"name": name,
                               "size": None if data is None else len(data),
                               "sha256": None if data is None else hashlib.sha256(data).hexdigest()}
        with LOCK:
            rule = dict(RULES.get(name or "", {}))
            served = SERVED.get(self.path)
            route = ROUTES.get(self.path, ROUTES.get(self.path.split("?")[0]))
            LOG.write(json.dumps(entry) + "\n")
            LOG.flush()
            first = (route or rule).get("close_first", 0)
            key = self.path if route is not None else name
            closing = first and CLOSED.get(key, 0) < first
            if closing:
                CLOSED[key] = CLOSED.get(key, 0) + 1
        if closing:
            # Read, and never answered: the connection closes.
            self.close_connection = True
            return

        if route is not None and ("raw_hex" in route or "raw_file" in route):
            return self.answer_raw(route)
        if kind is None and self.command == "GET" and route is not None:
            return self.answer_route(route)
        if kind is None and self.command == "GET" and served is not None:
            return self.answer(200, served.encode())
        if kind is None and "command" in entry:
            return self.answer(200, encode_text(b"ok"), self.cookie_fields())
        if kind is None:
            return self.answer(404, b"not here")
        fault = rule.get("fault")
        if fault and rule.get("faultOn", "both") not in ("both", kind):
            fault = None
        if fault == "stall":
            with RELEASE:
                gen = GENERATION[0]
                RELEASE.wait_for(lambda: GENERATION[0] != gen)
            fault = None
        if fault == "500":
            return self.answer(500, encode_text(b"server trouble"))
        if fault == "204":
            self.send_response(204)
            self.end_headers()
            return
        count = rule.get(kind, 0)
        text = ("%s;%d" % (rule.get("answerName", name or ""), count)).encode()
        if self.hostile(fault, encode_text(text), rule.get("drip_ms", 200), rule.get("length")):
            return
        if fault == "cut":
            whole = encode_text(text)
            self.send_response(200)
            self.send_header("Content-Length", str(len(whole) + 100))
            self.end_headers()
            self.wfile.write(whole[:10])
            self.wfile.flush()
            self.close_connection = True
            return
        if fault == "oversize":
            # No length: read until the close, so only the reader's own cap stops it.
            self.send_response(200)
            self.end_headers()
            chunk = encode_text(text) * 1024
            sent = 0
            try:
                while sent < (3 << 20):
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass
            return
        self.answer(200, encode_text(text), self.cookie_fields() if kind == "query" else [])

    def cookie_fields(self):
        with LOCK:
            cookie = COOKIE[0]
        return [("Set-Cookie", cookie)] if cookie else []

    def answer_zeros(self, route, n):
        """n zero bytes, gzip-compressed as they go: a bomb of any size from
        a few hundred KiB on the wire."""
        self.send_response(route.get("status", 200))
        self.send_header("Content-Encoding", "gzip")
        self.end_headers()
        self.close_connection = True
        packer = zlib.compressobj(9, zlib.DEFLATED, 31)
        block = bytes(1 << 20)
        piece = route.get("piece", 0)
        try:
            if piece:
                # Whole first, then in pieces of that many bytes, each after a pause.
                data = b"".join(packer.compress(block) for _ in range(n >> 20)) + packer.flush()
                for i in range(0, len(data), piece):
                    self.wfile.write(data[i:i + piece])
                    self.wfile.flush()
                    time.sleep(route.get("pause_ms", 0) / 1000.0)
                return
            sent = 0
            while sent < n:
                part = block[: min(len(block), n - sent)]
                self.wfile.write(packer.compress(part))
                sent += len(part)
            self.wfile.write(packer.flush())
        except OSError:
            pass

    def answer_route(self, route):
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = bytes.fromhex(route.get("body_hex", ""))
        fault = route.get("fault")
        if "gzip_zeros" in route:
            return self.answer_zeros(route, route["gzip_zeros"])
        coding = route.get("encoding")
        if route.get("gzip") == "members":
            body = gzip.compress(body[: len(body) // 2]) + gzip.compress(body[len(body) // 2:])
            coding = "gzip"
        elif route.get("gzip"):
            body = gzip.compress(body)
            if route["gzip"] == "short":
                body = body[:-12]
            coding = "gzip"
        if route.get("deflate"):
            packer = zlib.compressobj(6, zlib.DEFLATED, 15 if route["deflate"] == "zlib" else -15)
            body = packer.compress(body) + packer.flush()
            coding = "deflate"
        if self.hostile(fault, body, route.get("drip_ms", 200), route.get("length")):
            return
        if fault == "silent":
            self.close_connection = True
            try:
                self.connection.settimeout(120)
                while self.connection.recv(65536):
                    pass
            except OSError:
                pass
            return
        if fault == "empty":
            body = b""
        if fault == "chunkcut":
            self.answer_chunks_cut(route, body)
            return
        if route.get("chunks_apart"):
            self.answer_chunks_apart(route["chunks_apart"], body)
            return
        self.send_response(route.get("status", 200))
        if coding:
            self.send_header("Content-Encoding", coding)
        if fault == "nolength":
            self.close_connection = True
        else:
            n = route.get("length", len(body) + (100 if fault == "cut" else 0))
            self.send_header("Content-Length", str(n))
        self.end_headers()
        try:
            if fault == "cut":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            if fault == "stall":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                with RELEASE:
                    gen = GENERATION[0]
                    RELEASE.wait_for(lambda: GENERATION[0] != gen)
                self.close_connection = True
                return
            view = memoryview(body)
            for i in range(0, len(body), 1 << 20):
                self.wfile.write(view[i:i + (1 << 20)])
        except OSError:
            pass

    def answer_raw(self, route):
        if "raw_file" in route:
            with open(route["raw_file"], "rb") as f:
                data = f.read()
        else:
            data = bytes.fromhex(route["raw_hex"])
        piece = route.get("piece", 0) or len(data) or 1
        pause = route.get("pause_ms", 0) / 1000.0
        try:
            for i in range(0, len(data), piece):
                self.wfile.write(data[i:i + piece])
                self.wfile.flush()
                if pause:
                    time.sleep(pause)
        except OSError:
            pass
        self.close_connection = not route.get("keep", False)

    def answer_chunks_cut(self, route, body):
        # Chunked, as a proxy may pass a file on: half the body in chunks,
        # then the connection closes without the last (empty) chunk.
        self.protocol_version = "HTTP/1.1"
        self.send_response(route.get("status", 200))
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        half = body[: len(body) // 2]
        try:
            for i in range(0, len(half), 1 << 16):
                piece = half[i:i + (1 << 16)]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def answer_chunks_apart(self, size, body):
        self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        try:
            for i in range(0, len(body), size):
                piece = body[i:i + size]
                self.wfile.write(b"%x\r\n" % len(piece))
                self.wfile.write(piece)
                self.wfile.write(b"\r\n")
            self.wfile.write(b"0\r\n")
            self.wfile.write(b"\r\n")
        except OSError:
            pass
        self.close_connection = True

    def answer(self, status, data, fields=()):
        self.send_response(status)
        for k, v in fields:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except OSError:
            pass


def main():
    global LOG
    LOG = open(sys.argv[1], "a", encoding="utf-8")
    keys = json.loads(sys.stdin.readline())
    KEYS["block"] = bytes.fromhex(keys["blockKey"])
    KEYS["text"] = bytes.fromhex(keys["textKey"])
    KEYS["iv"] = bytes.fromhex(keys["iv"])
    host, _, port = (sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1").partition(":")
    if not host.startswith("127."):
        raise SystemExit("loopback only")
    server = ThreadingHTTPServer((host, int(port or 0)), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 4:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port %d" % server.server_address[1], flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        cmd = json.loads(line)
        with LOCK:
            for name, rule in cmd.get("rules", {}).items():
                RULES[name] = rule
            SERVED.update(cmd.get("serve", {}))
            for path, route in cmd.get("routes", {}).items():
                if route:
                    ROUTES[path] = route
                else:
                    ROUTES.pop(path, None)
            if "uploadReadRate" in cmd:
                UPLOAD_RATE[0] = cmd["uploadReadRate"]
            if "setCookie" in cmd:
                COOKIE[0] = cmd["setCookie"]
        if cmd.get("release"):
            with RELEASE:
                GENERATION[0] += 1
                RELEASE.notify_all()
        if cmd.get("streams"):
            with LOCK:
                n = STREAMS[0]
            print("ok %d" % n, flush=True)
            continue
        if "cdata" in cmd:
            print("ok " + encode_block(cmd["cdata"].encode("utf-8")).hex(), flush=True)
            continue
        print("ok", flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
