// Password sign-in, account creation, recovery and e-mail links against the stand-in service.
#include "AccountTestSupport.h"

#include "services/L10n.h"
#include "support/json/DecodingError.h"

using namespace Qt::Literals::StringLiterals;
using cvl::standin::SigninErrorShape;
using cvl::standin::SigninScenarios;
using cvl::test::authErrorOf;
using cvl::test::jsonOf;
using cvl::test::runTask;
using Case = AuthClientError::Case;

namespace {

class PasswordFlowsTest : public cvl::test::SigninServiceTest { };

TEST_F(PasswordFlowsTest, SignInSendsTheNormalisedAddressAndBuildsTheSessionFromUserAndProfile)
{
    const StoredAuthSession session
        = runTask(client()->signInWithPassword(u"  Demo@Corvalune.TEST \n"_s, u"corvalune-demo"_s));

    EXPECT_EQ(session.email, u"demo@corvalune.test"_s);
    EXPECT_EQ(session.displayName, u"Demo User"_s);
    EXPECT_FALSE(session.accessToken.isEmpty());
    EXPECT_EQ(session.accessToken.count(u'.'), 2);
    ASSERT_TRUE(session.refreshToken);
    EXPECT_FALSE(session.userID.isEmpty());

    const auto token = requestsTo("/auth/v1/token");
    ASSERT_EQ(token.size(), 1U);
    EXPECT_EQ(token[0].method, "POST");
    EXPECT_EQ(token[0].query, "grant_type=password");
    EXPECT_EQ(token[0].header("apikey"), "corvalune-standin-anon-key");
    EXPECT_EQ(token[0].header("content-type"), "application/json");
    EXPECT_EQ(token[0].header("accept"), "application/json");
    EXPECT_FALSE(token[0].header("authorization"));
    const QJsonObject body = jsonOf(token[0].body);
    EXPECT_EQ(body.value(u"email"_s).toString(), u"demo@corvalune.test"_s);
    EXPECT_EQ(body.value(u"password"_s).toString(), u"corvalune-demo"_s);

    // The session is assembled from the current user and the profile; nothing is written.
    EXPECT_EQ(requestsTo("/auth/v1/user").size(), 1U);
    ASSERT_EQ(requestsTo("/api/profile").size(), 1U);
    EXPECT_EQ(requestsTo("/api/profile")[0].method, "GET");
}

TEST_F(PasswordFlowsTest, SignInFailuresKeepAWrongPasswordApartFromEverythingElse)
{
    standin().addUser("waiting@corvalune.test", "secret-1", "Waiting Person", false);
    struct Row {
        const char* name;
        SigninScenarios scenarios;
        QString email;
        QString password;
        AuthClientError expected;
    };
    SigninScenarios legacy;
    legacy.errorShape = SigninErrorShape::legacy;
    SigninScenarios html;
    html.html502 = true;
    SigninScenarios plain;
    plain.plainText500 = true;
    SigninScenarios throttled;
    throttled.requestRateLimit = true;
    SigninScenarios huge;
    huge.hugeBodies = true;
    const Row rows[] = {
        { "current shape, wrong password", {}, u"demo@corvalune.test"_s, u"nope"_s,
            AuthClientError(Case::wrongPassword) },
        { "legacy shape, wrong password", legacy, u"demo@corvalune.test"_s, u"nope"_s,
            AuthClientError(Case::wrongPassword) },
        { "unknown address", {}, u"nobody@corvalune.test"_s, u"nope"_s, AuthClientError(Case::wrongPassword) },
        { "unconfirmed address", {}, u"waiting@corvalune.test"_s, u"secret-1"_s, AuthClientError(Case::signupNotReady) },
        { "legacy unconfirmed", legacy, u"waiting@corvalune.test"_s, u"secret-1"_s,
            AuthClientError(Case::signupNotReady) },
        // An outage is not a wrong password: people would retype and reset it for nothing.
        { "HTML 502 page", html, u"demo@corvalune.test"_s, u"corvalune-demo"_s,
            AuthClientError(Case::serviceUnavailable) },
        { "plain-text 500", plain, u"demo@corvalune.test"_s, u"nope"_s, AuthClientError(Case::serviceUnavailable) },
        { "request rate limit", throttled, u"demo@corvalune.test"_s, u"nope"_s,
            AuthClientError(Case::requestRateLimited) },
        // A password of blanks is sent as it is (and is wrong here).
        { "blank password", {}, u"demo@corvalune.test"_s, u"   "_s, AuthClientError(Case::wrongPassword) },
        // Nothing is sent for these two.
        { "no at sign", {}, u"demo.corvalune.test"_s, u"x"_s, AuthClientError(Case::invalidEmail) },
        { "empty password", {}, u"demo@corvalune.test"_s, QString(), AuthClientError(Case::missingPassword) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        standin().setScenarios(row.scenarios);
        standin().clearRequests();
        EXPECT_EQ(authErrorOf(client()->signInWithPassword(row.email, row.password)), row.expected);
        const bool sent = row.expected.kind() != Case::invalidEmail && row.expected.kind() != Case::missingPassword;
        EXPECT_EQ(standin().requestCount("/auth/v1/token"), sent ? 1U : 0U);
        if (row.name == std::string("blank password")) {
            EXPECT_EQ(jsonOf(requestsTo("/auth/v1/token").at(0).body).value(u"password"_s).toString(), u"   "_s);
        }
    }

    // A public key the service does not know: an unknown refusal, with the service's words as detail.
    defaults.setString(u"CORVALUNE_SUPABASE_ANON_KEY"_s, u"someone-else"_s);
    standin().setScenarios({});
    EXPECT_EQ(authErrorOf(client()->signInWithPassword(u"demo@corvalune.test"_s, u"corvalune-demo"_s)),
        AuthClientError::supabase(L10n::format(u"auth.error.service_refused"_s, u"Invalid API key"_s)));
}

TEST_F(PasswordFlowsTest, SignInWithAnUnreadableSuccessIsTheJsonError)
{
    setScenarios([](SigninScenarios& s) { s.hugeBodies = true; });
    EXPECT_THROW(
        runTask(client()->signInWithPassword(u"demo@corvalune.test"_s, u"corvalune-demo"_s)), cvl::json::DecodingError);
}

TEST_F(PasswordFlowsTest, SignUpWithAutoConfirmSignsInAndWritesTheRequestedName)
{
    const StoredAuthSession session
        = runTask(client()->signUp(u" New.Person@Corvalune.test "_s, u"secret-1"_s, u"  New Person "_s, std::nullopt));

    EXPECT_EQ(session.email, u"new.person@corvalune.test"_s);
    EXPECT_EQ(session.displayName, u"New Person"_s);
    EXPECT_EQ(standin().profileFullName("new.person@corvalune.test"), "New Person");

    const auto signup = requestsTo("/auth/v1/signup");
    ASSERT_EQ(signup.size(), 1U);
    EXPECT_EQ(signup[0].query, "redirect_to=corvalune%3A%2F%2Fauth%2Fcallback");
    const QJsonObject body = jsonOf(signup[0].body);
    EXPECT_EQ(body.value(u"email"_s).toString(), u"new.person@corvalune.test"_s);
    EXPECT_EQ(body.value(u"data"_s).toObject().value(u"full_name"_s).toString(), u"New Person"_s);
}

TEST_F(PasswordFlowsTest, SignUpWithoutASessionTellsAnExistingAccountFromAWaitingOne)
{
    SigninScenarios confirmOff;
    confirmOff.autoConfirmOff = true;
    SigninScenarios hidden;
    hidden.existingUserEmptyIdentities = true;
    SigninScenarios rateLimited = confirmOff;
    rateLimited.emailRateLimit = true;
    SigninScenarios legacyRateLimited = rateLimited;
    legacyRateLimited.errorShape = SigninErrorShape::legacy;
    SigninScenarios notAllowed;
    notAllowed.emailNotAuthorized = true;
    SigninScenarios disabled;
    disabled.signupDisabled = true;
    SigninScenarios html;
    html.html502 = true;
    struct Row {
        const char* name;
        SigninScenarios scenarios;
        QString email;
        AuthClientError expected;
    };
    const Row rows[] = {
        // Confirmation on: the reply is the new user itself, at the top level.
        { "new address, confirmation on", confirmOff, u"fresh@corvalune.test"_s,
            AuthClientError(Case::signupNotReady) },
        { "known address, confirmation on", confirmOff, u"demo@corvalune.test"_s,
            AuthClientError(Case::existingAccount) },
        { "known address, empty identities", hidden, u"demo@corvalune.test"_s, AuthClientError(Case::existingAccount) },
        { "known address, auto-confirm", {}, u"demo@corvalune.test"_s, AuthClientError(Case::existingAccount) },
        { "rate limit", rateLimited, u"other@corvalune.test"_s, AuthClientError(Case::emailDeliveryUnavailable) },
        { "legacy rate limit", legacyRateLimited, u"other2@corvalune.test"_s,
            AuthClientError(Case::emailDeliveryUnavailable) },
        { "weak password", {}, u"weak@corvalune.test"_s, AuthClientError(Case::weakPassword) },
        { "address not allowed", notAllowed, u"other3@corvalune.test"_s, AuthClientError(Case::emailNotAllowed) },
        { "sign-up switched off", disabled, u"other4@corvalune.test"_s, AuthClientError(Case::signupDisabled) },
        { "HTML 502 page", html, u"other5@corvalune.test"_s, AuthClientError(Case::serviceUnavailable) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        standin().setScenarios(row.scenarios);
        const QString password = row.name == std::string("weak password") ? u"abc"_s : u"secret-1"_s;
        EXPECT_EQ(authErrorOf(client()->signUp(row.email, password, u"Someone"_s, std::nullopt)), row.expected);
    }
}

TEST_F(PasswordFlowsTest, FormsCheckTheirInputBeforeSendingAnything)
{
    struct Row {
        const char* name;
        std::function<QCoro::Task<>(const AuthClient&)> call;
        Case expected;
    };
    const auto signUp = [](QString email, QString password, QString name) {
        return [=](const AuthClient& c) -> QCoro::Task<> {
            auto step = c.signUp(email, password, name, std::nullopt);
            co_await std::move(step);
        };
    };
    const Row rows[] = {
        { "sign-up without a full stop", signUp(u"a@b"_s, u"secret-1"_s, u"A"_s), Case::invalidEmail },
        { "sign-up with a blank name", signUp(u"a@b.test"_s, u"secret-1"_s, u"  \n"_s), Case::invalidFullName },
        { "sign-up without a password", signUp(u"a@b.test"_s, QString(), u"A"_s), Case::missingPassword },
        { "recovery without a full stop",
            [](const AuthClient& c) { return c.sendPasswordReset(u"a@b"_s, std::nullopt); }, Case::invalidEmail },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = client();
        EXPECT_EQ(authErrorOf(row.call(*c)).kind(), row.expected);
    }
    EXPECT_TRUE(standin().requests().empty());
}

TEST_F(PasswordFlowsTest, RecoveryAnswers)
{
    runTask(client()->sendPasswordReset(u" Demo@Corvalune.test"_s, u"https://example.test/reset?x=1"_s));
    const auto recover = requestsTo("/auth/v1/recover");
    ASSERT_EQ(recover.size(), 1U);
    EXPECT_EQ(recover[0].query, "redirect_to=https%3A%2F%2Fexample.test%2Freset%3Fx%3D1");
    EXPECT_EQ(jsonOf(recover[0].body).value(u"email"_s).toString(), u"demo@corvalune.test"_s);
    EXPECT_TRUE(standin().lastEmailLinkToken("demo@corvalune.test"));

    setScenarios([](SigninScenarios& s) { s.emptyBodies = true; });
    EXPECT_NO_THROW(runTask(client()->sendPasswordReset(u"demo@corvalune.test"_s, std::nullopt)));

    setScenarios([](SigninScenarios& s) {
        s = {};
        s.emailRateLimit = true;
    });
    EXPECT_EQ(authErrorOf(client()->sendPasswordReset(u"demo@corvalune.test"_s, std::nullopt)).kind(),
        Case::emailDeliveryUnavailable);

    setScenarios([](SigninScenarios& s) {
        s = {};
        s.html502 = true;
    });
    EXPECT_EQ(authErrorOf(client()->sendPasswordReset(u"demo@corvalune.test"_s, std::nullopt)).kind(),
        Case::serviceUnavailable);

    setScenarios([](SigninScenarios& s) {
        s = {};
        s.emailNotAuthorized = true;
    });
    EXPECT_EQ(authErrorOf(client()->sendPasswordReset(u"demo@corvalune.test"_s, std::nullopt)).kind(),
        Case::emailNotAllowed);
}

TEST_F(PasswordFlowsTest, EmailLinksSignInOrStartAPasswordRecovery)
{
    setScenarios([](SigninScenarios& s) { s.autoConfirmOff = true; });
    EXPECT_EQ(authErrorOf(client()->signUp(u"linked@corvalune.test"_s, u"secret-1"_s, u"Linked Person"_s, std::nullopt))
                  .kind(),
        Case::signupNotReady);
    const QString signupHash = QString::fromStdString(*standin().lastEmailLinkToken("linked@corvalune.test"));

    // An absent type is sent as "email", which a sign-up link answers to.
    const AuthClient::EmailLinkResult signedIn = runTask(client()->completeEmailLink(signupHash, std::nullopt));
    EXPECT_EQ(signedIn.kind, AuthClient::EmailLinkResult::Kind::signedIn);
    EXPECT_EQ(signedIn.session.email, u"linked@corvalune.test"_s);
    EXPECT_EQ(signedIn.session.displayName, u"Linked Person"_s);
    const auto verify = requestsTo("/auth/v1/verify");
    ASSERT_EQ(verify.size(), 1U);
    EXPECT_EQ(jsonOf(verify[0].body).value(u"type"_s).toString(), u"email"_s);
    EXPECT_EQ(jsonOf(verify[0].body).value(u"token_hash"_s).toString(), signupHash);
    EXPECT_EQ(verify[0].header("content-type"), "application/json");
    EXPECT_FALSE(verify[0].header("authorization"));

    // A link works once; a spent one says so, not that the account is waiting.
    EXPECT_EQ(authErrorOf(client()->completeEmailLink(signupHash, u"signup"_s)).kind(), Case::linkExpired);

    runTask(client()->sendPasswordReset(u"linked@corvalune.test"_s, std::nullopt));
    const QString recoveryHash = QString::fromStdString(*standin().lastEmailLinkToken("linked@corvalune.test"));
    const AuthClient::EmailLinkResult recovery = runTask(client()->completeEmailLink(recoveryHash, u"  Recovery\n"_s));
    EXPECT_EQ(recovery,
        AuthClient::EmailLinkResult::passwordRecovery(
            recovery.session, L10n::string(u"auth.password_reset.choose_new"_s)));
    EXPECT_EQ(recovery.session.email, u"linked@corvalune.test"_s);

    // An expired link says so in both error shapes.
    runTask(client()->sendPasswordReset(u"linked@corvalune.test"_s, std::nullopt));
    const QString expiredHash = QString::fromStdString(*standin().lastEmailLinkToken("linked@corvalune.test"));
    for (const SigninErrorShape shape : { SigninErrorShape::current, SigninErrorShape::legacy }) {
        setScenarios([shape](SigninScenarios& s) {
            s.expiredLink = true;
            s.errorShape = shape;
        });
        EXPECT_EQ(authErrorOf(client()->completeEmailLink(expiredHash, u"recovery"_s)).kind(), Case::linkExpired);
    }
}

TEST_F(PasswordFlowsTest, TransportFailuresOfTheFormsAreTheUnreachableText)
{
    defaults.setString(u"CORVALUNE_SUPABASE_URL"_s, u"http://127.0.0.1:"_s + QString::number(cvl::test::closedPort()));
    const AuthClientError unreachable = AuthClientError::backend(L10n::string(u"auth.error.supabase_unreachable"_s));
    EXPECT_EQ(authErrorOf(client()->signInWithPassword(u"demo@corvalune.test"_s, u"x"_s)), unreachable);
    EXPECT_EQ(
        authErrorOf(client()->signUp(u"demo@corvalune.test"_s, u"secret-1"_s, u"A"_s, std::nullopt)), unreachable);
    EXPECT_EQ(authErrorOf(client()->sendPasswordReset(u"demo@corvalune.test"_s, std::nullopt)), unreachable);
    // The common request has a fixed text of its own.
    EXPECT_EQ(authErrorOf(client()->completeEmailLink(u"hash"_s, std::nullopt)),
        AuthClientError::supabase(u"Corvalune could not reach Supabase Auth."_s));
}

TEST_F(PasswordFlowsTest, ASlowReplyEndsAtTheSixtySecondTimeOut)
{
    setScenarios([](SigninScenarios& s) { s.slowReplies = true; });
    bool finished = false;
    std::optional<AuthClientError> error;
    auto run = [](std::unique_ptr<AuthClient> c, bool& done, std::optional<AuthClientError>& failure) -> QCoro::Task<> {
        try {
            auto step = c->signInWithPassword(u"demo@corvalune.test"_s, u"corvalune-demo"_s);
            co_await std::move(step);
        } catch (const AuthClientError& e) {
            failure = e;
        }
        done = true;
    };
    auto task = run(client(), finished, error);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return standin().requestCount("/auth/v1/token") == 1; }));

    clock.advance(std::chrono::seconds(59));
    cvl::test::spinUntil([] { return false; }, 50);
    EXPECT_FALSE(finished);

    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return finished; }));
    EXPECT_EQ(error,
        AuthClientError::backend(
            u"Corvalune cannot reach the sign-in service. Check your internet connection and try again."_s));
}

} // namespace
