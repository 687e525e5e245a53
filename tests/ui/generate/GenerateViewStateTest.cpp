// The screen's set-up, its derived values and its answers to the view model's questions.

#include "GenerateTestSupport.h"

namespace generate_test {
namespace {

class GenerateViewStateTest : public GenerateFixture { };

TEST_F(GenerateViewStateTest, APlanScreenAndAManualScreenCarryTheirIdentityAndDefaults)
{
    GenerateView& manual = manualView();
    EXPECT_EQ(manual.serviceTypeID(), u"manual"_s);
    EXPECT_EQ(manual.planID(), u"manual"_s);
    EXPECT_TRUE(manual.planTitle().isEmpty());
    EXPECT_TRUE(manual.planDates().isEmpty());
    EXPECT_TRUE(manual.isManualMode());
    EXPECT_EQ(manual.planSongTaskID(), u"manual|manual"_s);

    GenerateView& plan = planView();
    EXPECT_FALSE(plan.isManualMode());
    EXPECT_EQ(plan.planSongTaskID(), u"st-1|plan-9"_s);
    EXPECT_TRUE(plan.includeStems());
    EXPECT_TRUE(plan.useWhisperLabels());
    EXPECT_EQ(plan.markerMode(), GenerationMarkerMode::regular);
    const ManualSong& blank = plan.editingSong();
    EXPECT_TRUE(blank.title.isEmpty());
    EXPECT_EQ(blank.key, u"C"_s);
    EXPECT_EQ(blank.bpm, 120);
    EXPECT_EQ(blank.timeSignature, u"4/4"_s);
    EXPECT_FALSE(blank.stemOverride);
    EXPECT_EQ(blank.stemDecision, SongStemDecision::needsReview());
    EXPECT_NE(GenerateView::defaultManualSong().id, GenerateView::defaultManualSong().id);
}

TEST_F(GenerateViewStateTest, TheGuideLanguageIsReadFromAndWrittenToThePreference)
{
    const struct {
        std::optional<QString> stored;
        GuideLanguage expected;
    } cases[] = {
        { u"pt"_s, GuideLanguage::portuguese },
        { u"es"_s, GuideLanguage::spanish },
        { std::nullopt, GuideLanguage::english },
        { u"PT"_s, GuideLanguage::english },
        { u"fr"_s, GuideLanguage::english },
    };
    for (const auto& c : cases) {
        if (c.stored) {
            m_defaults.setString(GenerateView::kGuideLanguageKey, *c.stored);
        } else {
            m_defaults.remove(GenerateView::kGuideLanguageKey);
        }
        EXPECT_EQ(planView().guideLanguage(), c.expected) << c.stored.value_or(u"<none>"_s).toStdString();
    }
    planView().setGuideLanguage(GuideLanguage::spanish);
    EXPECT_EQ(m_defaults.stringValue(GenerateView::kGuideLanguageKey), u"es"_s);
    EXPECT_EQ(manualView().guideLanguage(), GuideLanguage::spanish);
}

TEST_F(GenerateViewStateTest, OutputFolderTextsFollowTheManagersDisplayState)
{
    GenerateView& view = planView();
    EXPECT_TRUE(view.needsFolderSelection());
    EXPECT_FALSE(view.isUsingDefaultOutputFolder());
    EXPECT_EQ(view.displayedOutputPath(), L10n::string(u"common.no_folder_selected"_s));
    EXPECT_EQ(view.folderButtonTitle(), L10n::string(u"common.choose_folder"_s));
    EXPECT_EQ(view.outputFolderNote(), L10n::string(u"generate.output.choose_folder_note"_s));

    const QString chosen = setOutputFolder();
    EXPECT_FALSE(view.needsFolderSelection());
    EXPECT_FALSE(view.isUsingDefaultOutputFolder());
    EXPECT_EQ(view.displayedOutputPath(), chosen);
    EXPECT_EQ(view.folderButtonTitle(), L10n::string(u"common.change_folder"_s));
    EXPECT_EQ(view.outputFolderNote(), L10n::string(u"generate.output.selected_folder_note"_s));
}

TEST_F(GenerateViewStateTest, TheEngineStatusFollowsTheLifecycle)
{
    using State = CorvaluneAppState::EngineLifecycleState;
    const QColor red = QColor::fromRgbF(1.0F, 0.35F, 0.35F);
    const QColor amber = QColor::fromRgbF(1.0F, 0.722F, 0.192F);
    const QColor green = QColor::fromRgbF(0.0F, 0.816F, 0.518F);
    const struct {
        std::vector<State> path;
        QColor colour;
        QString label;
    } cases[] = {
        { {}, red, u"engine.status.offline"_s },
        { { State::starting }, amber, u"engine.status.starting"_s },
        { { State::starting, State::ready }, green, u"engine.status.ready"_s },
        { { State::starting, State::ready, State::running }, green, u"engine.status.running"_s },
        { { State::starting, State::ready, State::running, State::completed }, green, u"engine.status.ready"_s },
        { { State::starting, State::failed }, red, u"engine.status.offline"_s },
    };
    for (const auto& c : cases) {
        m_app.reset();
        m_app = std::make_unique<CorvaluneAppState>(8765, false, std::nullopt, false,
            CorvaluneAppStateEnvironment { &m_defaults, nullptr, nullptr, {}, m_root + u"/history.json"_s });
        for (State state : c.path) {
            m_app->transitionEngine(state);
        }
        GenerateView& view = planView();
        EXPECT_EQ(view.engineStatusColor(), c.colour) << c.label.toStdString();
        EXPECT_EQ(view.engineStatusLabel(), L10n::string(c.label));
        m_view.reset();
    }
}

TEST_F(GenerateViewStateTest, ContinuingAPendingManualSetResubmitsItWithPartialStemsAllowed)
{
    GenerateView& view = manualView();
    EngineManualGenerationRequest request;
    request.projectName = u"Sunday"_s;
    m_flow.pendingManual = PendingManualPartialStemsGeneration { request, u"Sunday"_s };
    m_flow.confirmation = PartialStemsConfirmationState { u"Some songs"_s, u"2 songs have no stems"_s, {} };
    EXPECT_TRUE(view.isShowingPartialStemsDialog());
    EXPECT_EQ(view.partialStemsTitle(), u"Some songs"_s);

    view.continueAfterPartialStems();
    // The dialog closes after the button: the dismissal must keep the continuation.
    view.setShowingPartialStemsDialog(false);
    settle();
    EXPECT_EQ(m_flow.calls, (QStringList { u"beginManualContinuation"_s, u"dismiss(kept)"_s, u"submitManual:Sunday"_s }));
    ASSERT_EQ(m_flow.manualSubmitted.size(), 1U);
    EXPECT_EQ(m_flow.manualSubmitted[0].allowPartialStems, true);
    EXPECT_FALSE(view.isShowingPartialStemsDialog());
    EXPECT_EQ(view.partialStemsTitle(), L10n::string(u"generate.stems.partial_title"_s));
}

TEST_F(GenerateViewStateTest, WithoutAManualSetTheContinuationIsThePlansAndCancelOrLeavingCancels)
{
    GenerateView& view = planView();
    m_flow.pendingPlan = true;
    m_flow.confirmation = PartialStemsConfirmationState { QString(), u"msg"_s, {} };
    // An empty published title stays empty.
    EXPECT_EQ(view.partialStemsTitle(), QString());
    view.continueAfterPartialStems();
    EXPECT_EQ(m_flow.calls, QStringList { u"continuePlan"_s });

    m_flow.calls.clear();
    view.cancelPartialStems();
    view.setShowingPartialStemsDialog(false);
    EXPECT_EQ(m_flow.calls, (QStringList { u"cancelPartial"_s, u"dismiss"_s }));

    m_flow.calls.clear();
    m_flow.pendingPlan = true;
    view.disappear();
    EXPECT_EQ(m_flow.calls, (QStringList { u"dismiss"_s, u"cancelPartial"_s }));
}

TEST_F(GenerateViewStateTest, AMessageOfTheViewModelMovesIntoTheScreensAlert)
{
    GenerateView& view = planView();
    m_flow.setTransientAlertMessage(u"Only one generation can run at a time."_s);
    EXPECT_TRUE(view.isShowingAlert());
    EXPECT_EQ(view.alertMessage(), u"Only one generation can run at a time."_s);
    EXPECT_FALSE(m_flow.alert);
}

} // namespace
} // namespace generate_test
