#pragma once

// Which helper the engine process manager launches, read from the application's environment and
// preferences: the bundled helper for this processor, else a developer entry point (a program or a
// Python script) that only an explicit override permission lets run; and whether a resolved helper
// fits this application (processor and build). The environment it reads is also the one the helper's
// launch environment is built from.

#include "engine/host/EngineLaunchTarget.h"

#include <map>
#include <optional>

namespace cvl {
class UserDefaults;
} // namespace cvl

class EngineLaunchTargetResolver {
public:
    using Target = EngineLaunchTarget;

    explicit EngineLaunchTargetResolver(cvl::UserDefaults& userDefaults);

    // nullopt: the real process environment, read at each use.
    void setProcessEnvironment(std::optional<std::map<QString, QString>> environment);
    void setHonoursDefaultsOverridePermission(bool honours) { m_honoursDefaultsOverridePermission = honours; }

    [[nodiscard]] std::map<QString, QString> processEnvironment() const;

    // Throws EngineProcessError when no helper is bundled and no permitted entry point is set.
    [[nodiscard]] Target resolve() const;
    // The refusal when `target` is a helper of another processor or another build.
    [[nodiscard]] std::optional<EngineStructuredErrorPayload> compatibilityFailure(const Target& target) const;

private:
    struct ResolvedEntryPoint {
        QString url;
        EngineLaunchSource source = EngineLaunchSource::configured;
    };

    [[nodiscard]] std::optional<QString> environmentValue(const QString& key) const;
    [[nodiscard]] std::optional<QString> bundledHelperExecutableURL() const;
    [[nodiscard]] ResolvedEntryPoint resolveEntryPoint() const;
    [[nodiscard]] QString interpreterPath() const;
    [[nodiscard]] bool isEnginePathOverrideAllowed() const;
    [[nodiscard]] bool isTranslatedHelperAllowed() const;

    cvl::UserDefaults& m_userDefaults;
    std::optional<std::map<QString, QString>> m_processEnvironmentOverride;
    bool m_honoursDefaultsOverridePermission;
};
