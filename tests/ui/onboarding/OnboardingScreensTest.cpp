/*
 * Drives the sign-in, setup and mode-picking view models against a real app state whose account
 * service, sign-in calls, keychain and clock are replaced by test doubles. The fixture builds that
 * state and attaches one sign-in view model to it; tests type into the setters, run the action as
 * a coroutine and then read back messages, navigation and the recorded calls. Further states made
 * by the fixture share its defaults and clock but get an account service of their own. The tests
 * that load QML reach the model through the root item and send real key presses, so they wait for
 * results by spinning the event loop. Expected texts are literal English, which is why the
 * language is fixed before the state is built.
 */
#include "common/TestSupport.h"
#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"
#include "services/LocalizationManager.h"
#include "services/UserConfigStore.h"
#include "state/CorvaluneAppState.h"
#include "state/PlanningCenterFailure.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"
#include "engine/client/TypedEngineClientError.h"
#include "ui/onboarding/ConnectViewModel.h"
#include "ui/onboarding/OnboardingTourModel.h"
#include "ui/onboarding/PCOSetupViewModel.h"
#include "ui/onboarding/SetupWizardViewModel.h"
#include "ui/onboarding/SetupWorkspaceViewModel.h"
#include "ui/templates/ModePicker.h"
#include "testing/ui/QmlHarness.h"
#include "../common/UiTestSupport.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Mode = AccountSession::AuthScreenMode;

namespace {

// Account service that starts signed out and keeps the last session handed to it, so a test can
// see whether the app state stored one. Loading does not return that session, and clearing leaves
// it in place for the checks.
class NoAccount final : public AccountService {
public:
    std::optional<StoredAuthSession> loadStoredSession() override { return std::nullopt; }
    void saveStoredSession(const StoredAuthSession& session) override { saved = session; }
    void clearStoredSession() override { }
    // Throws instead of returning null, so no test can reach an account backend through this
    // service.
    std::shared_ptr<AccountClient> makeClient() override { throw AccountError(u"not configured"_s); }
    std::optional<StoredAuthSession> saved;
};

// Records every call; answers with `failure` when set.
class ScriptedSignIn final : public SignInActions {
public:
    QStringList calls;
    // Stays set until a test replaces it, so each later call fails the same way.
    std::optional<SignInActionError> failure;

    QCoro::Task<StoredAuthSession> signInWithGoogle() override
    {
        calls.append(u"google"_s);
        co_return answer();
    }
    QCoro::Task<StoredAuthSession> signInWithPassword(QString email, QString password) override
    {
        calls.append(u"password "_s + email + u"|"_s + password);
        co_return answer();
    }
    QCoro::Task<StoredAuthSession> signUp(QString fullName, QString email, QString password) override
    {
        calls.append(u"signUp "_s + fullName + u"|"_s + email + u"|"_s + password);
        co_return answer();
    }
    // Has no session to return, so it throws the scripted failure itself instead of going through
    // answer().
    QCoro::Task<> sendPasswordReset(QString email) override
    {
        calls.append(u"reset "_s + email);
        if (failure) {
            throw *failure;
        }
        co_return;
    }

private:
    // Shared ending of the three calls that yield a session. A throw here leaves through the
    // calling coroutine, which hands it to whoever awaits the task. The session is the same
    // whatever e-mail was sent, so a test can tell the service's address from the typed one.
    StoredAuthSession answer()
    {
        if (failure) {
            throw *failure;
        }
        StoredAuthSession session;
        session.accessToken = u"access"_s;
        session.refreshToken = u"refresh"_s;
        session.userID = u"user-1"_s;
        session.email = u"demo@corvalune.test"_s;
        return session;
    }
};

// Runs the event loop until the task is done, so a test can call a coroutine like a plain
// function. An exception of the task comes out here, and T may be void.
template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

class OnboardingTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the keychain scope is already in place when the
    // state is created. The language comes first because the tests compare whole English
    // sentences.
    OnboardingTest()
    {
        LocalizationManager::shared().setSelectedLanguage(AppLanguage::english);
        LocalizationManager::shared().applyLanguage();
        state = makeState(account);
        connect.setAppState(state.get());
        connect.setSignInActions(signIn);
    }

