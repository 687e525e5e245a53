// Loading a plan's songs, the whole-plan stem search and its token, the per-song folder search,
// the per-song decisions, the song rows and the overrides sent with a start.

#include "GenerateTestSupport.h"
#include "../common/LookAcrossSizes.h"

#include "state/EngineReadiness.h"
#include "support/async/AsyncChannel.h"

#include <QScopeGuard>

namespace generate_test {
namespace {

// The sign-in stored now, as the sign-in client would answer for it.
class StoredSignIn final : public AccountService {
public:
    explicit StoredSignIn(StoredAuthSession session)
        : stored(std::move(session))
    {
    }
    // All four account calls except makeClient work on this one optional, and empty means nobody
    // is signed in. It is public so that a test can read it directly and see whether a refusal
    // cleared the sign-in.
    std::optional<StoredAuthSession> stored;
    std::optional<StoredAuthSession> loadStoredSession() override { return stored; }
    void saveStoredSession(const StoredAuthSession& session) override { stored = session; }
    void clearStoredSession() override { stored.reset(); }
    // Throws at once, so a test that unexpectedly reaches for the sign-in service gets an
    // AccountError instead of a usable client.
    std::shared_ptr<AccountClient> makeClient() override { throw AccountError(u"no sign-in service here"_s); }
};

// Fixture whose default plan lists the same song first and third, with another between them. Equal
// songs can then only be told apart by their position, which the per-song tests rely on.
class PlanSongsTest : public GenerateFixture {
protected:
    void SetUp() override
    {
        GenerateFixture::SetUp();
        m_stemsRoot = setStemsFolder();
        // Songs 0 and 2 are equal in every field given here. River has no tempo or metre, so its
        // row has to fall back to defaults.
        fetchAnswer = { planSong(u"Holy"_s, u"G"_s, 72, u"6/8"_s), planSong(u"River"_s, u"D"_s),
            planSong(u"Holy"_s, u"G"_s, 72, u"6/8"_s) };
    }

    // Builds the key from the song listed at this position together with the position itself. The
    // index is not checked, so call it only after a load has listed at least index + 1 songs.
    PCOSongKey keyAt(const GenerateView& view, qint64 index) const
    {
        return PCOSongKey::make(view.plan()->reviewSongs()[static_cast<size_t>(index)], index);
    }

    QString m_stemsRoot;
};

TEST_F(PlanSongsTest, ALoadFetchesOnceAndSearchesEverySong)
{
    GenerateView& view = planView();
    // Keeps the first fetch open, so that the second load really overlaps it.
    holdFetch = true;
    view.appear();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !fetches.isEmpty(); }));
    EXPECT_TRUE(view.plan()->isLoadingReviewSongs());
    // A second load while the first fetches returns at once.
    cvl::test::runTask(view.plan()->loadPlanSongs(true));
    // Released only after the second load has returned. Had that load waited for the first one,
    // runTask above could not have finished while the fetch was held.
    holdFetch = false;
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !view.plan()->isLoadingReviewSongs(); }));
    // A single entry shows that the overlapping load sent no request of its own, although it was
    // forced.
    EXPECT_EQ(fetches, QStringList { u"8765 st-1|plan-9"_s });
    EXPECT_EQ(view.plan()->reviewSongs(), fetchAnswer);
    EXPECT_FALSE(view.plan()->reviewSongsError());
    // Three calls for three positions: the repeated song is searched once for each place it has in
    // the plan.
    EXPECT_EQ(m_finder->calls.size(), 3);
    EXPECT_EQ(view.plan()->pcoStemStates().size(), 3);
    EXPECT_FALSE(view.plan()->pcoStemSearchToken());
    EXPECT_FALSE(view.plan()->isSearchingPCOStems());

    // Loaded without error: an unforced load does nothing, not even a reset.
    view.plan()->skipPlanSongStems(keyAt(view, 1));
    // A reset would drop the skip set just before, so the skip surviving shows that this load left
    // the state alone.
    load(view);
    EXPECT_EQ(fetches.size(), 1);
    EXPECT_TRUE(view.plan()->pcoSkippedStemKeys().contains(keyAt(view, 1)));
}

