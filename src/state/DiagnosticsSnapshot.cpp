/*
 * Merges news about the helper into a snapshot that may already hold older facts. Both merge
 * methods write field by field and leave a field alone when its news is absent, so what an earlier
 * status or failure told survives a later one that lacks it. Nothing here signals a change:
 * EngineStatus, which holds a snapshot, calls these methods and then emits diagnosticsChanged
 * itself.
 */
#include "state/DiagnosticsSnapshot.h"

using namespace Qt::StringLiterals;

void DiagnosticsSnapshot::applyStatus(const std::optional<EngineStatusResponse>& status)
{
    if (!status) {
        return;
    }
    const EngineStatusResponse::Runtime& runtime = status->engine;
    engineVersion = runtime.version;
    if (runtime.buildNumber) {
        helperBuildNumber = runtime.buildNumber;
    }
    if (runtime.architecture) {
        helperArchitecture = runtime.architecture;
    }
    if (runtime.pythonVersion) {
        helperPythonVersion = runtime.pythonVersion;
    }
    if (runtime.lockID) {
        helperLockID = runtime.lockID;
    }
}

void DiagnosticsSnapshot::applyFailureDetails(const EngineStructuredErrorPayload& error)
{
    const std::map<QString, QString>& details = error.details;
    if (details.empty()) {
        return;
    }
    auto replaceText = [&details](const QString& key, QString& field) {
        const auto found = details.find(key);
        if (found != details.end() && !found->second.isEmpty()) {
            field = found->second;
        }
    };
    auto replaceOptional = [&details](const QString& key, std::optional<QString>& field) {
        const auto found = details.find(key);
        if (found != details.end() && !found->second.isEmpty()) {
            field = found->second;
        }
    };
    replaceText(u"host_arch"_s, hostArchitecture);
    replaceText(u"app_arch"_s, appArchitecture);
    // A present flag is taken whatever its text: "TRUE" gives true, while "1" or an empty text
    // gives false. Only a missing key keeps the old value.
    if (const auto found = details.find(u"rosetta_translated"_s); found != details.end()) {
        isRunningTranslated = found->second.toLower() == u"true"_s;
    }
    replaceOptional(u"helper_arch"_s, helperArchitecture);
    replaceOptional(u"helper_version"_s, engineVersion);
    replaceOptional(u"helper_build_number"_s, helperBuildNumber);
    replaceOptional(u"helper_python_version"_s, helperPythonVersion);
    replaceOptional(u"helper_lock_id"_s, helperLockID);
    replaceOptional(u"helper_executable_path"_s, engineExecutablePath);
}

QVariantMap DiagnosticsSnapshot::latestFailureDetailsMap() const
{
    QVariantMap map;
    // The property needs a QVariantMap, so every read builds a fresh one from the std::map.
    for (const auto& [key, value] : latestFailureDetails) {
        map.insert(key, value);
    }
    return map;
}
