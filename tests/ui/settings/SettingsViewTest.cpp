// The settings screen's state and behaviour without its look: the status values by the screen's
// rules, the Planning Center flows with a scripted configuration store and engine restart, the
// folder cards over real folder managers, the privacy switches, the language and the diagnostics.

#include "SettingsTestSupport.h"

#include "services/UserConfigStore.h"
#include "analytics/Analytics.h"
#include "support/settings/BundleInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Tone = SettingsView::Tone;
using Lifecycle = EngineStatus::EngineLifecycleState;
using Health = EngineHealthCheckResult::State;

namespace settings_test {

namespace {

// Lets a failed comparison print a word such as "amber" instead of a bare enum value. A new tone
// needs its own case here: two tones that both fell through to "?" would compare as equal.
const char* toneName(Tone tone)
{
    switch (tone) {
    case Tone::grey: return "grey";
    case Tone::green: return "green";
    case Tone::blue: return "blue";
    case Tone::amber: return "amber";
    case Tone::red: return "red";
    case Tone::errorRed: return "errorRed";
    }
    return "?";
}

} // namespace

// ---- Status values -------------------------------------------------------------------------------

TEST_F(SettingsViewFixture, TheBadgeAndTheStatusLineFollowTheLifecycle)
{
    struct Case {
        Lifecycle lifecycle;
        QString badge;
        Tone colour;
        QString status;
    };
    // Idle and starting look the same to the user, and completed reads like ready. Running is the
    // case that separates the two values: the badge stays at ready while the status line says that
    // the engine is generating.
    const Case cases[] = {
        { Lifecycle::idle, u"settings.engine.badge.starting"_s, Tone::amber, u"settings.engine.status.starting"_s },
        { Lifecycle::starting, u"settings.engine.badge.starting"_s, Tone::amber, u"settings.engine.status.starting"_s },
        { Lifecycle::ready, u"settings.engine.badge.ready"_s, Tone::green, u"settings.engine.status.ready"_s },
        { Lifecycle::running, u"settings.engine.badge.ready"_s, Tone::green, u"settings.engine.status.generating"_s },
        { Lifecycle::completed, u"settings.engine.badge.ready"_s, Tone::green, u"settings.engine.status.ready"_s },
        { Lifecycle::failed, u"settings.engine.badge.needs_attention"_s, Tone::red,
            u"settings.engine.status.needs_attention"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EngineStatus::rawValue(c.lifecycle).toStdString());
        // Each case starts from a fresh app state, so the order of the table has no influence on
        // the results.
        moveEngineTo(c.lifecycle);
        EXPECT_EQ(view->engine()->engineBadgeText(), c.badge);
        EXPECT_STREQ(toneName(view->engine()->engineBadgeColor()), toneName(c.colour));
        EXPECT_EQ(view->engine()->engineStatusText(), c.status);
    }
}

// The rules have an order. A failed lifecycle decides first, then the result of the last check,
// and when that result is unknown the lifecycle is asked once more. Starting with a healthy check
// thus reads as healthy, while starting with an unknown one reads as starting.
TEST_F(SettingsViewFixture, TheHealthLineTakesTheFirstRuleThatApplies)
{
    struct Case {
        Lifecycle lifecycle;
        Health health;
        QString text;
    };
    const QString attention = u"settings.engine.status.needs_attention"_s;
    const Case cases[] = {
        { Lifecycle::failed, Health::healthy, attention }, // the lifecycle wins
        { Lifecycle::failed, Health::unknown, attention },
        { Lifecycle::ready, Health::checking, u"settings.health.checking"_s },
        { Lifecycle::starting, Health::healthy, u"settings.health.healthy"_s },
        { Lifecycle::ready, Health::unhealthy, attention },
        { Lifecycle::idle, Health::unknown, u"settings.health.starting"_s },
        { Lifecycle::starting, Health::unknown, u"settings.health.starting"_s },
        { Lifecycle::ready, Health::unknown, u"settings.health.healthy"_s },
        { Lifecycle::running, Health::unknown, u"settings.health.healthy"_s },
        { Lifecycle::completed, Health::unknown, u"settings.health.healthy"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EngineStatus::rawValue(c.lifecycle).toStdString() + " / "
            + rawValue(c.health).toStdString());
        moveEngineTo(c.lifecycle);
        // Has to come after the engine move, which replaces the app state and with it any health
        // set before.
        setHealth(c.health);
        EXPECT_EQ(view->engine()->healthText(), c.text);
    }
}

TEST_F(SettingsViewFixture, TheAttentionNoticeShowsForAnErrorOrAnUnhealthyEngine)
{
    moveEngineTo(Lifecycle::ready);
    setHealth(Health::healthy);
    EXPECT_EQ(view->engine()->attentionMessage(), std::nullopt);

    setHealth(Health::unhealthy);
    EXPECT_EQ(view->engine()->attentionMessage(), u"settings.status.alert.needs_attention"_s);
    EXPECT_EQ(view->engine()->engineBadgeText(), u"settings.engine.badge.ready"_s) << "the badge stays green";

    // Health goes back to healthy before the engine fails, so the notice that follows can come
    // from the error alone. The spy is made after this step and therefore does not count its
    // signals.
    setHealth(Health::healthy);
    QSignalSpy changes(view->engine(), &SettingsEngineCard::engineChanged);
    state->engine().markEngineFailed(failure(u"engine_exited"_s, u"The engine stopped."_s));
    EXPECT_GE(changes.size(), 1);
    EXPECT_EQ(view->engine()->attentionMessage(), u"settings.status.alert.needs_attention"_s)
        << "the error text itself is not the message";
}

TEST_F(SettingsViewFixture, ThePlanningCenterRowSaysConnectedOnlyWhenPlanningCenterIsUsable)
{
    EXPECT_EQ(view->engine()->pcoStatusText(), u"settings.status.needs_setup"_s);
    EXPECT_STREQ(toneName(view->engine()->pcoStatusColor()), "amber");

    storeCredentials(u"app"_s, u"secret"_s);
    // The app state does not watch the configuration itself; this call makes it look again.
    // Without it the row would still reflect the check made before the credentials were stored.
    state->setup().noteUserConfigurationChanged();
    EXPECT_EQ(view->engine()->pcoStatusText(), u"settings.status.connected"_s);
    EXPECT_STREQ(toneName(view->engine()->pcoStatusColor()), "green");

    // The stored credentials stay valid throughout, and one flag at a time is raised and lowered
    // again. Either flag alone is therefore enough to take away the connected status, and the row
    // picks up the changed defaults without a further notice to the app state.
    for (const QString& flag : { SetupProgress::kPCOSetupSkippedKey, SetupProgress::kPCOCredentialsRejectedKey }) {
        SCOPED_TRACE(flag.toStdString());
        defaults.setBool(flag, true);
        EXPECT_EQ(view->engine()->pcoStatusText(), u"settings.status.needs_setup"_s);
        defaults.setBool(flag, false);
    }
}

TEST_F(SettingsViewFixture, TheAccountCardShowsTheNameOnlyWhenItHasLetters)
{
    EXPECT_FALSE(view->account()->isSignedIn());
    EXPECT_EQ(view->account()->accountEmail(), QString());

    struct Case {
        std::optional<QString> name;
        QString shown;
    };
    // What counts is whether anything is left once white space is ignored. A name made of spaces
    // and a line break is shown as empty, the same as no name at all, but a name with real content
    // keeps its outer spaces.
    const Case cases[] = {
        { u"Ana Ruiz"_s, u"Ana Ruiz"_s },
        { u" Ana "_s, u" Ana "_s }, // shown as stored
        { u"  \n "_s, QString() },
        { std::nullopt, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or(u"(none)"_s).toStdString());
        state->account().applySessionIdentity(cvl::test::session(u"user-1"_s, u"ana@example.org"_s, c.name));
        EXPECT_TRUE(view->account()->isSignedIn());
        EXPECT_EQ(view->account()->accountName(), c.shown);
        EXPECT_EQ(view->account()->accountEmail(), u"ana@example.org"_s);
    }
}

TEST_F(SettingsViewFixture, TheAppVersionAndBuildFallBackWhenTheBundleHasNone)
{
    cvl::BundleInfo::Entries entries = cvl::BundleInfo::builtInEntries();
    entries.shortVersion = u"2.4.1"_s;
    entries.buildNumber = u"318"_s;
    cvl::BundleInfo::setEntriesOverride(entries);
    EXPECT_EQ(SettingsDiagnosticsPanel::appVersion(), u"2.4.1"_s);
    EXPECT_EQ(SettingsDiagnosticsPanel::buildNumber(), u"318"_s);
    // Empty entries count as missing, so the panel falls back to version 1.0.0 and build 1.
    entries.shortVersion.clear();
    entries.buildNumber.clear();
    cvl::BundleInfo::setEntriesOverride(entries);
    EXPECT_EQ(SettingsDiagnosticsPanel::appVersion(), u"1.0.0"_s);
    EXPECT_EQ(SettingsDiagnosticsPanel::buildNumber(), u"1"_s);
    // The override is global to the process and would leak into later tests. The checks above are
    // EXPECT rather than ASSERT, so a failing one still lets the test reach this line.
    cvl::BundleInfo::setEntriesOverride(std::nullopt);
}

// ---- Planning Center --------------------------------------------------------------------------------

TEST_F(SettingsViewFixture, ThePrimaryButtonNeedsBothPartsAndNoActiveGeneration)
{
    struct Case {
        QString appID;
        QString secret;
        std::optional<GenerationJob::Status> job;
        bool enabled;
    };
    // Both fields are judged after trimming, so spaces around a value do no harm while a field of
    // nothing but white space blocks saving. Of the job states, queued and running block it; the
    // three finished ones leave the button as usable as having no job.
    const Case cases[] = {
        { u"app"_s, u"secret"_s, std::nullopt, true },
        { u"  app "_s, u" secret\n"_s, std::nullopt, true },
        { u"   "_s, u"secret"_s, std::nullopt, false },
        { u"app"_s, u" \n\t"_s, std::nullopt, false },
        { u"app"_s, u"secret"_s, GenerationJob::Status::queued, false },
        { u"app"_s, u"secret"_s, GenerationJob::Status::running, false },
        { u"app"_s, u"secret"_s, GenerationJob::Status::completed, true },
        { u"app"_s, u"secret"_s, GenerationJob::Status::failed, true },
        { u"app"_s, u"secret"_s, GenerationJob::Status::cancelled, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.appID + u" / "_s + c.secret + u" / "_s + (c.job ? rawValue(*c.job) : u"no job"_s)).toStdString());
        // Drops the job of the previous case. Otherwise a case without a job would inherit
        // whatever the one before it left behind.
        state->clearCurrentJob();
        if (c.job) {
            setJob(*c.job);
        }
        view->planningCenter()->setPcoAppID(c.appID);
        view->planningCenter()->setPcoSecret(c.secret);
        EXPECT_EQ(view->planningCenter()->canSavePCOCredentials(), c.enabled);
        // The restart button depends on the job and not on the fields. With no job the optional
        // equals neither status, so the expected value becomes false.
        EXPECT_EQ(view->engine()->isRestartDisabled(), c.job == GenerationJob::Status::queued || c.job == GenerationJob::Status::running);
    }
}

