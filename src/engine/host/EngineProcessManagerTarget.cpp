// Which helper to launch (the one inside the app directory for this processor, or a permitted
// developer entry point), and whether it fits this application (processor and build).

#include "engine/host/EngineProcessManager.h"

#include "protocol/EngineJSONCoding.h"

#include "platform/linux/ExecutableArchitecture.h"

#include "services/ConfigLookup.h"

#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString expandTilde(const QString& path)
{
    if (path == u"~"_s) {
        return QDir::homePath();
    }
    if (path.startsWith(u"~/"_s)) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// --- launch target ------------------------------------------------------------------------

EngineProcessManager::EngineLaunchTarget EngineProcessManager::resolveLaunchTarget() const
{
    if (auto bundled = bundledHelperExecutableURL()) {
        return EngineLaunchTarget::executable(EngineLaunchSource::bundled, *bundled);
    }
    const ResolvedEntryPoint entry = resolveEntryPoint();
    if (QFileInfo(entry.url).suffix().toLower() == u"py"_s) {
        return EngineLaunchTarget::pythonScript(entry.source, interpreterPath(), entry.url);
    }
    return EngineLaunchTarget::executable(entry.source, entry.url);
}

std::optional<QString> EngineProcessManager::bundledHelperExecutableURL() const
{
    const QString executableFolder = cvl::BundleInfo::executableDirectory();
    const QStringList candidates = bundledHelperCandidates(cvl::BundleInfo::helpersPath(),
        executableFolder.isEmpty() ? std::nullopt : std::optional<QString>(executableFolder),
        cvl::BundleInfo::resourcesPath(), hostArchitecture());
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.exists() && !info.isDir() && info.isExecutable()) {
            return candidate;
        }
    }
    return std::nullopt;
}

QStringList EngineProcessManager::bundledHelperCandidates(const QString& helpers,
    const std::optional<QString>& executableFolder, const std::optional<QString>& resources, Architecture architecture)
{
    const QString inner = u"Contents/MacOS/"_s + kHelperName;
    QStringList out;
    if (architecture != Architecture::unknown) {
        out << QDir(helpers).filePath(kHelperName + u"-"_s + name(architecture) + u".app/"_s + inner);
    }
    out << QDir(helpers).filePath(kHelperName + u".app/"_s + inner);
    if (executableFolder) {
        out << QDir(*executableFolder).filePath(kHelperName);
    }
    if (resources) {
        out << QDir(*resources).filePath(kHelperName);
        out << QDir(*resources).filePath(kHelperName + u"/"_s + kHelperName);
        out << QDir(*resources).filePath(kHelperName + u".app/"_s + inner);
    }
    return out;
}

bool EngineProcessManager::isEnginePathOverrideAllowed() const
{
    const QString key = u"CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE"_s;
    if (environmentValue(key) == u"1"_s || releaseConfigValue(key) == u"1"_s) {
        return true;
    }
    // A switch in the user's preferences alone must not let a release build run another program
    // in place of its helper; developer builds honour it.
    return m_honoursDefaultsOverridePermission
        && m_userDefaults.boolValue(u"corvalune.allowEnginePathOverride"_s).value_or(false);
}

EngineProcessManager::ResolvedEntryPoint EngineProcessManager::resolveEntryPoint() const
{
    std::optional<QString> value = environmentValue(u"CORVALUNE_ENGINE_PATH"_s);
    if (!value) {
        value = m_userDefaults.stringValue(u"engineEntryPoint"_s);
    }
    if (value && !isEnginePathOverrideAllowed()) {
        throw EngineProcessError::launchOverrideNotAllowed(u"engine entry point"_s);
    }
    if (!value || value->isEmpty()) {
        throw EngineProcessError::missingEntryPoint();
    }
    return { QDir::cleanPath(expandTilde(*value)), EngineLaunchSource::configured };
}

QString EngineProcessManager::interpreterPath() const
{
    std::optional<QString> candidate = environmentValue(u"CORVALUNE_PYTHON_PATH"_s);
    if (!candidate) {
        const auto stored = m_userDefaults.stringValue(u"engineScriptPath"_s);
        if (stored && !stored->trimmed().isEmpty()) {
            candidate = stored;
        }
    }
    if (candidate) {
        if (!isEnginePathOverrideAllowed()) {
            throw EngineProcessError::launchOverrideNotAllowed(u"Python interpreter"_s);
        }
        return expandTilde(*candidate);
    }
    return u"/usr/bin/python3"_s;
}

EngineProcessManager::Architecture EngineProcessManager::hostArchitecture()
{
    return cvl::ExecutableArchitecture::hostArchitecture() == u"arm64"_s ? Architecture::arm64 : Architecture::x86_64;
}

// --- build manifest and compatibility -----------------------------------------------------

QString EngineProcessManager::appArchitectureName()
{
    return name(normalizedArchitecture(cvl::BundleInfo::architecture()));
}

bool EngineProcessManager::isRunningTranslated()
{
    return false;
}

EngineProcessManager::AppVersionInfo EngineProcessManager::appVersionInfo()
{
    return { nonEmptyTrimmed(cvl::BundleInfo::shortVersion()), nonEmptyTrimmed(cvl::BundleInfo::buildNumber()) };
}

