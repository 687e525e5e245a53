// Refresh, password update, sign-out, the current user, the account profile and session assembly
// against the stand-in service.
#include "AccountTestSupport.h"

#include "services/L10n.h"
#include "support/json/DecodingError.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;
using cvl::standin::SigninErrorShape;
using cvl::standin::SigninScenarios;
using cvl::test::authErrorOf;
using cvl::test::jsonOf;
using cvl::test::runTask;
using Case = AuthClientError::Case;

namespace {

class SessionFlowsTest : public cvl::test::SigninServiceTest {
protected:
    const AuthClientError sessionEnded
        = AuthClientError::supabase(L10n::string(u"auth.error.session_expired_sign_in"_s));
};

TEST_F(SessionFlowsTest, RefreshRotatesTheTokenAndTheOldOneIsRefused)
{
    StoredAuthSession session = signInDemo();
    session.refreshToken = u"  "_s + *session.refreshToken + u"\n"_s;
    standin().clearRequests();

    const StoredAuthSession refreshed = runTask(client()->refreshSession(session));
    EXPECT_NE(refreshed.accessToken, session.accessToken);
    ASSERT_TRUE(refreshed.refreshToken);
    EXPECT_NE(*refreshed.refreshToken, session.refreshToken->trimmed());
    EXPECT_EQ(refreshed.userID, session.userID);
    EXPECT_EQ(refreshed.displayName, u"Demo User"_s);

    const auto token = requestsTo("/auth/v1/token");
    ASSERT_EQ(token.size(), 1U);
    EXPECT_EQ(token[0].query, "grant_type=refresh_token");
    EXPECT_FALSE(token[0].header("authorization"));
    EXPECT_EQ(jsonOf(token[0].body).value(u"refresh_token"_s).toString(), session.refreshToken->trimmed());

    // The rotated-away token is refused: the session has ended, in our words in both shapes.
    for (const SigninErrorShape shape : { SigninErrorShape::current, SigninErrorShape::legacy }) {
        setScenarios([shape](SigninScenarios& s) { s.errorShape = shape; });
        EXPECT_EQ(authErrorOf(client()->refreshSession(session)), AuthClientError(Case::sessionEnded));
    }
}

TEST_F(SessionFlowsTest, RefreshWithoutARefreshTokenSendsNothing)
{
    StoredAuthSession session = signInDemo();
    standin().clearRequests();
    for (const std::optional<QString>& token :
        { std::optional<QString>(), std::optional<QString>(u""_s), std::optional<QString>(u" \t\n"_s) }) {
        session.refreshToken = token;
        EXPECT_EQ(authErrorOf(client()->refreshSession(session)), sessionEnded);
    }
    EXPECT_TRUE(standin().requests().empty());
}

TEST_F(SessionFlowsTest, ConcurrentRefreshesShareOneRequest)
{
    const StoredAuthSession session = signInDemo();
    standin().clearRequests();

    // Two engine requests find the token rejected at once, each with a client of its own.
    std::optional<StoredAuthSession> first;
    std::optional<StoredAuthSession> second;
    auto refresh
        = [](StoredAuthSession s, std::optional<StoredAuthSession>& out, cvl::UserDefaults& defaults) -> QCoro::Task<> {
        AuthClient c(defaults);
        auto step = c.refreshSession(s);
        out = co_await std::move(step);
    };
    auto a = refresh(session, first, defaults);
    auto b = refresh(session, second, defaults);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return first && second; }));

    EXPECT_EQ(standin().requestCount("/auth/v1/token"), 1U);
    EXPECT_EQ(*first, *second);
    // The shared outcome is a working session.
    EXPECT_NO_THROW(runTask(client()->fetchCurrentUser(first->accessToken)));

    // Once that flight has landed, a new refresh is a new request.
    runTask(client()->refreshSession(*first));
    EXPECT_EQ(standin().requestCount("/auth/v1/token"), 2U);
}

TEST_F(SessionFlowsTest, ConcurrentRefreshesShareAFailureToo)
{
    StoredAuthSession session = signInDemo();
    session.refreshToken = u"never-issued"_s;
    standin().clearRequests();
    std::vector<AuthClientError> errors;
    auto refresh
        = [](StoredAuthSession s, std::vector<AuthClientError>& out, cvl::UserDefaults& defaults) -> QCoro::Task<> {
        try {
            AuthClient c(defaults);
            auto step = c.refreshSession(s);
            co_await std::move(step);
        } catch (const AuthClientError& error) {
            out.push_back(error);
        }
    };
    auto a = refresh(session, errors, defaults);
    auto b = refresh(session, errors, defaults);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_EQ(errors[0], AuthClientError(Case::sessionEnded));
    EXPECT_EQ(standin().requestCount("/auth/v1/token"), 1U);
}

