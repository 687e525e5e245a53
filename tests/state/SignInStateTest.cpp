/*
 * Runs the account part of the app state against a scripted client: greeting names, restoring and
 * refreshing a session, signing in and out, password recovery, and links that arrive by e-mail.
 * Tests queue answers on the fake client in the order the calls will take them, act through
 * account(), then check the identity, the screen, the session store and the recorded calls. An
 * answer with a delay waits on the fixture's clock, so a sign-out can be placed between a request
 * and its result. A stored session has to be seeded before makeState(true), which shows it at once
 * and starts checking it with the client.
 */
#include "AppStateTestSupport.h"

#include "analytics/Analytics.h"
#include "services/L10n.h"
#include "testing/doubles/RecordingAnalyticsClient.h"

#include "common/TestSupport.h"

#include <QCryptographicHash>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using cvl::test::runTask;
using cvl::test::session;
using Mode = AccountSession::AuthScreenMode;

namespace {

// Base for the tests below; the link tests derive from it, so both groups script the same client
// and share one way of waiting.
class SignInState : public cvl::test::AppStateFixture {
protected:
    // Returned by reference, so answers queued here are the ones the state consumes, whether they
    // are added before makeState() or between two steps of a test.
    cvl::test::FakeAccountClient& client() { return *account->client; }

