#!/usr/bin/env python3
"""Another user's flood against a running engine, measured from its own user's side.

Starts the engine program on a free 127.0.0.1 port (its own user: whoever runs this), then runs
each attack for a while from processes of another user (uid nobody) while this user's client asks
GET /status every 100 ms on a fresh connection, as the app does at launch and recovery. Reports per
attack the engine's peak resident memory, whether it still runs, and the user's /status latency
(min / median / p99 / max, and how many asks failed). The last attack is this user's own program
posting a 1 GiB body to a route that takes none that large.

  sudo python3 tools/engine-flood/engine_flood.py build/stage/libexec/corvalune/CorvaluneEngine

Needs root (to become nobody). Ends only the processes it started, by pid. Not part of the suite.
"""
import argparse
import json
import os
import signal
import socket
import statistics
import sys
import tempfile
import threading
import time

NOBODY = 65534


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def open_descriptors(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None


def ask_status(port, timeout):
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(b"GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        if not data.startswith(b"HTTP/1.1 200"):
            return None
        return (time.monotonic() - started) * 1000
    except OSError:
        return None


def as_nobody(run, seconds):
    """Forks a process of uid nobody running run(deadline); its pid."""
    pid = os.fork()
    if pid == 0:
        try:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            run(time.monotonic() + seconds)
        except BaseException:
            pass
        os._exit(0)
    return pid


# ---- Attacks (each runs in processes of uid nobody until its deadline) ---------------------------

def endless_header(port):
    def run(deadline):
        filler = b"X-Filler: " + b"a" * 65536
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                    s.sendall(b"GET /status HTTP/1.1\r\n")
                    while time.monotonic() < deadline:
                        s.sendall(filler)
            except OSError:
                pass
    return [run]


def slow_connections(port, count=16, gap=2.0):
    def run(deadline):
        sockets = []
        while time.monotonic() < deadline:
            while len(sockets) < count:
                try:
                    sockets.append(socket.create_connection(("127.0.0.1", port), timeout=2))
                except OSError:
                    break
            alive = []
            for s in sockets:
                try:
                    s.send(b"G")
                    alive.append(s)
                except OSError:
                    s.close()
            sockets = alive
            time.sleep(gap)
    return [run]


def idle_connections(port, count=1022):
    def run(deadline):
        sockets = []
        while time.monotonic() < deadline:
            while len(sockets) < count and time.monotonic() < deadline:
                try:
                    sockets.append(socket.create_connection(("127.0.0.1", port), timeout=2))
                except OSError:
                    break
            # Those the engine closed are opened again.
            alive = []
            for s in sockets:
                try:
                    s.setblocking(False)
                    s.recv(4096, socket.MSG_PEEK)
                    # Answered (refused) or closed: the engine let go of it.
                    s.close()
                    continue
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    continue
                alive.append(s)
            sockets = alive
            time.sleep(0.05)
    return [run]


def connect_flood(port, processes=4):
    def run(deadline):
        while time.monotonic() < deadline:
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=2)
                s.send(b"GET /status HTTP/1.1\r\n\r\n")
                s.close()
            except OSError:
                pass
    return [run] * processes


def own_large_body(port):
    """This user's own program: a 1 GiB body sent as fast as it goes, without a bearer."""
    def run(deadline):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.sendall(b"POST /playback/readiness HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          b"Content-Length: 1073741824\r\n\r\n")
                block = b"a" * (1 << 20)
                for _ in range(1024):
                    if time.monotonic() > deadline:
                        break
                    s.sendall(block)
        except OSError:
            pass
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine")
    parser.add_argument("--seconds", type=float, default=10.0, help="how long each attack runs")
    parser.add_argument("--json", help="also write the figures here")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root, to run the attacks as uid nobody")

    port = free_port()
    state = tempfile.mkdtemp(prefix="engine-flood-")
    env = dict(os.environ, CORVALUNE_ENGINE_STATE_DIR=state)
    engine = os.spawnve(os.P_NOWAIT, args.engine,
                        [args.engine, "--port", str(port), "--parent-pid", str(os.getpid())], env)
    try:
        until = time.monotonic() + 20
        while ask_status(port, 1) is None:
            if time.monotonic() > until:
                sys.exit("the engine did not answer")
            time.sleep(0.05)
        baseline = rss_kib(engine)
        print(f"engine pid {engine} on 127.0.0.1:{port}, resident {baseline / 1024:.1f} MiB at rest")
        results = []
        attacks = [
            ("stranger: one connection sending an endless header", endless_header(port), False),
            ("stranger: 16 connections sending a byte every 2 s", slow_connections(port), False),
            ("stranger: 1,022 idle connections held", idle_connections(port), False),
            ("stranger: 4 processes connecting as fast as they can", connect_flood(port), False),
            ("own user: a 1 GiB body to /playback/readiness", [own_large_body(port)], True),
        ]
        for name, runs, own in attacks:
            latencies = []
            failures = 0
            peak = rss_kib(engine) or 0
            peak_fds = open_descriptors(engine) or 0
            stop = threading.Event()

            def sample():
                nonlocal peak, peak_fds
                while not stop.is_set():
                    value = rss_kib(engine)
                    if value:
                        peak = max(peak, value)
                    fds = open_descriptors(engine)
                    if fds:
                        peak_fds = max(peak_fds, fds)
                    time.sleep(0.02)

            sampler = threading.Thread(target=sample)
            sampler.start()
            children = []
            for run in runs:
                if own:
                    pid = os.fork()
                    if pid == 0:
                        run(time.monotonic() + args.seconds)
                        os._exit(0)
                    children.append(pid)
                else:
                    children.append(as_nobody(run, args.seconds))
            time.sleep(0.3)
            end = time.monotonic() + args.seconds - 0.3
            while time.monotonic() < end:
                latency = ask_status(port, 5)
                if latency is None:
                    failures += 1
                else:
                    latencies.append(latency)
                time.sleep(0.1)
            for pid in children:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                os.waitpid(pid, 0)
            stop.set()
            sampler.join()
            alive = os.waitpid(engine, os.WNOHANG) == (0, 0)
            latencies.sort()
            figure = {
                "attack": name,
                "engine_alive": alive,
                "peak_rss_mib": round(peak / 1024, 1),
                "peak_open_descriptors": peak_fds,
                "status_asks": len(latencies) + failures,
                "status_failed": failures,
                "status_ms_min": round(latencies[0], 2) if latencies else None,
                "status_ms_median": round(statistics.median(latencies), 2) if latencies else None,
                "status_ms_p99": round(latencies[int(len(latencies) * 0.99) - 1 if len(latencies) > 1 else 0], 2)
                if latencies else None,
                "status_ms_max": round(latencies[-1], 2) if latencies else None,
            }
            results.append(figure)
            print(f"{name}: engine {'alive' if alive else 'GONE'}, peak {figure['peak_rss_mib']} MiB, "
                  f"{peak_fds} descriptors; "
                  f"/status {figure['status_asks']} asks, {failures} failed, ms min/median/p99/max "
                  f"{figure['status_ms_min']}/{figure['status_ms_median']}/{figure['status_ms_p99']}/"
                  f"{figure['status_ms_max']}")
            if not alive:
                break
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"baseline_rss_mib": round(baseline / 1024, 1), "attacks": results}, f, indent=2)
    finally:
        try:
            os.kill(engine, signal.SIGTERM)
            os.waitpid(engine, 0)
        except (ProcessLookupError, ChildProcessError):
            pass


if __name__ == "__main__":
    main()
