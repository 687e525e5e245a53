// The welcome pages, the guided tour's state and the setup wizard, headless, over a real app state
// with its own user defaults and a virtual clock.

#include "common/TestSupport.h"
#include "services/FakeKeychainBackend.h"

#include "services/KeychainStore.h"
#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "services/UserConfigStore.h"
#include "state/AccountService.h"
#include "state/CorvaluneAppState.h"
#include "state/TourProgress.h"
#include "analytics/AnalyticsClient.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"
#include "ui/onboarding/OnboardingTourModel.h"
#include "ui/onboarding/OnboardingViewModel.h"
#include "ui/onboarding/SetupWizardViewModel.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Step = SetupWizardViewModel::WizardStep;
using Arrow = OnboardingStep::Arrow;

namespace {

// Drives the view models behind the welcome pages, the guided tour and the setup wizard without
// any QML, and checks what they leave behind. launch() builds an app state over the fixture's
// defaults, clock, account and analytics; a test then points a model at that state, presses its
// buttons and reads the navigation flags, the stored keys and the recorded events. Defaults and
// credentials have to be written before the launch or wizard that should see them. The wizard
// tests add open(), which reuses an existing app state, so state set in one table row stays for
// the next unless it is reset.
class NoAccount final : public AccountService {
public:
    std::optional<StoredAuthSession> loadStoredSession() override { return std::nullopt; }
    void saveStoredSession(const StoredAuthSession&) override { }
    void clearStoredSession() override { }
    // Throws rather than returning null, so code that asks for a client gets an AccountError to
    // handle and no null pointer to follow.
    std::shared_ptr<AccountClient> makeClient() override { throw AccountError(u"not configured"_s); }
};

// Flattens captured events into plain strings, so a test can compare a whole sequence, order
// included, with one QStringList.
class RecordingAnalytics final : public AnalyticsClient {
public:
    void setup(const Configuration&) override { }
    void capture(const QString& event, const QVariantMap& properties) override
    {
        // The step is the one property kept, joined to the name with a colon: setup_wizard_skipped
        // with the step planning_center is stored as "setup_wizard_skipped:planning_center", while
        // an event without a step keeps its bare name. Other properties are dropped.
        const QString step = properties.value(u"setup_wizard_step"_s).toString();
        events.append(step.isEmpty() ? event : event + u":"_s + step);
    }
    void identify(const QString&, const QVariantMap&) override { }
    void reset() override { }

    QStringList events;
};

class OnboardingFlowTest : public ::testing::Test {
protected:
    // The body runs once the members exist, so keychainScope is already in place when the pair is
    // cleared; the destructor's body likewise runs before the scope is taken down. Both calls
    // therefore reach this test's fake keyring.
    OnboardingFlowTest()
    {
        // The localization manager is shared by the whole process, so the language an earlier test
        // chose is replaced before a test reads any text.
        LocalizationManager::shared().setSelectedLanguage(AppLanguage::english);
        LocalizationManager::shared().applyLanguage();
        storeCredentials({}, {});
    }

    ~OnboardingFlowTest() override
    {
        // The key pair's app ID is kept in the process's configuration file, which outlives the
        // test's keyring: a later test must not find half a pair there.
        storeCredentials({}, {});
    }

    // The app state as a launch makes it, from the user defaults as they are now.
    CorvaluneAppState& launch()
    {
        CorvaluneAppStateEnvironment environment;
        // The environment takes raw pointers to the fixture's defaults and clock, so the state
        // must not outlive the fixture. Because the defaults object is the same for each launch,
        // what one launch stored is there for the next, as on a real restart.
        environment.defaults = &defaults;
        environment.clock = &clock;
        environment.account = std::make_shared<NoAccount>();
        environment.analytics = AnalyticsRecorder(analytics, defaults);
        // The new state is built before the assignment destroys the previous one, so two exist for
        // a moment. A reference kept from an earlier launch() dangles after this line.
        state = std::make_unique<CorvaluneAppState>(8765, false, std::nullopt, false, std::move(environment));
        return *state;
    }

