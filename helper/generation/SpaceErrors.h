#pragma once

#include <cerrno>

namespace cvl::helper {

// The errors a write gives when the disk (or the user's quota, or the file's size limit) has no room
// left: a build says "insufficient_disk_space" for each, not an error of the file.
[[nodiscard]] inline bool spaceError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

} // namespace cvl::helper
