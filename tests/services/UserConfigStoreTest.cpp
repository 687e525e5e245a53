/*
 * Runs UserConfigStore against a real JSON file in a temporary home and a fake keychain held in
 * memory. The store splits one map of settings between the two, the secret in the keychain and the
 * rest in the file, so tests seed both sides, call load or save, and compare both afterwards.
 * Failures come from setting writeFailure, readFailure or removeFailure on the fake before the
 * call. The home override and the keychain store's memory outlast a single call, so the fixture
 * sets them up around a test, and restart() begins a new launch where one is needed.
 */
#include "FakeKeychainBackend.h"
#include "QtPrinters.h"

#include "services/KeychainStore.h"
#include "services/UserConfigStore.h"
#include "support/log/LogCapture.h"
#include "support/settings/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using cvl::KeychainResult;
using cvl::test::FakeKeychainBackend;
using Map = QMap<QString, QString>;

namespace {

// The fake keys its items by this service and account pair, so seeding and lookups must use the
// same two values that the store writes under.
const QString service = u"com.corvaluneapp.Corvalune.dev.test"_s;
const QString account = u"planning_center.oauth_secret"_s;

class UserConfigStoreTest : public ::testing::Test {
protected:
    cvl::LogCapture logs;
    QTemporaryDir home;
    // Shared with the scope, so that the items survive when restart() destroys that scope.
    std::shared_ptr<FakeKeychainBackend> keychain = std::make_shared<FakeKeychainBackend>();
    // Optional so that restart() can end one scope and begin another within the same test.
    std::optional<KeychainStore::TestScope> scope { std::in_place, keychain, u"com.corvaluneapp.Corvalune"_s, service };

    void SetUp() override
    {
        // A failed assertion returns here, before an unusable directory could become the home.
        ASSERT_TRUE(home.isValid());
        cvl::PlatformPaths::setHomeOverride(home.path());
    }
    // The override is static state. Left in place, it would point later code at a directory that
    // is deleted with this fixture.
    void TearDown() override { cvl::PlatformPaths::setHomeOverride(std::nullopt); }

    // A fresh run of the app: the keychain store's memory is empty again.
    void restart()
    {
        // The old scope ends before the new one is built. The backend object and its items carry
        // over, as a system keychain would across launches.
        scope.reset();
        scope.emplace(keychain, u"com.corvaluneapp.Corvalune"_s, service);
    }

    QString path() const { return home.filePath(u".corvalune/user_config.json"_s); }

    // Replaces the whole file, creating the folder first. The assertions leave only this helper
    // when they fail, not the calling test.
    void writeRaw(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(home.filePath(u".corvalune"_s)));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void writeJson(const Map& values)
    {
        QJsonObject object;
        for (auto it = values.begin(); it != values.end(); ++it) {
            object.insert(it.key(), it.value());
        }
        writeRaw(QJsonDocument(object).toJson());
    }

    // A missing, unreadable or empty file gives the same empty bytes, so a test that must tell
    // them apart also asks QFile::exists.
    QByteArray readRaw() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Content that is missing or is not a JSON object gives an empty map, and a value that is not
    // a string becomes an empty string.
    Map fileMap() const
    {
        const QJsonObject object = QJsonDocument::fromJson(readRaw()).object();
        Map values;
        for (auto it = object.begin(); it != object.end(); ++it) {
            values.insert(it.key(), it.value().toString());
        }
        return values;
    }

