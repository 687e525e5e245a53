"""scripts/check-layers over made-up src/ trees: every include, QML import and CMake link that points
up or to a peer, or from the product to test support, is reported with its file and line however it
names the file (relative to the including file, angled, or among the served QML files), a cycle
among units is reported, so is test support that the app's executable links, an unplaced library is
warned about, and nothing else."""
import pathlib
import re
import subprocess
import sys

import tempfile

# file -> its lines; a line marked BAD must be reported at its place, no other line may be.
TREE = {
    "support/json/A.h": ['#include "support/text/T.h"', '#include "support/settings/S.h" // BAD',
                         '#include "model/M.h" // BAD'],
    "support/json/CMakeLists.txt": ["corvalune_add_library(corvalune_support_json",
                                    "  DEPS corvalune_support_text",
                                    "       corvalune_support_settings  # BAD", "       Qt6::Core)"],
    "support/text/CMakeLists.txt": ["corvalune_add_library(corvalune_support_text DEPS Qt6::Core)"],
    "support/settings/CMakeLists.txt": ["corvalune_add_library(corvalune_support_settings)"],
    "platform/linux/P.cpp": ['#include "support/log/L.h"', '#include "services/S.h" // BAD'],
    "protocol/playback/P.h": ['#include "protocol/templates/T.h"', '#include "sources/R.h"',
                              '#include "protocol/E.h" // BAD', '#include "model/M.h" // BAD'],
    "engine/client/C.h": ['#include "account/A.h"', '#include "engine/host/H.h" // BAD'],
    # Named another way, the same header is the same use: beside the file, then from the include roots.
    "engine/client/C.cpp": ['#include "C.h"', '#include "../host/H.h" // BAD', '#include <engine/host/H.h> // BAD',
                            '#include "../host/Unwritten.h" // BAD', '#include "src/engine/host/H.h" // BAD',
                            '#include <QtCore/QString>', '#include <memory>'],
    "engine/host/H.h": ['#include "launch/Detail.h"'],
    "engine/host/launch/Detail.h": [],
    # The compiler takes the header beside the file first, whatever src/ holds under that name.
    "support/json/ui/theme/T.h": [],
    "support/json/B.cpp": ['#include "ui/theme/T.h"'],
    "engine/client/CMakeLists.txt": ["corvalune_add_library(corvalune_engine_client",
                                     "  DEPS corvalune_engine_host)  # BAD"],
    "engine/host/CMakeLists.txt": ["corvalune_add_library(corvalune_engine_host DEPS corvalune_engine_client)"],
    "engine/host/launch/H.cpp": ['#include "engine/client/C.h"', '#include "discovery/D.h" // BAD',
                                 '#include "testing/doubles/VirtualClock.h" // BAD'],
    "generation/G.cpp": ['#include "state/S.h"', '#include "templates/T.h"', '#include "ui/theme/T.h" // BAD'],
    "ui/common/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_ui_common URI Corvalune.Common",
                                "  DEPS corvalune_ui_themeplugin)"],
    "ui/theme/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_ui_theme URI Corvalune.Theme)"],
    "ui/theme/qml/Theme.qml": ["import QtQuick", "import Corvalune.Theme", "import Corvalune.Common // BAD"],
    "ui/plans/CMakeLists.txt": ["# Corvalune.Plans, beside corvalune_ui_settings (a comment is no link)",
                                "corvalune_add_qml_module(corvalune_ui_plans URI Corvalune.Plans",
                                "  DEPS corvalune_state corvalune_ui_common corvalune_ui_commonplugin",
                                "       corvalune_ui_settings  # BAD",
                                "       corvalune_ui_settingsplugin  # BAD",
                                "       corvalune_app)  # BAD"],
    "ui/plans/Plans.cpp": ['#include "ui/theme/Theme.h"', '#include "ui/common/Row.h"', '#include "ui/plans/Local.h"',
                           '#include "generation/G.h"', '#include "ui/settings/Settings.h" // BAD',
                           '#include "app/AppShell.h" // BAD'],
    "ui/plans/qml/PlansScreen.qml": ["import QtQuick", "import Corvalune.Common", "import Corvalune.Plans",
                                     "import Corvalune.Settings // BAD", "import Corvalune.App // BAD",
                                     "import Corvalune.Previews // BAD",
                                     "import Corvalune.Unknown"],
    # Imports by path: a folder on disk, a folder among the served files (a module's QML is served from
    # qt/qml/<URI as path>/, so "../Settings" is Corvalune.Settings), a served URL; its own folders pass.
    "ui/plans/qml/Borrowed.qml": ["import QtQuick", 'import "../../generate/qml" // BAD', 'import "../Settings" // BAD',
                                  'import "qrc:/qt/qml/Corvalune/App" // BAD', 'import ":/qt/qml/Corvalune/Common"',
                                  'import "parts"', 'import "../../theme/qml/Colors.js" as Colors',
                                  'import "https://example.org/Remote"'],
    "ui/plans/qml/parts/Part.qml": ["import QtQuick"],
    "ui/settings/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_ui_settings URI Corvalune.Settings)"],
    "testing/doubles/CMakeLists.txt": ["corvalune_add_library(corvalune_testing_doubles DEPS corvalune_services)"],
    "testing/previews/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_testing_previews URI Corvalune.Previews",
                                        "  DEPS corvalune_ui_plans corvalune_testing_doubles)"],
    "testing/previews/P.cpp": ['#include "ui/plans/Plans.h"', '#include "testing/doubles/VirtualClock.h"'],
    "app/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_app URI Corvalune.App",
                           "  DEPS corvalune_ui_plans corvalune_ui_plansplugin corvalune_ui_settings)",
                           "add_executable(corvalune main.cpp)",
                           "target_link_libraries(corvalune PRIVATE corvalune_app corvalune_appplugin)"],
    "app/main.cpp": ['#include "ui/plans/Plans.h"', '#include "Local.h"', '#include "QtCore/QString"'],
    "app/qml/Root.qml": ["import Corvalune.Plans", "import Corvalune.Settings"],
    "newtop/N.cpp": ['#include "app/AppShell.h"'],
    "protocol/newpart/CMakeLists.txt": ["corvalune_add_library(corvalune_protocol_newpart DEPS corvalune_protocol)"],
}
USED = re.compile(r'"([^"]+)"|<([^>]+)>|import (?:"([^"]+)"|(\S+))|(corvalune_\w+)\)?\s+#')