bool EngineProcessManager::isTranslatedHelperAllowed() const
{
    if (const auto value = environmentValue(u"CORVALUNE_ALLOW_X86_HELPER_ON_APPLE_SILICON"_s)) {
        const QString word = value->trimmed().toLower();
        if (word == u"1"_s || word == u"true"_s || word == u"yes"_s || word == u"on"_s) {
            return true;
        }
        if (word == u"0"_s || word == u"false"_s || word == u"no"_s || word == u"off"_s) {
            return false;
        }
    }
    return m_userDefaults.boolValue(u"corvalune.allowTranslatedHelperOnAppleSilicon"_s).value_or(false);
}

EngineProcessManager::Architecture EngineProcessManager::normalizedArchitecture(const std::optional<QString>& text)
{
    if (!text) {
        return Architecture::unknown;
    }
    const QString value = text->trimmed().toLower();
    if (value == u"arm64"_s || value == u"arm64e"_s || value == u"aarch64"_s) {
        return Architecture::arm64;
    }
    if (value == u"x86_64"_s || value == u"amd64"_s || value == u"x64"_s || value == u"x86-64"_s) {
        return Architecture::x86_64;
    }
    return Architecture::unknown;
}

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

std::optional<EngineStructuredErrorPayload> EngineProcessManager::evaluateCompatibility(const QString& hostArchitecture,
    const QString& appArchitecture, bool translated, const std::optional<QString>& helperArchitecture,
    const std::optional<QString>& helperVersion, const std::optional<QString>& helperBuildNumber,
    const std::optional<QString>& appVersion, const std::optional<QString>& appBuildNumber,
    bool translatedHelperPermitted)
{
    const Architecture hostKind = normalizedArchitecture(hostArchitecture);
    const Architecture appKind = normalizedArchitecture(appArchitecture);
    const Architecture helperKind = normalizedArchitecture(helperArchitecture);
    const QString helperDisplay = helperArchitecture ? helperArchitecture->trimmed() : name(helperKind);

    std::map<QString, QString> details { { u"host_arch"_s, name(hostKind) }, { u"app_arch"_s, name(appKind) },
        { u"rosetta_translated"_s, translated ? u"true"_s : u"false"_s }, { u"helper_arch"_s, helperDisplay } };
    auto refusal = [&details](const QString& code, const QString& message) {
        return EngineStructuredErrorPayload::make(code, message, std::nullopt, details);
    };

    if (appKind == Architecture::x86_64 && helperKind == Architecture::arm64) {
        return refusal(u"engine_wrong_arch"_s,
            u"The Intel Corvalune app found the Apple Silicon helper already running. Quit the Apple Silicon build "
            u"and try the Intel build again."_s);
    }
    if (hostKind == Architecture::arm64 && helperKind == Architecture::x86_64 && !translatedHelperPermitted) {
        return refusal(u"engine_wrong_arch"_s,
            u"This Corvalune install contains the Intel helper. Reinstall the Apple Silicon build or enable the "
            u"Rosetta helper override and try again."_s);
    }
    if (hostKind == Architecture::x86_64 && helperKind == Architecture::arm64) {
        return refusal(u"engine_wrong_arch"_s,
            u"This Corvalune install contains the Apple Silicon helper. Install the Intel build and try again."_s);
    }

    const auto hv = nonEmptyTrimmed(helperVersion);
    const auto hb = nonEmptyTrimmed(helperBuildNumber);
    const auto av = nonEmptyTrimmed(appVersion);
    const auto ab = nonEmptyTrimmed(appBuildNumber);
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
    return refusal(u"engine_wrong_build"_s,
        u"The local engine is from a different Corvalune build. Quit Corvalune, wait a few seconds, and open it "
        u"again."_s);
}

std::optional<EngineStructuredErrorPayload> EngineProcessManager::compatibilityFailure(
    const EngineLaunchTarget& target) const
{
    if (target.kind == EngineLaunchTarget::Kind::pythonScript) {
        return std::nullopt;
    }
    const QString executable = target.url;
    std::optional<HelperBuildManifest> manifest;
    for (const QString& candidate : helperBuildManifestCandidates(executable)) {
        QFile file(candidate);
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        try {
            manifest = engineJSONDecoder.decode<HelperBuildManifest>(file.readAll());
            break;
        } catch (const std::exception&) {
            // An undecodable manifest counts as none at this place.
        }
    }
    ResolvedHelperRuntimeMetadata metadata;
    metadata.manifest = manifest;
    metadata.architecture = helperArchitecture(manifest, executable);
    if (manifest) {
        metadata.version = manifest->version;
        metadata.buildNumber = manifest->buildNumber;
        metadata.pythonVersion = manifest->pythonVersion;
        metadata.lockID = manifest->lockID;
    }
    const AppVersionInfo app = appVersionInfo();
    auto refusal = evaluateCompatibility(name(hostArchitecture()), appArchitectureName(), isRunningTranslated(),
        metadata.architecture, metadata.version, metadata.buildNumber, app.version, app.buildNumber,
        isTranslatedHelperAllowed());
    if (!refusal) {
        return std::nullopt;
    }
    std::map<QString, QString> details = refusal->details;
    const std::pair<QString, std::optional<QString>> extra[]
        = { { u"helper_version"_s, metadata.version }, { u"helper_build_number"_s, metadata.buildNumber },
              { u"helper_python_version"_s, metadata.pythonVersion }, { u"helper_lock_id"_s, metadata.lockID } };
    for (const auto& [key, value] : extra) {
        if (value && !value->isEmpty()) {
            details.insert_or_assign(key, *value);
        }
    }
    details.insert_or_assign(u"helper_executable_path"_s, executable);
    refusal->details = EngineStructuredErrorPayload::normalizedDetails(
        refusal->code, refusal->message, refusal->failureReason, details);
    return refusal;
}