    // Whether the key pair could be stored (the secret needs the keyring).
    bool storeCredentials(const QString& appID, const QString& secret)
    {
        // Both halves go in one save. The destructor calls this method too, and an exception
        // leaving a destructor would end the process, so a failed save becomes a false result
        // instead. Callers that merely clear the pair ignore that result.
        try {
            UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), appID }, { UserConfigStore::pcoSecretKey(), secret } });
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Writes just the keys it is given and leaves the others alone, so a table row needs a call
    // that resets its flags before the call that sets its own.
    void setFlags(const QList<std::pair<QString, bool>>& flags)
    {
        for (const auto& [key, value] : flags) {
            defaults.setBool(key, value);
        }
    }

    // Planning Center's key pair lives in a keyring of this test's own: the machine's may be missing
    // or refuse, and its first refusal would block storage for every later test of the process.
    KeychainStore::TestScope keychainScope { std::make_shared<cvl::test::FakeKeychainBackend>(),
        u"com.corvaluneapp.Corvalune"_s, u"test-service"_s };
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    RecordingAnalytics analytics;
    // Declared last and so destroyed first, while the defaults, clock, analytics and keyring scope
    // it was built on are still alive. A member the state depends on has to stay above this line.
    std::unique_ptr<CorvaluneAppState> state;
};

// ---- Welcome pages ----

TEST_F(OnboardingFlowTest, PagesStepForwardThenEndTheOnboardingAndTheTourFollows)
{
    // One way of arriving at the three pages. The lists are indexed by page, and tourAfter says
    // whether the tour has started 400 ms after the last press.
    struct Row {
        const char* what;
        bool completedBefore;
        bool seenTour;
        QStringList titles; // page 0, 1, 2
        QList<bool> skips;
        bool tourAfter;
    };
    const Row rows[] = {
        { "first run", false, false, { u"common.next_arrow"_s, u"common.next_arrow"_s, u"onboarding.get_started_arrow"_s },
            { true, true, false }, true },
        { "shown again", true, false, { u"common.next_arrow"_s, u"common.next_arrow"_s, u"common.done_arrow"_s },
            { false, false, false }, true },
        { "tour already seen", false, true,
            { u"common.next_arrow"_s, u"common.next_arrow"_s, u"onboarding.get_started_arrow"_s }, { true, true, false },
            false },
    };
    // Time now moves by clock.advance() alone, which the check on either side of the 400 ms mark
    // below depends on.
    clock.setAutoAdvance(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both keys are written before launch(), because the app state is made from the defaults
        // as they stand at that moment. Writing both also undoes what the previous row's run
        // stored.
        defaults.setBool(SetupProgress::kOnboardingCompletedKey, row.completedBefore);
        defaults.setBool(SetupProgress::kHasSeenOnboardingKey, row.seenTour);
        CorvaluneAppState& app = launch();
        // Over the plans list: the sign-in screen has no steps of its own and starts no tour.
        app.navigation().setCurrentScreen(Screen::service());
        // Shown explicitly, since a launch with the completed key set does not bring the pages up
        // by itself, and the "shown again" row needs them.
        app.navigation().setShowingOnboarding(true);
        OnboardingViewModel pages;
        pages.setDefaults(&defaults);
        pages.setAppState(&app);
        // The texts are read before each press: presses on pages 0 and 1 move on, and the press on
        // page 2 ends the onboarding and leaves the page number at 2.
        for (int page = 0; page < 3; ++page) {
            EXPECT_EQ(pages.page(), page);
            EXPECT_EQ(pages.primaryButtonTitleKey(), row.titles.at(page));
            EXPECT_EQ(pages.showsSkip(), row.skips.at(page));
            EXPECT_TRUE(app.navigation().isShowingOnboarding()) << "nothing ends before the last page";
            pages.advance();
        }
        EXPECT_EQ(pages.page(), 2) << "the last press ends, it does not move";
        EXPECT_FALSE(app.navigation().isShowingOnboarding());
        EXPECT_TRUE(defaults.boolForKey(SetupProgress::kOnboardingCompletedKey));
        // Queued work runs before the clock moves, so a delay that is started from the event queue
        // is already counting when the time is advanced.
        QCoreApplication::processEvents();
        // Pins the delay from both sides: at 399 ms there is no tour yet, and one millisecond
        // more, 400 in all, brings it up. In the "tour already seen" row it stays away at 400 ms
        // as well.
        clock.advance(399ms);
        EXPECT_FALSE(app.navigation().isShowingTour());
        clock.advance(1ms);
        EXPECT_EQ(app.navigation().isShowingTour(), row.tourAfter);
    }
}

