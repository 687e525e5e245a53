// The plans screen's loading, superseding, retry, error wording, texts, paging and derived values,
// against a scripted engine on the virtual clock.

#include "PlansTestSupport.h"
#include "../common/LookAcrossSizes.h"
#include "../common/SilentProperties.h"

#include "analytics/Analytics.h"
#include "engine/host/EngineProcessError.h"
#include "engine/host/EngineProcessManager.h"
#include "services/L10n.h"
#include "services/UserConfigStore.h"
#include "state/EngineReadiness.h"
#include "state/FriendlyMessage.h"
#include "state/PlanningCenterFailure.h"

#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace cvl::test;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Lifecycle = EngineStatus::EngineLifecycleState;

namespace {

// The scripted engine, the recorded events, the stored defaults and the virtual clock come with
// PlansFixture. GoogleTest builds a new fixture object for each test, but the rows of a table
// inside one test share it. That is why the loops below rebuild the app state and empty the
// recordings themselves.
class ServiceViewTest : public PlansFixture { };

// Analytics events carry a hash of the service type's identifier, not the identifier. Expected
// events go through the same function as the real ones, so no digest has to be written into the
// tests.
QString hashOf(const QString& id)
{
    return Analytics::hashedIdentifier(id);
}

// ---- Loading the service types ----

TEST_F(ServiceViewTest, NoServiceTypesEmptiesTheSelectionAndCountsAsLoaded)
{
    // A selection and a plan left from an earlier load are put in first. Without them the checks
    // for emptiness below would hold even if the load cleared nothing.
    app->planningCenter().setSelectedServiceTypeID(u"old"_s);
    app->planningCenter().setPlans({ plan(u"p"_s) });
    // An empty list is a successful answer and not a failure: the load counts as done, leaves no
    // error message, and the empty card says that the account has no service types.
    engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> {} });
    auto screen = makeScreen();

    screen->appeared();
    settle();

    EXPECT_TRUE(app->planningCenter().selectedServiceTypeID().isEmpty());
    EXPECT_TRUE(app->planningCenter().plans().isEmpty());
    EXPECT_TRUE(screen->hasLoadedOnce());
    EXPECT_FALSE(screen->isLoadingServiceTypes());
    EXPECT_FALSE(screen->errorMessage().has_value());
    // The types request stands alone. With no type to select there is nothing to ask plans for, so
    // no plan request may follow it.
    EXPECT_EQ(engine.calls, QStringList({ u"types@8765"_s }));
    EXPECT_EQ(events, QStringList({ u"pco_connected"_s }));
    EXPECT_EQ(screen->emptyPlansMessage(), u"Your Planning Center account has no service types yet."_s);
    EXPECT_EQ(screen->plansCardKind(), u"empty"_s);
}

TEST_F(ServiceViewTest, TheSelectionAfterALoadFollowsTheFetchedTypes)
{
    // Each row gives the selection and plans held before a load, and what the load must leave. The
    // fetched types are a and b in every row, so "b" is a selection that survives, "gone" one that
    // has vanished, and the null string no selection at all.
    struct Case {
        const char* name;
        QString previous;
        QList<EnginePlan> heldPlans;
        QString expectedSelection;
        QStringList expectedCalls;
        QStringList expectedEvents;
    };
    const QList<Case> cases = {
        { "kept with plans held: nothing more", u"b"_s, { plan(u"held"_s) }, u"b"_s, { u"types@8765"_s },
            { u"pco_connected"_s } },
        { "kept without plans: its plans load", u"b"_s, {}, u"b"_s,
            { u"types@8765"_s, u"plans:b:future:100"_s }, { u"pco_connected"_s } },
        { "vanished: the first type is chosen and loaded", u"gone"_s, { plan(u"held"_s) }, u"a"_s,
            { u"types@8765"_s, u"plans:a:future:100"_s },
            { u"pco_connected"_s, u"service_selected service_type_id_hash="_s + hashOf(u"a"_s) } },
        { "none before: the first type", QString(), {}, u"a"_s, { u"types@8765"_s, u"plans:a:future:100"_s },
            { u"pco_connected"_s, u"service_selected service_type_id_hash="_s + hashOf(u"a"_s) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the state, calls and events of the row before must go
        // first. A selection or plan list left over would turn one row's starting point into
        // another's.
        app = makeState();
        engine.calls.clear();
        events.clear();
        // The selection is set before the screen exists. Once a screen is there, a changed
        // selection starts a plan load by itself, which would add a call that no row expects.
        app->planningCenter().setSelectedServiceTypeID(c.previous);
        app->planningCenter().setPlans(c.heldPlans);
        engine.serviceTypeAnswers.push_back(
            { std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s), serviceType(u"b"_s, u"Youth"_s) } });
        // The answer is queued for every row, though the first one must not use it. If that row
        // did load plans, "fresh" would replace "held" and the comparison of plans would fail as
        // well as the list of calls.
        engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"fresh"_s) } });
        auto screen = makeScreen();

        runTask(screen->loadServiceTypes(true));
        settle();

        EXPECT_EQ(app->planningCenter().selectedServiceTypeID(), c.expectedSelection);
        EXPECT_EQ(engine.calls, c.expectedCalls);
        EXPECT_EQ(events, c.expectedEvents);
        EXPECT_TRUE(screen->hasLoadedOnce());
        EXPECT_FALSE(screen->isLoadingPlans());
        // A second expected call can only be a plan request, so the number of calls tells which
        // plans to expect: one call leaves the held plans in place, two calls bring "fresh".
        const QList<EnginePlan> expectedPlans
            = c.expectedCalls.size() > 1 ? QList<EnginePlan> { plan(u"fresh"_s) } : c.heldPlans;
        EXPECT_EQ(app->planningCenter().plans(), expectedPlans);
        // The row that keeps its plans leaves its answer unused. Clearing the queue lets each row
        // start with just the one plan answer it pushes itself.
        engine.planAnswers.clear();
    }
}

TEST_F(ServiceViewTest, AWaitedPlanLoadEndsBeforeTheTypeLoadDoes)
{
    app->planningCenter().setSelectedServiceTypeID(u"a"_s);
    engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) } });
    // The types answer without a delay and the plans after 300 ms. At 100 ms the types are
    // therefore in while the plans are still out, the one stretch in which a type load that does
    // not wait for its plans would show itself as finished.
    engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"p"_s) }, 300ms });
    auto screen = makeScreen();

    screen->appeared();
    runFor(100ms);
    EXPECT_TRUE(screen->isLoadingServiceTypes());
    EXPECT_TRUE(screen->isLoadingPlans());
    // The first load counts as done when the plans are in too. If this turned true with the types
    // alone, the screen could call the list empty while its plans were still on the way.
    EXPECT_FALSE(screen->hasLoadedOnce());
    EXPECT_EQ(screen->connectionBadgeText(), u"LOADING"_s);

    settle();
    EXPECT_FALSE(screen->isLoadingServiceTypes());
    EXPECT_TRUE(screen->hasLoadedOnce());
    EXPECT_EQ(screen->connectionBadgeColor(), u"green"_s);
}

TEST_F(ServiceViewTest, AppearingLoadsOnlyWhenConfiguredAndNothingIsHeld)
{
    engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> {} });
    // Two separate conditions hold the load back, and each half of the test breaks one of them:
    // first Planning Center is not configured though nothing is held, then it is configured but
    // service types are already there. The queued answer is left unused in both.
    pcoConfigured = false;
    pcoCredentials = false;
    auto screen = makeScreen();
    screen->appeared();
    settle();
    EXPECT_TRUE(engine.calls.isEmpty());

    pcoConfigured = true;
    app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s) });
    screen->appeared();
    settle();
    EXPECT_TRUE(engine.calls.isEmpty());
}

TEST_F(ServiceViewTest, TheBadgeTellsWhatTheConnectionIsNow)
{
    const QString connected = u"PLANNING CENTER CONNECTED"_s;
    const QString notConnected = u"NOT CONNECTED"_s;

    // No credentials: nothing connects, and the badge does not say it does.
    pcoConfigured = false;
    pcoCredentials = false;
    auto screen = makeScreen();
    screen->appeared();
    settle();
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_EQ(screen->connectionBadgeText(), notConnected);
    EXPECT_EQ(screen->connectionBadgeColor(), u"grey"_s);

    // Back from the mode picker: a new screen over the service types an earlier one loaded loads
    // nothing itself, and reads connected.
    pcoConfigured = true;
    app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s) });
    auto back = makeScreen();
    back->appeared();
    settle();
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_EQ(back->connectionBadgeText(), connected);
    EXPECT_EQ(back->connectionBadgeColor(), u"green"_s);
}

