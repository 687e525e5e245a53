/*
 * Finds out why a folder cannot serve a build by asking the file system directly. Both checks stop
 * at the first reason that holds: a blank or absent path first, permissions last. Nothing is
 * remembered between calls, so an answer describes the folder only at that moment.
 */
#include "services/FolderFault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool isFolder(const QByteArray& path)
{
    return QFileInfo(QFile::decodeName(path)).isDir();
}

} // namespace

std::optional<FolderFault> outputFolderFault(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    if (path.trimmed().isEmpty() || !isFolder(encoded)) {
        return FolderFault::outputMissing;
    }
    // A read-only mount refuses every writer, whatever the folder's permissions say: the one case
    // where choosing the same folder again can never help.
    struct statvfs disk { };
    if (::statvfs(encoded.constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0) {
        return FolderFault::outputReadOnly;
    }
    // Adding a file to a folder takes write and search permission together, so both are asked for;
    // errno must be read before another call can change it.
    if (::access(encoded.constData(), W_OK | X_OK) != 0) {
        return errno == EROFS ? FolderFault::outputReadOnly : FolderFault::outputNotWritable;
    }
    return std::nullopt;
}

std::optional<FolderFault> songFolderFault(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    if (path.trimmed().isEmpty() || !isFolder(encoded)) {
        return FolderFault::songFolderMissing;
    }
    if (::access(encoded.constData(), R_OK | X_OK) != 0) {
        return FolderFault::songFolderUnreadable;
    }
    return std::nullopt;
}

QString folderDisplayName(const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    const QString name = QFileInfo(cleaned).fileName();
    return name.isEmpty() ? QDir::toNativeSeparators(cleaned) : name;
}
