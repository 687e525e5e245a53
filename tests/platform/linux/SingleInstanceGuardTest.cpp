#include "common/TestSupport.h"

#include "platform/linux/SingleInstanceGuard.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::SingleInstanceGuard;

namespace {

TEST(SingleInstanceGuardMessage, RoundTripsURLsAndRefusesWhatIsMalformed)
{
    const QList<QUrl> urls { QUrl(u"corvalune://auth/callback?token_hash=a%20b&type=signup"_s),
        QUrl(u"corvaluneapp://open"_s) };
    EXPECT_EQ(SingleInstanceGuard::decodeMessage(SingleInstanceGuard::encodeMessage(urls)), urls);
    EXPECT_EQ(SingleInstanceGuard::decodeMessage(SingleInstanceGuard::encodeMessage({})), QList<QUrl> {});

    EXPECT_FALSE(SingleInstanceGuard::decodeMessage("corvalune://x\n\n").has_value());
    EXPECT_FALSE(SingleInstanceGuard::decodeMessage("corvalune-open 1\ncorvalune://x\n").has_value());
    QByteArray tooMany = "corvalune-open 1\n";
    for (int i = 0; i <= SingleInstanceGuard::kMaxURLs; ++i) {
        tooMany += "corvalune://x/" + QByteArray::number(i) + "\n";
    }
    EXPECT_FALSE(SingleInstanceGuard::decodeMessage(tooMany + "\n").has_value());

    // A launch given more than the running app takes sends what fits, and the app takes it: a
    // refused message would leave this launch to start a second app.
    QList<QUrl> given { QUrl(u"relative/path"_s) };
    for (int i = 0; i <= SingleInstanceGuard::kMaxURLs; ++i) {
        given.append(QUrl(u"corvalune://x/"_s + QString::number(i)));
    }
    const auto taken = SingleInstanceGuard::decodeMessage(SingleInstanceGuard::encodeMessage(given));
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, given.mid(1, SingleInstanceGuard::kMaxURLs));
    const QList<QUrl> lengthy { QUrl(u"corvalune://a/"_s + QString(40'000, u'a')),
        QUrl(u"corvalune://b/"_s + QString(40'000, u'b')), QUrl(u"corvalune://c"_s) };
    const QByteArray message = SingleInstanceGuard::encodeMessage(lengthy);
    EXPECT_LE(message.size(), SingleInstanceGuard::kMaxMessageBytes);
    EXPECT_EQ(SingleInstanceGuard::decodeMessage(message), (QList<QUrl> { lengthy[0], lengthy[2] }));
    // Relative or broken lines are dropped, the rest kept.
    EXPECT_EQ(SingleInstanceGuard::decodeMessage("corvalune-open 1\nnot a url\ncorvalune://ok\n\n"),
        QList<QUrl> { QUrl(u"corvalune://ok"_s) });
}

// The hand-over as two processes do it: the second one blocks on the socket while the first
// answers from its event loop, so the second side runs on a thread of its own here.
TEST(SingleInstanceGuard, ALaterLaunchHandsItsURLsToTheRunningApp)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(u"app.instance"_s);
    SingleInstanceGuard first(path);
    ASSERT_TRUE(first.listen());
    QSignalSpy activations(&first, &SingleInstanceGuard::activationRequested);

    const QList<QUrl> urls { QUrl(u"corvalune://auth/callback?token_hash=abc"_s) };
    std::atomic<int> handedOver { -1 };
    QThread* second = QThread::create([&] { handedOver = SingleInstanceGuard(path).handOffToRunningInstance(urls) ? 1 : 0; });
    second->start();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return second->isFinished(); }));
    delete second;

    EXPECT_EQ(handedOver.load(), 1);
    ASSERT_EQ(activations.size(), 1);
    EXPECT_EQ(activations.first().first().value<QList<QUrl>>(), urls);
}

TEST(SingleInstanceGuard, WithNobodyRunningTheLaunchRunsAndReplacesALeftOverSocket)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(u"app.instance"_s);
    EXPECT_FALSE(SingleInstanceGuard(path).handOffToRunningInstance({}, 200));

    // What an app that died leaves: its socket file and an unlocked lock file (the kernel drops
    // a dead owner's lock, just as closing the descriptor does here).
    {
        SingleInstanceGuard died(path);
        ASSERT_TRUE(died.listen());
    }
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstanceGuard guard(path);
    EXPECT_EQ(guard.claim({}, 200), SingleInstanceGuard::Claim::primary);
    EXPECT_TRUE(guard.isListening());
}

