// A song's source chosen end to end, through the look: the song's "Choose Song Source" button, a
// fixture Live set's folder scanned by the real detector, its main set attached and analysed by the
// stand-in engine over loopback through the typed engine client, and the song's row showing the
// engine's analysis.

#include "WorkspaceTestSupport.h"

#include "engine/client/EngineTestServer.h"
#include "engine/client/FakeEngineAccess.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/TypedEngineClient.h"
#include "testing/ui/QmlHarness.h"
#include "../common/UiTestSupport.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;
using namespace cvl::test::setbuilder;
using Model = cvl::ui::setbuilder::SetBuilderSongListModel;
using cvl::test::ui::findItem;

TEST_F(WorkspaceTest, FixtureLiveSetIsAttachedAndAnalysedByTheStandInEngine)
{
    cvl::test::EngineTestServer server;
    auto context = std::make_shared<cvl::standin::EngineStandinContext>();
    context->executableDir = dir.path().toStdString();
    // The routes are registered before the server starts, so they are in place for the first
    // request.
    cvl::standin::registerEngineApi(server.server(), context);
    server.start();
    auto access = std::make_shared<cvl::test::FakeEngineAccess>();
    access->stored = cvl::test::FakeEngineAccess::session(u"any-token"_s);

    const QString song = folderWith(u"Way Maker"_s, {});
    // The set is copied into an empty folder because QFile::copy refuses to overwrite an existing
    // file. Working on a copy also keeps the fixture folder out of the scan.
    ASSERT_TRUE(QFile::copy(cvl::test::fixturePath(u"ui/setbuilder/Way Maker/Way Maker.als"_s), song + u"/Way Maker.als"_s));

    // Built here rather than with make(), because it needs the running server's port and, just
    // below, a client that really talks to it.
    auto workspace = std::make_unique<SetBuilderWorkspace>(
        SetBuilderWorkspace::Inputs { sessionWithSongs(1), true, server.port(), true }, *defaults, bookmarks, dialogs);
    // The factory holds its own shares of the access object and the peers, and has to be set
    // before a folder is chosen, since choosing one leads to the analysis request.
    workspace->setEngineClientFactory(
        [access, peers = server.peers()](int port) { return std::make_shared<TypedEngineClient>(port, access, peers); });

    // Declared after the workspace so that it is destroyed first; the view holds a bare pointer to
    // the workspace.
    cvl::ui::testing::QmlHarness harness;
    ASSERT_TRUE(harness.load(QUrl(u"qrc:/qt/qml/Corvalune/SetBuilder/ReviewSetView.qml"_s),
        { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, QSize(760, 1400)))
        << harness.warnings().join(u'\n').toStdString();
    // The folder is lined up before the clicks, as the menu entry asks the dialogs for it.
    dialogs.choose(song);
    cvl::test::ui::click(findItem(harness.rootItem(), u"chooseSongSourceButton"_s));
    harness.settle();
    // Searched from the window's content item and not from the view's root, so that the opened
    // menu is found outside the view's own items.
    QQuickItem* folderEntry = findItem(harness.window()->contentItem(), u"menuEntry_folder"_s);
    ASSERT_NE(folderEntry, nullptr);
    cvl::test::ui::click(folderEntry);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return workspace->session().songs[0].attachedSession.has_value(); }));
    const SetBuilderSong& chosen = workspace->session().songs[0];
    ASSERT_TRUE(chosen.sourceDetection.has_value());
    EXPECT_EQ(chosen.sourceDetection->likelyMainALS, song + u"/Way Maker.als"_s);
    ASSERT_TRUE(chosen.attachedSession.has_value());

    // A failed analysis ends this wait as well. The check on the analysis below then prints the
    // engine's error message instead of a bare timeout. The song is read afresh on each turn, as
    // the session changes meanwhile.
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        return workspace->session().songs[0].attachedSession->analysisStatus != ReviewedSongAnalysisStatus::pending;
    }));
    const SetBuilderAttachedSession& attached = *workspace->session().songs[0].attachedSession;
    ASSERT_TRUE(attached.analysis.has_value()) << attached.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(attached.analysis->trackCount, 6);
    EXPECT_EQ(attached.analysis->locatorCount, 4);

    // Reads the same model role that feeds the song's row, so a wrong text can be traced to the
    // model or to the look.
    const QVariantMap row = role(*workspace, 0, Model::AnalysisRole);
    EXPECT_EQ(row.value(u"fileName"_s), u"Way Maker.als"_s);
    EXPECT_EQ(row.value(u"badgeText"_s), u"Ready"_s);
    EXPECT_EQ(row.value(u"showDetails"_s), true);
    QStringList metrics;
    for (const QVariant& metric : row.value(u"metrics"_s).toList()) {
        metrics.append(metric.toMap().value(u"label"_s).toString() + u'=' + metric.toMap().value(u"value"_s).toString());
    }
    // Label and value are joined so that one comparison covers texts, values and order.
    EXPECT_EQ(metrics,
        (QStringList { u"Live=Ableton Live 12.0"_s, u"Tracks=6"_s, u"Locators=4"_s, u"Audio=0"_s, u"MIDI=0"_s,
            u"Sections=4"_s, u"Source=locators"_s }));

    // The request carried the Live set and a read token.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/attached_als/analyze");
    // Only the field's name is looked for, because the token's value is not fixed by the test.
    EXPECT_NE(requests.back().body.find("attached_als_sandbox_token"), std::string::npos);

    // The song's row shows what the engine said.
    harness.settle();
    QQuickItem* root = harness.rootItem();
    EXPECT_EQ(findItem(root, u"sessionFileName"_s)->property("text"), u"Way Maker.als"_s);
    EXPECT_EQ(findItem(root, u"analysisBadge"_s)->property("text"), u"Ready"_s);
    // The progress item and the details swap places once the analysis is in, so both sides of the
    // switch are checked.
    EXPECT_FALSE(findItem(root, u"analysisProgress"_s)->isVisible());
    EXPECT_TRUE(findItem(root, u"analysisDetails"_s)->isVisible());
    EXPECT_TRUE(harness.isClean()) << harness.warnings().join(u'\n').toStdString();
    EXPECT_EQ(bookmarks.totalActive(), 0);
}