TEST_F(SettingsViewFixture, AppearingLoadsTheSavedCredentialsOnce)
{
    storeCredentials(u"app-1"_s, u"secret-1"_s);
    view->appear();
    EXPECT_EQ(view->planningCenter()->pcoAppID(), u"app-1"_s);
    EXPECT_EQ(view->planningCenter()->pcoSecret(), u"secret-1"_s);
    EXPECT_FALSE(view->planningCenter()->hasPcoSaveMessage());

    // Typed text stands in for a user's unsaved edit. A second appear must not overwrite it, while
    // the explicit load further down is not bound by that limit and replaces the edit with the
    // stored value.
    view->planningCenter()->setPcoAppID(u"typed"_s);
    view->appear();
    EXPECT_EQ(view->planningCenter()->pcoAppID(), u"typed"_s) << "once per presentation";

    view->planningCenter()->loadSavedCredentials();
    EXPECT_EQ(view->planningCenter()->pcoAppID(), u"app-1"_s);
}

TEST_F(SettingsViewFixture, AFailedLoadShowsTheStoresWordsAndKeepsTheForm)
{
    loadFailure = UserConfigStore::StoreError::invalidJSON();
    view->appear();
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"The existing Corvalune config file is not valid JSON."_s);
    EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "errorRed");
    EXPECT_EQ(view->planningCenter()->pcoAppID(), QString());

    // The failure is still set, so this load throws as well. The typed text has to survive it: the
    // form is filled only after a load has succeeded.
    view->planningCenter()->setPcoAppID(u"typed"_s);
    view->planningCenter()->loadSavedCredentials();
    EXPECT_EQ(view->planningCenter()->pcoAppID(), u"typed"_s);

    // The store is empty but readable now, so the load succeeds and takes the message away. The
    // tone stays at errorRed, which means that the tone alone does not tell whether there is an
    // error; hasPcoSaveMessage does.
    loadFailure.reset();
    view->planningCenter()->loadSavedCredentials();
    EXPECT_FALSE(view->planningCenter()->hasPcoSaveMessage());
    EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "errorRed") << "the colour is left as it was";
}