TEST_F(OnboardingFlowTest, SkipOnTheFirstPageEndsTheOnboardingLikeFinishing)
{
    clock.setAutoAdvance(false);
    CorvaluneAppState& app = launch();
    // With neither key set, the launch itself shows the pages; nothing here switches them on,
    // unlike in the test above.
    ASSERT_TRUE(app.navigation().isShowingOnboarding()) << "a first launch shows the pages";
    app.navigation().setCurrentScreen(Screen::service());
    OnboardingViewModel pages;
    pages.setDefaults(&defaults);
    pages.setAppState(&app);
    pages.skip();
    EXPECT_FALSE(app.navigation().isShowingOnboarding());
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kOnboardingCompletedKey));
    QCoreApplication::processEvents();
    clock.advance(399ms);
    EXPECT_FALSE(app.navigation().isShowingTour());
    clock.advance(1ms);
    EXPECT_TRUE(app.navigation().isShowingTour());
    // A second app state over the same defaults: the completed key that skip() stored is what
    // keeps the pages away.
    EXPECT_FALSE(launch().navigation().isShowingOnboarding()) << "the next launch shows no pages";
}

// ---- Guided tour ----

TEST_F(OnboardingFlowTest, TheTourShowsTheStepsOfTheCurrentScreen)
{
    // A trial save that tells whether the keyring works at all. Rows that need a stored pair are
    // passed over when it does not, rather than failing for a reason outside the tour.
    const bool canStore = storeCredentials(u"id"_s, u"secret"_s);
    struct Row {
        const char* what;
        Screen screen;
        bool credentials;
        QList<std::pair<QString, bool>> flags;
        QList<int> ids;
    };
    // Step 1 is the connect card. It is left out when a pair is stored, giving 0 and 2, and comes
    // back when the setup is flagged as skipped or the pair as rejected, even though the pair is
    // still there. The first four rows stay on the same screen, so their differences come from the
    // pair and the flags.
    const Row rows[] = {
        { "plans, not configured", Screen::service(), false, {}, { 0, 1, 2 } },
        { "plans, configured", Screen::service(), true, {}, { 0, 2 } },
        { "plans, skipped with credentials", Screen::service(), true, { { SetupProgress::kPCOSetupSkippedKey, true } },
            { 0, 1, 2 } },
        { "plans, rejected credentials", Screen::service(), true,
            { { SetupProgress::kPCOCredentialsRejectedKey, true } }, { 0, 1, 2 } },
        { "a plan's generate screen", Screen::generate(u"st"_s, u"p"_s, u"Sunday"_s, u"May 4"_s), false, {}, { 3, 4 } },
        { "manual generate screen", Screen::manualSetBuilder(), false, {}, {} },
        { "mode picker", Screen::modePicker(), false, {}, {} },
    };
    // One app state and one tour model serve all the rows, so visibleSteps() has to follow the
    // current credentials, flags and screen without a new launch.
    CorvaluneAppState& app = launch();
    OnboardingTourModel tour;
    tour.setDefaults(&defaults);
    tour.setAppState(&app);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.credentials && !canStore) {
            continue;
        }
        // Rows without credentials store an empty pair, since the pair of the row before would
        // otherwise still count.
        storeCredentials(row.credentials ? u"id"_s : QString(), row.credentials ? u"secret"_s : QString());
        // Both flags go back to false first, then the row's own are laid over them, so a flag set
        // by one row does not leak into the next.
        setFlags({ { SetupProgress::kPCOSetupSkippedKey, false }, { SetupProgress::kPCOCredentialsRejectedKey, false } });
        setFlags(row.flags);
        app.navigation().setCurrentScreen(row.screen);
        QList<int> ids;
        for (const OnboardingStep& step : tour.visibleSteps()) {
            ids.append(step.id);
        }
        EXPECT_EQ(ids, row.ids);
    }
}

