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
  /_/times/K/...       the misbehaviours after it hold for the first K requests
                       of this very path only; later ones are served plainly
  /_/trickle/MS/...    send the body one byte every MS milliseconds
  /_/burst/N/...       with /_/trickle/: the first N bytes go at once, the
                       rest trickles
  /_/retryafter/S/...  a failed answer carries "Retry-After: S" (seconds)
  /_/retrydate/S/...   a failed answer carries "Retry-After" with the date
                       S seconds from now
  /_/unless/TEXT/...   the misbehaviours after it hold only for real paths
                       that do not contain TEXT
  /_/reset/N/...       send N bytes of the body, then reset the connection
  /_/norange/...       ignore a Range header (answer 200 with the whole body)
  /_/badrange/...      answer a Range with 206 and the bytes from one past the
                       asked first byte, saying so in Content-Range
  /_/cutrange/N/...    a ranged answer announces its length, sends N bytes and
                       closes; requests without Range are served plainly
  /_/rangefrom/N/...   answer a Range with 206 and the body from byte N on,
                       whatever byte was asked
  /_/rangeend/N/...    end a 206 answer before byte N (a range shorter than asked)
  /_/rangetotal/N/...  give N as the total length in a 206's Content-Range
  /_/redirect/CODE/SCHEME/HOST:PORT/REST
                       answer CODE with "Location: SCHEME://HOST:PORT/REST"
                       (REST may hold misbehaviours of its own)

Every request's real path is appended to "requests.log" in the folder named by
the path's first component, when that folder exists, so tests can see what was
fetched; a server started with a label (the far one) writes LABEL-requests.log
instead.

