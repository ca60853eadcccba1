#!/usr/bin/env python3
"""Local HTTP media server for analysis tests.

Serves the files of one folder on 127.0.0.1 with an ephemeral port (plain
HTTP, GET and HEAD, byte ranges not needed by the tools' probes). The state
folder receives:
  port            the port, written once the server listens
  requests.jsonl  one JSON line {"method", "target"} per request, written
                  before the request is answered
and is read for
  delays.json     optional JSON object: request path (without query) or "*"
                  to seconds to wait before answering; read at every request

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

    def delay_for(path):
        try:
            with open(os.path.join(state, "delays.json"), encoding="utf-8") as f:
                delays = json.load(f)
        except (OSError, ValueError):
            return 0
        return float(delays.get(path, delays.get("*", 0)))

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

        def log_message(self, *unused):
            pass

        def record(self):
            entry = {"method": self.command, "target": self.path}
            with log_lock:
                with open(os.path.join(state, "requests.jsonl"), "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            wait = delay_for(urllib.parse.urlsplit(self.path).path)
            if wait > 0:
                time.sleep(wait)

        def do_GET(self):
            self.record()
            super().do_GET()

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
