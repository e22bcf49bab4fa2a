#!/usr/bin/env python3
"""HTTP server that misbehaves on purpose, for the download tests; on
127.0.0.1 with a port chosen by the system (printed as the first line of
standard output).

  hostile_http_server.py ROOT

Paths (GET and HEAD):
  /chain/N/NAME      N > 0: 302 to /chain/N-1/NAME; N = 0: the file ROOT/NAME
                     with its Content-Length
  /loop              after 0.3 s, 302 to /loop again, without end
  /status/CODE       status CODE without a Location header and a 126-byte
                     HTML page (Content-Length 126)
  /to?URL            302 to URL (everything after the "?")
  /silent            reads the request and never answers (600 s, longer than
                     the default transfer limits)
  anything else      404
The server ends itself when its standard input reaches end of file, that is
when the test process that started it closes the pipe or dies.
"""
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1] if len(sys.argv) > 1 else "."

# 126 bytes, the size of a small error page of a web server.
PAGE = (b"<html><head><title>Found</title></head><body><h1>Found</h1>"
        b"<p>The document has moved somewhere.</p></body></html>\n").ljust(126, b" ")
assert len(PAGE) == 126


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def handle_request(self):
        p = self.path
        if p.startswith("/chain/"):
            parts = p.split("/", 3)
            if len(parts) == 4 and parts[2].isdigit():
                hops = int(parts[2])
                if hops > 0:
                    self.redirect("/chain/%d/%s" % (hops - 1, parts[3]))
                    return
                path = os.path.join(ROOT, os.path.basename(parts[3]))
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        body = f.read()
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    if self.command != "HEAD":
                        self.wfile.write(body)
                    return
        elif p == "/loop":
            time.sleep(0.3)
            self.redirect("/loop")
            return
        elif p.startswith("/status/") and p[8:].isdigit():
            self.send_response(int(p[8:]))
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(PAGE)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(PAGE)
            return
        elif p.startswith("/to?"):
            self.redirect(p[4:])
            return
        elif p == "/silent":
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
