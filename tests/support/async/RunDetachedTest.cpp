/*
 * Hands plain callables to a thread pool or a SerialExecutor and awaits them from a coroutine,
 * with runTask() driving the wait. Results, move-only ones included, and exceptions come back
 * through the awaited task. The executor must also keep jobs in submission order, without overlap
 * and on one thread.
 */
#include "support/async/RunDetached.h"
#include "support/async/SerialExecutor.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace cvl {
namespace {

using test::runTask;

TEST(RunDetachedTest, RunsOnThePoolAndResumesOnTheMainThread)
{
    QThreadPool pool;
    QThread* worker = nullptr;
    QThread* resumedOn = nullptr;
    auto task = [&]() -> QCoro::Task<std::unique_ptr<int>> {
        // worker is written on the pool thread and read only after the await has completed, so the
        // two accesses do not overlap.
        auto value = co_await runDetached(&pool, [&worker] {
            worker = QThread::currentThread();
            return std::make_unique<int>(42);
        });
        resumedOn = QThread::currentThread();
        co_return value;
    };
    const auto value = runTask(task());
    EXPECT_EQ(*value, 42);
    EXPECT_NE(worker, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

TEST(RunDetachedTest, RethrowsTheWorkersErrorWithItsOwnType)
{
    QThreadPool pool;
    EXPECT_THROW(runTask(runDetached(&pool, []() -> int { throw std::invalid_argument("bad input"); })),
                 std::invalid_argument);
    // Work returning void is tried as well as work returning a value.
    EXPECT_THROW(runTask(runDetached(&pool, [] { throw std::out_of_range("void work"); })), std::out_of_range);
}

TEST(RunDetachedTest, SerialExecutorRunsOneJobAtATimeInOrder)
{
    SerialExecutor executor;
    QMutex mutex;
    std::vector<int> order;
    std::vector<QThread*> threads;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};

    auto all = [&]() -> QCoro::Task<> {
        std::vector<QCoro::Task<>> jobs;
        for (int i = 0; i < 20; ++i) {
            // All 20 jobs are submitted before the first is awaited; awaiting each in turn would
            // hide any overlap. The index is copied because the loop moves on while jobs wait.
            jobs.push_back(executor.run([&, i] {
                maxRunning = std::max(maxRunning.load(), ++running);
                // Yielding while running is raised gives another job the chance to overlap, which
                // would push maxRunning above 1.
                QThread::yieldCurrentThread();
                {
                    QMutexLocker lock(&mutex);
                    order.push_back(i);
                    threads.push_back(QThread::currentThread());
                }
                --running;
            }));
        }
        for (auto& job : jobs) {
            co_await job;
        }
    };
    runTask(all());
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 20);
}

} // namespace
} // namespace cvl
