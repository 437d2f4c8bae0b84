#!/usr/bin/env python3
"""A package server for the client's HTTP downloads, on 127.0.0.1 only.

Paths are /<marker>/<answer>/<file>: <marker> chooses what PAKSERVER holds ("ok": the marker
text and a newline, "wrong": other text, "empty": nothing), <answer> how a package file is
answered ("ok", "404", "204", "301", "stall", "long", "wrong"). Packages are served from the
folder given as the first argument. Every request is recorded as one line of the record file
(second argument), tab-separated: path, User-Agent, Referer, before it is answered. The port
is printed on the first line of standard output; the end of standard input ends the host.
"""
import http.server
import os
import socketserver
import sys
import threading
import time

MARKER = b"ALLOW_UNRESTRICTED_DOWNLOAD"
FOLDER = sys.argv[1]
RECORD = sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        with open(RECORD, "a") as record:
            record.write("%s\t%s\t%s\n" % (self.path, self.headers.get("User-Agent", ""),
                                           self.headers.get("Referer", "")))
        parts = self.path.split("/")
        if len(parts) != 4:
            return self.answer(404)
        _, marker, answer, name = parts
        if name == "PAKSERVER":
            body = {"ok": MARKER + b"\n", "wrong": b"ALLOW_RESTRICTED_DOWNLOADS_ONLY\n",
                    "empty": b""}.get(marker)
            return self.answer(404) if body is None else self.answer(200, body)
        path = os.path.join(FOLDER, os.path.basename(name))
        if answer == "404" or not os.path.isfile(path):
            return self.answer(404, b"not here")
        if answer == "204":
            return self.answer(204)
        if answer == "301":
            return self.answer(301, b"", [("Location", "http://127.0.0.1:1/" + name)])
        with open(path, "rb") as package:
            body = package.read()
        if answer == "wrong":
            body = bytes(len(body))
        if answer == "long":
            body += b"more than the package"
        if answer == "stall":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:10])
            self.wfile.flush()
            time.sleep(30)
            return
        self.answer(200, body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
# The end of standard input ends the host, stalled answers and all.
sys.stdin.read()
os._exit(0)
