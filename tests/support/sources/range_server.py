#!/usr/bin/env python3
"""A small HTTP server for the tests of remote reading, on 127.0.0.1 only.

Serves a folder with byte ranges, and misbehaves on request so the reader's
handling of each fault can be checked: range_server.py FOLDER [--delay S].
The first line it prints is the port it bound to.

Control requests (not counted in the statistics):
  /_fault?path=/a.tif&kind=K[&times=N]  K: 404 403 429 503 drop noranges hang
                                        shifted (a range one byte later than asked)
                                        redirect (307 to the same path, marked)
                                        expiring (on the SAS API: a token good for a minute)
                                        (times: how many requests fail; default always)
  /_require?header=H[&prefix=V]         answer 403 when a file request lacks H
  /_reset                               forget faults, requirements and counts
  /_stats                               JSON: requests, bytes, tokens, log
A fake Planetary Computer SAS API answers /api/sas/v1/token/COLLECTION.
"""
import argparse
import datetime
import json
import os
import re
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer

LOCK = threading.Lock()
STATE = {}


def reset():
    with LOCK:
        STATE.clear()
        STATE.update(faults={}, require={}, requests=0, bytes=0, tokens=0, log=[])


def take_fault(path):
    with LOCK:
        fault = STATE["faults"].get(path)
        if not fault:
            return None
        if fault["times"] == 0:
            return None
        if fault["times"] > 0:
            fault["times"] -= 1
        return fault["kind"]


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that hangs up mid-body (as the reader does on a body
        # longer than it asked for) is expected, not news.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.answer(head=True)

    def do_GET(self):
        self.answer(head=False)

    def answer(self, head):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path.startswith("/_"):
            return self.control(url.path, query)
        if self.server.delay:
            time.sleep(self.server.delay)
        if url.path.startswith("/api/sas/v1/token/"):
            fault = take_fault(url.path)
            if fault and fault != "expiring":
                return self.send_bytes(int(fault), b"fault\n")
            return self.token(url.path.rsplit("/", 1)[1], 1 if fault else 60)
        self.record(head)
        for header, prefix in STATE["require"].items():
            value = self.headers.get(header)
            if value is None or not value.startswith(prefix):
                return self.send_bytes(403, b"<Error><Code>AccessDenied</Code></Error>")
        fault = take_fault(url.path)
        if fault in ("404", "403", "429", "503"):
            return self.send_bytes(int(fault), b"fault\n")
        if fault == "redirect":
            self.send_response(307)
            self.send_header("Location", url.path + "?redirected=" + str(len(STATE["log"])))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if fault == "hang":
            time.sleep(3600)
            return
        file = os.path.join(self.server.root, urllib.parse.unquote(url.path).lstrip("/"))
        if not os.path.isfile(file):
            return self.send_bytes(404, b"no such file\n")
        self.send_file(file, head, fault)

    def record(self, head):
        entry = {"method": "HEAD" if head else "GET", "path": self.path,
                 "range": self.headers.get("Range", ""),
                 "authorization": self.headers.get("Authorization", ""),
                 "payer": self.headers.get("x-amz-request-payer", ""),
                 "token": self.headers.get("x-amz-security-token", ""),
                 "agent": self.headers.get("User-Agent", "")}
        with LOCK:
            STATE["requests"] += 1
            STATE["log"].append(entry)

    def send_file(self, file, head, fault):
        # Only the bytes asked for are read: a full-size band is some hundred
        # megabytes, and reading it whole for each request would cost more
        # than the delay the benchmarks stand for a link's latency with.
        size = os.path.getsize(file)
        status, first, last = 200, 0, size - 1
        ranged = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if ranged and fault != "noranges":
            shift = 1 if fault == "shifted" else 0
            first = int(ranged.group(1)) + shift
            last = min(int(ranged.group(2) or size - 1) + shift, size - 1)
            if first >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        body = b""
        if not head:
            with open(file, "rb") as f:
                f.seek(first)
                body = f.read(max(0, last + 1 - first))
        self.send_response(status)
        self.send_header("Content-Length", str(last + 1 - first))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.end_headers()
        if head:
            return
        if fault == "drop":
            body = body[:len(body) // 2]
        # Counted before it is sent: a client that asks for the counts as soon
        # as it has the body must find it counted.
        with LOCK:
            STATE["bytes"] += len(body)
        self.wfile.write(body)
        self.wfile.flush()
        if fault == "drop":
            self.close_connection = True
            self.connection.shutdown(2)

    def token(self, collection, minutes):
        with LOCK:
            STATE["tokens"] += 1
            count = STATE["tokens"]
        expiry = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=minutes)
        token = "st=2026-01-01&se=2026-12-31&sp=rl&sig=fake%d%s" % (count, collection)
        self.send_json({"token": token, "msft:expiry": expiry.strftime("%Y-%m-%dT%H:%M:%SZ")})

    def control(self, path, query):
        one = lambda name, default="": query.get(name, [default])[0]
        if path == "/_fault":
            with LOCK:
                STATE["faults"][one("path")] = {"kind": one("kind"), "times": int(one("times", "-1"))}
        elif path == "/_require":
            with LOCK:
                STATE["require"][one("header")] = one("prefix")
        elif path == "/_reset":
            reset()
        elif path == "/_stats":
            with LOCK:
                return self.send_json({k: STATE[k] for k in ("requests", "bytes", "tokens", "log")})
        else:
            return self.send_bytes(404, b"unknown control\n")
        self.send_json({"ok": True})

    def send_json(self, value):
        self.send_bytes(200, json.dumps(value).encode(), "application/json")

    def send_bytes(self, status, body, kind="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        # A HEAD answer has no body: one written anyway would be read as the
        # start of the next answer on the same connection.
        if self.command != "HEAD":
            self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--delay", type=float, default=0.0)
    args = parser.parse_args()
    reset()
    server = Server(("127.0.0.1", 0), Handler)
    server.root, server.delay = args.root, args.delay
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
