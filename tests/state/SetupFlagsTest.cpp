/*
 * Checks the setup side of the app state: the stored setup flags, the Planning Center credentials,
 * the timing of the tour and the sheets, and what a start shows. Tests prepare the configuration
 * file, the keychain double or the defaults, build a state with makeState, drive SetupProgress and
 * read back flags, navigation and notices. States built within one test share those stores, so a
 * second makeState stands for a restart. Delays run on a virtual clock, and settle must let a
 * posted task fall asleep before the clock is advanced, or the advance finds no sleeper to wake.
 */
#include "AppStateTestSupport.h"

#include "services/UserConfigStore.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class SetupFlags : public cvl::test::AppStateFixture {
protected:
    // The file's path comes from a static call and not from the fixture, so a file left behind
    // would be read by the next test.
    ~SetupFlags() override { QFile::remove(UserConfigStore::filePath()); }

    // Replaces the whole file. The ASSERT returns from this helper alone, so after a failure to
    // open, the test itself goes on. The file is closed on return, which puts the new text in
    // place before the caller asks about it.
    static void writeConfig(const QByteArray& json)
    {
        QDir().mkpath(QFileInfo(UserConfigStore::filePath()).absolutePath());
        QFile file(UserConfigStore::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    static void writeCredentials() { writeConfig(R"({"PCO_APP_ID":"app","PCO_SECRET":"secret"})"); }

    // Lets posted tasks start (they register their sleeps on the virtual clock).
    static void settle()
    {
        // The condition never comes true, so the spin lasts for its full limit while posted work
        // runs. The virtual clock stays where it is.
        cvl::test::spinUntil([] { return false; }, 20);
    }

    // Reads through boolValue, which keeps a key that was never stored (no value) apart from one
    // stored as false.
    std::map<QString, std::optional<bool>> flags() const
    {
        std::map<QString, std::optional<bool>> out;
        for (const QString& key :
            { SetupProgress::kPCOSetupCompletedKey, SetupProgress::kPCOSetupSkippedKey,
                SetupProgress::kPCOCredentialsRejectedKey, SetupProgress::kSetupWizardCompletedKey,
                SetupProgress::kSetupWorkspaceCompletedKey }) {
            out[key] = defaults.boolValue(key);
        }
        return out;
    }
};

TEST_F(SetupFlags, CredentialsMustBothBeThereAndNotBlank)
{
    struct Case {
        QByteArray json;
        bool expected;
    };
    // The "\n" of the first row is a JSON escape, so the secret is a line break and counts as
    // blank. The second row has no secret, and the last cannot be parsed; both mean no credentials
    // and raise no error here.
    const Case cases[] = {
        { R"({"PCO_APP_ID":"  app  ","PCO_SECRET":"\n"})", false },
        { R"({"PCO_APP_ID":"app"})", false },
        { R"({"PCO_APP_ID":"app","PCO_SECRET":"secret"})", true },
        { R"(not json)", false },
    };
    // Asked before any file is written: a missing configuration means no credentials.
    EXPECT_FALSE(SetupProgress::hasPCOCredentials());
    for (const Case& c : cases) {
        writeConfig(c.json);
        EXPECT_EQ(SetupProgress::hasPCOCredentials(), c.expected) << c.json.toStdString();
    }
}

// The configuration's load asks the keyring for the secret, and the keyring is asked again for a
// secret it does not hold: the questions of a start (the screens, their models, the bound
// properties) are answered from one load, and each change is followed by the next question.
TEST_F(SetupFlags, CredentialsAreLoadedOncePerChangeAndFollowEachChangeAtOnce)
{
    // The file holds no secret, so the load has to ask the keyring for it.
    writeConfig(R"({"PCO_APP_ID":"loaded-once"})");
    int secretReads = 0;
    keychain->duringRead = [&](const QString& service, const QString& account) {
        // Counts reads of the Planning Center secret alone; other accounts read during the start
        // do not add to the number.
        secretReads += service == u"test-service"_s && account == KeychainStore::pcoSecretAccount() ? 1 : 0;
    };
    auto state = makeState(false, true);
    // Five rounds of three questions make fifteen answers, and the count below allows one read for
    // all of them, including those asked while the state was built.
    for (int question = 0; question < 5; ++question) {
        EXPECT_FALSE(SetupProgress::hasPCOCredentials());
        EXPECT_FALSE(SetupProgress::isPCOConfigured(defaults));
        EXPECT_FALSE(state->setup().property("hasPCOCredentials").toBool());
    }
    EXPECT_EQ(secretReads, 1);

    const QString secret = UserConfigStore::pcoSecretKey();
    // The changes run in order and build on each other; expected is the answer straight after
    // make.
    struct Change {
        const char* name;
        std::function<void()> make;
        bool expected;
    };
    // Saving a null string removes the secret. It is saved again before the file is edited, so the
    // blank app ID alone explains the next false. Both app IDs are eleven characters long, so the
    // size of the file cannot give that change away. The last row removes the file, and the app ID
    // with it.
    const Change changes[] = {
        { "the secret saved",
            [&] {
                UserConfigStore::save({ { secret, u"s3cret"_s } });
            },
            true },
        { "the secret removed",
            [&] {
                UserConfigStore::save({ { secret, QString() } });
            },
            false },
        { "saved again",
            [&] {
                UserConfigStore::save({ { secret, u"s3cret"_s } });
            },
            true },
        // Edited in place by hand, to the same size.
        { "the app ID blanked in the file", [] { writeConfig(R"({"PCO_APP_ID":"           "})"); }, false },
        { "the app ID back in the file", [] { writeConfig(R"({"PCO_APP_ID":"loaded-once"})"); }, true },
        { "the file gone", [] { QFile::remove(UserConfigStore::filePath()); }, false },
    };
    for (const Change& change : changes) {
        change.make();
        // No event loop turn lies between the change and the question, so the answer cannot depend
        // on a change signal arriving first.
        EXPECT_EQ(SetupProgress::hasPCOCredentials(), change.expected) << change.name;
        EXPECT_EQ(state->setup().property("hasPCOCredentials").toBool(), change.expected) << change.name;
    }
}

// A secret left in the file that the keychain refuses stays in the store's memory for the run, as
// after the same refusal on a save: the credentials are there, and the refusal is the notice.
TEST_F(SetupFlags, ASecretTheKeychainRefusedIsStillTheRunsAndItsRefusalTheNotice)
{
    writeConfig(R"({"PCO_APP_ID":"app","PCO_SECRET":"left-in-the-file"})");
    // Set before the state is made, because the load itself tries to move the secret from the file
    // into the keychain and must meet the refusal there.
    keychain->writeFailure = cvl::KeychainResult::failed(1, u"refused"_s);
    // With a stored session the state starts signed in, so the notice is checked outside the plain
    // sign-in start.
    account->stored = cvl::test::session(u"u1"_s, u"a@b.c"_s);
    auto state = makeState(true, true);
    EXPECT_EQ(state->account().authNotice(), SetupProgress::userConfigurationProblem());
    EXPECT_TRUE(state->account().authNotice().value_or(QString()).contains(u"secure storage"_s));
    EXPECT_TRUE(SetupProgress::hasPCOCredentials());
    EXPECT_TRUE(state->setup().property("hasPCOCredentials").toBool());
}

TEST_F(SetupFlags, OperationsWriteTheirKeys)
{
    auto state = makeState();
    using Flags = std::map<QString, std::optional<bool>>;
    const QString completed = SetupProgress::kPCOSetupCompletedKey;
    const QString skipped = SetupProgress::kPCOSetupSkippedKey;
    const QString rejected = SetupProgress::kPCOCredentialsRejectedKey;
    const QString wizard = SetupProgress::kSetupWizardCompletedKey;
    const QString workspace = SetupProgress::kSetupWorkspaceCompletedKey;
    struct Case {
        const char* name;
        std::function<void(SetupProgress&)> run;
        Flags expected;
    };
    // One state serves all the rows, so the first three flags carry over from row to row. The
    // rejected row leaves rejected true, for example, and the "completed" row after it has to
    // clear it.
    const Case cases[] = {
        { "finish, connected", [](SetupProgress& s) { s.finishPCOSetup(false); },
            { { completed, true }, { skipped, false }, { rejected, false }, { wizard, true }, { workspace, true } } },
        { "finish, skipped", [](SetupProgress& s) { s.finishPCOSetup(true); },
            { { completed, false }, { skipped, true }, { rejected, false }, { wizard, true }, { workspace, true } } },
        { "rejected reopens the wizard", [](SetupProgress& s) { s.markPCOCredentialsRejected(); },
            { { completed, false }, { skipped, false }, { rejected, true }, { wizard, false }, { workspace, true } } },
        { "completed", [](SetupProgress& s) { s.markPCOSetupCompleted(); },
            { { completed, true }, { skipped, false }, { rejected, false }, { wizard, true }, { workspace, true } } },
        { "reset", [](SetupProgress& s) { s.resetPCOSetup(); },
            { { completed, false }, { skipped, false }, { rejected, false }, { wizard, true }, { workspace, true } } },
        { "skip wizard", [](SetupProgress& s) { s.skipSetupWizard(); },
            { { completed, false }, { skipped, true }, { rejected, false }, { wizard, true }, { workspace, true } } },
    };
    for (const Case& c : cases) {
        // Both flags are set to true before each row, so a false can come from the operation
        // alone. That is how the rejected row shows that it reopens the wizard but leaves the
        // workspace step done.
        defaults.setBool(wizard, true);
        defaults.setBool(workspace, true);
        c.run(state->setup());
        EXPECT_EQ(flags(), c.expected) << c.name;
    }
}

TEST_F(SetupFlags, PlanningCenterPredicateFollowsTheFlagsAndIsAnnounced)
{
    writeCredentials();
    auto state = makeState();
    QSignalSpy announced(&state->setup(), &SetupProgress::pcoStateChanged);
    // The credentials exist, yet after a skip the connection does not count as configured: having
    // credentials and being configured are separate answers.
    state->setup().skipSetupWizard();
    EXPECT_FALSE(state->setup().property("isPCOConfigured").toBool());
    EXPECT_TRUE(state->setup().property("hasPCOCredentials").toBool());
    EXPECT_TRUE(state->setup().pcoSetupSkippedThisSession());
    // At least one signal is asked for, since one operation writes several flags and may announce
    // more than once.
    EXPECT_GE(announced.count(), 1);

    state->setup().finishPCOSetup(false);
    EXPECT_TRUE(SetupProgress::isPCOConfigured(defaults));
    // The credentials are still in the file; the rejected mark alone turns the predicate off.
    state->setup().markPCOCredentialsRejected();
    EXPECT_FALSE(SetupProgress::isPCOConfigured(defaults));

    // Clearing the credentials in settings also empties the loaded lists.
    state->planningCenter().setServiceTypes({ EngineServiceType { u"1"_s, u"Sunday"_s } });
    state->planningCenter().setSelectedServiceTypeID(u"1"_s);
    state->setup().resetPCOSetup();
    EXPECT_TRUE(state->planningCenter().serviceTypes().isEmpty());
    EXPECT_TRUE(state->planningCenter().selectedServiceTypeID().isEmpty());

    // A change of the configuration file is announced too.
    announced.clear();
    // Earlier signals were cleared above, so a count over zero has to come from the file. The
    // notice of a changed file arrives through the event loop, hence the wait.
    writeConfig(R"({"PCO_APP_ID":"other","PCO_SECRET":"secret"})");
    EXPECT_TRUE(cvl::test::spinUntil([&] { return announced.count() > 0; }, 3000));
}

TEST_F(SetupFlags, AHandEnteredSetKeepsAWorkingConnectionAcrossARestart)
{
    const QString completed = SetupProgress::kPCOSetupCompletedKey;
    const QString skipped = SetupProgress::kPCOSetupSkippedKey;
    const QString rejected = SetupProgress::kPCOCredentialsRejectedKey;
    struct Case {
        const char* name;
        bool credentials;
        bool refused;
        std::map<QString, bool> expected;
    };
    // The manual set keeps the completed flag only where credentials exist and were not refused.
    // In the other two rows it records a skip instead, and in the refused row it also takes the
    // rejected mark away.
    const Case cases[] = {
        { "connected", true, false, { { completed, true }, { skipped, false }, { rejected, false } } },
        { "no credentials", false, false, { { completed, false }, { skipped, true }, { rejected, false } } },
        { "refused credentials", true, true, { { completed, false }, { skipped, true }, { rejected, false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the credentials an earlier row wrote; otherwise the "no credentials" row would
        // find them.
        QFile::remove(UserConfigStore::filePath());
        if (c.credentials) {
            writeCredentials();
        }
        auto state = makeState();
        if (c.refused) {
            state->setup().markPCOCredentialsRejected();
        } else {
            state->setup().markPCOSetupCompleted();
        }
        state->setup().chooseManualSetMode();
        EXPECT_EQ(state->navigation().currentScreen(), Screen::manualSetBuilder());
        // This holds in the connected row too, where the stored skipped flag ends up false: the
        // mark for the session and the stored flag are separate.
        EXPECT_TRUE(state->setup().pcoSetupSkippedThisSession());

        // A new app state over the same stored defaults.
        state = makeState();
        for (const auto& [key, value] : c.expected) {
            EXPECT_EQ(defaults.boolValue(key), value) << key.toStdString();
        }
        // Asked of the new state, so it shows that a working connection outlives both the manual
        // set and the restart.
        EXPECT_EQ(state->setup().property("isPCOConfigured").toBool(), c.credentials && !c.refused);
    }
}

TEST_F(SetupFlags, MigrationFillsOnlyMissingKeys)
{
    using Flags = std::map<QString, std::optional<bool>>;
    const QString completed = SetupProgress::kPCOSetupCompletedKey;
    const QString skipped = SetupProgress::kPCOSetupSkippedKey;
    const QString rejected = SetupProgress::kPCOCredentialsRejectedKey;
    const QString wizard = SetupProgress::kSetupWizardCompletedKey;
    const QString workspace = SetupProgress::kSetupWorkspaceCompletedKey;
    struct Case {
        const char* name;
        Flags before;
        bool hasCredentials;
        Flags after;
    };
    // Stands for a key the migration must leave unwritten, which is not the same as a key stored
    // as false.
    const std::optional<bool> none;
    // With credentials and nothing stored, setup counts as completed and the wizard as done;
    // without credentials only the workspace flag is written. A stored completed = false is kept
    // and skipped stays missing, so those two are not filled by halves. A rejected mark leaves the
    // wizard flag missing, so that the wizard can still open.
    const Case cases[] = {
        { "nothing stored, credentials", {}, true,
            { { completed, true }, { skipped, false }, { rejected, none }, { wizard, true }, { workspace, true } } },
        { "nothing stored, no credentials", {}, false,
            { { completed, none }, { skipped, none }, { rejected, none }, { wizard, none }, { workspace, true } } },
        { "completed stored as false", { { completed, false } }, true,
            { { completed, false }, { skipped, none }, { rejected, none }, { wizard, true }, { workspace, true } } },
        { "rejected credentials keep the wizard open", { { rejected, true } }, true,
            { { completed, true }, { skipped, false }, { rejected, true }, { wizard, none }, { workspace, true } } },
        { "present keys never change", { { wizard, false }, { workspace, false } }, true,
            { { completed, true }, { skipped, false }, { rejected, none }, { wizard, false }, { workspace, false } } },
    };
    for (const Case& c : cases) {
        // A store of its own for each row, so nothing written for one row, or by the fixture,
        // looks like a present key in the next.
        cvl::UserDefaults store { QString() };
        for (const auto& [key, value] : c.before) {
            // Each entry of before must hold a value, because it is read without a check; a
            // missing key is expressed by leaving it out.
            store.setBool(key, *value);
        }
        SetupProgress::migrateSetupFlags(store, c.hasCredentials);
        Flags actual;
        // Only the keys named in after are read back, so a row has to list all five for the
        // comparison to cover them.
        for (const auto& [key, value] : c.after) {
            actual[key] = store.boolValue(key);
        }
        EXPECT_EQ(actual, c.after) << c.name;
    }
}

TEST_F(SetupFlags, TourFollowsOnboardingAfter400Milliseconds)
{
    auto state = makeState();
    EXPECT_TRUE(state->navigation().isShowingOnboarding());
    // On the plans list: the sign-in screen has no steps of its own and starts no tour.
    state->navigation().setCurrentScreen(Screen::service());
    state->setup().completeOnboarding();
    EXPECT_FALSE(state->navigation().isShowingOnboarding());
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kOnboardingCompletedKey));
    settle();
    // 399 ms must show nothing and one more millisecond must show the tour, which pins the delay
    // at exactly 400 ms.
    clock.advance(399ms);
    EXPECT_FALSE(state->navigation().isShowingTour());
    clock.advance(1ms);
    EXPECT_TRUE(state->navigation().isShowingTour());

    // Seen before: never.
    defaults.setBool(SetupProgress::kHasSeenOnboardingKey, true);
    auto again = makeState();
    EXPECT_FALSE(again->navigation().isShowingOnboarding());
    again->setup().completeOnboarding();
    settle();
    // Ten seconds is far past the 400 ms delay, so a tour that was only late would be on show by
    // now.
    clock.advance(10s);
    EXPECT_FALSE(again->navigation().isShowingTour());
    // A direct request is refused as well: the flag is checked when the tour is asked for, not
    // just at the end of onboarding.
    again->setup().startTourIfNeeded();
    EXPECT_FALSE(again->navigation().isShowingTour());
}

// The tour and a screen's setup block are never on show together: the tour waits for the block to
// go, and a tour already on show is put away unwalked and comes back after it.
TEST_F(SetupFlags, TheTourWaitsForTheSetupBlock)
{
    auto state = makeState();
    // A fresh start shows the onboarding, so it is put away first and cannot be what holds the
    // tour back.
    state->navigation().setShowingOnboarding(false);
    state->navigation().setCurrentScreen(Screen::service());
    state->setup().setSetupBlockShown(true);
    state->setup().startTourIfNeeded();
    EXPECT_FALSE(state->navigation().isShowingTour());

    // The tour comes without a second startTourIfNeeded: removing the block starts the wait, and
    // the full 400 ms count from here.
    state->setup().setSetupBlockShown(false);
    settle();
    clock.advance(399ms);
    EXPECT_FALSE(state->navigation().isShowingTour());
    clock.advance(1ms);
    EXPECT_TRUE(state->navigation().isShowingTour());

    state->setup().setSetupBlockShown(true);
    EXPECT_FALSE(state->navigation().isShowingTour());
    // Putting the tour away for the block does not mark it as seen; with that flag set it could
    // not come back below.
    EXPECT_FALSE(defaults.boolForKey(SetupProgress::kHasSeenOnboardingKey));
    state->setup().setSetupBlockShown(false);
    settle();
    clock.advance(400ms);
    EXPECT_TRUE(state->navigation().isShowingTour());
}

// A wait to present the tour or a sheet ends with the state: nothing is left asleep once it has gone.
TEST_F(SetupFlags, AWaitToPresentEndsWithTheState)
{
    auto state = makeState();
    state->navigation().setShowingOnboarding(false);
    state->setup().setSetupBlockShown(true);
    // Showing and then removing the block is enough to start the wait for the tour.
    state->setup().setSetupBlockShown(false);
    settle();
    // One sleeper has to be there first, or the zero at the end would pass without any wait having
    // begun.
    ASSERT_EQ(clock.pendingSleepers(), 1U);

    state.reset();
    // Gives the cancelled task a chance to leave its sleep. The clock belongs to the fixture, so
    // it can still be asked after the state has gone.
    settle();
    EXPECT_EQ(clock.pendingSleepers(), 0U);
}

TEST_F(SetupFlags, SheetsWait150MillisecondsOnlyAfterTheSettingsSheet)
{
    auto state = makeState();
    state->navigation().setShowingOnboarding(false);
    // No settings sheet is open, so the onboarding shows once the posted work has run, without the
    // clock moving.
    state->setup().showOnboarding();
    settle();
    EXPECT_TRUE(state->navigation().isShowingOnboarding());

    state->navigation().setShowingOnboarding(false);
    state->navigation().setShowingSettings(true);
    // The settings sheet closes at once, and the onboarding follows 150 ms later: still hidden at
    // 149, shown at 150.
    state->setup().showOnboarding();
    EXPECT_FALSE(state->navigation().isShowingSettings());
    settle();
    clock.advance(149ms);
    EXPECT_FALSE(state->navigation().isShowingOnboarding());
    clock.advance(1ms);
    EXPECT_TRUE(state->navigation().isShowingOnboarding());

    state->navigation().setShowingSettings(true);
    state->setup().showSetupWizard();
    settle();
    clock.advance(150ms);
    EXPECT_TRUE(state->navigation().isShowingSetupWizard());

    // Already showing: the settings sheet closes and nothing else happens.
    QSignalSpy wizard(&state->navigation(), &AppNavigation::isShowingSetupWizardChanged);
    state->navigation().setShowingSettings(true);
    state->setup().showSetupWizard();
    settle();
    EXPECT_FALSE(state->navigation().isShowingSettings());
    // No sleeper means that no delayed opening is pending, and the signal count below shows that
    // the wizard was not closed and opened again either.
    EXPECT_EQ(clock.pendingSleepers(), 0u);
    EXPECT_EQ(wizard.count(), 0);

    // A state that is gone by then is left alone.
    state->navigation().setShowingSetupWizard(false);
    state->navigation().setShowingSettings(true);
    state->setup().showSetupWizard();
    settle();
    // The state goes while its task is asleep, and the clock then passes the 150 ms. There is
    // nothing to compare afterwards: the test asks only that waking time does not reach into the
    // destroyed state.
    state.reset();
    clock.advance(150ms);

    // Finishing the wizard.
    auto fresh = makeState();
    fresh->navigation().setShowingSetupWizard(true);
    // Set to true by hand, so that the false below shows that completing the wizard resets it.
    fresh->setup().setPcoSetupSkippedThisSession(true);
    fresh->setup().completeSetupWizard();
    EXPECT_FALSE(fresh->navigation().isShowingSetupWizard());
    EXPECT_FALSE(fresh->setup().pcoSetupSkippedThisSession());
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kSetupWizardCompletedKey));
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kSetupWorkspaceCompletedKey));
}

