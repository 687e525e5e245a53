#pragma once

#include "helper/failure/EngineFailure.h"

#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <optional>

namespace cvl::helper {

// The errors a write gives when the disk (or the user's quota, or the file's size limit) has no room
// left: a build says "insufficient_disk_space" for each, not an error of the file.
[[nodiscard]] inline bool spaceError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Every full disk a build meets, whatever it was writing: "insufficient_disk_space", in words that
// say the disk holding `outputFolder` is full, what could not be written (`what`, a clause: "the
// set could not be written") and, where it is known, how much that needed. `details` adds to the
// output folder (and "bytes_needed").
[[nodiscard]] EngineFailure diskFullFailure(const QString& outputFolder, const QString& what,
    std::optional<qint64> bytesNeeded = std::nullopt, QJsonObject details = {});

} // namespace cvl::helper