TEST_F(SettingsViewFixture, SavingStoresTheFieldsRestartsTheEngineAndEmptiesThePlanningCenterLists)
{
    fillPlanningCenterLists();
    view->planningCenter()->setPcoAppID(u"  new-app "_s);
    view->planningCenter()->setPcoSecret(u"new-secret"_s);
    // The call returns as soon as the restart begins to sleep. The checks up to finishRestart
    // therefore see the middle of the save: the values are written and the restart is counted, but
    // the lists are still full.
    view->planningCenter()->saveCredentials();

    EXPECT_TRUE(view->planningCenter()->isSavingPCOCredentials());
    EXPECT_FALSE(view->planningCenter()->canSavePCOCredentials());
    EXPECT_EQ(savedMaps.size(), 1);
    // The extra parentheses around the map are needed because the macro would otherwise split its
    // arguments at the commas inside the braces.
    EXPECT_EQ(savedMaps.first(), (QMap<QString, QString> { { u"PCO_APP_ID"_s, u"  new-app "_s }, { u"PCO_SECRET"_s, u"new-secret"_s } }))
        << "the fields go to the store as typed";
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"Saved. Restarting the engine…"_s);
    EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "green");
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(state->planningCenter().serviceTypes().size(), 1) << "the lists are emptied after the restart";

    finishRestart();
    EXPECT_FALSE(view->planningCenter()->isSavingPCOCredentials());
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"Saved. The engine restarted with your new credentials."_s);
    EXPECT_TRUE(state->planningCenter().serviceTypes().isEmpty());
    EXPECT_EQ(state->planningCenter().selectedServiceTypeID(), QString());
    EXPECT_TRUE(state->planningCenter().plans().isEmpty());
    // An absent flag reads as false here, so the check passes both when the flag was never written
    // and when it was written as false. Saving credentials must not mark the setup as completed.
    EXPECT_FALSE(defaults.boolValue(SetupProgress::kPCOSetupCompletedKey).value_or(false))
        << "the setup flags stay as they were";
}

TEST_F(SettingsViewFixture, AFailedSaveShowsItsErrorAndLeavesTheEngineAlone)
{
    fillPlanningCenterLists();
    saveFailure = UserConfigStore::StoreError::secureStorageUnavailable(u"Corvalune could not access secure storage."_s);
    view->planningCenter()->setPcoAppID(u"app"_s);
    view->planningCenter()->setPcoSecret(u"secret"_s);
    // The store throws before the restart is reached, so the whole action is over when this call
    // returns. The message is the store's own text, and the lists keep their entry because
    // emptying them belongs to the steps after a restart.
    view->planningCenter()->saveCredentials();
    EXPECT_FALSE(view->planningCenter()->isSavingPCOCredentials());
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"Corvalune could not access secure storage."_s);
    EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "errorRed");
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(state->planningCenter().serviceTypes().size(), 1);
}

TEST_F(SettingsViewFixture, RefreshRestartsThroughTheSettingsRestartAndLeavesTheCredentials)
{
    fillPlanningCenterLists();
    storeCredentials(u"app"_s, u"secret"_s);
    view->planningCenter()->refreshPlanningCenter();
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"Restarting the engine and refreshing Planning Center."_s);
    EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "blue");
    EXPECT_TRUE(view->engine()->isRestartingEngine());
    EXPECT_TRUE(view->engine()->isRestartDisabled());
    // A refresh is tracked by the engine card's restart flag, not by the saving flag, because no
    // credentials are written. The empty savedMaps at the end confirms that.
    EXPECT_FALSE(view->planningCenter()->isSavingPCOCredentials());

    // Both ways to a second restart are tried while the first one sleeps, the refresh and the
    // plain restart button. Each is dropped, not queued, so the counter stays at one.
    view->planningCenter()->refreshPlanningCenter();
    view->engine()->restartEngine();
    EXPECT_EQ(restarts, 1) << "nothing else restarts while one runs";

    finishRestart();
    EXPECT_FALSE(view->engine()->isRestartingEngine());
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"Planning Center refresh requested. Return to Services and retry."_s);
    EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "blue");
    EXPECT_TRUE(state->planningCenter().plans().isEmpty());
    EXPECT_TRUE(savedMaps.isEmpty());
}

TEST_F(SettingsViewFixture, SwitchingAccountsEmptiesOnlyTheForm)
{
    storeCredentials(u"app"_s, u"secret"_s);
    view->appear();
    view->planningCenter()->beginAccountSwitch();
    EXPECT_EQ(view->planningCenter()->pcoAppID(), QString());
    EXPECT_EQ(view->planningCenter()->pcoSecret(), QString());
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"Enter the new Planning Center Personal Access Token and reconnect."_s);
    EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "amber");
    EXPECT_FALSE(view->planningCenter()->canSavePCOCredentials());
    // The form is empty while the store still holds the old application ID. Leaving without saving
    // therefore keeps the old account.
    EXPECT_EQ(stored.value(u"PCO_APP_ID"_s), u"app"_s);

    // The next presentation shows the stored credentials again.
    SettingsView next(environment(), nullptr);
    // This second view has no app state and no managers attached. Loading the credentials needs
    // just the store functions from its environment.
    next.appear();
    EXPECT_EQ(next.planningCenter()->pcoAppID(), u"app"_s);
}

