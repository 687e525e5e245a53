// Google sign-in: the callback rules, the web-session seam, the system-browser session, and the
// whole flow against the stand-in service.
#include "AccountTestSupport.h"

#include "account/SystemBrowserWebAuthenticationSession.h"
#include "support/log/LogCapture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;
using cvl::standin::SigninScenarios;
using cvl::test::authErrorOf;
using cvl::test::runTask;
using Case = AuthClientError::Case;

namespace {

const QString state = u"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"_s;

TEST(GoogleCallback, ValidationTable)
{
    using Payload = AuthClient::CallbackPayload;
    struct Row {
        QString url;
        std::variant<Payload, AuthClientError> expected;
    };
    const QString base = u"corvalune://auth/callback?state="_s + state;
    const AuthClientError unexpected
        = AuthClientError::callbackFailed(u"Google sign-in returned to an unexpected address. Try again."_s);
    const AuthClientError mismatch = AuthClientError::callbackFailed(
        u"This Google sign-in answer does not belong to the sign-in you started. Try again."_s);
    const Row rows[] = {
        { base + u"#access_token=a1&refresh_token=%20r1%20&expires_in=3600"_s,
            Payload { u"a1"_s, u"r1"_s, std::nullopt } },
        { u"CORVALUNE://AUTH/callback?state="_s + state + u"&access_token=a1"_s,
            Payload { u"a1"_s, std::nullopt, std::nullopt } },
        // Fragment values replace query values; a leading "?" in the fragment is dropped.
        { base + u"&access_token=old#?access_token=new"_s, Payload { u"new"_s, std::nullopt, std::nullopt } },
        { base + u"&token_hash=h1&type=magiclink"_s, Payload { std::nullopt, std::nullopt, u"h1"_s } },
        { u"corvalune://auth/callback?state=%20"_s + state + u"%20&access_token=a1"_s,
            Payload { u"a1"_s, std::nullopt, std::nullopt } },
        { u"corvalune://auth/Callback?state="_s + state + u"&access_token=a1"_s, unexpected },
        { u"corvalune://auth/callback/?state="_s + state + u"&access_token=a1"_s, unexpected },
        { u"corvaluneapp://auth/callback?state="_s + state + u"&access_token=a1"_s, unexpected },
        { u"corvalune://login/callback?state="_s + state + u"&access_token=a1"_s, unexpected },
        { u"corvalune://auth/callback?state="_s + state.toLower() + u"&access_token=a1"_s, mismatch },
        { u"corvalune://auth/callback?access_token=a1"_s, mismatch },
        { base + u"#error=access_denied&error_description=Email+link+is+invalid"_s,
            AuthClientError::callbackFailed(u"Email link is invalid"_s) },
        { base + u"&error=server_error"_s, AuthClientError::callbackFailed(u"Google sign-in failed. Try again."_s) },
        // The link's words are shown as plain text of a bounded length.
        { base + u"&error=server_error&error_description=Try%0Aagain%07%E2%80%A8later"_s,
            AuthClientError::callbackFailed(u"Try again  later"_s) },
        { base + u"&error=server_error&error_description="_s + QString(400, u'x'),
            AuthClientError::callbackFailed(QString(299, u'x') + u'…') },
        // A present but empty error code means no error, whatever "error" says.
        { base + u"&error_code=&error=denied&access_token=a1"_s, Payload { u"a1"_s, std::nullopt, std::nullopt } },
        { base + u"&error_code&error=denied"_s,
            AuthClientError::invalidResponse(u"Google sign-in did not return a session. Try again."_s) },
        { base + u"&access_token=%20&refresh_token=r1"_s,
            AuthClientError::invalidResponse(u"Google sign-in did not return a session. Try again."_s) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        const QUrl url(row.url);
        if (const auto* payload = std::get_if<Payload>(&row.expected)) {
            EXPECT_EQ(AuthClient::validateCallback(url, state), *payload);
        } else {
            try {
                (void)AuthClient::validateCallback(url, state);
                ADD_FAILURE() << "accepted";
            } catch (const AuthClientError& error) {
                EXPECT_EQ(error, std::get<AuthClientError>(row.expected));
            }
        }
    }
}

TEST(GoogleCallback, ParametersAndLogDescription)
{
    const auto parameters
        = AuthClient::callbackParameters(QUrl(u"corvalune://auth/callback?a=1&a=2&flag&b=x+y#b=z&c"_s));
    EXPECT_EQ(parameters.value(u"a"_s), u"2"_s);
    EXPECT_EQ(parameters.value(u"b"_s), u"z"_s);
    EXPECT_TRUE(parameters.contains(u"flag"_s));
    EXPECT_EQ(parameters.value(u"flag"_s), QString());
    EXPECT_EQ(parameters.value(u"c"_s), QString());

    EXPECT_EQ(AuthClient::logDescription(QUrl(u"corvalune://auth/callback?state=SECRET#access_token=TOKEN"_s)),
        u"scheme=corvalune host=auth port=<none> path=/callback query_names=state"_s);
    EXPECT_EQ(AuthClient::logDescription(
                  QUrl(u"http://127.0.0.1:9/auth/v1/authorize?redirect_to=x&provider=google&a=1&a=2"_s)),
        u"scheme=http host=127.0.0.1 port=9 path=/auth/v1/authorize query_names=a,a,provider,redirect_to"_s);
    EXPECT_EQ(AuthClient::logDescription(QUrl(u"https://x.test"_s)),
        u"scheme=https host=x.test port=<none> path=/ query_names=<none>"_s);
}

TEST(GoogleCallback, StateReturnAddressAndSwitch)
{
    const QString first = AuthClient::makeSignInState();
    EXPECT_EQ(first.size(), 64);
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{64}$"_s).match(first).hasMatch());
    EXPECT_NE(first, AuthClient::makeSignInState());
    EXPECT_EQ(AuthClient::makeReturnURL(u"AB"_s).toString(), u"corvalune://auth/callback?state=AB"_s);

    for (const QString& on : { u"1"_s, u" YES \n"_s, u"true"_s, u"On"_s }) {
        EXPECT_TRUE(AuthClient::persistentSessionEnabled(on)) << on.toStdString();
    }
    for (const QString& off : { QString(), u"y"_s, u"0"_s, u"enabled"_s }) {
        EXPECT_FALSE(AuthClient::persistentSessionEnabled(off)) << off.toStdString();
    }
}

TEST(GoogleCallback, HowAWebSessionEnds)
{
    using Error = WebAuthenticationCompletion::Error;
    const QUrl url(u"corvalune://auth/callback?state=x"_s);
    EXPECT_EQ(AuthClient::callbackURLFromCompletion({ url, Error::none, {} }), url);
    struct Row {
        WebAuthenticationCompletion completion;
        AuthClientError expected;
    };
    const Row rows[] = {
        { { std::nullopt, Error::canceledLogin, {} },
            AuthClientError::callbackFailed(u"Google sign-in was cancelled."_s) },
        { { std::nullopt, Error::other, u"The browser crashed."_s },
            AuthClientError::callbackFailed(u"The browser crashed."_s) },
        { { std::nullopt, Error::callbackBindFailed, {} }, AuthClientError(Case::callbackBindFailed) },
        { { std::nullopt, Error::callbackTimeout, {} }, AuthClientError(Case::callbackTimeout) },
        { { std::nullopt, Error::none, {} },
            AuthClientError::invalidResponse(u"Google sign-in ended without an answer. Try again."_s) },
    };
    for (const Row& row : rows) {
        try {
            (void)AuthClient::callbackURLFromCompletion(row.completion);
            ADD_FAILURE();
        } catch (const AuthClientError& error) {
            EXPECT_EQ(error, row.expected);
        }
    }
}

// A web session played by the test: like a browser, it opens the authorize address and follows
// the service to the address it redirects to, which it hands back as the callback.
class BrowserLikeSession final : public WebAuthenticationSession {
public:
    struct Log {
        QUrl opened;
        bool prefersEphemeral = false;
        bool cancelled = false;
    };

    BrowserLikeSession(std::shared_ptr<Log> log, bool refuseStart, bool waitForCancel)
        : m_log(std::move(log))
        , m_refuseStart(refuseStart)
        , m_waitForCancel(waitForCancel)
    {
    }

    bool start(const QUrl& url, const QString& scheme, bool prefersEphemeral, Completion completion) override
    {
        EXPECT_EQ(scheme, u"corvalune"_s);
        m_log->opened = url;
        m_log->prefersEphemeral = prefersEphemeral;
        if (m_refuseStart) {
            return false;
        }
        m_completion = std::move(completion);
        if (m_waitForCancel) {
            return true;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
            finish({ location.isEmpty() ? std::nullopt : std::optional<QUrl>(location),
                location.isEmpty() ? WebAuthenticationCompletion::Error::other
                                   : WebAuthenticationCompletion::Error::none,
                u"no redirect"_s });
        });
        return true;
    }

    void cancel() override
    {
        m_log->cancelled = true;
        QMetaObject::invokeMethod(
            &m_network,
            [this] {
                finish({ std::nullopt, WebAuthenticationCompletion::Error::canceledLogin, {} });
            },
            Qt::QueuedConnection);
    }

private:
    void finish(WebAuthenticationCompletion completion)
    {
        if (auto done = std::exchange(m_completion, nullptr)) {
            done(std::move(completion));
        }
    }

    std::shared_ptr<Log> m_log;
    bool m_refuseStart;
    bool m_waitForCancel;
    QNetworkAccessManager m_network;
    Completion m_completion;
};

class GoogleSignInTest : public cvl::test::SigninServiceTest {
protected:
    std::shared_ptr<BrowserLikeSession::Log> browser = std::make_shared<BrowserLikeSession::Log>();

