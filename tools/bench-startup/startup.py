#!/usr/bin/env python3
"""Times the app's start-up against Qt's own floor: a Qt Quick window holding one Text
(corvalune-startup-floor, built beside the app) and a bare Qt Quick Controls window (the same
program with --controls: an ApplicationWindow holding one Label, in the app's Basic style), all on
the same Qt and the same pinned cores.

    tools/bench-startup/startup.py [--build build] [--pairs 7] [--cores 6,7] [--idle 2] [--timeout 20]
                                   [--before OTHER_BUILD]

Each round runs the app and both floors one after the other (the order rotating from round to
round), each as a fresh process pinned to the given cores under the offscreen platform with the software
scene graph. Two figures per run:

- time to the first content frame: from just before the process is started to the line that the
  program prints when a frame that shows its content has been swapped. The app prints it only for a
  frame in which the first screen is built and fully opaque (not a faded-out one): its logging
  category "corvalune.startup", turned on here through QT_LOGGING_RULES.
- resident memory after idling: VmRSS of the program `--idle` seconds after that frame, and, beside
  it for the app, the summed VmRSS of the processes it started (the engine helper).

With `--before`, the app of another build (the same program before a change) runs in the same
rounds, and the table gains its rows and the ratio of the two apps: before and after in one run.

Cold means: every run is a new process with a new, empty home, configuration, cache and runtime
folder (no stored settings, no sign-in, no QML disk cache, no font cache of the user's). The
system's file cache is not dropped (that would slow everyone else on the machine): the first round
warms it and is discarded, so the figures are those of a start whose files are in memory.

Unless the environment names a session bus, the app finds none in its fresh home, and its keyring
read fails at once, as on a machine without a keyring. `tools/bench-startup/with-secret-service [--signed-in SERVICE]... -- startup.py ...`
runs the bench as on a desktop whose keyring is up (a private session bus with a running, unlocked
Secret Service), and with `--signed-in` as a returning user's start.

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
    parser.add_argument("--before", help="another build whose app runs in the same rounds")
    args = parser.parse_args()
    if args.pairs < 7:
        parser.error("at least 7 pairs")
    cores = {int(core) for core in args.cores.split(",")}
    app = [os.path.join(args.build, "stage/bin/corvalune")]
    floor = [os.path.join(args.build, "tools/bench-startup/corvalune-startup-floor")]
    controls = floor + ["--controls"]
    before = [os.path.join(args.before, "stage/bin/corvalune")] if args.before else None
    for command in (app, floor) + ((before,) if before else ()):
        if not os.access(command[0], os.X_OK):
            sys.exit(f"startup.py: {command[0]} is not built")

    load_before = os.getloadavg()
    rows, failures = [], 0
    programs = [("app", app), ("floor", floor), ("controls", controls)] + ([("before", before)] if before else [])
    for pair in range(args.pairs + 1):
        turn = pair % len(programs)
        order = programs[turn:] + programs[:turn]
        measured = {}
        for name, command in order:
            measured[name] = run_once(command, cores, args.idle, args.timeout)
        if pair == 0:
            continue  # warms the file cache
        missing = [name for name, _ in programs if measured[name] is None]
        if missing:
            failures += 1
            print(f"pair {pair}: {', '.join(missing)} showed no content within {args.timeout:.0f} s",
                  file=sys.stderr)
            continue
        rows.append((measured["app"], measured["floor"], measured["controls"], measured.get("before")))
    load_after = os.getloadavg()
    if not rows:
        sys.exit("startup.py: no pair finished")

    print(f"{len(rows)} interleaved rounds (first discarded{f', {failures} failed' if failures else ''}), "
          f"cores {args.cores}, load {load_before[0]:.2f} before, {load_after[0]:.2f} after")
    print(f"{'':36}{'min / median / max':>28}")
    for figure, label, unit, digits in ((0, "first content frame", "ms", 0), (1, "resident after idle", "MB", 1)):
        print(f"{label + ', app':36}{spread([r[0][figure] for r in rows], unit, digits):>28}")
        for anchor, name in ((1, "Qt Quick window"), (2, "Controls window")):
            print(f"{label + ', ' + name:36}{spread([r[anchor][figure] for r in rows], unit, digits):>28}")
            ratios = [r[0][figure] / r[anchor][figure] for r in rows]
            print(f"{'  ratio app / ' + name:36}{spread(ratios, 'x', 2):>28}")
        if before:
            print(f"{label + ', app before':36}{spread([r[3][figure] for r in rows], unit, digits):>28}")
            ratios = [r[3][figure] / r[2][figure] for r in rows]
            print(f"{'  ratio before / Controls window':36}{spread(ratios, 'x', 2):>28}")
            ratios = [r[0][figure] / r[3][figure] for r in rows]
            print(f"{'  ratio app / app before':36}{spread(ratios, 'x', 2):>28}")
    print(f"{'resident, app helper(s)':36}{spread([r[0][2] for r in rows], 'MB', 1):>28}")


if __name__ == "__main__":
    main()
