#!/usr/bin/env python3
"""A small HTTPS update server for the tests.

Serves the files under --root over TLS with the given certificate and prints its port on the
first line of its output. The first segment of a request's path names the behaviour, so one
server serves every case:  /<behaviour>-<anything>/kestrel2/v1/...  is the file
<root>/<behaviour>-<anything>/kestrel2/v1/... with these faults on the program file (.exe):

  nolength  no Content-Length, the connection closes at the end of the body
  short     the file's own Content-Length, 1,000 bytes less of the body, then the connection closes
  long      a Content-Length 1,000 bytes short of the body, and the whole body sent
  slow      the body in 4 KiB pieces, 20 ms apart (for Cancel)

Any other name serves the files as they are; the release manifest (manifest.txt) and its
signature (manifest.txt.sig) are always served as they are. Every request line is appended to
<root>/requests.log. /<x>/cgi-bin/kestrel_log.cgi answers 200 with an empty body.
"""
import argparse
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    root = "."

    def log_message(self, fmt, *args):  # quiet on stderr
        pass

    def log_request_line(self):
        with LOCK, open(os.path.join(self.root, "requests.log"), "a") as f:
            f.write(self.path + " " + self.headers.get("User-Agent", "") + "\n")

    def send_body(self, body, length, pieces=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            if pieces:
                for i in range(0, len(body), pieces):
                    self.wfile.write(body[i:i + pieces])
                    self.wfile.flush()
                    time.sleep(0.02)
            else:
                self.wfile.write(body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        self.close_connection = True

    def do_GET(self):
        self.log_request_line()
        path = urlsplit(self.path).path
        segments = [s for s in path.split("/") if s]
        if not segments or ".." in segments:
            self.send_error(404)
            return
        behaviour = segments[0].split("-")[0]
        if segments[1:] == ["cgi-bin", "kestrel_log.cgi"]:
            self.send_body(b"", 0)
            return
        file = os.path.join(self.root, *segments)
        if not os.path.isfile(file):
            self.send_error(404)
            return
        with open(file, "rb") as f:
            body = f.read()
        if not file.endswith(".exe"):
            self.send_body(body, len(body))
        elif behaviour == "nolength":
            self.send_body(body, None)
        elif behaviour == "short":
            self.send_body(body[:-1000], len(body))
        elif behaviour == "long":
            self.send_body(body, len(body) - 1000)
        elif behaviour == "slow":
            self.send_body(body, len(body), pieces=4096)
        else:
            self.send_body(body, len(body))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    Handler.root = args.root
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    # Ends with its parent: the test closes stdin (or dies).
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
