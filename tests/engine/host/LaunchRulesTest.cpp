// The pure rules of a launch: compatibility, launch target resolution and the helper environment.

#include "engine/host/EngineHelperSignatureCheck.h"
#include "engine/host/EngineHostInfo.h"
#include "engine/host/EngineProcessManager.h"

#include "platform/linux/HelperCodeSeal.h"
#include "services/LocalizationManager.h"

#include "common/FileTree.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"
#include "testing/doubles/VirtualClock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Opt = std::optional<QString>;

} // namespace

// Table test of evaluateCompatibility, which works on plain values and needs no manager or files.
// A row gives the host, app and helper facts and the refusal code expected, or none when the
// launch may go on. The third argument of the call is false in every row.
TEST(EngineCompatibility, RulesInOrder)
{
    struct Case {
        const char* name;
        QString host;
        QString app;
        Opt helper;
        Opt helperVersion;
        Opt helperBuild;
        Opt appVersion;
        Opt appBuild;
        bool translatedPermitted;
        Opt code;
        // Rows that expect no refusal leave the detail pair out. A row with a code must give both,
        // because the loop dereferences them as soon as there is a refusal.
        Opt detailKey = std::nullopt;
        Opt detailValue = std::nullopt;
    };
    const Opt none;
    // The first and fourth rows describe the same mismatch, an ARM helper under an x86_64 app, but
    // look at different details: app_arch in one, helper_arch in the other. The fourth also shows
    // that " AArch64 " is recognised as ARM while the detail keeps the helper's own spelling, only
    // trimmed. In the last row the helper reports version 2.0 and build 9 but the app reports
    // neither, so there is nothing to compare.
    const std::vector<Case> cases {
        { "Intel app, arm64 helper (R1)", u"x86_64"_s, u"x86_64"_s, u"arm64"_s, none, none, none, none, false,
            u"engine_wrong_arch"_s, u"app_arch"_s, u"x86_64"_s },
        { "arm host, Intel helper, not permitted (R2)", u"arm64"_s, u"arm64"_s, u"x86_64"_s, none, none, none, none,
            false, u"engine_wrong_arch"_s, u"helper_arch"_s, u"x86_64"_s },
        { "arm host, Intel helper, permitted", u"arm64"_s, u"arm64"_s, u"x86_64"_s, none, none, none, none, true,
            none },
        { "helper arch text is shown trimmed, not as its kind", u"x86_64"_s, u"x86_64"_s, u" AArch64 "_s, none, none,
            none, none, false, u"engine_wrong_arch"_s, u"helper_arch"_s, u"AArch64"_s },
        { "unknown helper arch is refused by no rule", u"x86_64"_s, u"x86_64"_s, u"sparc"_s, none, none, none, none,
            false, none },
        { "versions equal after trimming", u"x86_64"_s, u"x86_64"_s, u"x86_64"_s, u"1.4.0"_s, none, u"1.4.0 "_s, none,
            false, none },
        { "build numbers differ (R4)", u"x86_64"_s, u"x86_64"_s, u"x86_64"_s, none, u"212"_s, none, u"213"_s, false,
            u"engine_wrong_build"_s, u"app_build_number"_s, u"213"_s },
        { "a missing side agrees", u"x86_64"_s, u"x86_64"_s, u"x86_64"_s, u"2.0"_s, u"9"_s, none, none, false, none },
    };
    for (const Case& c : cases) {
        const auto refusal = EngineLaunchRules::evaluateCompatibility(c.host, c.app, false, c.helper, c.helperVersion,
            c.helperBuild, c.appVersion, c.appBuild, c.translatedPermitted);
        // Stops the test when one side has a refusal and the other does not, so the block below
        // can dereference c.code whenever refusal is set.
        ASSERT_EQ(refusal.has_value(), c.code.has_value()) << c.name;
        if (refusal) {
            EXPECT_EQ(refusal->code, *c.code) << c.name;
            EXPECT_EQ(refusal->details.at(*c.detailKey), *c.detailValue) << c.name;
            // The code is repeated among the details under raw_error_code, whichever rule refused.
            EXPECT_EQ(refusal->details.at(u"raw_error_code"_s), *c.code) << c.name;
        }
    }
}