// A load (a forced reload, or the screen built afresh by "Generate Again" or a restart) keeps the
// user's options, each song's own stems decision and the key, tempo and metre the user gave it
// (a song shifted to G is shifted again), as the guide language is kept.
TEST_F(PlanSongsTest, ALoadKeepsTheOptionsAndEachSongsDecisions)
{
    GenerateView& view = planView();
    load(view);
    view.options()->setUseWhisperLabels(false);
    view.options()->setMarkerMode(GenerationMarkerMode::off);
    // The decisions are spread on purpose: song 0 is skipped and gets a key and a metre, song 1
    // gets a tempo and song 2 a folder. As songs 0 and 2 are equal, a decision stored without the
    // position would show up on both.
    view.plan()->skipPlanSongStems(keyAt(view, 0));
    view.plan()->setPlanSongBpmOverride(keyAt(view, 1), 90);
    view.plan()->setPlanSongKeyOverride(keyAt(view, 0), u"A"_s);
    view.plan()->setPlanSongTimeSignatureOverride(keyAt(view, 0), u"3/4"_s);
    const QString chosen = folder(u"Elsewhere/Holy (Live)"_s);
    view.plan()->selectPlanSongStemFolder(keyAt(view, 2), chosen, QUrl::fromLocalFile(chosen));
    EXPECT_EQ(view.plan()->pcoStemOverrideAccessManager().bookmarks().size(), 1);

    // Takes the screen as an argument because it runs for the reloaded screen and for the one
    // built afresh, and the keys are rebuilt from the songs that screen lists. A failing ASSERT in
    // here leaves only the lambda, not the test.
    const auto expectKept = [&](GenerateView& shown) {
        EXPECT_FALSE(shown.options()->useWhisperLabels());
        EXPECT_EQ(shown.options()->markerMode(), GenerationMarkerMode::off);
        EXPECT_EQ(shown.plan()->pcoSkippedStemKeys(), QSet<PCOSongKey> { keyAt(shown, 0) });
        // Compares the whole hash, so a stray entry for song 2 would fail too. The fields are key,
        // tempo and metre in that order, and nullopt marks one the user never changed.
        const QHash<PCOSongKey, PCOSongFieldOverrides> fields {
            { keyAt(shown, 0), { u"A"_s, std::nullopt, u"3/4"_s } },
            { keyAt(shown, 1), { std::nullopt, 90.0, std::nullopt } },
        };
        EXPECT_EQ(shown.plan()->pcoFieldOverrides(), fields);
        const auto overrides = shown.plan()->makePlanSongOverrides();
        ASSERT_TRUE(overrides && !overrides->empty());
        // The front entry is song 0, which is skipped for stems and is still sent because its key
        // was edited.
        EXPECT_EQ(overrides->front().keyOverride, u"A"_s) << "the next set is shifted again";
        const PCOStemState third = shown.plan()->pcoStemStates().value(keyAt(shown, 2));
        EXPECT_EQ(third.selectedPath, chosen);
        // False marks the folder as the user's own choice, which a later whole-plan search must
        // not replace.
        EXPECT_FALSE(third.isAutoPopulated);
        EXPECT_EQ(shown.plan()->pcoStemOverrideAccessManager().bookmarks().size(), 1);
    };
    // Forced, because the songs are already loaded without error and a plain load would do
    // nothing.
    load(view, true);
    EXPECT_EQ(fetches.size(), 2);
    {
        SCOPED_TRACE("reloaded");
        expectKept(view);
    }
    // From here on only the new reference is used, since the checks are about a screen that
    // received none of the decisions directly.
    GenerateView& again = planView();
    load(again);
    {
        SCOPED_TRACE("built afresh");
        expectKept(again);
    }

    // Taking the song back to the automatic choice is kept too.
    m_dialogs.cancelPanel();
    // Reviewing takes the skip back. The song has no candidates, so the review also opens the
    // folder chooser, which is why a cancelled panel was scripted first.
    again.plan()->reviewPlanSongStems(keyAt(again, 0));
    settle();
    again.plan()->clearPlanSongStemSelection(keyAt(again, 2));
    // G is the plan's own key, so setting it removes the key override instead of storing G. The
    // 3/4 metre in the same entry has to stay.
    again.plan()->setPlanSongKeyOverride(keyAt(again, 0), u"G"_s);
    GenerateView& cleared = planView();
    load(cleared);
    EXPECT_TRUE(cleared.plan()->pcoSkippedStemKeys().isEmpty());
    EXPECT_FALSE(cleared.plan()->pcoFieldOverrides().value(keyAt(cleared, 0)).key) << "the plan's own key back";
    EXPECT_EQ(cleared.plan()->pcoFieldOverrides().value(keyAt(cleared, 0)).timeSignature, u"3/4"_s);
    EXPECT_NE(cleared.plan()->pcoStemStates().value(keyAt(cleared, 2)).selectedPath, chosen);

    // Another plan starts from its own: the songs of this one are not its songs.
    cleared.plan()->skipPlanSongStems(keyAt(cleared, 1));
    // The fetch gives the same answer for plan-10, so the songs and their keys are identical. The
    // skip can only be absent if decisions are remembered for each plan and not for the key alone.
    m_view = GenerateView::initForServicePlan(environment(), u"st-1"_s, u"plan-10"_s, u"Other"_s, u"May 4"_s);
    load(*m_view);
    EXPECT_TRUE(m_view->plan()->pcoSkippedStemKeys().isEmpty());
}

TEST_F(PlanSongsTest, TheSongsStayListedWhileAReloadRunsAndLoadingLastsUntilTheFirstSearchEnds)
{
    GenerateView& view = planView();
    load(view);
    // Holds the reload at its fetch, the moment at which a list emptied too early would be seen.
    holdFetch = true;
    view.plan()->retryPlanSongs();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return fetches.size() == 2; }));
    EXPECT_TRUE(view.plan()->isLoadingReviewSongs());
    EXPECT_EQ(view.plan()->reviewSongs().size(), 3U);

    // The finder is held before the fetch is let go. In the other order the searches could finish
    // before the test sees that loading lasts beyond the fetch.
    m_finder->holdAnswers = true;
    holdFetch = false;
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_finder->waiting.size() == 1; }));
    EXPECT_TRUE(view.plan()->isLoadingReviewSongs());
    // Holding ends before the release, so the searches of the remaining songs answer at once and
    // only the one already waiting has to be let go.
    m_finder->holdAnswers = false;
    m_finder->releaseNext();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !view.plan()->isLoadingReviewSongs(); }));
}

