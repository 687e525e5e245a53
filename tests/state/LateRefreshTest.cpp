// A session refresh that an engine request started must not outlive the sign-in it refreshed:
// the stand-in sign-in service holds the refresh's last reply while the user signs out, or while
// another user signs in, and the next launch (a new app state over the same keyring) must show
// what the user did, not the refreshed session.
#include "StandinServer.h"
#include "common/LoopbackHttpServer.h"
#include "common/TrustThisProcessAsEngine.h"
#include "common/TestSupport.h"

#include "state/AuthClientAccountService.h"
#include "state/CorvaluneAppState.h"

#include "account/AuthClient.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/AuthClientEngineAccess.h"
#include "engine/client/TypedEngineClient.h"
#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <httplib.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;
using cvl::test::runTask;
using cvl::test::spinUntil;

namespace {

constexpr const char* otherEmail = "other@corvalune.test";
constexpr const char* otherPassword = "other-password";

// The stand-in engine on a free loopback port; it asks the sign-in service about bearers.
class EngineServer {
public:
    explicit EngineServer(const cvl::test::StandinServer& signin, const QString& dataDir)
    {
        auto context = std::make_shared<cvl::standin::EngineStandinContext>();
        context->executableDir = dataDir.toStdString();
        context->environment = { { "CORVALUNE_SUPABASE_URL", signin.baseURL().toStdString() },
            { "CORVALUNE_SUPABASE_ANON_KEY", cvl::standin::SigninStandinOptions {}.apiKey } };
        cvl::standin::registerEngineApi(m_http.server(), context);
        m_http.start();
    }
    [[nodiscard]] int port() const { return m_http.port(); }
    [[nodiscard]] std::shared_ptr<EnginePeerPolicy> peers() const { return m_ours.peers; }
    // The engine refuses the next authenticated request's bearer.
    bool refuseNextBearer()
    {
        httplib::Client http("127.0.0.1", m_http.port());
        return static_cast<bool>(http.Post("/__standin/scenario", R"({"auth_fail_once": true})", "application/json"));
    }

private:
    cvl::test::LoopbackHttpServer m_http;
    // This process serves the engine's routes.
    cvl::test::PeersTrustingThisProcess m_ours;
};

class LateRefreshTest : public ::testing::Test {
protected:
    LateRefreshTest()
    {
        server.configure(defaults);
        server.standin().addUser(otherEmail, otherPassword, "Other User");
        keychain.emplace(std::make_shared<cvl::test::FakeKeychainBackend>(), u"corvalune.test"_s, u"corvalune.test"_s);
        stored.emplace();
    }
    ~LateRefreshTest() override
    {
        server.standin().releaseHeldReplies();
        stored.reset();
        keychain.reset();
    }

    StoredAuthSession signInAs(const char* email, const char* password)
    {
        AuthClient client(defaults, AuthClient::Seams { &clock, {} });
        return runTask(client.signInWithPassword(QString::fromUtf8(email), QString::fromUtf8(password)));
    }

    // `restore`: check the stored session with the service at once, as a launch does. Off, the
    // only account request in flight is the one the test holds.
    std::unique_ptr<CorvaluneAppState> launch(bool restore)
    {
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &defaults;
        environment.account = std::make_shared<AuthClientAccountService>(defaults, AuthClient::Seams { &clock, {} });
        environment.clock = &clock;
        environment.historyFilePath = history.filePath(u"history.json"_s);
        return std::make_unique<CorvaluneAppState>(8765, restore, std::nullopt, false, environment);
    }

    // A new run: nothing in memory, the keyring as the last run left it.
    std::unique_ptr<CorvaluneAppState> relaunch()
    {
        stored.reset();
        stored.emplace();
        return launch(true);
    }

    cvl::test::StandinServer server;
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    QTemporaryDir history;
    QTemporaryDir engineData;
    std::optional<KeychainStore::TestScope> keychain;
    std::optional<AuthClient::StoredSessionTestScope> stored;
};

TEST_F(LateRefreshTest, ARefreshThatEndsAfterTheSignInChangedIsDropped)
{
    enum class Change { signOut, otherUserSignsIn };
    for (const Change change : { Change::signOut, Change::otherUserSignsIn }) {
        SCOPED_TRACE(change == Change::signOut ? "sign-out" : "another user signs in");
        AuthClient::clearStoredSession();
        AuthClient::saveStoredSession(signInAs(cvl::standin::SigninStandin::demoEmail, "corvalune-demo"));
        std::unique_ptr<CorvaluneAppState> state = launch(false);

        EngineServer engine(server, engineData.path());
        ASSERT_TRUE(engine.refuseNextBearer());
        // The refresh ends by reading the profile with the new tokens: the service has rotated
        // the refresh token, the client has not heard yet.
        server.standin().holdNextReply("/api/profile");
        TypedEngineClient client(engine.port(), std::make_shared<AuthClientEngineAccess>(defaults), engine.peers());
        auto request = client.fetchServiceTypes();
        ASSERT_TRUE(spinUntil([&] { return server.standin().heldReplyCount() == 1; }));

        std::optional<StoredAuthSession> other;
        if (change == Change::signOut) {
            state->account().signOut(std::nullopt);
        } else {
            other = signInAs(otherEmail, otherPassword);
            runTask(state->account().completeSignIn(*other, std::nullopt));
        }
        server.standin().releaseHeldReplies();
        if (change == Change::signOut) {
            EXPECT_THROW(runTask(std::move(request)), TypedEngineClient::ClientError);
        } else {
            // A read is asked once more, for the user signed in now.
            EXPECT_NO_THROW(runTask(std::move(request)));
        }

        const std::optional<StoredAuthSession> now = AuthClient::loadStoredSession();
        std::unique_ptr<CorvaluneAppState> next = relaunch();
        const std::optional<StoredAuthSession> atLaunch = AuthClient::loadStoredSession();
        if (change == Change::signOut) {
            EXPECT_FALSE(now.has_value());
            EXPECT_FALSE(atLaunch.has_value());
            EXPECT_FALSE(next->account().signedInEmail().has_value());
        } else {
            ASSERT_TRUE(now.has_value());
            EXPECT_EQ(now->userID, other->userID);
            EXPECT_EQ(now->accessToken, other->accessToken);
            ASSERT_TRUE(atLaunch.has_value());
            EXPECT_EQ(atLaunch->accessToken, other->accessToken);
            EXPECT_TRUE(spinUntil([&] { return next->account().signedInEmail() == QString::fromUtf8(otherEmail); }));
            EXPECT_EQ(state->account().signedInEmail(), QString::fromUtf8(otherEmail));
        }
    }
}

} // namespace
