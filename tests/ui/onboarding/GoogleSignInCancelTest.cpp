// A Google sign-in the user leaves open in the browser must not hold the sign-in screen: the
// screen cancels it at once, and the browser's answer that arrives afterwards signs nobody in.
// The browser is played by the test: it asks the stand-in sign-in service for the authorize
// page and keeps the address the service redirects to until the test hands it to the app.
#include "StandinServer.h"
#include "common/TestSupport.h"

#include "account/AuthClient.h"
#include "account/SystemBrowserWebAuthenticationSession.h"
#include "services/LocalizationManager.h"
#include "state/CorvaluneAppState.h"
#include "testing/doubles/VirtualClock.h"
#include "support/log/LogCapture.h"
#include "support/settings/UserDefaults.h"
#include "ui/onboarding/ConnectViewModel.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::test::spinUntil;

namespace {

class NoStoredSession final : public AccountService {
public:
    std::optional<StoredAuthSession> loadStoredSession() override { return std::nullopt; }
    void saveStoredSession(const StoredAuthSession& session) override { saved = session; }
    void clearStoredSession() override { }
    std::shared_ptr<AccountClient> makeClient() override { throw AccountError(u"not configured"_s); }
    std::optional<StoredAuthSession> saved;
};

class GoogleSignInCancelTest : public ::testing::Test {
protected:
    GoogleSignInCancelTest()
    {
        LocalizationManager::shared().setSelectedLanguage(AppLanguage::english);
        LocalizationManager::shared().applyLanguage();
        server.configure(defaults);
        SystemBrowserWebAuthenticationSession::setHandoffAvailable(true);
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &defaults;
        environment.clock = &clock;
        environment.account = account;
        state = std::make_unique<CorvaluneAppState>(8765, false, std::nullopt, false, std::move(environment));
        connect.setAppState(state.get());
        AuthClient::Seams seams;
        seams.clock = &clock;
        seams.makeWebAuthenticationSession = [this] {
            return std::make_unique<SystemBrowserWebAuthenticationSession>(clock, [this](const QUrl& url) {
                openInBrowser(url);
                return true;
            });
        };
        connect.setSignInActions(SignInActions::makeDefault(defaults, std::move(seams)));
    }
    ~GoogleSignInCancelTest() override { SystemBrowserWebAuthenticationSession::setHandoffAvailable(false); }

    // The browser shows the service's page; the user has not finished there yet.
    void openInBrowser(const QUrl& url)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            browserAnswer = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
        });
    }

    cvl::test::StandinServer server;
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    QNetworkAccessManager network;
    std::optional<QUrl> browserAnswer;
    std::shared_ptr<NoStoredSession> account = std::make_shared<NoStoredSession>();
    std::unique_ptr<CorvaluneAppState> state;
    ConnectViewModel connect;
};

TEST_F(GoogleSignInCancelTest, CancelGivesTheScreenBackAndALateAnswerSignsNobodyIn)
{
    cvl::LogCapture log;
    connect.signInWithGoogle();
    ASSERT_TRUE(spinUntil([&] { return browserAnswer.has_value(); }));
    ASSERT_TRUE(connect.isWaitingForBrowser());
    EXPECT_TRUE(connect.isAuthenticating());
    EXPECT_EQ(connect.messageText(), u"Continue in your browser to sign in with Google."_s);

    // Cancelled at once: no wait for the ten-minute time-out, no error for what the user chose.
    connect.cancelGoogleSignIn();
    EXPECT_FALSE(connect.isWaitingForBrowser());
    EXPECT_FALSE(connect.isAuthenticating());
    EXPECT_EQ(connect.messageKind(), QString());
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(connect.isAuthenticating());
    EXPECT_EQ(connect.messageKind(), QString());
    EXPECT_FALSE(SystemBrowserWebAuthenticationSession::isWaiting());
    EXPECT_EQ(clock.pendingSleepers(), 0U);

    // The user finishes in the browser anyway: the answer is taken, logged and dropped.
    ASSERT_TRUE(browserAnswer->hasFragment());
    EXPECT_TRUE(SystemBrowserWebAuthenticationSession::deliverCallbackURL(*browserAnswer));
    EXPECT_TRUE(log.messages(u"AuthClient"_s)
                    .contains(u"[auth] ignored a sign-in callback that arrived after its sign-in ended"_s));
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(account->saved.has_value());
    EXPECT_FALSE(state->account().signedInUserID().has_value());
    EXPECT_EQ(state->navigation().currentScreen(), CorvaluneAppState::Screen::connect());

    // The screen works again: a new Google sign-in goes through to the end.
    browserAnswer.reset();
    connect.signInWithGoogle();
    ASSERT_TRUE(spinUntil([&] { return browserAnswer.has_value(); }));
    EXPECT_TRUE(SystemBrowserWebAuthenticationSession::deliverCallbackURL(*browserAnswer));
    ASSERT_TRUE(spinUntil([&] { return account->saved.has_value(); }));
    EXPECT_EQ(account->saved->email, QString::fromUtf8(cvl::standin::SigninStandin::googleEmail));
    ASSERT_TRUE(spinUntil([&] { return !connect.isAuthenticating(); }));
    EXPECT_FALSE(connect.isWaitingForBrowser());
}

} // namespace