TEST_F(PlanSongsTest, AFailedOrEmptyLoadSaysSoAndAnExpiredSessionSignsOut)
{
    GenerateView& view = planView();
    // An empty plan counts as a failed load with its own message, and no search is started for it.
    fetchAnswer.clear();
    load(view);
    EXPECT_EQ(view.plan()->reviewSongsError(),
        u"This plan has no songs yet. Add songs to the plan in Planning Center, then try again."_s);
    EXPECT_TRUE(m_finder->calls.isEmpty());

    // Songs arrive, then the engine fails: the list empties and the error describes it.
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
    // Not forced, and it fetches all the same: a load that ended in an error is not treated as
    // done.
    load(view);
    ASSERT_EQ(view.plan()->reviewSongs().size(), 1U);
    fetchError = std::make_exception_ptr(TypedEngineClientError::unexpectedStatus(502, u"Bad gateway"_s));
    // This one has to be forced, as the load before it ended without error.
    load(view, true);
    EXPECT_TRUE(view.plan()->reviewSongs().empty());
    EXPECT_EQ(view.plan()->reviewSongsError(),
        TypedEngineClientError::unexpectedStatus(502, u"Bad gateway"_s).errorDescription());
    EXPECT_FALSE(view.plan()->isLoadingReviewSongs());

    fetchError = nullptr;
    load(view);
    ASSERT_EQ(view.plan()->reviewSongs().size(), 1U);
    // Puts the app on the generate screen first, so that finding it on the connect screen
    // afterwards can only come from the expired session.
    m_app->navigation().setCurrentScreen(Screen::generate(u"st-1"_s, u"plan-9"_s, u"Sunday AM"_s, u"March 2"_s));
    fetchError = std::make_exception_ptr(TypedEngineClientError::authenticationRequired(u"expired"_s));
    load(view, true);
    // Unlike the 502 above, an expired session leaves the songs listed and sets no error on them.
    // The message goes to the account's notice instead, and the user is taken to the connect
    // screen.
    EXPECT_EQ(view.plan()->reviewSongs().size(), 1U);
    EXPECT_FALSE(view.plan()->reviewSongsError());
    EXPECT_FALSE(view.plan()->isLoadingReviewSongs());
    EXPECT_EQ(m_app->account().authNotice(), GenerateView::authExpiredMessage());
    EXPECT_EQ(m_app->navigation().currentScreen().kind(), Screen::Kind::connect);
}

// Planning Center's refusal or limit while the songs load again (Generate Again, Retry) reads in the
// screen's language, never as the engine's English sentence.
TEST_F(PlanSongsTest, PlanningCenterFailuresOnTheSongsCardAreInTheScreensLanguage)
{
    GenerateView& view = planView();
    // Comes before the table below, because the expected text from L10n::plural is looked up when
    // the table is built.
    const cvl::test::ui::InterfaceLanguage shown(u"es"_s);
    // Builds a refusal as the engine sends it: the code, an English sentence that must not reach
    // the card, and the details with the HTTP status added as text.
    const auto planningCenter = [](const QString& code, int status, std::map<QString, QString> details) {
        details.emplace(u"pco_status"_s, QString::number(status));
        return std::make_exception_ptr(TypedEngineClientError::structuredFailure(status,
            EngineStructuredErrorPayload::make(code, u"Planning Center refused the request (HTTP %1)."_s.arg(status),
                std::nullopt, std::move(details))));
    };
    // Each case pairs a failure with the Spanish text the card has to show. In the second, a wait
    // of 90 seconds must come out as a count of 2 in the sentence.
    const struct {
        const char* name;
        std::exception_ptr error;
        QString shown;
    } cases[] = {
        { "403", planningCenter(u"pco_access_denied"_s, 403, {}),
            u"Planning Center aceptó la clave, pero su cuenta no tiene acceso a Services. Usa un token de una cuenta "
            u"con acceso a Services o pídeselo a quien administra Planning Center."_s },
        { "429 with its wait", planningCenter(u"pco_request_failed"_s, 429, { { u"retry_after_seconds"_s, u"90"_s } }),
            L10n::plural(u"pco.failure.rate_limited.body_wait"_s, 2) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetchError = c.error;
        load(view, true);
        // Stops the test here if no error was set, since the next line dereferences the optional.
        ASSERT_TRUE(view.plan()->reviewSongsError());
        EXPECT_EQ(*view.plan()->reviewSongsError(), c.shown);
    }
}

// The engine's refusal of an earlier sign-in's request (another user's) signs nobody out: the
// user signed in now keeps the screen, and the songs load stays as it was, without an error.
TEST_F(PlanSongsTest, ARefusalOfAnEarlierSignInLeavesTheSignedInUserAlone)
{
    // Two sign-ins of different users. Only this one is stored and signed in, while the other
    // serves to label a late refusal.
    const StoredAuthSession now { u"access-2"_s, u"refresh-2"_s, u"user-2"_s, u"ben@example.com"_s, std::nullopt };
    const StoredAuthSession earlier { u"access-1"_s, u"refresh-1"_s, u"user-1"_s, u"ana@example.com"_s, std::nullopt };
    // The test keeps its own pointer to the account service, so it can look at what is stored
    // after the app state has acted on it.
    auto account = std::make_shared<StoredSignIn>(now);
    // Replaces the fixture's app state before planView is called, so that the screen is built on
    // the one with a stored sign-in.
    m_app = std::make_unique<CorvaluneAppState>(8765, false,
        CorvaluneAppState::ArchitectureInfo { u"x86_64"_s, u"x86_64"_s, false }, false,
        CorvaluneAppStateEnvironment {
            &m_defaults, account, nullptr, [] { return QDateTime::currentDateTimeUtc(); }, m_root + u"/history.json"_s });
    m_app->account().applySessionIdentity(now);
    GenerateView& view = planView();
    m_app->navigation().setCurrentScreen(Screen::generate(u"st-1"_s, u"plan-9"_s, u"Sunday AM"_s, u"March 2"_s));

    // The refusal names the sign-in whose request was refused. That identity is the only
    // difference from the second refusal further down, so it alone decides whether the user is
    // signed out.
    fetchError = std::make_exception_ptr(
        TypedEngineClientError::authenticationRequired(u"expired"_s, SignInIdentity::of(earlier)));
    load(view, true);
    EXPECT_EQ(m_app->account().signedInUserID(), u"user-2"_s);
    EXPECT_EQ(account->stored, now);
    EXPECT_FALSE(m_app->account().authNotice());
    EXPECT_EQ(m_app->navigation().currentScreen().kind(), Screen::Kind::generate);
    EXPECT_FALSE(view.plan()->reviewSongsError());
    EXPECT_FALSE(view.plan()->isLoadingReviewSongs());

    // The same refusal for the sign-in stored now ends it.
    fetchError = std::make_exception_ptr(
        TypedEngineClientError::authenticationRequired(u"expired"_s, SignInIdentity::of(now)));
    load(view, true);
    // Now that the identities match, everything goes together: the signed-in user, the stored
    // session and the screen, with the notice to explain it.
    EXPECT_FALSE(m_app->account().signedInUserID());
    EXPECT_FALSE(account->stored);
    EXPECT_EQ(m_app->account().authNotice(), GenerateView::authExpiredMessage());
    EXPECT_EQ(m_app->navigation().currentScreen().kind(), Screen::Kind::connect);
}

// The helper is still starting when the user leaves the screen: once it is ready, the load that
// waited for it ends without reading the closed screen's plan or asking the engine anything.
TEST_F(PlanSongsTest, AScreenClosedWhileTheHelperStartsAsksTheEngineNothing)
{
    // Lets the test decide when the helper has started: the installed wait stays suspended until a
    // value is sent.
    cvl::AsyncChannel<bool> helperStarted;
    bool waited = false;
    EngineReadiness::install([&]() -> QCoro::Task<> {
        co_await helperStarted.next();
        waited = true;
    });
    // The installed wait outlives this test unless it is removed, and it refers to locals. The
    // guard also runs when an ASSERT returns early, and being declared after the channel and the
    // flag it runs before they are destroyed.
    const auto uninstall = qScopeGuard([] { EngineReadiness::install(nullptr); });
    GenerateView& view = planView();
    view.appear();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.plan()->isLoadingReviewSongs(); }));

    // Destroys the screen while its load is suspended in the wait. The reference view is dangling
    // from here on, so the checks below use only the flag and the recorded fetches.
    m_view.reset();
    helperStarted.send(true);
    settle();
    // Shows that the wait really ended. Without this, an empty list of fetches could simply mean
    // that the load was still suspended.
    EXPECT_TRUE(waited);
    EXPECT_TRUE(fetches.isEmpty());
}