    // No item gives nullopt, which stays distinct from an item that holds empty bytes.
    std::optional<QByteArray> keychainSecret() const
    {
        const auto it = keychain->items.constFind({ service, account });
        return it == keychain->items.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
    }
};

// When both sides hold a secret the keychain's wins, and the file's copy is still removed. A blank
// secret counts as none: it is stripped from the file if the keychain is empty, but the file is
// left as it was if the keychain holds one. In the first case "  s3cret \n" is trimmed to "s3cret"
// for both the result and the keychain.
TEST_F(UserConfigStoreTest, LoadMovesAPlainSecretIntoTheKeychain)
{
    struct Case {
        const char* name;
        Map file;
        std::optional<QByteArray> stored;
        Map expectedResult;
        std::optional<Map> expectedFile; // nothing: the file is not rewritten
        std::optional<QByteArray> expectedStored;
    };
    const Case cases[] = {
        { "plain secret, empty keychain", { { u"PCO_APP_ID"_s, u"app"_s }, { u"PCO_SECRET"_s, u"  s3cret \n"_s } },
            std::nullopt, { { u"PCO_APP_ID"_s, u"app"_s }, { u"PCO_SECRET"_s, u"s3cret"_s } },
            Map { { u"PCO_APP_ID"_s, u"app"_s } }, QByteArray("s3cret") },
        { "plain secret while the keychain holds another", { { u"PCO_SECRET"_s, u"from-file"_s } },
            QByteArray("from-keychain"), { { u"PCO_SECRET"_s, u"from-keychain"_s } }, Map {},
            QByteArray("from-keychain") },
        { "blank secret, empty keychain", { { u"PCO_APP_ID"_s, u"app"_s }, { u"PCO_SECRET"_s, u"  "_s } }, std::nullopt,
            { { u"PCO_APP_ID"_s, u"app"_s } }, Map { { u"PCO_APP_ID"_s, u"app"_s } }, std::nullopt },
        { "blank secret while the keychain holds one", { { u"PCO_SECRET"_s, u" "_s } }, QByteArray("kept"),
            { { u"PCO_SECRET"_s, u"kept"_s } }, std::nullopt, QByteArray("kept") },
        { "no secret in the file", { { u"PCO_APP_ID"_s, u" app "_s }, { u"OTHER"_s, u"x"_s } }, QByteArray("kept"),
            // Members that are not secrets come back exactly as the file holds them.
            { { u"OTHER"_s, u"x"_s }, { u"PCO_APP_ID"_s, u" app "_s }, { u"PCO_SECRET"_s, u"kept"_s } }, std::nullopt,
            QByteArray("kept") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store remembers what it read during a run, so without this a case could be answered
        // with the secret of the case before it.
        restart();
        keychain->items.clear();
        if (c.stored) {
            keychain->items.insert({ service, account }, *c.stored);
        }
        writeJson(c.file);
        // Taken as raw bytes, so that a rewrite which changes only the formatting is noticed as
        // well.
        const QByteArray before = readRaw();

        EXPECT_EQ(UserConfigStore::load(), c.expectedResult);
        if (c.expectedFile) {
            EXPECT_EQ(fileMap(), *c.expectedFile);
        } else {
            EXPECT_EQ(readRaw(), before);
        }
        EXPECT_EQ(keychainSecret(), c.expectedStored);
    }
}

TEST_F(UserConfigStoreTest, LoadFailsWithoutTouchingTheFileWhenTheKeychainRefusesTheSecret)
{
    writeJson({ { u"PCO_SECRET"_s, u"plain"_s } });
    const QByteArray before = readRaw();
    keychain->writeFailure = KeychainResult::failed(1, u"refused"_s);
    try {
        (void)UserConfigStore::load();
        // Reached only if load does not throw. FAIL returns from the test, so the file check at
        // the end is skipped.
        FAIL() << "load must fail";
    } catch (const UserConfigStore::StoreError& error) {
        EXPECT_EQ(error.errorCase(), UserConfigStore::StoreError::Case::secureStorageUnavailable);
        // A refused write gives the message for this secret followed by the text about session
        // storage, joined by a space.
        EXPECT_EQ(error.localizedDescription(),
            u"Corvalune could not access secure storage for your Planning Center secret. Unlock keyring access "
            u"and try again. Corvalune could not access secure session storage on this computer. Close older "
            u"Corvalune builds, remove stale Corvalune keyring items, relaunch, and sign in again."_s);
    }
    EXPECT_EQ(readRaw(), before);
}

TEST_F(UserConfigStoreTest, SecureStorageMessages)
{
    EXPECT_EQ(UserConfigStore::secureStorageMessage(u"PCO_SECRET"_s),
        u"Corvalune could not access secure storage for your Planning Center secret. Unlock keyring access and "
        u"try again."_s);
    // A key without wording of its own gets the general message, which does not reveal the key's
    // name.
    EXPECT_EQ(UserConfigStore::secureStorageMessage(u"OTHER"_s),
        u"Corvalune could not access secure storage for a protected credential."_s);
}

TEST_F(UserConfigStoreTest, SaveKeepsTheSecretOutOfTheFile)
{
    writeJson({ { u"OTHER"_s, u"kept"_s }, { u"PCO_APP_ID"_s, u"old"_s } });
    // Both values are trimmed on the way in: "  app-id " is stored as "app-id" and " secret\n" as
    // "secret". OTHER is not named here and must survive the merge.
    UserConfigStore::save({ { u"PCO_APP_ID"_s, u"  app-id "_s }, { u"PCO_SECRET"_s, u" secret\n"_s } });
    EXPECT_EQ(keychainSecret(), QByteArray("secret"));
    EXPECT_EQ(fileMap(), (Map { { u"OTHER"_s, u"kept"_s }, { u"PCO_APP_ID"_s, u"app-id"_s } }));
    const QByteArray raw = readRaw();
    EXPECT_FALSE(raw.contains("PCO_SECRET"));
    // Searches for the value with its closing quote, as JSON would write it, to catch the secret
    // under some other member name.
    EXPECT_FALSE(raw.contains("secret\""));
    // indexOf gives -1 for an absent name, which could satisfy this comparison, but the fileMap
    // check above already covers the presence of both members.
    EXPECT_LT(raw.indexOf("OTHER"), raw.indexOf("PCO_APP_ID")) << "members in sorted order";
    EXPECT_EQ(UserConfigStore::load(),
        (Map { { u"OTHER"_s, u"kept"_s }, { u"PCO_APP_ID"_s, u"app-id"_s }, { u"PCO_SECRET"_s, u"secret"_s } }));

    // Saving only the application identifier leaves the secret and the other members alone.
    UserConfigStore::save({ { u"PCO_APP_ID"_s, u"new-id"_s } });
    EXPECT_EQ(keychainSecret(), QByteArray("secret"));
    EXPECT_EQ(fileMap(), (Map { { u"OTHER"_s, u"kept"_s }, { u"PCO_APP_ID"_s, u"new-id"_s } }));

    // Clearing the credentials removes the member and deletes the stored secret.
    UserConfigStore::save({ { u"PCO_APP_ID"_s, QString() }, { u"PCO_SECRET"_s, u" "_s } });
    // A null string and a blank one both mean "clear", in the file as well as in the keychain.
    EXPECT_EQ(keychainSecret(), std::nullopt);
    EXPECT_EQ(fileMap(), (Map { { u"OTHER"_s, u"kept"_s } }));
    EXPECT_EQ(UserConfigStore::load(), (Map { { u"OTHER"_s, u"kept"_s } }));
}

TEST_F(UserConfigStoreTest, ClearingAnAbsentSecretDeletesNothing)
{
    UserConfigStore::save({ { u"PCO_SECRET"_s, QString() } });
    // Counting the calls matters here, because the keychain would look the same after a needless
    // delete.
    EXPECT_EQ(keychain->removals, 0);
    EXPECT_EQ(fileMap(), Map {});
}

TEST_F(UserConfigStoreTest, AKeychainRefusalStopsTheSaveBeforeTheFile)
{
    writeJson({ { u"PCO_APP_ID"_s, u"old"_s } });
    const QByteArray before = readRaw();
    keychain->writeFailure = KeychainResult::failed(1, u"refused"_s);
    // The keychain is written first. Its refusal therefore also holds back the new application
    // identifier, although that value has nothing to do with the secret.
    EXPECT_THROW(UserConfigStore::save({ { u"PCO_APP_ID"_s, u"new"_s }, { u"PCO_SECRET"_s, u"s"_s } }),
        UserConfigStore::StoreError);
    EXPECT_EQ(readRaw(), before);

    // Once the keychain store is blocked, every save with a secret fails the same way.
    EXPECT_THROW(UserConfigStore::save({ { u"PCO_SECRET"_s, u"again"_s } }), UserConfigStore::StoreError);
}

TEST_F(UserConfigStoreTest, APlainSecretStaysInTheFileUntilTheKeychainHoldsIt)
{
    // A load whose move into the keychain was refused leaves the secret in the file; neither a
    // second load of the run (answered from memory) nor a save that does not name the secret may
    // then drop it, or it is gone at the next launch.
    writeJson({ { u"PCO_APP_ID"_s, u"app"_s }, { u"PCO_SECRET"_s, u"plain"_s } });
    keychain->writeFailure = KeychainResult::failed(1, u"refused"_s);
    EXPECT_THROW((void)UserConfigStore::load(), UserConfigStore::StoreError);

    // The same call that threw a moment ago now succeeds, because the secret read from the file
    // was remembered.
    EXPECT_EQ(UserConfigStore::load().value(u"PCO_SECRET"_s), u"plain"_s);
    EXPECT_EQ(fileMap().value(u"PCO_SECRET"_s), u"plain"_s);
    UserConfigStore::save({ { u"PCO_APP_ID"_s, u"new-id"_s } });
    EXPECT_EQ(fileMap(), (Map { { u"PCO_APP_ID"_s, u"new-id"_s }, { u"PCO_SECRET"_s, u"plain"_s } }));
    EXPECT_EQ(keychainSecret(), std::nullopt);

    // The next launch, with a working keychain, moves it at last.
    restart();
    // The test does not clear writeFailure itself, yet this load needs its keychain write to
    // succeed before the member may leave the file.
    EXPECT_EQ(UserConfigStore::load().value(u"PCO_SECRET"_s), u"plain"_s);
    EXPECT_EQ(keychainSecret(), QByteArray("plain"));
    EXPECT_EQ(fileMap(), (Map { { u"PCO_APP_ID"_s, u"new-id"_s } }));
}

TEST_F(UserConfigStoreTest, ClearingTheSecretDeletesItOrFails)
{
    struct Case {
        const char* name;
        // Runs once the item and the file are in place, just before the save.
        std::function<void(FakeKeychainBackend&)> prepare;
        bool fails;
    };
    const Case cases[] = {
        { "the read finds the item", [](FakeKeychainBackend&) {}, false },
        { "the read fails", [](FakeKeychainBackend& k) { k.readFailure = KeychainResult::failed(1, u"locked"_s); },
            true },
        { "storage was blocked earlier in the run",
            [](FakeKeychainBackend& k) {
                // The read that fails is for a different account. It blocks the store for the run,
                // so clearing the Planning Center secret must fail too.
                k.readFailure = KeychainResult::failed(1, u"locked"_s);
                (void)KeychainStore::load(u"Corvalune.authSession"_s);
            },
            true },
        { "the delete fails", [](FakeKeychainBackend& k) { k.removeFailure = KeychainResult::failed(1, u"no"_s); },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lifts a block left by the previous case. The item is then seeded again, since a
        // successful case deletes it.
        restart();
        keychain->items = { { { service, account }, QByteArray("secret") } };
        writeJson({ { u"PCO_APP_ID"_s, u"app"_s } });
        c.prepare(*keychain);
        const QByteArray before = readRaw();
        try {
            UserConfigStore::save({ { u"PCO_APP_ID"_s, QString() }, { u"PCO_SECRET"_s, QString() } });
            // Reached only when save did not throw, so a case marked as failing is reported here.
            EXPECT_FALSE(c.fails) << "a clearing that cannot be confirmed must fail";
            EXPECT_EQ(keychainSecret(), std::nullopt);
            EXPECT_EQ(fileMap(), Map {});
        } catch (const UserConfigStore::StoreError& error) {
            EXPECT_TRUE(c.fails);
            EXPECT_EQ(error.errorCase(), UserConfigStore::StoreError::Case::secureStorageUnavailable);
            // A failed clearing carries just the message for the secret, without the session
            // storage text that follows a refused write.
            EXPECT_EQ(error.localizedDescription(), UserConfigStore::secureStorageMessage(u"PCO_SECRET"_s));
            // The save also asked to clear PCO_APP_ID, so unchanged bytes show that the file was
            // not reached.
            EXPECT_EQ(readRaw(), before);
        }
    }
}

TEST_F(UserConfigStoreTest, FolderAndFileArePrivate)
{
    UserConfigStore::save({ { u"PCO_APP_ID"_s, u"app"_s } });
    // Qt's permission flags take one hex digit each for owner, user, group and other, so 0x7777
    // keeps all twelve. The expected value is 0x7700: full access for the owner, who is also the
    // current user, and none for the rest.
    EXPECT_EQ(QFileInfo(home.filePath(u".corvalune"_s)).permissions() & 0x7777,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits: a regular file's
    // 0100600 becomes 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // An existing folder and file that were too open are made private at the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(home.filePath(u".corvalune"_s)).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    UserConfigStore::save({ { u"PCO_APP_ID"_s, u"app2"_s } });
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath(u".corvalune"_s)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Hidden entries are listed too, so a leftover whose name starts with a dot would also show
    // up.
    EXPECT_EQ(QDir(home.filePath(u".corvalune"_s)).entryList(QDir::Files | QDir::Hidden),
        QStringList { u"user_config.json"_s })
        << "no temporary file is left behind";
}

TEST_F(UserConfigStoreTest, FileIsCreatedPrivateEvenUnderAPermissiveUmask)
{
    // With a umask of 0 a file created with the usual 0666 would keep that mode, so 0600 has to
    // come from the store. The mask belongs to the whole process and is put back before the
    // assertions, which may return early.
    const mode_t previous = ::umask(0);
    UserConfigStore::save({ { u"PCO_APP_ID"_s, u"app"_s } });
    ::umask(previous);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(UserConfigStoreTest, MissingOrEmptyFileReadsAsEmpty)
{
    EXPECT_EQ(UserConfigStore::load(), Map {});
    EXPECT_FALSE(QFile::exists(path())) << "loading nothing writes nothing";
    // Zero bytes are not valid JSON, yet the store must treat them as an empty configuration and
    // not as a broken file.
    writeRaw(QByteArray());
    EXPECT_EQ(UserConfigStore::load(), Map {});
}

TEST_F(UserConfigStoreTest, FilesThatAreNotAJsonObjectFailBothWays)
{
    struct Case {
        QByteArray content;
        // True for well-formed JSON whose root is not an object, which gives a StoreError. False
        // for text that does not parse, which gives a FileError.
        bool invalidJSON;
    };
    for (const auto& c : { Case { "[\"PCO_APP_ID\"]", true }, Case { "{\"PCO_APP_ID\": ", false } }) {
        SCOPED_TRACE(c.content.constData());
        writeRaw(c.content);
        for (const auto& attempt : std::initializer_list<std::function<void()>> { [] { (void)UserConfigStore::load(); },
                 [] {
                     UserConfigStore::save({ { u"PCO_APP_ID"_s, u"x"_s } });
                 } }) {
            try {
                attempt();
                // Unlike FAIL, this records the failure without returning, so the remaining
                // attempts still run.
                ADD_FAILURE() << "must fail";
            } catch (const UserConfigStore::StoreError& error) {
                EXPECT_TRUE(c.invalidJSON);
                EXPECT_EQ(error.errorCase(), UserConfigStore::StoreError::Case::invalidJSON);
                EXPECT_EQ(error.localizedDescription(), u"The existing Corvalune config file is not valid JSON."_s);
            } catch (const UserConfigStore::FileError& error) {
                EXPECT_FALSE(c.invalidJSON);
                EXPECT_FALSE(error.localizedDescription().isEmpty());
            }
            // Checked after the save as well: a file that cannot be understood must not be
            // overwritten.
            EXPECT_EQ(readRaw(), c.content);
        }
    }
}

} // namespace