    std::unique_ptr<AuthClient> googleClient(bool refuseStart = false, bool waitForCancel = false)
    {
        return client([log = browser, refuseStart, waitForCancel] {
            return std::make_unique<BrowserLikeSession>(log, refuseStart, waitForCancel);
        });
    }
};

TEST_F(GoogleSignInTest, TokensInTheFragmentSignIn)
{
    cvl::LogCapture log;
    const StoredAuthSession session = runTask(googleClient()->signInWithGoogle());
    EXPECT_EQ(session.email, u"google.user@corvalune.test"_s);
    EXPECT_EQ(session.displayName, u"Google User"_s);
    ASSERT_TRUE(session.refreshToken);
    EXPECT_EQ(runTask(client()->fetchCurrentUser(session.accessToken)).providers, QStringList { u"google"_s });

    // The authorize address: the service's page with exactly the provider and the return address.
    EXPECT_EQ(browser->opened.path(), u"/auth/v1/authorize"_s);
    const QUrlQuery query(browser->opened);
    ASSERT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItems()[0].first, u"provider"_s);
    EXPECT_EQ(query.queryItemValue(u"provider"_s), u"google"_s);
    const QUrl returnURL(query.queryItemValue(u"redirect_to"_s, QUrl::FullyDecoded));
    EXPECT_EQ(returnURL.scheme(), u"corvalune"_s);
    EXPECT_EQ(returnURL.path(), u"/callback"_s);
    const QString sentState = QUrlQuery(returnURL).queryItemValue(u"state"_s);
    EXPECT_EQ(sentState.size(), 64);
    EXPECT_TRUE(browser->prefersEphemeral);