TEST_F(PlanSongsTest, AManualScreenStillAsksWithItsOwnIdentifiers)
{
    GenerateView& view = manualView();
    view.appear();
    // Both conditions are needed: loading can read false before the load has begun, and a recorded
    // fetch does not mean that the load has ended.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !fetches.isEmpty() && !view.plan()->isLoadingReviewSongs(); }));
    EXPECT_EQ(fetches, QStringList { u"8765 manual|manual"_s });
}

TEST_F(PlanSongsTest, TheStemsSwitchAndTheStemsFolderStartSearchesAgain)
{
    GenerateView& view = planView();
    load(view);
    view.plan()->setPlanSongKeyOverride(keyAt(view, 0), u"A"_s);
    view.plan()->skipPlanSongStems(keyAt(view, 1));
    // Starts the count afresh, so the totals below are 3 after the switch is turned on and 6 after
    // the next folder.
    m_finder->calls.clear();

    // Switching stems off clears the states, the edited fields and the skips at once, as the
    // checks follow without any waiting.
    view.options()->setIncludeStems(false);
    EXPECT_TRUE(view.plan()->pcoStemStates().isEmpty());
    EXPECT_TRUE(view.plan()->pcoFieldOverrides().isEmpty());
    EXPECT_TRUE(view.plan()->pcoSkippedStemKeys().isEmpty());
    // A new stems folder while stems are off searches nothing.
    setStemsFolder(u"Other"_s);
    // Gives queued work the chance to run, so that a search wrongly started by the folder change
    // would be seen.
    settle();
    EXPECT_TRUE(m_finder->calls.isEmpty());

    view.options()->setIncludeStems(true);
    // The token alone is not enough, as it is also empty before the search begins, and the count
    // reaches 3 while the last song may still be waiting for its answer.
    ASSERT_TRUE(
        cvl::test::spinUntil([&] { return m_finder->calls.size() == 3 && !view.plan()->pcoStemSearchToken(); }));
    EXPECT_EQ(view.plan()->pcoStemStates().size(), 3);

    setStemsFolder(u"Third"_s);
    ASSERT_TRUE(
        cvl::test::spinUntil([&] { return m_finder->calls.size() == 6 && !view.plan()->pcoStemSearchToken(); }));
    // A recorded call ends with the folder it searched, which shows that the new library was used
    // and not the earlier one.
    EXPECT_TRUE(m_finder->calls.last().endsWith(m_root + u"/Third"_s));
}

