#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cvl {

// The Linux stand-in for the helper's code signature: when the helper is built, the SHA-256 of
// each of its sealed files is recorded in the bundle's seal together with the helper's identifier;
// before a launch the files are hashed again and compared. The seal is _CodeSignature/CodeDigest in
// the sealed folder (the app's libexec/corvalune, which holds the helper as plain files):
//
//     identifier com.corvaluneapp.Corvalune.engine
//     sha256 3f5a...e1 CorvaluneEngine
//
// Paths are relative to the bundle; a path that leaves the bundle is refused.
class HelperCodeSeal {
public:
    HelperCodeSeal() = delete;

    // "_CodeSignature/CodeDigest".
    [[nodiscard]] static QString sealRelativePath();
    // The identifier the engine helper is built with.
    [[nodiscard]] static QString helperIdentifier();

    // The seal file text for the given files of a bundle (used by the build and by tests).
    [[nodiscard]] static QByteArray makeSeal(
        const QString& bundlePath, const QString& identifier, const QStringList& relativePaths);

    // Nothing when the bundle's seal names `identifier`, seals `executableRelativePath`, and every
    // sealed file still has its recorded digest; otherwise the reason, as a short message.
    // Blocking (reads and hashes whole files): call it off the main thread.
    [[nodiscard]] static std::optional<QString> verify(
        const QString& bundlePath, const QString& identifier, const QString& executableRelativePath);

    // Lower-case hexadecimal SHA-256 of a file's contents; nothing when it cannot be read.
    [[nodiscard]] static std::optional<QString> fileDigest(const QString& path);
};

} // namespace cvl