TEST_F(SessionFlowsTest, RefreshNeverWritesTheProfileAndKeepsANameChangedElsewhere)
{
    StoredAuthSession session = signInDemo();
    // Renamed on another device since this session was made.
    standin().setProfile("demo@corvalune.test", true, "Renamed Elsewhere");
    standin().clearRequests();

    const StoredAuthSession refreshed = runTask(client()->refreshSession(session));
    EXPECT_EQ(refreshed.displayName, u"Renamed Elsewhere"_s);
    EXPECT_EQ(standin().profileFullName("demo@corvalune.test"), "Renamed Elsewhere");
    for (const auto& request : requestsTo("/api/profile")) {
        EXPECT_EQ(request.method, "GET");
    }

    // With no name anywhere on the service, the session's old name is the last resort.
    standin().setProfile("demo@corvalune.test", false, std::nullopt);
    const std::string plainId = standin().addUser("plain@corvalune.test", "secret-1", "");
    StoredAuthSession plain = runTask(client()->signInWithPassword(u"plain@corvalune.test"_s, u"secret-1"_s));
    EXPECT_EQ(plain.displayName, u"Plain"_s);
    plain.displayName = u"Chosen Name"_s;
    EXPECT_EQ(runTask(client()->refreshSession(plain)).displayName, u"Chosen Name"_s);
    EXPECT_EQ(runTask(client()->syncAccount(plain)).displayName, u"Chosen Name"_s);
    EXPECT_EQ(standin().profileFullName("plain@corvalune.test"), std::nullopt);
}

TEST_F(SessionFlowsTest, PasswordUpdateKeepsTheTokensItWasGiven)
{
    const StoredAuthSession session = signInDemo();
    standin().clearRequests();
    const StoredAuthSession updated = runTask(client()->updatePassword(u"a new secret"_s, session));
    EXPECT_EQ(updated.accessToken, session.accessToken);
    EXPECT_EQ(updated.refreshToken, session.refreshToken);
    const auto put = requestsTo("/auth/v1/user");
    ASSERT_FALSE(put.empty());
    EXPECT_EQ(put[0].method, "PUT");
    EXPECT_EQ(put[0].header("authorization"), "Bearer " + session.accessToken.toStdString());
    EXPECT_EQ(jsonOf(put[0].body).value(u"password"_s).toString(), u"a new secret"_s);
    EXPECT_NO_THROW(runTask(client()->signInWithPassword(u"demo@corvalune.test"_s, u"a new secret"_s)));

    EXPECT_EQ(authErrorOf(client()->updatePassword(QString(), session)).kind(), Case::missingPassword);
    // A reply without content is an empty object to the common request.
    setScenarios([](SigninScenarios& s) { s.emptyBodies = true; });
    EXPECT_EQ(runTask(client()->updatePassword(u"third secret"_s, session)).accessToken, session.accessToken);
    setScenarios([](SigninScenarios& s) { s.emptyBodies = false; });
    EXPECT_EQ(authErrorOf(client()->updatePassword(u"third secret"_s, session)), AuthClientError(Case::samePassword));
}

TEST_F(SessionFlowsTest, SignOutRevokesEverySessionOfTheUser)
{
    const StoredAuthSession here = signInDemo();
    const StoredAuthSession elsewhere = signInDemo();
    standin().clearRequests();

    runTask(client()->signOut(here.accessToken));
    const auto logout = requestsTo("/auth/v1/logout");
    ASSERT_EQ(logout.size(), 1U);
    EXPECT_EQ(logout[0].query, "scope=global");
    EXPECT_EQ(logout[0].header("authorization"), "Bearer " + here.accessToken.toStdString());
    EXPECT_FALSE(logout[0].header("content-type"));
    EXPECT_TRUE(logout[0].body.empty());

    // A revoked token comes back as 403 session_not_found: the session has ended.
    EXPECT_EQ(authErrorOf(client()->fetchCurrentUser(elsewhere.accessToken)), sessionEnded);
    EXPECT_EQ(authErrorOf(client()->refreshSession(elsewhere)), AuthClientError(Case::sessionEnded));

    // Signing out of a session the service has ended already (403) is what the user asked for;
    // so is a token it does not know at all (401). An empty token is still sent as a bearer.
    EXPECT_NO_THROW(runTask(client()->signOut(elsewhere.accessToken)));
    EXPECT_NO_THROW(runTask(client()->signOut(QString())));
    EXPECT_EQ(requestsTo("/auth/v1/logout").back().header("authorization").value_or("<none>").substr(0, 6), "Bearer");

    // An outage is not a success, and not a failed sign-in either.
    const StoredAuthSession later = signInDemo();
    setScenarios([](SigninScenarios& s) { s.plainText500 = true; });
    EXPECT_EQ(authErrorOf(client()->signOut(later.accessToken)), AuthClientError(Case::serviceUnavailable));
}