TEST_F(PlanSongsTest, TheWholePlanSearchTakesAConvincingMatchAndKeepsTheUsersChoice)
{
    // The load offers /a with the first score, then a second search offers /b with the second. The
    // limit is inclusive: 0.85 is taken and 0.849 is not. An earlier automatic /a gives way to /b
    // at 0.95 but stays when /b has only 0.6.
    const struct {
        const char* name;
        // Before the second search: none, an automatic choice, the user's choice, or skipped.
        QString before;
        double firstScore;
        double secondScore;
        std::optional<QString> expected;
        bool expectedAuto;
    } cases[] = {
        { "exactly the threshold", u"none"_s, 0.5, 0.85, u"/b"_s, true },
        { "just below", u"none"_s, 0.5, 0.849, std::nullopt, false },
        { "user choice survives", u"user"_s, 0.5, 0.99, u"/mine"_s, false },
        { "automatic replaced", u"auto"_s, 0.9, 0.95, u"/b"_s, true },
        { "automatic kept on a weak match", u"auto"_s, 0.9, 0.6, u"/a"_s, true },
        { "skipped gets none", u"skip"_s, 0.5, 0.99, std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
        m_finder->answers[u"Holy"_s] = { candidate(u"/a"_s, c.firstScore) };
        GenerateView& view = planView();
        load(view);
        const PCOSongKey key = keyAt(view, 0);
        // The other two values need no step here: the load's own search already left the song open
        // at 0.5, or took /a automatically at 0.9.
        if (c.before == u"user"_s) {
            view.plan()->selectPlanSongStemFolder(key, u"/mine"_s, std::nullopt);
        } else if (c.before == u"skip"_s) {
            view.plan()->skipPlanSongStems(key);
        }
        m_finder->answers[u"Holy"_s] = { candidate(u"/b"_s, c.secondScore) };
        cvl::test::runTask(view.plan()->searchPlanSongStems());
        const PCOStemState state = view.plan()->pcoStemStates().value(key);
        EXPECT_EQ(state.selectedPath, c.expected);
        EXPECT_EQ(state.isAutoPopulated, c.expectedAuto);
        // The candidates come from the latest search in every case, even where the selection is
        // the user's, an older automatic one or none.
        ASSERT_EQ(state.candidates.size(), 1U);
        EXPECT_EQ(state.candidates[0].path, u"/b"_s);
        EXPECT_FALSE(state.isSearching);
    }
}

TEST_F(PlanSongsTest, ANewerSearchSilencesTheOlderOne)
{
    GenerateView& view = planView();
    load(view);
    // Both answers score 0.99 and would be taken automatically, so only the rule about newer
    // searches decides between them.
    m_finder->answers[u"Holy"_s] = { candidate(u"/old"_s, 0.99) };
    m_finder->holdAnswers = true;
    bool firstDone = false;
    // The lambda has a name because its coroutine reaches the captures through the lambda object.
    // Called on a temporary, it would resume with that object already destroyed.
    auto firstBody = [&]() -> QCoro::Task<> {
        co_await view.plan()->searchPlanSongStems();
        firstDone = true;
    };
    auto first = firstBody();
    // The second search must not begin until the first is waiting in the finder, otherwise there
    // would be no older search to overtake.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_finder->waiting.size() == 1; }));
    m_finder->answers[u"Holy"_s] = { candidate(u"/new"_s, 0.99) };
    m_finder->holdAnswers = false;
    auto second = view.plan()->searchPlanSongStems();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !view.plan()->pcoStemSearchToken(); }));
    // The older search is let go last, after the newer one has stored its results. If it still
    // wrote its own, /old would replace /new in the checks below.
    m_finder->releaseNext();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return firstDone; }));
    EXPECT_EQ(view.plan()->pcoStemStates().value(keyAt(view, 0)).selectedPath, u"/new"_s);
    EXPECT_EQ(view.plan()->pcoStemStates().value(keyAt(view, 2)).selectedPath, u"/new"_s);
}

TEST_F(PlanSongsTest, NoFolderToSearchEmptiesTheStates)
{
    GenerateView& view = planView();
    load(view);
    view.plan()->setPlanSongBpmOverride(keyAt(view, 1), 100);
    view.folders()->clearStemsFolder();
    settle();
    cvl::test::runTask(view.plan()->searchPlanSongStems());
    // With no folder left, the search does more than find nothing: it drops the states and also
    // the tempo typed for River, just as switching stems off does.
    EXPECT_TRUE(view.plan()->pcoStemStates().isEmpty());
    EXPECT_TRUE(view.plan()->pcoFieldOverrides().isEmpty());
    EXPECT_FALSE(view.plan()->pcoStemSearchToken());
}

TEST_F(PlanSongsTest, AFolderChosenForOneSongIsSearchedAndItsFirstMatchTaken)
{
    GenerateView& view = planView();
    load(view);
    const QString chosen = folder(u"Picked"_s);
    folder(u"Picked/River"_s);
    const PCOSongKey key = keyAt(view, 1);
    view.plan()->skipPlanSongStems(key);
    // A score of 0.51 is far below the 0.85 a whole-plan search asks for. Inside a folder the user
    // picked, the first match is taken all the same.
    m_finder->answers[u"River"_s] = { candidate(chosen + u"/River"_s, 0.51) };
    m_dialogs.choose(chosen);
    view.plan()->choosePlanSongStemFolder(key);
    // The chooser call hands back nothing to wait for, so the test waits for the selection to
    // appear.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.plan()->pcoStemStates().value(key).selectedPath.has_value(); }));
    EXPECT_EQ(m_dialogs.panels().last().message, u"Select stem folder for River"_s);
    // The chooser starts in the stems library, where a folder for the song can be made.
    EXPECT_EQ(m_dialogs.panels().last().directory, std::optional<QString>(m_stemsRoot));
    EXPECT_TRUE(m_dialogs.panels().last().canCreateDirectories);
    const PCOStemState state = view.plan()->pcoStemStates().value(key);
    EXPECT_EQ(state.selectedPath, chosen + u"/River"_s);
    EXPECT_FALSE(state.isAutoPopulated);
    // Choosing a folder also takes back the skip made above.
    EXPECT_FALSE(view.plan()->pcoSkippedStemKeys().contains(key));
    // Bookmarks are filed under the state's stable identifier, not under its path. The copy of the
    // state is kept so that the same identifier can be checked after the next search.
    EXPECT_TRUE(view.plan()->pcoStemOverrideAccessManager().bookmarks().contains(state.stableID));
    EXPECT_TRUE(m_files->hasStoredAccess());

    // A folder without any match leaves the song open, without bookmark.
    m_finder->answers[u"River"_s] = {};
    // Calls the search directly, without the panel, so that the test can wait for its end. Finding
    // nothing also removes the selection made earlier, not just the bookmark.
    cvl::test::runTask(view.plan()->searchPlanSongFolder(key, QUrl::fromLocalFile(chosen)));
    EXPECT_FALSE(view.plan()->pcoStemStates().value(key).selectedPath);
    EXPECT_FALSE(view.plan()->pcoStemOverrideAccessManager().bookmarks().contains(state.stableID));

    // Cancelling the panel changes nothing.
    m_dialogs.cancelPanel();
    view.plan()->choosePlanSongStemFolder(key);
    settle();
    // Shows that the panel was really asked for. Otherwise the unchanged state could mean that
    // nothing had happened at all.
    EXPECT_TRUE(m_dialogs.scriptFinished());
    EXPECT_FALSE(view.plan()->pcoStemStates().value(key).selectedPath);
}

