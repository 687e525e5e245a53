/*
 * Checks what starting a custom template build does to the app state: the selection is remembered,
 * the progress screen opens and one change signal is sent for each real change. A job and a
 * generation screen are set up first, to show that the build leaves both alone.
 */
#include "AppStateTestSupport.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// Calls differ in the .als path alone, so two results are equal exactly when their paths are.
CustomTemplateSelection selection(const QString& als)
{
    CustomTemplateSelection value;
    value.generationMode = u"insert"_s;
    value.customTemplateProjectDir = u"/t"_s;
    value.selectedAlsPath = als;
    value.insertAfterTrackIndex = 2;
    value.confirmedByUser = true;
    return value;
}

using CustomTemplateBuild = cvl::test::AppStateFixture;

} // namespace

TEST_F(CustomTemplateBuild, RemembersTheSelectionAndShowsProgressUnderTheFeatureTitle)
{
    auto state = makeState();
    EXPECT_FALSE(state->pendingCustomTemplateSelection().has_value());
    const Screen generate = Screen::generate(u"st"_s, u"p1"_s, u"Sunday"_s, u"March 2"_s);
    state->navigation().setCurrentScreen(generate);
    state->navigation().showProgress(u"Sunday"_s);
    state->beginJob({}, u"Sunday"_s);
    const auto jobID = state->currentJob()->jobID;
    state->navigation().setCurrentScreen(Screen::customTemplateConfirm());
    // Created after the setup, so the counts below start with the first build.
    QSignalSpy pending(state.get(), &CorvaluneAppState::pendingCustomTemplateSelectionChanged);

    state->startCustomTemplateBuild(selection(u"/t/a.als"_s));
    EXPECT_EQ(state->pendingCustomTemplateSelection(), selection(u"/t/a.als"_s));
    EXPECT_EQ(state->navigation().currentScreen(), Screen::progress(u"Custom Template"_s));
    EXPECT_EQ(pending.count(), 1);
    EXPECT_EQ(state->navigation().lastGenerateScreen(), generate) << "the confirmation screen is not a generation screen";
    ASSERT_TRUE(state->hasCurrentJob());
    EXPECT_EQ(state->currentJob()->jobID, jobID) << "the job is not touched";

    state->startCustomTemplateBuild(selection(u"/t/a.als"_s));
    EXPECT_EQ(pending.count(), 1) << "the same selection again announces nothing";
    // One differing field is enough to count as a new selection.
    state->startCustomTemplateBuild(selection(u"/t/b.als"_s));
    EXPECT_EQ(state->pendingCustomTemplateSelection()->selectedAlsPath, u"/t/b.als"_s);
    EXPECT_EQ(pending.count(), 2);

    // Clearing is a change as well and is announced like one.
    state->setPendingCustomTemplateSelection(std::nullopt);
    EXPECT_FALSE(state->pendingCustomTemplateSelection().has_value());
    EXPECT_EQ(pending.count(), 3);
}