// The card goes beside its target, never over it: on its step's side when there is room (above
// for an arrow down, below for an arrow up), else on the other side, else to the right or the
// left, inside the target's area before the window; centred without a target.
TEST_F(OnboardingFlowTest, TheCardGoesBesideItsTargetNeverOverIt)
{
    using Side = OnboardingTourModel::CardSide;
    const qreal body = 160; // 187 with its arrow
    // The frames follow from a card 358 wide, a gap of 20 and a height of 187, or 160 without the
    // arrow. "Room above" gives 400 - 20 - 187 = 193; "no room above" would start at -147, so the
    // card goes to 140 + 20 = 160. With its area full, a card from 470 to 657 passes the area's
    // end at 600 but fits the window's 700. Beside the tall target it starts at 424 + 20 = 444
    // and, 160 high, is centred on the target's middle at 400, so its top is 320.
    const struct {
        const char* where;
        Arrow arrow;
        std::optional<QRectF> target;
        QRectF stage;
        QSizeF window;
        QRectF card;
        Side side;
    } rows[] = {
        { "no target", Arrow::up, std::nullopt, {}, { 520, 700 }, QRectF(81, 256.5, 358, 187), Side::centred },
        { "no arrow", Arrow::none, QRectF(0, 100, 300, 50), {}, { 520, 700 }, QRectF(81, 270, 358, 160), Side::centred },
        { "room above", Arrow::down, QRectF(24, 400, 472, 80), QRectF(0, 0, 520, 700), { 520, 700 },
            QRectF(81, 193, 358, 187), Side::above },
        { "no room above", Arrow::down, QRectF(24, 60, 472, 80), QRectF(0, 0, 520, 700), { 520, 700 },
            QRectF(81, 160, 358, 187), Side::below },
        { "room below", Arrow::up, QRectF(24, 100, 472, 120), QRectF(0, 0, 520, 700), { 520, 700 },
            QRectF(81, 240, 358, 187), Side::below },
        { "no room below", Arrow::up, QRectF(24, 500, 472, 100), QRectF(0, 0, 520, 700), { 520, 700 },
            QRectF(81, 293, 358, 187), Side::above },
        { "room above in its scrolling area", Arrow::down, QRectF(24, 340, 472, 200), QRectF(0, 100, 520, 500),
            { 520, 700 }, QRectF(81, 133, 358, 187), Side::above },
        { "its area full, the window not", Arrow::down, QRectF(24, 150, 472, 300), QRectF(0, 100, 520, 500),
            { 520, 700 }, QRectF(81, 470, 358, 187), Side::below },
        { "a tall target in a wide window", Arrow::down, QRectF(24, 100, 400, 600), QRectF(0, 0, 1100, 900),
            { 1100, 900 }, QRectF(444, 320, 358, 160), Side::right },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        // placeCard is static and takes all its input as arguments, so the geometry is checked
        // without an app state or a tour model.
        const auto placed = OnboardingTourModel::placeCard(row.arrow, row.target, row.stage, row.window, body);
        EXPECT_EQ(placed.frame, row.card) << QDebug::toString(placed.frame).toStdString();
        EXPECT_EQ(placed.side, row.side);
        // A row without a target has nothing to overlap; its optional is empty and must not be
        // dereferenced.
        if (row.target) {
            EXPECT_FALSE(placed.frame.intersects(*row.target));
        }
    }

    // With no room anywhere the card takes the side with more of it and stays in the window.
    const auto squeezed
        = OnboardingTourModel::placeCard(Arrow::down, QRectF(24, 100, 432, 450), QRectF(0, 0, 480, 600), { 480, 600 }, body);
    // The target leaves 100 above, 50 below and 24 on either side, so above wins. A card of at
    // least 160 cannot fit into 100 without overlapping the target, which is why this case checks
    // the side and the window but not the overlap.
    EXPECT_EQ(squeezed.side, Side::above);
    EXPECT_TRUE(QRectF(0, 0, 480, 600).contains(squeezed.frame));
}