// A running app that is busy answers nobody for a while; a launch meanwhile must not take its
// place, or two copies would handle the same link and overwrite each other's preferences.
TEST(SingleInstanceGuard, ALaunchWhileTheRunningAppIsBusyEndsWithoutTakingOver)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(u"app.instance"_s);
    SingleInstanceGuard first(path);
    ASSERT_EQ(first.claim({}, 200), SingleInstanceGuard::Claim::primary);
    QSignalSpy activations(&first, &SingleInstanceGuard::activationRequested);

    // This thread does not run its event loop while the later launch waits: the first app is busy.
    const QList<QUrl> urls { QUrl(u"corvalune://auth/callback?token_hash=once"_s) };
    auto claimed = SingleInstanceGuard::Claim::primary;
    QThread* second = QThread::create([&] { claimed = SingleInstanceGuard(path).claim(urls, 300); });
    second->start();
    second->wait();
    delete second;
    EXPECT_EQ(claimed, SingleInstanceGuard::Claim::runningAppDidNotAnswer);
    EXPECT_TRUE(first.isListening());
    EXPECT_TRUE(QFile::exists(path));

    // Another launch can still reach the first app, and the busy launch's link arrives once.
    std::atomic<int> handedOver { -1 };
    QThread* third = QThread::create([&] { handedOver = SingleInstanceGuard(path).handOffToRunningInstance({}) ? 1 : 0; });
    third->start();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return third->isFinished(); }));
    delete third;
    EXPECT_EQ(handedOver.load(), 1);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return activations.size() == 2; }));
    EXPECT_EQ(activations.at(0).first().value<QList<QUrl>>(), urls);
}

TEST(SingleInstanceGuard, LaunchesAtTheSameMomentMakeOnePrimary)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(u"app.instance"_s);
    constexpr int kLaunches = 6;
    std::atomic<int> ready { 0 };
    std::atomic<int> primaries { 0 };
    std::atomic<int> others { 0 };
    QList<QThread*> launches;
    for (int i = 0; i < kLaunches; ++i) {
        launches.append(QThread::create([&] {
            SingleInstanceGuard guard(path);
            ++ready;
            while (ready.load() < kLaunches) { }
            if (guard.claim({}, 200) == SingleInstanceGuard::Claim::primary) {
                ++primaries;
                // Stays up until every other launch has decided.
                while (primaries.load() + others.load() < kLaunches) {
                    QThread::yieldCurrentThread();
                }
            } else {
                ++others;
            }
        }));
    }
    for (QThread* launch : launches) {
        launch->start();
    }
    for (QThread* launch : launches) {
        launch->wait();
        delete launch;
    }
    EXPECT_EQ(primaries.load(), 1);
}

// Connections that never finish their message are dropped after the read time-out, and no more
// than a few are served at once, so they cannot use up the app's descriptors.
TEST(SingleInstanceGuard, IdleConnectionsAreBoundedAndTimedOut)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(u"app.instance"_s);
    SingleInstanceGuard guard(path);
    guard.setReadTimeout(150);
    ASSERT_TRUE(guard.listen());

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 3 * SingleInstanceGuard::kMaxOpenConnections; ++i) {
        auto& socket = idle.emplace_back(std::make_unique<QLocalSocket>());
        socket->connectToServer(path);
        ASSERT_TRUE(socket->waitForConnected(1000));
        socket->write("corvalune-open 1\n");
        socket->flush();
    }
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        return std::ranges::count_if(idle, [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; })
            >= 2 * SingleInstanceGuard::kMaxOpenConnections;
    }));
    EXPECT_LE(guard.openConnectionCount(), SingleInstanceGuard::kMaxOpenConnections);
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        return std::ranges::all_of(idle, [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; });
    }));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return guard.openConnectionCount() == 0; }));

    QSignalSpy activations(&guard, &SingleInstanceGuard::activationRequested);
    std::atomic<int> handedOver { -1 };
    QThread* later = QThread::create([&] { handedOver = SingleInstanceGuard(path).handOffToRunningInstance({}) ? 1 : 0; });
    later->start();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return later->isFinished(); }));
    delete later;
    EXPECT_EQ(handedOver.load(), 1);
}

} // namespace
