#!/usr/bin/env python3
"""Installs the build folder into a staging root and checks the installed app.

Usage: installed_tree_test.py BUILD_DIR

The app starts with a fresh HOME under the offscreen platform, from the Exec line of its installed
desktop entry. The engine helper listens on a fixed port, so when the system allows it the app runs
in a network namespace of its own, where it cannot meet another copy's helper.
"""

import hashlib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BUILD_DIR = ""
APP_ID = "com.corvaluneapp.Corvalune"
HELPER = "libexec/corvalune/CorvaluneEngine.app"


def children(pid):
    found = set()
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found.update(int(p) for p in f.read().split())
    except OSError:
        pass
    return found


def executable(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.staging = tempfile.mkdtemp(prefix="corvalune-install-")
        cls.prefix = os.path.join(cls.staging, "usr")
        env = dict(os.environ, DESTDIR=cls.staging)
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"], env=env, check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.staging, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_layout_and_metadata(self):
        for relative in ["bin/corvalune", f"{HELPER}/Contents/MacOS/CorvaluneEngine",
                         f"{HELPER}/Contents/Resources/helper_build_manifest.json",
                         f"{HELPER}/Contents/_CodeSignature/CodeDigest", "share/corvalune/release_config.json",
                         f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                         *(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in (48, 64, 128, 256))]:
            self.assertTrue(os.path.isfile(self.path(relative)), relative)
        self.assertTrue(os.access(self.path("bin/corvalune"), os.X_OK))

        # The recorded digest holds for the installed copy of the helper.
        with open(self.path(f"{HELPER}/Contents/_CodeSignature/CodeDigest")) as f:
            recorded = dict(line.split()[2:0:-1] for line in f if line.startswith("sha256 "))
        with open(self.path(f"{HELPER}/Contents/MacOS/CorvaluneEngine"), "rb") as f:
            self.assertEqual(recorded.get("Contents/MacOS/CorvaluneEngine"), hashlib.sha256(f.read()).hexdigest())

        desktop = self.path(f"share/applications/{APP_ID}.desktop")
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        for command in (["desktop-file-validate", desktop], ["appstreamcli", "validate", "--no-net", metainfo]):
            result = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, f"{command[0]}:\n{result.stdout}{result.stderr}")
            self.assertNotIn("error", (result.stdout + result.stderr).lower(), command[0])
        with open(desktop) as f:
            entry = f.read()
        self.assertIn("MimeType=x-scheme-handler/corvalune;x-scheme-handler/corvaluneapp;", entry)
        with open(metainfo) as f:
            self.assertIn('<release version="', f.read())

    def exec_line(self):
        with open(self.path(f"share/applications/{APP_ID}.desktop")) as f:
            line = next(line for line in f if line.startswith("Exec="))
        arguments = [a for a in shlex.split(line[len("Exec="):].strip()) if not a.startswith("%")]
        self.assertIn("%u", line)
        return arguments

    def test_the_installed_app_stays_up_and_launches_the_installed_helper(self):
        home = tempfile.mkdtemp(prefix="corvalune-home-")
        self.addCleanup(shutil.rmtree, home, True)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("CORVALUNE_", "XDG_", "DBUS_SESSION_BUS_ADDRESS"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
                   PATH=self.path("bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
        command = self.exec_line()
        isolated = subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0
        if isolated:
            # unshare and sh end in exec, so the process started here is the app itself.
            command = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", *command]
        else:
            print("no network namespace here: the helper uses the machine's loopback", file=sys.stderr)
        log = open(os.path.join(home, "app.log"), "w+")
        app = subprocess.Popen(command, env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
        helper_pid = None

        def stop():
            if app.poll() is None:
                app.terminate()
                try:
                    app.wait(15)
                except subprocess.TimeoutExpired:
                    app.kill()
                    app.wait()
            if helper_pid and alive(helper_pid):
                os.kill(helper_pid, 9)
            log.close()
        self.addCleanup(stop)

        installed_app = os.path.realpath(self.path("bin/corvalune"))
        installed_helper = os.path.realpath(self.path(f"{HELPER}/Contents/MacOS/CorvaluneEngine"))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and helper_pid is None and app.poll() is None:
            if executable(app.pid) == installed_app:
                helper_pid = next((p for p in children(app.pid) if executable(p) == installed_helper), None)
            time.sleep(0.1)

        def output():
            log.seek(0)
            return log.read()
        self.assertIsNone(app.poll(), f"the app ended:\n{output()}")
        self.assertIsNotNone(helper_pid, f"no helper was launched from {installed_helper}:\n{output()}")
        # Still up once the helper has started and answered.
        time.sleep(1)
        self.assertIsNone(app.poll(), f"the app ended:\n{output()}")
        self.assertTrue(alive(helper_pid))


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)
