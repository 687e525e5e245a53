#!/usr/bin/env python3
"""Times the app's start-up: from process start to its first rendered frame under the offscreen
platform (the scene graph's own frame log), median of N cold runs, and the resident memory once
it has idled for two seconds after that frame.

    tools/bench/startup.py [build folder] [runs]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
app = os.path.join(build, "Corvalune.app/Contents/MacOS/corvalune")

firsts, rss = [], []
for _ in range(runs):
    home = tempfile.mkdtemp(prefix="corvalune-bench-")
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
               QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true", XDG_RUNTIME_DIR=home)
    start = time.monotonic()
    process = subprocess.Popen([app], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    for line in process.stderr:
        if "Frame rendered" in line:
            firsts.append((time.monotonic() - start) * 1000)
            break
    time.sleep(2)
    with open(f"/proc/{process.pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss.append(int(line.split()[1]) / 1024)
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()

print(f"first frame: median {statistics.median(firsts):.0f} ms (min {min(firsts):.0f}, max {max(firsts):.0f}, {runs} runs)")
print(f"resident memory after idling: median {statistics.median(rss):.0f} MB (max {max(rss):.0f})")
