/*
 * Drives the update check at three levels: whether a checker starts at all for given bundle
 * entries, how probe results turn into change signals, and a whole silent check against a signed
 * feed held in memory. A last test runs the dialog that offers a found version, with scripted
 * button presses. No test reaches the network: fetches are answered by a lambda, and opened pages
 * are collected in a list.
 */
#include "Ed25519TestKey.h"
#include "common/TestSupport.h"

#include "app/UpdateChecker.h"
#include "app/UpdateDialogs.h"
#include "testing/doubles/ScriptedDialogService.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::AppcastItem;

namespace {

// Starts from the built-in entries and fixes the running build at 10, so an offered build 45
// counts as newer and a build 9 as older.
cvl::BundleInfo::Entries bundleWith(QString feed, QString key)
{
    cvl::BundleInfo::Entries entries = cvl::BundleInfo::builtInEntries();
    entries.updateFeedURL = std::move(feed);
    entries.updatePublicKey = std::move(key);
    entries.buildNumber = u"10"_s;
    entries.shortVersion = u"2.0"_s;
    return entries;
}

TEST(UpdateChecker, ChecksOnlyWithAFeedAndAKey)
{
    struct Case {
        const char* name;
        QString feed;
        QString key;
        bool canCheck;
    };
    const QString feed = u"https://updates.example.test/appcast.xml"_s;
    const QString key = u"MCowBQYDK2VwAyEA"_s;
    const Case cases[] = {
        { "both", feed, key, true },
        { "feed of spaces", u"  \n"_s, key, false },
        { "no key", feed, QString(), false },
    };
    CancellingDialogService dialogs;
    for (const Case& c : cases) {
        UpdateChecker checker({ bundleWith(c.feed, c.key), {}, nullptr }, dialogs);
        EXPECT_EQ(checker.canCheckForUpdates(), c.canCheck) << c.name;
        EXPECT_EQ(checker.controller().isStarted(), c.canCheck) << c.name;
        EXPECT_FALSE(checker.availableUpdate().has_value());
    }
}

TEST(UpdateChecker, PublishesOnlyChangesOfTheFoundUpdate)
{
    CancellingDialogService dialogs;
    // Without feed and key the checker does not start, so the only results it sees are those
    // applied by hand below.
    UpdateChecker checker({ bundleWith(QString(), QString()), {}, nullptr }, dialogs);
    QSignalSpy changes(&checker, &UpdateChecker::availableUpdateChanged);
    const AppcastItem v21 { u"t"_s, u"45"_s, u"2.1"_s, QUrl(u"https://x.test/d"_s) };
    AppcastItem v21Rebuilt = v21;
    // Same shown version 2.1 but build 46 instead of 45: the build alone must be enough to signal
    // a change.
    v21Rebuilt.version = u"46"_s;

    // Nothing was found before, so a null result is no change and emits nothing.
    checker.applyProbeResult(std::nullopt);
    EXPECT_EQ(changes.size(), 0);
    checker.applyProbeResult(v21);
    checker.applyProbeResult(v21);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(checker.availableUpdate(), (AvailableUpdate { u"2.1"_s, u"45"_s }));
    checker.applyProbeResult(v21Rebuilt);
    EXPECT_EQ(changes.size(), 2);
    checker.applyProbeResult(std::nullopt);
    EXPECT_EQ(changes.size(), 3);
    EXPECT_FALSE(checker.hasAvailableUpdate());
}

TEST(UpdateChecker, ASilentCheckSetsTheBannerUpdateAndARejectedFeedLeavesItAlone)
{
    const cvl::test::Ed25519TestKey key;
    const QUrl feedURL(u"https://updates.example.test/appcast.xml"_s);
    QByteArray feed = cvl::test::appcastWith({ { "45", "2.1" } });
    QByteArray signature = key.signBase64(feed);
    int fetches = 0;
    // Captures by reference, so a feed assigned later is served by the next check; any URL other
    // than the feed's gets the signature.
    auto fetch = [&](QUrl url, qint64) -> QCoro::Task<QByteArray> {
        ++fetches;
        co_return url == feedURL ? feed : signature;
    };
    CancellingDialogService dialogs;
    UpdateChecker checker({ bundleWith(feedURL.toString(), key.publicKeyBase64()), fetch, nullptr }, dialogs);

    checker.controller().checkForUpdateInformation();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return checker.hasAvailableUpdate(); }));
    EXPECT_EQ(checker.availableVersion(), u"2.1"_s);

    feed = cvl::test::appcastWith({ { "9", "1.9" } }); // no longer matches the signature
    // Counted from zero again, 2 means this second check has fetched both feed and signature;
    // waiting for isChecking() to fall as well ensures the rejection is complete before the
    // version is compared.
    fetches = 0;
    checker.controller().checkForUpdateInformation();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return fetches == 2 && !checker.controller().isChecking(); }));
    EXPECT_EQ(checker.availableVersion(), u"2.1"_s);
}

TEST(UpdateDialogs, TheFoundVersionIsShownAndItsDownloadPageOpened)
{
    ScriptedDialogService dialogs;
    QList<QUrl> opened;
    UpdateDialogs driver(dialogs, [&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    const AppcastItem item { u"t"_s, u"45"_s, u"2.1"_s, QUrl(u"https://corvaluneapp.com/download"_s) };

    // The press is scripted before the dialog runs. Button 1 declines and opens nothing; button 0
    // opens the item's download page.
    dialogs.press(1);
    cvl::test::runTask(driver.showUpdateFound(item));
    EXPECT_TRUE(opened.isEmpty());
    dialogs.press(0);
    cvl::test::runTask(driver.showUpdateFound(item));
    EXPECT_EQ(opened, QList<QUrl> { item.downloadPage });
    // Must hold before first() is called, which needs a non-empty list.
    ASSERT_EQ(dialogs.alerts().size(), 2);
    EXPECT_EQ(dialogs.alerts().first().messageText, u"Corvalune 2.1 is available"_s);
}

} // namespace
