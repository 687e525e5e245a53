/*
 * Chooses the program the engine host launches and checks whether it fits. resolve takes the
 * bundled helper if it is there, and only otherwise looks for a configured entry point, which
 * needs permission, as does a configured interpreter. Settings come from the environment before
 * the preferences and are read anew on each call. compatibilityFailure is a separate step for a
 * target already chosen: it gathers the manifest and leaves the verdict to EngineLaunchRules.
 */
#include "engine/host/EngineLaunchTargetResolver.h"

#include "engine/host/EngineProcessError.h"

#include "protocol/EngineJSONCoding.h"

#include "services/ConfigLookup.h"

#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {

// With the home folder /home/u, "~/bin/x" becomes /home/u/bin/x; mid(1) drops only the tilde and
// keeps the slash. Other forms, such as "~name/x", stay unchanged.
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

} // namespace

// Whether the preference switch can count in isEnginePathOverrideAllowed is fixed at compile time
// by this macro.
EngineLaunchTargetResolver::EngineLaunchTargetResolver(cvl::UserDefaults& userDefaults)
    : m_userDefaults(userDefaults)
#ifdef CORVALUNE_DEVELOPER_BUILD
    , m_honoursDefaultsOverridePermission(true)
#else
    , m_honoursDefaultsOverridePermission(false)
#endif
{
}

// The given map replaces the real environment completely, so a variable absent from it counts as
// unset. Passing no map goes back to the real one.
void EngineLaunchTargetResolver::setProcessEnvironment(std::optional<std::map<QString, QString>> environment)
{
    m_processEnvironmentOverride = std::move(environment);
}

std::map<QString, QString> EngineLaunchTargetResolver::processEnvironment() const
{
    if (m_processEnvironmentOverride) {
        return *m_processEnvironmentOverride;
    }
    std::map<QString, QString> out;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys()) {
        out.emplace(key, environment.value(key));
    }
    return out;
}

// Unset and empty are kept apart: a variable set to nothing gives an empty string, not none.
// Callers fall back to the preferences only for none.
std::optional<QString> EngineLaunchTargetResolver::environmentValue(const QString& key) const
{
    if (m_processEnvironmentOverride) {
        const auto it = m_processEnvironmentOverride->find(key);
        return it == m_processEnvironmentOverride->end() ? std::nullopt : std::optional<QString>(it->second);
    }
    if (!qEnvironmentVariableIsSet(key.toLocal8Bit().constData())) {
        return std::nullopt;
    }
    return qEnvironmentVariable(key.toLocal8Bit().constData());
}

EngineLaunchTargetResolver::Target EngineLaunchTargetResolver::resolve() const
{
    if (auto bundled = bundledHelperExecutableURL()) {
        return Target::executable(EngineLaunchSource::bundled, *bundled);
    }
    const ResolvedEntryPoint entry = resolveEntryPoint();
    // The suffix alone decides, in any case, so run.PY is a script too. The interpreter is looked
    // up only for scripts; a forbidden interpreter setting therefore does not stop a configured
    // executable.
    if (QFileInfo(entry.url).suffix().toLower() == u"py"_s) {
        return Target::pythonScript(entry.source, interpreterPath(), entry.url);
    }
    return Target::executable(entry.source, entry.url);
}

std::optional<QString> EngineLaunchTargetResolver::bundledHelperExecutableURL() const
{
    // The same place in the build tree's stage and in an installation: the layouts are one.
    const QString candidate = EngineLaunchRules::bundledHelperPath(cvl::BundleInfo::helpersPath());
    const QFileInfo info(candidate);
    // Directories commonly carry the execute bit as well, hence the separate test. If any
    // condition fails, resolve goes on to the configured entry point.
    if (info.exists() && !info.isDir() && info.isExecutable()) {
        return candidate;
    }
    return std::nullopt;
}

