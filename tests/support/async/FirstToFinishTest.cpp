/*
 * Runs child coroutines as a group through firstToFinish() and checks that the first to end
 * decides the outcome, that the others are cancelled, and that the caller resumes only after they
 * have ended. Time comes from a VirtualClock, so sleeps end when a test advances it, lets it
 * advance itself or cancels. The fixture's children and parent write to one shared log, from which
 * the tests read what happened and in what order.
 */
#include "support/async/FirstToFinish.h"
#include "testing/doubles/VirtualClock.h"

#include "common/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace cvl {
namespace {

using test::spinUntil;

// Three children on a virtual clock; each logs how it ended. A cancelled child first does an
// uncancellable five-second cleanup, so the group has to wait for it.
struct FirstToFinishTest : ::testing::Test
{
    VirtualClock clock;
    std::vector<std::string> log;

    // Returns a callable rather than a running task, so the group can start the child with a token
    // of its own. The coroutine reads name and work from the closure, which therefore has to live
    // as long as the child runs.
    auto child(QString name, Clock::Duration work)
    {
        return [this, name, work](CancellationToken token) -> QCoro::Task<QString> {
            bool cancelled = false;
            try {
                co_await clock.sleepFor(work, token);
            } catch (const CancellationError&) {
                // C++ forbids co_await inside a catch handler, so the handler only sets a flag and
                // the cleanup sleep comes after it.
                cancelled = true;
            }
            if (cancelled) {
                log.push_back(name.toStdString() + " cleaning up");
                // The empty token keeps the group's cancellation from cutting this sleep short.
                co_await clock.sleepFor(5s, {});
                log.push_back(name.toStdString() + " cancelled");
                throw CancellationError();
            }
            log.push_back(name.toStdString() + " done");
            co_return name;
        };
    }

    // Sorts a copy, for checks where the order among cancelled children does not matter. The log
    // itself keeps its order, so log.back() still shows the last event.
    std::vector<std::string> sortedLog() const
    {
        auto sorted = log;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    // The caller of the group: its last step must only run when the group succeeded.
    QCoro::Task<> parent(CancellationToken token, std::optional<FirstFinished<QString>>& result)
    {
        // If the group throws, neither the assignment nor the log entry below happens, so both an
        // empty result and a missing "parent resumed" show failure.
        result = co_await firstToFinish(token, child(QStringLiteral("a"), 30s), child(QStringLiteral("b"), 10s),
                                        child(QStringLiteral("c"), 20s));
        log.push_back("parent resumed");
    }
};

TEST_F(FirstToFinishTest, MiddleChildWinsTheOthersAreCancelledAndTheParentWaitsForThem)
{
    std::optional<FirstFinished<QString>> result;
    auto task = parent({}, result);

    // At 10 s only b is due; c would need 20 s and a 30 s.
    clock.advance(10s);
    EXPECT_THAT(log, ElementsAre("b done"));
    // The losers wake from their cancelled sleeps at once and start their cleanup; the parent waits.
    ASSERT_TRUE(spinUntil([&] { return log.size() == 3; }));
    EXPECT_THAT(sortedLog(), ElementsAre("a cleaning up", "b done", "c cleaning up"));
    EXPECT_EQ(clock.now(), Clock::TimePoint(10s));
    EXPECT_FALSE(task.isReady());

    // Both cleanups began at 10 s and sleep for 5 s, so they end at 15 s and the parent resumes
    // within this call.
    clock.advance(5s);
    ASSERT_TRUE(task.isReady());
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back(), "parent resumed");
    EXPECT_THAT(sortedLog(), ElementsAre("a cancelled", "a cleaning up", "b done", "c cancelled",
                                         "c cleaning up", "parent resumed"));
    ASSERT_TRUE(result.has_value());
    // The index follows argument order from zero: a is 0, b is 1, c is 2.
    EXPECT_EQ(result->index, 1u);
    EXPECT_EQ(result->value, QStringLiteral("b"));
}

TEST_F(FirstToFinishTest, CancelledParentEndsWithCancellationAfterAllChildrenAndSkipsItsFinalStep)
{
    CancellationSource source;
    std::optional<FirstFinished<QString>> result;
    auto task = parent(source.token(), result);
    // Nobody calls advance() once runTask() is waiting, so the clock must move itself past the
    // five-second cleanups.
    clock.setAutoAdvance(true);

    // At 3 s no child is due yet, so all three are cancelled and there is no winner.
    clock.advance(3s);
    source.cancel();
    EXPECT_THROW(test::runTask(std::move(task)), CancellationError);
    EXPECT_THAT(sortedLog(), ElementsAre("a cancelled", "a cleaning up", "b cancelled", "b cleaning up",
                                         "c cancelled", "c cleaning up"));
    EXPECT_FALSE(result.has_value());
}

TEST_F(FirstToFinishTest, WinnersErrorIsRethrownAfterTheOthersEnded)
{
    auto failing = [this](CancellationToken token) -> QCoro::Task<QString> {
        co_await clock.sleepFor(1s, token);
        throw std::runtime_error("child failed");
    };
    clock.setAutoAdvance(true);
    auto group = firstToFinish(CancellationToken{}, child(QStringLiteral("a"), 30s), failing);
    EXPECT_THROW(
        {
            try {
                test::runTask(std::move(group));
            } catch (const std::runtime_error& e) {
                // Checks the message here, then rethrows so that the outer macro can check the
                // type.
                EXPECT_STREQ(e.what(), "child failed");
                throw;
            }
        },
        std::runtime_error);
    // The failure comes at 1 s, but a still needs its cleanup. Both entries being present shows
    // that the error was held back until a had ended.
    EXPECT_THAT(log, ElementsAre("a cleaning up", "a cancelled"));
}

TEST_F(FirstToFinishTest, ChildThatEndsWithoutSuspendingWinsAndLaterChildrenStartCancelled)
{
    std::vector<bool> sawCancelled;
    auto immediate = [&](CancellationToken token) -> QCoro::Task<> {
        sawCancelled.push_back(token.isCancelled());
        co_return;
    };
    // The first child finishes within its own start, before the second is started. The second is
    // still called, but its token is already cancelled, hence false and then true.
    const auto result = test::runTask(firstToFinish(CancellationToken{}, immediate, immediate));
    EXPECT_EQ(result.index, 0u);
    EXPECT_EQ(sawCancelled, (std::vector<bool>{false, true}));
}

TEST_F(FirstToFinishTest, AlreadyCancelledParentStartsNoChild)
{
    CancellationSource source;
    source.cancel();
    bool started = false;
    auto child = [&](CancellationToken) -> QCoro::Task<int> {
        started = true;
        co_return 1;
    };
    EXPECT_THROW(test::runTask(firstToFinish(source.token(), child)), CancellationError);
    EXPECT_FALSE(started);
}

} // namespace
} // namespace cvl
