#!/usr/bin/env python3
"""A catalogue server for tests: serves a folder over HTTPS on 127.0.0.1.

    catalogue_server.py --root DIR --cert CERT.pem --key KEY.pem
                        [--port-file FILE] [--control FILE] [--log FILE]
                        [--parent-pid PID] [--exit-on-stdin-eof]

Listens on an ephemeral port of 127.0.0.1 (or --port PORT). Once listening it prints the port
on a line of its own on stdout and, with --port-file, writes it (digits and a
newline) to FILE, atomically.

Connections are HTTP/1.1 and kept open between requests (keep-alive) unless
a fault closes them.

Request log (--log): one line per HTTP answer, appended before the answer is
sent, so a client that got its answer always finds the line:
    <path as sent, query included> TAB <status> TAB <user agent> TAB <client port> TAB <Range header> LF
The client's port tells the connections apart: requests on one connection
share it. Connections that fail before a request (a refused TLS handshake, an
outage) log nothing.

Ranges: a request with "Range: bytes=N-" for a file gets 206 with
"Content-Range: bytes N-(L-1)/L" and the bytes from N on (416 when N is not
below L); one with "Range: bytes=N-M" gets the bytes N to M (M cut to L-1)
the same way. The faults below then count on that answer's body.

Faults (--control): a JSON file read again whenever its content changes; the
per-path request counters start again from zero at every change. Layout:
    {"paths": {"/api/hub/manifest": RULE, "/pkg/*": RULE, ...}}
A key is an exact path (without query) or an fnmatch pattern; an exact key
wins over patterns, patterns are tried in file order. A RULE is
    {"sequence": [STEP, ...], "then": STEP}
The n-th request of the path gets the n-th STEP of "sequence"; once it is
used up every request gets "then" (default: the plain answer). A STEP is a
status number or an object with any of:
    status     HTTP status; 0 or absent: 200 with the file, 404 when missing
               (but /licence, which without a file is the test licence)
    body       text sent instead of the file
    shorten    N: a well-formed answer N bytes shorter than the file
    extend     N: a well-formed answer with N bytes ('#') more
    cut        N: the full length announced, the connection closed N bytes early
    reset      true: with cut, the connection is reset (RST) instead of closed
    delay      seconds to wait before answering
    stall      seconds to wait halfway through the body
    stall_file a file path: the wait halfway through the body lasts while
               that file exists (at most "stall" seconds when given, else
               120 s); removing it lets the answer go on
    redirects  N: a chain of N redirects (302) that ends at the plain file
    loop       true: redirect to the very same address, for ever
    location   a redirect (status 302, or "status" when it is a 3xx) to this
               URL or path
    drop       N: the full length announced, the connection closed after N
               bytes of the body (with "reset": reset)
    range      "ignore": a Range header is ignored (200 with the whole file);
               "wrong": 206 whose Content-Range starts one byte late, with
               the bytes from there; "unsatisfiable": 416 for any range
    piece      N: a range answer carries at most N bytes, a well-formed 206
               ("Content-Range: bytes S-(S+N-1)/L") that covers only part of
               the rest; with "extend", more bytes than it names
    retry_after  a Retry-After header with this value (text or seconds)
    outage     S: no answer to this request, and for S seconds the server
               closes every connection it accepts, and every request on a
               connection kept open, at once without a word
    refuse     true: with outage, the listening socket is closed for those
               seconds too, so connections are refused
    hold       a file path: the answer waits while that file exists (at most
               120 s), before any delay; removing it lets the answer go
Example from a shell: echo '{"paths":{"/m":{"sequence":[503,503]}}}' > control.json

Stops on SIGTERM, when stdin reaches its end (--exit-on-stdin-eof), or when
its parent process is no longer PID (--parent-pid). From a shell script:
    python3 catalogue_server.py --root www --cert s.pem --key s.key \
        --port-file port --parent-pid $$ &
(not $BASHPID: bash expands it in the background child itself).
"""

import argparse
import fnmatch
import json
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BLOCK = 65536
HOP_PARAMETER = "vesk-hop"


