#include "common/TestSupport.h"

#include "platform/linux/SingleInstanceGuard.h"

#include <QFile>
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

TEST(SingleInstanceGuard, WithNobodyListeningTheLaunchRunsAndReplacesALeftOverSocket)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(u"app.instance"_s);
    EXPECT_FALSE(SingleInstanceGuard(path).handOffToRunningInstance({}, 200));

    // A file left where the socket goes by an app that died.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstanceGuard guard(path);
    EXPECT_TRUE(guard.listen());
    EXPECT_TRUE(guard.isListening());
}

} // namespace
