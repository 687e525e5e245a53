/*
 * Estimates the room a carry needs and compares it with what the disk has free. carryTarget finds
 * the folder whose file system will take the project, and its stat and link limit then let
 * checkCarrySpace tell files that can be linked from those that must be copied. Sizes are summed
 * in whole blocks on top of a fixed headroom.
 */
#include "helper/generation/CarrySpace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Room left beside the stems for the set itself and the file system's own bookkeeping.
constexpr quint64 headroomBytes = 16ull << 20;

// A file on the project's own file system that this user may link is linked, and takes no room.
bool mayLink(const CarryTarget& target, const CarriedFile& file)
{
    // A decoded stem is a new file, and a hard link cannot cross devices. A link limit of -1,
    // which pathconf gives for no limit as well as for an error, counts the file as a copy, so the
    // estimate errs on the high side.
    return !file.decoded && file.info.st_dev == target.info.st_dev && target.linkMax > 1
        && (file.info.st_uid == ::geteuid() || ::access(QFile::encodeName(file.source).constData(), R_OK | W_OK) == 0);
}

} // namespace

QString carrySizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

std::variant<CarryTarget, EngineFailure> carryTarget(const QString& projectFolder)
{
    CarryTarget target;
    target.existing = projectFolder;
    // Climbs to the nearest folder that exists: for /out/A/B with only /out there, it ends at
    // /out. The root is its own parent, which ends the loop.
    while (!QFileInfo::exists(target.existing) && QFileInfo(target.existing).absolutePath() != target.existing) {
        target.existing = QFileInfo(target.existing).absolutePath();
    }
    const QByteArray existing = QFile::encodeName(target.existing);
    if (::stat(existing.constData(), &target.info) != 0) {
        return jobFailure(u"output_folder_unwritable"_s,
            u"The output folder cannot be read: %1."_s.arg(QString::fromLocal8Bit(std::strerror(errno))),
            { { u"output_path"_s, QFileInfo(projectFolder).absolutePath() } });
    }
    target.linkMax = ::pathconf(existing.constData(), _PC_LINK_MAX);
    return target;
}

std::optional<EngineFailure> checkCarrySpace(const CarryTarget& target, const std::vector<CarriedFile>& files,
    const QString& outputFolder, CollectorFileSystem& fs)
{
    quint64 bytesNeeded = headroomBytes;
    const quint64 block = target.info.st_blksize > 0 ? static_cast<quint64>(target.info.st_blksize) : 4096;
    for (const CarriedFile& file : files) {
        if (!file.reused && !mayLink(target, file)) {
            // Rounded up to whole blocks: with 4096-byte blocks, 5000 bytes take 8192 and an empty
            // file takes none.
            bytesNeeded += (static_cast<quint64>(file.carriedSize) + block - 1) / block * block;
        }
    }
    const auto space = fs.space(QFile::encodeName(target.existing));
    // Linked and reused files are counted here too, though they need no new inode, and 64 are kept
    // spare.
    const quint64 filesNeeded = files.size() + 64;
    // Free space that cannot be read does not stop the carry, and the inode test is skipped where
    // the file system gives no count.
    if (!space || (space->freeBytes >= bytesNeeded && (!space->freeFiles || *space->freeFiles >= filesNeeded))) {
        return std::nullopt;
    }
    return jobFailure(u"insufficient_disk_space"_s,
        u"There is not enough free space in %1 to carry the stems into the project: %2 needed, %3 free. "
        u"Nothing was written."_s.arg(QDir::toNativeSeparators(outputFolder),
            carrySizeText(static_cast<qint64>(bytesNeeded)), carrySizeText(static_cast<qint64>(space->freeBytes))),
        { { u"output_path"_s, outputFolder }, { u"bytes_needed"_s, static_cast<qint64>(bytesNeeded) },
            { u"bytes_free"_s, static_cast<qint64>(space->freeBytes) } });
}

} // namespace cvl::helper
