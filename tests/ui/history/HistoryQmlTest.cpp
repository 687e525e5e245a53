// The history sheet's look: every named state renders without a warning, and the rows' buttons and
// alerts work as a user would use them.

#include "../common/FixtureDrawings.h"
#include "../common/LookAcrossSizes.h"
#include "../common/UiTestSupport.h"
#include "common/TestSupport.h"
#include "testing/ui/QmlHarness.h"

#include "ui/history/HistoryListView.h"

#include <QTest>

#include <gtest/gtest.h>

using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;
using namespace Qt::Literals::StringLiterals;

namespace {

QUrl fixture(const QString& name)
{
    return QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/history/"_s + name));
}

TEST(HistoryLook, EveryNamedStateRendersCleanlyAtBothSizes)
{
    const auto drawn = cvl::test::ui::drawEveryFixture(u"ui/history"_s, { QSize(), QSize(1100, 900) });
    ASSERT_GE(drawn.documents, 4);
    EXPECT_TRUE(drawn.problems.isEmpty()) << joined(drawn.problems).toStdString();
}

TEST(HistoryLook, EveryModuleDocumentLoadsWithoutWarnings)
{
    // The pieces on their own, with what they require.
    const QList<std::pair<QString, QString>> documents = {
        { u"HistoryRowView"_s, u"HistoryRowView { width: 520; projectName: \"Set\"; subtitle: \"Today\"; isMissing: true }"_s },
        { u"HistorySheet"_s, u"Item { width: 700; height: 600; PlansScreenPreview { id: p } HistorySheet { appState: p.appState } }"_s },
    };
    for (const auto& [name, body] : documents) {
        SCOPED_TRACE(name.toStdString());
        QmlHarness harness;
        const QString imports = u"import QtQuick\nimport Corvalune.History\nimport Corvalune.Previews\n"_s;
        EXPECT_TRUE(harness.loadData((imports + body).toUtf8())) << joined(harness.warnings()).toStdString();
    }
}

TEST(HistoryLook, MissingProjectsAreMarkedAndCanOnlyBeRemoved)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.load(fixture(u"HistoryMissing.qml"_s))) << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    auto* list = root->findChild<HistoryListView*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 4);
    EXPECT_FALSE(findItem(root, u"history.empty"_s)->isVisible());

    // The third row (Easter Rehearsal) is the missing one.
    auto* rows = findItem(root, u"history.rows"_s);
    ASSERT_NE(rows, nullptr);
    QList<QQuickItem*> marks;
    QList<QQuickItem*> removes;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == u"history.missingMark"_s && item->isVisible()) {
            marks.append(item);
        }
        if (item->objectName() == u"history.remove"_s) {
            removes.append(item);
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child);
        }
    };
    collect(rows);
    EXPECT_EQ(marks.size(), 1);
    ASSERT_EQ(removes.size(), 4);

    click(removes.at(2));
    harness.settle();
    EXPECT_EQ(list->count(), 3);
    for (const auto& row : list->rows()) {
        EXPECT_NE(row.projectName, u"Easter Rehearsal"_s);
    }
}

// Two builds of one plan differ at the end of their names (" 2") and by their time: at the
// narrowest window no row's name or date and song count is cut, in either language.
TEST(HistoryLook, NoRowIsCutAtTheNarrowestWindow)
{
    const QList<QUrl> documents { fixture(u"HistoryTwoBuilds.qml"_s) };
    for (const QString& name : { u"history.name"_s, u"history.subtitle"_s }) {
        const QStringList cut = cvl::test::ui::cutTextsAcross(documents, name, { QSize(480, 600), QSize(1100, 900) });
        EXPECT_TRUE(cut.isEmpty()) << joined(cut).toStdString();
    }
    // A long name wraps between its words: at the narrowest window the actions go below it.
    const QStringList broken = cvl::test::ui::wordsBrokenAcross(documents, u"history.name"_s, { QSize(480, 600) });
    EXPECT_TRUE(broken.isEmpty()) << joined(broken).toStdString();
    // Nor does the sheet run past the window's edges.
    cvl::test::ui::InterfaceLanguage english(u"en"_s);
    QmlHarness harness;
    ASSERT_TRUE(harness.load(fixture(u"HistoryTwoBuilds.qml"_s), {}, QSize(480, 600)));
    harness.rootObject()->setProperty("state", u"shown"_s);
    harness.settle();
    (void)harness.grab();
    harness.settle();
    const QList<QQuickItem*> subtitles = cvl::test::ui::findItems(harness.window()->contentItem(), u"history.subtitle"_s);
    ASSERT_EQ(subtitles.size(), 3);
    for (QQuickItem* text : subtitles) {
        const QRectF shown = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        EXPECT_GE(shown.left(), 0);
        EXPECT_LE(shown.right(), 480);
    }
}