    // A state over this test's defaults and clock.
    std::unique_ptr<CorvaluneAppState> makeState(std::shared_ptr<AccountService> signedIn)
    {
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &defaults;
        environment.clock = &clock;
        environment.account = std::move(signedIn);
        return std::make_unique<CorvaluneAppState>(8765, false, std::nullopt, false, std::move(environment));
    }

    // Planning Center's key pair stays in this test: a connect stores it, and the next test of the
    // process must start without one.
    KeychainStore::TestScope keychainScope { std::make_shared<cvl::test::FakeKeychainBackend>(),
        u"com.corvaluneapp.Corvalune"_s, u"test-service"_s };
    // Declared ahead of the state, and so destroyed after it. Tests also read it directly to see
    // what the state or a view model has written.
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    std::shared_ptr<NoAccount> account = std::make_shared<NoAccount>();
    std::unique_ptr<CorvaluneAppState> state;
    std::shared_ptr<ScriptedSignIn> signIn = std::make_shared<ScriptedSignIn>();
    // Declared last, so it is destroyed first, while the state and the sign-in double it was given
    // still exist.
    ConnectViewModel connect;
};

} // namespace

TEST_F(OnboardingTest, ThePrimaryActionNeedsTheFieldsOfItsMode)
{
    // One form and whether the button is disabled for it. A blank e-mail or full name counts as
    // missing, while a password of three spaces counts as typed. Two passwords that differ leave
    // the button enabled, since the mismatch is reported only when the action runs.
    struct Row {
        Mode mode;
        QString fullName, email, password, confirm;
        bool disabled;
    };
    const Row rows[] = {
        { Mode::signIn, {}, u"a@b.c"_s, u"pw"_s, {}, false },
        { Mode::signIn, {}, u"  \n"_s, u"pw"_s, {}, true },
        { Mode::signIn, {}, u"a@b.c"_s, {}, {}, true },
        { Mode::signIn, {}, u"a@b.c"_s, u"   "_s, {}, false },
        { Mode::createAccount, u"  "_s, u"a@b.c"_s, u"pw"_s, u"pw"_s, true },
        { Mode::createAccount, u"Ana"_s, u"a@b.c"_s, u"pw"_s, {}, true },
        { Mode::createAccount, u"Ana"_s, u"a@b.c"_s, u"pw"_s, u"other"_s, false },
        { Mode::forgotPassword, {}, u"a@b.c"_s, {}, {}, false },
        { Mode::forgotPassword, {}, {}, u"pw"_s, {}, true },
        { Mode::resetPassword, {}, {}, u"pw"_s, u"pw"_s, false },
        { Mode::resetPassword, {}, {}, u"pw"_s, {}, true },
    };
    for (const Row& row : rows) {
        // The mode comes from the app state, and each row then sets all four fields, so nothing
        // typed for the row before can decide the result.
        state->account().setAuthScreenMode(row.mode, std::nullopt);
        connect.setFullName(row.fullName);
        connect.setEmail(row.email);
        connect.setPassword(row.password);
        connect.setConfirmPassword(row.confirm);
        EXPECT_EQ(connect.isPrimaryActionDisabled(), row.disabled)
            << static_cast<int>(row.mode) << " " << row.email.toStdString() << "/" << row.password.toStdString();
    }
}