TEST_F(SettingsViewFixture, SignOutAndClearLeaveTheSameStoredStateAndDifferInTheirMessage)
{
    struct Case {
        void (SettingsPlanningCenterCard::*action)();
        QString message;
    };
    // Pointers to the two card methods let one body check both actions. The message is the one
    // value that may differ between them.
    const Case cases[] = {
        { &SettingsPlanningCenterCard::signOutOfPlanningCenter, u"Signed out of Planning Center."_s },
        { &SettingsPlanningCenterCard::clearPlanningCenterCredentials, u"Cleared Planning Center credentials."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Everything is set up anew for each case, since the action before it emptied the store,
        // the form and the lists. The restart counter is put back too, because it would otherwise
        // go on counting across the cases.
        storeCredentials(u"app"_s, u"secret"_s);
        fillPlanningCenterLists();
        state->setup().finishPCOSetup(false);
        view->planningCenter()->loadSavedCredentials();
        restarts = 0;

        (view->planningCenter()->*c.action)();
        EXPECT_TRUE(view->planningCenter()->isSavingPCOCredentials());
        EXPECT_EQ(view->planningCenter()->pcoAppID(), QString());
        // Clearing goes through the same save function with blank values, and the scripted store
        // turns those into removed keys.
        EXPECT_TRUE(stored.isEmpty()) << "no application ID and no secret are left";
        // Here an absent flag would read as true and fail the check, so the completed flag has to
        // be stored as false. The setup was marked as completed above, which makes the change
        // visible.
        EXPECT_FALSE(defaults.boolValue(SetupProgress::kPCOSetupCompletedKey).value_or(true));
        // The lists are already empty while the restart still sleeps. This differs from saving new
        // credentials, where they are emptied after the restart.
        EXPECT_TRUE(state->planningCenter().plans().isEmpty());
        EXPECT_EQ(restarts, 1);

        finishRestart();
        EXPECT_FALSE(view->planningCenter()->isSavingPCOCredentials());
        EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), c.message);
        EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "green");
        view->planningCenter()->loadSavedCredentials();
        EXPECT_EQ(view->planningCenter()->pcoAppID(), QString());
        EXPECT_EQ(view->planningCenter()->pcoSecret(), QString());
    }
}

TEST_F(SettingsViewFixture, SignOutAndClearWaitForTheRunningBuild)
{
    storeCredentials(u"app"_s, u"secret"_s);
    state->setup().finishPCOSetup(false);
    view->planningCenter()->loadSavedCredentials();
    setJob(GenerationJob::Status::running);
    EXPECT_FALSE(view->planningCenter()->canChangePCOAccount());
    // Both actions check for a running build themselves and return without any effect, so they
    // hold back even when called without going through a disabled button. No message appears
    // either.
    view->planningCenter()->signOutOfPlanningCenter();
    view->planningCenter()->clearPlanningCenterCredentials();
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(view->planningCenter()->hasPcoSaveMessage());

    // Reached all the same (a build begun after the press), the engine keeps its credentials until
    // the build is over, and the card says so instead of claiming the sign-out is done.
    (void)view->planningCenter()->clearCredentials(u"Signed out of Planning Center."_s);
    // The clearing began with the call above and waits in its restart. Its task was discarded, not
    // awaited, so letting the clock run is what brings it to its end.
    finishRestart();
    // The sign-out message handed in has been replaced. The expected text is looked up by its key,
    // so a change of the wording does not break this check.
    EXPECT_EQ(view->planningCenter()->pcoSaveMessageText(),
        LocalizationManager::shared().localized(u"settings.planning_center.after_current_build"_s));
    EXPECT_STREQ(toneName(view->planningCenter()->pcoSaveMessageTone()), "amber");

    state->clearCurrentJob();
    EXPECT_TRUE(view->planningCenter()->canChangePCOAccount());
}

TEST_F(SettingsViewFixture, AFailedClearChangesNothingElse)
{
    storeCredentials(u"app"_s, u"secret"_s);
    state->setup().finishPCOSetup(false);
    view->planningCenter()->loadSavedCredentials();
    // Set after the form is loaded, so that the clearing is the one call that fails. Writing to
    // the store is its first step: when that throws, the form still shows "app", the setup stays
    // completed and no restart is counted.
    saveFailure = UserConfigStore::StoreError::invalidJSON();
    view->planningCenter()->clearPlanningCenterCredentials();
    EXPECT_FALSE(view->planningCenter()->isSavingPCOCredentials());
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"The existing Corvalune config file is not valid JSON."_s);
    EXPECT_EQ(view->planningCenter()->pcoAppID(), u"app"_s);
    EXPECT_TRUE(defaults.boolValue(SetupProgress::kPCOSetupCompletedKey).value_or(false));
    EXPECT_EQ(restarts, 0);
}

TEST_F(SettingsViewFixture, ARestartDuringAGenerationIsRefusedByTheButton)
{
    setJob(GenerationJob::Status::running);
    // Two values describe the button. It is disabled during a build and during a restart, but
    // drawn faded only for a build, so a restart in progress keeps its full look.
    EXPECT_TRUE(view->engine()->isRestartDisabled());
    EXPECT_TRUE(view->engine()->isJobActive()) << "drawn faded";
    view->engine()->restartEngine();
    EXPECT_EQ(restarts, 0);

    state->clearCurrentJob();
    EXPECT_FALSE(view->engine()->isRestartDisabled());
    view->engine()->restartEngine();
    EXPECT_TRUE(view->engine()->isRestartingEngine());
    EXPECT_FALSE(view->engine()->isJobActive()) << "a running restart is not faded";
    finishRestart();
    EXPECT_FALSE(view->engine()->isRestartingEngine());
}

