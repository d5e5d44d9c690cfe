#!/usr/bin/env python3
"""Loopback stand-in for an HTTP proxy on a user's network.

Start: fake_proxy.py LOGFILE [--upstream HOST:PORT] [--auth USER:PASSWORD]
                             [--mute] [--coded-407] [--page-407 N]
                             [--endless-407 length|chunked|trailers]
                             [--endless-200 fields|line|status]
                             [--fields-200 FIELD|FIELD...] [--socks5]
stdout, first line: "port N" once it listens on 127.0.0.1:N.

It takes requests in absolute form ("GET http://host:port/path HTTP/1.1") and
tunnels ("CONNECT host:port HTTP/1.1", answered "200 Connection established",
then the bytes pass both ways untouched: TLS goes through to the server).
Every request head is appended to LOGFILE as one JSON line when it is in:
method, target, headers as sent, in order, the time ("t") and the number of
the client's connection ("conn").

Only loopback is ever contacted: a request for another host goes to
--upstream when it is given (so a name that resolves nowhere can stand for
the server), and is answered "502 Bad Gateway" otherwise.
  --auth USER:PASSWORD  answers "407 Proxy Authentication Required" unless
                        the request carries those in Proxy-Authorization
                        (Basic)
  --mute                reads each request and never answers it (a proxy
                        that does not answer)
  --coded-407           the 407 answer's body is gzip-coded and it sets a
                        cookie: neither is the server's
  --page-407 N          the 407 answer is a page of N bytes, as a proxy's
                        own error pages are
  --endless-407 KIND    answers every request, tunnel or not, with credentials
                        or without, "407" and a body that never ends:
                        "length" announces 2**40 bytes, "chunked" sends
                        chunks without end, "trailers" a last chunk and
                        trailer lines without end (all stop after STREAM_CAP
                        bytes and wait for the client to close)
  --endless-200 KIND    answers a tunnel "200 Connection established", then
                        a head that never ends: "fields" sends header lines
                        without end, "line" one header line without end;
                        "status" sends "200 " and a status line without end
  --fields-200 FIELDS   the 200 to a tunnel carries these header fields,
                        separated by "|" ("Set-Cookie: x=1|Content-Length: 9"):
                        fields of the proxy's own answer, none of the server's
  --socks5              speaks SOCKS 5 in place of HTTP: no credentials, or
                        with --auth a user and password (RFC 1929); a
                        connection to an IPv4 address, an IPv6 address or a
                        name; logged as method "SOCKS5" with the target
                        host:port
An absolute-form request goes on to the server in origin form, with
"Connection: close"; the server's answer comes back as it is, and the
client's connection closes after it.
"""
import base64
import gzip
import json
import socket
import sys
import threading
import time
from urllib.parse import urlsplit

LOCK = threading.Lock()
LOG = None
CONNECTIONS = [0]
OPTIONS = {"upstream": None, "auth": None, "mute": False, "coded": False, "endless": None, "page": 0,
           "socks5": False, "endless200": None, "fields200": []}
STREAM_CAP = 272 << 20


def loopback(host):
    return host == "localhost" or host.startswith("127.")


