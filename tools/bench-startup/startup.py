#!/usr/bin/env python3
"""Times the app's start-up against Qt's own floor: a Qt Quick window holding one Text
(corvalune-startup-floor, built beside the app), both on the same Qt and the same pinned cores.

    tools/bench-startup/startup.py [--build build] [--pairs 7] [--cores 6,7] [--idle 2] [--timeout 20]

Each pair runs the app and the floor one after the other (the order alternating from pair to pair),
each as a fresh process pinned to the given cores under the offscreen platform with the software
scene graph. Two figures per run:

- time to the first content frame: from just before the process is started to the line that the
  program prints when a frame that shows its content has been swapped. The app prints it only for a
  frame in which the first screen is built and fully opaque (not a faded-out one): its logging
  category "corvalune.startup", turned on here through QT_LOGGING_RULES.
- resident memory after idling: VmRSS of the program `--idle` seconds after that frame, and, beside
  it for the app, the summed VmRSS of the processes it started (the engine helper).

Cold means: every run is a new process with a new, empty home, configuration, cache and runtime
folder (no stored settings, no sign-in, no QML disk cache, no font cache of the user's). The
system's file cache is not dropped (that would slow everyone else on the machine): the first pair
warms it and is discarded, so the figures are those of a start whose files are in memory.

Every wait has a time limit (`--timeout` seconds for a frame, 10 s for an exit): a program that
never shows its content is killed and counted as failed rather than waited on. The load average
before and after and the cores are printed with the table.
"""
import argparse
import os
import selectors
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MARK = "first content frame"


def descendants(pid):
    """The processes below pid (children, their children, ...), read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def end(process, helpers):
    """Ends the program and the helpers it started, by the ids recorded, never by name."""
    for pid in [process.pid] + helpers:
        try:
            os.kill(pid, 15)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)
    deadline = time.monotonic() + 10
    for pid in helpers:
        while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}"):
            time.sleep(0.05)
        if os.path.exists(f"/proc/{pid}"):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass


def run_once(command, cores, idle, timeout):
    """One cold run: (ms to the first content frame, MB resident, MB resident of its helpers)."""
    home = tempfile.mkdtemp(prefix="corvalune-bench-")
    os.chmod(home, 0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_DATA_HOME=f"{home}/.local/share", XDG_STATE_HOME=f"{home}/.local/state",
               XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
               QT_LOGGING_RULES="corvalune.startup.info=true", LC_ALL="C.UTF-8")
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=lambda: os.sched_setaffinity(0, cores))
    selector = selectors.DefaultSelector()
    selector.register(process.stderr, selectors.EVENT_READ)
    first, pending = None, b""
    deadline = start + timeout
    while first is None and time.monotonic() < deadline:
        if not selector.select(timeout=max(0.0, deadline - time.monotonic())):
            break
        chunk = os.read(process.stderr.fileno(), 65536)
        if not chunk:
            break
        pending += chunk
        if MARK.encode() in pending:
            first = (time.monotonic() - start) * 1000
        pending = pending[-len(MARK):]
    selector.close()
    helpers = descendants(process.pid)
    if first is not None:
        # Keep reading so a chatty program never blocks on a full pipe while it idles.
        idle_end = time.monotonic() + idle
        while time.monotonic() < idle_end:
            ready = selectors.DefaultSelector()
            ready.register(process.stderr, selectors.EVENT_READ)
            if ready.select(timeout=max(0.0, idle_end - time.monotonic())):
                if not os.read(process.stderr.fileno(), 65536):
                    time.sleep(max(0.0, idle_end - time.monotonic()))
            ready.close()
        helpers = descendants(process.pid)
        result = (first, rss_mb(process.pid), sum(rss_mb(pid) for pid in helpers))
    else:
        result = None
    end(process, helpers)
    process.stderr.close()
    shutil.rmtree(home, ignore_errors=True)
    return result


def spread(values, unit, digits=0):
    return (f"{min(values):.{digits}f} / {statistics.median(values):.{digits}f} / "
            f"{max(values):.{digits}f} {unit}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--cores", default="6,7")
    parser.add_argument("--idle", type=float, default=2.0)
    parser.add_argument("--timeout", type=float, default=20.0)
    args = parser.parse_args()
    if args.pairs < 7:
        parser.error("at least 7 pairs")
    cores = {int(core) for core in args.cores.split(",")}
    app = [os.path.join(args.build, "stage/bin/corvalune")]
    floor = [os.path.join(args.build, "tools/bench-startup/corvalune-startup-floor")]
    for command in (app, floor):
        if not os.access(command[0], os.X_OK):
            sys.exit(f"startup.py: {command[0]} is not built")

    load_before = os.getloadavg()
    rows, failures = [], 0
    for pair in range(args.pairs + 1):
        order = [("app", app), ("floor", floor)] if pair % 2 == 0 else [("floor", floor), ("app", app)]
        measured = {}
        for name, command in order:
            measured[name] = run_once(command, cores, args.idle, args.timeout)
        if pair == 0:
            continue  # warms the file cache
        if measured["app"] is None or measured["floor"] is None:
            failures += 1
            print(f"pair {pair}: {'app' if measured['app'] is None else 'floor'} showed no content "
                  f"within {args.timeout:.0f} s", file=sys.stderr)
            continue
        rows.append((measured["app"], measured["floor"]))
    load_after = os.getloadavg()
    if not rows:
        sys.exit("startup.py: no pair finished")

    app_first = [a[0] for a, _ in rows]
    floor_first = [f[0] for _, f in rows]
    app_rss = [a[1] for a, _ in rows]
    floor_rss = [f[1] for _, f in rows]
    helper_rss = [a[2] for a, _ in rows]
    first_ratio = [a[0] / f[0] for a, f in rows]
    rss_ratio = [a[1] / f[1] for a, f in rows]
    print(f"{len(rows)} interleaved pairs (first discarded{f', {failures} failed' if failures else ''}), "
          f"cores {args.cores}, load {load_before[0]:.2f} before, {load_after[0]:.2f} after")
    print(f"{'':32}{'min / median / max':>28}")
    print(f"{'first content frame, app':32}{spread(app_first, 'ms'):>28}")
    print(f"{'first content frame, floor':32}{spread(floor_first, 'ms'):>28}")
    print(f"{'  ratio app / floor':32}{spread(first_ratio, 'x', 2):>28}")
    print(f"{'resident after idle, app':32}{spread(app_rss, 'MB', 1):>28}")
    print(f"{'resident after idle, floor':32}{spread(floor_rss, 'MB', 1):>28}")
    print(f"{'  ratio app / floor':32}{spread(rss_ratio, 'x', 2):>28}")
    print(f"{'resident, app helper(s)':32}{spread(helper_rss, 'MB', 1):>28}")


if __name__ == "__main__":
    main()