TEST_F(SetupFlags, StartUpPicksTheLiveVersionAndWritesItBack)
{
    struct Case {
        std::optional<QString> stored;
        AbletonVersion expected;
    };
    // Only "10" and "11" lead away from v12. A missing key, an empty text, an unknown number and
    // "12" with a trailing space all end at v12.
    const Case cases[] = {
        { std::nullopt, AbletonVersion::v12 },
        { u"13"_s, AbletonVersion::v12 },
        { QString(), AbletonVersion::v12 },
        { u"12 "_s, AbletonVersion::v12 },
        { u"10"_s, AbletonVersion::v10 },
        { u"11"_s, AbletonVersion::v11 },
    };
    for (const Case& c : cases) {
        // Each state writes its version back, so the key is removed before every row. A row with
        // no value then differs from the row with an empty string, where the key is written.
        defaults.remove(CorvaluneAppState::kAbletonVersionKey);
        if (c.stored) {
            defaults.setString(CorvaluneAppState::kAbletonVersionKey, *c.stored);
        }
        auto state = makeState();
        EXPECT_EQ(state->abletonVersion(), c.expected) << c.stored.value_or(u"<none>"_s).toStdString();
        // The stored text is replaced by the raw value of the version in use, so "13" does not
        // stay in the defaults.
        EXPECT_EQ(defaults.stringValue(CorvaluneAppState::kAbletonVersionKey), rawValue(c.expected));
    }
    auto state = makeState();
    state->setAbletonVersion(AbletonVersion::v10);
    EXPECT_EQ(defaults.stringValue(CorvaluneAppState::kAbletonVersionKey), u"10"_s);
}

