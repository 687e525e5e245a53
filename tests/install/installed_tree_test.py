#!/usr/bin/env python3
"""Installs the build folder into a staging root and checks the installed app.

Usage: installed_tree_test.py BUILD_DIR

The app starts with a fresh HOME under the offscreen platform, from the Exec line of its installed
desktop entry. The engine helper listens on a fixed port, so when the system allows it the app runs
in a network namespace of its own, where it cannot meet another copy's helper. The installed helper
is also run on its own, killed in the middle of a job and started again.
"""

import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import signal
import socket
import sys
import tempfile
import time
import unittest
import urllib.request

BUILD_DIR = ""
APP_ID = "com.corvaluneapp.Corvalune"
HELPER_DIR = "libexec/corvalune"
BUILD_TREE_MARKER = "corvalune-build-tree"
HELPER = f"{HELPER_DIR}/CorvaluneEngine"
# The helper as plain files, each named by the install rules: no bundle folder, and nothing a run
# of the helper or a test left in the build folder.
HELPER_FILES = {"CorvaluneEngine", "_internal/helper_build_manifest.json", "_CodeSignature/CodeDigest"}
# The app's own programs beside it: the folder and file chooser.
CHOOSER = f"{HELPER_DIR}/corvalune-chooser"
SIGNIN_STANDIN = "tools/signin-standin/corvalune-signin-standin"
SIGNIN_KEY = "corvalune-standin-anon-key"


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


