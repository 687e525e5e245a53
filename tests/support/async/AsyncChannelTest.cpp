/*
 * Drives a channel whose producer side sends values and whose consumer side awaits next() until it
 * yields an empty optional. Some tests start the reader first, so that it waits on an empty
 * channel, and then send through a sender handle while runTask() or spinUntil() turns the event
 * loop. How the channel ended is read from the termination hook, which must report Finished or
 * Cancelled exactly once. Hooks and coroutines hold locals by reference, so those locals have to
 * outlive them.
 */
#include "support/async/AsyncChannel.h"

#include "common/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimer>

#include <memory>
#include <thread>
#include <vector>

using ::testing::ElementsAre;

namespace cvl {
namespace {

using test::runTask;
using test::spinUntil;

// Tests the optional rather than the number in it, so a sent 0 does not end the loop. The channel
// is held by reference and must stay alive until the task ends.
QCoro::Task<std::vector<int>> drain(AsyncChannel<int>& channel)
{
    std::vector<int> values;
    while (auto value = co_await channel.next()) {
        values.push_back(*value);
    }
    co_return values;
}

TEST(AsyncChannelTest, DeliversInSendOrderAndDrainsAfterFinish)
{
    AsyncChannel<int> channel;
    std::vector<ChannelTermination> ends;
    channel.setOnTermination([&](ChannelTermination end) { ends.push_back(end); });
    const auto sender = channel.sender();

    // A reader that is already waiting gets values sent later, one event-loop turn apart.
    auto reader = drain(channel);
    EXPECT_FALSE(reader.isReady());
    int sent = 0;
    for (int i = 1; i <= 3; ++i) {
        QTimer::singleShot(0, [&sent, sender, i] { sent += sender.send(i) ? 1 : 0; });
    }
    ASSERT_TRUE(spinUntil([&] { return sent == 3; }));
    // 4, 5 and the finish are issued without a turn of the event loop between them, so finish()
    // must let values already accepted reach the reader.
    sender.send(4);
    sender.send(5);
    sender.finish();
    EXPECT_FALSE(sender.send(6));
    EXPECT_THAT(ends, ElementsAre(ChannelTermination::Finished));

    EXPECT_THAT(runTask(std::move(reader)), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(runTask(channel.next()), std::nullopt);
    channel.cancel();
    EXPECT_THAT(ends, ElementsAre(ChannelTermination::Finished));
}

TEST(AsyncChannelTest, ConsumerStopRunsTheTerminationHookOnceAndStopsTheProducer)
{
    enum class Stop { CancelToken, DestroyChannel };
    for (const Stop stop : {Stop::CancelToken, Stop::DestroyChannel}) {
        SCOPED_TRACE(static_cast<int>(stop));
        auto channel = std::make_unique<AsyncChannel<int>>();
        std::vector<ChannelTermination> ends;
        channel->setOnTermination([&](ChannelTermination end) { ends.push_back(end); });
        const auto sender = channel->sender();
        sender.send(1);

        CancellationSource source;
        std::vector<int> received;
        // The coroutine reaches its captures through this closure, so the closure is kept in a
        // named local that outlives the task.
        auto consumer = [&](AsyncChannel<int>& ch, CancellationToken token) -> QCoro::Task<> {
            while (auto value = co_await ch.next(token)) {
                received.push_back(*value);
            }
        };
        auto task = consumer(*channel, source.token());
        // The task runs inside the call up to its first suspension, so the queued 1 has arrived
        // before any event loop turn.
        EXPECT_THAT(received, ElementsAre(1));

        if (stop == Stop::CancelToken) {
            source.cancel();
            EXPECT_THROW(runTask(std::move(task)), CancellationError);
        } else {
            // A destroyed channel ends the pending next() with an empty optional, so the loop
            // finishes normally; a cancelled token makes it throw instead.
            channel.reset();
            EXPECT_NO_THROW(runTask(std::move(task)));
        }
        EXPECT_THAT(ends, ElementsAre(ChannelTermination::Cancelled));
        EXPECT_TRUE(sender.isTerminated());
        EXPECT_FALSE(sender.send(2));
        sender.finish();
        channel.reset();
        EXPECT_EQ(ends.size(), 1u);
    }
}

TEST(AsyncChannelTest, HookSetAfterTheEndRunsAtOnce)
{
    AsyncChannel<int> channel;
    channel.finish();
    std::optional<ChannelTermination> end;
    channel.setOnTermination([&](ChannelTermination e) { end = e; });
    EXPECT_EQ(end, ChannelTermination::Finished);
}

TEST(AsyncChannelTest, SendsFromAnotherThreadArriveInOrder)
{
    AsyncChannel<int> channel;
    const auto sender = channel.sender();
    auto reader = drain(channel);
    std::thread producer([sender] {
        for (int i = 0; i < 2000; ++i) {
            sender.send(i);
        }
        sender.finish();
    });
    // The reader needs this thread's event loop, so it is run to its end before the join. The join
    // precedes the assertions because an early return with a joinable std::thread would terminate
    // the program.
    const auto values = runTask(std::move(reader));
    producer.join();
    ASSERT_EQ(values.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
    }
}

TEST(AsyncChannelTest, MoveOnlyValuesAndASecondConcurrentReaderIsRefused)
{
    AsyncChannel<std::unique_ptr<int>> channel;
    auto first = channel.next();
    // The first next() is still waiting and holds the only reader place. Refusing the second must
    // leave the first intact, as it goes on to receive the 7.
    EXPECT_THROW(runTask(channel.next()), std::logic_error);
    channel.send(std::make_unique<int>(7));
    const auto value = runTask(std::move(first));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(**value, 7);
}

} // namespace
} // namespace cvl