TEST_F(SessionFlowsTest, TokensTheServiceNoLongerAcceptsEndTheSession)
{
    const StoredAuthSession session = signInDemo();
    standin().expireAccessTokens();
    EXPECT_EQ(authErrorOf(client()->fetchCurrentUser(session.accessToken)), sessionEnded);
    EXPECT_EQ(authErrorOf(client()->updatePassword(u"another one"_s, session)), sessionEnded);
    EXPECT_EQ(authErrorOf(client()->fetchCurrentUser(u"not-a-token"_s)), sessionEnded);
    // Without a token there was no session to end: the service's words stand, as the detail.
    EXPECT_EQ(authErrorOf(client()->fetchCurrentUser(QString())),
        AuthClientError::supabase(
            L10n::format(u"auth.error.service_refused"_s, u"This endpoint requires a Bearer token"_s)));
}

TEST_F(SessionFlowsTest, CurrentUserAndProfile)
{
    const StoredAuthSession session = signInDemo();
    const AuthClient::CurrentUser user = runTask(client()->fetchCurrentUser(session.accessToken));
    EXPECT_EQ(user.id, session.userID);
    EXPECT_EQ(user.email, u"demo@corvalune.test"_s);
    EXPECT_EQ(user.displayName, u"Demo User"_s);
    EXPECT_EQ(user.providers, QStringList { u"email"_s });

    EXPECT_EQ(runTask(client()->loadProfile(session.accessToken)),
        (AuthClient::AccountProfile { session.userID, u"demo@corvalune.test"_s, u"Demo User"_s }));
    standin().setProfile("demo@corvalune.test", false, std::nullopt);
    EXPECT_EQ(runTask(client()->loadProfile(session.accessToken)), std::nullopt);

    const auto saved = runTask(
        client()->saveProfile(session.accessToken, session.userID, u"demo@corvalune.test"_s, u"  Saved Name "_s));
    EXPECT_EQ(saved.fullName, u"Saved Name"_s);
    EXPECT_EQ(standin().profileFullName("demo@corvalune.test"), "Saved Name");
    const QJsonObject body = jsonOf(requestsTo("/api/profile").back().body);
    EXPECT_EQ(body.keys(), (QStringList { u"email"_s, u"full_name"_s, u"id"_s }));

    // No name is written as JSON null; a 204 gives the profile made of what was sent.
    setScenarios([](SigninScenarios& s) { s.emptyBodies = true; });
    EXPECT_EQ(runTask(client()->saveProfile(session.accessToken, session.userID, u"Demo@corvalune.test"_s, u" "_s)),
        (AuthClient::AccountProfile { session.userID, u"Demo@corvalune.test"_s, std::nullopt }));
    EXPECT_TRUE(jsonOf(requestsTo("/api/profile").back().body).value(u"full_name"_s).isNull());

    // The account interface's own refusals.
    EXPECT_EQ(authErrorOf(client()->saveProfile(session.accessToken, u"someone-else"_s, u"x@y.z"_s, u"X"_s)),
        AuthClientError::backend(u"Forbidden"_s));
    EXPECT_EQ(authErrorOf(client()->loadProfile(u"bogus"_s)), AuthClientError::backend(u"Unauthorized"_s));
}

TEST_F(SessionFlowsTest, SessionAssemblyWritesARequestedNameOnlyWhenItDiffers)
{
    const StoredAuthSession session = signInDemo();
    standin().clearRequests();
    const auto profileWrites = [&] {
        std::size_t writes = 0;
        for (const auto& request : requestsTo("/api/profile")) {
            writes += request.method == "PUT" ? 1 : 0;
        }
        return writes;
    };

    runTask(client()->makeSession(session.accessToken, session.refreshToken, std::nullopt, u" Demo User "_s));
    EXPECT_EQ(profileWrites(), 0U);

    const StoredAuthSession renamed
        = runTask(client()->makeSession(session.accessToken, session.refreshToken, std::nullopt, u"demo user"_s));
    EXPECT_EQ(profileWrites(), 1U);
    EXPECT_EQ(renamed.displayName, u"demo user"_s);

    // No profile yet: the requested name is written.
    standin().setProfile("demo@corvalune.test", false, std::nullopt);
    runTask(client()->makeSession(session.accessToken, std::nullopt, std::nullopt, u"Fresh Name"_s));
    EXPECT_EQ(profileWrites(), 2U);
    EXPECT_EQ(standin().profileFullName("demo@corvalune.test"), "Fresh Name");
}