TEST_F(OnboardingFlowTest, TheTourWalksItsStepsAndEndsByDoneOrSkip)
{
    CorvaluneAppState& app = launch();
    // A first launch comes up with the welcome pages showing, so they are put away before the tour
    // is shown.
    app.navigation().setShowingOnboarding(false);
    app.navigation().setCurrentScreen(Screen::service());
    OnboardingTourModel tour;
    tour.setDefaults(&defaults);
    tour.setAppState(&app);
    tour.setWidth(520);
    tour.setHeight(700);
    // No card is drawn here to report its height, so the test supplies it; with the window's size
    // it fixes the tops expected below.
    tour.setCardBodyHeight(160);
    // Frames are keyed by the step's ID as text. Step 0 gets none, so its card is centred: (700 -
    // 160) / 2 = 270.
    tour.setSpotlightFrames({ { u"1"_s, QRectF(24, 100, 472, 80) }, { u"2"_s, QRectF(24, 200, 472, 120) } });
    app.navigation().setShowingTour(true);

    struct Expected {
        int id;
        bool hasTarget;
        // The card's top and the arrow drawn with it.
        qreal top;
        Arrow arrow;
        QString next;
    };
    // The tops are the target's bottom plus the gap of 20: 180 + 20 = 200 for step 1 and 320 + 20
    // = 340 for step 2. Above step 2 the card would start at 200 - 20 - 187 = -7, so it misses
    // that side by 7.
    const Expected steps[] = {
        { 0, false, 270, Arrow::none, u"common.next_arrow"_s },
        // No room above the connect card: the card goes below it, its arrow pointing up at it.
        { 1, true, 200, Arrow::up, u"common.next_arrow"_s },
        { 2, true, 340, Arrow::up, u"common.done_arrow"_s },
    };
    for (const Expected& step : steps) {
        SCOPED_TRACE(step.id);
        EXPECT_EQ(tour.currentStepID(), step.id);
        EXPECT_EQ(tour.hasTarget(), step.hasTarget);
        EXPECT_DOUBLE_EQ(tour.cardFrame().top(), step.top);
        EXPECT_EQ(tour.arrowValue(), int(step.arrow));
        EXPECT_EQ(tour.nextTitleKey(), step.next);
        EXPECT_TRUE(app.navigation().isShowingTour());
        // The first two presses move to the next step. The third, on the last step, closes the
        // tour, which is why the tour is checked as showing before the press.
        tour.advance();
    }
    EXPECT_FALSE(app.navigation().isShowingTour());
    EXPECT_TRUE(cvl::tour::isWalked(defaults, Screen::service())) << "Done records the screen's part";
    EXPECT_FALSE(defaults.boolForKey(SetupProgress::kHasSeenOnboardingKey)) << "the generate screen's part is to come";

    // Shown again with a fresh model, to tell the two endings apart: Done recorded one screen's
    // part, while skip() marks the whole tour as seen although the generate screen's part was not
    // walked.
    app.navigation().setShowingTour(true);
    OnboardingTourModel skipped;
    skipped.setDefaults(&defaults);
    skipped.setAppState(&app);
    skipped.skip();
    EXPECT_FALSE(app.navigation().isShowingTour());
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kHasSeenOnboardingKey));
}

TEST_F(OnboardingFlowTest, AScreenChangeKeepsTheIndexHeldToTheNewSteps)
{
    CorvaluneAppState& app = launch();
    app.navigation().setCurrentScreen(Screen::service());
    OnboardingTourModel tour;
    tour.setDefaults(&defaults);
    tour.setAppState(&app);
    tour.advance();
    tour.advance();
    // The checks below need the index at the end of the three steps. The label counts from one, so
    // index 2 of 3 reads as 3 of 3.
    ASSERT_EQ(tour.stepIndex(), 2);
    EXPECT_EQ(tour.accessibilityLabel(), L10n::format(u"onboarding.tour.accessibility.label"_s, 3, 3));

    // The generate screen has the steps 3 and 4. Index 2 would lie past their end, so it is held
    // at 1, which is step 4, and the button offers Done.
    app.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p"_s, u"Sunday"_s, u"May 4"_s));
    EXPECT_EQ(tour.visibleStepCount(), 2);
    EXPECT_EQ(tour.currentStepID(), 4) << "held at the last of the new steps";
    EXPECT_EQ(tour.nextTitleKey(), u"common.done_arrow"_s);

    // With no steps there is no last index to hold to, so the model has to answer for an empty
    // list without reading from it.
    app.navigation().setCurrentScreen(Screen::modePicker());
    EXPECT_EQ(tour.visibleStepCount(), 0);
    EXPECT_EQ(tour.currentStepID(), 0) << "a screen without steps shows the welcome step";
    EXPECT_EQ(tour.nextTitleKey(), u"common.done_arrow"_s);
}

// ---- Setup wizard ----