    // The log names addresses by their parts: never the state or a token.
    const QStringList lines = log.messages(u"AuthClient"_s);
    EXPECT_EQ(lines.size(), 2);
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(sentState)) << line.toStdString();
        EXPECT_FALSE(line.contains(session.accessToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(*session.refreshToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"google.user"_s)) << line.toStdString();
    }
}

TEST_F(GoogleSignInTest, ATokenHashIsVerifiedAsAnEmailLink)
{
    setScenarios([](SigninScenarios& s) { s.googleTokenHash = true; });
    const StoredAuthSession session = runTask(googleClient()->signInWithGoogle());
    EXPECT_EQ(session.email, u"google.user@corvalune.test"_s);
    const auto verify = requestsTo("/auth/v1/verify");
    ASSERT_EQ(verify.size(), 1U);
    EXPECT_EQ(cvl::test::jsonOf(verify[0].body).value(u"type"_s).toString(), u"email"_s);
}

TEST_F(GoogleSignInTest, FailuresLeaveNothingBehind)
{
    setScenarios([](SigninScenarios& s) { s.googleDenied = true; });
    EXPECT_EQ(authErrorOf(googleClient()->signInWithGoogle()),
        AuthClientError::callbackFailed(u"Google did not allow the sign-in"_s));

    EXPECT_EQ(authErrorOf(googleClient(true)->signInWithGoogle()),
        AuthClientError::callbackFailed(u"Corvalune could not open Google sign-in. Try again."_s));

    defaults.setString(u"CORVALUNE_GOOGLE_OAUTH_PERSISTENT_SESSION"_s, u"yes"_s);
    std::optional<AuthClientError> cancelled;
    auto run = [](std::unique_ptr<AuthClient> c, std::optional<AuthClientError>& out) -> QCoro::Task<> {
        try {
            auto step = c->signInWithGoogle();
            co_await std::move(step);
        } catch (const AuthClientError& error) {
            out = error;
        }
    };
    auto task = run(googleClient(false, true), cancelled);
    EXPECT_FALSE(browser->prefersEphemeral);
    EXPECT_TRUE(AuthClient::cancelGoogleSignIn());
    ASSERT_TRUE(cvl::test::spinUntil([&] { return cancelled.has_value(); }));
    EXPECT_EQ(*cancelled, AuthClientError::callbackFailed(u"Google sign-in was cancelled."_s));
    EXPECT_FALSE(AuthClient::cancelGoogleSignIn());
}