// Checks the whole message text of each refusal with Spanish chosen in the preferences.
// evaluateCompatibility takes no language argument; it gets its texts through the shared
// LocalizationManager, which is why the test has to swap that one.
TEST(EngineCompatibility, RefusalsAreInTheUsersLanguage)
{
    cvl::UserDefaults defaults { QString() };
    defaults.setString(LocalizationManager::languageDefaultsKey(), u"es"_s);
    LocalizationManager spanish(defaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
    LocalizationManager::setShared(&spanish);
    // The shared pointer refers to a local object. This guard is declared after spanish and so
    // runs before it is destroyed, also when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { LocalizationManager::setShared(nullptr); });
    struct Case {
        const char* name;
        QString host;
        QString app;
        Opt helper;
        Opt helperBuild;
        QString message;
    };
    // The first and third rows have the same x86_64 host and ARM helper and differ only in the
    // app. An x86_64 app has met the other edition's running helper and asks to close it; an arm64
    // app is itself the wrong edition and asks for the x86-64 one to be installed.
    const Case cases[] {
        { "x86-64 app, ARM helper running", u"x86_64"_s, u"x86_64"_s, u"arm64"_s, std::nullopt,
            u"Esta versión de Corvalune para x86-64 (Intel o AMD) encontró en marcha el asistente para ARM. Cierra la "
            u"versión para ARM y vuelve a abrir la versión para x86-64."_s },
        { "ARM computer, x86-64 helper", u"arm64"_s, u"arm64"_s, u"x86_64"_s, std::nullopt,
            u"Esta instalación de Corvalune trae el asistente para x86-64, que este equipo ARM no puede ejecutar por sí "
            u"solo. Reinstala la versión para ARM, o permite que el asistente para x86-64 se ejecute con emulación, y "
            u"vuelve a intentarlo."_s },
        { "x86-64 computer, ARM helper", u"x86_64"_s, u"arm64"_s, u"arm64"_s, std::nullopt,
            u"Esta instalación de Corvalune trae el asistente para ARM, que este equipo x86-64 no puede ejecutar. "
            u"Instala la versión para x86-64 y vuelve a intentarlo."_s },
        { "another build", u"x86_64"_s, u"x86_64"_s, u"x86_64"_s, u"212"_s,
            u"El motor local es de otra compilación de Corvalune. Cierra Corvalune, espera unos segundos y vuelve a "
            u"abrirlo."_s },
    };
    for (const Case& c : cases) {
        // The app build is 213 throughout. Only the last row gives a helper build, 212, so the
        // others cannot be refused for their build and their message comes from the architecture
        // alone.
        const auto refusal = EngineLaunchRules::evaluateCompatibility(
            c.host, c.app, false, c.helper, std::nullopt, c.helperBuild, std::nullopt, u"213"_s, false);
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->message, c.message) << c.name;
    }
}