class SetupWizardTest : public OnboardingFlowTest {
protected:
    // Builds a new wizard over the current app state, launching one if there is none, and brings
    // it to the point where it has appeared. The defaults, restarter, URL opener and app state are
    // set before appeared(), which leaves setup_wizard_started as the first recorded event; tests
    // that compare later events skip it with mid(1) or clear the list.
    SetupWizardViewModel& open()
    {
        CorvaluneAppState& app = state ? *state : launch();
        wizard = std::make_unique<SetupWizardViewModel>();
        wizard->setDefaults(&defaults);
        // Stands in for the engine's restart: it counts the call and finishes at once, so a
        // connect can be checked without an engine.
        wizard->setEngineRestarter([this]() -> QCoro::Task<> {
            ++restarts;
            co_return;
        });
        // Links are collected instead of being handed to the desktop, so no browser opens during
        // the tests.
        wizard->setURLOpener([this](const QUrl& url) { opened.append(url); });
        wizard->setAppState(&app);
        app.navigation().setShowingSetupWizard(true);
        wizard->appeared();
        return *wizard;
    }

    // A member of the derived fixture, so it is destroyed before the app state in the base class
    // that it was given.
    std::unique_ptr<SetupWizardViewModel> wizard;
    int restarts = 0;
    QList<QUrl> opened;
};

TEST_F(SetupWizardTest, TheWizardOpensOnTheStepTheSetupCallsFor)
{
    const bool canStore = storeCredentials(u"id"_s, u"secret"_s);
    struct Row {
        const char* what;
        bool credentials;
        QList<std::pair<QString, bool>> flags;
        Step step;
    };
    // A stored pair opens the wizard past the connect step, on the naming step. A rejected pair
    // opens it on the connect step, as a skipped setup does, but with the stored app ID still
    // filled in.
    const Row rows[] = {
        { "fresh", false, {}, Step::welcome },
        { "setup skipped", false, { { SetupProgress::kPCOSetupSkippedKey, true } }, Step::planningCenter },
        { "credentials stored", true, {}, Step::folderNaming },
        { "credentials rejected", true, { { SetupProgress::kPCOCredentialsRejectedKey, true } }, Step::planningCenter },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.credentials && !canStore) {
            continue;
        }
        storeCredentials(row.credentials ? u"id"_s : QString(), row.credentials ? u"secret"_s : QString());
        setFlags({ { SetupProgress::kPCOSetupSkippedKey, false }, { SetupProgress::kPCOCredentialsRejectedKey, false } });
        setFlags(row.flags);
        analytics.events.clear();
        // This local name hides the fixture's list of opened URLs inside the loop; here it is the
        // wizard.
        SetupWizardViewModel& opened = open();
        EXPECT_EQ(opened.step(), row.step);
        EXPECT_EQ(opened.pcoAppID(), row.credentials ? u"id"_s : QString()) << "the stored pair fills the fields";
        EXPECT_EQ(analytics.events, QStringList { u"setup_wizard_started"_s });
    }
}

TEST_F(SetupWizardTest, ABlankFieldMakesThePrimaryButtonSkipThePlanningCenterStep)
{
    SetupWizardViewModel& wizard = open();
    EXPECT_EQ(wizard.primaryButtonTitleKey(), u"setup_wizard.lets_go"_s);
    wizard.primaryAction();
    ASSERT_EQ(wizard.step(), Step::planningCenter);
    EXPECT_EQ(wizard.primaryButtonTitleKey(), u"setup_wizard.connect_continue"_s);
    wizard.setPcoAppID(u"app-id"_s);
    // A secret of nothing but spaces and a line break counts as blank. The button stays enabled,
    // but pressing it takes the skip path although the app ID is filled in.
    wizard.setPcoSecret(u"  \n"_s);
    EXPECT_TRUE(wizard.isPrimaryEnabled());
    wizard.primaryAction();
    QCoreApplication::processEvents();
    EXPECT_EQ(wizard.step(), Step::folderNaming);
    EXPECT_EQ(restarts, 0) << "nothing stored, nothing restarted";
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kPCOSetupSkippedKey));
    EXPECT_EQ(analytics.events.mid(1), QStringList { u"setup_wizard_skipped:planning_center"_s });
    EXPECT_FALSE(wizard.isPrimaryEnabled()) << "the naming step waits for the acknowledgement";
    wizard.toggleNamingAcknowledgement();
    EXPECT_TRUE(wizard.isPrimaryEnabled());
    wizard.toggleNamingAcknowledgement();
    EXPECT_FALSE(wizard.isPrimaryEnabled());
}