// A song left open says what its last search found: nothing in the stems library, or nothing in the
// folder chosen for it; only a song no search has answered for asks for a folder to search.
TEST_F(PlanSongsTest, AnOpenSongSaysWhereItsLastSearchFoundNothing)
{
    // Set before the load, whose search uses it. At 0.6 the match is listed as a candidate but not
    // taken, so Holy stays open for a different reason than River, which has no match.
    m_finder->answers[u"Holy"_s] = { candidate(m_stemsRoot + u"/Holy Holy"_s, 0.6) };
    GenerateView& view = planView();
    // The row takes two numbers: the one shown, counted from 1, and the position in the list,
    // counted from 0.
    const auto stateAt = [&](qint64 i) {
        return view.plan()->makePlanSongRow(i + 1, i, view.plan()->reviewSongs()[static_cast<size_t>(i)]).stemState;
    };
    // Reads the same facts through the list model, where the reason arrives as text.
    const auto rowValue = [&](int i, GenerateSongRowModel::Role role) {
        const GenerateSongRowModel& rows = *view.plan()->rows();
        return rows.data(rows.index(i), role).toString();
    };
    load(view);
    EXPECT_EQ(stateAt(0), StemRowState::needsReview(StemReviewReason::automaticMiss)) << "its candidates are counted";
    EXPECT_EQ(stateAt(1), StemRowState::needsReview(StemReviewReason::libraryMiss));
    EXPECT_EQ(rowValue(1, GenerateSongRowModel::stemReasonRole), u"libraryMiss"_s);
    EXPECT_EQ(rowValue(1, GenerateSongRowModel::stemLibraryRole), u"Stems"_s);

    const PCOSongKey river = keyAt(view, 1);
    cvl::test::runTask(view.plan()->searchPlanSongFolder(river, QUrl::fromLocalFile(folder(u"Picked"_s))));
    EXPECT_EQ(stateAt(1), StemRowState::needsReview(StemReviewReason::selectedFolderMiss));
    EXPECT_EQ(rowValue(1, GenerateSongRowModel::stemReasonRole), u"selectedFolderMiss"_s);
    EXPECT_EQ(stateAt(0), StemRowState::needsReview(StemReviewReason::automaticMiss)) << "the other songs are untouched";

    // Searching the library again speaks for every song again.
    cvl::test::runTask(view.plan()->searchPlanSongStems());
    EXPECT_EQ(stateAt(1), StemRowState::needsReview(StemReviewReason::libraryMiss));

    // Without a search of the song there is nothing to tell but to choose a folder.
    EXPECT_EQ(GeneratePlanSongs::planSongStemRowState(std::nullopt, false), StemRowState::needsReview(StemReviewReason::automaticMiss));
    // Without a folder the states are emptied, so River falls back to the same answer as a song
    // that was never searched, and the earlier library miss is forgotten.
    view.folders()->clearStemsFolder();
    settle();
    cvl::test::runTask(view.plan()->searchPlanSongStems());
    EXPECT_EQ(stateAt(1), StemRowState::needsReview(StemReviewReason::automaticMiss));
}

TEST_F(PlanSongsTest, SkipClearAndReviewWorkOnOneSongByItsPositionToo)
{
    GenerateView& view = planView();
    m_finder->answers[u"Holy"_s] = { candidate(u"/h"_s, 0.6) };
    load(view);
    const PCOSongKey first = keyAt(view, 0);
    const PCOSongKey third = keyAt(view, 2);
    ASSERT_NE(first, third);
    // Equal hashes would still be allowed for a hash table. The check makes sure that the position
    // takes part in the hash as well as in the comparison.
    ASSERT_NE(qHash(first), qHash(third));

    view.plan()->setShowingPCOStemCandidatesFor(first);
    // Skipping closes the candidate list only when it belongs to the skipped song. The third song
    // equals the first in all but position, so it must leave that list open.
    view.plan()->skipPlanSongStems(third);
    EXPECT_EQ(view.plan()->showingPCOStemCandidatesFor(), first);
    view.plan()->skipPlanSongStems(first);
    EXPECT_FALSE(view.plan()->showingPCOStemCandidatesFor());
    EXPECT_TRUE(view.plan()->pcoSkippedStemKeys().contains(first));

    // Review of a song with candidates opens its list; without any it opens the chooser.
    view.plan()->reviewPlanSongStems(first);
    EXPECT_EQ(view.plan()->showingPCOStemCandidatesFor(), first);
    EXPECT_FALSE(view.plan()->pcoSkippedStemKeys().contains(first));
    EXPECT_TRUE(m_dialogs.panels().isEmpty());
    // Scripted only now, since the review above must open no panel.
    m_dialogs.cancelPanel();
    view.plan()->reviewPlanSongStems(keyAt(view, 1));
    settle();
    EXPECT_EQ(m_dialogs.panels().size(), 1);

    // Clearing drops the bookmark; choosing again keeps a new one under the same identifier.
    view.plan()->selectPlanStemCandidate(first, candidate(m_stemsRoot, 0.6));
    const QUuid stableID = view.plan()->pcoStemStates().value(first).stableID;
    EXPECT_TRUE(view.plan()->pcoStemOverrideAccessManager().bookmarks().contains(stableID));
    view.plan()->clearPlanSongStemSelection(first);
    EXPECT_FALSE(view.plan()->pcoStemOverrideAccessManager().bookmarks().contains(stableID));
    view.plan()->selectPlanStemCandidate(first, candidate(m_stemsRoot, 0.6));
    // Clearing empties the selection but keeps the identifier, so the new bookmark is stored where
    // the old one was.
    EXPECT_EQ(view.plan()->pcoStemStates().value(first).stableID, stableID);
    EXPECT_TRUE(view.plan()->pcoStemOverrideAccessManager().bookmarks().contains(stableID));

    // Clear and skip of a song without a state create none.
    const PCOSongKey stranger { u"Nope"_s, u"C"_s, 7 };
    // This key belongs to no song in the plan. Skipping still records it among the skipped keys,
    // but neither call may add a state for it.
    view.plan()->clearPlanSongStemSelection(stranger);
    view.plan()->skipPlanSongStems(stranger);
    EXPECT_FALSE(view.plan()->pcoStemStates().contains(stranger));
    EXPECT_TRUE(view.plan()->pcoSkippedStemKeys().contains(stranger));
}