TEST_F(OnboardingTest, ChecksRefuseWithTheirErrorAndNeverTurnBusy)
{
    // A form that the action itself must refuse, and the text it shows. The blank full name also
    // disables the button, but the action is called directly here and has to check again.
    // Passwords are compared exactly: "pw" matches neither "PW" nor "pw " with a trailing space.
    struct Row {
        Mode mode;
        QString fullName, email, password, confirm;
        QString error;
    };
    const Row rows[] = {
        { Mode::signIn, {}, u"someone@localhost"_s, u"pw"_s, {}, u"Please enter a valid e-mail address."_s },
        { Mode::createAccount, u"Ana"_s, u"a@b.c"_s, u"pw"_s, u"PW"_s, u"The passwords do not match."_s },
        { Mode::createAccount, u" "_s, u"a@b.c"_s, u"pw"_s, u"pw"_s, u"Please enter your full name."_s },
        { Mode::forgotPassword, {}, u"nobody"_s, {}, {}, u"Please enter a valid e-mail address."_s },
        { Mode::resetPassword, {}, {}, u"pw"_s, u"pw "_s, u"The passwords do not match."_s },
    };
    for (const Row& row : rows) {
        state->account().setAuthScreenMode(row.mode, std::nullopt);
        connect.setFullName(row.fullName);
        connect.setEmail(row.email);
        connect.setPassword(row.password);
        connect.setConfirmPassword(row.confirm);
        // Created after the fields are filled, so it counts only what the run emits. A refusal
        // must come before the busy state is entered, not enter and leave it again.
        QSignalSpy busy(&connect, &ConnectViewModel::busyChanged);
        await(connect.runPrimaryAction());
        EXPECT_EQ(connect.errorMessageText(), row.error);
        EXPECT_EQ(connect.messageKind(), u"error"_s);
        EXPECT_EQ(busy.count(), 0);
    }
    // Checked once after the loop, as the list gathers the calls of all rows.
    EXPECT_TRUE(signIn->calls.isEmpty()) << "nothing was sent";
}

TEST_F(OnboardingTest, SignInSendsTheNormalisedEmailAndThePasswordAsTyped)
{
    // The e-mail is trimmed and lower-cased on its way out, while the password keeps its outer
    // spaces because they may be part of it.
    connect.setEmail(u"  Ana.Lopez@Church.ORG \n"_s);
    connect.setPassword(u" secret "_s);
    await(connect.runPrimaryAction());
    EXPECT_EQ(signIn->calls, QStringList { u"password ana.lopez@church.org| secret "_s });
    EXPECT_FALSE(connect.isAuthenticating());
    EXPECT_TRUE(connect.errorMessageText().isEmpty());
    // An assertion that stops the test, because the next line reads the optional.
    ASSERT_TRUE(account->saved) << "the app state took the session";
    // This is the address of the scripted session, which shows that the stored session is the
    // service's answer and not built from the form.
    EXPECT_EQ(account->saved->email, u"demo@corvalune.test"_s);
    EXPECT_EQ(connect.email(), u"  Ana.Lopez@Church.ORG \n"_s) << "the field keeps what was typed";
}

TEST_F(OnboardingTest, AFailedActionShowsTheServiceTextAndASignupNotReadyReturnsToSignIn)
{
    // The service's own words must reach the screen unchanged, and the busy state must end after a
    // failure as well.
    signIn->failure = SignInActionError(u"Wrong e-mail or password."_s);
    connect.setEmail(u"a@b.c"_s);
    connect.setPassword(u"pw"_s);
    await(connect.runPrimaryAction());
    EXPECT_EQ(connect.errorMessageText(), u"Wrong e-mail or password."_s);
    EXPECT_FALSE(connect.isAuthenticating());
    EXPECT_TRUE(connect.authStatusMessageText().isEmpty());

    // With true as the second argument the failure also sends the screen from account creation
    // back to signing in, where the user goes on after confirming.
    signIn->failure = SignInActionError(u"Check your e-mail, then sign in."_s, true);
    connect.switchMode(Mode::createAccount);
    EXPECT_TRUE(connect.errorMessageText().isEmpty()) << "a mode switch clears the error";
    EXPECT_TRUE(connect.password().isEmpty()) << "and the passwords";
    EXPECT_EQ(connect.email(), u"a@b.c"_s) << "but keeps the e-mail";
    // Name and both passwords are typed after the switch, because switching clears the passwords.
    connect.setFullName(u"Ana"_s);
    connect.setPassword(u"pw"_s);
    connect.setConfirmPassword(u"pw"_s);
    await(connect.runPrimaryAction());
    // The return to sign-in keeps the e-mail and drops the name and password. Unlike a switch made
    // by the user, it must leave the message standing, since that text tells what to do next.
    EXPECT_EQ(connect.mode(), Mode::signIn);
    EXPECT_EQ(connect.email(), u"a@b.c"_s);
    EXPECT_TRUE(connect.fullName().isEmpty());
    EXPECT_TRUE(connect.password().isEmpty());
    EXPECT_EQ(connect.errorMessageText(), u"Check your e-mail, then sign in."_s);
    EXPECT_FALSE(connect.isAuthenticating());
}

