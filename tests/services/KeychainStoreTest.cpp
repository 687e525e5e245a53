/*
 * Exercises KeychainStore against a fake keychain: how service names are derived, and how load,
 * save and remove combine a per-run memory of keys, the stored items and a blocked state set by
 * the first failure. The fixture's TestScope ties the static KeychainStore functions to one fake
 * backend and two service names, the installed copy's and this copy's. Tests seed or inspect the
 * fake's items directly, count its calls to show when memory answered, and compare log lines word
 * for word. The racing tests use the fake's hooks to run a save or delete in the middle of another
 * call.
 */
#include "FakeKeychainBackend.h"
#include "QtPrinters.h"

#include "services/KeychainStore.h"
#include "support/log/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using cvl::KeychainResult;
using cvl::test::FakeKeychainBackend;

namespace {

const QString stable = u"com.corvaluneapp.Corvalune"_s;
// The suffix is the one the names test expects for the path /tmp/x.app, so a change to how
// suffixes are derived has to be made here and in that test's table.
const QString dev = u"com.corvaluneapp.Corvalune.dev.da4078092cec"_s;
const QString session = u"Corvalune.authSession"_s;
const QString pcoSecret = u"planning_center.oauth_secret"_s;
// Compared as a whole, so any rewording of the message must be repeated here.
const QString blockedText
    = u"Corvalune could not access secure session storage on this computer. Close older Corvalune "
      u"builds, remove stale Corvalune keyring items, relaunch, and sign in again."_s;

TEST(KeychainStoreNames, FollowTheBundle)
{
    struct StableCase {
        QString identifier;
        QString expected;
    };
    // Surrounding whitespace is trimmed before the name is judged empty: " \n " ends up like a
    // null identifier and yields the stable name instead of a blank service.
    for (const auto& c : { StableCase { u"com.example.App"_s, u"com.example.App"_s },
             StableCase { u" \tcom.example.App\n"_s, u"com.example.App"_s }, StableCase { QString(), stable },
             StableCase { u" \n "_s, stable } }) {
        EXPECT_EQ(KeychainStore::makeStableServiceName(c.identifier), c.expected) << c.identifier.toStdString();
    }

    const QString installed = u"/opt/corvalune"_s;
    struct Case {
        QString bundlePath;
        QString expected;
    };
    // Paths inside the installed folder, at whatever depth the rows show, keep the stable name,
    // and others get a ".dev." suffix. The last two rows take their expected value from the same
    // call without an installed folder, so they hold only if that folder has no influence on them.
    const Case cases[] = {
        { u"/opt/corvalune/Corvalune.app"_s, stable },
        { u"/opt/corvalune/lib/Corvalune.app"_s, stable },
        { u"/tmp/x.app"_s, stable + u".dev.da4078092cec"_s },
        // Only the installed folder itself counts: not a sibling with a longer name, not another case.
        { u"/opt/corvalune-old/Corvalune.app"_s,
            KeychainStore::makeServiceName(stable, u"/opt/corvalune-old/Corvalune.app"_s, {}) },
        { u"/OPT/corvalune/Corvalune.app"_s,
            KeychainStore::makeServiceName(stable, u"/OPT/corvalune/Corvalune.app"_s, {}) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeychainStore::makeServiceName(stable, c.bundlePath, installed), c.expected)
            << c.bundlePath.toStdString();
    }
    const QString home = KeychainStore::makeServiceName(stable, u"/home/me/Corvalune.app"_s, installed);
    EXPECT_TRUE(home.startsWith(stable + u".dev."_s));
    // 5 is the length of ".dev." and 12 that of the suffix, as in "da4078092cec".
    EXPECT_EQ(home.size(), stable.size() + 5 + 12);
    // The name must come out the same for the same path, or a development copy would not find its
    // own items at the next launch. Different paths must stay apart so that two copies do not
    // share items.
    EXPECT_EQ(home, KeychainStore::makeServiceName(stable, u"/home/me/Corvalune.app"_s, installed));
    EXPECT_NE(home, KeychainStore::makeServiceName(stable, u"/home/you/Corvalune.app"_s, installed));
}

// Gives each test its own backend, scope and log capture. The backend is declared before the scope
// because the scope's initializer uses it.
class KeychainStoreTest : public ::testing::Test {
protected:
    // A development copy unless a test makes its own scope.
    std::shared_ptr<FakeKeychainBackend> backend = std::make_shared<FakeKeychainBackend>();
    // Optional so that a test can end this scope and start another with different names or a new
    // backend.
    std::optional<KeychainStore::TestScope> scope { std::in_place, backend, stable, dev };
    cvl::LogCapture logs;

