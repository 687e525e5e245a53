// The custom template screens' looks: every named state renders without a warning at both sizes,
// and the controls drive the screens as a user would use them.

#include "state/AppStateTestSupport.h"

#include "common/TestSupport.h"
#include "ui/common/FixtureDrawings.h"
#include "ui/common/UiTestSupport.h"
#include "testing/ui/QmlHarness.h"

#include "services/LocalizationManager.h"
#include "support/settings/UserDefaults.h"
#include "ui/templates/CTSetupQuestionsView.h"

#include <QQuickItem>
#include <QScopeGuard>

#include <gtest/gtest.h>

using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::findItems;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;
using namespace Qt::Literals::StringLiterals;

namespace {

// The fixtures are files on disk, so the path is turned into a file URL, which is what the harness
// is given to load.
QUrl fixture(const QString& name)
{
    return QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/templates/"_s + name));
}

// The text goes out one char at a time, so it has to be ASCII. The keys reach whichever item holds
// the focus in the window, so the caller must focus the field first.
void typeText(QWindow* window, const char* text)
{
    for (const char* c = text; *c != 0; ++c) {
        QTest::keyClick(window, *c);
    }
}

// Scrolls the sheet so that `item` shows, draws a frame, then clicks it.
void press(QmlHarness& harness, QQuickItem* item)
{
    // A failed ASSERT here returns from this helper and not from the test that called it; the test
    // is marked as failed and goes on.
    ASSERT_NE(item, nullptr);
    // A document without this scroller is clicked as it stands.
    QQuickItem* scroller = findItem(harness.rootObject(), u"ctQuestions.scroll"_s);
    if (scroller != nullptr) {
        auto* content = scroller->property("contentItem").value<QQuickItem*>();
        // Mapping to the content item gives a position that does not depend on the current scroll.
        // The item is placed 80 pixels below the top edge: one at 500 scrolls to 420, while one at
        // 30 would give -50 and is held at 0.
        scroller->setProperty("contentY", std::max(0.0, item->mapToItem(content, QPointF(0, 0)).y() - 80));
    }
    (void)harness.grab();
    click(item);
}

TEST(TemplatesLook, EveryNamedStateRendersCleanlyAtBothSizes)
{
    const auto drawn = cvl::test::ui::drawEveryFixture(u"ui/templates"_s, { QSize(520, 700), QSize(1100, 900) });
    // Without a minimum count, a folder in which no fixtures were found would report no problems
    // and pass.
    ASSERT_GE(drawn.documents, 7);
    EXPECT_TRUE(drawn.problems.isEmpty()) << joined(drawn.problems).toStdString();
}

TEST(TemplatesLook, TheSheetsRowsFieldAndContinueHandTheAnswersOver)
{
    std::vector<CTSetupGateAnswers> submitted;
    int cancels = 0;
    // The document creates the view itself, so the callbacks are given as class-wide defaults
    // before it loads. They refer to locals of this test, which is why the last line replaces them
    // with empty ones.
    CTSetupQuestionsView::setDefaultCallbacks({ [&](const CTSetupGateAnswers& answers) { submitted.push_back(answers); },
        [&] { ++cancels; } });
    QmlHarness harness;
    ASSERT_TRUE(harness.load(fixture(u"QuestionsBusy.qml"_s), {}, QSize(720, 900))) << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    auto* view = root->property("view").value<CTSetupQuestionsView*>();
    ASSERT_NE(view, nullptr);
    // The five are three track answers and two song answers. The fixture starts with two given,
    // and the name, the role and the output chosen below bring it to five.
    EXPECT_EQ(findItem(root, u"ctQuestions.summary"_s)->property("text").toString(), u"2 of 5 answered"_s);
    EXPECT_FALSE(findItem(root, u"ctQuestions.continue"_s)->isEnabled());

    // The branch name, typed into the second card's field.
    QQuickItem* secondCard = findItem(root, u"ctQuestions.track.1"_s);
    // The search starts at the second card, so a field of the same name in another card cannot be
    // picked. Cards count from 0, so `track.1` belongs to the track with id "t2".
    QQuickItem* field = findItem(secondCard, u"branchTarget"_s);
    press(harness, field);
    typeText(harness.window(), "Warm Pad");
    // Both ends are checked: the view must have received the whole text, and the field must still
    // show it after the updates that typing caused.
    EXPECT_EQ(view->branchTargets().value(u"t2"_s), u"Warm Pad"_s);
    EXPECT_EQ(field->property("text").toString(), u"Warm Pad"_s);

    // A role for the third track, an output for the second song question (chosen from the keyboard).
    press(harness, findItem(findItem(root, u"ctQuestions.track.2"_s), u"role.marker_source"_s));
    // This option gets the focus directly and is chosen with Return, so no click is involved. It
    // is the answer that arrives below as "append" for "s2".
    findItem(findItem(root, u"ctQuestions.song.1"_s), u"option.0"_s)->forceActiveFocus();
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    EXPECT_EQ(findItem(root, u"ctQuestions.summary"_s)->property("text").toString(), u"5 of 5 answered"_s);
    press(harness, findItem(root, u"ctQuestions.continue"_s));
    // The ASSERT protects the indexing of `submitted[0]` that follows.
    ASSERT_EQ(submitted.size(), 1U);
    EXPECT_EQ(submitted[0].setupAnswers.size(), 3U);
    // The typed name must arrive together with the id of its own track, and at index 1, the place
    // of its card.
    EXPECT_EQ(submitted[0].setupAnswers[1], (CTSetupAnswer { u"t2"_s, u"inst_rack_branch"_s, u"Warm Pad"_s }));
    EXPECT_EQ(submitted[0].songStructureAnswers,
        (std::vector<CTSongStructureAnswer> { { u"s1"_s, u"markers"_s }, { u"s2"_s, u"append"_s } }));

    // The terminal option and the back button both cancel.
    press(harness, findItem(findItem(root, u"ctQuestions.song.1"_s), u"option.1"_s));
    press(harness, findItem(root, u"ctQuestions.back"_s));
    // Both controls share one cancel callback: the terminal option brings the count to 1 and the
    // back button to 2.
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
    CTSetupQuestionsView::setDefaultCallbacks({});
}

// The engine's evidence runs longer in Spanish than in English; at the narrowest window each chip
// wraps its words rather than cutting them off.
TEST(TemplatesLook, LongEvidenceWrapsInANarrowWindow)
{
    cvl::UserDefaults defaults { QString() };
    LocalizationManager localization(
        defaults, [] { return QStringList { u"es-ES"_s }; }, LocalizationManager::bundledTables());
    LocalizationManager::setShared(&localization);
    // The guard also runs when an ASSERT leaves the test early. Locals are destroyed in reverse
    // order, so the harness goes first, then the shared pointer is cleared, and `localization`
    // itself goes after that.
    const auto restore = qScopeGuard([] { LocalizationManager::setShared(nullptr); });
    localization.setSelectedLanguage(AppLanguage::spanish);
    localization.applyLanguage();

    QmlHarness harness;
    ASSERT_TRUE(harness.load(fixture(u"QuestionsFromTemplateCheck.qml"_s), {}, QSize(480, 600)))
        << joined(harness.warnings()).toStdString();
    (void)harness.grab();
    const QList<QQuickItem*> chips = findItems(qobject_cast<QQuickItem*>(harness.rootObject()), u"evidence"_s);
    // The loop below would pass on an empty list, so a minimum number of chips is required first.
    ASSERT_GE(chips.size(), 9);
    int wrapped = 0;
    for (QQuickItem* chip : chips) {
        SCOPED_TRACE(chip->property("text").toString().toStdString());
        EXPECT_FALSE(chip->property("truncated").toBool());
        // Text that runs past its parent is not reported as truncated, so the width is checked as
        // well.
        EXPECT_LE(chip->width(), chip->parentItem()->width());
        // This counts the chips with more than one line. If none wrapped, the checks above would
        // say nothing about wrapping, hence the final check on the count.
        wrapped += chip->property("lineCount").toInt() > 1 ? 1 : 0;
    }
    EXPECT_GT(wrapped, 0) << "the fixture's longest evidence is long enough to need a second line";
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// A stem or role chosen from the keyboard keeps the focus, though the answer redraws the card: Tab
// goes on to the next answer, not back to the top of the sheet.
TEST(TemplatesLook, AnAnswerChosenFromTheKeyboardKeepsTheFocus)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.load(fixture(u"QuestionsStemsOffered.qml"_s), {}, QSize(720, 900)))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    // Items are looked up by name at each use, because an answer redraws the card and a pointer
    // kept from before may refer to an item that is gone.
    const auto inFirstCard
        = [&](const QString& name) { return findItem(findItem(root, u"ctQuestions.track.0"_s), name); };
    // An empty `next` means that the Tab step is left out for that row.
    struct Case {
        QString chosen;
        QString next;
    };
    for (const Case& c :
        { Case { u"stems.lead_vocal"_s, u"stems.background_vocals"_s }, Case { u"role.marker_source"_s, QString() } }) {
        SCOPED_TRACE(c.chosen.toStdString());
        inFirstCard(c.chosen)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(harness.window(), Qt::Key_Return);
        harness.settle();
        // This is the item as it stands after the redraw; it must be marked as selected and hold
        // the focus as well.
        QQuickItem* chosen = inFirstCard(c.chosen);
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(chosen->property("selected").toBool());
        EXPECT_TRUE(chosen->hasActiveFocus());
        if (!c.next.isEmpty()) {
            QTest::keyClick(harness.window(), Qt::Key_Tab);
            EXPECT_TRUE(inFirstCard(c.next)->hasActiveFocus());
        }
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// The derived fixture adds nothing but a suite name of its own for the tests that need an app
// state.
class TemplatesScreensLook : public cvl::test::AppStateFixture { };

TEST_F(TemplatesScreensLook, TheEntryAndConfirmationLeadToTheBuild)
{
    auto app = makeState();
    // The harness loads the entry screen by its URL and not through the navigation, so the state
    // is told separately which screen is showing.
    app->navigation().setCurrentScreen(Screen::customTemplateEntry());
    // One harness at a time: the entry first, then the confirmation.
    auto harness = std::make_unique<QmlHarness>();
    ASSERT_TRUE(harness->load(QUrl(u"qrc:/qt/qml/Corvalune/Templates/CustomTemplateEntryScreen.qml"_s),
        { { u"appState"_s, QVariant::fromValue<QObject*>(app.get()) } }, QSize(520, 700)))
        << joined(harness->warnings()).toStdString();
    QObject* root = harness->rootObject();
    QQuickItem* use = findItem(root, u"useTemplateButton"_s);
    EXPECT_FALSE(use->isEnabled());

    click(findItem(root, u"projectDirField"_s));
    // The blanks at both ends are typed on purpose; the stored folder is compared with
    // "/Music/Tpl" further down.
    typeText(harness->window(), " /Music/Tpl ");
    click(findItem(root, u"alsPathField"_s));
    // Capital letters in the extension are enough to enable the button but not to pass the submit,
    // so the first click must show the validation row and store nothing.
    typeText(harness->window(), "/Music/Tpl/set.ALS");
    ASSERT_TRUE(use->isEnabled());
    click(use);
    harness->settle();
    EXPECT_TRUE(findItem(root, u"validationRow"_s)->isVisible());
    EXPECT_FALSE(app->pendingCustomTemplateSelection());

    click(findItem(root, u"alsPathField"_s));
    // Select-all makes the next text replace the refused path; without it the new characters would
    // be added to the old ones.
    QTest::keyClick(harness->window(), Qt::Key_A, Qt::ControlModifier);
    typeText(harness->window(), "/Music/Tpl/set.als");
    click(use);
    ASSERT_TRUE(app->pendingCustomTemplateSelection());
    EXPECT_EQ(app->pendingCustomTemplateSelection()->customTemplateProjectDir, u"/Music/Tpl"_s);
    EXPECT_EQ(app->navigation().currentScreen().kind(), Screen::Kind::customTemplateConfirm);
    EXPECT_FALSE(use->isEnabled()) << "submitted once";

    EXPECT_TRUE(harness->isClean()) << joined(harness->warnings()).toStdString();
    // The first harness is destroyed before the second is made. The app state was declared earlier
    // and outlives both, and it carries the pending selection over to the confirmation.
    harness.reset();

    QmlHarness confirm;
    ASSERT_TRUE(confirm.load(QUrl(u"qrc:/qt/qml/Corvalune/Templates/CustomTemplateConfirmScreen.qml"_s),
        { { u"appState"_s, QVariant::fromValue<QObject*>(app.get()) } }, QSize(520, 700)))
        << joined(confirm.warnings()).toStdString();
    // The entry form stores the risk code "support_mode_no_inspection" with its selection, so
    // there is a risk to show here.
    EXPECT_EQ(findItem(confirm.rootObject(), u"risksRow"_s)->isVisible(), true);
    click(findItem(confirm.rootObject(), u"generateButton"_s));
    EXPECT_EQ(app->navigation().currentScreen().kind(), Screen::Kind::progress);
    EXPECT_TRUE(confirm.isClean()) << joined(confirm.warnings()).toStdString();
}

} // namespace
