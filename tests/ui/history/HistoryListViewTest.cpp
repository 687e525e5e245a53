// The history list: order, the missing test, the subtitle and the three row actions, and where the
// keys go when a row is made anew as missing.

#include "FakeDesktop.h"

#include "state/AppStateTestSupport.h"

#include "ui/history/HistoryListView.h"
#include "../common/UiTestSupport.h"
#include "testing/ui/QmlHarness.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace cvl::test;
using namespace Qt::Literals::StringLiterals;

namespace {

HistoryRecord record(const QString& name, const QDateTime& at, std::optional<QString> folder,
    std::optional<QString> als, std::optional<qint64> songs = std::nullopt)
{
    HistoryRecord r;
    r.id = QUuid::createUuid();
    r.projectName = name;
    r.generatedAt = at;
    r.projectFolderPath = std::move(folder);
    r.outputALSPath = std::move(als);
    r.songCount = songs;
    return r;
}

QDateTime day(int d)
{
    return QDateTime(QDate(2025, 3, d), QTime(10, 0), Qt::UTC);
}

class HistoryListViewTest : public AppStateFixture {
protected:
    HistoryListViewTest() { app = makeState(); }

    std::unique_ptr<HistoryListView> makeList()
    {
        HistoryListViewEnvironment environment;
        environment.fileExists = [this](const QString& path) {
            ++existenceTests;
            return existing.contains(path);
        };
        environment.desktop = &desktop;
        auto list = std::make_unique<HistoryListView>(std::move(environment));
        list->setAppState(app.get());
        return list;
    }

    // What reached the desktop, once the posted reveals have run.
    QStringList desktopCalls()
    {
        QCoreApplication::processEvents();
        return std::exchange(desktop.calls, {});
    }

    // Two projects on disk as the list is made, "Gone" first; removeGone() then takes it away whole.
    std::unique_ptr<HistoryListView> listOfGoneAndKept()
    {
        app->setHistory({
            record(u"Gone"_s, day(3), u"/p/Gone"_s, u"/p/Gone/Gone.als"_s),
            record(u"Kept"_s, day(2), u"/p/Kept"_s, u"/p/Kept/Kept.als"_s),
        });
        existing = { u"/p/Gone"_s, u"/p/Gone/Gone.als"_s, u"/p/Kept"_s, u"/p/Kept/Kept.als"_s };
        return makeList();
    }

    void removeGone()
    {
        existing.remove(u"/p/Gone"_s);
        existing.remove(u"/p/Gone/Gone.als"_s);
    }

    QSet<QString> existing;
    int existenceTests = 0;
    FakeDesktop desktop;
    std::unique_ptr<CorvaluneAppState> app;
};

TEST_F(HistoryListViewTest, NewestFirstAndEqualDatesKeepTheirStoredOrder)
{
    const QList<HistoryRecord> stored = {
        record(u"Oldest"_s, day(1), std::nullopt, u"/p/a.als"_s),
        record(u"Twin A"_s, day(5), std::nullopt, u"/p/b.als"_s),
        record(u"Newest"_s, day(9), std::nullopt, u"/p/c.als"_s),
        record(u"Twin B"_s, day(5), std::nullopt, u"/p/d.als"_s),
    };
    QStringList names;
    for (const auto& row : HistoryListView::rows(stored, [](const QString&) { return true; })) {
        names.append(row.projectName);
    }
    EXPECT_EQ(names, QStringList({ u"Newest"_s, u"Twin A"_s, u"Twin B"_s, u"Oldest"_s }));
}

TEST_F(HistoryListViewTest, TheMissingTestAndWhatEachRowRevealsAndOpens)
{
    struct Case {
        const char* name;
        std::optional<QString> folder;
        std::optional<QString> als;
        QSet<QString> present;
        bool missing;
        std::optional<QString> reveal;
    };
    const QList<Case> cases = {
        { "folder present, set gone", u"/p/Proj"_s, u"/p/Proj/Set.als"_s, { u"/p/Proj"_s }, false, u"/p/Proj"_s },
        { "folder present, no set path", u"/p/Proj"_s, std::nullopt, { u"/p/Proj"_s }, false, u"/p/Proj"_s },
        { "no folder path, set present", std::nullopt, u"/p/Set.als"_s, { u"/p/Set.als"_s }, false, u"/p/Set.als"_s },
        { "folder gone, set present", u"/p/Gone"_s, u"/p/Set.als"_s, { u"/p/Set.als"_s }, false, u"/p/Gone"_s },
        { "both gone", u"/p/Gone"_s, u"/p/Gone/Set.als"_s, {}, true, u"/p/Gone"_s },
        { "no path at all", std::nullopt, std::nullopt, {}, true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = HistoryListView::rows(
            { record(u"P"_s, day(1), c.folder, c.als) }, [&](const QString& path) { return c.present.contains(path); });
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].isMissing, c.missing);
        EXPECT_EQ(rows[0].revealPath, c.reveal);
        EXPECT_EQ(rows[0].openALSPath, c.als);
    }
}

