#!/usr/bin/env python3
"""Small HTTP server for the download tests, on 127.0.0.1 with a port chosen
by the system (printed as the first line of standard output).

  http_server.py ROOT [CONTROL]

Paths (GET and HEAD):
  /files/NAME        the file ROOT/NAME with its Content-Length
  /redirect/NAME     302 to /files/NAME
  /nolength/NAME     the file without Content-Length (connection closes)
  /empty             200 with an empty body
  /broken            Content-Length 1000, 400 bytes, then the connection drops
  /stall             Content-Length 1000, 100 bytes, then silence for 600 s
                     (longer than the default transfer limits)
  /huge              Content-Length 5000000000 (HEAD only; GET drops the
                     connection after the headers)
  anything else      404
With a CONTROL folder, every request appends one line "METHOD PATH" to
CONTROL/requests.log before it is answered, and a GET of /files/NAME where
NAME is the text of the file CONTROL/cut (read at each request) sends the
full Content-Length but only the first half of the body, then drops the
connection.
A request line with an absolute URL (a client using this server as its
proxy) gets 200 and the body "proxied " + URL.
The server ends itself when its standard input reaches end of file, that is
when the test process that started it closes the pipe or dies.
"""
import os
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1] if len(sys.argv) > 1 else "."
CONTROL = sys.argv[2] if len(sys.argv) > 2 else None
LOG_LOCK = threading.Lock()


def log_request_line(method, path):
    if CONTROL is None:
        return
    with LOG_LOCK:
        with open(os.path.join(CONTROL, "requests.log"), "a") as f:
            f.write(method + " " + path + "\n")


def cut_name():
    if CONTROL is None:
        return None
    try:
        with open(os.path.join(CONTROL, "cut")) as f:
            return f.read().strip() or None
    except OSError:
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, body, length=True, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_file(self, name):
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def handle_request(self):
        p = self.path
        log_request_line(self.command, p)
        if p.startswith("http://") or p.startswith("ftp://"):
            self.send_body(("proxied " + p).encode())
            return
        if p.startswith("/files/") or p.startswith("/nolength/"):
            body = self.read_file(p.split("/", 2)[2])
            if body is None:
                self.send_error(404)
                return
            name = p.split("/", 2)[2]
            if self.command == "GET" and p.startswith("/files/") and name == cut_name():
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                return
            self.send_body(body, length=p.startswith("/files/"))
            return
        if p.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", "/files/" + p.split("/", 2)[2])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if p == "/empty":
            self.send_body(b"")
            return
        if p == "/huge":
            self.send_response(200)
            self.send_header("Content-Length", "5000000000")
            self.end_headers()
            return
        if p in ("/broken", "/stall"):
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            if self.command == "HEAD":
                return
            self.wfile.write(b"x" * (400 if p == "/broken" else 100))
            self.wfile.flush()
            if p == "/stall":
                time.sleep(600)
            return
        self.send_error(404)

    do_GET = handle_request
    do_HEAD = handle_request


class Server(ThreadingHTTPServer):
    daemon_threads = True


def exit_with_parent():
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