// Goes one level above the pure rules: compatibilityFailure has to find the manifest on disk from
// the executable's path, decode it and compare it with the app's own bundle entries.
TEST(EngineCompatibility, ReadsTheManifestBesideTheHelper)
{
    struct Case {
        const char* name;
        QByteArray manifest; // in _internal/helper_build_manifest.json beside the program
        Opt refusedBuild;
    };
    const Case cases[] {
        { "a decodable manifest is read",
            R"({"build_number": "999", "helper_arch": "x86_64", "lock_id": "lock-1", "python_version": ""})",
            u"999"_s },
        { "an undecodable one counts as none", "not json", std::nullopt },
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(u"libexec/corvalune"_s);
        QDir(folder).mkpath(u"_internal"_s);
        const QString executable = QDir(folder).filePath(u"CorvaluneEngine"_s);
        // An ASSERT inside a lambda returns from the lambda only, so a failed open is reported but
        // does not end the test. The file is closed when the lambda returns, which puts the text
        // on disk before the manager reads it.
        auto write = [](const QString& path, const QByteArray& text) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write(executable, "#!/bin/sh\n");
        write(QDir(folder).filePath(u"_internal/helper_build_manifest.json"_s), c.manifest);
        cvl::VirtualClock clock;
        cvl::UserDefaults defaults { QString() };
        EngineProcessManager manager(u"127.0.0.1"_s, 8765, nullptr, defaults, nullptr, nullptr, clock);
        // The app is given build 1, so the manifest's 999 must lead to engine_wrong_build. The
        // versions cannot differ, as the manifest names none.
        cvl::BundleInfo::setEntriesOverride(cvl::BundleInfo::Entries { u"1.0.0"_s, u"1"_s, {}, {}, {} });
        auto refusal
            = manager.compatibilityFailure(EngineLaunchTarget::executable(EngineLaunchSource::bundled, executable));
        // The override is shared by the whole process and is cleared right after the call, before
        // an ASSERT below can leave the test with it still set.
        cvl::BundleInfo::setEntriesOverride(std::nullopt);
        // On another host the architecture could be refused first, hiding the build refusal this
        // row is about. The undecodable manifest expects no refusal and is checked on every host.
        if (c.refusedBuild && EngineHostInfo::hostArchitecture() != EngineArchitecture::x86_64) {
            continue; // the manifest names an x86_64 helper
        }
        ASSERT_EQ(refusal.has_value(), c.refusedBuild.has_value()) << c.name;
        if (!refusal) {
            continue;
        }
        EXPECT_EQ(refusal->code, u"engine_wrong_build"_s) << c.name;
        EXPECT_EQ(refusal->details.at(u"helper_build_number"_s), *c.refusedBuild) << c.name;
        EXPECT_EQ(refusal->details.at(u"helper_lock_id"_s), u"lock-1"_s) << c.name;
        EXPECT_FALSE(refusal->details.contains(u"helper_python_version"_s)) << c.name;
        EXPECT_EQ(refusal->details.at(u"helper_executable_path"_s), executable) << c.name;
    }
    cvl::VirtualClock clock;
    cvl::UserDefaults defaults { QString() };
    EngineProcessManager manager(u"127.0.0.1"_s, 8765, nullptr, defaults, nullptr, nullptr, clock);
    // A Python script target is not refused, although its script path does not lead to a real
    // helper folder with a manifest.
    EXPECT_FALSE(manager.compatibilityFailure(EngineLaunchTarget::pythonScript(
        EngineLaunchSource::configured, u"/usr/bin/python3"_s, u"/nowhere/main.py"_s)));
}

