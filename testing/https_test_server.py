#!/usr/bin/python3
"""Local HTTPS server for tests that play the program's web services.

Makes a throwaway CA and a server certificate for the given host names with
the openssl command (nothing is kept beyond the folder given), listens on
127.0.0.1 with an ephemeral port, and answers GET and POST requests from a
routes file
that the test may rewrite at any time (it is read at every request).

Routes file: a JSON object keyed by the request target (path and query as
sent, e.g. "/page-gateway/compilations/ard/ID?pageNumber=0&pageSize=100"),
each value an object with the optional members
  status      HTTP status (200)
  headers     object of extra response headers
  body        text body
  bodyFile    file whose bytes are the body
  fillBytes   a body of this many "x" bytes
  delay       seconds to wait before answering
Unknown targets get 404.

Every request is logged as one JSON line {"method", "target", "host",
"userAgent", "accept", "contentType", "apiSecret"} (a POST also with "body",
its text) to DIR/requests.jsonl before it is answered. The port is written
to DIR/port once the server listens.
"""

import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder, hosts):
    ca_key = os.path.join(folder, "ca.key")
    ca_pem = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "server.key")
    csr = os.path.join(folder, "server.csr")
    pem = os.path.join(folder, "server.pem")
    ext = os.path.join(folder, "server.ext")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
         "-subj", "/CN=Local Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=" + hosts[0]])
    with open(ext, "w", encoding="utf-8") as f:
        # A host given as an address is named as one (an npm registry on 127.0.0.1).
        names = ("IP:" + h if h.replace(".", "").isdigit() else "DNS:" + h for h in hosts)
        f.write("subjectAltName=" + ",".join(names) + "\n")
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
         "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", ext])
    return pem, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--host", action="append", required=True)
    args = parser.parse_args()
    folder = args.dir
    routes_path = os.path.join(folder, "routes.json")
    log_path = os.path.join(folder, "requests.jsonl")
    log_lock = threading.Lock()

    cert, key = make_certificates(folder, args.host)

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0") or "0")
            body = self.rfile.read(length) if length > 0 else b""
            self.answer("POST", body.decode("utf-8", errors="replace"))

        def do_GET(self):
            self.answer("GET", None)

        def answer(self, method, posted):
            entry = {
                "method": method,
                "target": self.path,
                "host": self.headers.get("Host", ""),
                "userAgent": self.headers.get("User-Agent", ""),
                "accept": self.headers.get("Accept", ""),
                "contentType": self.headers.get("Content-Type", ""),
                "apiSecret": self.headers.get("X-API-SECRET"),
            }
            if posted is not None:
                entry["body"] = posted
            with log_lock, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
            try:
                with open(routes_path, encoding="utf-8") as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path)
            if route is None:
                route = {"status": 404, "body": "not found"}
            if route.get("delay"):
                time.sleep(float(route["delay"]))
            if "bodyFile" in route:
                with open(route["bodyFile"], "rb") as f:
                    body = f.read()
            elif "fillBytes" in route:
                body = b"x" * int(route["fillBytes"])
            else:
                body = route.get("body", "").encode("utf-8")
            try:
                self.send_response(int(route.get("status", 200)))
                for name, value in route.get("headers", {}).items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                view = memoryview(body)
                for start in range(0, len(body), 65536):
                    self.wfile.write(view[start:start + 65536])
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # The handshake runs in the handler's thread, so one stalled client
    # never blocks the accept loop.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    port_tmp = os.path.join(folder, "port.tmp")
    with open(port_tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_tmp, os.path.join(folder, "port"))
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
