// Whether the project's disk holds what a carry is about to write, known before anything is
// written: the copies' bytes (a file that may be hard-linked takes none) and an inode for each
// file, with room left beside them for the set itself and the file system's own bookkeeping.
#pragma once

#include "helper/failure/EngineFailure.h"
#include "helper/generation/CollectorFileSystem.h"

#include <QString>

#include <sys/stat.h>

#include <optional>
#include <variant>
#include <vector>

namespace cvl::helper {

// Where the project goes: its folder, or the nearest folder above it that is there already.
struct CarryTarget {
    QString existing;
    struct stat info { };
    long linkMax = 0; // pathconf(_PC_LINK_MAX)
};

// The target of a carry into `projectFolder`, or why its output folder cannot be read.
std::variant<CarryTarget, EngineFailure> carryTarget(const QString& projectFolder);

struct CarriedFile {
    QString source;
    const struct stat& info; // the source's
    qint64 carriedSize = 0; // its size as placed: a decoded stem's WAV's
    bool decoded = false;
    bool reused = false; // in place already, left by a carry that was cut off: takes no room
};

// A size as the messages give it: "1.2 GB".
QString carrySizeText(qint64 bytes);

// nullopt when `target`'s disk has room for `files`; "insufficient_disk_space" otherwise.
std::optional<EngineFailure> checkCarrySpace(const CarryTarget& target, const std::vector<CarriedFile>& files,
    const QString& outputFolder, CollectorFileSystem& fs);

} // namespace cvl::helper