// The Planning Center card's sign-out and clear depend on the engine card's restart and on the
// app state's build; each change reaches the card as a change of its own, or its buttons would
// keep their old state.
TEST_F(SettingsViewFixture, ThePlanningCenterCardIsToldOfRestartsAndBuilds)
{
    QSignalSpy form(view->planningCenter(), &SettingsPlanningCenterCard::pcoFormChanged);
    QSignalSpy engine(view->engine(), &SettingsEngineCard::engineChanged);
    // Checks one step at a time: both cards must have signalled at least once since the last call,
    // and the Planning Center card must give the expected answer. The spies are emptied before
    // returning, so a signal from an earlier step cannot satisfy a later one.
    const auto told = [&](bool canChange) {
        const bool ok = form.size() >= 1 && engine.size() >= 1
            && view->planningCenter()->canChangePCOAccount() == canChange;
        form.clear();
        engine.clear();
        return ok;
    };
    view->engine()->restartEngine();
    EXPECT_TRUE(told(false)) << "the restart began";
    finishRestart();
    EXPECT_TRUE(told(true)) << "the restart ended";
    // Starting a job changes the app state several times, so the number of signals is not fixed.
    // That is why the check asks for at least one.
    setJob(GenerationJob::Status::running);
    EXPECT_TRUE(told(false)) << "a build runs";
    state->clearCurrentJob();
    EXPECT_TRUE(told(true)) << "the build is over";
}

// ---- Stems, search access and libraries ----------------------------------------------------------

TEST_F(SettingsViewFixture, TheStemsCardFollowsTheFolderManagers)
{
    EXPECT_EQ(view->stems()->stemsSectionTitle(), u"settings.stems.section.workspace"_s);
    EXPECT_EQ(view->stems()->stemsStatusText(), u"settings.status.needs_setup"_s);
    EXPECT_STREQ(toneName(view->stems()->stemsStatusColor()), "amber");
    EXPECT_FALSE(view->stems()->hasStemsFolder());
    EXPECT_EQ(view->stems()->searchAccessStatusText(), u"settings.status.needs_setup"_s);
    EXPECT_STREQ(toneName(view->stems()->searchAccessStatusColor()), "amber");
    EXPECT_FALSE(view->stems()->hasStoredSearchAccess());

    // A library holding a song's folder: ready both before and after Settings has looked inside it.
    const QString stems = folder(u"Sunday Stems"_s);
    folder(u"Sunday Stems/Way Maker"_s);
    // Created before the folder is chosen. A spy made afterwards would miss the change it is there
    // to record.
    QSignalSpy changes(view->stems(), &SettingsStemsCard::stemsChanged);
    // Scripts the answer of the next folder dialog, so it has to come before the call that opens
    // the dialog.
    dialogs.choose(stems);
    view->stems()->chooseStemsFolder();
    // Choosing a folder is finished later, through the event loop, so the test waits for the
    // result. Clearing the folder further down shows at once and needs no waiting.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view->stems()->hasStemsFolder(); }));
    EXPECT_GE(changes.size(), 1);
    EXPECT_EQ(view->stems()->stemsFolderPath(), stems);
    EXPECT_EQ(view->stems()->stemsStatusText(), u"settings.status.ready"_s);
    EXPECT_STREQ(toneName(view->stems()->stemsStatusColor()), "blue");

    view->stems()->clearStemsFolder();
    EXPECT_FALSE(view->stems()->hasStemsFolder());
    EXPECT_EQ(view->stems()->stemsFolderPath(), QString());

    const QString drive = folder(u"Music"_s);
    dialogs.choose(drive);
    view->stems()->chooseSearchAccess();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view->stems()->hasStoredSearchAccess(); }));
    EXPECT_EQ(view->stems()->searchAccessStatusText(), u"settings.status.ready"_s);
    EXPECT_STREQ(toneName(view->stems()->searchAccessStatusColor()), "blue");

    view->stems()->clearSearchAccess();
    EXPECT_FALSE(view->stems()->hasStoredSearchAccess());
    EXPECT_EQ(view->stems()->searchAccessStatusText(), u"settings.status.needs_setup"_s);
}

// A library without any song folder in it is not called ready: every song would find nothing.
TEST_F(SettingsViewFixture, AStemsLibraryWithoutSongFoldersSaysSo)
{
    const QString library = folder(u"Empty Library"_s);
    // A loose file makes sure that the library is not simply empty. Files at the top level do not
    // count as song folders.
    QFile loose(library + u"/notes.txt"_s);
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.close();
    dialogs.choose(library);
    view->stems()->chooseStemsFolder();
    // Waits for the status and not for the folder. The folder is known first, and the status
    // changes once the look inside has found no song folder.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view->stems()->stemsStatusText() == u"settings.status.no_song_folders"_s; }))
        << view->stems()->stemsStatusText().toStdString();
    EXPECT_TRUE(view->stems()->hasStemsFolder());
    EXPECT_STREQ(toneName(view->stems()->stemsStatusColor()), "amber");

    // A song folder made in it: ready when Settings opens again.
    folder(u"Empty Library/Way Maker"_s);
    // The new view is built before the old one is destroyed, so for a moment both exist. The new
    // one looks inside the library afresh; the old one is not expected to notice the added folder.
    view = makeView();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view->stems()->stemsStatusText() == u"settings.status.ready"_s; }));
    EXPECT_STREQ(toneName(view->stems()->stemsStatusColor()), "blue");
}

TEST_F(SettingsViewFixture, AStoredSearchLocationThatNeedsRestoringIsNotReady)
{
    const QString drive = folder(u"Music"_s);
    // Stored through the manager itself, so no dialog has to be scripted. Deleting the folder then
    // leaves a stored location that can no longer be opened, and startStoredAccess reports this by
    // returning false.
    ASSERT_TRUE(fileAccess->storeSearchLocation(QUrl::fromLocalFile(drive)));
    QDir(drive).removeRecursively();
    EXPECT_FALSE(fileAccess->startStoredAccess());
    ASSERT_TRUE(fileAccess->accessNeedsRestore());
    // Having a stored location and being ready are two separate questions. The first decides which
    // buttons are offered, the second the status text and its colour.
    EXPECT_TRUE(view->stems()->hasStoredSearchAccess()) << "the buttons still offer change and clear";
    EXPECT_EQ(view->stems()->searchAccessStatusText(), u"settings.status.needs_setup"_s);
    EXPECT_STREQ(toneName(view->stems()->searchAccessStatusColor()), "amber");
}