TEST_F(SetupWizardTest, AConnectStoresRestartsAndMovesOnEvenPastTheNamingStep)
{
    SetupWizardViewModel& wizard = open();
    wizard.primaryAction();
    // One service type is put in place so that its removal shows later: the list must be empty
    // once the new pair is connected.
    state->planningCenter().setServiceTypes(QList<EngineServiceType>(1));
    wizard.setPcoAppID(u" app-id "_s);
    wizard.setPcoSecret(u"secret"_s);
    // The naming guidance was acknowledged earlier in this showing.
    wizard.toggleNamingAcknowledgement();
    // Every step the wizard shows: the move past the naming step comes from the event queue, which
    // the wait below may already have run.
    QList<Step> shown;
    QObject::connect(&wizard, &SetupWizardViewModel::stepChanged, &wizard, [&] { shown.append(wizard.step()); });
    wizard.primaryAction();
    // The connect finishes asynchronously, so the wait has two ways out: saving is over and the
    // wizard has left the connect step, or an error text appeared. Without the second, a machine
    // that cannot store the secret would wait until the time ran out.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return (!wizard.isSavingPCO() && wizard.step() != Step::planningCenter)
                                                 || !wizard.pcoErrorText().isEmpty(); }));
    if (!wizard.pcoErrorText().isEmpty()) {
        // The pair is stored before the engine is restarted, so a failed save must leave the count
        // at zero.
        EXPECT_EQ(restarts, 0);
        GTEST_SKIP() << "no keyring: " << wizard.pcoErrorText().toStdString();
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(state->planningCenter().serviceTypes().isEmpty());
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kPCOSetupCompletedKey));
    EXPECT_EQ(analytics.events.mid(1), QStringList { u"pco_connected"_s });
    // Drains the queue so that the second move, from the naming step to the last one, has happened
    // before the list of steps is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, (QList<Step> { Step::folderNaming, Step::ready }))
        << "the naming step first; then, the setup having changed and the guidance acknowledged, the last";
    EXPECT_EQ(wizard.primaryButtonTitleKey(), u"setup_wizard.start_using"_s);
}

TEST_F(SetupWizardTest, FinishingRecordsWhetherTheSetupWasComplete)
{
    const bool canStore = storeCredentials(u"id"_s, u"secret"_s);
    struct Row {
        const char* what;
        bool credentials;
        bool acknowledged;
        bool workspaceDoneBefore;
        QString title;
        bool wizardCompleted;
        QString event;
    };
    // Two things make the setup complete here: the stored pair, and the naming guidance either
    // acknowledged now or finished in an earlier run. The third row has the pair alone, so its
    // button offers to close for now and its event is a skip.
    const Row rows[] = {
        { "configured and acknowledged", true, true, false, u"setup_wizard.start_using"_s, true,
            u"setup_wizard_completed"_s },
        { "configured, workspace done before", true, false, true, u"setup_wizard.start_using"_s, true,
            u"setup_wizard_completed"_s },
        { "configured, guidance skipped", true, false, false, u"setup_wizard.close_for_now"_s, false,
            u"setup_wizard_skipped:ready_incomplete"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.credentials && !canStore) {
            continue;
        }
        // Finishing writes both keys, so they are put back for each row; otherwise the second
        // row's result would carry over into the third.
        setFlags({ { SetupProgress::kSetupWorkspaceCompletedKey, row.workspaceDoneBefore },
            { SetupProgress::kSetupWizardCompletedKey, false } });
        // open() would reuse the app state, and with it the note that the wizard was dismissed in
        // this session. Dropping it makes open() launch a new one from the flags just written.
        state.reset();
        SetupWizardViewModel& wizard = open();
        ASSERT_EQ(wizard.step(), Step::folderNaming);
        if (row.acknowledged) {
            wizard.toggleNamingAcknowledgement();
            wizard.primaryAction();
        } else {
            wizard.skipCurrentStep();
        }
        ASSERT_EQ(wizard.step(), Step::ready);
        EXPECT_EQ(wizard.primaryButtonTitleKey(), row.title);
        // Leaving the naming step may have recorded events of its own; clearing the list leaves
        // the one sent by the closing press.
        analytics.events.clear();
        wizard.primaryAction();
        EXPECT_FALSE(state->navigation().isShowingSetupWizard());
        EXPECT_EQ(defaults.boolForKey(SetupProgress::kSetupWizardCompletedKey), row.wizardCompleted);
        // The workspace key is set in all three rows, also where the guidance was skipped, so it
        // does not tell whether the wizard was completed. The dismissal for the session is noted
        // just when it was not.
        EXPECT_TRUE(defaults.boolForKey(SetupProgress::kSetupWorkspaceCompletedKey));
        EXPECT_EQ(state->setup().setupWizardDismissedThisSession(), !row.wizardCompleted);
        EXPECT_EQ(analytics.events, QStringList { row.event });
    }
}