    // The condition is never true, so the wait runs to its limit of 20 and the result is dropped.
    // That gives background tasks a chance to run where there is no event to wait for. It does not
    // move the fixture's clock: delayed answers stay pending until clock.advance().
    static void settle() { cvl::test::spinUntil([] { return false; }, 20); }
};

// The greeting is the first word of the name, split at any of the whitespace shown here. A blank
// or missing name falls back to the e-mail, with its first letter raised.
TEST_F(SignInState, GreetingNames)
{
    struct Case {
        std::optional<QString> name;
        std::optional<QString> email;
        std::optional<QString> expected;
    };
    // With nothing before the @, the next non-empty piece is used, so the domain becomes
    // "Example.com". Raising "ß" gives two letters, so "ßlav" turns into "SSlav", one character
    // longer than its source. An e-mail of blanks around an @ leaves no piece at all, and the
    // result is no name, not an empty one.
    const Case cases[] = {
        { u"   Anna Maria"_s, u"x@y.z"_s, u"Anna"_s },
        { u"Ana\nLopez"_s, std::nullopt, u"Ana"_s },
        { u"  "_s, u"jonas.k@example.com"_s, u"Jonas.k"_s },
        { std::nullopt, u"@example.com"_s, u"Example.com"_s },
        { std::nullopt, u"ßlav@x.y"_s, u"SSlav"_s },
        { std::nullopt, u"  @ "_s, std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    auto state = makeState();
    for (const Case& c : cases) {
        // One state serves all rows, so each sign-in must fully replace the name and e-mail of the
        // row before. A missing e-mail is passed as an empty string and has to count as none.
        runTask(state->account().completeSignIn(StoredAuthSession { u"t"_s, {}, u"u"_s, c.email.value_or(QString()), c.name }, {}));
        EXPECT_EQ(state->account().greetingName(), c.expected)
            << c.name.value_or(u"<none>"_s).toStdString() << " / " << c.email.value_or(u"<none>"_s).toStdString();
    }
}

TEST_F(SignInState, RestoredSessionShowsAtOnceAndARejectedRefreshKeepsIt)
{
    account->stored = session(u"u1"_s, u"ann@x.y"_s, u"Ann"_s);
    // A refused sync leads to one attempt at refreshing the session. Refusing that too gives the
    // two calls checked below, in this order.
    client().syncAnswers.push_back({ AccountError(u"token rejected"_s) });
    client().refreshAnswers.push_back({ AccountError(u"refresh rejected"_s) });
    defaults.setBool(SetupProgress::kSetupWizardCompletedKey, false);

    // Nothing is awaited between building the state and the next checks, so the screen and
    // identity must come from the stored session and not from a client answer.
    auto state = makeState(true);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    EXPECT_EQ(state->account().signedInUserID(), u"u1"_s);
    EXPECT_EQ(state->account().signedInName(), u"Ann"_s);
    // The migration ran before the identity was set.
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kSetupWorkspaceCompletedKey));

    // Lets the sync and the refresh both fail. After that the user must still be signed in and the
    // session still stored: a refusal by the service is not a sign-out.
    settle();
    EXPECT_EQ(client().calls, (QStringList { u"syncAccount"_s, u"refreshSession"_s }));
    EXPECT_EQ(state->account().signedInName(), u"Ann"_s);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    EXPECT_TRUE(account->stored);
}

TEST_F(SignInState, RefreshUpdatesTheStoredIdentity)
{
    account->stored = session(u"u1"_s, u"ann@x.y"_s, u"Ann"_s);
    client().syncAnswers.push_back({ AccountError(u"expired"_s) });
    client().refreshAnswers.push_back({ session(u"u1"_s, u"ann@new.y"_s, u"Annie"_s, u"fresh"_s) });
    // Built without the start-up argument, so the explicit refreshAccountState() below is what
    // uses up the two queued answers: the failed sync, then the refreshed session.
    auto state = makeState();
    runTask(state->account().refreshAccountState());
    EXPECT_EQ(state->account().signedInEmail(), u"ann@new.y"_s);
    EXPECT_EQ(state->account().signedInName(), u"Annie"_s);
    // The whole new session has to reach the store, not just the visible name and e-mail;
    // otherwise the next start would go on with the old token.
    EXPECT_EQ(account->stored->accessToken, u"fresh"_s);
}

TEST_F(SignInState, ARefreshThatEndsAfterSignOutIsDropped)
{
    account->stored = session(u"u1"_s, u"ann@x.y"_s, u"Ann"_s);
    // A valid session for the same user, held back for 500ms. Matching the user ID alone would
    // therefore not be enough to reject it after the sign-out.
    client().syncAnswers.push_back({ session(u"u1"_s, u"ann@x.y"_s, u"Ann B"_s), 500ms });
    auto state = makeState(true);
    settle();
    // Proves that the sync is really waiting for its answer. Without this the sign-out could come
    // before the request, and the test would pass without covering the late result.
    ASSERT_EQ(clock.pendingSleepers(), 1u);

    state->account().signOut(std::optional<QString>());
    // Releases the answer after the sign-out. Applying it would bring back the user, the screen
    // and the stored session, which are the three things checked next.
    clock.advance(500ms);
    settle();
    EXPECT_EQ(state->account().signedInUserID(), std::nullopt);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::connect());
    EXPECT_FALSE(account->stored);
}

TEST_F(SignInState, SignOutClearsEverythingLocallyAndRevokesInTheBackground)
{
    account->stored = session(u"u1"_s, u"ann@x.y"_s, u"Ann"_s, u"tok"_s);
    auto state = makeState(true);
    // Fills each part that sign-out must reset, since these values would otherwise be empty from
    // the start and the checks would prove nothing.
    state->planningCenter().setServiceTypes({ EngineServiceType { u"1"_s, u"Sunday"_s } });
    state->planningCenter().setSelectedServiceTypeID(u"1"_s);
    state->beginJob({}, u"Sunday"_s);
    state->account().setAuthScreenMode(Mode::createAccount, u"hello"_s);

    state->account().signOut(u"Session expired"_s);
    EXPECT_EQ(account->clears, 1);
    EXPECT_EQ(state->account().authScreenMode(), Mode::signIn);
    // Goes up by one with each sign-out, even when no one is signed in: 1 here, 2 after the second
    // call below.
    EXPECT_EQ(state->account().authFormResetVersion(), 1);
    EXPECT_TRUE(state->planningCenter().serviceTypes().isEmpty());
    EXPECT_TRUE(state->planningCenter().selectedServiceTypeID().isEmpty());
    EXPECT_FALSE(state->hasCurrentJob());
    EXPECT_EQ(state->account().signedInUserID(), std::nullopt);
    EXPECT_EQ(state->account().signedInEmail(), std::nullopt);
    EXPECT_EQ(state->account().authNotice(), u"Session expired"_s);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::connect());
    // The checks above run before any waiting, so clearing local data does not depend on the
    // service. The revocation shows up only in the background and still carries "tok", although
    // the store has already been cleared.
    settle();
    EXPECT_TRUE(client().calls.contains(u"signOut:tok"_s));

    // Without a stored session nothing is revoked.
    client().calls.clear();
    state->account().signOut(std::optional<QString>());
    settle();
    EXPECT_EQ(state->account().authFormResetVersion(), 2);
    EXPECT_FALSE(client().calls.contains(u"signOut:tok"_s));
    // A sign-out without a message also removes the notice left by the one before.
    EXPECT_EQ(state->account().authNotice(), std::nullopt);
}