TEST_F(ServiceViewTest, AScreenReplacedBeforeItsLoadStartsLoadsNothing)
{
    // The root view may build a screen and replace it within one event handler, the first one
    // deleted later by the event loop: only the screen that stays asks the engine.
    for (int i = 0; i < 2; ++i) {
        // Answers are queued for two full loads though one is expected. If the replaced screen did
        // load, its requests would be answered and appear as extra entries in the list of calls.
        engine.serviceTypeAnswers.push_back(
            { std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) }, 10ms });
        engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"p1"_s) }, 10ms });
    }
    std::unique_ptr<ServiceView> replaced = makeScreen();
    auto shown = makeScreen();
    // Both calls run before the event loop gets a turn. Appearing must therefore put its load off
    // to a later turn, and disappearing must call it off, or the engine would have been asked
    // already.
    replaced->appeared();
    replaced->disappeared();
    // Ownership passes from the unique_ptr to the event loop. Without the release, the pointer
    // would delete the screen a second time at the end of the test.
    replaced.release()->deleteLater();
    shown->appeared();
    settle();

    EXPECT_EQ(engine.calls, QStringList({ u"types@8765"_s, u"plans:a:future:100"_s }));
    EXPECT_EQ(app->planningCenter().selectedServiceTypeID(), u"a"_s);
    EXPECT_EQ(app->planningCenter().plans().size(), 1);
    EXPECT_TRUE(shown->hasLoadedOnce());
}

TEST_F(ServiceViewTest, OnePCOConnectedEventPerScreen)
{
    for (int i = 0; i < 2; ++i) {
        engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> {} });
    }
    auto screen = makeScreen();
    // Two loads succeed on the same screen and the event is still sent once, so the screen itself
    // remembers that it reported the connection. The second screen below starts afresh, which
    // brings the total to two.
    runTask(screen->loadServiceTypes(true));
    runTask(screen->loadServiceTypes(true));
    EXPECT_EQ(events, QStringList({ u"pco_connected"_s }));

    engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> {} });
    auto another = makeScreen();
    runTask(another->loadServiceTypes(true));
    EXPECT_EQ(events.count(u"pco_connected"_s), 2);
}

TEST_F(ServiceViewTest, RefreshEmptiesTheListsAndLoadsAgain)
{
    app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s) });
    app->planningCenter().setSelectedServiceTypeID(u"a"_s);
    app->planningCenter().setPlans({ plan(u"old"_s) });
    engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) } });
    engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"new"_s) } });
    auto screen = makeScreen();

    // The lists are checked before the event loop runs again, so refresh must empty them within
    // the call itself. Otherwise the old plans would stay on show, and could be opened, until the
    // new answer came.
    screen->refresh();
    EXPECT_TRUE(app->planningCenter().serviceTypes().isEmpty());
    EXPECT_TRUE(app->planningCenter().plans().isEmpty());
    settle();

    EXPECT_EQ(engine.calls, QStringList({ u"types@8765"_s, u"plans:a:future:100"_s }));
    EXPECT_EQ(app->planningCenter().plans(), QList<EnginePlan>({ plan(u"new"_s) }));
    EXPECT_FALSE(events.contains(u"plan_refreshed"_s));
}

TEST_F(ServiceViewTest, RefreshWithoutPlanningCenterOpensTheSetupAndSkippingChangesNothing)
{
    pcoConfigured = false;
    pcoCredentials = false;
    app->planningCenter().setPlans({ plan(u"kept"_s) });
    auto screen = makeScreen();

    // With nothing configured, refresh has no request to make and opens the setup. The held plan
    // must survive this, so the lists may be emptied only on the path that really loads.
    screen->refresh();
    settle();
    EXPECT_TRUE(screen->isShowingPCOSetupSheet());
    EXPECT_TRUE(engine.calls.isEmpty());

    // The skip is stored before the sheet is dismissed, because the dismissal handler tells a skip
    // from a completed setup by what is stored at that moment. The same handler is called again
    // below with the flag turned back, and then it loads.
    defaults.setBool(SetupProgress::kPCOSetupSkippedKey, true);
    screen->setShowingPCOSetupSheet(false);
    screen->pcoSetupSheetDismissed();
    settle();
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_EQ(app->planningCenter().plans(), QList<EnginePlan>({ plan(u"kept"_s) }));

    // Completed instead of skipped: the message goes and the types load again.
    defaults.setBool(SetupProgress::kPCOSetupSkippedKey, false);
    engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> {} });
    screen->pcoSetupSheetDismissed();
    settle();
    EXPECT_EQ(engine.calls, QStringList({ u"types@8765"_s }));
}

// ---- Saved credentials across a hand-entered set and a restart ----

TEST_F(ServiceViewTest, SavedCredentialsLoadAfterAHandEnteredSetAndARestart)
{
    // The credentials go into the real configuration file, which outlives the fixture. The guard
    // after it removes the file however the test ends, including the early return of a failed
    // ASSERT, so later tests do not find saved credentials.
    UserConfigStore::save(
        { { UserConfigStore::pcoAppIdKey(), u"app-id"_s }, { UserConfigStore::pcoSecretKey(), u"secret"_s } });
    const auto forget = qScopeGuard([] { QFile::remove(UserConfigStore::filePath()); });
    followStoredPlanningCenterState = true;
    const QString skipped = SetupProgress::kPCOSetupSkippedKey;
    const QString rejected = SetupProgress::kPCOCredentialsRejectedKey;
    // The status is 500, which alone does not mean refused credentials. It is the wording of the
    // message that makes this failure count as a refusal.
    const auto refusal = failure(
        TypedEngineClientError::unexpectedStatus(500, u"Planning Center credentials were rejected by the server"_s));
    // beforeRestart does to the first app state what the user did before quitting. refused says
    // how Planning Center answers after the restart, and with it whether the setup and the
    // not-connected card must show.
    struct Case {
        const char* name;
        std::function<void(CorvaluneAppState&)> beforeRestart;
        bool refused;
    };
    const Case cases[] = {
        { "connected, then one hand-entered set",
            [](CorvaluneAppState& state) {
                state.setup().markPCOSetupCompleted();
                state.setup().chooseManualSetMode();
            },
            false },
        // What an earlier version stored for a hand-entered set.
        { "a skip stored beside the credentials", [&](CorvaluneAppState&) { defaults.setBool(skipped, true); }, false },
        { "refused, then one hand-entered set",
            [](CorvaluneAppState& state) {
                state.setup().markPCOCredentialsRejected();
                state.setup().chooseManualSetMode();
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored defaults outlive each app state, which is what makes the restart below
        // possible. For the same reason a row's flags would reach the next row, so all three are
        // removed before it begins.
        for (const QString& key : { skipped, rejected, SetupProgress::kPCOSetupCompletedKey }) {
            defaults.remove(key);
        }
        engine.calls.clear();
        app = makeState();
        // This acts on a state that is thrown away right after. Whatever it kept in memory is
        // lost, and the next state can know of it only through the stored defaults and the
        // configuration file.
        c.beforeRestart(*app);
        // The restart: a new app state over the same stored defaults.
        app = makeState();
        // The not-connected card is hidden while nobody is signed in. Without this sign-in the
        // refused row could not show the card it expects.
        app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
        if (c.refused) {
            engine.serviceTypeAnswers.push_back({ refusal });
        } else {
            engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) } });
            engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"p1"_s) } });
        }
        auto screen = makeScreen();
        screen->appeared();
        settle();

        // An ASSERT and not an EXPECT, because first() on an empty list is not allowed. If nothing
        // was asked the test has to stop here.
        ASSERT_FALSE(engine.calls.isEmpty());
        EXPECT_EQ(engine.calls.first(), u"types@8765"_s);
        EXPECT_EQ(screen->showsPCONotConnectedCard(), c.refused);
        EXPECT_EQ(screen->isShowingPCOSetupSheet(), c.refused);
        EXPECT_EQ(SetupProgress::isPCOConfigured(defaults), !c.refused);
        if (!c.refused) {
            EXPECT_EQ(app->planningCenter().plans().size(), 1);
            // Refresh loads again instead of asking for the saved credentials.
            engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) } });
            engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"p1"_s) } });
            screen->refresh();
            settle();
            EXPECT_FALSE(screen->isShowingPCOSetupSheet());
            // One request comes from appearing and one from the refresh. A count of one would mean
            // that refresh had gone to the setup although the saved credentials work.
            EXPECT_EQ(engine.calls.count(u"types@8765"_s), 2);
        }
    }
}

// ---- Planning Center's own failures ----

EngineStructuredErrorPayload planningCenterError(const QString& code, int status)
{
    std::map<QString, QString> details;
    // Status 0 in the tables means that Planning Center sent no HTTP answer at all, as for a stall
    // or a failed connection. The detail is then left out and not sent as "0", so the payload does
    // not claim a status.
    if (status != 0) {
        details.emplace(u"pco_status"_s, QString::number(status));
    }
    // Every code gets the same message, one that speaks of rejected credentials. A 429 built here
    // must still read as a limit on requests and keep the setup closed, which shows that the code
    // decides for these failures and not the text.
    return EngineStructuredErrorPayload::make(code, u"Planning Center credentials were rejected."_s, std::nullopt,
        std::move(details));
}

