#include "ProgressTestSupport.h"

#include "../common/LookAcrossSizes.h"
#include "../common/UiTestSupport.h"

#include "testing/previews/ProgressPreview.h"
#include "testing/ui/QmlHarness.h"

#include "common/TestSupport.h"
#include "services/L10n.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;

namespace {

const QUrl kScreen(u"qrc:/qt/qml/Corvalune/Generate/ProgressScreen.qml"_s);

bool shown(QObject* root, const QString& name)
{
    QQuickItem* item = findItem(root, name);
    return item != nullptr && item->isVisible();
}

} // namespace

// Every named state of the screen loads without a single warning.
TEST(ProgressScreenQml, EveryFixtureStateLoadsCleanly)
{
    const QDir folder(cvl::test::fixturePath(u"ui/generate"_s));
    const QStringList documents = folder.entryList({ u"Progress*.qml"_s }, QDir::Files);
    ASSERT_GE(documents.size(), 8);
    for (const QString& document : documents) {
        SCOPED_TRACE(document.toStdString());
        QmlHarness harness;
        EXPECT_TRUE(harness.load(QUrl::fromLocalFile(folder.filePath(document))))
            << joined(harness.warnings()).toStdString();
        auto* preview = harness.rootObject()->findChild<ProgressPreview*>();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->error(), QString());
    }
}