TEST_F(OnboardingTest, AResetRequestLeavesANoticeUntilTheNextSwitch)
{
    state->account().setAuthScreenMode(Mode::forgotPassword, std::nullopt);
    // Typed with a leading space and capitals: both the request and the notice must carry the
    // normalised address.
    connect.setEmail(u" Ana@Church.org"_s);
    await(connect.runPrimaryAction());
    EXPECT_EQ(signIn->calls, QStringList { u"reset ana@church.org"_s });
    EXPECT_EQ(connect.mode(), Mode::forgotPassword);
    EXPECT_EQ(connect.messageKind(), u"notice"_s);
    EXPECT_EQ(connect.messageText(), u"We sent a link to reset your password to ana@church.org."_s);
    // Switching clears a notice just as it clears an error, leaving no message kind at all.
    connect.switchMode(Mode::signIn);
    EXPECT_EQ(connect.messageKind(), QString());
}

TEST_F(OnboardingTest, AScreenGivenAnotherStateFollowsOnlyThatStatesAccount)
{
    const std::unique_ptr<CorvaluneAppState> otherState = makeState(std::make_shared<NoAccount>());
    CorvaluneAppState& other = *otherState;
    // The fixture has already attached its own state, so this is a replacement: the connections to
    // the first state have to be dropped, not added to.
    connect.setAppState(&other);
    connect.setEmail(u"a@b.c"_s);
    // Both spies start after the new state is attached, so signals from attaching are not counted.
    QSignalSpy modes(&connect, &ConnectViewModel::modeChanged);
    QSignalSpy messages(&connect, &ConnectViewModel::messageAreaChanged);

    // Each of these would show if the old state were still followed: the first would change mode
    // and message, the second would empty the e-mail, as the same call on the new state does
    // below.
    state->account().setAuthScreenMode(Mode::createAccount, u"left behind"_s);
    state->account().signOut(QString());
    EXPECT_EQ(modes.count(), 0);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(connect.mode(), Mode::signIn);
    EXPECT_EQ(connect.email(), u"a@b.c"_s);

    other.account().setAuthScreenMode(Mode::forgotPassword, u"followed"_s);
    EXPECT_EQ(connect.mode(), Mode::forgotPassword);
    // A lower bound, because one change of mode may be announced more than once.
    EXPECT_GE(modes.count(), 1);
    EXPECT_GE(messages.count(), 1);
    other.account().signOut(QString());
    EXPECT_TRUE(connect.email().isEmpty());
}

// The three setup models share one rule: once given another state, they announce changes of that
// state alone. They are declared after the second state, so they are gone before it is destroyed.
TEST_F(OnboardingTest, SetupScreensGivenAnotherStateFollowOnlyThatStatesSetup)
{
    const std::unique_ptr<CorvaluneAppState> otherState = makeState(std::make_shared<NoAccount>());
    CorvaluneAppState& other = *otherState;
    SetupWizardViewModel wizard;
    SetupWorkspaceViewModel workspace;
    OnboardingTourModel tour;
    // Pairs the way a model is given a state with a spy on the signal it emits when its derived
    // values change, so one loop can treat three unrelated classes alike.
    struct Row {
        const char* name;
        std::function<void(CorvaluneAppState*)> follow;
        std::unique_ptr<QSignalSpy> announced;
    };
    Row rows[] = {
        { "wizard", [&](CorvaluneAppState* s) { wizard.setAppState(s); },
            std::make_unique<QSignalSpy>(&wizard, &SetupWizardViewModel::derivedChanged) },
        { "workspace", [&](CorvaluneAppState* s) { workspace.setAppState(s); },
            std::make_unique<QSignalSpy>(&workspace, &SetupWorkspaceViewModel::pcoStateChanged) },
        { "tour", [&](CorvaluneAppState* s) { tour.setAppState(s); },
            std::make_unique<QSignalSpy>(&tour, &OnboardingTourModel::changed) },
    };
    for (Row& row : rows) {
        // Attach to the old state first, then the new one, so that there is a connection to drop.
        // Attaching may itself emit, hence the spy is cleared before the checks.
        row.follow(state.get());
        row.follow(&other);
        row.announced->clear();
    }

    // Two different changes of the old state, a new configuration and a skipped setup, and neither
    // may reach a model that has moved on.
    state->setup().noteUserConfigurationChanged();
    state->setup().setPcoSetupSkippedThisSession(true);
    for (const Row& row : rows) {
        EXPECT_EQ(row.announced->count(), 0) << row.name << " still follows the state it left";
    }

    other.setup().noteUserConfigurationChanged();
    for (const Row& row : rows) {
        EXPECT_GE(row.announced->count(), 1) << row.name << " does not follow its new state";
    }
}

