/*
 * Checks that postTask() puts off a callable to a later turn of the event loop, ties it to a
 * context QObject and keeps its captures alive while its coroutine is suspended. The tests post
 * work, spin the loop until a condition holds and then read what was recorded. An exception
 * leaving the task is observed as a Qt warning.
 */
#include "support/async/PostTask.h"
#include "testing/doubles/VirtualClock.h"

#include "common/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace cvl {
namespace {

using test::spinUntil;

// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
QStringList g_messages;

void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "corvalune.async") == 0) {
        g_messages.append(message);
    }
}

TEST(PostTaskTest, RunsAfterTheCurrentHandlerReturns)
{
    QObject context;
    std::vector<std::string> log;
    QTimer::singleShot(0, &context, [&] {
        postTask(&context, [&]() -> QCoro::Task<> {
            log.push_back("task");
            co_return;
        });
        log.push_back("handler end");
    });
    ASSERT_TRUE(spinUntil([&] { return log.size() == 2; }));
    EXPECT_THAT(log, ElementsAre("handler end", "task"));
}

TEST(PostTaskTest, DroppedWhenTheContextIsDestroyedFirst)
{
    auto context = std::make_unique<QObject>();
    bool ran = false;
    postTask(context.get(), [&] { ran = true; });
    context.reset();
    bool later = false;
    // Shows that the loop has turned since the post, so a false ran does not just mean that it was
    // read too early.
    QTimer::singleShot(0, [&] { later = true; });
    ASSERT_TRUE(spinUntil([&] { return later; }));
    EXPECT_FALSE(ran);
}

TEST(PostTaskTest, KeepsCapturesAliveAndLogsEscapingErrors)
{
    VirtualClock clock;
    QObject context;
    bool reachedEnd = false;
    g_messages.clear();
    const auto previous = qInstallMessageHandler(captureMessages);
    postTask(&context, [&clock, &reachedEnd, text = std::string("captured after suspension")]() -> QCoro::Task<> {
        co_await clock.sleepFor(1s, {});
        reachedEnd = text == "captured after suspension";
        throw std::runtime_error(text);
    });
    ASSERT_TRUE(spinUntil([&] { return clock.pendingSleepers() == 1; }));
    // Resumes the coroutine inside the call, so its error is logged while the capturing handler is
    // still installed.
    clock.advance(1s);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(reachedEnd);
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages.front().contains(QStringLiteral("captured after suspension")));
}

} // namespace
} // namespace cvl
