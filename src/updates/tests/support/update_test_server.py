#!/usr/bin/env python3
"""HTTPS server for the updater's tests.

Serves the files of --root on 127.0.0.1 at --port, or else at a free port,
which it prints as its first line of output; with --log it appends a line
"<method> <path> <user agent>" to that file for every request. It answers a
few extra paths:
  /status/<code>        replies with that HTTP status
  /stream/<n>           n bytes without a Content-Length, ended by closing
  /redirect/<address>   a 302 redirect to the address
  /trickle/<n>          n bytes, one every half second
It ends when its standard input closes, so that it never outlives the test.
"""
import argparse
import functools
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    request_log = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.request_log:
            with open(self.request_log, "a", encoding="utf-8") as log:
                log.write(f"{self.command} {self.path} {self.headers.get('User-Agent', '')}\n")
        if self.path.startswith("/status/"):
            body = b"error page"
            self.send_response(int(self.path[len("/status/"):]))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path.startswith("/stream/"):
            remaining = int(self.path[len("/stream/"):])
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                while remaining > 0:
                    part = chunk[: min(remaining, len(chunk))]
                    self.wfile.write(part)
                    remaining -= len(part)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            self.close_connection = True
        elif self.path.startswith("/trickle/"):
            remaining = int(self.path[len("/trickle/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(remaining))
            self.end_headers()
            try:
                while remaining > 0:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    remaining -= 1
                    time.sleep(0.5)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            self.close_connection = True
        elif self.path.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", self.path[len("/redirect/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            super().do_GET()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (a reply beyond their size limit) are
        # part of the tests.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


def end_with_stdin():
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.request_log = args.log

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", args.port), functools.partial(Handler, directory=args.root))
    server.socket = context.wrap_socket(server.socket, server_side=True)

    threading.Thread(target=end_with_stdin, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