// "Generate Again" comes back to a new screen of the same plan: it starts, and every load of its
// songs starts again, with the labels and markers the plan's last build was sent with.
TEST_F(PlanSongsTest, AScreenOfThePlanJustBuiltKeepsItsOptions)
{
    // The identifiers are those planView uses. The labels and locators sent with this job should
    // return as Whisper labels switched off and markers off.
    EngineGenerationRequest last;
    last.serviceTypeID = u"st-1"_s;
    last.planID = u"plan-9"_s;
    last.projectLabelSource = u"pco"_s;
    last.locatorMode = u"off"_s;
    m_app->beginJob(last, u"Easter"_s);

    GenerateView& view = planView();
    // Forced, so that the options are checked after a load and not only as the screen was built.
    load(view, true);
    EXPECT_FALSE(view.options()->useWhisperLabels());
    EXPECT_EQ(view.options()->markerMode(), GenerationMarkerMode::off);

    // Another plan starts from the defaults.
    last.planID = u"plan-10"_s;
    m_app->beginJob(last, u"Other"_s);
    // The same screen loads again, but the last job now belongs to another plan. No option was
    // changed by hand here, so nothing holds the earlier values and the defaults return.
    load(view, true);
    EXPECT_TRUE(view.options()->useWhisperLabels());
    EXPECT_EQ(view.options()->markerMode(), GenerationMarkerMode::regular);
}

TEST_F(PlanSongsTest, RowsShowTheUsersValuesOverThePlansAndTheStemsState)
{
    EnginePlanSong sectioned = planSong(u"Sectioned"_s, u"E"_s);
    // An empty list of sections is not the same as none: this song's row counts 0, while a song
    // without the field has no count.
    sectioned.sections = std::vector<QString> {};
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s, 72, u"6/8"_s), planSong(u"River"_s, u"D"_s), sectioned };
    GenerateView& view = planView();
    load(view);
    const PCOSongKey holy = keyAt(view, 0);
    const PCOSongKey river = keyAt(view, 1);

    view.plan()->setPlanSongBpmOverride(holy, 80);
    view.plan()->setPlanSongKeyOverride(holy, u"A"_s);
    view.plan()->setPlanSongKeyOverride(holy, u"G"_s); // the plan's own key back: no key override
    // A row is a copy of the values at this moment, so it has to be made again after each change
    // below.
    PlanSongRow row = view.plan()->makePlanSongRow(1, 0, view.plan()->reviewSongs()[0]);
    EXPECT_EQ(row.index, 1);
    EXPECT_EQ(row.songKey, u"G"_s);
    EXPECT_FALSE(row.isKeyOverridden);
    EXPECT_EQ(row.bpm, 80);
    EXPECT_TRUE(row.isBpmOverridden);
    EXPECT_EQ(row.timeSignature, u"6/8"_s);
    EXPECT_FALSE(row.sectionCount);

    row = view.plan()->makePlanSongRow(2, 1, view.plan()->reviewSongs()[1]);
    // River comes without tempo or metre, and the row fills in 120 and 4/4.
    EXPECT_EQ(row.bpm, 120);
    EXPECT_EQ(row.timeSignature, u"4/4"_s);
    // Entering the very values already shown works differently for the two fields: 120 counts as
    // an override because the plan has no tempo, while 4/4 is not marked as overridden.
    view.plan()->setPlanSongBpmOverride(river, 120);
    view.plan()->setPlanSongTimeSignatureOverride(river, u"4/4"_s);
    row = view.plan()->makePlanSongRow(2, 1, view.plan()->reviewSongs()[1]);
    EXPECT_TRUE(row.isBpmOverridden);
    EXPECT_FALSE(row.isTimeSigOverridden);
    EXPECT_EQ(row.stemState, StemRowState::needsReview(StemReviewReason::libraryMiss));
    EXPECT_EQ(view.plan()->makePlanSongRow(3, 2, view.plan()->reviewSongs()[2]).sectionCount, 0);

    view.plan()->skipPlanSongStems(river);
    EXPECT_EQ(view.plan()->makePlanSongRow(2, 1, view.plan()->reviewSongs()[1]).stemState, StemRowState::skipped());

    // The last two values are automatic and searching. While a search runs it hides the path
    // already selected, and without one the same path shows as an automatic match.
    EXPECT_EQ(GeneratePlanSongs::planSongStemRowState(
                  PCOStemState { QUuid::createUuid(), {}, u"/x"_s, std::nullopt, true, true }, false),
        StemRowState::searching());
    EXPECT_EQ(GeneratePlanSongs::planSongStemRowState(
                  PCOStemState { QUuid::createUuid(), {}, u"/x"_s, std::nullopt, true, false }, false),
        StemRowState::matched(u"/x"_s, true));
    EXPECT_EQ(GeneratePlanSongs::planSongStemRowState(std::nullopt, true), StemRowState::skipped());

    view.plan()->setShowingPCOStemCandidatesFor(holy);
    EXPECT_TRUE(view.plan()->makePlanSongRow(1, 0, view.plan()->reviewSongs()[0]).isShowingCandidates);
    // Only one song's candidates are shown at a time, so opening River's list closes Holy's.
    view.plan()->setShowingPCOStemCandidatesFor(river);
    EXPECT_FALSE(view.plan()->makePlanSongRow(1, 0, view.plan()->reviewSongs()[0]).isShowingCandidates);
}