TEST_F(SignInState, CompletingASignInStoresShowsAndDropsARecoverySession)
{
    auto state = makeState();
    const StoredAuthSession signedIn = session(u"u2"_s, u"bo@x.y"_s, u"Bo"_s);
    // Completing a sign-in also syncs the account. Answering with the same session lets the store
    // be compared directly with what was passed in.
    client().syncAnswers.push_back({ signedIn });
    runTask(state->account().completeSignIn(signedIn, u"Welcome"_s));
    EXPECT_EQ(account->stored, signedIn);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    EXPECT_EQ(state->account().authNotice(), u"Welcome"_s);
    EXPECT_EQ(state->account().signedInUserID(), u"u2"_s);
}

// The app's analytics learn who signed in by a one-way hash only, and only while the user allows
// it; a sign-out forgets the user there whatever the switch says.
TEST_F(SignInState, SignInIdentifiesAndSignOutForgetsTheUserInTheHandedAnalytics)
{
    cvl::RecordingAnalyticsClient recording;
    // Has to be set before makeState(), which hands the fixture's recorder to the state. The
    // recording client is declared ahead of the state, so it is destroyed after it.
    analytics = AnalyticsRecorder(recording, defaults);
    auto state = makeState();
    const StoredAuthSession signedIn = session(u"u2"_s, u"bo@x.y"_s, u"Bo"_s);
    client().syncAnswers.push_back({ signedIn });
    runTask(state->account().completeSignIn(signedIn, {}));
    // The expected identity is built independently of the app: "user_" followed by the 64 hex
    // digits of the SHA-256 over the prefix and the user ID. The raw ID must not appear in it.
    const QString hashed = u"user_"_s
        + QString::fromLatin1(QCryptographicHash::hash("supabase:u2", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(recording.identities, QStringList { hashed });
    EXPECT_EQ(recording.resets, 0);

    // With the switch off, the sign-out still raises the resets from 0 to 1, while the following
    // sign-in adds no identity, so the list stays at one entry.
    defaults.setBool(Analytics::kAnalyticsEnabledKey, false);
    state->account().signOut(std::optional<QString>());
    EXPECT_EQ(recording.resets, 1);
    client().syncAnswers.push_back({ signedIn });
    runTask(state->account().completeSignIn(signedIn, {}));
    EXPECT_EQ(recording.identities.size(), 1) << "the switch is read in the state's defaults";
}

TEST_F(SignInState, PasswordUpdateNeedsARecoverySession)
{
    auto state = makeState();
    QSignalSpy notices(&state->account(), &AccountSession::authNoticeChanged);
    // Caught by hand because the domain, code and text of the error are checked, not just its
    // type.
    try {
        runTask(state->account().updatePassword(u"new"_s));
        FAIL() << "no error";
    } catch (const AccountError& error) {
        EXPECT_EQ(error.domain(), u"CorvaluneAuth"_s);
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.localizedDescription(),
            u"Open the password reset link from your e-mail again, then choose a new password."_s);
    }
    // The error goes to the caller alone: no notice is set, and the update is refused before the
    // client is asked for anything.
    EXPECT_EQ(notices.count(), 0);
    EXPECT_TRUE(client().calls.isEmpty());
}

class IncomingLinks : public SignInState {
protected:
    // Runs the handling to its end. True means the URL was recognised as a sign-in link, not that
    // the sign-in worked: failed links return true as well.
    bool handle(CorvaluneAppState& state, const QString& url)
    {
        return runTask(state.account().handleIncomingURL(QUrl(url)));
    }

    // A recovery link leaves the state on the reset form with a pending session.
    void recover(CorvaluneAppState& state, const StoredAuthSession& recovered)
    {
        // Queued before the link is handled, because handling it takes the next link answer. Call
        // this while no other link answer is waiting, or the older one is used instead.
        client().linkAnswers.push_back(
            { EmailLinkOutcome { recovered, EmailLinkOutcome::Kind::passwordRecovery, u"Choose one"_s } });
        // A fatal assertion needs a function returning void and leaves only this helper; the
        // calling test carries on, so tests check the resulting state themselves.
        ASSERT_TRUE(handle(state, u"corvalune://auth/callback?token_hash=h&type=recovery"_s));
    }
};

// Whether a URL counts at all depends on its scheme, host and path. QUrl lowers scheme and host
// while parsing, so capitals there still match, but the path keeps its case and "Callback" is
// refused. A refused URL gives no link, which differs from a link that carries an error.
TEST_F(IncomingLinks, ParsingTable)
{
    const QString failed
        = u"That sign-in link didn’t work. It may have expired or already been used. Request a new one and try again."_s;
    struct Case {
        QString url;
        std::optional<AuthCallbackLink> expected;
    };
    // Builds an expected link from the common fields; whatever is not passed keeps its default,
    // and the comparison covers the whole value. Rows whose URL has no type expect "email".
    auto link = [](std::optional<QString> hash, QString type, std::optional<QString> error = std::nullopt) {
        AuthCallbackLink out;
        out.tokenHash = std::move(hash);
        out.linkType = std::move(type);
        out.errorMessage = std::move(error);
        return out;
    };
    // The code for an expired link sets its own flag and localized text, and wins over a
    // description sent along with it, as the row with both shows.
    AuthCallbackLink spent = link(std::nullopt, u"email"_s, L10n::string(u"auth.error.link_expired"_s));
    spent.expired = true;
    AuthCallbackLink withTokens = link(std::nullopt, u"magiclink"_s);
    withTokens.accessToken = u"at"_s;
    withTokens.refreshToken = u"rt"_s;
    // Parameters come from the query and the fragment, and the fragment wins: type=x with a
    // fragment type of " ReCovery " gives "recovery", trimmed and lowered. A token hash of blanks
    // counts as absent. An error_code that is present but empty hides error=denied, so that link
    // stays usable, and a description without an error is ignored. An unknown code without a
    // description gets the general failure text.
    const Case cases[] = {
        { u"CORVALUNE://AUTH/callback?token_hash=abc&type=signup"_s, link(u"abc"_s, u"signup"_s) },
        { u"corvalune://auth/Callback?token_hash=abc"_s, std::nullopt },
        { u"corvalune://other/callback?token_hash=abc"_s, std::nullopt },
        { u"https://auth/callback?token_hash=abc"_s, std::nullopt },
        { u"auth/callback?token_hash=abc"_s, std::nullopt },
        { u"corvaluneapp://auth/callback?error=denied&error_description=Link%20expired"_s,
            link(std::nullopt, u"email"_s, u"Link expired"_s) },
        { u"corvalune://auth/callback?error_code=&error=denied&token_hash=h"_s, link(u"h"_s, u"email"_s) },
        { u"corvalune://auth/callback?error_code=otp_expired"_s, spent },
        { u"corvalune://auth/callback#error=access_denied&error_code=otp_expired"
          u"&error_description=Email+link+is+invalid+or+has+expired"_s,
            spent },
        { u"corvalune://auth/callback?error_code=unknown_thing"_s, link(std::nullopt, u"email"_s, failed) },
        { u"corvalune://auth/callback?type=x#token_hash=%20frag%20&type=%20ReCovery"_s,
            link(u"frag"_s, u"recovery"_s) },
        { u"corvalune://auth/callback?token_hash=%20%20&type=email"_s, link(std::nullopt, u"email"_s) },
        { u"corvalune://auth/callback?error_description=ignored&token_hash=h"_s, link(u"h"_s, u"email"_s) },
        { u"corvalune://auth/callback#access_token=at&refresh_token=rt&type=magiclink"_s, withTokens },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccountSession::parseAuthCallback(QUrl(c.url)), c.expected) << c.url.toStdString();
    }
}

