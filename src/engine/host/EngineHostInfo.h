#pragma once

// What the engine host tells the layers above it without their holding its process manager: the
// text of an error the host passes on, and the processor architectures a helper is matched against
// (the diagnostics show those of this computer and this build).

#include <QString>

#include <exception>
#include <optional>

enum class EngineArchitecture { arm64, x86_64, unknown };

class EngineHostInfo {
public:
    // The text of any error the engine host passes on.
    [[nodiscard]] static QString describeError(const std::exception_ptr& error);

    // "arm64", "x86_64", "unknown".
    [[nodiscard]] static QString name(EngineArchitecture architecture);
    // The architecture a name stands for ("aarch64", "amd64" ...); unknown for none.
    [[nodiscard]] static EngineArchitecture normalizedArchitecture(const std::optional<QString>& text);
    [[nodiscard]] static EngineArchitecture hostArchitecture();
    // The architecture this build of the application is for.
    [[nodiscard]] static QString appArchitectureName();
    // Linux runs no translated processes: always false.
    [[nodiscard]] static bool isRunningTranslated();
};