# The licence page a served folder without its own answers with.
TEST_LICENCE = b"Studio Vesk test licence\n\nFor the tests of this project only.\n"

class Control:
    """The fault rules and how many requests each path has had."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.text = None
        self.exact = {}
        self.patterns = []
        self.counters = {}

    def _reload(self):
        if not self.path:
            return
        try:
            with open(self.path, "r", encoding="utf-8") as control_file:
                text = control_file.read()
        except FileNotFoundError:
            text = ""
        except OSError:
            return
        if text == self.text:
            return
        try:
            data = json.loads(text) if text.strip() else {}
        except ValueError as error:
            sys.stderr.write("control file not read: %s\n" % error)
            return
        self.text = text
        self.exact = {}
        self.patterns = []
        self.counters = {}
        for key, rule in (data.get("paths") or {}).items():
            if any(c in key for c in "*?["):
                self.patterns.append((key, rule))
            else:
                self.exact[key] = rule

    def next_step(self, path):
        """The STEP for this request of path (an empty dict: the plain answer)."""
        with self.lock:
            self._reload()
            key, rule = None, None
            if path in self.exact:
                key, rule = path, self.exact[path]
            else:
                for pattern, candidate in self.patterns:
                    if fnmatch.fnmatchcase(path, pattern):
                        key, rule = pattern, candidate
                        break
            if rule is None:
                return {}
            index = self.counters.get((key, path), 0)
            self.counters[(key, path)] = index + 1
            sequence = rule.get("sequence") or []
            step = sequence[index] if index < len(sequence) else rule.get("then") or {}
        if isinstance(step, int):
            return {"status": step}
        return step


class RequestLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644) if path else None

    def write(self, path, status, agent, port=0, byte_range=""):
        if self.fd is None:
            return
        clean = lambda text: (text or "").replace("\t", " ").replace("\n", " ")
        line = "%s\t%d\t%s\t%d\t%s\n" % (path, status, clean(agent), port, clean(byte_range))
        with self.lock:
            os.write(self.fd, line.encode("utf-8", "replace"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VeskTestCatalogue/1"
    sys_version = ""

    def log_message(self, *args):
        pass

    def _log(self, raw, status):
        self.server.log.write(raw, status, self.headers.get("User-Agent", ""), self.client_address[1],
                              self.headers.get("Range", ""))

    def _drop_connection(self):
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            socket.socket.close(self.connection)
        except OSError:
            pass

    def do_GET(self):
        if self.server.in_outage():
            self._drop_connection()
            return
        try:
            self._answer()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout, OSError):
            self.close_connection = True

    def _answer(self):
        raw = self.path
        parts = urllib.parse.urlsplit(raw)
        path = urllib.parse.unquote(parts.path)
        query = urllib.parse.parse_qs(parts.query)

        if HOP_PARAMETER in query:
            # A hop of a redirect chain: "k/n", k redirects done out of n.
            done, total = (int(x) for x in query[HOP_PARAMETER][0].split("/"))
            if done < total:
                self._redirect(raw, 302, "%s?%s=%d/%d" % (parts.path, HOP_PARAMETER, done + 1, total))
            else:
                self._send(raw, {}, path)
            return

        step = self.server.control.next_step(path)
        if step.get("outage"):
            self.server.start_outage(float(step["outage"]), bool(step.get("refuse")))
            self._drop_connection()
            return
        if step.get("hold"):
            self._wait(120, step["hold"])
        if step.get("delay"):
            time.sleep(float(step["delay"]))
        status = int(step.get("status") or 0)
        if step.get("loop"):
            self._redirect(raw, 302, raw)
        elif step.get("location"):
            self._redirect(raw, status if 300 <= status < 400 else 302, step["location"])
        elif int(step.get("redirects") or 0) > 0:
            self._redirect(raw, 302, "%s?%s=1/%d" % (parts.path, HOP_PARAMETER, int(step["redirects"])))
        else:
            self._send(raw, step, path)

    def _redirect(self, raw, status, location):
        self._log(raw, status)
        body = b"redirect\n"
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _source(self, step, path, status):
        """(status, length, open file or bytes) of the answer before faults."""
        if "body" in step:
            data = step["body"].encode("utf-8")
            return (status or 200), len(data), data
        if status in (0, 200):
            file_path = self._file_path(path)
            if file_path is not None:
                handle = open(file_path, "rb")
                size = os.fstat(handle.fileno()).st_size
                start, last = self._range()
                if start is None or step.get("range") == "ignore":
                    return 200, size, handle
                if start >= size or step.get("range") == "unsatisfiable":
                    handle.close()
                    self.range_header = "bytes */%d" % size
                    data = b"416 Range Not Satisfiable\n"
                    return 416, len(data), data
                if last is None or last >= size:
                    last = size - 1
                if step.get("range") == "wrong":
                    start = min(start + 1, size - 1)
                    last = max(min(last + 1, size - 1), start)
                handle.seek(start)
                length = last - start + 1
                if int(step.get("piece") or 0) > 0:
                    length = min(length, int(step["piece"]))
                self.range_header = "bytes %d-%d/%d" % (start, start + length - 1, size)
                return 206, length, handle
            if path == "/licence":
                # Every catalogue serves the licence the hub points to; a
                # test's folder without one gets the test licence.
                return 200, len(TEST_LICENCE), TEST_LICENCE
            data = ("Not found: %s\n" % path).encode("utf-8")
            return 404, len(data), data
        data = ("%d %s\n" % (status, self.responses.get(status, ("Status",))[0])).encode("utf-8")
        return status, len(data), data

    def _range(self):
        """(N, M) of "Range: bytes=N-M", (N, None) of "bytes=N-", (None, None) without such a header."""
        value = self.headers.get("Range", "")
        if not value.startswith("bytes=") or "," in value:
            return None, None
        first, dash, last = value[6:].partition("-")
        try:
            if not dash:
                return None, None
            start = int(first)
            end = int(last) if last else None
            if end is not None and end < start:
                return None, None
            return start, end
        except ValueError:
            return None, None

    def _file_path(self, path):
        root = self.server.root
        candidate = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if candidate != root and not candidate.startswith(root + os.sep):
            return None
        return candidate if os.path.isfile(candidate) else None

    def _send(self, raw, step, path):
        self.range_header = None
        status, length, source = self._source(step, path, int(step.get("status") or 0))
        try:
            shorten = min(int(step.get("shorten") or 0), length)
            extend = int(step.get("extend") or 0)
            cut = int(step.get("cut") or 0)
            announced = length - shorten + extend
            sent = max(announced - cut, 0)
            if "drop" in step:
                cut = max(announced - int(step["drop"]), 1)
                sent = min(int(step["drop"]), announced)
            stall = float(step.get("stall") or 0)
            stall_file = step.get("stall_file")
            if stall_file and stall <= 0:
                stall = 120

            self._log(raw, status)
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(announced))
            if self.range_header:
                self.send_header("Content-Range", self.range_header)
            if step.get("retry_after") is not None:
                self.send_header("Retry-After", str(step["retry_after"]))
            self.end_headers()

            position = 0
            stall_at = sent // 2 if stall > 0 else None
            for block in self._blocks(source, length - shorten, extend):
                block = block[: sent - position]
                if stall_at is not None and position + len(block) >= stall_at:
                    split = stall_at - position
                    self.wfile.write(block[:split])
                    self.wfile.flush()
                    self._wait(stall, stall_file)
                    stall_at = None
                    self.wfile.write(block[split:])
                else:
                    self.wfile.write(block)
                position += len(block)
                if position >= sent:
                    break
            if stall_at is not None:
                self.wfile.flush()
                self._wait(stall, stall_file)
            self.wfile.flush()
            if cut and step.get("reset"):
                # A zero linger time makes the close send RST at once.
                self.close_connection = True
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                socket.socket.close(self.connection)
            elif cut:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
        finally:
            if not isinstance(source, bytes):
                source.close()

    @staticmethod
    def _wait(seconds, while_exists):
        """Waits seconds, or while the file while_exists exists (at most seconds)."""
        if not while_exists:
            time.sleep(seconds)
            return
        deadline = time.monotonic() + seconds
        while os.path.exists(while_exists) and time.monotonic() < deadline:
            time.sleep(0.005)

    @staticmethod
    def _blocks(source, length, extend):
        if isinstance(source, bytes):
            if length:
                yield source[:length]
        else:
            left = length
            while left > 0:
                block = source.read(min(BLOCK, left))
                if not block:
                    break
                left -= len(block)
                yield block
        while extend > 0:
            size = min(BLOCK, extend)
            extend -= size
            yield b"#" * size


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, root, context, control, log, port=0):
        self.outage_lock = threading.Lock()
        self.outage_until = 0.0
        self.refuse_until = 0.0
        self.root = os.path.realpath(root)
        self.context = context
        self.control = control
        self.log = log
        super().__init__(("127.0.0.1", port), Handler)

    def server_bind(self):
        # HTTPServer.server_bind also looks the address's name up (a reverse
        # lookup of 127.0.0.1) only to keep it in server_name, which nothing
        # here reads; the lookup can cost a start-up a resolver's time-out.
        socketserver.TCPServer.server_bind(self)
        host, port = self.server_address[:2]
        self.server_name = host
        self.server_port = port

    def in_outage(self):
        with self.outage_lock:
            return time.monotonic() < self.outage_until

    def start_outage(self, seconds, refuse):
        with self.outage_lock:
            self.outage_until = time.monotonic() + seconds
            if refuse:
                self.refuse_until = self.outage_until

    def serve(self):
        """Like serve_forever, but the listening socket is closed while
        connections are to be refused, and opened again on the same port."""
        import selectors
        while True:
            with self.outage_lock:
                refusing = time.monotonic() < self.refuse_until
            if refusing:
                if self.socket is not None:
                    self.socket.close()
                    self.socket = None
                time.sleep(0.02)
                continue
            if self.socket is None:
                self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                self.socket.bind(self.server_address)
                self.socket.listen(self.request_queue_size)
            with selectors.DefaultSelector() as selector:
                selector.register(self.socket, selectors.EVENT_READ)
                if selector.select(0.05):
                    self._handle_request_noblock()

    def finish_request(self, request, client_address):
        if self.in_outage():
            # Unreachable: the connection ends before any handshake.
            try:
                request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            return
        # The TLS handshake runs here, in the request's own thread, so a client
        # that stalls or refuses the certificate never holds up the others.
        request.settimeout(60)
        # Each write goes out at once, as from nginx (tcp_nodelay): otherwise
        # a body written after its headers waits for the client's delayed
        # ACK, some 40 ms on every answer of a kept connection.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            sys.stderr.write("TLS handshake with %s:%d failed: %s\n" % (client_address + (error,)))
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        sys.stderr.write("request from %s:%d failed: %r\n" % (client_address + (sys.exc_info()[1],)))


def watch_stdin():
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


def watch_parent(parent):
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description="HTTPS catalogue server for tests (loopback only)")
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file")
    parser.add_argument("--port", type=int, default=0, help="a fixed port (default: an ephemeral one)")
    parser.add_argument("--control")
    parser.add_argument("--log")
    parser.add_argument("--parent-pid", type=int)
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    server = Server(args.root, context, Control(args.control), RequestLog(args.log), args.port)
    port = server.server_address[1]

    if args.exit_on_stdin_eof:
        threading.Thread(target=watch_stdin, daemon=True).start()
    if args.parent_pid:
        threading.Thread(target=watch_parent, args=(args.parent_pid,), daemon=True).start()

    if args.port_file:
        temporary = args.port_file + ".tmp"
        with open(temporary, "w", encoding="ascii") as port_file:
            port_file.write("%d\n" % port)
        os.replace(temporary, args.port_file)
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()

    server.serve()


if __name__ == "__main__":
    main()
