#pragma once

// What the engine host launches and the fixed rules of which helper fits this application: where the
// bundled helper sits, where its build manifest lies, and whether its processor and build fit. The
// process manager launches a target and the resolver picks one; both build on this, so neither needs
// the other's header.

#include "engine/host/EngineHostInfo.h"

#include "protocol/EngineStructuredErrorPayload.h"
#include "protocol/HelperBuildManifest.h"

#include <QString>
#include <QStringList>

#include <optional>

enum class EngineLaunchSource { bundled, configured, sourceFallback };

// "bundled", "configured", "sourceFallback".
[[nodiscard]] QString rawValue(EngineLaunchSource source);
[[nodiscard]] std::optional<EngineLaunchSource> engineLaunchSourceFromRawValue(const QString& raw);

struct EngineLaunchTarget {
    enum class Kind { executable, pythonScript };
    Kind kind = Kind::executable;
    EngineLaunchSource source = EngineLaunchSource::bundled;
    // executable: the program; pythonScript: the interpreter and the script.
    QString url;
    QString interpreter;
    QString entryPoint;

    static EngineLaunchTarget executable(EngineLaunchSource source, QString url);
    static EngineLaunchTarget pythonScript(EngineLaunchSource source, QString interpreter, QString entryPoint);
    // The executable, or the interpreter of a script.
    [[nodiscard]] QString programPath() const;
    bool operator==(const EngineLaunchTarget&) const = default;
};

// What is known about one helper before it is launched.
struct ResolvedHelperRuntimeMetadata {
    std::optional<HelperBuildManifest> manifest;
    std::optional<QString> architecture;
    std::optional<QString> version;
    std::optional<QString> buildNumber;
    std::optional<QString> pythonVersion;
    std::optional<QString> lockID;
};

// Pure, any thread; the environment and preferences are read by EngineLaunchTargetResolver.
class EngineLaunchRules {
public:
    struct AppVersionInfo {
        std::optional<QString> version;
        std::optional<QString> buildNumber;
    };

    static inline const QString kHelperName = QStringLiteral("CorvaluneEngine");

    // The bundled helper's program in the app's helper folder (<prefix>/libexec/corvalune), in the
    // build tree's stage and in an installation alike.
    [[nodiscard]] static QString bundledHelperPath(const QString& helpers);
    [[nodiscard]] static std::optional<EngineStructuredErrorPayload> evaluateCompatibility(
        const QString& hostArchitecture, const QString& appArchitecture, bool translated,
        const std::optional<QString>& helperArchitecture, const std::optional<QString>& helperVersion,
        const std::optional<QString>& helperBuildNumber, const std::optional<QString>& appVersion,
        const std::optional<QString>& appBuildNumber, bool translatedHelperPermitted);
    [[nodiscard]] static QStringList helperBuildManifestCandidates(const QString& executable);
    [[nodiscard]] static std::optional<QString> helperArchitecture(
        const std::optional<HelperBuildManifest>& manifest, const QString& executable);
    [[nodiscard]] static std::optional<QString> executableArchitecture(const QString& executable);
    [[nodiscard]] static AppVersionInfo appVersionInfo();
};
