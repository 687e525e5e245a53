// The plans screen's look: every named state renders without a warning, and the controls reach the
// controller as a user would use them.

#include "../common/FixtureDrawings.h"
#include "../common/UiTestSupport.h"
#include "common/TestSupport.h"
#include "testing/ui/QmlHarness.h"

#include "ui/plans/ServiceView.h"

#include "services/L10n.h"
#include "state/CorvaluneAppState.h"

#include <QTest>

#include <gtest/gtest.h>

using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;
using namespace Qt::Literals::StringLiterals;

namespace {

// Loads plans documents into a QML harness, finds controls by object name, drives them with clicks
// and keys, and checks the result. The tests that use the controls reach the controller through
// the loaded document itself, so what they read is the state the screen is bound to. Navigation is
// checked through that controller's app state. Tests that run through a table of cases build a new
// harness for each, so warnings, focus and page position don't carry over from one case to the
// next.
QUrl fixture(const QString& name)
{
    return QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/plans/"_s + name));
}

TEST(PlansLook, EveryNamedStateRendersCleanlyAtBothSizes)
{
    const auto drawn = cvl::test::ui::drawEveryFixture(u"ui/plans"_s, { QSize(), QSize(1100, 900) });
    // Without this floor a folder that yielded no documents would pass, since it would report no
    // problems either. New fixtures need no change here; going below eight stops the test.
    ASSERT_GE(drawn.documents, 8);
    EXPECT_TRUE(drawn.problems.isEmpty()) << joined(drawn.problems).toStdString();
}

TEST(PlansLook, EveryModuleDocumentLoadsWithoutWarnings)
{
    // The pieces on their own, with what they require.
    const QList<std::pair<QString, QString>> documents = {
        { u"PlansScreenPlanRow"_s, u"PlansScreenPlanRow { width: 400; title: \"Easter\"; subtitle: \"Sunday\"; isLast: false }"_s },
        { u"PlansScreenPlaceholderRow"_s, u"PlansScreenPlaceholderRow { width: 400; index: 0 }"_s },
        { u"PlansScreenLoadingPill"_s, u"PlansScreenLoadingPill {}"_s },
        { u"PlansScreenNotConnectedCard"_s, u"PlansScreenNotConnectedCard { width: 400 }"_s },
    };
    // Each body is joined to the same two imports and loaded alone, so a piece that leans on
    // something PlansScreen provides shows up as a failure. The check is an EXPECT, so one broken
    // piece doesn't hide the ones after it.
    for (const auto& [name, body] : documents) {
        SCOPED_TRACE(name.toStdString());
        QmlHarness harness;
        EXPECT_TRUE(harness.loadData((u"import QtQuick\nimport Corvalune.Plans\n"_s + body).toUtf8()))
            << joined(harness.warnings()).toStdString();
    }
}

TEST(PlansLook, ARowOpensItsPlanAndThePagerTurnsPages)
{
    QmlHarness harness;
    // Tall enough to show the whole list without scrolling.
    ASSERT_TRUE(harness.load(fixture(u"PlansList.qml"_s), {}, QSize(520, 1300)))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    // The fixture document creates the controller; finding it in the tree avoids a second one that
    // the screen would not be bound to.
    auto* screen = root->findChild<ServiceView*>();
    ASSERT_NE(screen, nullptr);

    QQuickItem* next = findItem(root, u"plans.nextPage"_s);
    ASSERT_NE(next, nullptr);
    // Page one has nothing before it. After one click on next the page is 2 and next is disabled
    // too, so the fixture's plans must fill exactly two pages.
    EXPECT_FALSE(findItem(root, u"plans.previousPage"_s)->isEnabled());
    click(next);
    harness.settle();
    EXPECT_EQ(screen->planPage(), 2);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(findItem(root, u"plans.pageText"_s)->property("text").toString(), screen->pageText());

    // Looked up only after the page turn, as this plan is clicked on page two. The ids checked
    // below show that the row passes on its own plan and not one at the same position on the first
    // page.
    QQuickItem* row = findItem(root, u"plans.row.p10"_s);
    ASSERT_NE(row, nullptr);
    click(row);
    const Screen shown = screen->appState()->navigation().currentScreen();
    EXPECT_EQ(shown.kind(), Screen::Kind::generate);
    EXPECT_EQ(shown.planID(), u"p10"_s);
    EXPECT_EQ(shown.planTitle(), u"Back to School"_s);
    EXPECT_EQ(shown.serviceTypeID(), u"11"_s);
}

// The plans list under the keyboard: a focused row opens its plan on Return, and the not-connected
// card opens the Planning Center sheet on Enter, as either does on Space.
TEST(PlansLook, ARowAndTheNotConnectedCardPressOnReturnAndEnter)
{
    {
        // The inner block destroys this harness and its window before the second one is made, so
        // two windows never compete for the keyboard focus.
        QmlHarness harness;
        ASSERT_TRUE(harness.load(fixture(u"PlansList.qml"_s), {}, QSize(520, 1300)))
            << joined(harness.warnings()).toStdString();
        auto* screen = harness.rootObject()->findChild<ServiceView*>();
        ASSERT_NE(screen, nullptr);
        // Focus is set directly because a click would open the plan by itself and prove nothing
        // about the key.
        findItem(harness.rootObject(), u"plans.row.p1"_s)->forceActiveFocus();
        QTest::keyClick(harness.window(), Qt::Key_Return);
        EXPECT_EQ(screen->appState()->navigation().currentScreen().kind(), Screen::Kind::generate);
        EXPECT_EQ(screen->appState()->navigation().currentScreen().planID(), u"p1"_s);
    }
    QmlHarness harness;
    ASSERT_TRUE(harness.load(fixture(u"PlansCredentialsExpired.qml"_s))) << joined(harness.warnings()).toStdString();
    auto* screen = harness.rootObject()->findChild<ServiceView*>();
    ASSERT_NE(screen, nullptr);
    // The sheet has to start closed, or the final check would pass without the key doing anything.
    ASSERT_FALSE(screen->isShowingPCOSetupSheet());
    // Qt reports Return and the keypad's Enter as different keys, so a handler for one does not
    // cover the other. The row is tried with Return and this card with Enter.
    findItem(harness.rootObject(), u"tourTarget.step1"_s)->forceActiveFocus();
    QTest::keyClick(harness.window(), Qt::Key_Enter);
    EXPECT_TRUE(screen->isShowingPCOSetupSheet());
}

// A keyboard user who presses Try Again goes on from there: back on the button when the same failure
// brought it straight back, else on the first control of what replaced it, with the ring a Tab
// shows. Left on the gone button, no control had the keys and Tab started over at the top.
TEST(PlansLook, TryAgainHandsTheKeysOn)
{
    struct Case {
        const char* name;
        bool retrySucceeds;
        // Object name of the item that must hold the keyboard focus once the retry has finished.
        QString expected;
    };
    const QList<Case> cases = {
        { "fails again", false, u"plans.errorAction"_s },
        { "loads", true, u"plans.serviceTypePicker"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QmlHarness harness;
        // The case's outcome is spliced into the QML as a literal true or false. The first piece
        // is wrapped in a QByteArray because C++ cannot add two plain string literals with +.
        // Loading on appear is off, so the scripted error stays until the key press retries.
        ASSERT_TRUE(harness.loadData(QByteArray(R"(
            import QtQuick
            import Corvalune.Plans
            import Corvalune.Previews
            Item {
                width: 520; height: 700
                PlansScreenPreview {
                    id: preview
                    serviceTypes: [{ id: "1", name: "Sunday Gathering" }]
                    selectedServiceTypeID: "1"
                    plans: [{ id: "p1", title: "Easter", sortDate: "2025-04-20T09:00:00Z", dates: "" }]
                    errorMessage: "Planning Center said no."
                    errorCode: "pco_request_failed"
                    errorStatus: 429
                    retrySucceeds: )") + (c.retrySucceeds ? "true" : "false") + R"(
                }
                PlansScreen {
                    anchors.fill: parent
                    appState: preview.appState
                    controller: preview.screen
                    loadsOnAppear: false
                }
            })"))
            << joined(harness.warnings()).toStdString();
        QQuickItem* tryAgain = findItem(harness.rootObject(), u"plans.errorAction"_s);
        ASSERT_NE(tryAgain, nullptr);
        ASSERT_TRUE(tryAgain->isVisible());
        // The Tab reason matters: Qt Quick Controls set visualFocus only for focus that came by
        // keyboard, and the last check needs the ring to survive the hand-over.
        tryAgain->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(harness.window(), Qt::Key_Space);
        harness.settle();

        // The same item pointer is used after the retry, so the button has to be hidden rather
        // than destroyed when the load succeeds. With "fails again" it must be visible, with
        // "loads" it must not.
        EXPECT_EQ(tryAgain->isVisible(), !c.retrySucceeds);
        QQuickItem* focused = harness.window()->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName(), c.expected);
        // Right item but wrong reason fails here: focus handed on as if by mouse would leave
        // visualFocus false and the user without a ring.
        EXPECT_TRUE(focused->property("visualFocus").toBool());
    }
}

// Exactly one of the three cards may show in a state, while the not-connected card and the error
// line vary independently of it. Expired credentials, for example, keep the list card on screen
// together with both of them, but an engine failure shows the empty card with the error line
// alone.
TEST(PlansLook, TheCardsFollowTheScreensState)
{
    struct Case {
        QString document;
        QString visibleCard;
        bool notConnected;
        bool errorLine;
    };
    const QList<Case> cases = {
        { u"PlansLoading.qml"_s, u"plans.placeholderCard"_s, false, false },
        { u"PlansNoServiceTypes.qml"_s, u"plans.emptyCard"_s, false, false },
        { u"PlansEmptyFilter.qml"_s, u"plans.emptyCard"_s, false, false },
        { u"PlansEngineFailure.qml"_s, u"plans.emptyCard"_s, false, true },
        { u"PlansEnginePortInUse.qml"_s, u"plans.emptyCard"_s, false, true },
        { u"PlansCredentialsExpired.qml"_s, u"plans.listCard"_s, true, true },
        { u"PlansReloading.qml"_s, u"plans.listCard"_s, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.toStdString());
        QmlHarness harness;
        ASSERT_TRUE(harness.load(fixture(c.document))) << joined(harness.warnings()).toStdString();
        QObject* root = harness.rootObject();
        // All three cards are checked for every document, not just the expected one. For
        // PlansLoading.qml the placeholder card must show and the empty and list cards must not,
        // so two cards showing at once fails.
        for (const QString& card : { u"plans.placeholderCard"_s, u"plans.emptyCard"_s, u"plans.listCard"_s }) {
            QQuickItem* item = findItem(root, card);
            // A hidden card must still exist in the item tree; one that is created only when
            // needed would stop the test here.
            ASSERT_NE(item, nullptr);
            const bool shown = item->isVisible() && (item->parentItem() == nullptr || item->parentItem()->isVisible());
            EXPECT_EQ(shown, card == c.visibleCard) << card.toStdString();
        }
        EXPECT_EQ(findItem(root, u"tourTarget.step1"_s)->isVisible(), c.notConnected);
        EXPECT_EQ(findItem(root, u"plans.error"_s)->isVisible(), c.errorLine);
    }
}

} // namespace
