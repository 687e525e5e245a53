"""scripts/check-layers over a made-up src/ tree: every include that points up is reported, a cycle
among top-level folders is reported, and nothing else."""
import pathlib
import re
import subprocess
import sys
import tempfile

# file -> its includes; the names ending in "BAD" must be reported, the others not.
TREE = {
    "support/json/A.h": ['support/text/T.h', 'model/M.h BAD'],
    "platform/linux/P.cpp": ['support/log/L.h', 'services/S.h BAD'],
    "sources/R.h": ['support/json/J.h', 'analytics/A.h', 'protocol/P.h BAD', 'discovery/D.h BAD'],
    "protocol/playback/P.h": ['protocol/E.h', 'protocol/templates/T.h', 'sources/R.h', 'model/M.h BAD'],
    "engine/client/C.h": ['account/A.h', 'engine/host/H.h'],
    "engine/host/launch/H.cpp": ['engine/client/C.h', 'discovery/D.h BAD'],
    "analytics/A.cpp": ['support/log/L.h', 'services/S.h BAD'],
    "generation/G.cpp": ['state/S.h', 'templates/T.h', 'ui/theme/T.h BAD'],
    "ui/plans/Plans.cpp": ['ui/theme/Theme.h', 'ui/common/Row.h', 'ui/plans/Local.h', 'generation/G.h',
                           'ui/settings/Settings.h BAD', 'app/AppShell.h BAD'],
    "ui/theme/Theme.cpp": ['ui/common/Row.h'],
    "app/main.cpp": ['ui/plans/Plans.h', 'Local.h', 'QtCore/QString'],
    "newtop/N.cpp": ['app/AppShell.h'],
}

with tempfile.TemporaryDirectory() as folder:
    src = pathlib.Path(folder) / "src"
    expected = set()
    for name, includes in TREE.items():
        path = src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        lines = []
        for number, include in enumerate(includes, start=1):
            header, _, bad = include.partition(" ")
            lines.append(f'#include "{header}"')
            if bad:
                expected.add((f"src/{name}:{number}", header))
        path.write_text("\n".join(lines) + "\n")
    result = subprocess.run([sys.executable, sys.argv[1], str(src)], capture_output=True, text=True)
    reported = set()
    for line in result.stderr.splitlines():
        if line.startswith("check-layers: src/"):
            where, _, rest = line[len("check-layers: "):].partition(": ")
            reported.add((where, re.search(r"includes ([^\s;]+)", rest).group(1)))
    ok = result.returncode == 1 and reported == expected and "no layer known for src/newtop" in result.stderr
    if not ok:
        print(result.stderr)
        print("missing:", sorted(expected - reported))
        print("unexpected:", sorted(reported - expected))
        sys.exit(1)
    # A folder missing from the layers is not judged include by include, but a cycle it closes fails.
    cyclic = pathlib.Path(folder) / "cyclic"
    for name, include in (("app/main.cpp", "newtop/N.h"), ("newtop/N.cpp", "app/AppShell.h"),
                          ("ui/plans/P.cpp", "model/M.h")):
        (cyclic / name).parent.mkdir(parents=True, exist_ok=True)
        (cyclic / name).write_text(f'#include "{include}"\n')
    result = subprocess.run([sys.executable, sys.argv[1], str(cyclic)], capture_output=True, text=True)
    problems = [line for line in result.stderr.splitlines() if "warning" not in line and "problem(s)" not in line]
    if result.returncode != 1 or problems != ["check-layers: cycle among top-level folders: app <-> newtop"]:
        print(result.stderr)
        sys.exit(1)
    # A clean tree passes.
    clean = pathlib.Path(folder) / "clean"
    (clean / "model").mkdir(parents=True)
    (clean / "model" / "M.cpp").write_text('#include "support/json/J.h"\n')
    (clean / "support" / "json").mkdir(parents=True)
    (clean / "support" / "json" / "J.h").write_text('#include "support/text/T.h"\n')
    sys.exit(subprocess.run([sys.executable, sys.argv[1], str(clean)]).returncode)