bool EngineLaunchTargetResolver::isEnginePathOverrideAllowed() const
{
    const QString key = u"CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE"_s;
    // Only the exact text "1" counts, unlike the words isTranslatedHelperAllowed accepts. Either
    // place is enough: a "0" in the environment does not cancel a "1" in the release
    // configuration.
    if (environmentValue(key) == u"1"_s || releaseConfigValue(key) == u"1"_s) {
        return true;
    }
    // A switch in the user's preferences alone must not let a release build run another program
    // in place of its helper; developer builds honour it.
    return m_honoursDefaultsOverridePermission
        && m_userDefaults.boolValue(u"corvalune.allowEnginePathOverride"_s).value_or(false);
}

EngineLaunchTargetResolver::ResolvedEntryPoint EngineLaunchTargetResolver::resolveEntryPoint() const
{
    // An environment variable that is set but empty hides the preference. With overrides allowed,
    // it then ends as a missing entry point.
    std::optional<QString> value = environmentValue(u"CORVALUNE_ENGINE_PATH"_s);
    if (!value) {
        value = m_userDefaults.stringValue(u"engineEntryPoint"_s);
    }
    // Permission is tested before emptiness, so without it any value that is present is reported
    // as not allowed.
    if (value && !isEnginePathOverrideAllowed()) {
        throw EngineProcessError::launchOverrideNotAllowed(u"engine entry point"_s);
    }
    if (!value || value->isEmpty()) {
        throw EngineProcessError::missingEntryPoint();
    }
    // The tilde is expanded before cleaning: with home /home/u, "~/a/../main.py" becomes
    // /home/u/main.py.
    return { QDir::cleanPath(expandTilde(*value)), EngineLaunchSource::configured };
}

// Environment first, then a stored path that is not blank. The system's python3 is the fallback
// and needs no permission, as nothing was configured.
QString EngineLaunchTargetResolver::interpreterPath() const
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

bool EngineLaunchTargetResolver::isTranslatedHelperAllowed() const
{
    // A recognised word settles the question either way, ahead of the preference: " Yes " allows,
    // "off" forbids. Any other word, such as "maybe", is ignored and the preference decides, which
    // is no when unset.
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

// None means no objection. Scripts return at once, since they are not matched by processor or
// build.
std::optional<EngineStructuredErrorPayload> EngineLaunchTargetResolver::compatibilityFailure(const Target& target) const
{
    if (target.kind == Target::Kind::pythonScript) {
        return std::nullopt;
    }
    const QString executable = target.url;
    std::optional<HelperBuildManifest> manifest;
    // The first manifest that can be read and decoded wins. If there is none, the check goes on
    // without one.
    for (const QString& candidate : EngineLaunchRules::helperBuildManifestCandidates(executable)) {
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
    // Works without a manifest too, by examining the file. Version and build then stay empty, and
    // a missing value cannot cause a refusal.
    metadata.architecture = EngineLaunchRules::helperArchitecture(manifest, executable);
    if (manifest) {
        metadata.version = manifest->version;
        metadata.buildNumber = manifest->buildNumber;
        metadata.pythonVersion = manifest->pythonVersion;
        metadata.lockID = manifest->lockID;
    }
    const EngineLaunchRules::AppVersionInfo app = EngineLaunchRules::appVersionInfo();
    auto refusal = EngineLaunchRules::evaluateCompatibility(EngineHostInfo::name(EngineHostInfo::hostArchitecture()),
        EngineHostInfo::appArchitectureName(), EngineHostInfo::isRunningTranslated(), metadata.architecture,
        metadata.version, metadata.buildNumber, app.version, app.buildNumber, isTranslatedHelperAllowed());
    if (!refusal) {
        return std::nullopt;
    }
    // Starts from a copy so that the architecture entries survive. An architecture refusal comes
    // without version entries, so they are added here; for a build refusal the same keys are
    // overwritten with the manifest's own text.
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
    // Comes last so that the normalised details cover the entries added above, including the
    // executable's path.
    refusal->details = EngineStructuredErrorPayload::normalizedDetails(
        refusal->code, refusal->message, refusal->failureReason, details);
    return refusal;
}
