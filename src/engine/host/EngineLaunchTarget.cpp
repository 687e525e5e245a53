/*
 * Describes what can be launched and decides whether a helper fits this application. A target is
 * built through one of two factories, which fill only the fields of their kind. The rules take
 * their facts as arguments or read them from the executable and the application's own information,
 * and keep nothing between calls. evaluateCompatibility joins them: it compares architectures
 * first, then version and build, and returns either nothing or a structured refusal.
 */
#include "engine/host/EngineLaunchTarget.h"

#include "platform/linux/ExecutableArchitecture.h"
#include "services/L10n.h"

#include "support/settings/BundleInfo.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Makes blank text count as missing: "  " gives none and " 1.2 " gives "1.2". The comparisons
// below rely on this, since a missing value never causes a mismatch.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

QString rawValue(EngineLaunchSource source)
{
    switch (source) {
    case EngineLaunchSource::bundled:
        return u"bundled"_s;
    case EngineLaunchSource::configured:
        return u"configured"_s;
    case EngineLaunchSource::sourceFallback:
        break;
    }
    return u"sourceFallback"_s;
}

// Inverts rawValue by trying each source, so the texts are written in one place. A new source has
// to be added to this list too, or its text will not be recognised. The match is exact; "Bundled"
// gives none.
std::optional<EngineLaunchSource> engineLaunchSourceFromRawValue(const QString& raw)
{
    for (auto source :
        { EngineLaunchSource::bundled, EngineLaunchSource::configured, EngineLaunchSource::sourceFallback }) {
        if (rawValue(source) == raw) {
            return source;
        }
    }
    return std::nullopt;
}

// The values follow the order of the struct's fields, so reordering those breaks both factories.
// Unused strings stay empty, which keeps the defaulted comparison meaningful.
EngineLaunchTarget EngineLaunchTarget::executable(EngineLaunchSource source, QString url)
{
    return { Kind::executable, source, std::move(url), {}, {} };
}

EngineLaunchTarget EngineLaunchTarget::pythonScript(EngineLaunchSource source, QString interpreter, QString entryPoint)
{
    return { Kind::pythonScript, source, {}, std::move(interpreter), std::move(entryPoint) };
}

QString EngineLaunchTarget::programPath() const
{
    return kind == Kind::executable ? url : interpreter;
}

// --- where a helper sits ------------------------------------------------------------------

QString EngineLaunchRules::bundledHelperPath(const QString& helpers)
{
    return QDir(helpers).filePath(kHelperName);
}

// --- build manifest and compatibility -----------------------------------------------------

EngineLaunchRules::AppVersionInfo EngineLaunchRules::appVersionInfo()
{
    return { nonEmptyTrimmed(cvl::BundleInfo::shortVersion()), nonEmptyTrimmed(cvl::BundleInfo::buildNumber()) };
}

// For /a/b/CorvaluneEngine this is /a/b/_internal/helper_build_manifest.json. The caller tries the
// entries in order.
QStringList EngineLaunchRules::helperBuildManifestCandidates(const QString& executable)
{
    return { QDir(QFileInfo(executable).path()).filePath(u"_internal/helper_build_manifest.json"_s) };
}

std::optional<QString> EngineLaunchRules::executableArchitecture(const QString& executable)
{
    return cvl::ExecutableArchitecture::ofFile(executable);
}

// A non-blank architecture in the manifest wins over the one read from the file, which is examined
// only when the manifest or its entry is missing.
std::optional<QString> EngineLaunchRules::helperArchitecture(
    const std::optional<HelperBuildManifest>& manifest, const QString& executable)
{
    if (manifest) {
        if (auto declared = nonEmptyTrimmed(manifest->helperArch)) {
            return declared;
        }
    }
    return executableArchitecture(executable);
}

std::optional<EngineStructuredErrorPayload> EngineLaunchRules::evaluateCompatibility(const QString& hostArchitecture,
    const QString& appArchitecture, bool translated, const std::optional<QString>& helperArchitecture,
    const std::optional<QString>& helperVersion, const std::optional<QString>& helperBuildNumber,
    const std::optional<QString>& appVersion, const std::optional<QString>& appBuildNumber,
    bool translatedHelperPermitted)
{
    const EngineArchitecture hostKind = EngineHostInfo::normalizedArchitecture(hostArchitecture);
    const EngineArchitecture appKind = EngineHostInfo::normalizedArchitecture(appArchitecture);
    const EngineArchitecture helperKind = EngineHostInfo::normalizedArchitecture(helperArchitecture);
    // Shows the helper's own wording: "aarch64" stays as it is in the details although it is
    // compared as arm64. Without any text it reads "unknown".
    const QString helperDisplay = helperArchitecture ? helperArchitecture->trimmed() : EngineHostInfo::name(helperKind);

    std::map<QString, QString> details { { u"host_arch"_s, EngineHostInfo::name(hostKind) },
        { u"app_arch"_s, EngineHostInfo::name(appKind) },
        { u"rosetta_translated"_s, translated ? u"true"_s : u"false"_s }, { u"helper_arch"_s, helperDisplay } };
    // Captures the details by reference, so the version entries added further down still reach the
    // last refusal.
    auto refusal = [&details](const QString& code, const QString& message) {
        return EngineStructuredErrorPayload::make(code, message, std::nullopt, details);
    };

    // An unknown architecture matches none of the three tests and so passes. The translated flag
    // is only recorded in the details and decides nothing.
    if (appKind == EngineArchitecture::x86_64 && helperKind == EngineArchitecture::arm64) {
        return refusal(u"engine_wrong_arch"_s, L10n::string(u"engine.error.wrong_arch.arm_helper_running"_s));
    }
    if (hostKind == EngineArchitecture::arm64 && helperKind == EngineArchitecture::x86_64
        && !translatedHelperPermitted) {
        return refusal(u"engine_wrong_arch"_s, L10n::string(u"engine.error.wrong_arch.x86_helper_installed"_s));
    }
    // An x86_64 application was already handled by the first test, so this one catches the
    // remaining application kinds on an x86_64 host.
    if (hostKind == EngineArchitecture::x86_64 && helperKind == EngineArchitecture::arm64) {
        return refusal(u"engine_wrong_arch"_s, L10n::string(u"engine.error.wrong_arch.arm_helper_installed"_s));
    }

    const auto hv = nonEmptyTrimmed(helperVersion);
    const auto hb = nonEmptyTrimmed(helperBuildNumber);
    const auto av = nonEmptyTrimmed(appVersion);
    const auto ab = nonEmptyTrimmed(appBuildNumber);
    // Values are compared only if both sides have one. Helper 1.4 without a build number agrees
    // with application 1.4 build 210; helper 1.4 against application 1.5 is refused.
    const bool versionsAgree = !hv || !av || *hv == *av;
    const bool buildsAgree = !hb || !ab || *hb == *ab;
    if (versionsAgree && buildsAgree) {
        return std::nullopt;
    }
    const std::pair<QString, std::optional<QString>> extra[] = { { u"helper_version"_s, hv },
        { u"helper_build_number"_s, hb }, { u"app_version"_s, av }, { u"app_build_number"_s, ab } };
    for (const auto& [key, value] : extra) {
        if (value) {
            details.insert_or_assign(key, *value);
        }
    }
    return refusal(u"engine_wrong_build"_s, L10n::string(u"engine.error.wrong_build"_s));
}
