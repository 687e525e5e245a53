#pragma once

#include "support/async/SerialExecutor.h"

namespace cvl {

// The background queue of folder work that may block on a slow or sleeping volume: resolving
// bookmarks for display and for a generation, and starting their scopes. One thread, in order;
// the main thread only copies a snapshot before and adopts the result after.
[[nodiscard]] SerialExecutor& folderAccessExecutor();

} // namespace cvl
