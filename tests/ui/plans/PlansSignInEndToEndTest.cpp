// The plans screen signed in for real: the sign-in client against the stand-in sign-in service,
// the engine client against the stand-in engine, which checks every bearer at that service. The
// engine refuses the first user's bearer, and the refresh that follows is held at the service
// while the user signs out, or signs out and another user signs in. A late answer for the first
// sign-in must never end the sign-in of whoever is signed in by then.

#include "StandinServer.h"
#include "common/LoopbackHttpServer.h"
#include "common/TrustThisProcessAsEngine.h"
#include "common/TestSupport.h"

#include "ui/plans/ServiceView.h"

#include "account/AuthClient.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/AuthClientEngineAccess.h"
#include "engine/client/EngineAccessAuthorizing.h"
#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"
#include "state/AuthClientAccountService.h"
#include "state/CorvaluneAppState.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <httplib.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::test::runTask;
using cvl::test::spinUntil;

namespace {

constexpr const char* otherEmail = "other@corvalune.test";
constexpr const char* otherPassword = "other-password";

class PlansSignInEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        signin.configure(defaults);
        signin.standin().addUser(otherEmail, otherPassword, "Other User");
        keychain.emplace(std::make_shared<cvl::test::FakeKeychainBackend>(), u"corvalune.test"_s, u"corvalune.test"_s);
        stored.emplace();

        // The engine asks the sign-in service about every bearer, as the helper does when the
        // host hands it the sign-in settings.
        auto context = std::make_shared<cvl::standin::EngineStandinContext>();
        context->executableDir = engineData.path().toStdString();
        context->environment = { { "CORVALUNE_SUPABASE_URL", signin.baseURL().toStdString() },
            { "CORVALUNE_SUPABASE_ANON_KEY", cvl::standin::SigninStandinOptions {}.apiKey } };
        cvl::standin::registerEngineApi(engine.server(), context);
        engine.start();
    }

    void TearDown() override
    {
        signin.standin().releaseHeldReplies();
        engine.stop();
        stored.reset();
        keychain.reset();
    }

    StoredAuthSession signInAs(const char* email, const char* password)
    {
        AuthClient client(defaults, AuthClient::Seams { &clock, {} });
        return runTask(client.signInWithPassword(QString::fromUtf8(email), QString::fromUtf8(password)));
    }

    std::unique_ptr<CorvaluneAppState> launch()
    {
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &defaults;
        environment.account = std::make_shared<AuthClientAccountService>(defaults, AuthClient::Seams { &clock, {} });
        environment.clock = &clock;
        environment.historyFilePath = history.filePath(u"history.json"_s);
        return std::make_unique<CorvaluneAppState>(engine.port(), false, std::nullopt, false, environment);
    }

    std::unique_ptr<ServiceView> makeScreen(CorvaluneAppState& state)
    {
        ServiceViewEnvironment environment;
        environment.clock = &clock;
        environment.capture = [](AnalyticsEvent, const AnalyticsProperties&) {};
        environment.defaults = &defaults;
        environment.isPCOConfigured = [] { return true; };
        environment.hasPCOCredentials = [] { return true; };
        auto screen = std::make_unique<ServiceView>(std::move(environment));
        screen->setEngineConnections(&connections);
        screen->setAppState(&state);
        return screen;
    }

    // The engine refuses the next authenticated request's bearer.
    bool refuseNextBearer()
    {
        httplib::Client http("127.0.0.1", engine.port());
        return static_cast<bool>(http.Post("/__standin/scenario", R"({"auth_fail_once": true})", "application/json"));
    }

    cvl::test::StandinServer signin;
    cvl::test::LoopbackHttpServer engine;
    // The engine's routes are served by this process; the screens reach it as the app's would.
    cvl::test::PeersTrustingThisProcess ours;
    cvl::UserDefaults defaults { QString() };
    EngineConnections connections { ours.peers, std::make_shared<AuthClientEngineAccess>(defaults) };
    cvl::VirtualClock clock;
    QTemporaryDir history;
    QTemporaryDir engineData;
    std::optional<KeychainStore::TestScope> keychain;
    std::optional<AuthClient::StoredSessionTestScope> stored;
};

TEST_F(PlansSignInEndToEnd, ALateRefusalOfAnEarlierSignInNeverEndsTheCurrentOne)
{
    enum class Change { anotherUserSignsIn, signOut };
    for (const Change change : { Change::anotherUserSignsIn, Change::signOut }) {
        SCOPED_TRACE(change == Change::signOut ? "the user signs out" : "another user signs in");
        AuthClient::clearStoredSession();
        std::unique_ptr<CorvaluneAppState> state = launch();
        runTask(state->account().completeSignIn(signInAs(cvl::standin::SigninStandin::demoEmail, "corvalune-demo"), std::nullopt));
        ASSERT_EQ(state->account().signedInEmail(), QString::fromUtf8(cvl::standin::SigninStandin::demoEmail));
        const std::optional<StoredAuthSession> first = AuthClient::loadStoredSession();
        ASSERT_TRUE(first.has_value());

        // The engine refuses the first user's bearer; the refresh that follows reaches the service,
        // which rotates the refresh token and holds its last reply (the profile read with the new
        // tokens).
        ASSERT_TRUE(refuseNextBearer());
        signin.standin().holdNextReply("/api/profile");
        std::unique_ptr<ServiceView> screen = makeScreen(*state);
        auto load = screen->loadServiceTypes(true);
        ASSERT_TRUE(spinUntil([&] { return signin.standin().heldReplyCount() == 1; }));

        // Meanwhile the user signs out in the settings, and perhaps another user signs in.
        state->account().signOut(std::nullopt);
        std::optional<StoredAuthSession> second;
        if (change == Change::anotherUserSignsIn) {
            second = signInAs(otherEmail, otherPassword);
            runTask(state->account().completeSignIn(*second, std::nullopt));
            ASSERT_EQ(state->navigation().currentScreen(), Screen::service());
        }

        signin.standin().releaseHeldReplies();
        runTask(std::move(load));

        const std::optional<StoredAuthSession> now = AuthClient::loadStoredSession();
        EXPECT_FALSE(state->account().authNotice().has_value()) << state->account().authNotice()->toStdString();
        EXPECT_FALSE(screen->errorMessage().has_value()) << screen->errorMessage()->toStdString();
        EXPECT_FALSE(screen->isLoadingServiceTypes());
        if (change == Change::anotherUserSignsIn) {
            // Still signed in, and the screen's load was asked again for the new user.
            ASSERT_TRUE(now.has_value());
            EXPECT_EQ(now->userID, second->userID);
            EXPECT_EQ(state->account().signedInEmail(), QString::fromUtf8(otherEmail));
            EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
            EXPECT_FALSE(state->planningCenter().serviceTypes().isEmpty());
            // The new user's plans follow, as the first type was selected.
            EXPECT_TRUE(spinUntil([&] { return !state->planningCenter().plans().isEmpty() && !screen->isLoadingPlans(); }));
        } else {
            // Signed out by the user's own hand: no word of an expired session.
            EXPECT_FALSE(now.has_value());
            EXPECT_FALSE(state->account().signedInEmail().has_value());
            EXPECT_EQ(state->navigation().currentScreen(), Screen::connect());
        }
    }
}

} // namespace
