/*
 * Checks how incoming links travel through the delegate to the router, which holds them in
 * pendingURLs until a handler is set and passes later ones to it. Links arrive by a direct
 * openURLs call, by the guard's activationRequested signal, or from a second process over the
 * guard's socket. An activation without links runs the delegate's bring-to-front callback instead.
 * The termination hook is shared by all delegates, so the test that sets it must clear it again.
 */
#include "common/TestSupport.h"

#include "app/CorvaluneAppDelegate.h"
#include "app/IncomingURLRouter.h"
#include "platform/linux/SingleInstanceGuard.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QUrl kFirst(u"corvalune://auth/callback?token_hash=first&type=signup"_s);
const QUrl kSecond(u"corvaluneapp://auth/callback?token_hash=second&type=magiclink"_s);

TEST(IncomingURLs, URLsBeforeTheHandlerAreQueuedInOrderAndLaterOnesGoStraightThrough)
{
    IncomingURLRouter router;
    CorvaluneAppDelegate delegate(router, [] { return true; });

    delegate.openURLs({ kFirst, kSecond });
    // Waiting for the count lets the test pass whether the delegate forwards the URLs at once or
    // through the event loop.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return router.pendingURLs.size() == 2; }));
    EXPECT_EQ(router.pendingURLs, (QList<QUrl> { kFirst, kSecond }));

    QList<QUrl> handled;
    router.handler = [&](const QUrl& url) { handled.append(url); };
    delegate.openURLs({ kFirst });
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !handled.isEmpty(); }));
    EXPECT_EQ(handled, QList<QUrl> { kFirst });
    EXPECT_EQ(router.pendingURLs.size(), 2) << "the queue is the composition root's to hand over";
}

TEST(IncomingURLs, TheTerminationHookRunsOnceAndNothingHappensWithoutOne)
{
    IncomingURLRouter router;
    CorvaluneAppDelegate delegate(router, [] { return true; });
    CorvaluneAppDelegate::onWillTerminate() = nullptr;
    delegate.applicationWillTerminate();

    // A fresh delegate keeps the call already made on the first one out of the count.
    CorvaluneAppDelegate second(router, [] { return true; });
    int runs = 0;
    CorvaluneAppDelegate::onWillTerminate() = [&] { ++runs; };
    second.applicationWillTerminate();
    second.applicationWillTerminate();
    EXPECT_EQ(runs, 1);
    // The hook captures runs by reference, so it must not outlive this test.
    CorvaluneAppDelegate::onWillTerminate() = nullptr;
}

TEST(IncomingURLs, ALaunchWithoutURLsBringsTheWindowToTheFront)
{
    QTemporaryDir runtime;
    cvl::SingleInstanceGuard guard(runtime.filePath(u"app.instance"_s));
    IncomingURLRouter router;
    int broughtToFront = 0;
    CorvaluneAppDelegate delegate(router, [&] {
        ++broughtToFront;
        return true;
    });
    delegate.connectTo(guard);
    Q_EMIT guard.activationRequested({});
    Q_EMIT guard.activationRequested({ kSecond });
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !router.pendingURLs.isEmpty(); }));
    EXPECT_EQ(broughtToFront, 1);
    EXPECT_EQ(router.pendingURLs, QList<QUrl> { kSecond });
}

// The real executable, started a second time with a link, hands the link to the running app
// over the local socket and ends.
TEST(IncomingURLs, ASecondProcessHandsItsURLToTheFirst)
{
    QTemporaryDir runtime;
    // The XDG specification wants the runtime directory open to its owner only.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    cvl::SingleInstanceGuard first(runtime.filePath(u"com.corvaluneapp.Corvalune.instance"_s));
    ASSERT_TRUE(first.listen());
    QSignalSpy activations(&first, &cvl::SingleInstanceGuard::activationRequested);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    second.setProcessEnvironment(environment);
    second.start(QString::fromUtf8(CORVALUNE_APP_EXECUTABLE), { kFirst.toString() });
    ASSERT_TRUE(second.waitForStarted());
    // waitForFinished would block the thread on which the first guard has to answer the second
    // process, so the test spins instead.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return second.state() == QProcess::NotRunning; }, 20000))
        << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_EQ(activations.size(), 1);
    EXPECT_EQ(activations.first().first().value<QList<QUrl>>(), QList<QUrl> { kFirst });
}

} // namespace