def write(src, tree):
    expected = set()
    for name, lines in tree.items():
        path = src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("\n".join(lines) + "\n")
        for number, line in enumerate(lines, start=1):
            if line.endswith("BAD"):
                match = USED.search(line)
                expected.add((f"src/{name}:{number}", next(group for group in match.groups() if group)))
    return expected


def run(src):
    return subprocess.run([sys.executable, sys.argv[1], str(src)], capture_output=True, text=True)


def fail(result, *notes):
    print(result.stderr)
    for note in notes:
        print(note)
    sys.exit(1)


with tempfile.TemporaryDirectory() as folder:
    src = pathlib.Path(folder) / "src"
    expected = write(src, TREE)
    result = run(src)
    reported = set()
    for line in result.stderr.splitlines():
        if line.startswith("check-layers: src/"):
            where, _, rest = line[len("check-layers: "):].partition(": ")
            reported.add((where, re.search(r"(?:includes|imports|links) (\S+) of", rest).group(1)))
    warned = {line.split("src/", 1)[1].split(";")[0] for line in result.stderr.splitlines() if "warning" in line}
    if result.returncode != 1 or reported != expected or warned != {"newtop", "protocol/newpart"}:
        fail(result, f"missing: {sorted(expected - reported)}", f"unexpected: {sorted(reported - expected)}",
             f"warned about: {sorted(warned)}")

    # A unit missing from the tiers is not judged use by use, but a cycle it closes fails.
    cyclic = pathlib.Path(folder) / "cyclic"
    write(cyclic, {"app/main.cpp": ['#include "newtop/N.h"'], "newtop/N.cpp": ['#include "app/AppShell.h"'],
                   "ui/plans/P.cpp": ['#include "model/M.h"']})
    result = run(cyclic)
    problems = [line for line in result.stderr.splitlines() if "warning" not in line and "problem(s)" not in line]
    if result.returncode != 1 or problems != ["check-layers: cycle among units: app <-> newtop"]:
        fail(result)

    # The app's executable reaches test support through what it links; a unit it links that uses test
    # support is reported too.
    linked = pathlib.Path(folder) / "linked"
    write(linked, {"app/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_app URI Corvalune.App",
                                          "  DEPS corvalune_ui_plans)",
                                          "add_executable(corvalune main.cpp)",
                                          "target_link_libraries(corvalune PRIVATE corvalune_app)"],
                   "ui/plans/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_ui_plans URI Corvalune.Plans",
                                               "  DEPS corvalune_testing_doubles)"],
                   "testing/doubles/CMakeLists.txt": ["corvalune_add_library(corvalune_testing_doubles)"]})
    result = run(linked)
    problems = [line for line in result.stderr.splitlines() if "problem(s)" not in line]
    if result.returncode != 1 or problems != [
            "check-layers: src/ui/plans/CMakeLists.txt:2: ui/plans links corvalune_testing_doubles of "
            "testing/doubles, test support the app never carries",
            "check-layers: the app's executable corvalune links test support: app -> ui/plans -> testing/doubles"]:
        fail(result)

    # A clean tree passes.
    clean = pathlib.Path(folder) / "clean"
    write(clean, {"model/M.cpp": ['#include "support/json/J.h"'],
                  "support/json/J.h": ['#include "support/text/T.h"'],
                  "ui/plans/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_ui_plans URI Corvalune.Plans",
                                              "  DEPS corvalune_ui_common corvalune_ui_commonplugin)"],
                  "ui/common/CMakeLists.txt": ["corvalune_add_qml_module(corvalune_ui_common URI Corvalune.Common)"],
                  "ui/plans/qml/PlansScreen.qml": ["import Corvalune.Common", "import Corvalune.Plans"],
                  "testing/doubles/CMakeLists.txt": ["corvalune_add_library(corvalune_testing_doubles)"],
                  "testing/doubles/VirtualClock.cpp": ['#include "support/async/Clock.h"'],
                  "testing/previews/P.cpp": ['#include "ui/plans/Plans.h"', '#include "testing/doubles/D.h"']})
    result = run(clean)
    if result.returncode != 0 or result.stderr:
        fail(result)

    # The engine helper's folder beside src/: its units follow their own order above the protocol
    # records, named from the project root, and the app never uses the engine's code.
    project = pathlib.Path(folder) / "project"
    write(project / "src", {"protocol/P.h": ['#include "support/json/J.h"'],
                            "generation/G.cpp": ['#include "helper/jobs/J.h"']})
    write(project / "helper", {"jobs/J.cpp": ['#include "helper/generation/G.h"', '#include "protocol/P.h"',
                                              '#include "helper/server/S.h"', '#include "model/M.h"'],
                               "jobs/CMakeLists.txt": ["corvalune_add_engine_library(corvalune_helper_jobs",
                                                       "  DEPS corvalune_helper_generation)"],
                               "generation/CMakeLists.txt": ["corvalune_add_engine_library(corvalune_helper_generation)"],
                               "server/S.cpp": ['#include "helper/jobs/J.h"'],
                               "CMakeLists.txt": ["add_executable(CorvaluneEngine main.cpp)"],
                               "main.cpp": ['#include "helper/server/S.h"']})
    result = subprocess.run([sys.executable, sys.argv[1], str(project / "src"), str(project / "helper")],
                            capture_output=True, text=True)
    problems = sorted(line for line in result.stderr.splitlines() if "problem(s)" not in line)
    if result.returncode != 1 or problems != [
            "check-layers: cycle among units: helper/jobs <-> helper/server",
            "check-layers: helper/jobs/J.cpp:3: helper/jobs includes helper/server/S.h of helper/server, a higher layer",
            "check-layers: helper/jobs/J.cpp:4: helper/jobs includes model/M.h of model, a higher layer",
            "check-layers: src/generation/G.cpp:1: generation includes helper/jobs/J.h of helper/jobs, "
            "the engine's own code"]:
        fail(result, f"problems: {problems}")

# The project's own tree passes.
result = subprocess.run([sys.executable, sys.argv[1]], capture_output=True, text=True)
if result.returncode != 0 or result.stderr:
    fail(result, "the project's tree fails the layer check")
