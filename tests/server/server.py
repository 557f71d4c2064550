#!/usr/bin/env python3
"""Test update server: serves a folder over HTTP and HTTPS on 127.0.0.1 and
misbehaves on request.

A request path may start with any number of misbehaviours, each "/_/name/arg"
(or "/_/name/" for those without an argument), followed by the real path:

  /_/status/404/...    answer that status (small body)
  /_/cut/N/...         announce the full length, send N bytes, close
  /_/extra/N/...       send N more bytes than the file has (length announced)
  /_/wrong/...         same length, other bytes
  /_/slow/MS/...       wait MS milliseconds (at most 30 s) before answering
  /_/hang/...          never answer (the connection is held for at most 60 s)
  /_/nolength/...      no Content-Length: the body ends when the connection closes
  /_/chunked/...       chunked transfer encoding, ended by its last chunk; with
                       /_/cut/N/ the body stops after N bytes and the connection
                       closes without the last chunk
  /_/gen/N             a generated body of N bytes instead of a file
  /_/redirect/CODE/SCHEME/HOST:PORT/REST
                       answer CODE with "Location: SCHEME://HOST:PORT/REST"
                       (REST may hold misbehaviours of its own)

Every request's real path is appended to "requests.log" in the folder named by
the path's first component, when that folder exists, so tests can see what was
fetched; a server started with a label (the far one) writes LABEL-requests.log
instead.
"""
import argparse
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

CHUNK = 1 << 16


class Plan:
    def __init__(self):
        self.status = 200
        self.cut = None
        self.extra = 0
        self.wrong = False
        self.slow_ms = 0
        self.hang = False
        self.nolength = False
        self.chunked = False
        self.generate = None
        self.redirect = None  # (status, location)


def parse_plan(path):
    plan = Plan()
    parts = path.split("/")
    # parts[0] is "" (the path starts with "/").
    i = 1
    while i + 1 < len(parts) and parts[i] == "_":
        name = parts[i + 1]
        arg = parts[i + 2] if i + 2 < len(parts) else ""
        if name == "status":
            plan.status = int(arg)
            i += 3
        elif name == "cut":
            plan.cut = int(arg)
            i += 3
        elif name == "extra":
            plan.extra = int(arg)
            i += 3
        elif name == "slow":
            plan.slow_ms = min(int(arg), 30000)
            i += 3
        elif name == "gen":
            plan.generate = int(arg)
            i += 3
        elif name == "redirect" and i + 4 < len(parts):
            scheme, host = parts[i + 3], parts[i + 4]
            rest = "/".join(parts[i + 5:])
            plan.redirect = (int(arg), "%s://%s/%s" % (scheme, host, rest))
            # What the redirect points at, as its own server would log it.
            return plan, parse_plan("/" + rest)[1]
        elif name in ("wrong", "hang", "nolength", "chunked"):
            setattr(plan, name, True)
            i += 2
            if i < len(parts) and parts[i] == "":
                i += 1
        else:
            break
    return plan, "/" + "/".join(parts[i:])


def generated(n):
    """n bytes of a fixed pattern, in pieces."""
    block = bytes(range(256)) * (CHUNK // 256)
    while n > 0:
        piece = block[: min(n, len(block))]
        n -= len(piece)
        yield piece


def file_pieces(path):
    with open(path, "rb") as f:
        while True:
            piece = f.read(CHUNK)
            if not piece:
                return
            yield piece


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "sylvaran-test-server"

    def log_message(self, format, *args):
        pass

    def log_request_path(self, real):
        first = real.strip("/").split("/")[0] if real.strip("/") else ""
        folder = os.path.join(self.server.root, first)
        name = self.server.label + "-requests.log" if self.server.label else "requests.log"
        if first and os.path.isdir(folder):
            with open(os.path.join(folder, name), "a") as log:
                log.write(real + "\n")

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        path = urllib.parse.unquote(path)
        plan, real = parse_plan(path)
        self.log_request_path(real)
        if plan.hang:
            time.sleep(60)
            self.close_connection = True
            return
        if plan.slow_ms:
            time.sleep(plan.slow_ms / 1000.0)
        if plan.redirect:
            self.send_response(plan.redirect[0])
            self.send_header("Location", plan.redirect[1])
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return

        if plan.generate is not None:
            length = plan.generate
            pieces = generated(length)
        else:
            local = os.path.normpath(os.path.join(self.server.root, real.lstrip("/")))
            inside = local.startswith(os.path.normpath(self.server.root) + os.sep)
            if plan.status == 200 and (not inside or not os.path.isfile(local)):
                plan.status = 404
            if plan.status != 200:
                body = ("status %d\n" % plan.status).encode()
                self.send_response(plan.status)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True
                return
            length = os.path.getsize(local)
            pieces = file_pieces(local)

        self.send_response(plan.status)
        if plan.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not plan.nolength:
            self.send_header("Content-Length", str(length + plan.extra))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

        def send(piece):
            if plan.chunked and piece:
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            elif not plan.chunked:
                self.wfile.write(piece)

        sent = 0
        try:
            for piece in pieces:
                if plan.wrong:
                    piece = bytes(b ^ 0x5A for b in piece)
                if plan.cut is not None and sent + len(piece) > plan.cut:
                    piece = piece[: plan.cut - sent]
                send(piece)
                sent += len(piece)
                if plan.cut is not None and sent >= plan.cut:
                    self.wfile.flush()
                    return
            if plan.extra:
                send(b"x" * plan.extra)
            if plan.chunked:
                if plan.cut is not None:  # cut past the end: all data, no last chunk
                    self.wfile.flush()
                    return
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(root, port, cert=None, key=None, host="127.0.0.1", label=""):
    server = Server((host, port), Handler)
    server.root = root
    server.label = label
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder to serve")
    parser.add_argument("--http", type=int, default=18080)
    parser.add_argument("--https", type=int, default=0, help="port of the HTTPS server")
    parser.add_argument("--cert", help="PEM certificate of the HTTPS server")
    parser.add_argument("--key", help="PEM key of the HTTPS server")
    parser.add_argument("--untrusted-https", type=int, default=0,
                        help="port of a second HTTPS server with another certificate")
    parser.add_argument("--untrusted-cert")
    parser.add_argument("--untrusted-key")
    parser.add_argument("--far", metavar="ADDRESS",
                        help="also serve plain HTTP on this non-loopback address, same port,"
                             " when it can be bound (its requests go to far-requests.log)")
    parser.add_argument("--ready", help="file written once every port listens")
    parser.add_argument("--lifetime", type=float, default=3600,
                        help="seconds after which the server stops by itself")
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    os.makedirs(root, exist_ok=True)
    serve(root, args.http)
    if args.https:
        serve(root, args.https, args.cert, args.key)
    if args.untrusted_https:
        serve(root, args.untrusted_https, args.untrusted_cert, args.untrusted_key)
    if args.far:
        try:
            serve(root, args.http, host=args.far, label="far")
        except OSError as e:
            print("no far server on %s: %s" % (args.far, e), file=sys.stderr)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write(str(os.getpid()))
    time.sleep(args.lifetime)


if __name__ == "__main__":
    sys.exit(main())
