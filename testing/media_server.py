#!/usr/bin/python3
"""Local HTTP media server for analysis tests.

Serves the files of one folder on 127.0.0.1 with an ephemeral port (plain
HTTP, GET and HEAD; a GET with "Range: bytes=N-" or "bytes=N-M" gets that
part with 206, as a download continued after a pause asks). The state
folder receives:
  port            the port, written once the server listens
  requests.jsonl  one JSON line {"method", "target"} per request, with
                  "range" when the request had a Range header, written
                  before the request is answered
and is read for
  delays.json     optional JSON object: request path (without query) or "*"
                  to seconds to wait before answering; read at every request
                  and again while an answer waits, so that a lowered delay
                  lets a held answer go sooner
  rates.json      optional JSON object: request path (without query) or "*"
                  to bytes per second at which a file's body is sent; read
                  at every request and again while a limited body is sent,
                  so that a lifted limit lets the rest go at once
  statuses.json   optional JSON object: request path (without query) or "*"
                  to an HTTP status (403, 500, ...) answered instead of the
                  file, with an empty body
  chunked.json    optional JSON object: request path (without query) or "*"
                  to 1 for a file sent without its length, in chunks (as a
                  live or generated stream is); such a body ignores Range
  cuts.json       optional JSON object: request path (without query) or "*"
                  to a byte count after which the connection is closed, the
                  full length having been announced (a dropped connection)

Missing files get 404. A client that goes away while a response is delayed
or sent is ignored.
"""

import argparse
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--state", required=True)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    state = os.path.abspath(args.state)
    log_lock = threading.Lock()

    def setting_for(name, path):
        try:
            with open(os.path.join(state, name), encoding="utf-8") as f:
                values = json.load(f)
        except (OSError, ValueError):
            return 0
        return float(values.get(path, values.get("*", 0)))

    def delay_for(path):
        return setting_for("delays.json", path)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

        def log_message(self, *unused):
            pass

        def record(self):
            entry = {"method": self.command, "target": self.path}
            if self.headers.get("Range"):
                entry["range"] = self.headers.get("Range")
            with log_lock:
                with open(os.path.join(state, "requests.jsonl"), "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            path = urllib.parse.urlsplit(self.path).path
            wait = delay_for(path)
            started = time.monotonic()
            while wait > 0:
                left = wait - (time.monotonic() - started)
                if left <= 0:
                    break
                time.sleep(min(left, 0.1))
                wait = min(wait, delay_for(path))

        def do_GET(self):
            self.record()
            target = urllib.parse.urlsplit(self.path).path
            status = int(setting_for("statuses.json", target))
            if status:
                self.send_response(status)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            path = self.translate_path(self.path)
            if not os.path.isfile(path):
                super().do_GET()
                return
            if setting_for("chunked.json", target):
                self.send_chunked(path, target)
                return
            self.send_file(path)

        def send_chunked(self, path, target):
            self.protocol_version = "HTTP/1.1"
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            rate = setting_for("rates.json", target)
            with open(path, "rb") as f:
                while True:
                    data = f.read(65536 if rate <= 0 else max(1024, int(rate / 10)))
                    if not data:
                        break
                    self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
                    self.wfile.flush()
                    if rate > 0:
                        time.sleep(len(data) / rate)
                        rate = setting_for("rates.json", target)
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            self.close_connection = True

        def send_file(self, path):
            size = os.path.getsize(path)
            start, end = 0, size - 1
            wanted = self.headers.get("Range", "")
            partial = False
            if wanted.startswith("bytes="):
                first, _, last = wanted[len("bytes="):].split(",")[0].strip().partition("-")
                try:
                    start = int(first) if first else max(0, size - int(last))
                    end = min(int(last), size - 1) if first and last else size - 1
                    partial = True
                except ValueError:
                    start, end = 0, size - 1
                if start >= size:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
            self.send_response(206 if partial else 200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Content-Length", str(end - start + 1))
            self.send_header("Accept-Ranges", "bytes")
            if partial:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            self.end_headers()
            target = urllib.parse.urlsplit(self.path).path
            rate = setting_for("rates.json", target)
            cut = int(setting_for("cuts.json", target))
            with open(path, "rb") as f:
                f.seek(start)
                left = end - start + 1
                if cut > 0:
                    left = min(left, cut)
                    self.close_connection = True
                while left > 0:
                    chunk = 65536 if rate <= 0 else max(1024, int(rate / 10))
                    data = f.read(min(chunk, left))
                    if not data:
                        break
                    self.wfile.write(data)
                    self.wfile.flush()
                    left -= len(data)
                    if rate > 0:
                        time.sleep(len(data) / rate)
                        rate = setting_for("rates.json", target)

        def do_HEAD(self):
            self.record()
            super().do_HEAD()

        def guess_type(self, path):
            if path.endswith(".m3u8"):
                return "application/vnd.apple.mpegurl"
            if path.endswith(".mpd"):
                return "application/dash+xml"
            if path.endswith(".xml"):
                return "application/rss+xml"
            return super().guess_type(path)

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            exc = sys.exc_info()[1]
            if isinstance(exc, (BrokenPipeError, ConnectionResetError)):
                return
            super().handle_error(request, client_address)

    server = Server(("127.0.0.1", 0), Handler)
    tmp = os.path.join(state, "port.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, os.path.join(state, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