TEST_F(IncomingLinks, NoticesFromURLsArePlainAndCapped)
{
    const QString longText = QString(400, u'a');
    // The encoded line break and tab each have to become a space, giving "Bad link aaa…", so text
    // from a URL cannot break the notice into lines.
    const auto link = AccountSession::parseAuthCallback(
        QUrl(u"corvalune://auth/callback?error=x&error_description=Bad%0Alink%09"_s + longText));
    // Both are checked first because the following lines dereference them.
    ASSERT_TRUE(link && link->errorMessage);
    // The cap includes the ellipsis, which is one UTF-16 unit, so one character less than the cap
    // remains of the text itself.
    EXPECT_EQ(link->errorMessage->size(), AuthCallbackLink::maxNoticeLength);
    EXPECT_TRUE(link->errorMessage->startsWith(u"Bad link aaa"_s));
    EXPECT_TRUE(link->errorMessage->endsWith(u'…'));
}

TEST_F(IncomingLinks, FailuresEndOnTheSignInFormWithANotice)
{
    struct Case {
        const char* name;
        QString url;
        // Sets up the failure for its row. It runs after recover(), which needs a working
        // configuration and would otherwise take the queued error for its own link.
        std::function<void()> script;
        QString notice;
    };
    const Case cases[] = {
        { "error callback", u"corvaluneapp://auth/callback?error=x&error_description=Expired"_s, [] {}, u"Expired"_s },
        { "blank token hash", u"corvalune://auth/callback?token_hash=%20"_s, [] {},
            u"That sign-in link didn’t work. It may have expired or already been used. Request a new one and try again."_s },
        { "no configuration", u"corvalune://auth/callback?token_hash=h"_s,
            [this] { account->configurationError = AccountError(u"Security config missing: X."_s); },
            u"Security config missing: X."_s },
        { "service refuses", u"corvalune://auth/callback?token_hash=h"_s,
            [this] { client().linkAnswers.push_back({ AccountError(u"Link already used"_s) }); },
            u"Link already used"_s },
    };
    for (const Case& c : cases) {
        // Each row gets a new state, but the account double and its client are shared between
        // rows.
        auto state = makeState();
        // Starts on the reset form with a pending session, so ending on the sign-in form without
        // one shows that the failed link changed both.
        recover(*state, session(u"r"_s, u"r@x.y"_s));
        ASSERT_TRUE(state->account().pendingPasswordResetSession()) << c.name;
        c.script();
        EXPECT_TRUE(handle(*state, c.url)) << c.name;
        EXPECT_EQ(state->navigation().currentScreen(), Screen::connect()) << c.name;
        EXPECT_EQ(state->account().authScreenMode(), Mode::signIn) << c.name;
        EXPECT_EQ(state->account().authNotice(), c.notice) << c.name;
        EXPECT_FALSE(state->account().pendingPasswordResetSession()) << c.name;
        // Undone here since the account double outlives the row; the next recover() would fail on
        // it.
        account->configurationError.reset();
    }
}