// Each of the engine's Planning Center codes reads as what Planning Center said, not as the user's
// sign-in, with the button that is the way on: new credentials for a refused key, a new try for
// the rest; only a refused key opens the setup.
TEST_F(ServiceViewTest, PlanningCenterFailuresAreNamedWithTheirWayOn)
{
    // action is the value the look acts on and actionLabel the button's text. setupOpens covers
    // three things at once: the setup opens by itself, a refusal is stored, and the error button
    // leads to the setup instead of loading again.
    struct Case {
        const char* name;
        QString code;
        int status;
        QString message;
        QString action;
        QString actionLabel;
        bool setupOpens;
    };
    const QList<Case> cases = {
        { "wrong secret", u"pco_credentials_rejected"_s, 401,
            u"Planning Center turned down this application ID and secret. Check both against your Personal Access "
            u"Token (or make a new one), then connect again."_s,
            u"reconnect"_s, u"Reconnect Planning Center"_s, true },
        { "403", u"pco_access_denied"_s, 403,
            u"Planning Center accepted the key, but its account has no access to Services. Use a token from an "
            u"account with Services access, or ask your Planning Center administrator."_s,
            u"reconnect"_s, u"Reconnect Planning Center"_s, true },
        { "429", u"pco_request_failed"_s, 429,
            u"Planning Center asked Corvalune to slow down. Wait a minute, then try again."_s, u"retry"_s,
            u"Try Again"_s, false },
        { "stall", u"pco_request_timeout"_s, 0,
            u"Planning Center is slow to answer right now. Try again in a moment."_s, u"retry"_s, u"Try Again"_s,
            false },
        { "unreachable", u"pco_connection_failed"_s, 0,
            u"Corvalune couldn’t connect to Planning Center. Check your internet connection, then try again."_s,
            u"retry"_s, u"Try Again"_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = makeState();
        app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
        defaults.setBool(SetupProgress::kPCOCredentialsRejectedKey, false);
        engine.calls.clear();
        // Two statuses travel here: the engine's own HTTP status outside and Planning Center's in
        // the details. For the 403 row both are 403. For the stall, status 0 gives 502 outside and
        // no detail inside.
        engine.serviceTypeAnswers.push_back(
            { failure(TypedEngineClientError::structuredFailure(c.status == 0 ? 502 : c.status,
                planningCenterError(c.code, c.status))) });
        auto screen = makeScreen();

        runTask(screen->loadServiceTypes(false));
        settle();

        // The placeholder makes a missing message show up as a plain mismatch in the test's
        // output. Reading an empty optional directly would not give a readable failure.
        EXPECT_EQ(screen->errorMessage().value_or(u"<none>"_s), c.message);
        // Read by name through Qt's property system, as the look reads it. This also fails if the
        // property is renamed or no longer declared, which a call to a C++ getter would not
        // notice.
        EXPECT_EQ(screen->property("errorAction").toString(), c.action);
        EXPECT_EQ(screen->errorActionLabel(), c.actionLabel);
        EXPECT_EQ(screen->isShowingPCOSetupSheet(), c.setupOpens);
        // The setup opened for a refused key tells why.
        const auto refusal = PlanningCenterFailure::storedRefusal(defaults);
        EXPECT_EQ(refusal ? refusal->body : u"<none>"_s, c.setupOpens ? c.message : u"<none>"_s);

        // The way on: the setup for new credentials, or the same load again.
        screen->setShowingPCOSetupSheet(false);
        // A working answer is ready for every row, but only a retry may take it. The retry rows
        // therefore end with two types requests, the failed one and this one, while the reconnect
        // rows open the setup and stay at one.
        engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) } });
        engine.planAnswers.push_back({ std::vector<EnginePlan> {} });
        screen->performErrorAction();
        settle();
        EXPECT_EQ(screen->isShowingPCOSetupSheet(), c.setupOpens);
        EXPECT_EQ(engine.calls.count(u"types@8765"_s), c.setupOpens ? 1 : 2);
        // Answers are handed out in the order they were queued. A reconnect row leaves this good
        // answer unused, and the next row would receive it ahead of its own failure and see a load
        // that succeeds.
        engine.serviceTypeAnswers.clear();
        engine.planAnswers.clear();
    }
}

// A refusal stored by an earlier run is put to Planning Center again once at the next launch, and
// again on Refresh: the screen shows the answer of now (the key may have been mended on Planning
// Center's side), never the old refusal while it asks. Refused again, the badge and the card name
// which refusal it was, without opening the setup by themselves.
TEST_F(ServiceViewTest, ARefusalStoredByAnEarlierRunIsAskedAgainAtLaunchAndOnRefresh)
{
    UserConfigStore::save(
        { { UserConfigStore::pcoAppIdKey(), u"app-id"_s }, { UserConfigStore::pcoSecretKey(), u"secret"_s } });
    const auto forget = qScopeGuard([] { QFile::remove(UserConfigStore::filePath()); });
    followStoredPlanningCenterState = true;
    struct Case {
        const char* name;
        QString code;
        int status;
        // Says whether Planning Center accepts the key at the next launch. The first load of every
        // row is refused either way, so that there is a stored refusal to ask about again.
        bool answersAtLaunch;
        QString badge;
    };
    const Case cases[] = {
        { "403, still refused", u"pco_access_denied"_s, 403, false, u"NO SERVICES ACCESS"_s },
        { "401, still refused", u"pco_credentials_rejected"_s, 401, false, u"KEY NOT ACCEPTED"_s },
        { "401, mended since", u"pco_credentials_rejected"_s, 401, true, u"PLANNING CENTER CONNECTED"_s },
    };
    const auto refusalOf = [](const Case& c) {
        return failure(TypedEngineClientError::structuredFailure(c.status, planningCenterError(c.code, c.status)));
    };
    // The delay holds back the types alone; the plans follow at once. That is enough to keep the
    // first question open while the test looks at the screen.
    const auto answerTypesAndPlans = [this](std::chrono::milliseconds delay) {
        engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) }, delay });
        engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"p1"_s) } });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(SetupProgress::kPCOCredentialsRejectedKey);
        engine.calls.clear();
        app = makeState();
        app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
        engine.serviceTypeAnswers.push_back({ refusalOf(c) });
        auto first = makeScreen();
        runTask(first->loadServiceTypes(false));
        settle();
        // The refusal is read back from the defaults and kept for later. The card after the
        // restart must show exactly this title and reason, so the test compares the two without
        // repeating the wording.
        const auto refusal = PlanningCenterFailure::storedRefusal(defaults);
        ASSERT_TRUE(refusal);

        // The next launch: a new state over the same defaults and saved key.
        app = makeState();
        app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
        engine.calls.clear();
        if (c.answersAtLaunch) {
            // The answer takes 300 ms and the test looks after 100 ms, so it sees the screen while
            // the question is still open. In that time the badge must read LOADING and the stored
            // refusal must not show, whichever answer comes in the end.
            answerTypesAndPlans(300ms);
        } else {
            engine.serviceTypeAnswers.push_back({ refusalOf(c), 300ms });
        }
        auto next = makeScreen();
        next->appeared();
        runFor(100ms);
        EXPECT_EQ(next->connectionBadgeText(), u"LOADING"_s);
        EXPECT_FALSE(next->showsPCONotConnectedCard());
        settle();
        EXPECT_EQ(engine.calls.count(u"types@8765"_s), 1);
        EXPECT_EQ(next->connectionBadgeText(), c.badge);
        EXPECT_FALSE(next->isShowingPCOSetupSheet());
        if (c.answersAtLaunch) {
            EXPECT_FALSE(next->showsPCONotConnectedCard());
            EXPECT_FALSE(PlanningCenterFailure::storedRefusal(defaults));
            EXPECT_EQ(app->planningCenter().plans().size(), 1);
            // The mended key has left nothing to ask about: the refusal is gone and both of this
            // row's answers have been used. The steps that follow need a refusal that still
            // stands.
            continue;
        }
        EXPECT_TRUE(next->showsPCONotConnectedCard());
        EXPECT_EQ(next->notConnectedTitle(), refusal->title);
        EXPECT_EQ(next->notConnectedReason(), refusal->body);

        // Asked once a run: the screen made again in the same run (back from another screen) asks
        // nothing more.
        next.reset();
        auto again = makeScreen();
        again->appeared();
        settle();
        EXPECT_EQ(engine.calls.count(u"types@8765"_s), 1);
        EXPECT_TRUE(again->showsPCONotConnectedCard());

        // Refresh asks again, and Planning Center's answer now leaves no refusal behind.
        answerTypesAndPlans(0ms);
        again->refresh();
        settle();
        EXPECT_EQ(engine.calls.count(u"types@8765"_s), 2);
        EXPECT_FALSE(again->isShowingPCOSetupSheet());
        EXPECT_FALSE(again->showsPCONotConnectedCard());
        EXPECT_EQ(again->connectionBadgeText(), u"PLANNING CENTER CONNECTED"_s);
        // Not only the card but also the stored setup must be back in order. Otherwise the next
        // launch would again take the saved credentials for refused.
        EXPECT_TRUE(SetupProgress::isPCOConfigured(defaults));
        engine.serviceTypeAnswers.clear();
        engine.planAnswers.clear();
    }
}