TEST_F(SettingsViewFixture, AdditionalLibrariesAreListedAndRemoved)
{
    const QString first = folder(u"Libraries/Choir"_s);
    const QString second = folder(u"Libraries/Band"_s);
    dialogs.choose(first);
    view->stems()->addAdditionalLibrary();
    // The first library must be in the list before the second is added. This fixes the row order
    // on which the index checks below depend.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view->stems()->additionalLibraryCount() == 1; }));
    dialogs.choose(second);
    view->stems()->addAdditionalLibrary();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view->stems()->additionalLibraryCount() == 2; }));
    EXPECT_EQ(view->stems()->stemsSectionTitle(), u"settings.stems.section.libraries"_s);

    const auto& rows = view->stems()->additionalLibraries()->rows();
    EXPECT_EQ(rows.at(0).value(u"displayName"_s).toString(), u"Choir"_s);
    EXPECT_EQ(rows.at(0).value(u"resolvedPath"_s).toString(), first);

    // A library whose folder is gone is listed by its name alone and can still be removed.
    QDir(second).removeRecursively();
    // The managers do not watch the disk; the missing folder shows after a reload. The rows are
    // then read anew instead of through the earlier reference.
    libraries->reload();
    EXPECT_FALSE(view->stems()->additionalLibraries()->rows().at(1).value(u"hasResolvedPath"_s).toBool());
    EXPECT_EQ(view->stems()->additionalLibraries()->rows().at(1).value(u"displayName"_s).toString(), u"Band"_s);

    // Removes from the end. Taking out row 0 first would move the other library up to row 0, and
    // index 1 would no longer exist for the second call.
    view->stems()->removeAdditionalLibrary(view->stems()->additionalLibraries()->rows().at(1).value(u"key"_s).toString());
    view->stems()->removeAdditionalLibrary(view->stems()->additionalLibraries()->rows().at(0).value(u"key"_s).toString());
    // The registry writes its changes later, so its snapshot is compared once the pending writes
    // are done.
    cvl::test::runTask(registry->waitForPendingWrites());
    EXPECT_EQ(view->stems()->additionalLibraryCount(), 0);
    EXPECT_EQ(view->stems()->stemsSectionTitle(), u"settings.stems.section.workspace"_s);
    EXPECT_TRUE(registry->snapshot().additionalStemsFolders.isEmpty());
}

TEST_F(SettingsViewFixture, GettingStartedAndTheWizardCloseTheSheetFirst)
{
    state->navigation().setShowingOnboarding(false);
    state->navigation().setShowingSettings(true);
    view->stems()->showGettingStarted();
    // Right after the call neither screen shows. The settings sheet closes first, and the next
    // screen opens after a delay on the virtual clock.
    EXPECT_FALSE(state->navigation().isShowingSettings());
    EXPECT_FALSE(state->navigation().isShowingOnboarding());
    // Each poll moves the clock by 50 ms until the screen opens. The test thereby holds to the
    // order of the two steps and not to the exact length of the delay.
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        clock.advance(50ms);
        return state->navigation().isShowingOnboarding();
    }));

    state->navigation().setShowingSettings(true);
    view->stems()->runSetupWizard();
    EXPECT_FALSE(state->navigation().isShowingSettings());
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        clock.advance(50ms);
        return state->navigation().isShowingSetupWizard();
    }));
}

TEST_F(SettingsViewFixture, TheLiveVersionMenuOffersTheThreeVersionsInOrder)
{
    // The menu receives plain maps: "text" is what the user reads, and "value" is the bare number
    // that stands for the choice, so "Live 11" goes with "11".
    const QVariantList options = SettingsLiveVersionCard::abletonVersionOptions();
    ASSERT_EQ(options.size(), 3);
    QStringList texts;
    QStringList values;
    for (const QVariant& option : options) {
        texts.append(option.toMap().value(u"text"_s).toString());
        values.append(option.toMap().value(u"value"_s).toString());
    }
    EXPECT_EQ(texts, (QStringList { u"Live 10"_s, u"Live 11"_s, u"Live 12"_s }));
    EXPECT_EQ(values, (QStringList { u"10"_s, u"11"_s, u"12"_s }));
}

// ---- Privacy, language, account, links ----------------------------------------------------------

TEST_F(SettingsViewFixture, ThePrivacySwitchesStartOnAndStoreEveryChange)
{
    EXPECT_TRUE(view->privacy()->analyticsEnabled());
    EXPECT_TRUE(view->privacy()->crashDiagnosticsEnabled());

    view->privacy()->setAnalyticsEnabled(false);
    // The stored value is an optional, and an absent one is not equal to false. The check
    // therefore proves that the change was written and not just that nothing was there.
    EXPECT_EQ(defaults.boolValue(Analytics::kAnalyticsEnabledKey), false);
    EXPECT_EQ(analyticsResets, 1);
    view->privacy()->setAnalyticsEnabled(true);
    EXPECT_EQ(defaults.boolValue(Analytics::kAnalyticsEnabledKey), true);
    EXPECT_EQ(analyticsResets, 1) << "switching on resets nothing";

    view->privacy()->setCrashDiagnosticsEnabled(false);
    EXPECT_EQ(defaults.boolValue(Analytics::kCrashDiagnosticsEnabledKey), false);
    EXPECT_EQ(analyticsResets, 1);

    // A second view on the same defaults stands for reopening the screen. One switch was left on
    // and the other off, so mixing up their keys would show here.
    SettingsView reopened(environment(), nullptr);
    EXPECT_TRUE(reopened.privacy()->analyticsEnabled());
    EXPECT_FALSE(reopened.privacy()->crashDiagnosticsEnabled());
}