TEST_F(OnboardingTest, TheEngineBadgeShowsOnlyOnceTheEngineAnswered)
{
    EXPECT_FALSE(connect.engineIsReady());
    // Starting is not enough; the badge waits until the engine is marked ready.
    state->engine().markEngineStarting(std::nullopt);
    EXPECT_FALSE(connect.engineIsReady());
    state->engine().markEngineReady(std::nullopt, std::nullopt);
    EXPECT_TRUE(connect.engineIsReady());
}

TEST_F(OnboardingTest, PlanningCenterSetupConnectsOnlyWithBothValuesAndSkipsToThePlans)
{
    PCOSetupViewModel pco;
    pco.setAppState(state.get());
    struct Row {
        QString appID, secret;
        bool canConnect;
    };
    // Either value being blank blocks the connect, and spaces or a line break count as blank.
    for (const Row& row : { Row { u"id"_s, u"secret"_s, true }, Row { u" \n"_s, u"secret"_s, false },
             Row { u"id"_s, u"  "_s, false }, Row { {}, {}, false } }) {
        pco.setPcoAppID(row.appID);
        pco.setPcoSecret(row.secret);
        EXPECT_EQ(pco.canConnect(), row.canConnect) << row.appID.toStdString() << "|" << row.secret.toStdString();
    }

    state->navigation().setCurrentScreen(Screen::pcoSetup());
    // Without a dismiss action the model stands as a screen of its own, so skipping has to
    // navigate.
    pco.skip();
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    EXPECT_FALSE(state->setup().property("isPCOConfigured").toBool()) << "a skipped setup is not connected";

    PCOSetupViewModel sheet;
    sheet.setAppState(state.get());
    // Shown as a sheet, the model asks its host to close it and must not navigate, or the screen
    // underneath would change.
    sheet.setHasDismissAction(true);
    QSignalSpy dismissed(&sheet, &PCOSetupViewModel::dismissRequested);
    state->navigation().setCurrentScreen(Screen::setupWorkspace());
    sheet.skip();
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::setupWorkspace()) << "the sheet leaves the screen alone";
}

TEST_F(OnboardingTest, AConnectStoresRestartsDropsThePlanCachesAndFinishesTheSetup)
{
    PCOSetupViewModel pco;
    pco.setAppState(state.get());
    int restarts = 0;
    // Stands in for the engine restart and counts it, so the connect can finish without a real
    // engine.
    pco.setEngineRestarter([&restarts]() -> QCoro::Task<> {
        ++restarts;
        co_return;
    });
    // One default entry is enough: the cache must be non-empty beforehand for its emptying to
    // prove anything.
    QList<EngineServiceType> types(1);
    state->planningCenter().setServiceTypes(types);
    state->navigation().setCurrentScreen(Screen::pcoSetup());
    pco.setPcoAppID(u"  app-id "_s);
    pco.setPcoSecret(u"s3cret"_s);
    await(pco.runConnect());
    EXPECT_EQ(pco.errorMessageText(), QString());
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(state->planningCenter().serviceTypes().isEmpty());
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    EXPECT_FALSE(pco.isSaving());

    // A fresh model without an app state, so the values it loads can only come from the store. "
    // app-id " comes back as "app-id", and the focus goes to the secret.
    PCOSetupViewModel again;
    again.loadSavedCredentials();
    EXPECT_EQ(again.pcoAppID(), u"app-id"_s) << "stored trimmed";
    EXPECT_EQ(again.pcoSecret(), u"s3cret"_s);
    EXPECT_EQ(again.focusedField(), static_cast<int>(PCOSetupViewModel::Field::secret));
}

