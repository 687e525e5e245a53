// Each screen of the main road walked by Tab in the smallest window the app allows, in English and
// in Spanish: the focus reaches every control a mouse can press, and every control it reaches is in
// sight, its scrolling view (and the window) moved to show it.

#include "../common/LookAcrossSizes.h"
#include "common/TestSupport.h"
#include "testing/ui/LayoutCheck.h"
#include "testing/ui/QmlHarness.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Screen {
    const char* name;
    QString fixture;
    /// The sheet whose controls are walked (its objectName), or the window's content when empty.
    QString sheet;
    QSize window { 480, 600 };
};

// The settings fixture is the sheet's content: the sheet's share of the smallest window; the history
// panel has a size of its own.
const Screen kScreens[] = {
    { "the build screen for a plan", u"generate/PlanSongs.qml"_s, {} },
    { "the build screen for a hand-entered set", u"generate/ManualFiveSongs.qml"_s, {} },
    { "the Planning Center sheet", u"onboarding/PCOSetupSheet.qml"_s, u"plans.pcoSetupSheet"_s },
    { "the result screen", u"generate/ProgressCompleted.qml"_s, {} },
    { "the result screen after a failure", u"generate/ProgressFailed.qml"_s, {} },
    { "the progress screen", u"generate/ProgressRunningLate.qml"_s, {} },
    { "the stem match review", u"generate/ProgressMatchReview.qml"_s, u"matchReviewSheet"_s },
    { "settings", u"settings/Ready.qml"_s, {}, QSize(464, 584) },
    { "the plans list", u"plans/PlansList.qml"_s, {} },
    { "the history of builds", u"history/HistoryLong.qml"_s, {}, QSize(620, 500) },
};

class FocusWalk : public ::testing::TestWithParam<QString> { };

TEST_P(FocusWalk, TabReachesEveryControlOfEachScreenAndShowsEachOne)
{
    const cvl::test::ui::InterfaceLanguage shown(GetParam());
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.name);
        cvl::ui::testing::QmlHarness harness;
        ASSERT_TRUE(harness.load(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/"_s + screen.fixture)), {}, screen.window))
            << harness.warnings().join(u'\n').toStdString();
        QQuickItem* root = harness.window()->contentItem();
        if (!screen.sheet.isEmpty()) {
            auto* sheet = harness.rootObject()->findChild<QObject*>(screen.sheet);
            ASSERT_NE(sheet, nullptr);
            ASSERT_TRUE(sheet->property("opened").toBool());
            // The sheet's own item: its content's parent.
            root = sheet->property("contentItem").value<QQuickItem*>()->parentItem();
        }
        const auto walk = cvl::ui::testing::walkTabChain(harness.window(), root, [&] { harness.settle(); });
        EXPECT_GE(walk.stops.size(), 2) << "a running build has its details and Cancel";
        EXPECT_TRUE(walk.problems.isEmpty()) << walk.problems.join(u'\n').toStdString();
        EXPECT_TRUE(harness.isClean()) << harness.warnings().join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, FocusWalk, ::testing::Values(u"en"_s, u"es"_s),
    [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

} // namespace