TEST_F(HistoryListViewTest, SubtitleCountsSongsInPlainWords)
{
    HistoryRowPresentation row;
    row.generatedAt = day(2);
    const QString date = HistoryListView::historyDateText(day(2));
    EXPECT_FALSE(date.isEmpty());
    EXPECT_EQ(HistoryListView::subtitleText(row), date);
    row.songCount = 1;
    EXPECT_EQ(HistoryListView::subtitleText(row), date + u" · 1 song"_s);
    row.songCount = 12;
    EXPECT_EQ(HistoryListView::subtitleText(row), date + u" · 12 songs"_s);
    row.songCount = 0;
    EXPECT_EQ(HistoryListView::subtitleText(row), date + u" · 0 songs"_s);

    // The same plan built twice in a day: the rows tell when each was made.
    const QDateTime morning = day(2);
    const QDateTime evening = morning.addSecs(8 * 3600);
    EXPECT_NE(HistoryListView::historyDateText(morning), HistoryListView::historyDateText(evening));
    const QTime time = evening.toLocalTime().time();
    const QString clock = u"%1:%2"_s.arg(time.hour() % 12 == 0 ? 12 : time.hour() % 12).arg(QString::number(time.minute()).rightJustified(2, u'0'));
    EXPECT_TRUE(HistoryListView::historyDateText(evening).contains(clock))
        << HistoryListView::historyDateText(evening).toStdString() << " lacks " << clock.toStdString();
}

TEST_F(HistoryListViewTest, RowActionsAndRemoval)
{
    const QString historyFile = folder.filePath(u"history.json"_s);
    app->setHistory({
        record(u"Here"_s, day(3), u"/p/Here"_s, u"/p/Here/Here.als"_s, 4),
        record(u"Gone"_s, day(2), u"/p/Gone"_s, u"/p/Gone/Gone.als"_s, 1),
    });
    existing = { u"/p/Here"_s, u"/p/Here/Here.als"_s };
    auto list = makeList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(list->data(list->index(0), HistoryListView::IsMissingRole).toBool());
    EXPECT_TRUE(list->data(list->index(1), HistoryListView::IsMissingRole).toBool());

    list->revealInFileManager(0);
    list->openInAbleton(0);
    list->revealInFileManager(1);
    list->openInAbleton(1);
    list->revealInFileManager(7);
    EXPECT_EQ(desktopCalls(), QStringList({ u"default:/p/Here/Here.als"_s, u"select:/p/Here in /p"_s }));
    EXPECT_FALSE(list->isShowingDesktopFailure());

    // A missing project can still be removed, at once and without asking; the store is saved.
    list->removeHistoryRow(1);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->data(list->index(0), HistoryListView::ProjectNameRole).toString(), u"Here"_s);
    EXPECT_EQ(app->history().size(), 1);
    QFile saved(historyFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_FALSE(saved.readAll().contains("Gone"));

    // Files that appear later are seen when the rows are computed again.
    existing.insert(u"/p/Gone"_s);
    existenceTests = 0;
    list->refresh();
    EXPECT_EQ(existenceTests, 1);
}

TEST_F(HistoryListViewTest, AProjectWhoseLiveSetIsGoneSaysSoAndOffersItsFolder)
{
    app->setHistory({
        record(u"Moved"_s, day(3), u"/p/Moved"_s, u"/p/Moved/Moved.als"_s),
        record(u"NoSet"_s, day(2), u"/p/NoSet"_s, std::nullopt),
    });
    existing = { u"/p/Moved"_s, u"/p/NoSet"_s };
    auto list = makeList();
    for (int row : { 0, 1 }) {
        SCOPED_TRACE(row);
        list->openInAbleton(row);
        ASSERT_TRUE(list->isShowingMissingProjectFileAlert());

        // Cancel closes it and shows nothing; "Show Folder" shows the project folder.
        list->setShowingMissingProjectFileAlert(false);
        EXPECT_FALSE(list->isShowingMissingProjectFileAlert());
        EXPECT_TRUE(desktopCalls().isEmpty()) << "nothing is opened";
        list->openInAbleton(row);
        list->showMissingProjectFolder();
        EXPECT_FALSE(list->isShowingMissingProjectFileAlert());
        EXPECT_EQ(desktopCalls(), QStringList { (row == 0 ? u"select:/p/Moved"_s : u"select:/p/NoSet"_s) + u" in /p"_s });
    }
}