def tree(root):
    return {os.path.relpath(os.path.join(folder, name), root)
            for folder, _, files in os.walk(root) for name in files}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port, path, body=None, timeout=5, bearer="", headers=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}",
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Authorization": f"Bearer {bearer}",
                                              "Content-Type": "application/json", **(headers or {})})
    with urllib.request.urlopen(request, timeout=timeout) as reply:
        return json.load(reply)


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
        for relative in ["bin/corvalune", "share/corvalune/release_config.json",
                         f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                         *(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in (48, 64, 128, 256))]:
            self.assertTrue(os.path.isfile(self.path(relative)), relative)
        self.assertTrue(os.access(self.path("bin/corvalune"), os.X_OK))
        self.assertEqual(tree(self.path(HELPER_DIR)), HELPER_FILES | {"corvalune-chooser"})
        self.assertTrue(os.access(self.path(HELPER), os.X_OK))
        self.assertTrue(os.access(self.path(CHOOSER), os.X_OK))
        self.assertEqual([folder for folder, _, _ in os.walk(self.prefix) if folder.endswith(".app")], [])
        # The build tree's stage is the same layout, told apart only by its marker, which stays behind.
        self.assertTrue(os.path.isfile(os.path.join(BUILD_DIR, "stage", BUILD_TREE_MARKER)))
        self.assertTrue(os.access(os.path.join(BUILD_DIR, "stage", HELPER), os.X_OK))
        self.assertEqual([os.path.join(folder, name) for folder, dirs, files in os.walk(self.staging)
                          for name in dirs + files if name == BUILD_TREE_MARKER], [])

        # The recorded digest holds for the installed program, named relative to its folder.
        with open(self.path(f"{HELPER_DIR}/_CodeSignature/CodeDigest")) as f:
            lines = f.read().splitlines()
        self.assertIn("identifier com.corvaluneapp.Corvalune.engine", lines)
        recorded = dict(line.split()[2:0:-1] for line in lines if line.startswith("sha256 "))
        with open(self.path(HELPER), "rb") as f:
            self.assertEqual(recorded, {"CorvaluneEngine": hashlib.sha256(f.read()).hexdigest()})
        with open(self.path(f"{HELPER_DIR}/_internal/helper_build_manifest.json")) as f:
            self.assertIn("build_number", json.load(f))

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

    def test_live_sets_have_a_type_of_their_own(self):
        # A Live set is gzip: without the installed type the desktop hands it to an archive tool.
        packaged = self.path(f"share/mime/packages/{APP_ID}.xml")
        self.assertTrue(os.path.isfile(packaged))
        with tempfile.TemporaryDirectory() as home:
            shutil.copytree(self.path("share/mime/packages"), os.path.join(home, "mime", "packages"))
            subprocess.run(["update-mime-database", os.path.join(home, "mime")], check=True)
            env = dict(os.environ, XDG_DATA_HOME=home, XDG_DATA_DIRS="/usr/share")
            for name, expected in (("Sunday.als", "application/x-ableton-live-set"),
                                   ("Sunday.ALS", "application/x-ableton-live-set"),
                                   ("Sunday.tar.gz", "application/x-compressed-tar")):
                path = os.path.join(home, name)
                subprocess.run(["sh", "-c", f"echo '<Ableton/>' | gzip > '{path}'"], check=True)
                info = subprocess.run(["gio", "info", "-a", "standard::content-type", path], env=env,
                                      capture_output=True, text=True, check=True).stdout
                self.assertIn(f"standard::content-type: {expected}", info, name)
            parents = subprocess.run(["gio", "mime", "application/x-ableton-live-set"], env=env,
                                     capture_output=True, text=True).stdout
            self.assertNotIn("file-roller", parents.lower())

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
        installed_helper = os.path.realpath(self.path(HELPER))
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
        # The app named the user's state folder to the helper, which made it, private to the user.
        with open(f"/proc/{helper_pid}/environ", "rb") as f:
            environment = dict(e.decode().split("=", 1) for e in f.read().split(b"\0") if b"=" in e)
        state = os.path.join(home, ".local/state/Corvalune/engine")
        self.assertEqual(environment.get("CORVALUNE_ENGINE_STATE_DIR"), state)
        self.assertTrue(os.path.isdir(state))
        self.assertEqual(os.stat(state).st_mode & 0o777, 0o700)

    def test_the_installed_helper_keeps_its_jobs_in_the_users_state_folder(self):
        home = tempfile.mkdtemp(prefix="corvalune-home-")
        self.addCleanup(shutil.rmtree, home, True)
        installed_before = tree(self.prefix)

        # The sign-in service the helper checks bearers with: the build's stand-in, on a port of its own.
        signin_log = open(os.path.join(home, "signin.log"), "w+")
        signin = subprocess.Popen([os.path.join(BUILD_DIR, SIGNIN_STANDIN), "--port", "0"], stdout=signin_log,
                                  stderr=subprocess.STDOUT)

        def stop_signin():
            signin.kill()
            signin.wait()
            signin_log.close()
        self.addCleanup(stop_signin)
        deadline, signin_port = time.monotonic() + 20, None
        while time.monotonic() < deadline and signin_port is None:
            signin_log.seek(0)
            found = re.search(r"listening 127\.0\.0\.1:(\d+)", signin_log.read())
            signin_port = int(found.group(1)) if found else None
            time.sleep(0.05)
        self.assertIsNotNone(signin_port, "the sign-in stand-in did not start")
        token = call(signin_port, "/auth/v1/token?grant_type=password",
                     {"email": "demo@corvalune.test", "password": "corvalune-demo"},
                     headers={"apikey": SIGNIN_KEY})["access_token"]

        port = free_port()
        helpers = []

        def start():
            # Started by hand, as a user would: the state folder comes from HOME.
            helper = subprocess.Popen([self.path(HELPER), "--port", str(port)], cwd=home,
                                      env={"HOME": home, "PATH": "/usr/bin:/bin",
                                           "CORVALUNE_SUPABASE_URL": f"http://127.0.0.1:{signin_port}",
                                           "CORVALUNE_SUPABASE_ANON_KEY": SIGNIN_KEY},
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            helpers.append(helper)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                try:
                    return helper, call(port, "/status", timeout=1)
                except OSError:
                    self.assertIsNone(helper.poll(), "the helper ended")
                    time.sleep(0.05)
            self.fail("the helper did not answer")

        def stop_all():
            for helper in helpers:
                if helper.poll() is None:
                    helper.kill()
                    helper.wait()
        self.addCleanup(stop_all)

        def job(status, job_id):
            return next((j for j in status.get("jobs", []) if j.get("job_id") == job_id), None)

        helper, _ = start()
        output = os.path.join(home, "Projects")
        os.mkdir(output)
        accepted = call(port, "/generate", {"token": token, "source": "manual", "project_name": "Sunday",
                                            "output_dir": output,
                                            "allow_partial_stems": True,
                                            "songs": [{"title": t, "key": "G", "bpm": 72, "time_signature": "4/4",
                                                       "length": 240, "sections": []}
                                                      for t in ("Way Maker", "Cornerstone")]}, bearer=token)
        deadline = time.monotonic() + 30
        status = call(port, "/status")
        while time.monotonic() < deadline and (job(status, accepted["job_id"]) or {}).get("status") != "completed":
            time.sleep(0.05)
            status = call(port, "/status")
        self.assertEqual(job(status, accepted["job_id"])["status"], "completed")
        journal = os.path.join(home, ".local/state/Corvalune/engine/engine-jobs.jsonl")
        self.assertTrue(os.path.exists(journal), "the job is journalled in the user's state folder")
        self.assertEqual(len([n for _, _, files in os.walk(output) for n in files if n.endswith(".als")]), 1)

        # Killed and started again, it still knows the job as it ended.
        os.kill(helper.pid, signal.SIGKILL)
        helper.wait()
        helper, status = start()
        self.assertEqual((job(status, accepted["job_id"]) or {}).get("status"), "completed")
        self.assertEqual(tree(self.prefix), installed_before, "the helper wrote nothing into the installed tree")


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)
