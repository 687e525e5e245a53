#include "services/FolderAccessExecutor.h"

namespace cvl {

SerialExecutor& folderAccessExecutor()
{
    // Never destroyed: work handed in near the end of the process is left to finish on its own.
    static SerialExecutor* executor = new SerialExecutor();
    return *executor;
}

} // namespace cvl
