#pragma once

// The one way the app replaces its small state files (preferences, the user configuration, the
// history, the folder registry) and keeps a damaged one before starting afresh.
//
// Replacing: a new file is made next to the old one (same folder, so the rename cannot cross
// file systems), written in full and flushed to disk, then renamed over the old name in one
// step, and the folder is flushed so that the rename itself survives a crash. A reader sees the
// whole old file or the whole new one, never a part; a failure leaves the old file as it was and
// no temporary file behind.

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace cvl::files {

// What failed: the step, the file it concerned and the system's error number.
struct FileFailure {
    QString action; // "Could not write", ...
    QString path;
    int error = 0;

    // "<action> “<path>”: <system message>".
    [[nodiscard]] QString description() const;

    bool operator==(const FileFailure&) const = default;
};

// Replaces `path` with `bytes` as described above. `mode` is the new file's permission bits,
// exactly (the umask does not apply); without one the file keeps the mode of the file it
// replaces, or a new file gets 0666 less the umask. The folder must exist.
[[nodiscard]] std::optional<FileFailure> writeAtomically(
    const QString& path, const QByteArray& bytes, std::optional<mode_t> mode = std::nullopt);

// The whole content of a file, told apart from a missing one and from one that could not be
// read (permissions, an I/O error, no descriptors left): only the first may be judged by its
// content. With `atMost` (not negative) no more than that many bytes are read: a reader that takes
// files up to a size asks for one byte more to tell a larger one, without a status call to size it.
struct FileContent {
    enum class Status { read, missing, failed };
    Status status = Status::missing;
    QByteArray bytes;
    std::optional<FileFailure> failure;
};
[[nodiscard]] FileContent readWholeFile(const QString& path, qint64 atMost = -1);

// Keeps a file the app could not use under "<path><suffix>", or "<path><suffix>-2", "-3", ...
// when that name is taken: an earlier backup is never replaced. `move` renames the file away,
// `copy` leaves it in place. The backup's path, or the failure.
enum class AsideMode { move, copy };
struct SetAside {
    std::optional<QString> backupPath;
    std::optional<FileFailure> failure;

    [[nodiscard]] explicit operator bool() const { return backupPath.has_value(); }
};
[[nodiscard]] SetAside setAside(const QString& path, const QString& suffix, AsideMode mode = AsideMode::move);

} // namespace cvl::files
