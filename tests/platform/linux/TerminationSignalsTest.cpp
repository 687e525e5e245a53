#include "common/TestSupport.h"

#include "platform/linux/TerminationSignals.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using cvl::TerminationSignals;

namespace {

TEST(TerminationSignals, ASessionsEndOrAnInterruptIsReportedToTheEventLoopInsteadOfEndingTheProcess)
{
    // SIGTERM is what a desktop session sends at log-out: by default it would end this test process.
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    auto watcher = std::make_unique<TerminationSignals>();
    ASSERT_TRUE(watcher->isWatching());
    QSignalSpy spy(watcher.get(), &TerminationSignals::received);
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(signalNumber);
        spy.clear();
        ASSERT_EQ(::raise(signalNumber), 0);
        ASSERT_TRUE(spy.wait(2000));
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), signalNumber);
    }

    // Gone, it hands the signals back to what they were before it.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_NE(current.sa_handler, before.sa_handler);
    watcher.reset();
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, before.sa_handler);
}

} // namespace
