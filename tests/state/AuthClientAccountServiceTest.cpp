// The app state's account seam over the real sign-in client, against the stand-in service.
#include "StandinServer.h"
#include "common/TestSupport.h"

#include "state/AuthClientAccountService.h"
#include "state/CorvaluneAppState.h"

#include "account/AuthClient.h"
#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::test::runTask;

namespace {

class AuthClientAccountServiceTest : public ::testing::Test {
protected:
    AuthClientAccountServiceTest()
    {
        // Has to come before any AuthClient is built from these defaults: a client built from an
        // unconfigured store throws, as a test below shows.
        server.configure(defaults);
        keychain.emplace(std::make_shared<cvl::test::FakeKeychainBackend>(), u"corvalune.test"_s, u"corvalune.test"_s);
        stored.emplace();
    }
    ~AuthClientAccountServiceTest() override
    {
        // The scopes are taken down in the reverse order of their creation, the stored session
        // before the keychain, and while the server is still there.
        stored.reset();
        keychain.reset();
    }

    // Each call makes a new service, but all of them share the fixture's defaults and clock and so
    // reach the same server.
    std::shared_ptr<AuthClientAccountService> service()
    {
        return std::make_shared<AuthClientAccountService>(defaults, AuthClient::Seams { &clock, {} });
    }

    // Signs in with an AuthClient directly, not through the service under test. The session is
    // just returned; a test that needs it stored saves it itself.
    StoredAuthSession signInDemo()
    {
        AuthClient client(defaults, AuthClient::Seams { &clock, {} });
        return runTask(client.signInWithPassword(u"demo@corvalune.test"_s, u"corvalune-demo"_s));
    }

    // Runs a task that is expected to fail and returns its AccountError. When the task succeeds or
    // throws another standard exception, the test is marked as failed and a placeholder comes
    // back, so the caller can go on comparing. ADD_FAILURE is used because FAIL returns from a
    // void function only.
    template <typename T> AccountError accountErrorOf(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const AccountError& error) {
            return error;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "not an AccountError: " << other.what();
            return AccountError(u"<other>"_s);
        }
        ADD_FAILURE() << "no error";
        return AccountError(u"<none>"_s);
    }

    cvl::test::StandinServer server;
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    std::optional<KeychainStore::TestScope> keychain;
    std::optional<AuthClient::StoredSessionTestScope> stored;
};

TEST_F(AuthClientAccountServiceTest, RefreshesSyncsAndRevokesThroughTheService)
{
    const StoredAuthSession session = signInDemo();
    const auto client = service()->makeClient();

    const StoredAuthSession refreshed = runTask(client->refreshSession(session));
    EXPECT_EQ(refreshed.userID, session.userID);
    // A refresh must bring a new refresh token, so the later calls use the refreshed session and
    // not the first one.
    EXPECT_NE(refreshed.refreshToken, session.refreshToken);
    EXPECT_EQ(runTask(client->syncAccount(refreshed)).email, u"demo@corvalune.test"_s);

    runTask(client->signOut(refreshed.accessToken));
    // Once revoked, the service refuses the session, in the sign-in client's words.
    const AccountError revoked = accountErrorOf(client->syncAccount(refreshed));
    // The error arrives as an AccountError, but its domain still names the client's own error
    // type, so the origin survives the conversion.
    EXPECT_EQ(revoked.domain(), u"AuthClientError"_s);
    EXPECT_FALSE(revoked.localizedDescription().isEmpty());
}

TEST_F(AuthClientAccountServiceTest, ARecoveryLinkFromTheServiceBecomesARecoveryOutcome)
{
    AuthClient client(defaults, AuthClient::Seams { &clock, {} });
    runTask(client.sendPasswordReset(u"demo@corvalune.test"_s, std::nullopt));
    const auto token = server.standin().lastEmailLinkToken("demo@corvalune.test");
    // Stops the test here, since the token is dereferenced below.
    ASSERT_TRUE(token.has_value());

    const EmailLinkOutcome outcome
        = runTask(service()->makeClient()->completeEmailLink(QString::fromStdString(*token), u"recovery"_s));
    // The link type "recovery" decides the kind of outcome. The outcome also carries a session for
    // the address that asked for the reset.
    EXPECT_EQ(outcome.kind, EmailLinkOutcome::Kind::passwordRecovery);
    EXPECT_EQ(outcome.session.email, u"demo@corvalune.test"_s);
}