// After the restart the setup asks Planning Center through the engine: a refused key is told in
// the sheet, where it was typed, with the focus back in the secret field; an answer that did not
// come is told with the key kept; only an engine that could not be asked leaves it to the plans.
TEST_F(OnboardingTest, TheConnectionCheckTellsPlanningCentersAnswerWhereTheKeyWasTyped)
{
    // Builds the failure the engine would report, with the status given both as the response
    // status and as a detail. The text inside is the same for each code, so the differing messages
    // expected below must come from the code and status.
    const auto planningCenter = [](const QString& code, int status) {
        return std::make_exception_ptr(TypedEngineClientError::structuredFailure(status,
            EngineStructuredErrorPayload::make(code, u"Planning Center credentials were rejected."_s, std::nullopt,
                { { u"pco_status"_s, QString::number(status) } })));
    };
    const QString refusedWords = u"Planning Center turned down this application ID and secret. Check both against "
                                 u"your Personal Access Token (or make a new one), then connect again."_s;
    // A null failure means the key was accepted. The two flags are separate: a 429 or a timeout
    // keeps the sheet open but records no refusal, while a 401 or 403 does both.
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QString message;
        bool stays;
        bool refused;
    };
    const QList<Case> cases = {
        { "wrong secret", planningCenter(u"pco_credentials_rejected"_s, 401), refusedWords, true, true },
        { "403", planningCenter(u"pco_access_denied"_s, 403),
            u"Planning Center accepted the key, but its account has no access to Services. Use a token from an "
            u"account with Services access, or ask your Planning Center administrator."_s,
            true, true },
        { "429", planningCenter(u"pco_request_failed"_s, 429),
            u"Planning Center is limiting requests. Your ID and secret are saved; connect again to check them, or "
            u"skip for now."_s,
            true, false },
        { "stall", planningCenter(u"pco_request_timeout"_s, 504),
            u"Planning Center didn’t answer in time. Your ID and secret are saved; connect again to check them, or "
            u"skip for now."_s,
            true, false },
        { "engine down", std::make_exception_ptr(std::runtime_error("no engine")), QString(), false, false },
        { "accepted", nullptr, QString(), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one state and one set of defaults, so each starts from a reset setup;
        // otherwise a refusal recorded by one case could show up in the next.
        state->setup().resetPCOSetup();
        PCOSetupViewModel sheet;
        sheet.setAppState(state.get());
        sheet.setHasDismissAction(true);
        sheet.setEngineRestarter([]() -> QCoro::Task<> { co_return; });
        int checks = 0;
        // The failure is copied into the closure, and the coroutine reads it from there, so the
        // closure has to live until the check ends. The rethrow surfaces where the model awaits
        // the check.
        sheet.setConnectionCheck([&checks, failure = c.failure]() -> QCoro::Task<> {
            ++checks;
            if (failure) {
                std::rethrow_exception(failure);
            }
            co_return;
        });
        QSignalSpy dismissed(&sheet, &PCOSetupViewModel::dismissRequested);
        QSignalSpy focused(&sheet, &PCOSetupViewModel::focusedFieldChanged);
        sheet.setFocusedField(static_cast<int>(PCOSetupViewModel::Field::secret));
        sheet.setPcoAppID(u"app-id"_s);
        sheet.setPcoSecret(u"wrong"_s);
        await(sheet.runConnect());

        // One connect asks once; a failed check is not repeated on its own.
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(sheet.errorMessageText(), c.message);
        EXPECT_EQ(dismissed.count(), c.stays ? 0 : 1);
        EXPECT_FALSE(sheet.isSaving());
        // Read from the defaults rather than the model, because the refusal must outlast the sheet
        // that received it.
        EXPECT_EQ(PlanningCenterFailure::storedRefusal(defaults).has_value(), c.refused);
        if (c.refused) {
            // The field that already had the focus takes it again, from wherever it went meanwhile.
            EXPECT_EQ(sheet.focusedField(), static_cast<int>(PCOSetupViewModel::Field::secret));
            // The spy was created before the setup above moved the focus to the secret field, so
            // that move counts as well. Taking the same field again needs a leave and a return,
            // otherwise no change would be announced.
            EXPECT_GE(focused.count(), 3);
            // The setup opened again (by the plans screen, or later) says why.
            PCOSetupViewModel reopened;
            reopened.setAppState(state.get());
            reopened.loadSavedCredentials();
            EXPECT_EQ(reopened.errorMessageText(), c.message);
            EXPECT_EQ(reopened.focusedField(), static_cast<int>(PCOSetupViewModel::Field::secret));
        }
    }
}