TEST_F(SettingsViewFixture, ChoosingALanguageStoresItAndAppliesItAtOnce)
{
    QSignalSpy revisions(localization.get(), &LocalizationManager::revisionChanged);
    view->language()->setLanguageSelection(u"es"_s);
    EXPECT_EQ(view->language()->languageSelection(), u"es"_s);
    EXPECT_EQ(defaults.stringValue(LocalizationManager::languageDefaultsKey()), u"es"_s);
    EXPECT_EQ(localization->currentLocalizationIdentifier(), u"es"_s);
    // One choice makes one revision. A second signal would have everything that listens to it
    // refresh twice for a single change.
    EXPECT_EQ(revisions.size(), 1);
    EXPECT_EQ(L10n::string(u"settings.title"_s), u"Ajustes"_s);

    // "system" gives the choice back to the system's language list, which the fixture scripts as
    // en-US. That resolves to the table for "en".
    view->language()->setLanguageSelection(u"system"_s);
    EXPECT_EQ(localization->currentLocalizationIdentifier(), u"en"_s) << "the test system prefers English";
}

TEST_F(SettingsViewFixture, SignOutNeedsASignedInUser)
{
    // Without a session the call must do nothing. The reset version of the sign-in form shows
    // this: it stays at 0 here and goes up to 1 for the real sign-out below.
    view->account()->signOut();
    EXPECT_EQ(state->account().authFormResetVersion(), 0);

    state->account().applySessionIdentity(cvl::test::session(u"user-1"_s, u"ana@example.org"_s));
    state->navigation().setShowingSettings(true);
    view->account()->signOut();
    EXPECT_FALSE(view->account()->isSignedIn());
    EXPECT_EQ(state->account().authFormResetVersion(), 1);
    EXPECT_EQ(state->account().authNotice(), std::nullopt);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::connect());
}

TEST_F(SettingsViewFixture, CloseAndTheLinks)
{
    state->navigation().setShowingSettings(true);
    view->close();
    EXPECT_FALSE(state->navigation().isShowingSettings());

    view->openPrivacyPolicy();
    view->openTermsOfUse();
    view->planningCenter()->openPlanningCenterSite();
    // Neither a text that is no address nor an empty one is passed on. Of the five calls just
    // three reach the list, which is asserted before its entries are read by index.
    view->openExternalURL(u"not an address"_s);
    view->openExternalURL(QString());
    ASSERT_EQ(openedURLs.size(), 3);
    EXPECT_EQ(openedURLs.at(0).path(), u"/privacy"_s);
    EXPECT_EQ(openedURLs.at(1).path(), u"/terms"_s);
    EXPECT_EQ(openedURLs.at(2).scheme(), u"https"_s);
    EXPECT_EQ(openedURLs.at(2).path(), QString());
}

// ---- Diagnostics -------------------------------------------------------------------------------

TEST_F(SettingsViewFixture, ClosingTheDiagnosticsCollapsesTheLog)
{
    view->diagnostics()->toggleDiagnostics();
    view->diagnostics()->toggleLogs();
    EXPECT_TRUE(view->diagnostics()->isShowingDiagnostics());
    EXPECT_TRUE(view->diagnostics()->isShowingLogs());
    view->diagnostics()->toggleDiagnostics();
    EXPECT_FALSE(view->diagnostics()->isShowingLogs());
    // Opening the panel again must not bring the log back: it stays collapsed until it is asked
    // for separately.
    view->diagnostics()->toggleDiagnostics();
    EXPECT_TRUE(view->diagnostics()->isShowingDiagnostics());
    EXPECT_FALSE(view->diagnostics()->isShowingLogs());
}

TEST_F(SettingsViewFixture, TheActivityLogShowsTheNewestTwelveNewestLast)
{
    EXPECT_EQ(view->diagnostics()->logCount(), 0);
    EXPECT_EQ(view->diagnostics()->activityLog()->rowCount(), 0);
    const EngineLogSource sources[] = { EngineLogSource::engineStdout, EngineLogSource::engineStderr,
        EngineLogSource::eventStream, EngineLogSource::system, EngineLogSource::http };
    for (int i = 1; i <= 60; ++i) {
        appendLog(sources[i % 5], u"line %1"_s.arg(i));
    }
    EXPECT_EQ(view->diagnostics()->logCount(), 50) << "the app state keeps the newest 50 for diagnostics";
    const auto& rows = view->diagnostics()->activityLog()->rows();
    ASSERT_EQ(rows.size(), SettingsDiagnosticsPanel::kActivityLogRows);
    EXPECT_EQ(rows.first().value(u"message"_s).toString(), u"line 49"_s);
    EXPECT_EQ(rows.last().value(u"message"_s).toString(), u"line 60"_s);

    QStringList labels;
    for (int i = 56; i <= 60; ++i) {
        labels.append(rows.at(i - 49).value(u"sourceLabel"_s).toString());
    }
    EXPECT_EQ(labels,
        (QStringList { u"ENGINE.STDERR"_s, u"EVENT_STREAM"_s, u"SYSTEM"_s, u"HTTP"_s, u"ENGINE.STDOUT"_s }));
}

TEST_F(SettingsViewFixture, TheDiagnosticsValuesLeaveOutWhatIsUnknown)
{
    // With no engine started yet, the version shows a dash and the optional parts report
    // themselves as missing. The port has a value even then.
    EXPECT_EQ(view->diagnostics()->engineVersionText(), u"—"_s);
    EXPECT_FALSE(view->diagnostics()->hasExecutablePath());
    EXPECT_FALSE(view->diagnostics()->hasLatestFailure());
    EXPECT_EQ(view->diagnostics()->enginePort(), 8765);

    state->engine().markEngineStarting(u"/usr/libexec/corvalune/CorvaluneEngine"_s);
    EXPECT_EQ(view->diagnostics()->executablePath(), u"/usr/libexec/corvalune/CorvaluneEngine"_s);
    state->engine().markEngineFailed(failure(u"engine_exited"_s, u"The engine stopped.\nIt said: port busy"_s));
    EXPECT_TRUE(view->diagnostics()->hasLatestFailure());
    // For this error code the engine's own text serves as the reason, so the detail stays empty.
    // With engine_terminated, in the next test, the reason is a sentence of the screen's own and
    // the original text moves to the detail.
    EXPECT_TRUE(view->diagnostics()->latestFailureReason().contains(u"port busy"_s));
    EXPECT_EQ(view->diagnostics()->latestFailureDetail(), QString()) << "the engine's own text needs no second copy";
}