// The header's badge names Planning Center's answer in short and the empty card as the message
// under them does, and the card points to the button that helps: a refused key or an account without Services
// is mended only by new credentials, which Refresh never brings.
TEST_F(ServiceViewTest, APlanningCenterFailureIsNamedInTheBadgeAndTheEmptyCard)
{
    // badge is the short form in the header and card the text in the empty list. Each names the
    // same failure, and the Spanish rows make sure that neither text is fixed in English.
    struct Case {
        const char* name;
        QString code;
        int status;
        QString language;
        QString badge;
        QString card;
        // Planning Center's Retry-After as the engine passes it on, in seconds.
        QString retryAfter = {};
    };
    const QList<Case> cases = {
        { "403", u"pco_access_denied"_s, 403, u"en"_s, u"NO SERVICES ACCESS"_s,
            u"This Planning Center account can’t use Services. Press Reconnect Planning Center below."_s },
        { "403 es", u"pco_access_denied"_s, 403, u"es"_s, u"SIN ACCESO A SERVICES"_s,
            u"Esta cuenta de Planning Center no puede usar Services. Pulsa Volver a conectar Planning Center abajo."_s },
        { "wrong secret", u"pco_credentials_rejected"_s, 401, u"en"_s, u"KEY NOT ACCEPTED"_s,
            u"Planning Center didn’t accept this key. Press Reconnect Planning Center below."_s },
        { "429", u"pco_request_failed"_s, 429, u"en"_s, u"REQUESTS LIMITED"_s,
            u"Planning Center is limiting requests. Press Try Again below."_s },
        { "429 es", u"pco_request_failed"_s, 429, u"es"_s, u"SOLICITUDES LIMITADAS"_s,
            u"Planning Center está limitando las solicitudes. Pulsa Intentar de nuevo abajo."_s },
        // Planning Center said how long: the card says when to try again.
        { "429 with a wait", u"pco_request_failed"_s, 429, u"en"_s, u"REQUESTS LIMITED"_s,
            u"Planning Center is limiting requests. Try again in 3 minutes."_s, u"150"_s },
        { "429 with a wait es", u"pco_request_failed"_s, 429, u"es"_s, u"SOLICITUDES LIMITADAS"_s,
            u"Planning Center está limitando las solicitudes. Vuelve a intentarlo dentro de 1 minuto."_s, u"31"_s },
        { "stall", u"pco_request_timeout"_s, 0, u"en"_s, u"NO ANSWER IN TIME"_s,
            u"Planning Center didn’t answer in time. Press Try Again below."_s },
        { "stall es", u"pco_request_timeout"_s, 0, u"es"_s, u"SIN RESPUESTA A TIEMPO"_s,
            u"Planning Center no respondió a tiempo. Pulsa Intentar de nuevo abajo."_s },
        { "unreachable", u"pco_connection_failed"_s, 0, u"en"_s, u"CONNECTION ERROR"_s,
            u"Couldn’t reach Planning Center. Press Try Again below."_s },
        { "404", u"pco_request_failed"_s, 404, u"en"_s, u"PLAN NOT FOUND"_s,
            u"Planning Center can’t find this plan. Read the message below."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cvl::test::ui::InterfaceLanguage shown { c.language };
        app = makeState();
        app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
        defaults.setBool(SetupProgress::kPCOCredentialsRejectedKey, false);
        // A good load with no plans comes first. The failure then meets a screen that already has
        // its service types, so it is worded in the empty plans card instead of ending the whole
        // connection.
        engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) } });
        engine.planAnswers.push_back({ std::vector<EnginePlan> {} });
        auto screen = makeScreen();
        runTask(screen->loadServiceTypes(true));
        settle();
        ASSERT_TRUE(screen->hasLoadedOnce());

        // Refresh, and Planning Center answers the plans with the failure.
        EngineStructuredErrorPayload answered = planningCenterError(c.code, c.status);
        // The wait is given in seconds and worded in whole minutes that are not cut short: 150
        // seconds are two and a half minutes and read "3 minutes", 31 seconds read "1 minute".
        // Rounding down would send the user back too early. Rows without a wait leave the detail
        // out and get the text that points to the button.
        if (!c.retryAfter.isEmpty()) {
            answered.details[u"retry_after_seconds"_s] = c.retryAfter;
        }
        engine.planAnswers.push_back(
            { failure(TypedEngineClientError::structuredFailure(c.status == 0 ? 502 : c.status, answered)) });
        runTask(screen->loadPlans(u"a"_s, true));
        settle();

        EXPECT_EQ(screen->connectionBadgeText(), c.badge);
        EXPECT_EQ(screen->connectionBadgeColor(), u"red"_s);
        // The card stays the empty one, whatever the failure. What changes is its text, so the
        // look needs no separate kind of card for errors.
        EXPECT_EQ(screen->plansCardKind(), u"empty"_s);
        EXPECT_EQ(screen->emptyPlansMessage(), c.card);
        engine.serviceTypeAnswers.clear();
        engine.planAnswers.clear();
    }
}

// Closing the setup on a refused key keeps the refusal on the screen with its way back instead of
// asking again (which only opened the setup again); after a skip the card leads back to it.
TEST_F(ServiceViewTest, AfterARefusalOrASkipTheScreenKeepsAWayBackToTheSetup)
{
    app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
    // Credentials are saved but do not count as configured, as after a refusal. Without the saved
    // credentials the screen would have nothing to ask Planning Center with.
    pcoConfigured = false;
    pcoCredentials = true;
    engine.serviceTypeAnswers.push_back({ failure(TypedEngineClientError::structuredFailure(
        401, planningCenterError(u"pco_credentials_rejected"_s, 401))) });
    auto screen = makeScreen();
    runTask(screen->loadServiceTypes(false));
    settle();
    ASSERT_TRUE(screen->isShowingPCOSetupSheet());

    screen->setShowingPCOSetupSheet(false);
    screen->pcoSetupSheetDismissed();
    settle();
    // Still the one request from before: dismissing the sheet while the refusal stands must not
    // load. The same credentials would be refused again and bring the sheet straight back.
    EXPECT_EQ(engine.calls, QStringList({ u"types@8765"_s }));
    EXPECT_EQ(screen->errorActionLabel(), u"Reconnect Planning Center"_s);
    EXPECT_TRUE(screen->showsPCONotConnectedCard());

    // Skip: the refusal is forgotten, the saved credentials stay, and the card is still there.
    app->setup().finishPCOSetup(true);
    screen->pcoSetupSheetDismissed();
    settle();
    EXPECT_TRUE(screen->showsPCONotConnectedCard());
    screen->openPCOSetup();
    EXPECT_TRUE(screen->isShowingPCOSetupSheet());
}

// ---- Failures of a service-type load ----

TEST_F(ServiceViewTest, ServiceTypeFailuresAreWordedClassifiedAndReported)
{
    // rejected stands for both effects of a refusal, the opened setup and the stored flag.
    // expectedCode is what analytics receives: the status for a plain HTTP failure, the engine's
    // own code as written for a structured one, so "HTTP_403" keeps its capitals beside
    // "http_401".
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString expectedMessage;
        bool rejected;
        QString expectedCode;
    };
    EngineStructuredErrorPayload structured;
    structured.code = u"pco_unavailable"_s;
    structured.message = u"Planning Center is down"_s;
    EngineStructuredErrorPayload forbidden;
    forbidden.code = u"HTTP_403"_s;
    forbidden.message = u"No"_s;
    const QList<Case> cases = {
        { "401", failure(TypedEngineClientError::unexpectedStatus(401, u"Unauthorized"_s)),
            TypedEngineClientError::unexpectedStatus(401, u"Unauthorized"_s).errorDescription(), true,
            u"http_401"_s },
        { "rejected text", failure(TypedEngineClientError::unexpectedStatus(500,
                                     u"Planning Center credentials were rejected by the server"_s)),
            TypedEngineClientError::unexpectedStatus(500, u"Planning Center credentials were rejected by the server"_s)
                .errorDescription(),
            true, u"http_500"_s },
        { "500", failure(TypedEngineClientError::unexpectedStatus(500, u"Oops"_s)),
            TypedEngineClientError::unexpectedStatus(500, u"Oops"_s).errorDescription(), false, u"http_500"_s },
        { "structured", failure(TypedEngineClientError::structuredFailure(502, structured)),
            FriendlyMessage::fromEngineError(structured).body, false, u"pco_unavailable"_s },
        { "structured http_403", failure(TypedEngineClientError::structuredFailure(403, forbidden)),
            FriendlyMessage::fromEngineError(forbidden).body, true, u"HTTP_403"_s },
        { "invalid response", failure(TypedEngineClientError::invalidResponse()),
            TypedEngineClientError::invalidResponse().errorDescription(), false, u"invalid_response"_s },
        { "other error", failure(std::runtime_error("disk on fire")), u"disk on fire"_s, false, u"unknown"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = makeState();
        events.clear();
        defaults.setBool(SetupProgress::kPCOCredentialsRejectedKey, false);
        // Types, selection and plans are all filled first, since a failed type load must clear all
        // three. A plan load that fails is milder and leaves the service types in place.
        app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s) });
        app->planningCenter().setSelectedServiceTypeID(u"a"_s);
        app->planningCenter().setPlans({ plan(u"p"_s) });
        engine.serviceTypeAnswers.push_back({ c.error });
        auto screen = makeScreen();

        runTask(screen->loadServiceTypes(false));
        settle();

        EXPECT_TRUE(app->planningCenter().serviceTypes().isEmpty());
        EXPECT_TRUE(app->planningCenter().selectedServiceTypeID().isEmpty());
        EXPECT_TRUE(app->planningCenter().plans().isEmpty());
        EXPECT_EQ(screen->errorMessage().value_or(u"<none>"_s), c.expectedMessage);
        EXPECT_EQ(screen->isShowingPCOSetupSheet(), c.rejected);
        EXPECT_EQ(defaults.boolForKey(SetupProgress::kPCOCredentialsRejectedKey), c.rejected);
        // The whole list is compared, so exactly one event may be sent. A failure reported twice,
        // or a connection reported as made, would fail here.
        EXPECT_EQ(events, QStringList({ u"pco_connection_failed error_code="_s + c.expectedCode }));
        EXPECT_FALSE(screen->isLoadingServiceTypes());
        EXPECT_FALSE(screen->hasLoadedOnce());
        EXPECT_EQ(screen->connectionBadgeText(), u"CONNECTION ERROR"_s);
        EXPECT_EQ(screen->connectionBadgeColor(), u"red"_s);
    }
}

