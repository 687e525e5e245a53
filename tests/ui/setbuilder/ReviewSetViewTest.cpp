// The workspace's look: every QML file loads without a warning, with support mode off (the plain
// flow) and on, and the controls reach the workspace.

#include "WorkspaceTestSupport.h"

#include "model/SetBuilderSessionEdits.h"

#include "services/LocalizationManager.h"
#include "ui/common/QmlDialogService.h"
#include "testing/ui/QmlHarness.h"
#include "../common/UiTestSupport.h"

#include <QDir>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace cvl::test::setbuilder;
using cvl::test::ui::findItem;
using cvl::ui::testing::QmlHarness;

namespace {

// Drives the real view the way a user would, with mouse and keys, and checks the effect on the
// workspace behind it. Each test makes a workspace from a small session, loads the view with it as
// the "workspace" property, finds items by name and ends by asking for warnings or relying on the
// load for that. Input is followed by settling the harness where later steps depend on the updated
// view. File pickers are not opened for real: the fixture's dialog service records the requests,
// which the tests read back.
const QUrl viewURL(u"qrc:/qt/qml/Corvalune/SetBuilder/ReviewSetView.qml"_s);

} // namespace

TEST_F(WorkspaceTest, PlainFlowShowsNoSupportParts)
{
    // The last argument is false here and true in the other tests. This is the one test that
    // expects the continue button to be disabled; the next one clicks it.
    auto workspace = make(sessionWithSongs(3), false, false);
    QmlHarness harness;
    ASSERT_TRUE(harness.load(viewURL, { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, QSize(760, 720)))
        << harness.warnings().join(u'\n').toStdString();
    QQuickItem* root = harness.rootItem();
    // The parts are expected to exist but be hidden, so each name must still be found in the view.
    // Panel contents are different: they are not built at all while closed, and are compared with
    // nullptr further down.
    EXPECT_FALSE(findItem(root, u"headerAddSongButton"_s)->isVisible());
    EXPECT_FALSE(findItem(root, u"fileAccessBadge"_s)->isVisible());
    EXPECT_FALSE(findItem(root, u"panel_songSource"_s)->isVisible());
    EXPECT_FALSE(findItem(root, u"continueButton"_s)->isEnabled());

    // The spy has to be connected before the click, or the signal would be missed. Asking for
    // exactly one also catches a button that fires twice.
    QSignalSpy cancelled(workspace.get(), &SetBuilderWorkspace::cancelRequested);
    cvl::test::ui::click(findItem(root, u"cancelButton"_s));
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(harness.isClean()) << harness.warnings().join(u'\n').toStdString();
}

TEST_F(WorkspaceTest, SupportModeShowsEveryPartAndRowsFollowTheModel)
{
    SetBuilderSession session = sessionWithSongs(2);
    applySongSessionAnalysis(session, readyAnalysis(u"/songs/a.als"_s), session.songs[0].id);
    auto workspace = make(session, true, true);
    // Opened before the view is loaded, so the details must be visible from the first frame and
    // not only after a change.
    workspace->toggleAnalysisExpansion(0);
    QmlHarness harness;
    ASSERT_TRUE(harness.load(viewURL, { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, QSize(760, 720)))
        << harness.warnings().join(u'\n').toStdString();
    QQuickItem* root = harness.rootItem();
    EXPECT_TRUE(findItem(root, u"headerAddSongButton"_s)->isVisible());
    EXPECT_TRUE(findItem(root, u"fileAccessBadge"_s)->isVisible());
    EXPECT_TRUE(findItem(root, u"panel_output"_s)->isVisible());
    EXPECT_TRUE(findItem(root, u"analysisDetails"_s)->isVisible());

    QSignalSpy continued(workspace.get(), &SetBuilderWorkspace::continueRequested);
    cvl::test::ui::click(findItem(root, u"continueButton"_s));
    EXPECT_EQ(continued.count(), 1);

    // There are two songs, so the added one is third, at index 2. Moving it to 0 pushes the
    // analysed song from 0 to 1, which is why the builder is opened for 1.
    workspace->addSong();
    workspace->moveSong(2, 0);
    workspace->openArrangementBuilder(1);
    harness.settle();
    // Searched from the content item of the window, because the sheet need not lie under the root
    // item of the view.
    EXPECT_TRUE(findItem(harness.window()->contentItem(), u"arrangementPreviewClose"_s) != nullptr);
    // Closing the sheet and settling come before the last check, so warnings raised while it is
    // taken down are counted too.
    workspace->arrangementPreview()->setOpen(false);
    harness.settle();
    EXPECT_TRUE(harness.isClean()) << harness.warnings().join(u'\n').toStdString();
}

TEST_F(WorkspaceTest, EmptySessionLoadsCleanInBothModes)
{
    // The message for an empty set is wanted in both modes, but the button to add a song only with
    // support on, so its visibility is compared with the mode itself.
    for (const bool support : { false, true }) {
        auto workspace = make(sessionWithSongs(0), support, true);
        QmlHarness harness;
        ASSERT_TRUE(harness.load(viewURL, { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, QSize(520, 700)))
            << harness.warnings().join(u'\n').toStdString();
        QQuickItem* root = harness.rootItem();
        EXPECT_TRUE(findItem(root, u"emptySongs"_s)->isVisible());
        EXPECT_EQ(findItem(root, u"emptyAddSongButton"_s)->isVisible(), support);
    }
}

TEST_F(WorkspaceTest, PanelContentsAreBuiltOnlyWhileOpenAndTheirControlsReachTheWorkspace)
{
    SetBuilderSession session = sessionWithSongs(1);
    applySongSessionAnalysis(session, readyAnalysis(u"/songs/a.als"_s), session.songs[0].id);
    auto workspace = make(session, true, true);
    QmlHarness harness;
    // The window is 4000 high so that the panels and the controls inside them lie within it and
    // can be clicked without scrolling.
    ASSERT_TRUE(harness.load(viewURL, { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, QSize(900, 4000)))
        << harness.warnings().join(u'\n').toStdString();
    QQuickItem* root = harness.rootItem();
    // The starting point for the rest: the songs panel is open and its row exists, while the extra
    // space panel is closed and its button has not been created.
    EXPECT_NE(findItem(root, u"songSourceRow"_s), nullptr);
    EXPECT_EQ(findItem(root, u"addExtraSpaceRow"_s), nullptr);

    cvl::test::ui::click(findItem(root, u"panelHeader_extraSpace"_s));
    harness.settle();
    // Can be found only after the header click has been settled, since the content is created when
    // the panel opens. Items are looked up again for each step because a closed panel destroys
    // them.
    cvl::test::ui::click(findItem(root, u"addExtraSpaceRow"_s));
    harness.settle();
    // Must hold before going on, because the next click needs a row with a remove button. The
    // session is read instead of the view to prove that the click reached the model.
    ASSERT_EQ(workspace->session().extraSpaceState.spaces.size(), 1U);
    cvl::test::ui::click(findItem(root, u"removeExtraSpaceRow"_s));
    harness.settle();
    EXPECT_TRUE(workspace->session().extraSpaceState.spaces.empty());
    EXPECT_TRUE(findItem(root, u"extraSpaceEmpty"_s)->isVisible());

    // Closing the songs panel drops its content; the preflight stays below the panels.
    cvl::test::ui::click(findItem(root, u"panelHeader_songSource"_s));
    harness.settle();
    // A null result means the row is gone, not merely hidden. The preflight item after it shows
    // that the rest of the view is still there.
    EXPECT_EQ(findItem(root, u"songSourceRow"_s), nullptr);
    EXPECT_NE(findItem(root, u"preflightOverall"_s), nullptr);

    workspace->openArrangementBuilder(0);
    harness.settle();
    QQuickItem* overlay = harness.window()->contentItem();
    // The sheet shows only the last part of the path: "/songs/a.als" becomes "a.als".
    EXPECT_EQ(findItem(overlay, u"previewFileName"_s)->property("text"), u"a.als"_s);
    cvl::test::ui::click(findItem(overlay, u"arrangementPreviewClose"_s));
    harness.settle();
    EXPECT_FALSE(workspace->arrangementPreview()->isOpen());
    EXPECT_TRUE(harness.isClean()) << harness.warnings().join(u'\n').toStdString();
}

// Runs the same steps for both menu entries and compares the picker request with the entry. The
// file case comes first, then the folder case, on one workspace and one view.
TEST_F(WorkspaceTest, ASongsSourceIsChosenAsAFolderOrAsALiveSetEachWithItsPicker)
{
    auto workspace = make(sessionWithSongs(1), true, true);
    QmlHarness harness;
    ASSERT_TRUE(harness.load(viewURL, { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, QSize(760, 1400)))
        << harness.warnings().join(u'\n').toStdString();
    const struct {
        QString entry;
        bool folders;
    } cases[] = { { u"menuEntry_liveSet"_s, false }, { u"menuEntry_folder"_s, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        // Requests pile up in the list, so the count is taken before the click. The wait below
        // then ends only when this round has added its own, and the last element is that one.
        const qsizetype before = dialogs.panels().size();
        dialogs.cancelPanel();
        cvl::test::ui::click(findItem(harness.rootItem(), u"chooseSongSourceButton"_s));
        harness.settle();
        // Taken while the menu is open and only in the folder round, so a single picture is
        // written.
        if (const QString pictures = qEnvironmentVariable("CORVALUNE_RENDER_DIR"); !pictures.isEmpty() && c.folders) {
            harness.grab().save(QDir(pictures).filePath(u"song-source-menu.png"_s));
        }
        QQuickItem* entry = findItem(harness.window()->contentItem(), c.entry);
        ASSERT_NE(entry, nullptr);
        cvl::test::ui::click(entry);
        // The request may arrive after the click has returned, so the test keeps events running
        // until the list grows.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return dialogs.panels().size() > before; }));
        const OpenPanelRequest& panel = dialogs.panels().last();
        // The desktop's picker is a folder picker or a file picker, never both.
        EXPECT_EQ(panel.canChooseDirectories, c.folders);
        EXPECT_EQ(panel.canChooseFiles, !c.folders);
        // The request is also wrapped in the type meant for the desktop dialog, which must come to
        // the same answer as the two flags.
        EXPECT_EQ(cvl::ui::DialogRequest(panel, nullptr).choosesDirectories(), c.folders);
    }
    EXPECT_TRUE(harness.isClean()) << harness.warnings().join(u'\n').toStdString();
}

TEST_F(WorkspaceTest, TheSourceAndOptionMenusWorkFromTheKeyboardAlone)
{
    auto workspace = make(sessionWithSongs(1), true, true);
    QmlHarness harness;
    ASSERT_TRUE(harness.load(viewURL, { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, QSize(760, 2400)))
        << harness.warnings().join(u'\n').toStdString();
    QQuickWindow* window = harness.window();
    // Keys are sent to the window and go to the item with active focus, which is why each menu is
    // given focus first. Settling after each key lets a menu open or close before the next one
    // arrives.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window, key);
        harness.settle();
    };

    // Choose Song Source: Down opens it on "Folder…", Down moves to "Live Set…", Return picks it
    // and asks for a Live set; the focus is back on the button.
    QQuickItem* source = findItem(harness.rootItem(), u"chooseSongSourceButton"_s);
    ASSERT_NE(source, nullptr);
    source->forceActiveFocus();
    dialogs.cancelPanel();
    const qsizetype before = dialogs.panels().size();
    press(Qt::Key_Down);
    ASSERT_TRUE(source->property("menuOpen").toBool());
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_FALSE(source->property("menuOpen").toBool());
    // Without the focus back on the button, a keyboard user would lose their place after choosing.
    EXPECT_EQ(window->activeFocusItem(), source);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return dialogs.panels().size() > before; }));
    // Files and not folders proves that the second Down moved the highlight to the Live set entry;
    // the first entry would have asked for a folder.
    EXPECT_TRUE(dialogs.panels().last().canChooseFiles);
    EXPECT_FALSE(dialogs.panels().last().canChooseDirectories);
    dialogs.cancelPanel();
    harness.settle();

    // The guide-language menu opens on the language in effect; End, Return picks the last one.
    QQuickItem* language = findItem(harness.rootItem(), u"guideLanguageMenu"_s);
    ASSERT_NE(language, nullptr);
    language->forceActiveFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(language->property("menuOpen").toBool());
    // Index 0 is the language in effect at the start. The later result "pt" therefore comes from
    // End and Return and not from a menu that was already on the last entry.
    EXPECT_EQ(language->property("highlightedIndex").toInt(), 0);
    press(Qt::Key_End);
    press(Qt::Key_Return);
    EXPECT_EQ(workspace->session().generationOptionsState.guideLanguage, u"pt"_s);
    // Found again by name, so the check also holds if the view rebuilt the menu when the language
    // changed.
    EXPECT_EQ(window->activeFocusItem(), findItem(harness.rootItem(), u"guideLanguageMenu"_s));

    // Escape leaves the marker mode as it was.
    QQuickItem* marker = findItem(harness.rootItem(), u"markerModeMenu"_s);
    marker->forceActiveFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(marker->property("menuOpen").toBool());
    // Moves the highlight before Escape. A menu that stored its value while moving would be caught
    // by the check on the marker mode below.
    press(Qt::Key_Down);
    press(Qt::Key_Escape);
    EXPECT_FALSE(marker->property("menuOpen").toBool());
    EXPECT_EQ(workspace->session().generationOptionsState.markerMode, u"regular"_s);
    EXPECT_EQ(window->activeFocusItem(), marker);
    EXPECT_TRUE(harness.isClean()) << harness.warnings().join(u'\n').toStdString();
}

// Each of the workspace's menus opens from the keyboard and closes on Escape, in each language and
// at the default, smallest and a large window, without a warning of the view. With
// CORVALUNE_RENDER_DIR set, a picture of each open menu is written there for review.
TEST_F(WorkspaceTest, EveryMenuOpensByKeyboardInEachLanguageAndSize)
{
    const QString folder = qEnvironmentVariable("CORVALUNE_RENDER_DIR");
    for (const AppLanguage language : { AppLanguage::english, AppLanguage::spanish }) {
        // Changes an object shared by the whole process, and does so before the view is loaded, so
        // the texts are in the chosen language from the start. The lines at the end set English
        // again for whatever runs next.
        LocalizationManager::shared().setSelectedLanguage(language);
        LocalizationManager::shared().applyLanguage();
        const QString code = language == AppLanguage::english ? u"en"_s : u"es"_s;
        for (const QSize size : { QSize(520, 700), QSize(480, 600), QSize(1100, 900) }) {
            auto workspace = make(sessionWithSongs(1), true, true);
            QmlHarness harness;
            ASSERT_TRUE(harness.load(viewURL, { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, size))
                << harness.warnings().join(u'\n').toStdString();
            for (const QString& name :
                { u"chooseSongSourceButton"_s, u"selectedSourceMenu"_s, u"guideLanguageMenu"_s, u"markerModeMenu"_s }) {
                QQuickItem* menu = findItem(harness.rootItem(), name);
                ASSERT_NE(menu, nullptr) << name.toStdString();
                // Scrolled to the top third of the view, as a keyboard user would scroll to it.
                for (QQuickItem* up = menu->parentItem(); up != nullptr; up = up->parentItem()) {
                    if (up->property("contentY").isValid() && up->property("contentHeight").toReal() > up->height()) {
                        // Measured against the content item, so the position does not depend on
                        // how far the area is already scrolled.
                        const qreal y = menu->mapToItem(up->property("contentItem").value<QQuickItem*>(), QPointF()).y();
                        const qreal most = up->property("contentHeight").toReal() - up->height();
                        // Puts the menu a third of the way down, kept within the scroll range. In
                        // an area 600 high with content of 2000, a menu at 900 gives 700, one at
                        // 100 gives 0 instead of -100, and one at 1900 gives 1400. The height test
                        // above keeps the upper limit over zero, as std::clamp needs.
                        up->setProperty("contentY", std::clamp(y - up->height() / 3, 0.0, most));
                        break;
                    }
                }
                // The new scroll position has to take effect before the menu opens, as the picture
                // is meant to show it in place.
                harness.settle();
                SCOPED_TRACE(u"%1 %2 %3x%4"_s.arg(name, code).arg(size.width()).arg(size.height()).toStdString());
                menu->forceActiveFocus();
                QTest::keyClick(harness.window(), Qt::Key_Down);
                harness.settle();
                EXPECT_TRUE(menu->property("menuOpen").toBool());
                if (!folder.isEmpty()) {
                    // Name, language and size together make each file name unique, as in
                    // "markerModeMenu-es-480x600.png".
                    harness.grab().save(QDir(folder).filePath(
                        u"%1-%2-%3x%4.png"_s.arg(name, code).arg(size.width()).arg(size.height())));
                }
                // The four menus share one view, so each is closed again before the next one gets
                // the focus.
                QTest::keyClick(harness.window(), Qt::Key_Escape);
                harness.settle();
                EXPECT_FALSE(menu->property("menuOpen").toBool());
            }
            // Asked once per view after its four menus, so it covers warnings from loading,
            // scrolling, opening and closing.
            EXPECT_TRUE(harness.isClean()) << harness.warnings().join(u'\n').toStdString();
        }
    }
    LocalizationManager::shared().setSelectedLanguage(AppLanguage::english);
    LocalizationManager::shared().applyLanguage();
}
