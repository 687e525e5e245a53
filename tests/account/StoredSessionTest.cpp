// The stored sign-in session over a scripted keychain.
#include "AccountTestSupport.h"

#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"
#include "support/log/LogCapture.h"

#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;
using cvl::KeychainResult;
using cvl::test::FakeKeychainBackend;

namespace {

const QString service = u"com.corvaluneapp.Corvalune.test"_s;
const QString account = u"Corvalune.authSession"_s;

// Each test works through AuthClient's static calls, with two scopes standing between them and the
// real machine. The backend is shared and outlives both scopes, so its items and its read counter
// carry over a relaunch() while the session held in memory does not.
class StoredSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeKeychainBackend> backend = std::make_shared<FakeKeychainBackend>();
    std::optional<KeychainStore::TestScope> keychain;
    std::optional<AuthClient::StoredSessionTestScope> stored;
    cvl::LogCapture log;

    void SetUp() override
    {
        // The session scope opens inside the keychain scope and is closed before it, here and in
        // TearDown.
        keychain.emplace(backend, service, service);
        stored.emplace();
    }

    void TearDown() override
    {
        stored.reset();
        keychain.reset();
    }

    // Forget what this run knows, as at the next launch.
    void relaunch()
    {
        // Both are closed by hand, inner one first. Calling emplace on the keychain scope straight
        // away would end it while the session scope over it was still open.
        stored.reset();
        keychain.reset();
        keychain.emplace(backend, service, service);
        stored.emplace();
    }

    // Writes raw bytes straight to the backend, past AuthClient, so a test can plant an item that
    // the running session knows nothing of, or one that cannot be decoded.
    void putItem(const QByteArray& data) { backend->items.insert({ service, account }, data); }
    // Empty only when there is no item at all. An item that does not parse gives an empty object
    // instead, so a test for absence is not fooled by bad data.
    [[nodiscard]] std::optional<QJsonObject> item() const
    {
        const auto it = backend->items.constFind({ service, account });
        if (it == backend->items.constEnd()) {
            return std::nullopt;
        }
        return QJsonDocument::fromJson(*it).object();
    }

    static StoredAuthSession session(
        std::optional<QString> refresh = u"refresh-1"_s, std::optional<QString> name = u"Demo User"_s)
    {
        return StoredAuthSession { u"access-1"_s, std::move(refresh), u"user-1"_s, u"demo@corvalune.test"_s,
            std::move(name) };
    }
};

TEST_F(StoredSessionTest, TheKeychainIsReadOncePerRun)
{
    // Finding nothing is remembered too: the item planted next stays unseen for the rest of this
    // run, and the read count stays at 1.
    EXPECT_EQ(AuthClient::loadStoredSession(), std::nullopt);
    putItem(QJsonDocument(session().toJson()).toJson());
    EXPECT_EQ(AuthClient::loadStoredSession(), std::nullopt);
    EXPECT_EQ(backend->reads, 1);

    relaunch();
    EXPECT_EQ(AuthClient::loadStoredSession(), session());
    EXPECT_EQ(AuthClient::loadStoredSession(), session());
    // One read for each of the two runs, as the counter is not reset by relaunch().
    EXPECT_EQ(backend->reads, 2);
    EXPECT_EQ(AuthClient::currentAccessToken(), u"access-1"_s);
}

TEST_F(StoredSessionTest, SavedSessionsAreNormalisedAndServedFromMemory)
{
    // Blank optional fields are dropped rather than stored as empty text, so the item has three
    // keys. Saving also fills the memory copy, which is why the load that follows makes no
    // keychain read.
    AuthClient::saveStoredSession(session(u"  \n"_s, u" "_s));
    const StoredAuthSession expected = session(std::nullopt, std::nullopt);
    EXPECT_EQ(AuthClient::loadStoredSession(), expected);
    EXPECT_EQ(backend->reads, 0);
    ASSERT_TRUE(item());
    EXPECT_EQ(item()->keys(), (QStringList { u"accessToken"_s, u"email"_s, u"userID"_s }));

    // Text with content only loses its outer whitespace. The relaunch makes the load go through
    // the stored item instead of the memory copy.
    AuthClient::saveStoredSession(session(u" refresh-2 "_s, u" Name "_s));
    relaunch();
    EXPECT_EQ(AuthClient::loadStoredSession(), session(u"refresh-2"_s, u"Name"_s));
}