def read_head(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        got = sock.recv(65536)
        if not got:
            return None, b""
        data += got
        if len(data) > (256 << 10):
            return None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1").split("\r\n"), rest


def pipe(src, dst):
    try:
        while True:
            got = src.recv(65536)
            if not got:
                break
            dst.sendall(got)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def relay(client, upstream):
    """The bytes pass both ways until either side closes."""
    client.settimeout(None)
    upstream.settimeout(None)
    back = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
    back.start()
    pipe(client, upstream)
    back.join()


def destination(host, port):
    """The loopback address a request for host:port goes to, or None."""
    if loopback(host):
        return host, port
    if OPTIONS["upstream"]:
        h, p = OPTIONS["upstream"].rsplit(":", 1)
        return h, int(p)
    return None


def answer(sock, status, text):
    body = text.encode()
    extra = ""
    if status == 407:
        extra = 'Proxy-Authenticate: Basic realm="proxy"\r\n'
        if OPTIONS["page"]:
            body = (b"<html>" + b"p" * OPTIONS["page"])[: OPTIONS["page"]]
        if OPTIONS["coded"]:
            body = gzip.compress(b"<html>" + body * 64 + b"</html>")
            extra += "Content-Encoding: gzip\r\nSet-Cookie: proxy=seen; Path=/\r\n"
    sock.sendall(("HTTP/1.1 %d %s\r\n%sContent-Length: %d\r\nConnection: close\r\n\r\n"
                  % (status, text, extra, len(body))).encode() + body)


def answer_endless(sock, kind):
    """407 with a body that never ends, or 200 with a head that never ends
    (up to STREAM_CAP bytes), then waits for the client to close."""
    head = 'HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="proxy"\r\n'
    if kind == "fields":
        head = "HTTP/1.1 200 Connection established\r\n"
        piece = b"X-N: v\r\n" * 2048
    elif kind == "line":
        head = "HTTP/1.1 200 Connection established\r\nX-A: "
        piece = b"a" * (16 << 10)
    elif kind == "status":
        head = "HTTP/1.1 200 "
        piece = b"a" * (16 << 10)
    elif kind == "length":
        head += "Content-Length: %d\r\n\r\n" % (1 << 40)
        piece = b"x" * (64 << 10)
    elif kind == "trailers":
        head += "Transfer-Encoding: chunked\r\n\r\n0\r\n"
        piece = b"X-T: t\r\n" * 2048
    else:
        head += "Transfer-Encoding: chunked\r\n\r\n"
        piece = b"%x\r\n" % (16 << 10) + b"x" * (16 << 10) + b"\r\n"
    sock.sendall(head.encode())
    sent = 0
    while sent < STREAM_CAP:
        sock.sendall(piece)
        sent += len(piece)
    sock.settimeout(60)
    while sock.recv(65536):
        pass


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        got = sock.recv(n - len(data))
        if not got:
            raise OSError("closed")
        data += got
    return data


def serve_socks5(client, number):
    """A SOCKS 5 greeting, the user's credentials when --auth asks for them,
    and a CONNECT; then the bytes pass both ways."""
    version, count = recv_exact(client, 2)
    methods = recv_exact(client, count)
    if version != 5:
        return
    wanted = 2 if OPTIONS["auth"] else 0
    if wanted not in methods:
        client.sendall(b"\x05\xff")
        return
    client.sendall(bytes([5, wanted]))
    if wanted == 2:
        _, ulen = recv_exact(client, 2)
        user = recv_exact(client, ulen)
        plen = recv_exact(client, 1)[0]
        password = recv_exact(client, plen)
        ok = (user + b":" + password).decode("latin-1") == OPTIONS["auth"]
        client.sendall(b"\x01\x00" if ok else b"\x01\x01")
        if not ok:
            return
    _, command, _, kind = recv_exact(client, 4)
    if kind == 1:
        host = socket.inet_ntop(socket.AF_INET, recv_exact(client, 4))
    elif kind == 4:
        host = socket.inet_ntop(socket.AF_INET6, recv_exact(client, 16))
    else:
        host = recv_exact(client, recv_exact(client, 1)[0]).decode("latin-1")
    port = int.from_bytes(recv_exact(client, 2), "big")
    with LOCK:
        LOG.write(json.dumps({"method": "SOCKS5", "target": "%s:%d" % (host, port), "headers": [],
                              "t": time.time(), "conn": number}) + "\n")
        LOG.flush()
    to = destination(host, port) if command == 1 else None
    if to is None:
        client.sendall(b"\x05\x02\x00\x01" + bytes(6))  # not allowed
        return
    try:
        upstream = socket.create_connection(to, timeout=30)
    except OSError:
        client.sendall(b"\x05\x05\x00\x01" + bytes(6))  # refused
        return
    client.sendall(b"\x05\x00\x00\x01" + bytes(6))
    relay(client, upstream)


def serve(client):
    with LOCK:
        CONNECTIONS[0] += 1
        number = CONNECTIONS[0]
    try:
        if OPTIONS["socks5"]:
            serve_socks5(client, number)
            return
        lines, rest = read_head(client)
        if not lines:
            return
        method, target, _ = (lines[0].split(" ", 2) + ["", ""])[:3]
        headers = [line.split(":", 1) for line in lines[1:] if ":" in line]
        headers = [[k.strip(), v.strip()] for k, v in headers]
        with LOCK:
            LOG.write(json.dumps({"method": method, "target": target, "headers": headers,
                                  "t": time.time(), "conn": number}) + "\n")
            LOG.flush()
        if OPTIONS["endless"]:
            answer_endless(client, OPTIONS["endless"])
            return
        if OPTIONS["endless200"] and method == "CONNECT":
            answer_endless(client, OPTIONS["endless200"])
            return
        if OPTIONS["mute"]:
            client.settimeout(120)
            while client.recv(65536):
                pass
            return
        if OPTIONS["auth"]:
            wanted = "Basic " + base64.b64encode(OPTIONS["auth"].encode()).decode()
            given = [v for k, v in headers if k.lower() == "proxy-authorization"]
            if given != [wanted]:
                answer(client, 407, "Proxy Authentication Required")
                return
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            to = destination(host.strip("[]"), int(port or 443))
            if to is None:
                answer(client, 502, "Bad Gateway")
                return
            upstream = socket.create_connection(to, timeout=30)
            fields = "".join(f + "\r\n" for f in OPTIONS["fields200"])
            client.sendall(("HTTP/1.1 200 Connection established\r\n%s\r\n" % fields).encode("latin-1"))
            if rest:
                upstream.sendall(rest)
        else:
            url = urlsplit(target)
            to = destination(url.hostname or "", url.port or 80) if url.scheme == "http" else None
            if to is None:
                answer(client, 502, "Bad Gateway")
                return
            upstream = socket.create_connection(to, timeout=30)
            path = url.path or "/"
            if url.query:
                path += "?" + url.query
            kept = [(k, v) for k, v in headers
                    if k.lower() not in ("connection", "proxy-connection", "proxy-authorization", "keep-alive")]
            head = "%s %s HTTP/1.1\r\n" % (method, path)
            head += "".join("%s: %s\r\n" % (k, v) for k, v in kept) + "Connection: close\r\n\r\n"
            upstream.sendall(head.encode("latin-1") + rest)
        relay(client, upstream)
    except OSError:
        pass
    finally:
        client.close()


def main():
    global LOG
    LOG = open(sys.argv[1], "a", encoding="utf-8")
    args = sys.argv[2:]
    while args:
        flag = args.pop(0)
        if flag == "--upstream":
            OPTIONS["upstream"] = args.pop(0)
            if not loopback(OPTIONS["upstream"].rsplit(":", 1)[0]):
                raise SystemExit("loopback only")
        elif flag == "--auth":
            OPTIONS["auth"] = args.pop(0)
        elif flag == "--mute":
            OPTIONS["mute"] = True
        elif flag == "--coded-407":
            OPTIONS["coded"] = True
        elif flag == "--page-407":
            OPTIONS["page"] = int(args.pop(0))
        elif flag == "--socks5":
            OPTIONS["socks5"] = True
        elif flag == "--endless-407":
            OPTIONS["endless"] = args.pop(0)
            if OPTIONS["endless"] not in ("length", "chunked", "trailers"):
                raise SystemExit("--endless-407 length|chunked|trailers")
        elif flag == "--endless-200":
            OPTIONS["endless200"] = args.pop(0)
            if OPTIONS["endless200"] not in ("fields", "line", "status"):
                raise SystemExit("--endless-200 fields|line|status")
        elif flag == "--fields-200":
            OPTIONS["fields200"] = [f for f in args.pop(0).split("|") if f]
        else:
            raise SystemExit("unknown option " + flag)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