// A project whose folder went with its Live set after the list was made is not told of as a
// folder still there: opening it marks its row missing, as the list marks such a project.
TEST_F(HistoryListViewTest, AProjectGoneWholeSinceTheListWasMadeIsMarkedMissingWhenOpened)
{
    auto list = listOfGoneAndKept();
    ASSERT_FALSE(list->rows().at(0).isMissing);
    removeGone();

    list->openInAbleton(0);
    EXPECT_FALSE(list->isShowingMissingProjectFileAlert());
    EXPECT_FALSE(list->isShowingDesktopFailure());
    EXPECT_TRUE(list->rows().at(0).isMissing);
    EXPECT_FALSE(list->rows().at(1).isMissing);
    EXPECT_TRUE(desktopCalls().isEmpty());
}

// On the sheet, the row made anew as missing takes the keys its Open in Ableton held on its Remove,
// with the ring they had, rather than leaving a keyboard user with nothing focused.
TEST_F(HistoryListViewTest, OpeningAProjectGoneWholeHandsTheKeysToItsRemove)
{
    auto list = listOfGoneAndKept();
    cvl::ui::testing::QmlHarness harness;
    ASSERT_TRUE(harness.loadData("import QtQuick\nimport Corvalune.History\nHistoryListPanel {}",
        { { u"appState"_s, QVariant::fromValue<QObject*>(app.get()) },
            { u"list"_s, QVariant::fromValue<QObject*>(list.get()) } }))
        << cvl::test::ui::joined(harness.warnings()).toStdString();
    (void)harness.grab();
    const auto firstRows = [&](const QString& name) {
        return cvl::test::ui::findItems(cvl::test::ui::findItem(harness.rootObject(), u"history.rows"_s), name).first();
    };
    removeGone();

    firstRows(u"history.open"_s)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    ASSERT_TRUE(list->rows().at(0).isMissing);
    QQuickItem* remove = firstRows(u"history.remove"_s);
    EXPECT_EQ(harness.window()->activeFocusItem(), remove);
    EXPECT_TRUE(remove->property("visualFocus").toBool());
    EXPECT_TRUE(harness.isClean()) << cvl::test::ui::joined(harness.warnings()).toStdString();
}

TEST_F(HistoryListViewTest, WhatTheDesktopCannotShowOrOpenIsSaidAndTitledByTheAction)
{
    app->setHistory({
        record(u"Here"_s, day(3), u"/p/Here"_s, u"/p/Here/Here.als"_s),
        record(u"Moved"_s, day(2), u"/p/Moved"_s, u"/p/Moved/Moved.als"_s),
    });
    existing = { u"/p/Here"_s, u"/p/Here/Here.als"_s, u"/p/Moved"_s };
    auto list = makeList();

    struct Case {
        const char* name;
        std::function<void()> act;
        bool selects; // a file manager is asked to select, else something is opened
        bool fallbackWorks; // the containing folder opens when no file manager selects
        QStringList calls;
        QString titleKey;
        QString messageKey;
        QString path = {};
    };
    const QList<Case> cases = {
        { "Show in Files, a folder opens instead", [&] { list->revealInFileManager(0); }, false, true,
            { u"select:/p/Here in /p"_s, u"default:/p"_s }, {}, {} },
        { "Show in Files, no file manager", [&] { list->revealInFileManager(0); }, false, false,
            { u"select:/p/Here in /p"_s, u"default:/p"_s }, u"progress.show_error.title"_s,
            u"progress.open_error.no_app"_s, u"/p/Here"_s },
        { "Open in Ableton, no application for Live sets", [&] { list->openInAbleton(0); }, true, false,
            { u"default:/p/Here/Here.als"_s }, u"progress.open_error.title"_s, u"history.open_error.no_app"_s },
        { "Show Folder, no file manager",
            [&] {
                list->openInAbleton(1);
                list->showMissingProjectFolder();
            },
            false, false, { u"select:/p/Moved in /p"_s, u"default:/p"_s }, u"history.show_folder_error.title"_s,
            u"progress.open_error.no_app"_s, u"/p/Moved"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.selectSucceeds = c.selects;
        desktop.defaultSucceeds = c.fallbackWorks;
        c.act();
        EXPECT_EQ(desktopCalls(), c.calls);
        EXPECT_EQ(list->isShowingDesktopFailure(), !c.titleKey.isEmpty());
        EXPECT_EQ(list->desktopFailureTitleKey(), c.titleKey);
        EXPECT_EQ(list->desktopFailureMessageKey(), c.messageKey);
        EXPECT_EQ(list->desktopFailurePath(), c.path);
        list->setShowingDesktopFailure(false);
        EXPECT_FALSE(list->isShowingDesktopFailure());
    }
}

TEST_F(HistoryListViewTest, AnEmptyHistoryHasNoRows)
{
    auto list = makeList();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->rowCount(), 0);
}

} // namespace