TEST_F(OnboardingTest, ReturnInTheSecretFieldConnects)
{
    cvl::ui::testing::QmlHarness harness;
    // The dismiss action is switched on so that a finished connect can be seen as a signal of the
    // root item.
    ASSERT_TRUE(harness.loadData("import QtQuick\nimport Corvalune.Onboarding\nPCOSetupView { hasDismissAction: true }",
        { { u"appState"_s, QVariant::fromValue<QObject*>(state.get()) } }))
        << cvl::test::ui::joined(harness.warnings()).toStdString();
    // The view owns its model, so the test fetches it and installs the restarter and the check
    // before any key is pressed.
    auto* model = harness.rootObject()->property("model").value<PCOSetupViewModel*>();
    ASSERT_NE(model, nullptr);
    int restarts = 0;
    model->setEngineRestarter([&restarts]() -> QCoro::Task<> {
        ++restarts;
        co_return;
    });
    model->setConnectionCheck([]() -> QCoro::Task<> { co_return; });
    // Uses the string form because the signal is looked up by name at run time on the loaded root
    // item.
    QSignalSpy dismissed(harness.rootObject(), SIGNAL(dismissRequested()));
    // The key goes to the window, which passes it to the item with active focus, so focus is
    // forced and checked first. Events are processed afterwards so that a connect wrongly started
    // would show in the counter. A failed assertion leaves only this lambda.
    const auto pressReturnIn = [&](const QString& name) {
        QQuickItem* field = cvl::test::ui::findItem(harness.rootObject(), name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->forceActiveFocus();
        ASSERT_TRUE(field->hasActiveFocus());
        QTest::keyClick(harness.window(), Qt::Key_Return);
        QCoreApplication::processEvents();
    };

    model->setPcoAppID(u"app-id"_s);
    pressReturnIn(u"pcoSecretField"_s);
    EXPECT_EQ(restarts, 0) << "no secret yet";
    model->setPcoSecret(u"s3cret"_s);
    // Both values are now present, so the ID field alone is the reason that nothing starts.
    pressReturnIn(u"pcoAppIDField"_s);
    EXPECT_EQ(restarts, 0) << "Return in the ID field stays there";
    pressReturnIn(u"pcoSecretField"_s);
    // The key handler starts the connect and gives the test no task to await, so the test spins
    // until the sheet asks to be closed.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return dismissed.count() == 1; }));
    EXPECT_EQ(restarts, 1);
}

TEST_F(OnboardingTest, TheWorkspaceContinuesToTheModePickerOnlyWithPlanningCenterConnected)
{
    cvl::UserDefaults standard { QString() };
    SetupWorkspaceViewModel workspace;
    workspace.setDefaults(&standard);
    workspace.setAppState(state.get());
    state->navigation().setCurrentScreen(Screen::setupWorkspace());
    EXPECT_FALSE(workspace.isPCOConnected());
    EXPECT_FALSE(workspace.isStemsFolderSet());
    // Nothing is connected, so the call must leave the screen alone and must not mark the
    // workspace as completed.
    workspace.continueToModePicker();
    EXPECT_EQ(state->navigation().currentScreen(), Screen::setupWorkspace());
    // Tests for presence and not for the value: the key must not have been written, not even as
    // false.
    EXPECT_FALSE(standard.boolValue(SetupWorkspaceViewModel::kCompletedKey).has_value());
}

TEST_F(OnboardingTest, TheWorkspacesLiveCardShowsTheChosenVersion)
{
    cvl::ui::testing::QmlHarness harness;
    ASSERT_TRUE(harness.loadData("import QtQuick\nimport Corvalune.Onboarding\nSetupWorkspaceView {}",
        { { u"appState"_s, QVariant::fromValue<QObject*>(state.get()) } }))
        << cvl::test::ui::joined(harness.warnings()).toStdString();
    QQuickItem* card = cvl::test::ui::findItem(harness.rootObject(), u"liveVersionCard"_s);
    ASSERT_NE(card, nullptr);
    // Searched inside the card, so a pill of the same name elsewhere in the view cannot be picked
    // up.
    QQuickItem* pill = cvl::test::ui::findItem(card, u"statusPill"_s);
    ASSERT_NE(pill, nullptr);
    // The view is loaded once and the version changes under it, so pill and first line must follow
    // the state and not keep what they read at load.
    for (const AbletonVersion version : { AbletonVersion::v12, AbletonVersion::v10, AbletonVersion::v11 }) {
        state->setAbletonVersion(version);
        EXPECT_EQ(pill->property("text").toString(), u"LIVE "_s + rawValue(version));
        EXPECT_EQ(card->property("line1").toString(), u"Live "_s + rawValue(version));
    }
}

TEST_F(OnboardingTest, TheModePickerMovesToThePlansOrToManualSetMode)
{
    // Without Planning Center credentials the hand-entered set records working without it.
    try {
        // Blanks both keys to bring about that condition. An exception from the store is
        // swallowed, so a failed write does not by itself end the test.
        UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), QString() }, { UserConfigStore::pcoSecretKey(), QString() } });
    } catch (const std::exception&) {
    }
    ModePicker picker;
    picker.setAppState(state.get());
    state->navigation().setCurrentScreen(Screen::modePicker());
    picker.choosePlanningCenter();
    EXPECT_EQ(state->navigation().currentScreen(), Screen::service());
    picker.chooseManualSet();
    EXPECT_EQ(state->navigation().currentScreen(), Screen::manualSetBuilder());
    // An absent flag is read as false, so the check fails unless choosing the manual set really
    // wrote it.
    EXPECT_TRUE(defaults.boolValue(u"corvalune.pcoSetupSkipped"_s).value_or(false));
}

