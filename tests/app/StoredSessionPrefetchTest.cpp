#include "app/StoredSessionPrefetch.h"

#include "account/AuthClient.h"
#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

class StoredSessionPrefetchTest : public ::testing::Test {
protected:
    const std::thread::id interfaceThread = std::this_thread::get_id();
    std::shared_ptr<cvl::test::FakeKeychainBackend> backend;
    std::optional<KeychainStore::TestScope> keychain;
    std::optional<AuthClient::StoredSessionTestScope> stored;
    int readsOnTheInterfaceThread = 0;

    // A new run over a keyring in which an earlier run left `session` and a Planning Center
    // secret (or nothing).
    void startOver(const std::optional<StoredAuthSession>& session)
    {
        stored.reset();
        keychain.reset();
        backend = std::make_shared<cvl::test::FakeKeychainBackend>();
        if (session) {
            backend->items.insert({ u"test-service"_s, KeychainStore::authSessionAccount() },
                QJsonDocument(session->toJson()).toJson(QJsonDocument::Compact));
            backend->items.insert({ u"test-service"_s, KeychainStore::pcoSecretAccount() }, "pco-secret");
        }
        readsOnTheInterfaceThread = 0;
        backend->duringRead = [this](const QString&, const QString&) {
            readsOnTheInterfaceThread += std::this_thread::get_id() == interfaceThread ? 1 : 0;
        };
        keychain.emplace(backend, u"com.corvaluneapp.Corvalune"_s, u"test-service"_s);
        stored.emplace();
    }
};

} // namespace

// The keyring is asked off the interface thread, and the app state's own reads as the first screen
// is chosen are answered from what those reads found: a stored sign-in and none alike.
TEST_F(StoredSessionPrefetchTest, TheKeyringIsReadBesideTheInterfaceThreadAndOnlyThere)
{
    const StoredAuthSession session { .accessToken = u"access"_s,
        .refreshToken = u"refresh"_s,
        .userID = u"user-1"_s,
        .email = u"lead@example.org"_s,
        .displayName = u"Lead"_s };
    for (const bool signedIn : { true, false }) {
        SCOPED_TRACE(signedIn ? "a stored sign-in" : "none stored");
        startOver(signedIn ? std::optional(session) : std::nullopt);

        StoredSessionPrefetch prefetch;
        prefetch.finish();
        const int readsBeside = backend->reads;
        EXPECT_GE(readsBeside, 1);

        const std::optional<StoredAuthSession> read = AuthClient::loadStoredSession();
        EXPECT_EQ(backend->reads, readsBeside) << "the keyring was asked again";
        EXPECT_EQ(readsOnTheInterfaceThread, 0);
        ASSERT_EQ(read.has_value(), signedIn);
        if (signedIn) {
            EXPECT_EQ(read->userID, u"user-1"_s);
            EXPECT_EQ(read->refreshToken, std::optional(u"refresh"_s));
            // A secret found is kept by the store.
            EXPECT_EQ(KeychainStore::load(KeychainStore::pcoSecretAccount()), std::optional(u"pco-secret"_s));
            EXPECT_EQ(backend->reads, readsBeside);
            EXPECT_EQ(readsOnTheInterfaceThread, 0);
        }
    }
}
