#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cvl {

// Which processor a program is built for, and which one this machine has, by the names the engine
// helper's build manifest uses: "arm64" and "x86_64".
class ExecutableArchitecture {
public:
    ExecutableArchitecture() = delete;

    // The machine's processor from uname(2): "arm64" for aarch64/arm64, otherwise "x86_64".
    [[nodiscard]] static QString hostArchitecture();
    // Maps a uname machine text the same way (tests).
    [[nodiscard]] static QString hostArchitectureFromMachine(const QString& machine);

    // The architecture written in an executable's header: a 64-bit little-endian ELF file
    // (e_machine EM_X86_64 or EM_AARCH64), or a Mach-O file (thin 64-bit, or the first arm64 or
    // x86_64 slice of a universal file). Nothing for anything else, or when the file cannot be read.
    // Only the first bytes of the file are read.
    [[nodiscard]] static std::optional<QString> ofFile(const QString& path);
    [[nodiscard]] static std::optional<QString> ofHeader(const QByteArray& header);
    [[nodiscard]] static std::optional<QString> ofMachOHeader(const QByteArray& header);
    [[nodiscard]] static std::optional<QString> ofElfHeader(const QByteArray& header);
};

} // namespace cvl