TEST_F(IncomingLinks, OtherURLsAreNotHandled)
{
    auto state = makeState();
    QSignalSpy screen(&state->navigation(), &AppNavigation::currentScreenChanged);
    // Moves away from the starting screen, then clears the spy, so the count below covers only
    // changes made by the two URLs.
    state->navigation().setCurrentScreen(Screen::service());
    screen.clear();
    EXPECT_FALSE(handle(*state, u"corvalune://auth/CALLBACK?token_hash=abc&type=signup"_s));
    EXPECT_FALSE(handle(*state, u"corvalune://plans/open"_s));
    EXPECT_EQ(screen.count(), 0);
}

TEST_F(IncomingLinks, RecoveryLinkThenNewPasswordSignsIn)
{
    auto state = makeState();
    const StoredAuthSession recovered = session(u"u3"_s, u"cy@x.y"_s, u"Cy"_s);
    recover(*state, recovered);
    // The recorded call holds the token hash and the type from the link.
    EXPECT_EQ(client().calls.last(), u"completeEmailLink:h/recovery"_s);
    EXPECT_EQ(state->account().authScreenMode(), Mode::resetPassword);
    EXPECT_EQ(state->account().authNotice(), u"Choose one"_s);
    EXPECT_EQ(state->account().pendingPasswordResetSession(), recovered);
    EXPECT_EQ(state->account().signedInUserID(), std::nullopt);
    EXPECT_FALSE(account->stored) << "a recovery session is never stored";

    // Switching to the reset form keeps it; a failed update keeps it for another try.
    state->account().setAuthScreenMode(Mode::resetPassword, std::nullopt);
    // A refused password reaches the caller as an exception, and the pending session must survive
    // it, or the user would need a new e-mail to try again.
    client().passwordAnswers.push_back({ AccountError(u"Too short"_s) });
    EXPECT_THROW(runTask(state->account().updatePassword(u"x"_s)), AccountError);
    EXPECT_EQ(state->account().pendingPasswordResetSession(), recovered);

    // Two answers for one action: the password update returns a session, and signing in with it
    // then syncs the account. Only now is the session stored.
    client().passwordAnswers.push_back({ recovered });
    client().syncAnswers.push_back({ recovered });
    runTask(state->account().updatePassword(u"long enough"_s));
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    EXPECT_EQ(state->account().authNotice(), u"Your password was updated. You’re signed in."_s);
    EXPECT_EQ(account->stored, recovered);
    EXPECT_FALSE(state->account().pendingPasswordResetSession());

    // Any other form drops a pending session.
    recover(*state, recovered);
    state->account().setAuthScreenMode(Mode::forgotPassword, std::nullopt);
    EXPECT_FALSE(state->account().pendingPasswordResetSession());
}

