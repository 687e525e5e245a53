/*
 * Limits the pool to one thread, so its jobs cannot overlap.
 */
#include "support/async/SerialExecutor.h"

namespace cvl {

SerialExecutor::SerialExecutor()
{
    m_pool.setMaxThreadCount(1);
}

SerialExecutor::~SerialExecutor()
{
    m_pool.waitForDone();
}

} // namespace cvl