TEST(ProgressScreenQml, CardsFollowTheJobAndButtonsReachTheScreen)
{
    QmlHarness harness;
    ProgressPreview preview;
    preview.setSource(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/completed.json"_s)));
    // Tall enough for every card to be on screen without scrolling.
    ASSERT_TRUE(harness.load(kScreen, { { u"view"_s, QVariant::fromValue(preview.view()) } }, QSize(900, 1400)))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    EXPECT_TRUE(shown(root, u"resultCard"_s));
    EXPECT_TRUE(shown(root, u"cardButton_openAbleton"_s));
    EXPECT_TRUE(shown(root, u"footerNewProject"_s));
    EXPECT_FALSE(shown(root, u"footerCancel"_s));

    // The details disclosure opens and closes from its label.
    ASSERT_TRUE(shown(root, u"detailsToggle"_s));
    EXPECT_FALSE(shown(root, u"detailsContent"_s));
    click(findItem(root, u"detailsToggle"_s));
    EXPECT_TRUE(preview.view()->details()->isShowingDetails());
    EXPECT_TRUE(shown(root, u"detailsContent"_s));

    // Leaving through the card's button takes the app to the mode picker.
    click(findItem(root, u"cardButton_newProject"_s));
    EXPECT_EQ(preview.appState()->navigation().currentScreen().kind(), Screen::Kind::modePicker);
    EXPECT_FALSE(preview.appState()->currentJob());
    harness.settle();
    EXPECT_FALSE(shown(root, u"resultCard"_s));
    EXPECT_TRUE(shown(root, u"footerCancel"_s));
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// A summary tile's count is shown whole, on as many lines as it takes and with its words whole: a
// cut count tells nothing, and "No se encontraro / n stems" reads as a typo.
TEST(ProgressScreenQml, TheSummaryTilesCountsAreNeverCut)
{
    const QDir folder(cvl::test::fixturePath(u"ui/generate"_s));
    const QList<QUrl> documents { QUrl::fromLocalFile(folder.absoluteFilePath(u"ProgressCompleted.qml"_s)),
        QUrl::fromLocalFile(folder.absoluteFilePath(u"ProgressCompletedWarnings.qml"_s)) };
    const QList<QSize> sizes { QSize(520, 700), QSize(480, 600), QSize(1100, 900) };
    const QStringList cut = cvl::test::ui::cutTextsAcross(documents, u"summaryTile.value"_s, sizes)
        + cvl::test::ui::wordsBrokenAcross(documents, u"summaryTile.value"_s, sizes);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// The plan's title and time under the heading are shown whole at every size, wrapped when they must.
TEST(ProgressScreenQml, ThePlansTitleUnderTheHeadingIsNeverCut)
{
    const QDir folder(cvl::test::fixturePath(u"ui/generate"_s));
    QList<QUrl> documents;
    for (const QString& document : folder.entryList({ u"Progress*.qml"_s }, QDir::Files, QDir::Name)) {
        documents.append(QUrl::fromLocalFile(folder.absoluteFilePath(document)));
    }
    const QStringList cut = cvl::test::ui::cutTextsAcross(
        documents, u"progressSubtitle"_s, { QSize(480, 640), QSize(520, 700), QSize(1100, 900) });
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// The ready card's title, the project's name, is shown whole at every size in both languages: a
// name of one long word ran past the card's edge, and a long one was cut to two lines.
TEST(ProgressScreenQml, TheReadyCardsProjectNameIsNeverCut)
{
    const QDir folder(cvl::test::fixturePath(u"ui/generate"_s));
    QList<QUrl> documents;
    for (const QString& document : folder.entryList({ u"ProgressCompleted*.qml"_s }, QDir::Files, QDir::Name)) {
        documents.append(QUrl::fromLocalFile(folder.absoluteFilePath(document)));
    }
    const QList<QSize> sizes { QSize(480, 640), QSize(520, 700), QSize(1100, 900) };
    QStringList cut = cvl::test::ui::cutTextsAcross(documents, u"cardTitle"_s, sizes);
    for (const QUrl& document : documents) {
        cut += cvl::test::ui::acrossShownStates(document, sizes, { u"en"_s, u"es"_s }, [](QmlHarness& harness) {
            QQuickItem* title = findItem(harness.window()->contentItem(), u"cardTitle"_s);
            const bool overruns = title != nullptr && title->isVisible()
                && title->property("contentWidth").toReal() > title->width() + 0.5;
            return overruns ? QStringList { u"\"%1\" runs past its card"_s.arg(title->property("text").toString()) }
                            : QStringList();
        });
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// The activity log wrapped anywhere, so a path's file name read as two ("Clic" / "k.wav"): a line
// breaks between words and after a folder separator, and every name keeps its letters on one line.
TEST(ProgressScreenQml, TheActivityLogWrapsPathsBetweenNames)
{
    const QUrl document = QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/ProgressLongLog.qml"_s));
    const QList<QSize> sizes { QSize(480, 640), QSize(520, 700), QSize(1100, 900) };
    const QStringList lines = cvl::test::ui::acrossShownStates(document, { QSize(480, 640) }, { u"en"_s },
        [](QmlHarness& harness) {
            return cvl::test::ui::findItems(harness.window()->contentItem(), u"progress.activityLogLine"_s).size() < 2
                ? QStringList { u"the log lines are not shown"_s }
                : QStringList();
        });
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    const QStringList broken = cvl::test::ui::namesBrokenAcross({ document }, u"progress.activityLogLine"_s, sizes);
    EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
}

// The output lines (the built set's path, the failure's words, the stems folder looked in) wrapped
// anywhere as the log did, cutting folder and file names in two.
TEST(ProgressScreenQml, TheOutputLinesWrapPathsBetweenNames)
{
    struct Case {
        const char* document;
        const char* line;
    };
    const QList<Case> cases = {
        { "ProgressCompletedLongPath.qml", "progress.outputPath" },
        { "ProgressCompletedLongPath.qml", "progress.detailsOutputPath" },
        { "ProgressLongLog.qml", "progress.detailsFailure" },
        { "ProgressStemsProblem.qml", "progress.stemsFolder" },
    };
    const QList<QSize> sizes { QSize(480, 640), QSize(520, 700), QSize(1100, 900) };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QUrl document = QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/"_s + QString::fromLatin1(c.document)));
        const QString name = QString::fromLatin1(c.line);
        // Shown, and long enough at the narrowest size to need a second line.
        const QStringList missing = cvl::test::ui::acrossShownStates(document, { QSize(480, 640) }, { u"en"_s },
            [&](QmlHarness& harness) {
                QQuickItem* line = findItem(harness.window()->contentItem(), name);
                return line != nullptr && line->isVisible() && line->property("lineCount").toInt() > 1
                    ? QStringList()
                    : QStringList { u"not shown on two lines"_s };
            });
        EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
        const QStringList broken = cvl::test::ui::namesBrokenAcross({ document }, name, sizes);
        EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
    }
}

TEST(ProgressScreenQml, TheDetailsChevronSitsAtTheCardsEdgeAtEveryWidth)
{
    for (const int width : { 480, 1100 }) {
        SCOPED_TRACE(width);
        QmlHarness harness;
        ProgressPreview preview;
        preview.setSource(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/port-taken.json"_s)));
        ASSERT_TRUE(harness.load(kScreen, { { u"view"_s, QVariant::fromValue(preview.view()) } }, QSize(width, 900)))
            << joined(harness.warnings()).toStdString();
        QQuickItem* toggle = findItem(harness.rootObject(), u"detailsToggle"_s);
        QQuickItem* chevron = findItem(harness.rootObject(), u"detailsChevron"_s);
        ASSERT_NE(toggle, nullptr);
        ASSERT_NE(chevron, nullptr);
        EXPECT_NEAR(chevron->mapToItem(toggle, QPointF(chevron->width(), 0)).x(), toggle->width(), 0.5);
    }
}

// The card's buttons and the footer's links press on Return and Enter as on Space.
TEST(ProgressScreenQml, TheCardButtonsAndFooterLinksPressOnReturnAndEnter)
{
    for (const auto& [name, key] : { std::pair { u"cardButton_newProject"_s, Qt::Key_Return },
             std::pair { u"footerNewProject"_s, Qt::Key_Enter } }) {
        SCOPED_TRACE(name.toStdString());
        QmlHarness harness;
        ProgressPreview preview;
        preview.setSource(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/completed.json"_s)));
        ASSERT_TRUE(harness.load(kScreen, { { u"view"_s, QVariant::fromValue(preview.view()) } }, QSize(900, 1400)))
            << joined(harness.warnings()).toStdString();
        findItem(harness.rootObject(), name)->forceActiveFocus();
        QTest::keyClick(harness.window(), key);
        EXPECT_EQ(preview.appState()->navigation().currentScreen().kind(), Screen::Kind::modePicker);
    }
}

// The failure's details, open, read as words in both languages: a caption is never a text's unfilled
// pattern ("%1$@ — %2$@ (code: %3$@)").
TEST(ProgressScreenQml, TheFailureDetailsShowNoUnfilledPattern)
{
    const std::function<void(QQuickItem*, QStringList&)> shownTexts = [&](QQuickItem* item, QStringList& texts) {
        if (!item->isVisible()) {
            return;
        }
        if (const QVariant text = item->property("text"); text.metaType() == QMetaType::fromType<QString>()) {
            texts.append(text.toString());
        }
        for (QQuickItem* child : item->childItems()) {
            shownTexts(child, texts);
        }
    };
    for (const char* language : { "en", "es" }) {
        SCOPED_TRACE(language);
        const cvl::test::ui::InterfaceLanguage interfaceLanguage { QString::fromUtf8(language) };
        QmlHarness harness;
        ProgressPreview preview;
        preview.setSource(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/template-version.json"_s)));
        ASSERT_TRUE(harness.load(kScreen, { { u"view"_s, QVariant::fromValue(preview.view()) } }, QSize(900, 1400)))
            << joined(harness.warnings()).toStdString();
        preview.view()->details()->setShowingDetails(true);
        harness.settle();
        ASSERT_TRUE(shown(harness.rootObject(), u"progress.detailsFailure"_s));
        QStringList texts;
        shownTexts(harness.window()->contentItem(), texts);
        EXPECT_TRUE(texts.contains(L10n::string(u"progress.details.failure"_s)));
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(u"$@"_s) || text.contains(u"%@"_s)) << text.toStdString();
        }
    }
}

TEST(ProgressScreenQml, TheOpenErrorAlertClearsTheErrorWhenAcknowledged)
{
    QmlHarness harness;
    ProgressPreview preview;
    preview.setSource(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/open-error.json"_s)));
    ASSERT_TRUE(harness.load(kScreen, { { u"view"_s, QVariant::fromValue(preview.view()) } }))
        << joined(harness.warnings()).toStdString();
    auto* alert = harness.rootObject()->findChild<QObject*>(u"openErrorAlert"_s);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->property("opened").toBool());
    QMetaObject::invokeMethod(alert, "press", Q_ARG(int, 0));
    harness.settle();
    EXPECT_FALSE(preview.view()->opener()->openActionError());
    EXPECT_FALSE(alert->property("opened").toBool());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// The open error's alert gives the keys back to the button that opened it, with its ring, so
// Return tries again with no Tab first: the buttons are built afresh while the open is worked out,
// and the one that had the keys went with them.
TEST(ProgressScreenQml, TheKeysGoBackToTheOpenButtonWhenItsAlertCloses)
{
    QmlHarness harness;
    ProgressPreview preview;
    preview.setSource(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/open-error.json"_s)));
    ASSERT_TRUE(harness.load(kScreen, { { u"view"_s, QVariant::fromValue(preview.view()) } }, QSize(900, 1400)))
        << joined(harness.warnings()).toStdString();
    QQuickWindow* window = harness.window();
    auto* alert = harness.rootObject()->findChild<QObject*>(u"openErrorAlert"_s);
    ASSERT_NE(alert, nullptr);
    // The window's animations run on the harness's clock: each look moves it on.
    const auto until = [&](const std::function<bool()>& done) {
        return cvl::test::spinUntil([&] {
            harness.settle();
            return done();
        });
    };
    const auto openButton = [&] { return findItem(harness.rootObject(), u"cardButton_openAbleton"_s); };
    ASSERT_TRUE(until([&] { return alert->property("opened").toBool(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !alert->property("visible").toBool() && openButton()->isEnabled(); }));

    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        if (press == 0) {
            openButton()->forceActiveFocus(Qt::TabFocusReason);
        }
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(until([&] { return alert->property("opened").toBool(); }));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(until([&] { return !alert->property("visible").toBool() && openButton()->isEnabled(); }));
        EXPECT_EQ(window->activeFocusItem(), openButton());
        EXPECT_TRUE(openButton()->property("visualFocus").toBool());
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// A failure card gives the keys to its way on with their ring as it shows, on a screen opened on it
// or on one that was following the build: Return takes it with no Tab first. A card without a
// button of its own leaves the way on to the footer's Try Again.
TEST(ProgressScreenQml, AFailureCardsWayOnHasTheKeysAsItShows)
{
    const struct {
        const char* source;
        const char* button;
    } cases[] = { { "read-only.json", "cardButton_chooseOutputFolder" },
        { "stems-problem.json", "cardButton_chooseStemsLibrary" }, { "failed.json", "footerTryAgain" } };
    for (const bool followed : { false, true }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.source) + (followed ? " (followed)" : ""));
            QmlHarness harness;
            ProgressPreview preview;
            const QString source = QString::fromLatin1(c.source);
            preview.setSource(QUrl::fromLocalFile(
                cvl::test::fixturePath(u"ui/generate/"_s + (followed ? u"running-early.json"_s : source))));
            ASSERT_TRUE(harness.load(kScreen, { { u"view"_s, QVariant::fromValue(preview.view()) } }, QSize(900, 1400)))
                << joined(harness.warnings()).toStdString();
            if (followed) {
                harness.settle();
                preview.setSource(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/"_s + source)));
            }
            QQuickWindow* window = harness.window();
            const auto button = [&] { return findItem(harness.rootObject(), QString::fromLatin1(c.button)); };
            ASSERT_TRUE(cvl::test::spinUntil([&] {
                harness.settle();
                return button() != nullptr && window->activeFocusItem() == button();
            }));
            EXPECT_TRUE(button()->property("visualFocus").toBool());
            EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
        }
    }
}

TEST(ProgressScreenQml, TheMatchReviewSheetAnswersThroughTheScreen)
{
    QmlHarness harness;
    ProgressPreview preview;
    preview.setSource(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/generate/match-review.json"_s)));
    ASSERT_TRUE(harness.load(kScreen, { { u"view"_s, QVariant::fromValue(preview.view()) } }))
        << joined(harness.warnings()).toStdString();
    ASSERT_TRUE(preview.view()->matchReview()->isShowingMatchReview());
    QQuickItem* confirm = findItem(harness.window()->contentItem()->parentItem(), u"matchReviewConfirm"_s);
    if (confirm == nullptr) {
        // Popups live in the window's overlay.
        const auto items = harness.window()->findChildren<QQuickItem*>(u"matchReviewConfirm"_s);
        confirm = items.isEmpty() ? nullptr : items.first();
    }
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(confirm->isEnabled()); // two stems still need a choice

    QQuickItem* cancel = harness.window()->findChildren<QQuickItem*>(u"matchReviewCancel"_s).value(0);
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    harness.settle();
    EXPECT_FALSE(preview.view()->matchReview()->isShowingMatchReview());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}