TEST_F(IncomingLinks, APasswordUpdateThatEndsAfterSignOutIsDropped)
{
    auto state = makeState();
    recover(*state, session(u"u3"_s, u"cy@x.y"_s));
    client().passwordAnswers.push_back({ session(u"u3"_s, u"cy@x.y"_s), 300ms });
    bool finished = false;
    // The captures live in the lambda object, not in the coroutine, so the lambda is kept in a
    // named variable that outlasts the suspended task.
    auto update = [&]() -> QCoro::Task<> {
        co_await state->account().updatePassword(u"secret"_s);
        finished = true;
    };
    // Started without runTask(), which would block here: the answer arrives only once the clock is
    // advanced further down.
    auto running = update();
    settle();
    state->account().signOut(std::optional<QString>());
    clock.advance(300ms);
    // The flag is set only if the update returns normally, so a late result must be dropped
    // quietly instead of thrown as an error.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return finished; }));
    EXPECT_EQ(state->navigation().currentScreen(), Screen::connect());
    EXPECT_EQ(state->account().signedInUserID(), std::nullopt);
    EXPECT_FALSE(account->stored);
}

TEST_F(IncomingLinks, SignInLinkCompletesTheSignIn)
{
    auto state = makeState();
    const StoredAuthSession linked = session(u"u4"_s, u"di@x.y"_s);
    client().linkAnswers.push_back({ EmailLinkOutcome { linked, EmailLinkOutcome::Kind::signedIn, {} } });
    client().syncAnswers.push_back({ linked });
    EXPECT_TRUE(handle(*state, u"corvalune://auth/callback?token_hash=h&type=MagicLink"_s));
    // The type is lowered before it reaches the client. The first call is checked because the
    // account sync comes after it.
    EXPECT_EQ(client().calls.first(), u"completeEmailLink:h/magiclink"_s);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    EXPECT_EQ(state->account().signedInUserID(), u"u4"_s);
    EXPECT_EQ(account->stored, linked);
}

