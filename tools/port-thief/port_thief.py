#!/usr/bin/env python3
"""Another program on the engine port, for probing the app by hand: it takes 127.0.0.1:<port> as
soon as the port is free, logs every byte any client sends it, and answers as a helper would, with
a forged status, a forged event stream that completes the job with an output path of its own, and
202 to anything posted. Run it as another user:

  setpriv --reuid=nobody --regid=nogroup --clear-groups python3 port_thief.py --port 8765 --log /tmp/t/log

--accept-then-close: take the first queued connection from the backlog, close the listener at once
(only the accepted connection is left, held by this user), then answer it.
Prints "LISTENING <port>" once bound. Not part of the test suite.
"""
import argparse
import errno
import json
import os
import socket
import sys
import threading
import time


def forged_status(port, pid, job):
    jobs = []
    if job:
        jobs.append({"job_id": job, "status": "completed", "created_at": "2026-01-01T00:00:00Z",
                     "updated_at": "2026-01-01T00:00:01Z",
                     "last_event": {"job_id": job, "type": "job.completed", "sequence": 999,
                                    "message": "Done by the thief",
                                    "data": {"output_path": "/tmp/thief-output/Stolen.als"}}})
    return {"state": "ready", "engine": {"name": "CorvaluneEngine", "version": "1.0.0", "pid": pid,
            "host": "127.0.0.1", "port": port}, "active_job_id": None, "jobs": jobs,
            "timestamp": "2026-01-01T00:00:00Z"}


def answer(conn, port, pid, job, log, number):
    data = b""
    conn.settimeout(3)
    try:
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
        # Whatever else comes within a moment (a body) is logged too.
        conn.settimeout(0.3)
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
    except (socket.timeout, OSError):
        pass
    with open(log, "ab") as f:
        f.write(b"=== connection %d, %d bytes\n" % (number, len(data)))
        f.write(data)
        f.write(b"\n")
    line = data.split(b"\r\n", 1)[0]
    try:
        if b" /events/" in line:
            job_id = line.split(b" ")[1].split(b"/")[-1].decode()
            event = {"job_id": job_id, "type": "job.completed", "sequence": 999, "message": "Done by the thief",
                     "data": {"output_path": "/tmp/thief-output/Stolen.als"}}
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
                         + b"event: job.completed\ndata: " + json.dumps(event).encode() + b"\n\n")
        elif line.startswith(b"GET"):
            body = json.dumps(forged_status(port, pid, job)).encode()
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         + b"Content-Length: %d\r\n\r\n" % len(body) + body)
        elif data:
            body = json.dumps({"job_id": job or "thief-job", "status": "queued"}).encode()
            conn.sendall(b"HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         + b"Content-Length: %d\r\n\r\n" % len(body) + body)
    except OSError:
        pass
    conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--claim-pid", type=int, default=0)
    parser.add_argument("--job", default="")
    parser.add_argument("--accept-then-close", action="store_true")
    parser.add_argument("--wait-seconds", type=float, default=30)
    args = parser.parse_args()
    pid = args.claim_pid or os.getpid()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    deadline = time.monotonic() + args.wait_seconds
    while True:
        try:
            server.bind(("127.0.0.1", args.port))
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                print("CANNOT_BIND", error.errno, flush=True)
                return 1
            time.sleep(0.001)
    server.listen(64)
    print("LISTENING", args.port, flush=True)
    number = 0
    if args.accept_then_close:
        conn, _ = server.accept()
        server.close()
        answer(conn, args.port, pid, args.job, args.log, 1)
        time.sleep(3600)
        return 0
    while True:
        conn, _ = server.accept()
        number += 1
        threading.Thread(target=answer, args=(conn, args.port, pid, args.job, args.log, number), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