// Return in a field of the sign-in form signs in as the Sign In button does, once the form is
// complete; before that it sends nothing and scolds nobody, as the button is disabled then.
TEST_F(OnboardingTest, ReturnInACompleteSignInFormSignsIn)
{
    cvl::ui::testing::QmlHarness harness;
    ASSERT_TRUE(harness.loadData("import QtQuick\nimport Corvalune.Onboarding\nConnectView {}",
        { { u"appState"_s, QVariant::fromValue<QObject*>(state.get()) } }))
        << cvl::test::ui::joined(harness.warnings()).toStdString();
    auto* model = harness.rootObject()->property("model").value<ConnectViewModel*>();
    ASSERT_NE(model, nullptr);
    // Replaces the view's own sign-in actions with the recording double, so pressing Return
    // contacts no service.
    model->setSignInActions(signIn);
    // The name finds the card around a field; the item that takes the keys is its "input"
    // property, and that one needs the focus. The key defaults to Return, so only the keypad case
    // names another.
    const auto pressReturnIn = [&](const QString& field, Qt::Key key = Qt::Key_Return) {
        QQuickItem* card = cvl::test::ui::findItem(harness.rootObject(), field);
        ASSERT_NE(card, nullptr) << field.toStdString();
        auto* input = card->property("input").value<QQuickItem*>();
        ASSERT_NE(input, nullptr);
        input->forceActiveFocus();
        ASSERT_TRUE(input->hasActiveFocus());
        QTest::keyClick(harness.window(), key);
        QCoreApplication::processEvents();
    };

    model->setEmail(u"ana@church.org"_s);
    pressReturnIn(u"emailField"_s);
    // An incomplete form must neither send a call nor show an error.
    EXPECT_TRUE(signIn->calls.isEmpty()) << "no password yet";
    EXPECT_TRUE(model->errorMessageText().isEmpty());

    model->setPassword(u"secret"_s);
    pressReturnIn(u"passwordField"_s);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !signIn->calls.isEmpty(); }));
    EXPECT_EQ(signIn->calls, QStringList { u"password ana@church.org|secret"_s });
    // The first sign-in has to be over before the next key press, so that the second recorded call
    // comes from a new action.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !model->isAuthenticating(); }));

    // Enter on the keypad too, from the e-mail field.
    pressReturnIn(u"emailField"_s, Qt::Key_Enter);
    // Nothing is typed again, so the second call relies on the e-mail and password that a
    // successful sign-in left in the model.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return signIn->calls.size() == 2; }));
}