TEST_F(SettingsViewFixture, TheHealthLineAgreesWithTheStatusRow)
{
    const auto healthy = [](const char* summary) {
        EngineHealthCheckResult result;
        result.state = Health::healthy;
        result.summary = QString::fromLatin1(summary);
        // The fraction is cut off, not rounded: 20.7 is shown as 20, where rounding would give 21.
        result.responseTimeMilliseconds = 20.7;
        return result;
    };
    // Marking the engine as starting sets the health to checking by itself; no check result has
    // been applied at this point.
    state->engine().markEngineStarting(std::nullopt);
    EXPECT_EQ(view->engine()->healthText(), u"settings.health.checking"_s);
    EXPECT_EQ(view->diagnostics()->healthSummary(), u"Waiting for the engine…"_s);

    state->engine().markEngineReady(std::nullopt, std::nullopt);
    state->engine().applyHealthCheck(healthy("Healthy on 127.0.0.1:8765 in 20 ms."));
    EXPECT_EQ(view->engine()->healthText(), u"settings.health.healthy"_s);
    EXPECT_EQ(view->diagnostics()->healthSummary(), L10n::format(u"settings.diagnostics.health.healthy_in"_s, 8765, 20));

    // The helper dies after a good check: the last check still says healthy, the status row does
    // not, and neither may the line under it.
    state->engine().markEngineFailed(EngineStructuredErrorPayload::make(u"engine_terminated"_s,
        u"Engine terminated unexpectedly."_s, std::nullopt, { { u"termination_reason"_s, u"signal"_s } }));
    EXPECT_EQ(view->engine()->healthText(), u"settings.engine.status.needs_attention"_s);
    EXPECT_EQ(view->diagnostics()->healthSummary(), u"The engine is not running."_s);
    EXPECT_EQ(view->diagnostics()->latestFailureReason(), u"The engine stopped unexpectedly."_s);
    EXPECT_EQ(view->diagnostics()->latestFailureDetail(), u"Engine terminated unexpectedly."_s);

    // Ready again but the check fails: Qt's text of the failure is not the line.
    state->engine().markEngineStarting(std::nullopt);
    // A failed engine has to go through starting before it can be ready again. That clears the way
    // for the check result below to decide both lines, since a failed lifecycle would win over it.
    state->engine().markEngineReady(std::nullopt, std::nullopt);
    EngineHealthCheckResult refused;
    refused.state = Health::unhealthy;
    refused.summary = u"Connection refused"_s;
    state->engine().applyHealthCheck(refused);
    EXPECT_EQ(view->engine()->healthText(), u"settings.engine.status.needs_attention"_s);
    // The line is built from the screen's own text and the port, so "Connection refused" from the
    // summary does not appear in it.
    EXPECT_EQ(view->diagnostics()->healthSummary(), L10n::format(u"settings.diagnostics.health.unhealthy"_s, 8765));
}

TEST_F(SettingsViewFixture, TheCopyConfirmationEndsOneAndAHalfSecondsAfterTheFirstCopy)
{
    view->diagnostics()->copyExecutablePath(u"/opt/engine"_s);
    EXPECT_EQ(copied, QStringList { u"/opt/engine"_s });
    EXPECT_TRUE(view->diagnostics()->executablePathCopied());
    // The first copy is at 0 ms and the second at 1000 ms. At 1499 ms the confirmation still
    // shows, and at 1500 ms it ends. Had the second copy started the time again, it would last
    // until 2500 ms.
    clock.advance(1000ms);
    view->diagnostics()->copyExecutablePath(u"/opt/engine"_s);
    clock.advance(499ms);
    EXPECT_TRUE(view->diagnostics()->executablePathCopied());
    clock.advance(1ms);
    EXPECT_FALSE(view->diagnostics()->executablePathCopied()) << "the first copy's reset ends it";
    view->diagnostics()->toggleDiagnostics();
    view->diagnostics()->toggleDiagnostics();
    // Both presses reached the clipboard, although the second did not lengthen the confirmation.
    // Opening and closing the panel adds no copy.
    EXPECT_EQ(copied.size(), 2);
}

TEST_F(SettingsViewFixture, AViewGoneBeforeItsRestartEndsLeavesTheAppStateConsistent)
{
    fillPlanningCenterLists();
    view->planningCenter()->setPcoAppID(u"app"_s);
    view->planningCenter()->setPcoSecret(u"secret"_s);
    view->planningCenter()->saveCredentials();
    // The view is destroyed while its save sleeps in the restart. When the sleep ends there is no
    // screen to go on with, so the step that would empty the lists does not run and the service
    // type stays.
    view.reset();
    finishRestart();
    EXPECT_EQ(state->planningCenter().serviceTypes().size(), 1) << "nothing runs on after the screen is gone";
}

// ---- Texts -------------------------------------------------------------------------------------

TEST(SettingsTexts, EveryKeyTheScreenGivesOutHasATextInEveryLanguage)
{
    // The list is kept by hand. A new key given out by the screen has to be added here, or a
    // language without it would go unnoticed by this test.
    const QStringList keys = {
        u"settings.engine.badge.ready"_s, u"settings.engine.badge.needs_attention"_s,
        u"settings.engine.badge.starting"_s, u"settings.engine.status.ready"_s,
        u"settings.engine.status.generating"_s, u"settings.engine.status.needs_attention"_s,
        u"settings.engine.status.starting"_s, u"settings.health.checking"_s, u"settings.health.healthy"_s,
        u"settings.health.starting"_s, u"settings.status.alert.needs_attention"_s,
        u"settings.stems.section.workspace"_s, u"settings.stems.section.libraries"_s, u"settings.status.ready"_s,
        u"settings.status.needs_setup"_s, u"settings.status.connected"_s,
        u"settings.planning_center.saved_restarting"_s, u"settings.planning_center.saved_restarted"_s,
    };
    const auto& tables = LocalizationManager::bundledTables();
    for (const QString& code : LocalizationManager::supportedLanguageCodes()) {
        for (const QString& key : keys) {
            // Asks whether the table has an entry at all, not whether it is translated or filled.
            // The language and the key are printed with a failure because the loops run through
            // many pairs.
            EXPECT_TRUE(tables.value(code).contains(key)) << code.toStdString() << " lacks " << key.toStdString();
        }
    }
}

} // namespace settings_test