TEST_F(SetupWizardTest, WithoutPlanningCenterTheReadyStepSendsBackUnlessSkippedForTheRun)
{
    SetupWizardViewModel& wizard = open();
    // From the welcome step to the connect step, then two skips, past connecting and past naming,
    // to the last step with no pair stored.
    wizard.primaryAction();
    wizard.skipCurrentStep();
    wizard.skipCurrentStep();
    ASSERT_EQ(wizard.step(), Step::ready);
    EXPECT_EQ(wizard.primaryButtonTitleKey(), u"setup_wizard.finish_pco_setup"_s);
    EXPECT_FALSE(wizard.isSetupComplete());
    wizard.primaryAction();
    EXPECT_EQ(wizard.step(), Step::planningCenter) << "back to connect, nothing written";
    EXPECT_TRUE(state->navigation().isShowingSetupWizard());

    wizard.skipCurrentStep();
    wizard.skipCurrentStep();
    // Skipping the steps did not set this flag, as the first pass showed by being sent back. With
    // it set, the same press on the same step closes the wizard, still without marking it
    // completed.
    state->setup().setPcoSetupSkippedThisSession(true);
    wizard.primaryAction();
    EXPECT_FALSE(state->navigation().isShowingSetupWizard()) << "skipped for this run: the wizard closes";
    EXPECT_FALSE(defaults.boolForKey(SetupProgress::kSetupWizardCompletedKey));
}

TEST_F(SetupWizardTest, ContinuingWithoutPlanningCenterReportsThenClosesForTheRun)
{
    SetupWizardViewModel& wizard = open();
    wizard.primaryAction();
    analytics.events.clear();
    wizard.continueWithoutPlanningCenter();
    EXPECT_EQ(analytics.events, QStringList { u"setup_wizard_skipped:planning_center_manual_mode"_s });
    EXPECT_FALSE(state->navigation().isShowingSetupWizard());
    // The choice is kept twice: in the session's state for this run, and under the skipped key in
    // the defaults, which a later launch reads.
    EXPECT_TRUE(state->setup().pcoSetupSkippedThisSession());
    EXPECT_TRUE(state->setup().setupWizardDismissedThisSession());
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kPCOSetupSkippedKey));

    wizard.openDeveloperPortal();
    wizard.openFullGuide();
    // Asserted rather than expected, because the next line reads the first entry and an empty list
    // has none.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0).path(), u"/oauth/applications"_s);
    EXPECT_EQ(analytics.events.last(), u"setup_wizard_pco_portal_opened"_s) << "the guide sends nothing";
}

TEST_F(SetupWizardTest, ARejectionMadeElsewhereMovesTheWizardBack)
{
    // Without a stored pair the wizard would open on the welcome step, and there would be no later
    // step for a rejection to move it back from.
    if (!storeCredentials(u"id"_s, u"secret"_s)) {
        GTEST_SKIP() << "no keyring";
    }
    SetupWizardViewModel& wizard = open();
    ASSERT_EQ(wizard.step(), Step::folderNaming);
    // The rejection is marked on the shared setup state and not through the wizard, which has to
    // notice the change itself; the queue is run before the step is read.
    state->setup().markPCOCredentialsRejected();
    QCoreApplication::processEvents();
    EXPECT_EQ(wizard.step(), Step::planningCenter);
}

} // namespace