// An expired session is not an error of this screen. It leads to the sign-in with a notice there,
// so the plans screen shows no message, sends no failure event and makes no second request.
TEST_F(ServiceViewTest, AnExpiredSessionSignsOutQuietly)
{
    app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
    engine.serviceTypeAnswers.push_back({ failure(TypedEngineClientError::authenticationRequired(u"expired"_s)) });
    auto screen = makeScreen();

    runTask(screen->loadServiceTypes(true));
    settle();

    EXPECT_FALSE(app->account().signedInUserID().has_value());
    EXPECT_EQ(app->account().authNotice().value_or(QString()), u"Your session has expired. Please sign in again."_s);
    EXPECT_FALSE(screen->errorMessage().has_value());
    EXPECT_FALSE(screen->isLoadingServiceTypes());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(engine.calls.size(), 1);
}

// A refusal signs out the sign-in its request was made for and nobody else: a late answer to a
// request of an earlier sign-in (another user's, or the same user's before a refresh or a new
// sign-in) leaves whoever is signed in now alone, for both loads.
TEST_F(ServiceViewTest, ARefusalSignsOutOnlyTheSignInItWasMadeFor)
{
    // The session signed in during every row. The others differ from it step by step: earlierUser
    // is another person, while earlierSignIn is the same person with the same access token and a
    // different refresh token. Comparing user identifiers alone would wrongly sign out on that
    // last one.
    StoredAuthSession now = session(u"user-2"_s, u"ben@example.com"_s, std::nullopt, u"access-2"_s);
    now.refreshToken = u"refresh-2"_s;
    const StoredAuthSession earlierUser = session(u"user-1"_s, u"ana@example.com"_s);
    StoredAuthSession earlierSignIn = now;
    earlierSignIn.refreshToken = u"refresh-before"_s;
    struct Case {
        const char* name;
        std::optional<StoredAuthSession> madeFor;
        bool signsOut;
    };
    const Case cases[] = {
        { "the signed-in user's", now, true },
        { "another user's", earlierUser, false },
        { "an earlier sign-in of the same user", earlierSignIn, false },
        { "made while nobody was signed in", std::nullopt, false },
    };
    for (const bool plans : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (plans ? "plans: " : "service types: ") << c.name);
            // The rows share one app state, and the first of them signs out. The stored session,
            // the identity, the notice and the current screen must all be put back, or the
            // following rows would begin signed out and prove nothing.
            account->stored = now;
            app->account().applySessionIdentity(now);
            app->account().setAuthScreenMode(AccountSession::AuthScreenMode::signIn, std::nullopt);
            app->navigation().setCurrentScreen(Screen::service());
            app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s) });
            app->planningCenter().setSelectedServiceTypeID(u"a"_s);
            const std::optional<SignInIdentity> refused
                = c.madeFor ? std::optional(SignInIdentity::of(*c.madeFor)) : std::nullopt;
            // The refusal carries the identity its request was made with. The load compares that
            // with whoever is signed in when the answer arrives, which may be someone else by
            // then.
            const auto refusal = failure(TypedEngineClientError::authenticationRequired(u"expired"_s, refused));
            auto screen = makeScreen();
            if (plans) {
                engine.planAnswers.push_back({ refusal });
                runTask(screen->loadPlans(u"a"_s, true));
            } else {
                engine.serviceTypeAnswers.push_back({ refusal });
                runTask(screen->loadServiceTypes(true));
            }
            settle();

            EXPECT_EQ(app->account().signedInUserID().has_value(), !c.signsOut);
            EXPECT_EQ(account->stored.has_value(), !c.signsOut);
            EXPECT_EQ(app->account().authNotice().has_value(), c.signsOut);
            EXPECT_EQ(app->navigation().currentScreen(), c.signsOut ? Screen::connect() : Screen::service());
            // No message in any row: a refusal that signs nobody out is dropped silently. It says
            // nothing about the user who is looking at the screen now.
            EXPECT_FALSE(screen->errorMessage().has_value());
            EXPECT_FALSE(screen->isLoadingServiceTypes());
            EXPECT_FALSE(screen->isLoadingPlans());
        }
    }
}

// ---- Waiting for a restarting helper ----

TEST_F(ServiceViewTest, ALostHelperIsAwaitedAndTheLoadRetriedOnce)
{
    // The expected waits count pauses of 250 ms. The first look comes before any pause and one
    // pause follows the look that finds the helper up. Already up gives 250 ms, up at the fourth
    // look gives 4 × 250 = 1000 ms, and never up gives 21 × 250 = 5250 ms, after which the load is
    // tried again anyway.
    struct Case {
        const char* name;
        std::exception_ptr first;
        std::optional<int> upAfterLooks; // none: the helper never comes up
        std::chrono::milliseconds expectedWait;
    };
    const QList<Case> cases = {
        { "broken pipe, up at the 4th look", brokenPipe(), 3, 4 * 250ms },
        { "refused, already up", connectionRefused(), 0, 250ms },
        { "never up: 21 pauses", brokenPipe(), std::nullopt, 5250ms },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = makeState();
        engine.calls.clear();
        events.clear();
        // An empty optional does not equal 0, so the row in which the helper never comes up does
        // not enter here. The lifecycle reaches ready by way of starting, here and in the later
        // transition alike.
        if (c.upAfterLooks == 0) {
            app->engine().transitionEngine(Lifecycle::starting);
            app->engine().transitionEngine(Lifecycle::ready);
        }
        engine.serviceTypeAnswers.push_back({ c.first });
        // The second attempt succeeds with no service types. No plan request follows it, so the
        // list of calls shows just the first try and its one retry.
        engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> {} });
        auto screen = makeScreen();

        const auto start = clock.now();
        bool finished = false;
        // A coroutine lambda keeps its captures in the lambda object and not in the coroutine's
        // frame. The lambda therefore has a name and outlives the task; called as a temporary, it
        // would be gone when the load resumes and sets finished.
        auto run = [&]() -> QCoro::Task<> {
            co_await screen->loadServiceTypes(true);
            finished = true;
        };
        auto task = run();
        if (c.upAfterLooks && *c.upAfterLooks > 0) {
            // The looks come at 0, 250, 500 and 750 ms. Three pauses less one millisecond is 749
            // ms, so the helper comes up after the third look and just before the fourth.
            runFor(*c.upAfterLooks * 250ms - 1ms);
            app->engine().transitionEngine(Lifecycle::starting);
            app->engine().transitionEngine(Lifecycle::ready);
        }
        // The clock jumps from one deadline to the next and the loop stops as soon as the load
        // ends, so the time measured is the wait and no more. The ASSERT ends the test if no timer
        // is left, where the loop would otherwise read an empty optional.
        while (!finished) {
            ASSERT_TRUE(clock.nextDeadline().has_value());
            clock.advance(*clock.nextDeadline() - clock.now());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(clock.now() - start, c.expectedWait);
        EXPECT_EQ(engine.calls, QStringList({ u"types@8765"_s, u"types@8765"_s }));
        EXPECT_TRUE(screen->isLoadingServiceTypes() == false);
        EXPECT_TRUE(screen->hasLoadedOnce());
        EXPECT_FALSE(screen->errorMessage().has_value());
    }
}

TEST_F(ServiceViewTest, ASecondLossIsReportedNotRetried)
{
    engine.serviceTypeAnswers.push_back({ brokenPipe() });
    engine.serviceTypeAnswers.push_back({ connectionRefused() });
    auto screen = makeScreen();

    bool finished = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await screen->loadServiceTypes(true);
        finished = true;
    };
    auto task = run();
    // The first failure must not be visible: while the helper is awaited, the screen still counts
    // as loading.
    EXPECT_TRUE(screen->isLoadingServiceTypes());
    settle();

    ASSERT_TRUE(finished);
    EXPECT_EQ(engine.calls.size(), 2);
    EXPECT_EQ(screen->errorMessage().value_or(QString()),
        u"The Corvalune engine stopped answering while loading. Press Refresh to start it again."_s);
    // The reported code belongs to the second failure, the refused connection. The first one, a
    // broken pipe, would have read engine_pipe_broken. It stays out of the report because the
    // retry was meant to cover it.
    EXPECT_EQ(events, QStringList({ u"pco_connection_failed error_code=engine_local_helper_transport"_s }));
    EXPECT_FALSE(screen->isLoadingServiceTypes());
}

TEST_F(ServiceViewTest, LeavingTheScreenEndsTheWaitButTheRetryStillRuns)
{
    engine.serviceTypeAnswers.push_back({ brokenPipe() });
    engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) } });
    engine.planAnswers.push_back({ std::vector<EnginePlan> {} });
    auto screen = makeScreen();

    screen->appeared();
    // Half a second is well inside a wait that can last 5250 ms, and the helper has not come up.
    // If the retry runs now, leaving the screen must be the cause.
    runFor(500ms);
    const auto before = clock.now();
    screen->disappeared();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    // The virtual clock has not moved, so the retry went out without sitting through the remaining
    // pauses. Only the first two calls are compared, because the plan request for the new
    // selection may already have followed them.
    EXPECT_EQ(clock.now(), before);
    EXPECT_EQ(engine.calls.mid(0, 2), QStringList({ u"types@8765"_s, u"types@8765"_s }));
    settle();
    EXPECT_EQ(app->planningCenter().selectedServiceTypeID(), u"a"_s);
}

