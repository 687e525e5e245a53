// A one-thread pool: work handed to it runs off the main thread, one job at a time, in the order it
// was handed in. Use it to give a component its own serial queue for blocking work.
#pragma once

#include "support/async/RunDetached.h"

#include <QThreadPool>

namespace cvl {

class SerialExecutor
{
public:
    SerialExecutor();
    // Waits for the jobs already handed in.
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    QThreadPool* pool() { return &m_pool; }

    template <typename Fn>
    auto run(Fn fn)
    {
        return runDetached(&m_pool, std::move(fn));
    }

private:
    QThreadPool m_pool;
};

} // namespace cvl
