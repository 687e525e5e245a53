"""scripts/check-layers over a made-up src/ tree: every include that points up is reported, and
nothing else."""
import pathlib
import re
import subprocess
import sys
import tempfile

# file -> its includes; the names ending in "BAD" must be reported, the others not.
TREE = {
    "support/json/A.h": ['support/text/T.h', 'model/M.h BAD'],
    "platform/linux/P.cpp": ['support/log/L.h', 'services/S.h BAD'],
    "discovery/records/R.h": ['templates/records/T.h', 'state/analytics/A.h', 'discovery/D.h BAD'],
    "engine/protocol/playback/P.h": ['engine/protocol/E.h', 'templates/records/T.h', 'model/M.h BAD'],
    "engine/client/C.h": ['account/A.h', 'engine/host/H.h BAD'],
    "engine/host/launch/H.cpp": ['engine/client/C.h', 'discovery/D.h BAD'],
    "state/analytics/A.cpp": ['support/log/L.h', 'services/S.h BAD'],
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
    # A clean tree passes.
    clean = pathlib.Path(folder) / "clean"
    (clean / "model").mkdir(parents=True)
    (clean / "model" / "M.cpp").write_text('#include "support/json/J.h"\n')
    sys.exit(subprocess.run([sys.executable, sys.argv[1], str(clean)]).returncode)