TEST_F(SetupFlags, StartUpWithoutASessionShowsTheSignInScreenAndItsNotices)
{
    account->stored = cvl::test::session(u"u1"_s, u"a@b.c"_s);
    // The test harness restores nothing.
    auto harness = makeState(false, false);
    EXPECT_EQ(harness->navigation().currentScreen(), Screen::connect());
    EXPECT_EQ(harness->account().signedInUserID(), std::nullopt);
    // The migration fills this flag whenever it is missing, so its absence shows that the
    // migration did not run for the harness.
    EXPECT_FALSE(defaults.contains(SetupProgress::kSetupWorkspaceCompletedKey));

    // An unreadable configuration becomes the notice, also with a restored session.
    writeConfig("[1]");
    // The file holds valid JSON, but an array and not an object, and that is reported as
    // invalidJSON too.
    auto restored = makeState(true, true);
    EXPECT_EQ(restored->navigation().currentScreen(), Screen::service());
    EXPECT_EQ(restored->account().authNotice(), UserConfigStore::StoreError::invalidJSON().localizedDescription());
    EXPECT_EQ(restored->engine().diagnostics().appArchitecture, u"arm64"_s);
    EXPECT_EQ(restored->engine().engineHealthState().summary, u"Not checked yet"_s);
    EXPECT_EQ(restored->engine().latestErrorDescription(), std::nullopt);

    // A keychain that refused earlier in the run leaves its notice on the sign-in screen.
    account->stored.reset();
    // The refusal is recorded when a read fails, so the probe load that follows is needed before
    // the state is made. The session was taken away above, which puts this start on the sign-in
    // screen.
    keychain->readFailure = cvl::KeychainResult::failed(-1, u"locked"_s);
    (void)KeychainStore::load(u"probe"_s);
    // Without a message here the last comparison could pass with both sides empty.
    ASSERT_TRUE(KeychainStore::storageBlockedMessage());
    auto blocked = makeState(true, false);
    EXPECT_EQ(blocked->navigation().currentScreen(), Screen::connect());
    EXPECT_EQ(blocked->account().authNotice(), KeychainStore::storageBlockedMessage());
}

} // namespace