TEST(HistoryLook, AnEmptyHistoryShowsTheNote)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.load(fixture(u"HistoryEmpty.qml"_s))) << joined(harness.warnings()).toStdString();
    EXPECT_TRUE(findItem(harness.rootObject(), u"history.empty"_s)->isVisible());
    EXPECT_FALSE(findItem(harness.rootObject(), u"history.rows"_s)->isVisible());
}

TEST(HistoryLook, WhatTheDesktopCannotShowOrOpenIsSaidInAnAlertTitledByTheAction)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.History
        import Corvalune.Previews
        Item {
            width: 700; height: 600
            PlansScreenPreview {
                id: preview
                desktopAvailable: false
                history: [
                    { name: "Sunday", generatedAt: "2025-04-18T15:00:00Z", liveSetMissing: true },
                    { name: "Easter", generatedAt: "2025-04-02T09:00:00Z" }
                ]
            }
            HistoryListPanel { appState: preview.appState; list: preview.historyList }
        })"))
        << joined(harness.warnings()).toStdString();
    // One frame lays the rows out.
    (void)harness.grab();
    QObject* root = harness.rootObject();
    QObject* alert = root->findChild<QObject*>(u"history.desktopFailure"_s);
    ASSERT_NE(alert, nullptr);
    auto* list = root->findChild<HistoryListView*>();
    ASSERT_NE(list, nullptr);
    // The buttons of every row, in row order.
    const auto buttons = [&](const QString& name) {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName() == name) {
                found.append(item);
            }
            for (QQuickItem* child : item->childItems()) {
                collect(child);
            }
        };
        collect(findItem(root, u"history.rows"_s));
        return found;
    };
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(harness.window(), key);
        harness.settle();
    };
    ASSERT_EQ(buttons(u"history.showInFiles"_s).size(), 2);

    // Easter's "Show in Files" with the keyboard: no file manager, so the alert says so, titled by
    // the action; Return closes it.
    buttons(u"history.showInFiles"_s).at(1)->forceActiveFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(alert->property("opened").toBool());
    EXPECT_EQ(alert->property("title").toString(), u"Couldn't Show the Project"_s);
    // In the result screen's words, naming what could not be shown.
    EXPECT_EQ(alert->property("message").toString(),
        u"No application on this computer could open it."_s + u"\n\n"_s
            + list->rows().at(1).revealPath.value_or(u"?"_s));
    press(Qt::Key_Return);
    EXPECT_FALSE(alert->property("visible").toBool());

    // Tab on to "Open in Ableton": no application opens Live sets.
    buttons(u"history.showInFiles"_s).at(1)->forceActiveFocus();
    press(Qt::Key_Tab);
    ASSERT_EQ(harness.window()->activeFocusItem(), buttons(u"history.open"_s).at(1));
    press(Qt::Key_Return);
    ASSERT_TRUE(alert->property("opened").toBool());
    EXPECT_EQ(alert->property("title").toString(), u"Couldn't Open the Project"_s);
    EXPECT_EQ(alert->property("message").toString(),
        u"No application on this computer opens Ableton Live sets. Install Ableton Live, then try again."_s);
    press(Qt::Key_Escape);
    EXPECT_FALSE(alert->property("visible").toBool());

    // Sunday's Live set is gone: its alert's "Show Folder" (Return) fails as well, and says so.
    buttons(u"history.open"_s).at(0)->forceActiveFocus();
    press(Qt::Key_Return);
    QObject* missing = root->findChild<QObject*>(u"history.missingProjectFile"_s);
    ASSERT_TRUE(missing->property("opened").toBool());
    press(Qt::Key_Return);
    EXPECT_FALSE(missing->property("visible").toBool());
    // The folder is asked for once the alert has closed; its failure opens the next alert.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return alert->property("opened").toBool(); }));
    EXPECT_EQ(alert->property("title").toString(), u"Couldn't Show the Folder"_s);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

} // namespace