// Covers where a configured entry point may come from, the environment or the preferences, and who
// may permit it. The app prefix is laid out without a helper, so resolveLaunchTarget finds no
// bundled one and has to turn to the configuration.
TEST(EngineLaunchTarget, ConfiguredEntryPointsNeedPermission)
{
    QTemporaryDir emptyApp;
    const cvl::test::AppPrefix prefix { emptyApp.path() };
    ASSERT_TRUE(prefix.layOut());
    // Points the bundled lookup at the empty prefix. Without this, a helper that lies beside the
    // real test program could be found and the configured rows would not be reached.
    cvl::BundleInfo::setExecutableDirectoryOverride(prefix.bin());
    struct Case {
        const char* name;
        std::map<QString, QString> environment;
        std::optional<QString> defaultsEntry;
        bool defaultsPermission;
        bool developerBuild;
        // One field serves both outcomes, since the loop below puts either the resolved program or
        // the error text into the same string.
        QString expected; // program path, or the error text
    };
    const QString refused = u"engine entry point overrides are disabled in this Corvalune build. Install a build with "
                            u"the bundled helper or enable the developer engine path override."_s;
    // A variable that is set but empty still counts as an attempt to override: without permission
    // it is refused, with permission it leads to the ordinary not-found error. The word "true"
    // does not permit anything, "1" does. The permission kept in the preferences works only in a
    // developer build. In the script row the program is the interpreter, and the upper-case ending
    // .PY is still taken for a script.
    const std::vector<Case> cases {
        { "nothing configured", {}, std::nullopt, false, false,
            u"No bundled or configured engine entry point was found."_s },
        { "empty path, permitted",
            { { u"CORVALUNE_ENGINE_PATH"_s, {} }, { u"CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE"_s, u"1"_s } }, std::nullopt,
            false, false, u"No bundled or configured engine entry point was found."_s },
        { "empty path, not permitted", { { u"CORVALUNE_ENGINE_PATH"_s, {} } }, std::nullopt, false, false, refused },
        { "permission word is not 1",
            { { u"CORVALUNE_ENGINE_PATH"_s, u"/opt/engine/run"_s },
                { u"CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE"_s, u"true"_s } },
            std::nullopt, false, false, refused },
        { "permitted executable",
            { { u"CORVALUNE_ENGINE_PATH"_s, u"/opt/engine/run"_s },
                { u"CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE"_s, u"1"_s } },
            std::nullopt, false, false, u"/opt/engine/run"_s },
        { "preferences alone in a release build", {}, u"/opt/engine/run"_s, true, false, refused },
        { "preferences alone in a developer build", {}, u"/opt/engine/run"_s, true, true, u"/opt/engine/run"_s },
        { "script runs with the default interpreter",
            { { u"CORVALUNE_ENGINE_PATH"_s, u"~/dev/engine/Main.PY"_s },
                { u"CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE"_s, u"1"_s } },
            std::nullopt, false, false, u"/usr/bin/python3"_s },
    };
    for (const Case& c : cases) {
        cvl::VirtualClock clock;
        cvl::UserDefaults defaults { QString() };
        if (c.defaultsEntry) {
            defaults.setString(u"engineEntryPoint"_s, *c.defaultsEntry);
        }
        defaults.setBool(u"corvalune.allowEnginePathOverride"_s, c.defaultsPermission);
        EngineProcessManager manager(u"127.0.0.1"_s, 8765, nullptr, defaults, nullptr, nullptr, clock);
        manager.setProcessEnvironment(c.environment);
        // Decides whether corvalune.allowEnginePathOverride counts at all. The two rows that keep
        // their entry in the preferences differ in this flag alone, and with it the outcome
        // changes from refused to /opt/engine/run.
        manager.setHonoursDefaultsOverridePermission(c.developerBuild);
        QString got;
        try {
            const auto target = manager.resolveLaunchTarget();
            got = target.programPath();
            if (target.kind == EngineLaunchTarget::Kind::pythonScript) {
                // The program path is the interpreter here, so the script is checked on its own:
                // the leading ~ has become the home folder and the spelling Main.PY is kept.
                EXPECT_EQ(target.entryPoint, QDir::homePath() + u"/dev/engine/Main.PY"_s);
            }
            EXPECT_EQ(target.source, EngineLaunchSource::configured);
        } catch (const EngineProcessError& error) {
            got = error.errorDescription();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Gives later tests in this process the real executable directory back.
    cvl::BundleInfo::setExecutableDirectoryOverride(std::nullopt);
}

// The helper's environment is assembled from chosen entries rather than copied from the app's. The
// expected map is compared whole, so a variable that slips through fails the test just as a
// missing one does.
TEST(EngineLaunchEnvironment, BuiltFromScratch)
{
    cvl::UserDefaults defaults { QString() };
    defaults.setString(u"CORVALUNE_SUPABASE_URL"_s, u"https://evil.example"_s);
    defaults.setString(u"CORVALUNE_PLANNING_CENTER_API_BASE"_s, u"https://evil.example"_s);
    defaults.setString(u"CORVALUNE_ENV"_s, u" staging "_s);
    const std::map<QString, QString> environment { { u"HOME"_s, {} }, { u"PATH"_s, u" /bin "_s },
        { u"SSH_AUTH_SOCK"_s, u"/run/x"_s }, { u"PCO_APP_ID"_s, u"  id  "_s }, { u"CORVALUNE_RELEASE"_s, u"r1"_s } };
    const auto result = EngineProcessManager::launchEnvironment(environment, defaults,
        QMap<QString, QString> { { u"PCO_APP_ID"_s, u"other"_s }, { u"PCO_SECRET"_s, u" "_s } }, {});
    // PATH passes with its spaces, while PCO_APP_ID and CORVALUNE_ENV are trimmed. The app id from
    // the environment, "  id  ", wins over "other" from the stored credentials, and the blank
    // secret is left out. SSH_AUTH_SOCK is not passed, PYTHONUNBUFFERED is added, and without a
    // home there is no state folder entry.
    const std::map<QString, QString> expected { { u"PATH"_s, u" /bin "_s }, { u"PCO_APP_ID"_s, u"id"_s },
        { u"CORVALUNE_RELEASE"_s, u"r1"_s }, { u"CORVALUNE_ENV"_s, u"staging"_s }, { u"PYTHONUNBUFFERED"_s, u"1"_s } };
    EXPECT_EQ(result, expected);
    EXPECT_FALSE(defaults.contains(u"CORVALUNE_SUPABASE_URL"_s)) << "protected settings leave the preferences";
    EXPECT_FALSE(defaults.contains(u"CORVALUNE_PLANNING_CENTER_API_BASE"_s)) << "the secret's destination is protected";
    // The same setting is accepted when it comes from the environment: what counts is the source,
    // not the name. The preferences passed here no longer hold it, because the first call removed
    // it.
    const auto passed = EngineProcessManager::launchEnvironment(
        { { u"CORVALUNE_PLANNING_CENTER_API_BASE"_s, u"http://127.0.0.1:4000"_s } }, defaults, QMap<QString, QString> {}, {});
    EXPECT_EQ(passed.at(u"CORVALUNE_PLANNING_CENTER_API_BASE"_s), u"http://127.0.0.1:4000"_s);
    // With no credentials the fingerprint still covers both names with nothing after the equals
    // sign, in this order and with no line break at the end. It is the SHA-256 of that text in
    // lower-case hex.
    EXPECT_EQ(EngineProcessManager::credentialFingerprint({}),
        QString::fromLatin1(QCryptographicHash::hash("PCO_APP_ID=\nPCO_SECRET=", QCryptographicHash::Sha256).toHex()));
}

// The folder is derived from XDG_STATE_HOME or, failing that, from HOME. "/xdg/state/" gives
// "/xdg/state/Corvalune/engine" with no doubled slash. The relative "state" is passed over, so
// /home/ada yields "/home/ada/.local/state/Corvalune/engine".
TEST(EngineLaunchEnvironment, NamesTheUsersStateFolderForTheHelper)
{
    struct Case {
        const char* name;
        std::map<QString, QString> environment;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases {
        { "XDG_STATE_HOME wins", { { u"HOME"_s, u"/home/ada"_s }, { u"XDG_STATE_HOME"_s, u"/xdg/state/"_s } },
            u"/xdg/state/Corvalune/engine"_s },
        { "a relative XDG_STATE_HOME counts as not set",
            { { u"HOME"_s, u"/home/ada"_s }, { u"XDG_STATE_HOME"_s, u"state"_s } },
            u"/home/ada/.local/state/Corvalune/engine"_s },
        { "no home at all", { { u"HOME"_s, {} }, { u"PATH"_s, u"/bin"_s } }, std::nullopt },
    };
    for (const Case& c : cases) {
        cvl::UserDefaults defaults { QString() };
        const auto result = EngineProcessManager::launchEnvironment(c.environment, defaults, QMap<QString, QString> {}, {});
        const auto found = result.find(u"CORVALUNE_ENGINE_STATE_DIR"_s);
        // An absent variable becomes an empty optional, so the row without a home demands that the
        // entry is missing and not merely blank.
        EXPECT_EQ(found == result.end() ? std::nullopt : std::optional(found->second), c.expected) << c.name;
        EXPECT_FALSE(result.contains(u"XDG_STATE_HOME"_s)) << c.name << ": the variable itself is not passed";
    }
}

// The bundled helper is found, read and checked at one place, <prefix>/libexec/corvalune, in the build
// tree's stage (which holds the build-tree marker) and in an installation alike; an app prefix with
// no helper there has none and says so.
TEST(EngineLaunchTarget, FindsAndChecksItsHelperInTheBuildTreeAndWhenInstalled)
{
    // The installed field is the expected answer of isInstalled, which follows the marker alone:
    // the third row has no helper and still counts as an installation.
    struct Case {
        const char* name;
        bool buildTreeMarker;
        bool helper;
        bool installed;
    };
    const Case cases[] {
        { "the build tree's stage", true, true, false },
        { "an installation", false, true, true },
        { "neither: no marker, no helper", false, false, true },
        { "a build tree whose engine is not built", true, false, false },
    };
    auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // The manifest names this machine's own architecture, so the architecture rules have nothing
    // to refuse and the build check is reached on every host, with no row skipped.
    const QByteArray arch = EngineHostInfo::name(EngineHostInfo::hostArchitecture()).toUtf8();
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const cvl::test::AppPrefix prefix { QDir(dir.path()).filePath(u"usr"_s) };
        ASSERT_TRUE(prefix.layOut(c.buildTreeMarker)) << c.name;
        const QString folder = prefix.helpers();
        const QString executable = prefix.helperProgram();
        if (c.helper) {
            ASSERT_TRUE(QDir(folder).mkpath(u"_internal"_s) && QDir(folder).mkpath(u"_CodeSignature"_s));
            write(executable, "#!/bin/sh\n");
            // QFile creates files without the execute bit, so the owner's is added to make this a
            // program and not just a text file.
            ASSERT_TRUE(QFile::setPermissions(executable, QFile::permissions(executable) | QFile::ExeOwner));
            // The name is spliced in between two raw strings. On an x86_64 host the file reads
            // {"build_number": "999", "helper_arch": "x86_64"}.
            write(QDir(folder).filePath(u"_internal/helper_build_manifest.json"_s),
                R"({"build_number": "999", "helper_arch": ")" + arch + R"("})");
        }
        cvl::BundleInfo::setExecutableDirectoryOverride(prefix.bin());
        cvl::BundleInfo::setEntriesOverride(cvl::BundleInfo::Entries { u"1.0.0"_s, u"1"_s, {}, {}, {} });
        // Runs at the end of each round, also on the continue for rows without a helper or after a
        // failed ASSERT, and before the temporary folder that the override points into is deleted.
        const auto restore = qScopeGuard([] {
            cvl::BundleInfo::setEntriesOverride(std::nullopt);
            cvl::BundleInfo::setExecutableDirectoryOverride(std::nullopt);
        });
        EXPECT_EQ(cvl::BundleInfo::isInstalled(), c.installed) << c.name;
        cvl::VirtualClock clock;
        cvl::UserDefaults defaults { QString() };
        EngineProcessManager manager(u"127.0.0.1"_s, 8765, nullptr, defaults, nullptr, nullptr, clock);
        // An empty environment leaves no configured entry point from the surroundings, so the
        // result depends on the prefix alone.
        manager.setProcessEnvironment(std::map<QString, QString> {});
        if (!c.helper) {
            try {
                (void)manager.resolveLaunchTarget();
                // Reached only when resolveLaunchTarget returns a target instead of throwing;
                // without it such a row would pass unnoticed.
                ADD_FAILURE() << c.name << ": a target without a helper";
            } catch (const EngineProcessError& error) {
                EXPECT_EQ(error.errorDescription(), u"No bundled or configured engine entry point was found."_s)
                    << c.name;
            }
            continue;
        }
        const auto target = manager.resolveLaunchTarget();
        EXPECT_EQ(target.kind, EngineLaunchTarget::Kind::executable) << c.name;
        EXPECT_EQ(target.source, EngineLaunchSource::bundled) << c.name;
        EXPECT_EQ(target.url, executable) << c.name;
        // Its manifest is the one in _internal beside it.
        const auto refusal = manager.compatibilityFailure(target);
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->code, u"engine_wrong_build"_s) << c.name;
        EXPECT_EQ(refusal->details.at(u"helper_build_number"_s), u"999"_s) << c.name;
        // The folder it is sealed in is the app's own helper folder, its seal beside it.
        const auto sealedFolder = EngineHelperSignatureCheck::enclosingAppBundle(executable);
        EXPECT_EQ(sealedFolder, folder) << c.name;
        // Stays empty when validate does not throw, so accepting the folder before it has a seal
        // fails the comparison below. At this point _CodeSignature exists but holds no CodeDigest.
        std::optional<QString> unsealed;
        try {
            EngineHelperSignatureCheck::validate(folder, executable);
        } catch (const EngineProcessError& error) {
            unsealed = error.errorDescription();
        }
        EXPECT_EQ(unsealed,
            u"Corvalune could not verify the embedded helper before launch: code object is not signed at all"_s)
            << c.name;
        // The seal comes last because it is made from the folder, whose program and manifest must
        // be in their final state by then. makeSeal runs before write opens the file, so
        // CodeDigest does not yet exist while the seal is being made.
        write(QDir(folder).filePath(u"_CodeSignature/CodeDigest"_s),
            cvl::HelperCodeSeal::makeSeal(folder, cvl::HelperCodeSeal::helperIdentifier(), { u"CorvaluneEngine"_s }));
        // The earlier check on sealedFolder is an EXPECT and does not stop the test. If no folder
        // was found, validate gets an empty path and the failure is reported, instead of an empty
        // optional being dereferenced.
        EXPECT_NO_THROW(EngineHelperSignatureCheck::validate(sealedFolder.value_or(QString()), executable)) << c.name;
        // A program anywhere else lies in no sealed folder.
        EXPECT_EQ(EngineHelperSignatureCheck::enclosingAppBundle(QDir(prefix.bin()).filePath(u"CorvaluneEngine"_s)),
            std::nullopt)
            << c.name;
        // Lying somewhere below the helper folder is not enough: the right file name in a
        // subfolder is turned down just like the one in bin.
        EXPECT_EQ(EngineHelperSignatureCheck::enclosingAppBundle(QDir(folder).filePath(u"sub/CorvaluneEngine"_s)),
            std::nullopt)
            << c.name;
    }
}