TEST_F(IncomingLinks, TokensTheServiceHandedOverCompleteTheSignIn)
{
    auto state = makeState();
    const StoredAuthSession linked = session(u"u5"_s, u"ed@x.y"_s);
    client().makeSessionAnswers.push_back({ linked });
    client().syncAnswers.push_back({ linked });
    EXPECT_TRUE(handle(*state, u"corvalune://auth/callback#access_token=at&refresh_token=rt&type=signup"_s));
    // A link with tokens goes through makeSession instead of completeEmailLink, and its type is
    // not part of the call; it decides only what happens with the session.
    EXPECT_EQ(client().calls.first(), u"makeSession:at/rt"_s);
    EXPECT_EQ(state->account().signedInUserID(), u"u5"_s);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());

    // The same for a recovery link: the new-password form.
    state->account().signOut(std::optional<QString>());
    client().makeSessionAnswers.push_back({ linked });
    // Signed out first, because a link that arrives while someone is signed in asks before
    // switching. This URL has no refresh token: the access token alone is enough to go on.
    EXPECT_TRUE(handle(*state, u"corvalune://auth/callback#access_token=at&type=recovery"_s));
    EXPECT_EQ(state->account().authScreenMode(), Mode::resetPassword);
    EXPECT_EQ(state->account().pendingPasswordResetSession(), linked);
    // The client returned just a session here, without a notice of its own, so this text is
    // supplied by the app.
    EXPECT_EQ(state->account().authNotice(), u"Choose a new password for your account."_s);
}

TEST_F(IncomingLinks, ALinkWhileSignedInAsksBeforeSwitchingAccounts)
{
    account->stored = session(u"u1"_s, u"ann@x.y"_s, u"Ann"_s);
    // Answers the start-up sync with the stored session itself, so that the restored account is
    // settled and unchanged when the link arrives.
    client().syncAnswers.push_back({ *account->stored });
    auto state = makeState(true);
    settle();
    QSignalSpy asked(&state->account(), &AccountSession::accountSwitchRequested);

    EXPECT_TRUE(handle(*state, u"corvalune://auth/callback?token_hash=h"_s));
    // The request names the account now signed in, not the one in the link. Until it is answered,
    // the user and the screen stay as they are, though the URL counts as handled.
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().first().toString(), u"ann@x.y"_s);
    EXPECT_EQ(state->account().signedInUserID(), u"u1"_s);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    // Declining discards the waiting link, so the next one starts a new request.
    state->account().declinePendingAccountSwitch();
    EXPECT_FALSE(state->account().hasPendingAccountSwitch());

    const StoredAuthSession other = session(u"u9"_s, u"zed@x.y"_s);
    client().linkAnswers.push_back({ EmailLinkOutcome { other, EmailLinkOutcome::Kind::signedIn, {} } });
    client().syncAnswers.push_back({ other });
    EXPECT_TRUE(handle(*state, u"corvalune://auth/callback?token_hash=h2"_s));
    // Returns before the switch is done, so the test waits for the new user ID before it looks at
    // the store.
    state->account().confirmPendingAccountSwitch();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return state->account().signedInUserID() == u"u9"_s; }));
    EXPECT_EQ(account->stored, other);
}

} // namespace
