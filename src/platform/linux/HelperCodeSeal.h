#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <ctime>
#include <functional>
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
class HelperCodeSeal;

// The digests of sealed files hashed on earlier launches, so that a launch of an unchanged helper
// does not read its 88 MB again. An entry names one version of one file: its device, inode and
// size, and its modification and change times to the nanosecond. Any change to the file (its
// bytes, a copy or a rename over it, its mode or owner) moves its change time, which no program
// can set back, so a changed file is always a miss and hashed again. Only a file whose change
// time lay some seconds in the past when it was hashed is kept: a change within the same tick
// of the file system's clock would keep the time. The digest is still compared with the seal on
// every launch; the cache only stands in for reading the file.
//
// Kept in the user's cache folder (mode 0600); a file there that is not the user's own or that
// others may write is not read. Whoever can rewrite it can rewrite the helper's folder just as
// well only where that folder is the user's own, and then its seal with it.
//
// One thread at a time.
class SealDigestCache {
public:
    using Clock = std::function<std::time_t()>;
    // `filePath` empty: nothing is kept. `now` (tests): the time files' change times are
    // judged against.
    explicit SealDigestCache(QString filePath, Clock now = {});

    // "<caches>/helper-seal-digests".
    [[nodiscard]] static QString defaultFilePath();

    // The lower-case hexadecimal SHA-256 of the file's contents, from the cache when the file
    // is the one hashed before; nothing when it cannot be read.
    [[nodiscard]] std::optional<QString> digest(const QString& path);
    // Writes the entries of the files asked for since it was made (entries of files no longer
    // sealed go), when one of them was hashed anew. Failures are ignored: the next launch hashes.
    void save();

    // How many files were read whole (tests).
    [[nodiscard]] int filesHashed() const { return m_filesHashed; }

private:
    void load();

    QString m_filePath;
    Clock m_now;
    QHash<QByteArray, QString> m_stored;
    QHash<QByteArray, QString> m_used;
    int m_filesHashed = 0;
};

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
    // Blocking (reads and hashes whole files): call it off the main thread. With `cache`, the
    // digests of files unchanged since an earlier launch come from it (and it is saved).
    [[nodiscard]] static std::optional<QString> verify(const QString& bundlePath, const QString& identifier,
        const QString& executableRelativePath, SealDigestCache* cache = nullptr);

    // Lower-case hexadecimal SHA-256 of a file's contents; nothing when it cannot be read.
    [[nodiscard]] static std::optional<QString> fileDigest(const QString& path);
};

} // namespace cvl