TEST_F(SessionFlowsTest, SessionAssemblyOutlivesADeadAccountInterface)
{
    const StoredAuthSession session = signInDemo();
    defaults.setString(
        u"CORVALUNE_ACCOUNT_BASE"_s, u"http://127.0.0.1:"_s + QString::number(cvl::test::closedPort()) + u"/api"_s);
    const StoredAuthSession made
        = runTask(client()->makeSession(session.accessToken, u"  "_s, u"ignored@x.test"_s, u"Wanted Name"_s));
    // The service's own name comes before the requested one.
    EXPECT_EQ(made.displayName, u"Demo User"_s);
    EXPECT_EQ(made.email, u"demo@corvalune.test"_s);
    EXPECT_EQ(made.refreshToken, std::nullopt);
    EXPECT_EQ(authErrorOf(client()->loadProfile(session.accessToken)),
        AuthClientError::backend(u"Could not reach the Corvalune account service."_s));
    EXPECT_EQ(authErrorOf(client()->saveProfile(session.accessToken, session.userID, session.email, u"A"_s)),
        AuthClientError::backend(L10n::string(u"auth.error.profile_save_failed"_s)));
}

TEST_F(SessionFlowsTest, UnreadableRepliesOfTheCommonRequestAreTheJsonError)
{
    const StoredAuthSession session = signInDemo();
    // A failed service (a proxy's HTML page) is an outage; an unreadable success stays the JSON error.
    for (const bool html : { true, false }) {
        setScenarios([html](SigninScenarios& s) {
            s.html502 = html;
            s.hugeBodies = !html;
        });
        if (html) {
            EXPECT_EQ(authErrorOf(client()->fetchCurrentUser(session.accessToken)).kind(), Case::serviceUnavailable);
            EXPECT_EQ(authErrorOf(client()->refreshSession(session)).kind(), Case::serviceUnavailable);
        } else {
            EXPECT_THROW(runTask(client()->fetchCurrentUser(session.accessToken)), cvl::json::DecodingError);
            EXPECT_THROW(runTask(client()->refreshSession(session)), cvl::json::DecodingError);
        }
        EXPECT_THROW(runTask(client()->loadProfile(session.accessToken)), cvl::json::DecodingError);
    }
    EXPECT_EQ(AuthClient::describe(std::make_exception_ptr(
                  cvl::json::DecodingError(cvl::json::DecodingError::Kind::dataCorrupted, {}, u"x"_s))),
        L10n::string(u"auth.error.unreadable_response"_s));
}

// A service started again over its state file (as scripts/run does on every run, on the same port or
// another): a returning user's session still holds, one that was signed out stays ended.
TEST(SigninStandinStateFile, AServiceStartedAgainKeepsItsUsersAndSessions)
{
    QTemporaryDir dir;
    cvl::standin::SigninStandinOptions options;
    options.stateFile = dir.filePath(u"signin-state.json"_s).toStdString();
    cvl::VirtualClock clock;
    auto run = [&](auto&& body) {
        cvl::test::StandinServer server(options);
        cvl::UserDefaults defaults { QString() };
        server.configure(defaults);
        AuthClient client(defaults, AuthClient::Seams { &clock, {} });
        body(client, server.standin());
    };
    StoredAuthSession kept;
    StoredAuthSession ended;
    run([&](AuthClient& client, cvl::standin::SigninStandin& standin) {
        standin.addUser("ada@corvalune.test", "first secret", "Ada");
        kept = runTask(client.signInWithPassword(u"demo@corvalune.test"_s, u"corvalune-demo"_s));
        ended = runTask(client.signInWithPassword(u"ada@corvalune.test"_s, u"first secret"_s));
        ended = runTask(client.updatePassword(u"second secret"_s, ended));
    });
    run([&](AuthClient& client, cvl::standin::SigninStandin&) {
        EXPECT_EQ(runTask(client.fetchCurrentUser(kept.accessToken)).id, kept.userID);
        kept = runTask(client.refreshSession(kept));
        runTask(client.signOut(ended.accessToken));
    });
    run([&](AuthClient& client, cvl::standin::SigninStandin&) {
        EXPECT_EQ(runTask(client.refreshSession(kept)).userID, kept.userID) << "the rotated token is the one known";
        EXPECT_EQ(authErrorOf(client.refreshSession(ended)), AuthClientError(Case::sessionEnded));
        EXPECT_EQ(runTask(client.signInWithPassword(u"ada@corvalune.test"_s, u"second secret"_s)).userID, ended.userID);
    });

    // The file holds live tokens: the user's alone. Passwords are not in it.
    QFile file(dir.filePath(u"signin-state.json"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    const QByteArray content = file.readAll();
    EXPECT_FALSE(content.contains("corvalune-demo") || content.contains("second secret"));
}

} // namespace