// ---- Plan loads ----

TEST_F(ServiceViewTest, ANewerPlanLoadSupersedesAnOlderOne)
{
    app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s) });
    app->planningCenter().setSelectedServiceTypeID(u"a"_s);
    auto screen = makeScreen();
    // The older load runs from 0 to 500 ms. The newer one starts at 100 ms and ends at 900 ms. The
    // look at 700 ms falls between the two ends, when an old answer that was wrongly kept would be
    // on show.
    engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"upcoming"_s) }, 500ms });
    engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"past"_s) }, 800ms });

    screen->planFilterDidChange();
    runFor(100ms);
    // Setting the filter is enough to start the new load; nothing else is called. The older
    // request is not taken back, which is why both appear in the list of calls.
    screen->setPlanFilter(EnginePlanFilter::past);
    runFor(600ms);
    // The older load has answered and was dropped; the newer one still runs.
    EXPECT_TRUE(app->planningCenter().plans().isEmpty());
    EXPECT_TRUE(screen->isLoadingPlans());
    EXPECT_EQ(screen->plansCardKind(), u"placeholder"_s);

    settle();
    EXPECT_EQ(app->planningCenter().plans(), QList<EnginePlan>({ plan(u"past"_s) }));
    EXPECT_FALSE(screen->isLoadingPlans());
    EXPECT_EQ(screen->latestPlanLoadRequestID(), 2);
    EXPECT_EQ(engine.calls, QStringList({ u"plans:a:future:100"_s, u"plans:a:past:100"_s }));
    // Each choice of a filter is reported, including the one whose answer was dropped. The event
    // records what the user did, not which load won.
    EXPECT_EQ(events.count(u"plan_refreshed service_type_id_hash="_s + hashOf(u"a"_s)), 2);
}

TEST_F(ServiceViewTest, ASupersededFailureChangesNothing)
{
    app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s), serviceType(u"b"_s, u"Youth"_s) });
    app->planningCenter().setSelectedServiceTypeID(u"a"_s);
    app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
    auto screen = makeScreen();
    // The failures arrive at 400 and 500 ms, the good answer of the newest load at 900 ms. Both
    // old failures therefore come while that load is still running, and either one could sign the
    // user out, show a message or end the loading state too early.
    engine.planAnswers.push_back({ failure(TypedEngineClientError::authenticationRequired(u"expired"_s)), 500ms });
    engine.planAnswers.push_back({ failure(TypedEngineClientError::unexpectedStatus(500, u"x"_s)), 400ms });
    engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"b1"_s) }, 900ms });

    // Neither load is awaited here, so the two overlap with the one that the new selection starts.
    // The tasks are kept in variables until the end of the test.
    auto first = screen->loadPlans(u"a"_s, true);
    auto second = screen->loadPlans(u"a"_s, true);
    app->planningCenter().setSelectedServiceTypeID(u"b"_s); // the change handler starts the newest load
    settle();

    EXPECT_TRUE(app->account().signedInUserID().has_value());
    EXPECT_FALSE(screen->errorMessage().has_value());
    EXPECT_EQ(app->planningCenter().plans(), QList<EnginePlan>({ plan(u"b1"_s) }));
    EXPECT_FALSE(screen->isLoadingPlans());
}

TEST_F(ServiceViewTest, PlanFailuresOfTheCurrentLoad)
{
    app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s) });
    app->planningCenter().setSelectedServiceTypeID(u"a"_s);
    app->planningCenter().setPlans({ plan(u"old"_s) });
    app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
    auto screen = makeScreen();

    engine.planAnswers.push_back({ failure(TypedEngineClientError::unexpectedStatus(401, u"no"_s)) });
    runTask(screen->loadPlans(u"a"_s, true));
    EXPECT_TRUE(app->planningCenter().plans().isEmpty());
    EXPECT_EQ(screen->errorMessage().value_or(QString()),
        TypedEngineClientError::unexpectedStatus(401, u"no"_s).errorDescription());
    // A 401 on a plan load only clears the plans and shows its message. Unlike the same status on
    // a type load, it stores no refusal, opens no setup and sends no event.
    EXPECT_FALSE(defaults.boolForKey(SetupProgress::kPCOCredentialsRejectedKey));
    EXPECT_FALSE(screen->isShowingPCOSetupSheet());
    EXPECT_TRUE(events.isEmpty());

    // A lost helper: waited for and retried under a new request identifier.
    engine.planAnswers.push_back({ brokenPipe() });
    engine.planAnswers.push_back({ std::vector<EnginePlan> { plan(u"back"_s) } });
    auto retried = screen->loadPlans(u"a"_s, true);
    EXPECT_TRUE(screen->isLoadingPlans());
    settle();
    EXPECT_EQ(app->planningCenter().plans(), QList<EnginePlan>({ plan(u"back"_s) }));
    EXPECT_FALSE(screen->errorMessage().has_value());
    // Each attempt takes a number of its own: 1 for the refused load above, 2 for the one that
    // lost the helper and 3 for its retry. An answer is kept only if its number is still the
    // latest, so the retry cannot go on under the old one.
    EXPECT_EQ(screen->latestPlanLoadRequestID(), 3);

    engine.planAnswers.push_back({ failure(TypedEngineClientError::authenticationRequired(u"expired"_s)) });
    runTask(screen->loadPlans(u"a"_s, true));
    EXPECT_FALSE(app->account().signedInUserID().has_value());
    EXPECT_EQ(app->navigation().currentScreen(), Screen::connect());
}

// ---- Failure classification ----

TEST(ServiceViewClassification, ErrorKindsAndTexts)
{
    EngineStructuredErrorPayload rejected;
    rejected.code = u"pco_error"_s;
    rejected.message = u"Sorry"_s;
    // Neither the code, nor the message, nor the status of 500 points to the credentials. The row
    // that uses this payload expects a rejection all the same, so the failure reason must be read
    // too.
    rejected.failureReason = u"Services access is not enabled"_s;
    // The three judgements are made separately. restart decides whether to wait for the helper and
    // try again, credentials whether new ones are needed, and analytics is only the name in the
    // report. They may differ for one error.
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool restart;
        bool credentials;
        QString analytics;
    };
    const QList<Case> cases = {
        { "broken pipe text", brokenPipe(), true, false, u"engine_pipe_broken"_s },
        { "errno 32 in a status message", failure(TypedEngineClientError::unexpectedStatus(500, u"[Errno 32] x"_s)),
            true, false, u"engine_pipe_broken"_s },
        { "refused", connectionRefused(), true, false, u"engine_local_helper_transport"_s },
        { "403", failure(TypedEngineClientError::unexpectedStatus(403, u"Forbidden"_s)), false, true, u"http_403"_s },
        { "structured with a pipe in its text", failure(TypedEngineClientError::structuredFailure(500, [] {
              // A structured error is an answer from a running engine, so it must not count as a
              // lost helper even if its text speaks of a broken pipe. Analytics still names the
              // pipe, which shows that the two checks read the text differently.
              EngineStructuredErrorPayload payload;
              payload.code = u"engine_failed"_s;
              payload.message = u"broken pipe"_s;
              return payload;
          }())),
            false, false, u"engine_pipe_broken"_s },
        { "structured services access", failure(TypedEngineClientError::structuredFailure(500, rejected)), false, true,
            u"pco_error"_s },
        { "auth required", failure(TypedEngineClientError::authenticationRequired(u"socket"_s)), false, false,
            u"auth_required"_s },
        { "invalid event payload", failure(TypedEngineClientError::invalidEventPayload(u"x"_s)), false, false,
            u"invalid_event_payload"_s },
        { "other", failure(std::runtime_error("Services access denied")), false, true, u"unknown"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServiceView::isEngineRestartError(c.error), c.restart);
        EXPECT_EQ(ServiceView::isCredentialsRejection(c.error), c.credentials);
        EXPECT_EQ(ServiceView::analyticsErrorCode(c.error), c.analytics);
    }
    // Codes are compared without regard to case or surrounding spaces, as is the rejection text.
    // An HTTP code as such is not enough: 404 is not about authorization.
    EXPECT_TRUE(ServiceView::isAuthStatusCode(u"  HTTP_401 "_s));
    EXPECT_FALSE(ServiceView::isAuthStatusCode(u"http_404"_s));
    EXPECT_TRUE(ServiceView::mentionsRejectedCredentials(u" Planning Center credentials were REJECTED "_s));
}

// ---- Texts ----