    void useInstalledCopy()
    {
        // The old scope ends before the next begins, so two never overlap on the static store.
        // Passing the stable name twice makes this copy's service and the fallback service the
        // same.
        scope.reset();
        scope.emplace(backend, stable, stable);
    }
};

TEST_F(KeychainStoreTest, CachesWhatItReadsForTheRestOfTheRun)
{
    backend->items.insert({ dev, session }, "{\"s\":1}");
    EXPECT_EQ(KeychainStore::load(session), u"{\"s\":1}"_s);
    // Another process changing or removing the item later does not matter for this run.
    backend->items.insert({ dev, session }, "changed");
    EXPECT_EQ(KeychainStore::load(session), u"{\"s\":1}"_s);
    backend->items.clear();
    EXPECT_EQ(KeychainStore::load(session), u"{\"s\":1}"_s);
    // Only the first load reached the backend. Had the later ones done so, they would have
    // returned "changed" and then nothing.
    EXPECT_EQ(backend->reads, 1);
}

TEST_F(KeychainStoreTest, DevelopmentCopyFallsBackToTheInstalledSecretOnly)
{
    backend->items.insert({ stable, pcoSecret }, "installed-secret");
    backend->items.insert({ stable, session }, "installed-session");

    EXPECT_EQ(KeychainStore::load(pcoSecret), u"installed-secret"_s);
    EXPECT_FALSE(backend->items.contains({ dev, pcoSecret })) << "nothing is copied into the development service";
    EXPECT_EQ(KeychainStore::load(pcoSecret), u"installed-secret"_s);
    // The first load costs two reads, the development service and then the stable one. The second
    // costs none, because a value found through the fallback is remembered too.
    EXPECT_EQ(backend->reads, 2);

    // An installed session is seeded above, yet it must not be found: of these two keys only the
    // secret may fall back.
    EXPECT_EQ(KeychainStore::load(session), std::nullopt);
    EXPECT_EQ(backend->reads, 3) << "no fallback read for the session";

    // The whole list is compared, so this also shows that the second load of the secret, answered
    // from memory, logs nothing.
    EXPECT_EQ(logs.messages(u"Keychain"_s),
        (QStringList { u"Keychain stable fallback used for key=planning_center.oauth_secret primaryService="_s + dev
                + u" fallbackService="_s + stable,
            u"Keychain primary missing key=Corvalune.authSession service="_s + dev
                + u" (no stable fallback for this key/service)"_s }));
}

TEST_F(KeychainStoreTest, MissesAreAskedAgainEveryTime)
{
    EXPECT_EQ(KeychainStore::load(pcoSecret), std::nullopt);
    EXPECT_EQ(KeychainStore::load(pcoSecret), std::nullopt);
    // Misses are not remembered: two loads, each asking the development and then the stable
    // service, make 2 x 2 = 4 reads.
    EXPECT_EQ(backend->reads, 4) << "primary and stable service, twice";
    EXPECT_EQ(logs.messages(u"Keychain"_s).first(),
        u"Keychain stable fallback empty for key=planning_center.oauth_secret primaryPresent=false "
        u"fallbackService="_s
            + stable);
}

TEST_F(KeychainStoreTest, InstalledCopyNeverReadsTwice)
{
    useInstalledCopy();
    EXPECT_EQ(KeychainStore::load(pcoSecret), std::nullopt);
    // This copy's service is the stable one already, so a fallback would only repeat the same
    // question.
    EXPECT_EQ(backend->reads, 1);
    EXPECT_EQ(logs.messages(u"Keychain"_s),
        QStringList { u"Keychain primary missing key=planning_center.oauth_secret service="_s + stable
            + u" (no stable fallback for this key/service)"_s });
}

TEST_F(KeychainStoreTest, StoredBytesThatAreNotTextReadAsAbsentWithoutBlocking)
{
    // The bytes 0xff and 0xfe never occur in UTF-8, so the first item cannot be decoded; the
    // second is present but empty.
    for (const QByteArray& data : { QByteArray("\xff\xfe\x80", 3), QByteArray() }) {
        backend->items.insert({ dev, session }, data);
        EXPECT_EQ(KeychainStore::load(session), std::nullopt);
    }
    // An unusable item is not a keychain failure. Blocking here would also turn away a later save
    // that could replace the item.
    EXPECT_EQ(KeychainStore::storageBlockedMessage(), std::nullopt);
}

TEST_F(KeychainStoreTest, SavesIntoThisCopysServiceAndRefusesEmptyValues)
{
    EXPECT_TRUE(KeychainStore::save(session, u"s\u00e9ssion"_s));
    // The accented letter shows that items are kept as UTF-8, where it takes two bytes; with plain
    // ASCII a wrong encoding could go unnoticed.
    EXPECT_EQ(backend->items.value({ dev, session }), QStringLiteral(u"s\u00e9ssion").toUtf8());
    EXPECT_TRUE(KeychainStore::save(session, u"second"_s));
    EXPECT_EQ(backend->items.value({ dev, session }), QByteArray("second"));

    // A refused save must change neither memory nor the stored item, so both are checked to hold
    // the second value still.
    EXPECT_FALSE(KeychainStore::save(session, QString()));
    EXPECT_EQ(KeychainStore::load(session), u"second"_s);
    EXPECT_EQ(backend->items.value({ dev, session }), QByteArray("second"));
    EXPECT_EQ(backend->reads, 0) << "a saved value is answered from memory";
}

TEST_F(KeychainStoreTest, DeleteForgetsTheKeyForTheRunWithoutTouchingTheInstalledItem)
{
    backend->items.insert({ dev, pcoSecret }, "mine");
    backend->items.insert({ stable, pcoSecret }, "installed");
    EXPECT_TRUE(KeychainStore::remove(pcoSecret));
    EXPECT_FALSE(backend->items.contains({ dev, pcoSecret }));
    EXPECT_TRUE(backend->items.contains({ stable, pcoSecret }));
    // The deletion itself is remembered. Without that, this load would miss in the development
    // service, fall back and return "installed", undoing the delete for the user.
    EXPECT_EQ(KeychainStore::load(pcoSecret), std::nullopt);
    EXPECT_EQ(backend->reads, 0);

    // Deleting what is not there is a success too.
    EXPECT_TRUE(KeychainStore::remove(session));

    // A save brings the key back.
    EXPECT_TRUE(KeychainStore::save(pcoSecret, u"new"_s));
    EXPECT_EQ(KeychainStore::load(pcoSecret), u"new"_s);
}

TEST_F(KeychainStoreTest, FirstFailureBlocksStorageForTheRun)
{
    backend->writeFailure = KeychainResult::failed(2, u"The name is not activatable"_s);
    // False means the value did not reach the keychain; memory has it all the same, so the session
    // goes on working until the app quits.
    EXPECT_FALSE(KeychainStore::save(session, u"held-in-memory"_s));
    EXPECT_EQ(KeychainStore::storageBlockedMessage(), blockedText);
    EXPECT_EQ(KeychainStore::load(session), u"held-in-memory"_s);

    // Counted after the failure, so that the comparison below covers each later save, load and
    // delete.
    const int callsBefore = backend->calls();
    EXPECT_FALSE(KeychainStore::save(session, u"newer"_s));
    EXPECT_EQ(KeychainStore::load(session), u"newer"_s);
    EXPECT_FALSE(KeychainStore::remove(session));
    // The blocked delete returned false but still cleared memory, so "newer" must be gone.
    EXPECT_EQ(KeychainStore::load(session), std::nullopt);
    EXPECT_EQ(KeychainStore::load(pcoSecret), std::nullopt);
    EXPECT_EQ(backend->calls(), callsBefore) << "no keychain call once storage is blocked";

    const QStringList lines = logs.messages(u"Keychain"_s);
    ASSERT_FALSE(lines.isEmpty());
    // Only the first line reports the real failure; later operations are logged as skipped.
    EXPECT_EQ(lines.first(),
        u"Keychain save failed for Corvalune.authSession service="_s + dev
            + u" error=\"The name is not activatable\""_s);
    EXPECT_TRUE(
        lines.contains(u"Skipping keychain save for Corvalune.authSession because storage is blocked for this run."_s));
    EXPECT_TRUE(lines.contains(
        u"Skipping keychain delete for Corvalune.authSession because storage is blocked for this run."_s));
}

TEST_F(KeychainStoreTest, FailuresOfEveryOperationBlockStorage)
{
    // One row per kind of failure: arrange sets up the fake, act runs the operation and checks its
    // result, and expectedLine is the log line it must leave.
    struct Case {
        const char* name;
        std::function<void(FakeKeychainBackend&)> arrange;
        std::function<void()> act;
        QString expectedLine;
    };
    // The rows also pin how the error is written: an empty description becomes the status number,
    // and a text with spaces is quoted while a single word such as "locked" is not.
    const Case cases[] = {
        { "read", [](FakeKeychainBackend& b) { b.readFailure = KeychainResult::failed(-25308, {}); },
            [] { EXPECT_EQ(KeychainStore::load(session), std::nullopt); },
            u"Keychain load failed for Corvalune.authSession service="_s + dev + u" error=\"status -25308\""_s },
        { "fallback read",
            [](FakeKeychainBackend& b) {
                b.readFailure = std::nullopt;
                // The failure is armed only while the development service is being read. That read
                // still counts as a miss, which leads to the stable read, and that is the one that
                // fails.
                b.duringRead = [&b](const QString& service, const QString&) {
                    if (service == dev) {
                        b.readFailure = KeychainResult::failed(9, u"locked"_s);
                    }
                };
            },
            [] { EXPECT_EQ(KeychainStore::load(pcoSecret), std::nullopt); },
            // The failing read was of the stable service, but the line names this copy's service.
            u"Keychain load failed for planning_center.oauth_secret service="_s + dev + u" error=locked"_s },
        { "delete", [](FakeKeychainBackend& b) { b.removeFailure = KeychainResult::failed(5, u"denied"_s); },
            [] { EXPECT_FALSE(KeychainStore::remove(session)); },
            u"Keychain delete failed for Corvalune.authSession service="_s + dev + u" error=denied"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocking lasts for the whole run, so each row needs a new backend and scope; clearing
        // the log keeps an earlier row's line from satisfying this one.
        backend = std::make_shared<FakeKeychainBackend>();
        scope.reset();
        scope.emplace(backend, stable, dev);
        logs.clear();
        c.arrange(*backend);
        c.act();
        EXPECT_EQ(KeychainStore::storageBlockedMessage(), blockedText);
        EXPECT_TRUE(logs.messages(u"Keychain"_s).contains(c.expectedLine)) << logs.messages().join(u'\n').toStdString();
        const int calls = backend->calls();
        // A save is tried whichever operation failed: one failure must stop the other kinds of
        // call as well.
        EXPECT_FALSE(KeychainStore::save(session, u"x"_s));
        EXPECT_EQ(backend->calls(), calls);
    }
}

TEST_F(KeychainStoreTest, AReadThatRacedASaveOrDeleteDoesNotBringBackTheOlderValue)
{
    // Sign-out deletes the session while a restore is still reading it.
    backend->items.insert({ dev, session }, "old-session");
    // The hook runs on the loading thread, inside the read. The store therefore cannot hold a
    // non-recursive lock that remove also takes while it waits for the backend, or this would
    // deadlock.
    backend->duringRead = [](const QString&, const QString&) { EXPECT_TRUE(KeychainStore::remove(session)); };
    EXPECT_EQ(KeychainStore::load(session), std::nullopt);
    backend->duringRead = nullptr;
    EXPECT_EQ(KeychainStore::load(session), std::nullopt);

    // A new secret saved while an older one is being read wins.
    backend->items.insert({ dev, pcoSecret }, "old-secret");
    backend->duringRead
        = [](const QString&, const QString&) { EXPECT_TRUE(KeychainStore::save(pcoSecret, u"fresh"_s)); };
    // The load returns what memory holds after the read, not what the read brought back.
    EXPECT_EQ(KeychainStore::load(pcoSecret), u"fresh"_s);
    backend->duringRead = nullptr;
    const int reads = backend->reads;
    EXPECT_EQ(KeychainStore::load(pcoSecret), u"fresh"_s);
    EXPECT_EQ(backend->reads, reads);
}

TEST_F(KeychainStoreTest, SavesAndDeletesOfAKeyReachTheKeychainInTheOrderMemorySawThem)
{
    // A session refresh saves on one thread while sign-out deletes on another. The save's keychain
    // call is held up after memory took the new value; the delete that follows must not reach
    // the keychain first, or the next launch restores a session the user signed out of.
    std::mutex mutex;
    std::condition_variable changed;
    bool writeArrived = false;
    bool removeArrived = false;
    backend->beforeWrite = [&] {
        std::unique_lock lock(mutex);
        writeArrived = true;
        // The limit matters: with correct ordering the delete cannot arrive during this wait, so
        // waiting without one would never end. A passing run therefore spends the full 150 ms
        // here.
        changed.notify_all();
        // Long enough for an unordered delete to overtake; an ordered one waits for this write.
        changed.wait_for(lock, std::chrono::milliseconds(150), [&] { return removeArrived; });
    };
    backend->beforeRemove = [&] {
        std::lock_guard lock(mutex);
        removeArrived = true;
        changed.notify_all();
    };

    std::thread refresh([] { EXPECT_TRUE(KeychainStore::save(session, u"refreshed"_s)); });
    {
        std::unique_lock lock(mutex);
        // Sign-out starts only once the save is inside its keychain call, when memory already has
        // the new value. Without this wait the delete might simply run first, and the test would
        // prove nothing.
        changed.wait(lock, [&] { return writeArrived; });
    }
    std::thread signOut([] { EXPECT_TRUE(KeychainStore::remove(session)); });
    refresh.join();
    signOut.join();

    // Write then delete leaves no item. Had the delete overtaken the write, "refreshed" would
    // still be stored here.
    EXPECT_FALSE(backend->items.contains({ dev, session }));
    EXPECT_EQ(KeychainStore::load(session), std::nullopt);
}

} // namespace
