// The fixed rules of which helper fits: where a bundled helper may sit for each processor, the
// processor names, and whether a helper's processor and build fit this application. Pure: the
// environment and preferences are read by EngineLaunchTargetResolver.

#include "engine/host/EngineProcessManager.h"

#include "platform/linux/ExecutableArchitecture.h"
#include "services/L10n.h"

#include "support/settings/BundleInfo.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Missing text and blank text both come back as nullopt, so callers have one test for "not known".
// Other text is trimmed: " 1.2 " gives "1.2", and a string of spaces gives nullopt.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// Paths are only built here, from text; nothing is looked up on disk, so the caller must test each
// one. With a known processor and both optional folders the list has six entries; with an unknown
// processor and neither folder it has just the plain bundle under the helpers folder.
QStringList EngineProcessManager::bundledHelperCandidates(const QString& helpers,
    const std::optional<QString>& executableFolder, const std::optional<QString>& resources, Architecture architecture)
{
    const QString inner = u"Contents/MacOS/"_s + kHelperName;
    QStringList out;
    // Without a known processor there is no suffix to look for, so the list starts at the plain
    // bundle. Otherwise the bundle named for the processor comes ahead of it.
    if (architecture != Architecture::unknown) {
        out << QDir(helpers).filePath(kHelperName + u"-"_s + EngineHostInfo::name(architecture) + u".app/"_s + inner);
    }
    out << QDir(helpers).filePath(kHelperName + u".app/"_s + inner);
    if (executableFolder) {
        out << QDir(*executableFolder).filePath(kHelperName);
    }
    if (resources) {
        out << QDir(*resources).filePath(kHelperName);
        // In this layout the helper sits in a folder of its own name, so the path added just
        // before names a directory. Existence alone therefore does not show that a candidate can
        // be run.
        out << QDir(*resources).filePath(kHelperName + u"/"_s + kHelperName);
        out << QDir(*resources).filePath(kHelperName + u".app/"_s + inner);
    }
    return out;
}

// --- build manifest and compatibility -----------------------------------------------------

EngineProcessManager::AppVersionInfo EngineProcessManager::appVersionInfo()
{
    return { nonEmptyTrimmed(cvl::BundleInfo::shortVersion()), nonEmptyTrimmed(cvl::BundleInfo::buildNumber()) };
}

// Both folders are derived from the executable's path alone. For X/Contents/MacOS/H they are
// X/Contents/MacOS and X/Contents, so the later two candidates fall under X/Contents/Resources.
QStringList EngineProcessManager::helperBuildManifestCandidates(const QString& executable)
{
    const QString folder = QFileInfo(executable).path();
    const QString contents = QFileInfo(folder).path();
    return { QDir(folder).filePath(u"_internal/helper_build_manifest.json"_s),
        QDir(contents).filePath(u"Resources/_internal/helper_build_manifest.json"_s),
        QDir(contents).filePath(u"Resources/helper_build_manifest.json"_s) };
}

std::optional<QString> EngineProcessManager::executableArchitecture(const QString& executable)
{
    return cvl::ExecutableArchitecture::ofFile(executable);
}

// A processor declared in the manifest wins over what the executable file shows. A blank
// declaration counts as none, and the file is then read.
std::optional<QString> EngineProcessManager::helperArchitecture(
    const std::optional<HelperBuildManifest>& manifest, const QString& executable)
{
    if (manifest) {
        if (auto declared = nonEmptyTrimmed(manifest->helperArch)) {
            return declared;
        }
    }
    return executableArchitecture(executable);
}

// Gives nullopt when the helper fits and the reason for refusal otherwise. Processors are compared
// before builds, so a helper wrong in both is reported as engine_wrong_arch. The translated flag
// is only reported in the details and decides nothing.
std::optional<EngineStructuredErrorPayload> EngineProcessManager::evaluateCompatibility(const QString& hostArchitecture,
    const QString& appArchitecture, bool translated, const std::optional<QString>& helperArchitecture,
    const std::optional<QString>& helperVersion, const std::optional<QString>& helperBuildNumber,
    const std::optional<QString>& appVersion, const std::optional<QString>& appBuildNumber,
    bool translatedHelperPermitted)
{
    const Architecture hostKind = EngineHostInfo::normalizedArchitecture(hostArchitecture);
    const Architecture appKind = EngineHostInfo::normalizedArchitecture(appArchitecture);
    const Architecture helperKind = EngineHostInfo::normalizedArchitecture(helperArchitecture);
    // The helper's own wording is kept, trimmed, so that a processor name the normalization does
    // not recognize can still be read in the details.
    const QString helperDisplay = helperArchitecture ? helperArchitecture->trimmed() : EngineHostInfo::name(helperKind);

    std::map<QString, QString> details { { u"host_arch"_s, EngineHostInfo::name(hostKind) },
        { u"app_arch"_s, EngineHostInfo::name(appKind) },
        { u"rosetta_translated"_s, translated ? u"true"_s : u"false"_s }, { u"helper_arch"_s, helperDisplay } };
    // The details are captured by reference: the version entries added further down must appear in
    // the refusal made after them, and a copy taken here would lack them.
    auto refusal = [&details](const QString& code, const QString& message) {
        return EngineStructuredErrorPayload::make(code, message, std::nullopt, details);
    };

    // The app's processor counts here, not the computer's: an x86_64 app on an arm64 computer is
    // refused an arm64 helper. It also catches the x86_64 app on an x86_64 computer, so the last
    // processor test is left with apps of another or unknown kind.
    if (appKind == Architecture::x86_64 && helperKind == Architecture::arm64) {
        return refusal(u"engine_wrong_arch"_s, L10n::string(u"engine.error.wrong_arch.arm_helper_running"_s));
    }
    // When translated helpers are permitted, this pair goes on to the build comparison like a
    // matching one.
    if (hostKind == Architecture::arm64 && helperKind == Architecture::x86_64 && !translatedHelperPermitted) {
        return refusal(u"engine_wrong_arch"_s, L10n::string(u"engine.error.wrong_arch.x86_helper_installed"_s));
    }
    if (hostKind == Architecture::x86_64 && helperKind == Architecture::arm64) {
        return refusal(u"engine_wrong_arch"_s, L10n::string(u"engine.error.wrong_arch.arm_helper_installed"_s));
    }

    const auto hv = nonEmptyTrimmed(helperVersion);
    const auto hb = nonEmptyTrimmed(helperBuildNumber);
    const auto av = nonEmptyTrimmed(appVersion);
    const auto ab = nonEmptyTrimmed(appBuildNumber);
    // A value missing on either side cannot disagree, so a helper without version data passes.
    // Known values must be equal as text: "1.4" and "1.4.0" are a mismatch.
    const bool versionsAgree = !hv || !av || *hv == *av;
    const bool buildsAgree = !hb || !ab || *hb == *ab;
    if (versionsAgree && buildsAgree) {
        return std::nullopt;
    }
    const std::pair<QString, std::optional<QString>> extra[] = { { u"helper_version"_s, hv },
        { u"helper_build_number"_s, hb }, { u"app_version"_s, av }, { u"app_build_number"_s, ab } };
    // Unknown values are left out of the details instead of being written as blanks, so each entry
    // present was really compared or known.
    for (const auto& [key, value] : extra) {
        if (value) {
            details.insert_or_assign(key, *value);
        }
    }
    return refusal(u"engine_wrong_build"_s, L10n::string(u"engine.error.wrong_build"_s));
}