TEST(ServiceViewTexts, PlanDatesInUSEnglish)
{
    // Serves as the current date, which decides whether the year is written: December 25, 2024
    // goes without it and the same day of 2023 carries it. A time of exactly midnight counts as a
    // date alone and is left out.
    const QDateTime in2024(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    struct Case {
        QString sortDate;
        QString expected;
    };
    // The last row is converted to UTC before it is worded: 23:30 at five hours behind is 4:30 the
    // next morning, so the day moves from the 25th to the 26th. It also carries spaces and a line
    // break at its ends, which must be trimmed.
    const QList<Case> cases = {
        { u"2024-12-25T00:00:00Z"_s, u"Wednesday, December 25"_s },
        { u"2024-12-25T15:30:00.000Z"_s, u"Wednesday, December 25 • 3:30\u202fPM"_s },
        { u"2023-12-25T00:00:00Z"_s, u"Monday, December 25, 2023"_s },
        { u" 2024-12-25T23:30:00-05:00\n"_s, u"Thursday, December 26 • 4:30\u202fAM"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortDate.toStdString());
        const auto date = ServiceView::parsePlanDate(c.sortDate);
        ASSERT_TRUE(date.has_value());
        // ICU's English puts a narrow no-break space before the day period; older data a plain one.
        QString text = ServiceView::formatPlanDate(*date, in2024, u"en_US"_s);
        text.replace(u' ', u'\u202f');
        QString expected = c.expected;
        expected.replace(u' ', u'\u202f');
        EXPECT_EQ(text, expected);
    }
    // Parsing is strict: a date without a time, or with a space where the T belongs, gives no
    // value instead of a guess. Callers then fall back to the plan's own date text.
    for (const QString& bad : { u""_s, u"  "_s, u"2024-12-25"_s, u"Dec 25"_s, u"2024-12-25 10:00:00Z"_s }) {
        EXPECT_FALSE(ServiceView::parsePlanDate(bad).has_value()) << bad.toStdString();
    }
}

TEST_F(ServiceViewTest, PlanDatesFollowTheAppsLanguageNotTheSystems)
{
    datesInAppLanguage = true;
    auto screen = makeScreen();
    const EnginePlan easter = plan(u"2"_s, u"Easter"_s, u"2025-04-20T09:00:00Z"_s);
    const struct {
        const char16_t* language;
        QString date;
    } cases[] = { { u"es", u"domingo, 20 de abril • 9:00 a. m."_s }, { u"en", u"Sunday, April 20 • 9:00 AM"_s } };
    for (const auto& c : cases) {
        // The language is set while the screen already exists, and the same screen is asked in
        // both rounds. The subtitle must therefore be worded on each call and not kept from the
        // first one.
        const cvl::test::ui::InterfaceLanguage shown { QString::fromUtf16(c.language) };
        // ICU's data puts no-break spaces of either width around the day period.
        QString text = screen->planSubtitle(easter);
        text.replace(u'\u202f', u' ').replace(u'\u00a0', u' ');
        EXPECT_EQ(text, c.date);
    }
}

TEST_F(ServiceViewTest, TitlesFallBackToDatesThenToTheIdentifier)
{
    app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday Gathering"_s) });
    app->planningCenter().setSelectedServiceTypeID(u"a"_s);
    auto screen = makeScreen();
    const QString unavailable = u"Date not available"_s;

    // The title is empty and the sort date cannot be parsed, so the free date text is the only
    // thing left to name the plan. Its outer spaces and line break must not reach the screen.
    const EnginePlan dated = plan(u"1"_s, QString(), u"nonsense"_s, u" Dec 24 and 25 \n"_s);
    EXPECT_EQ(screen->planDateText(dated.sortDate, dated.dates, wallTime), u"Dec 24 and 25"_s);
    EXPECT_EQ(screen->planDisplayTitle(dated), u"Dec 24 and 25"_s);
    EXPECT_EQ(screen->planSubtitle(dated), u"Dec 24 and 25"_s);

    // This plan has neither a title nor a date of any kind. The identifier is the last resort, so
    // that two such plans can still be told apart in the list.
    const EnginePlan bare = plan(u"77"_s);
    EXPECT_EQ(screen->planDateText(bare.sortDate, bare.dates, wallTime), unavailable);
    EXPECT_EQ(screen->planDisplayTitle(bare), L10n::format(u"service.plan.fallback_title"_s, u"77"_s));
    EXPECT_EQ(screen->planSubtitle(bare), L10n::format(u"service.plan.id"_s, u"77"_s));
    EXPECT_TRUE(screen->planDisplayTitle(bare).contains(u"77"_s));

    // The generate screen gets the service type's name for an untitled plan, and no date line
    // when the plan has none; a dated plan's date goes along to be worded again in another language.
    screen->openPlan(bare);
    EXPECT_EQ(app->navigation().currentScreen(), Screen::generate(u"a"_s, u"77"_s, u"Sunday Gathering"_s, QString()));
    screen->openPlan(plan(u"2"_s, u"Easter"_s, u"2025-04-20T09:00:00Z"_s));
    EXPECT_EQ(app->navigation().currentScreen(),
        Screen::generate(u"a"_s, u"2"_s, u"Easter"_s, u"Sunday, April 20 • 9:00\u202fAM"_s,
            QDateTime(QDate(2025, 4, 20), QTime(9, 0), Qt::UTC)));

    // Without service types there is no type name to give an untitled plan, so the generate
    // screen's title falls back to the plan's date text.
    app->planningCenter().setServiceTypes({});
    EXPECT_EQ(screen->generationPlanTitle(dated), u"Dec 24 and 25"_s);
}

// ---- Paging ----

TEST(ServiceViewPaging, ClampPlanPage)
{
    using P = ServiceView::PlanPagination;
    // The result holds the page size, the number of plans and the page after clamping. For 17
    // plans at 8 a page there are 3 pages, so page 5 becomes 3. No plans still give page 1. A page
    // size of 0 is raised to 1, which keeps the division possible, and a negative count is taken
    // as 0.
    EXPECT_EQ(ServiceView::clampPlanPage(8, 0, 5), (P { 8, 0, 1 }));
    EXPECT_EQ(ServiceView::clampPlanPage(8, 17, 5), (P { 8, 17, 3 }));
    EXPECT_EQ(ServiceView::clampPlanPage(0, 3, 0), (P { 1, 3, 1 }));
    EXPECT_EQ(ServiceView::clampPlanPage(8, -4, -2), (P { 8, 0, 1 }));
}

TEST_F(ServiceViewTest, PagesOfEightPlans)
{
    // storedPage is what was asked for and page what is shown. Eight plans fill one page without a
    // pager and nine need a second one. Pages 5 and -3 of ten plans are shown as 2 and 1.
    struct Case {
        int plans;
        int storedPage;
        int page;
        int pageCount;
        bool pager;
        QStringList rows;
    };
    const QList<Case> cases = {
        { 0, 1, 1, 1, false, {} },
        { 8, 1, 1, 1, false, { u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s } },
        { 9, 2, 2, 2, true, { u"9"_s } },
        { 16, 2, 2, 2, true, { u"9"_s, u"10"_s, u"11"_s, u"12"_s, u"13"_s, u"14"_s, u"15"_s, u"16"_s } },
        { 17, 1, 1, 3, true, { u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s } },
        { 10, 5, 2, 2, true, { u"9"_s, u"10"_s } },
        { 10, -3, 1, 2, true, { u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s } },
    };
    auto screen = makeScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plans << " plans, stored page " << c.storedPage);
        const auto plans = numberedPlans(c.plans);
        app->planningCenter().setPlans(QList<EnginePlan>(plans.begin(), plans.end()));
        screen->setCurrentPlanPage(c.storedPage);
        QStringList ids;
        for (const auto& row : screen->pagedPlansModel()->rows()) {
            ids.append(row.planID);
        }
        EXPECT_EQ(ids, c.rows);
        EXPECT_EQ(screen->planPage(), c.page);
        EXPECT_EQ(screen->planPageCount(), c.pageCount);
        EXPECT_EQ(screen->showsPager(), c.pager);
        EXPECT_EQ(screen->canShowPreviousPlanPage(), c.page >= 2);
        EXPECT_EQ(screen->canShowNextPlanPage(), c.page < c.pageCount);
        EXPECT_EQ(screen->pageText(), L10n::format(u"common.page_of"_s, c.page, c.pageCount));
        // The stored page keeps the number it was given, even 5 or -3. Clamping happens when the
        // page is read.
        EXPECT_EQ(screen->currentPlanPage(), c.storedPage);
    }

    // The buttons move within the page count, from the clamped page.
    screen->setCurrentPlanPage(5);
    screen->showPreviousPlanPage();
    EXPECT_EQ(screen->currentPlanPage(), 1);
    screen->showNextPlanPage();
    screen->showNextPlanPage();
    EXPECT_EQ(screen->currentPlanPage(), 2);
    // The index counts from zero within the page shown and not over all plans. Page 2 holds plans
    // 9 and 10, so index 1 opens plan 10.
    screen->openPagedPlan(1);
    EXPECT_EQ(app->navigation().currentScreen().planID(), u"10"_s);
}

// ---- Derived values ----

TEST_F(ServiceViewTest, TheNotConnectedCard)
{
    // In these rows the card shows exactly when someone is signed in and Planning Center is not
    // configured. Saved credentials and a stored refusal do not change that, as the signed-out row
    // shows by having the refusal set and no card.
    struct Case {
        const char* name;
        bool signedIn;
        bool configured;
        bool credentials;
        bool rejectedFlag;
        bool shown;
    };
    const QList<Case> cases = {
        { "signed out", false, false, false, true, false },
        { "configured", true, true, true, false, false },
        // Nothing answered yet: the card is the way back to the setup.
        { "skipped with credentials", true, false, true, false, true },
        { "no credentials", true, false, false, false, true },
        { "rejected", true, false, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = makeState();
        if (c.signedIn) {
            app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s));
        }
        pcoConfigured = c.configured;
        pcoCredentials = c.credentials;
        defaults.setBool(SetupProgress::kPCOCredentialsRejectedKey, c.rejectedFlag);
        auto screen = makeScreen();
        EXPECT_EQ(screen->showsPCONotConnectedCard(), c.shown);
    }
}