class SystemBrowserSessionTest : public ::testing::Test {
protected:
    cvl::VirtualClock clock;
    QList<QUrl> opened;
    std::optional<WebAuthenticationCompletion> completion;

    void SetUp() override { SystemBrowserWebAuthenticationSession::setHandoffAvailable(true); }
    void TearDown() override { SystemBrowserWebAuthenticationSession::setHandoffAvailable(false); }

    std::unique_ptr<SystemBrowserWebAuthenticationSession> session(bool opens = true)
    {
        return std::make_unique<SystemBrowserWebAuthenticationSession>(clock, [this, opens](const QUrl& url) {
            opened.append(url);
            return opens;
        });
    }

    bool start(SystemBrowserWebAuthenticationSession& s)
    {
        return s.start(QUrl(u"https://auth.test/authorize"_s), u"corvalune"_s, true,
            [this](WebAuthenticationCompletion c) { completion = std::move(c); });
    }
};

TEST_F(SystemBrowserSessionTest, TheCallbackComesThroughTheHandoff)
{
    auto s = session();
    ASSERT_TRUE(start(*s));
    EXPECT_EQ(opened, QList<QUrl> { QUrl(u"https://auth.test/authorize"_s) });
    EXPECT_TRUE(SystemBrowserWebAuthenticationSession::isWaiting());

    EXPECT_FALSE(SystemBrowserWebAuthenticationSession::deliverCallbackURL(QUrl(u"corvaluneapp://open"_s)));
    const QUrl callback(u"CORVALUNE://auth/callback?state=x#access_token=t"_s);
    EXPECT_TRUE(SystemBrowserWebAuthenticationSession::deliverCallbackURL(callback));
    EXPECT_FALSE(completion) << "never inside the caller's call";
    ASSERT_TRUE(cvl::test::spinUntil([&] { return completion.has_value(); }));
    EXPECT_EQ(completion->callbackURL, callback);
    EXPECT_FALSE(SystemBrowserWebAuthenticationSession::isWaiting());
    // The ten-minute time-out lets go of the clock once its cancellation has been delivered, which
    // is queued behind the completion: wait for that, not for the completion.
    EXPECT_TRUE(cvl::test::spinUntil([&] { return clock.pendingSleepers() == 0; }));
    // A second answer to the ended sign-in is taken and dropped; an e-mail link (no state) is not.
    EXPECT_TRUE(SystemBrowserWebAuthenticationSession::deliverCallbackURL(callback));
    EXPECT_FALSE(SystemBrowserWebAuthenticationSession::deliverCallbackURL(
        QUrl(u"corvalune://auth/callback?token_hash=h&type=recovery"_s)));
}

TEST_F(SystemBrowserSessionTest, TenMinutesWithoutACallbackIsATimeOut)
{
    auto s = session();
    ASSERT_TRUE(start(*s));
    clock.advance(std::chrono::minutes(10) - std::chrono::milliseconds(1));
    cvl::test::spinUntil([] { return false; }, 20);
    EXPECT_FALSE(completion);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return completion.has_value(); }));
    EXPECT_EQ(completion->error, WebAuthenticationCompletion::Error::callbackTimeout);
    EXPECT_FALSE(SystemBrowserWebAuthenticationSession::isWaiting());
}

TEST_F(SystemBrowserSessionTest, RefusalsCancellationAndAMissingHandoff)
{
    auto refused = session(false);
    EXPECT_FALSE(start(*refused));

    auto cancelled = session();
    ASSERT_TRUE(start(*cancelled));
    cancelled->cancel();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return completion.has_value(); }));
    EXPECT_EQ(completion->error, WebAuthenticationCompletion::Error::canceledLogin);

    // A new sign-in supersedes one still waiting.
    completion.reset();
    auto older = session();
    std::optional<WebAuthenticationCompletion> olderCompletion;
    ASSERT_TRUE(older->start(QUrl(u"https://auth.test/a"_s), u"corvalune"_s, true,
        [&](WebAuthenticationCompletion c) { olderCompletion = std::move(c); }));
    auto newer = session();
    ASSERT_TRUE(start(*newer));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return olderCompletion.has_value(); }));
    EXPECT_EQ(olderCompletion->error, WebAuthenticationCompletion::Error::canceledLogin);
    EXPECT_TRUE(SystemBrowserWebAuthenticationSession::deliverCallbackURL(QUrl(u"corvalune://auth/callback"_s)));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return completion.has_value(); }));

    SystemBrowserWebAuthenticationSession::setHandoffAvailable(false);
    completion.reset();
    opened.clear();
    auto unbound = session();
    ASSERT_TRUE(start(*unbound));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return completion.has_value(); }));
    EXPECT_EQ(completion->error, WebAuthenticationCompletion::Error::callbackBindFailed);
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