TEST_F(AuthClientAccountServiceTest, ASpentLinkSaysSoAndOffersANewOne)
{
    AuthClient client(defaults, AuthClient::Seams { &clock, {} });
    runTask(client.sendPasswordReset(u"demo@corvalune.test"_s, std::nullopt));
    const QString recovery = QString::fromStdString(*server.standin().lastEmailLinkToken("demo@corvalune.test"));
    // Declared before the state, so the folder with the history file is removed after the state is
    // gone.
    QTemporaryDir history;
    CorvaluneAppStateEnvironment environment;
    environment.defaults = &defaults;
    environment.account = service();
    environment.clock = &clock;
    environment.historyFilePath = history.filePath(u"history.json"_s);
    CorvaluneAppState state(8765, true, std::nullopt, false, environment);

    struct Row {
        const char* name;
        QString url;
        AccountSession::AuthScreenMode mode;
        QString notice;
    };
    // The first URL names its type, so the state knows it was a password reset. The second carries
    // just an error in its fragment, with no type to go by, so the sign-in form is expected, with
    // a notice that mentions both ways on.
    const Row rows[] = {
        // A reset link opens the reset form, to send a new one.
        { "expired reset link", u"corvalune://auth/callback?token_hash="_s + recovery + u"&type=recovery"_s,
            AccountSession::AuthScreenMode::forgotPassword,
            u"This password reset link has expired or was already used. Send yourself a new one below."_s },
        { "service's expired-link redirect",
            u"corvalune://auth/callback#error=access_denied&error_code=otp_expired"
            u"&error_description=Email+link+is+invalid+or+has+expired"_s,
            AccountSession::AuthScreenMode::signIn,
            u"This link has expired or was already used. Sign in, or use “Forgot your password?” to get a new link."_s },
    };
    // Switched on after the reset was requested, so the token is issued normally and then refused
    // when the link is opened.
    cvl::standin::SigninScenarios expired;
    expired.expiredLink = true;
    server.standin().setScenarios(expired);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // True means that the URL was recognised and dealt with, not that the link worked. Both
        // rows go through the same state, so the second must replace the mode and notice left by
        // the first.
        EXPECT_TRUE(runTask(state.account().handleIncomingURL(QUrl(row.url))));
        EXPECT_EQ(state.account().authScreenMode(), row.mode);
        EXPECT_EQ(state.account().authNotice(), row.notice);
        EXPECT_FALSE(state.account().signedInUserID().has_value());
    }
}

TEST_F(AuthClientAccountServiceTest, AMissingConfigurationIsAnAccountErrorInTheClientsWords)
{
    // A separate store that the server never configured, unlike the fixture's own.
    cvl::UserDefaults unconfigured { QString() };
    AuthClientAccountService service(unconfigured);
    std::optional<QString> clientWords;
    // The expected text is taken from the client's own exception instead of a literal, so the test
    // holds when the wording changes.
    try {
        AuthClient client(unconfigured);
    } catch (const AuthClientError& error) {
        clientWords = error.errorDescription();
    }
    ASSERT_TRUE(clientWords.has_value());
    try {
        // The error must come from makeClient itself, not from a later call on a client that was
        // handed out anyway.
        service.makeClient();
        FAIL() << "no error";
    } catch (const AccountError& error) {
        EXPECT_EQ(error.localizedDescription(), *clientWords);
    }
}

TEST_F(AuthClientAccountServiceTest, TheAppStateRestoresAndSignsOutTheStoredSession)
{
    const StoredAuthSession session = signInDemo();
    // Must happen before the state is built, because the constructor is asked to restore a
    // session.
    AuthClient::saveStoredSession(session);
    QTemporaryDir history;
    CorvaluneAppStateEnvironment environment;
    environment.defaults = &defaults;
    environment.account = service();
    environment.clock = &clock;
    environment.historyFilePath = history.filePath(u"history.json"_s);
    CorvaluneAppState state(8765, true, std::nullopt, false, environment);

    // The restore needs a round trip to the server, so the email appears some time after
    // construction.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return state.account().signedInEmail() == u"demo@corvalune.test"_s; }));
    state.account().signOut(std::nullopt);
    // The stored session must be gone as soon as signOut returns, without waiting for the server.
    // The request that revokes it is awaited separately below.
    EXPECT_FALSE(AuthClient::loadStoredSession().has_value());
    // Looks for a request to the logout path among those the server has received; its answer is
    // not examined.
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        for (const auto& request : server.standin().requests()) {
            if (request.path == "/auth/v1/logout") {
                return true;
            }
        }
        return false;
    }));
}

} // namespace
