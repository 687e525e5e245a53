// The engine client with the real sign-in client behind it: a user signed in at the stand-in
// sign-in service reaches the stand-in engine, whose bearer check asks that service, and a token
// the engine refuses is refreshed there once.

#include "EngineTestServer.h"

#include "account/AuthClient.h"
#include "common/TestSupport.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/AuthClientEngineAccess.h"
#include "engine/client/TypedEngineClient.h"
#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"
#include "signin-standin/service/SigninStandin.h"
#include "support/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using cvl::test::EngineTestServer;

namespace {

class SignedInEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        keychain.emplace(std::make_shared<cvl::test::FakeKeychainBackend>(), u"CorvaluneEngineClientTest"_s,
            u"CorvaluneEngineClientTest"_s);
        stored.emplace();

        signin.registerRoutes(signinServer.server());
        signinServer.start();
        const QString signinBase = u"http://127.0.0.1:%1"_s.arg(signinServer.port());
        defaults.setString(u"CORVALUNE_API_BASE"_s, signinBase + u"/api"_s);
        defaults.setString(u"CORVALUNE_ACCOUNT_BASE"_s, signinBase + u"/api"_s);
        defaults.setString(u"CORVALUNE_SUPABASE_URL"_s, signinBase);
        defaults.setString(
            u"CORVALUNE_SUPABASE_ANON_KEY"_s, QString::fromStdString(cvl::standin::SigninStandinOptions {}.apiKey));

        // The engine gets the sign-in settings through its environment, as the host passes them.
        auto context = std::make_shared<cvl::standin::EngineStandinContext>();
        context->executableDir = dataDir.path().toStdString();
        context->environment = { { "CORVALUNE_SUPABASE_URL", signinBase.toStdString() },
            { "CORVALUNE_SUPABASE_ANON_KEY", cvl::standin::SigninStandinOptions {}.apiKey } };
        cvl::standin::registerEngineApi(engineServer.server(), context);
        engineServer.start();
    }

    void TearDown() override
    {
        engineServer.stop();
        signinServer.stop();
        signin.shutdown();
        stored.reset();
        keychain.reset();
    }

    StoredAuthSession signIn()
    {
        AuthClient client(defaults);
        StoredAuthSession session = cvl::test::runTask(
            client.signInWithPassword(QString::fromUtf8(cvl::standin::SigninStandin::demoEmail), u"corvalune-demo"_s));
        AuthClient::saveStoredSession(session);
        return session;
    }

    std::optional<KeychainStore::TestScope> keychain;
    std::optional<AuthClient::StoredSessionTestScope> stored;
    cvl::UserDefaults defaults { QString() };
    QTemporaryDir dataDir;
    cvl::standin::SigninStandin signin;
    EngineTestServer signinServer;
    EngineTestServer engineServer;
};

} // namespace

TEST_F(SignedInEngine, TheSignedInUserReachesTheEngineAndARefusedTokenIsRefreshedOnce)
{
    const StoredAuthSession first = signIn();
    TypedEngineClient client(engineServer.port(), std::make_shared<AuthClientEngineAccess>(defaults), engineServer.peers());
    EXPECT_FALSE(cvl::test::runTask(client.fetchServiceTypes()).empty());

    // The engine refuses the next request once; the client refreshes at the sign-in service, keeps
    // the new session and repeats the request with its token.
    httplib::Client http("127.0.0.1", engineServer.port());
    ASSERT_TRUE(http.Post("/__standin/scenario", R"({"auth_fail_once": true})", "application/json"));
    EXPECT_FALSE(cvl::test::runTask(client.fetchServiceTypes()).empty());
    const std::optional<StoredAuthSession> refreshed = AuthClient::loadStoredSession();
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_NE(refreshed->accessToken, first.accessToken);
    EXPECT_NE(refreshed->refreshToken, first.refreshToken);

    // Signed out: the engine refuses, and there is nothing to refresh.
    AuthClient::clearStoredSession();
    EXPECT_THROW(cvl::test::runTask(client.fetchServiceTypes()), TypedEngineClient::ClientError);
}

TEST_F(SignedInEngine, NoSignInConfigurationMeansNoRefresh)
{
    AuthClient::saveStoredSession(StoredAuthSession { u"stale"_s, u"r"_s, u"u"_s, u"u@example.com"_s, std::nullopt });
    cvl::UserDefaults empty { QString() };
    AuthClientEngineAccess access(empty);
    EXPECT_THROW(
        cvl::test::runTask(access.refreshSession(*access.loadStoredSession())), EngineAccessConfigurationUnavailable);
}