Connections are kept alive (HTTP/1.1, Content-Length on every answer but
/_/nolength/ and /_/chunked/). Each new connection adds a line to
"connections.log" in the folder of its first request, each Range header a line
(path, header) to "ranges.log", and each body a line (path, bytes sent) to
"sent.log": tests and benchmarks see how many connections a client opened, what
it resumed and what it was sent. A Range "bytes=A-B" or "bytes=A-" is
answered with 206 and bytes A to B (or to the end; B past the end means the
end), "bytes=A-B" past the end with 416. Accepted sockets use CUBIC
congestion control, which does not pace small answers the way this machine's
default does, and TCP_NODELAY.
"""
import argparse
import copy
import email.utils
import http.server
import os
import socket
import socketserver
import struct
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
        self.times = None
        self.trickle_ms = 0
        self.burst = 0
        self.retry_after = None  # the header's text
        self.reset = None
        self.norange = False
        self.badrange = False
        self.cutrange = None
        self.rangefrom = None
        self.rangeend = None
        self.rangetotal = None
        self.redirect = None  # (status, location)


def parse_plan(path):
    plan = Plan()
    parts = path.split("/")
    unless = []  # (text, the plan as it was before it)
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
        elif name == "times":
            plan.times = int(arg)
            i += 3
        elif name == "trickle":
            plan.trickle_ms = min(int(arg), 10000)
            i += 3
        elif name == "burst":
            plan.burst = int(arg)
            i += 3
        elif name == "retryafter":
            plan.retry_after = str(int(arg))
            i += 3
        elif name == "unless":
            unless.append((arg, copy.copy(plan)))
            i += 3
        elif name == "retrydate":
            plan.retry_after = email.utils.formatdate(time.time() + int(arg), usegmt=True)
            i += 3
        elif name == "reset":
            plan.reset = int(arg)
            i += 3
        elif name == "cutrange":
            plan.cutrange = int(arg)
            i += 3
        elif name in ("rangefrom", "rangeend", "rangetotal"):
            setattr(plan, name, int(arg))
            i += 3
        elif name == "redirect" and i + 4 < len(parts):
            scheme, host = parts[i + 3], parts[i + 4]
            rest = "/".join(parts[i + 5:])
            plan.redirect = (int(arg), "%s://%s/%s" % (scheme, host, rest))
            # What the redirect points at, as its own server would log it.
            return plan, parse_plan("/" + rest)[1]
        elif name in ("wrong", "hang", "nolength", "chunked", "norange", "badrange"):
            setattr(plan, name, True)
            i += 2
            if i < len(parts) and parts[i] == "":
                i += 1
        else:
            break
    real = "/" + "/".join(parts[i:])
    for text, before in unless:
        if text in real:
            return before, real
    return plan, real


def generated(n, start=0):
    """Bytes start to n - 1 of a fixed pattern (0..255 repeated), in pieces."""
    block = bytes(range(256)) * (CHUNK // 256 + 1)
    n -= start
    while n > 0:
        offset = start % 256
        piece = block[offset : offset + min(n, CHUNK)]
        n -= len(piece)
        start += len(piece)
        yield piece


def file_pieces(path, start=0, end=None):
    """Bytes start to end - 1 of a file (to its end when end is None)."""
    with open(path, "rb") as f:
        f.seek(start)
        left = None if end is None else end - start
        while left is None or left > 0:
            piece = f.read(CHUNK if left is None else min(CHUNK, left))
            if not piece:
                return
            if left is not None:
                left -= len(piece)
            yield piece


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "sylvaran-test-server"
    timeout = 120  # an idle kept-alive connection is closed after that

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError):
                self.close_connection = True
                self.handshake_failed = True

    def handle(self):
        if not getattr(self, "handshake_failed", False):
            super().handle()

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
        self.note_connection(real)
        if plan.times is not None and self.server.count_request(path) > plan.times:
            plan = Plan()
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
        else:
            local = os.path.normpath(os.path.join(self.server.root, real.lstrip("/")))
            inside = local.startswith(os.path.normpath(self.server.root) + os.sep)
            if plan.status == 200 and (not inside or not os.path.isfile(local)):
                plan.status = 404
            if plan.status != 200:
                body = ("status %d\n" % plan.status).encode()
                self.send_response(plan.status)
                if plan.retry_after is not None:
                    self.send_header("Retry-After", plan.retry_after)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            length = os.path.getsize(local)

        asked = self.asked_range(real, length, plan)
        if asked == "unsatisfiable":
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % length)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        start, end = asked if asked else (0, length)
        if asked and plan.badrange:
            start = min(start + 1, end)
        if asked and plan.rangefrom is not None:
            start = min(plan.rangefrom, max(end - 1, 0))
        if asked and plan.rangeend is not None:
            end = min(plan.rangeend, end)
        if asked and plan.cutrange is not None:
            plan.cut = plan.cutrange
        if plan.generate is not None:
            pieces = generated(end, start)
        else:
            pieces = file_pieces(local, start, end)
        if asked:
            self.send_response(206)
            total = plan.rangetotal if plan.rangetotal is not None else length
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, total))
        else:
            self.send_response(plan.status)
        length = end - start
        if plan.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not plan.nolength:
            self.send_header("Content-Length", str(length + plan.extra))
        # Only an answer whose end the client cannot tell, or that is cut on
        # purpose, ends its connection.
        ends = plan.nolength or plan.cut is not None or plan.reset is not None
        if ends:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

        def send(piece):
            if plan.chunked and piece:
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            elif not plan.chunked:
                self.wfile.write(piece)

        sent = 0
        try:
            if plan.trickle_ms:
                pieces = trickled(pieces, plan.trickle_ms, plan.burst)
            for piece in pieces:
                if plan.wrong:
                    piece = bytes(b ^ 0x5A for b in piece)
                if plan.cut is not None and sent + len(piece) > plan.cut:
                    piece = piece[: plan.cut - sent]
                if plan.reset is not None and sent + len(piece) > plan.reset:
                    piece = piece[: plan.reset - sent]
                send(piece)
                sent += len(piece)
                if plan.cut is not None and sent >= plan.cut:
                    self.wfile.flush()
                    return
                if plan.reset is not None and sent >= plan.reset:
                    self.wfile.flush()
                    self.reset_connection()
                    return
            if plan.extra:
                send(b"x" * plan.extra)
            if plan.chunked:
                if plan.cut is not None:  # cut past the end: all data, no last chunk
                    self.wfile.flush()
                    return
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True
        finally:
            self.note_sent(real, sent)

    # Keep-alive, connection and range bookkeeping.

    def note_connection(self, real):
        """One line in connections.log for each new connection, in the folder
        of its first request."""
        if getattr(self, "counted", False):
            return
        self.counted = True
        self.server.count_connection()
        folder = self.folder_of(real)
        if folder:
            with open(os.path.join(folder, "connections.log"), "a") as log:
                log.write("%s:%d\n" % self.client_address[:2])

    def note_sent(self, real, sent):
        """One line "path bytes" in sent.log for each body, however it ended:
        benchmarks add up what a client was sent."""
        folder = self.folder_of(real)
        if folder:
            with open(os.path.join(folder, "sent.log"), "a") as log:
                log.write("%s %d\n" % (real, sent))

    def folder_of(self, real):
        first = real.strip("/").split("/")[0] if real.strip("/") else ""
        folder = os.path.join(self.server.root, first)
        return folder if first and os.path.isdir(folder) else None

    def asked_range(self, real, length, plan):
        """(first, end) of the bytes a "Range: bytes=A-B" or "bytes=A-" header
        asks for, end excluded and at most the body's length; None to send
        the whole body (no header, one this server does not read, or
        /_/norange/); "unsatisfiable" when A is past the end."""
        header = self.headers.get("Range")
        if header is None:
            return None
        folder = self.folder_of(real)
        if folder:
            with open(os.path.join(folder, "ranges.log"), "a") as log:
                log.write("%s %s\n" % (real, header))
        if plan.norange or plan.status != 200 or not header.startswith("bytes="):
            return None
        first, _, last = header[len("bytes="):].partition("-")
        if not first.isdigit() or (last and not last.isdigit()):
            return None
        if last and int(last) < int(first):
            return None
        if int(first) >= length:
            # "bytes=N-" past the end gets the whole body (a resume that
            # starts again); "bytes=A-B" gets 416, as from a web server.
            return "unsatisfiable" if last else None
        end = min(int(last) + 1, length) if last else length
        return int(first), end

    def reset_connection(self):
        """Closes with a reset (RST) instead of an orderly end."""
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
        except OSError:
            pass


def trickled(pieces, ms, burst=0):
    """The same bytes, the first `burst` at once, then one every `ms`
    milliseconds, for at most 60 seconds."""
    end = time.monotonic() + 60
    for piece in pieces:
        if burst > 0:
            yield piece[:burst]
            piece, burst = piece[burst:], burst - len(piece[:burst])
        for i in range(len(piece)):
            if time.monotonic() > end:
                return
            time.sleep(ms / 1000.0)
            yield piece[i : i + 1]


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def server_activate(self):
        super().server_activate()
        self.lock = threading.Lock()
        self.connections = 0
        self.seen = {}

    def get_request(self):
        sock, address = self.socket.accept()
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_CONGESTION, b"cubic")
        except (AttributeError, OSError):
            pass
        # The last, short segment of an answer goes at once, as from any web
        # server, instead of waiting for the client's delayed ACK.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.context:
            # The handshake happens in the connection's own thread, so that
            # one slow client does not hold up the others' accepts.
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def count_connection(self):
        with self.lock:
            self.connections += 1

    def count_request(self, path):
        """How many times this exact path was asked for, this request included."""
        with self.lock:
            self.seen[path] = self.seen.get(path, 0) + 1
            return self.seen[path]


def serve(root, port, cert=None, key=None, host="127.0.0.1", label=""):
    server = Server((host, port), Handler)
    server.root = root
    server.context = None
    server.label = label
    if cert:
        server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.context.load_cert_chain(cert, key)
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
    parser.add_argument("--host", default="127.0.0.1",
                        help="address of the HTTP and HTTPS servers (a benchmark's far host)")
    parser.add_argument("--ready", help="file written once every port listens")
    parser.add_argument("--lifetime", type=float, default=3600,
                        help="seconds after which the server stops by itself")
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    os.makedirs(root, exist_ok=True)
    if args.http:
        serve(root, args.http, host=args.host)
    if args.https:
        serve(root, args.https, args.cert, args.key, host=args.host)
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