TEST_F(ServiceViewTest, CardsAndEmptyTexts)
{
    auto screen = makeScreen();
    // Nothing loaded yet: an empty list card, no text.
    EXPECT_EQ(screen->plansCardKind(), u"list"_s);
    EXPECT_TRUE(screen->emptyPlansMessage().isEmpty());
    EXPECT_EQ(screen->connectionBadgeText(), u"CONNECTING"_s);
    EXPECT_EQ(screen->connectionBadgeColor(), u"amber"_s);
    EXPECT_FALSE(screen->isServiceTypePickerEnabled());
    EXPECT_FALSE(screen->isPlanFilterEnabled());
    // The picker gets one entry even with no types, so that it has a text to show. Its empty
    // identifier marks it as no real type, and the picker is disabled meanwhile.
    EXPECT_EQ(screen->serviceTypeItems(),
        QVariantList({ QVariantMap { { u"name"_s, u"No service types"_s }, { u"id"_s, QString() } } }));

    // Loaded, a type selected, no plans for the filter.
    app->planningCenter().setServiceTypes({ serviceType(u"a"_s, u"Sunday"_s) });
    // The types are set directly first, but the empty card needs more: until a load has finished
    // the screen stays on the list card, since it cannot yet know that there are no plans.
    engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> { serviceType(u"a"_s, u"Sunday"_s) } });
    engine.planAnswers.push_back({ std::vector<EnginePlan> {} });
    runTask(screen->loadServiceTypes(true));
    settle();
    EXPECT_EQ(screen->plansCardKind(), u"empty"_s);
    EXPECT_EQ(screen->emptyPlansMessage(), u"No upcoming plans for this service type."_s);
    EXPECT_TRUE(screen->isServiceTypePickerEnabled());
    EXPECT_TRUE(screen->isPlanFilterEnabled());
    EXPECT_EQ(screen->serviceTypeItems(),
        QVariantList({ QVariantMap { { u"name"_s, u"Sunday"_s }, { u"id"_s, u"a"_s } } }));

    // A failed plan load keeps the types but words the empty card as a failure.
    engine.planAnswers.push_back({ failure(TypedEngineClientError::unexpectedStatus(500, u"x"_s)) });
    runTask(screen->loadPlans(u"a"_s, true));
    EXPECT_EQ(screen->emptyPlansMessage(),
        u"Corvalune couldn’t load your Planning Center services. Check the message below and press Refresh."_s);

    // The greeting follows the signed-in name.
    EXPECT_TRUE(screen->greetingText().isEmpty());
    app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s, u"Ana Lopez"_s));
    // Only the first name is used, in capitals: "Ana Lopez" gives "ANA". The screen has not
    // appeared in this test, so it gives the plain welcome and not the one for a returning user.
    EXPECT_EQ(screen->greetingText(), u"WELCOME, ANA"_s);
}

// "Welcome back" was said to a user on their very first visit: the first plans screen a user sees on
// this computer welcomes them (all the while it is up), every later one welcomes them back.
TEST_F(ServiceViewTest, OnlyAReturningUserIsWelcomedBack)
{
    // With Planning Center off, appearing makes no request. The greeting must come from the
    // appearance of the screen, not from a successful load.
    pcoConfigured = false;
    pcoCredentials = false;
    app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s, u"Ana Lopez"_s));
    auto first = makeScreen();
    first->appeared();
    settle();
    EXPECT_EQ(first->greetingText(), u"WELCOME, ANA"_s);

    auto next = makeScreen();
    next->appeared();
    settle();
    EXPECT_EQ(next->greetingText(), u"WELCOME BACK, ANA"_s);
    EXPECT_EQ(first->greetingText(), u"WELCOME, ANA"_s) << "the first screen keeps its welcome";

    // Another user on the same computer is new here.
    app->account().applySessionIdentity(session(u"user-2"_s, u"ben@example.com"_s, u"Ben"_s));
    auto other = makeScreen();
    other->appeared();
    settle();
    EXPECT_EQ(other->greetingText(), u"WELCOME, BEN"_s);
}

} // namespace

// ---- The helper behind the engine port ----

TEST_F(ServiceViewTest, EveryLoadFirstMakesSureOfTheAppsOwnHelper)
{
    struct Case {
        const char* name;
        // Thrown by the readiness check; none: the helper is ready.
        std::exception_ptr readiness;
        QStringList expectedCalls;
        // Kept as an optional so that the ready row can demand no message at all, which an empty
        // text would not distinguish.
        std::optional<QString> expectedError;
    };
    const QList<Case> cases = {
        { "ready: the load goes out", nullptr, { u"types@8765"_s }, std::nullopt },
        // Another program answers on the port: nothing carrying the user's token goes there, the
        // user stays signed in, and the screen says why.
        { "port held by another program",
            std::make_exception_ptr(EngineProcessManager::portInUseFailure(8765, 4242, u"other-server"_s)), {},
            L10n::format(u"engine.error.port_in_use"_s, qint64(8765)) },
        { "helper would not start", std::make_exception_ptr(EngineProcessError::exitedDuringStartup(3)), {},
            L10n::format(u"engine.error.exited_during_startup"_s, qint64(3)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = makeState();
        engine.calls.clear();
        engine.serviceTypeAnswers.push_back({ std::vector<EngineServiceType> {} });
        int checks = 0;
        // The check counts its calls through a reference to a local of this round, and takes its
        // own copy of the exception. An exception thrown inside the coroutine reaches the load
        // when it awaits the check.
        EngineReadiness::install([&checks, failure = c.readiness]() -> QCoro::Task<> {
            ++checks;
            if (failure) {
                std::rethrow_exception(failure);
            }
            // Without this keyword the lambda would be an ordinary function that returns no task.
            // It is what makes the body a coroutine, which the throw above also relies on.
            co_return;
        });
        auto screen = makeScreen();
        bool finished = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await screen->loadServiceTypes(false);
            finished = true;
        };
        auto task = run();
        settle();
        // The installed check refers to the local counter, so it must be gone before this round
        // ends. It is removed ahead of the ASSERT, because a failure there returns at once and
        // would leave the check in place for later tests.
        EngineReadiness::install(nullptr);
        ASSERT_TRUE(finished);
        // The rows whose helper is not ready never reach the engine and leave their answer queued.
        // It must not be carried into the next row.
        engine.serviceTypeAnswers.clear();
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(engine.calls, c.expectedCalls);
        EXPECT_EQ(screen->errorMessage(), c.expectedError);
    }
}

// ---- Announcing ----

TEST_F(ServiceViewTest, EveryValueThatMovesIsAnnouncedByItsGroup)
{
    // One screen through loads, choices and outside changes; after each step, no value the look
    // reads may have changed without its group's signal.
    // The screen follows the language the app's manager applies, as a choice in Settings does.
    cvl::test::ui::InterfaceLanguage language(u"en"_s);
    auto screen = makeScreen();
    // Twelve plans make two pages of 8 and 4. With eight or fewer, the step to the next page would
    // change nothing and so test nothing.
    const auto twelve = numberedPlans(12);
    // The steps run in order on one screen, and each starts from what the one before left: paging
    // needs the arrived plans, and the choice of b needs the types. Moving or removing a step
    // changes what the later ones cover.
    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        { "a user signs in", [&] { app->account().applySessionIdentity(session(u"user-1"_s, u"ana@example.com"_s)); } },
        { "a type load is under way", [&] {
             // Both answers take a second. After the 10 ms of this step the types are still out.
             // The next step ends at 1010 ms, when they have arrived and the plans are due at
             // about 2000 ms, so each stage of loading is looked at on its own.
             engine.serviceTypeAnswers.push_back(
                 { std::vector { serviceType(u"a"_s, u"Sunday"_s), serviceType(u"b"_s, u"Youth"_s) }, 1s });
             engine.planAnswers.push_back({ twelve, 1s });
             screen->refresh();
             runFor(10ms);
         } },
        { "the types arrive and the first type's plan load is under way", [&] { runFor(1s); } },
        { "its plans arrive", [&] { settle(); } },
        { "the next page is shown", [&] { screen->showNextPlanPage(); } },
        { "the filter changes and its load fails", [&] {
             engine.planAnswers.push_back({ failure(TypedEngineClientError::invalidResponse()) });
             screen->setPlanFilter(EnginePlanFilter::past);
             settle();
         } },
        { "another type is chosen", [&] {
             engine.planAnswers.push_back({ twelve });
             screen->setSelectedServiceTypeID(u"b"_s);
             settle();
         } },
        { "the credentials are refused", [&] { app->setup().markPCOCredentialsRejected(); } },
        { "the language changes", [&] {
             LocalizationManager::shared().setSelectedLanguageRawValue(u"es"_s);
             LocalizationManager::shared().applyLanguage();
         } },
        { "the user signs out", [&] { app->account().signOut(QString()); } },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // The helper runs the step and returns the names of properties whose value moved without
        // their signal. A look bound to such a property would keep the old value on screen, so the
        // list must be empty after every step.
        EXPECT_EQ(cvl::test::ui::silentlyChangedProperties(*screen, s.change), QStringList());
    }
}