// A skipped song's row says it is skipped whatever a later search finds for it, so the row never
// offers matches the build leaves out; taking it back is the row's review.
TEST_F(PlanSongsTest, ASkippedSongStaysShownAsSkippedUntilTakenBack)
{
    GenerateView& view = planView();
    load(view);
    const PCOSongKey river = keyAt(view, 1);
    view.plan()->skipPlanSongStems(river);
    const auto riverRow = [&] { return view.plan()->makePlanSongRow(2, 1, view.plan()->reviewSongs()[1]); };
    EXPECT_EQ(riverRow().stemState, StemRowState::skipped());

    // A library that holds the song: it gets candidates, no folder, and its row still says skipped.
    m_finder->answers[u"River"_s] = { candidate(folder(u"Stems/River"_s), 0.95) };
    setStemsFolder(u"Library"_s);
    // The new folder starts a search by itself. That one is given time first, then a further
    // search is run to its end so that the checks see a finished result.
    settle();
    cvl::test::runTask(view.plan()->searchPlanSongStems());
    EXPECT_FALSE(view.plan()->pcoStemStates().value(river).candidates.empty());
    EXPECT_EQ(riverRow().stemState, StemRowState::skipped());
    // The song has no selected folder and no edited field, so there is nothing to send for it,
    // although its candidate scores 0.95.
    EXPECT_FALSE(view.plan()->makePlanSongOverride(river)) << "the build leaves it out, as the row says";
    EXPECT_EQ(view.plan()->rows()->data(view.plan()->rows()->index(1), GenerateSongRowModel::stemStateRole).toString(),
        u"skipped"_s);

    // The row's way back opens the song's matches and the row asks for a decision again.
    view.plan()->planStemAction(1, u"review"_s);
    EXPECT_EQ(view.plan()->showingPCOStemCandidatesFor(), river);
    EXPECT_EQ(riverRow().stemState.kind, StemRowState::Kind::needsReview);
}

TEST_F(PlanSongsTest, OverridesCoverChosenFoldersAndEditedFieldsOnly)
{
    GenerateView& view = planView();
    load(view);
    // With nothing to send the result is a missing value, not an empty list.
    EXPECT_FALSE(view.plan()->makePlanSongOverrides());

    const PCOSongKey holy = keyAt(view, 0);
    const PCOSongKey river = keyAt(view, 1);
    view.plan()->setPlanSongKeyOverride(holy, u"A"_s);
    view.plan()->setPlanSongKeyOverride(holy, u"G"_s); // an entry with nothing in it
    // The entry left behind after going back to G holds no values and must count as no edit.
    EXPECT_FALSE(view.plan()->makePlanSongOverrides());

    view.plan()->setPlanSongBpmOverride(river, 96);
    // Only River's tempo and song 2's folder are left to send. They come out in plan order,
    // indexes 1 and 2, and song 0 gets no entry.
    view.plan()->selectPlanSongStemFolder(keyAt(view, 2), m_stemsRoot, QUrl::fromLocalFile(m_stemsRoot));
    const auto overrides = view.plan()->makePlanSongOverrides();
    ASSERT_TRUE(overrides);
    ASSERT_EQ(overrides->size(), 2U);
    const PCOSongOverride& tempo = (*overrides)[0];
    EXPECT_EQ(tempo.title, u"River"_s);
    EXPECT_EQ(tempo.index, 1);
    EXPECT_EQ(tempo.pcoItemID, u"item-River"_s);
    EXPECT_FALSE(tempo.stemOverride);
    EXPECT_FALSE(tempo.sourcePath);
    EXPECT_EQ(tempo.bpmOverride, 96);
    const PCOSongOverride& stems = (*overrides)[1];
    // The position is what separates this entry from song 0, which has the same title and key but
    // no folder of its own.
    EXPECT_EQ(stems.index, 2);
    EXPECT_EQ(stems.originalKey, u"G"_s);
    EXPECT_EQ(stems.stemOverride, m_stemsRoot);
    EXPECT_EQ(stems.sourcePath, m_stemsRoot);
    EXPECT_FALSE(stems.stemOverrideSandboxToken);
    // The chosen folder was opened for the request.
    EXPECT_EQ(view.plan()->pcoStemOverrideAccessManager().accessedURLs().size(), 1);
    // Making the overrides opened access to the chosen folder and left it open, so the test ends
    // that access itself.
    view.plan()->pcoStemOverrideAccessManager().stopAccessingAll();
}

TEST_F(PlanSongsTest, ChoosingAnotherServiceAndRetrying)
{
    GenerateView& view = planView();
    load(view);
    view.chooseDifferentService();
    EXPECT_EQ(m_app->navigation().currentScreen().kind(), Screen::Kind::service);
    // The songs were already loaded without error, so a second fetch shows that a retry forces the
    // load. Leaving for the service screen has not made this one unusable.
    view.plan()->retryPlanSongs();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return fetches.size() == 2 && !view.plan()->isLoadingReviewSongs(); }));
}

} // namespace
} // namespace generate_test