TEST_F(StoredSessionTest, AnUnreadableItemIsDeletedAndLoggedScrubbed)
{
    struct Row {
        const char* name;
        QByteArray data;
    };
    // Three ways to fail: bytes that do not parse, an object lacking a required field, and a field
    // of the wrong type.
    const Row rows[] = {
        { "not JSON", "not json at all" },
        { "missing userID", R"({"accessToken":"a","email":"someone@example.com"})" },
        { "wrong type", R"({"accessToken":1,"userID":"u","email":"e"})" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without a new run, the signed-out result of the previous row would be served from memory
        // and this row's item would never be read.
        relaunch();
        log.clear();
        putItem(row.data);
        EXPECT_EQ(AuthClient::loadStoredSession(), std::nullopt);
        EXPECT_FALSE(item());
        const QStringList lines = log.messages(u"AuthClient"_s);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(u"Stored auth session decode failed"_s)) << lines[0].toStdString();
        // The second row holds this address, so a log line that quoted the item's content would
        // fail here.
        EXPECT_FALSE(lines[0].contains(u"someone@example.com"_s));
        // Signed out for the rest of the run, without asking the keychain again.
        const int reads = backend->reads;
        EXPECT_EQ(AuthClient::loadStoredSession(), std::nullopt);
        EXPECT_EQ(backend->reads, reads);
    }
}

TEST_F(StoredSessionTest, BlockedStorageKeepsTheSessionForTheRun)
{
    // Planted directly, so that an older session is in the keychain before writes begin to fail.
    putItem(QJsonDocument(session(u"old-refresh"_s).toJson()).toJson());
    backend->writeFailure = KeychainResult::failed(-1, u"locked"_s);
    AuthClient::saveStoredSession(session(u"new-refresh"_s));
    EXPECT_TRUE(
        log.messages(u"AuthClient"_s)
            .contains(u"Secure session storage is unavailable; keeping session in memory for this run only."_s));
    EXPECT_EQ(AuthClient::loadStoredSession(), session(u"new-refresh"_s));

    // Blocked for the run: later saves stay in memory too.
    AuthClient::saveStoredSession(session(u"newer-refresh"_s));
    EXPECT_EQ(AuthClient::loadStoredSession(), session(u"newer-refresh"_s));

    // The failed saves left the item untouched, so the next run finds the old session again.
    relaunch();
    EXPECT_EQ(AuthClient::loadStoredSession(), session(u"old-refresh"_s));
}

TEST_F(StoredSessionTest, ClearSignsOutEvenWhenTheKeychainRefusesTheDeletion)
{
    AuthClient::saveStoredSession(session());
    // Set after the save, so there is a stored item whose deletion can be refused. The memory copy
    // has to go regardless, and with it the access token.
    backend->removeFailure = KeychainResult::failed(-1, u"locked"_s);
    AuthClient::clearStoredSession();
    EXPECT_EQ(AuthClient::loadStoredSession(), std::nullopt);
    EXPECT_EQ(AuthClient::currentAccessToken(), std::nullopt);
}

TEST_F(StoredSessionTest, AnUpdateLandsOnlyOnTheSignInItReplaces)
{
    const StoredAuthSession first = session(u"refresh-1"_s);
    StoredAuthSession refreshed = session(u"refresh-2"_s);
    refreshed.accessToken = u"access-2"_s;
    StoredAuthSession otherUser = session(u"refresh-9"_s);
    otherUser.userID = u"user-9"_s;
    otherUser.accessToken = u"access-9"_s;

    struct Row {
        const char* name;
        std::optional<StoredAuthSession> storedNow;
        // What replaceStoredSession should return: true when the store ends up holding the
        // refreshed session, even if another caller put it there.
        bool kept;
        std::optional<StoredAuthSession> after;
    };
    // The last row has the same user and the same access token as `first` and differs only in its
    // refresh token, refresh-7 against refresh-1. That is enough to make it another sign-in, which
    // must not be overwritten. After a sign-out the update must not bring the session back either.
    const Row rows[] = {
        { "still the same sign-in", first, true, refreshed },
        { "another holder of the refresh stored it first", refreshed, true, refreshed },
        { "signed out meanwhile", std::nullopt, false, std::nullopt },
        { "another user signed in meanwhile", otherUser, false, otherUser },
        { "the same user signed in again", session(u"refresh-7"_s), false, session(u"refresh-7"_s) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.storedNow) {
            AuthClient::saveStoredSession(*row.storedNow);
        } else {
            AuthClient::clearStoredSession();
        }
        EXPECT_EQ(AuthClient::replaceStoredSession(first, refreshed), row.kept);
        // Reads the outcome from the keychain item, so a result kept only in memory would not
        // pass.
        relaunch();
        EXPECT_EQ(AuthClient::loadStoredSession(), row.after);
    }
}

} // namespace
