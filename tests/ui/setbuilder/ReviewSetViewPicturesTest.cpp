// The workspace's named states, loaded without warnings at the small and the large window size.
// With CORVALUNE_RENDER_DIR set, each is also written there as <state>-<width>x<height>.png for
// review.

#include "WorkspaceTestSupport.h"

#include "model/SetBuilderSessionEdits.h"
#include "ui/testing/QmlHarness.h"

#include <QDir>
#include <QImage>

using namespace Qt::StringLiterals;
using namespace cvl::test::setbuilder;

namespace {

SetBuilderSourceAccessState accessWith(SetBuilderSourceAccessStatus status, const QString& folder)
{
    SetBuilderSourceAccessState access;
    access.selectedSourcePath = folder;
    access.sourceAccessRootPath = folder;
    access.recommendedAccessRootPath = folder + u"/Project"_s;
    access.alsPath = folder + u"/Project/Song.als"_s;
    access.accessStatus = status;
    return access;
}

DetectedSongSource foundSession(const QString& folder)
{
    DetectedSongSource detection;
    detection.selectedPath = folder;
    detection.alsFilesFound = { folder + u"/Song.als"_s };
    detection.likelyMainALS = folder + u"/Song.als"_s;
    detection.audioFilesFoundCount = 8;
    detection.recommendedSourceType = SetBuilderSongSourceType::songSession;
    detection.readiness = SetBuilderReadinessStatus::needsReview;
    return detection;
}

} // namespace

TEST_F(WorkspaceTest, NamedStatesLoadCleanAtBothSizes)
{
    struct State {
        QString name;
        SetBuilderSession session;
        bool support = true;
        std::function<void(SetBuilderWorkspace&)> prepare;
    };
    std::vector<State> states;

    SetBuilderSession plain = sessionWithSongs(4);
    plain.date = u"Sunday, 9 March 2026"_s;
    plain.abletonVersion = u"12"_s;
    plain.songs[0].key = u"G"_s;
    plain.songs[0].bpm = 72;
    plain.songs[0].timeSignature = u"4/4"_s;
    plain.songs[1].bpm = 92.5;
    states.push_back({ u"plain-flow"_s, plain, false, {} });
    states.push_back({ u"empty-support"_s, sessionWithSongs(0), true, {} });

    // Sources in each access status, one song per status.
    const SetBuilderSourceAccessStatus statuses[] = { SetBuilderSourceAccessStatus::accessReady,
        SetBuilderSourceAccessStatus::needsProjectFolderAccess, SetBuilderSourceAccessStatus::needsFolderAccess,
        SetBuilderSourceAccessStatus::fileReadableMediaNotYetAccessible,
        SetBuilderSourceAccessStatus::likelyMediaNearby, SetBuilderSourceAccessStatus::folderTooNarrow,
        SetBuilderSourceAccessStatus::folderTooBroad, SetBuilderSourceAccessStatus::missingMedia,
        SetBuilderSourceAccessStatus::permissionBlocked, SetBuilderSourceAccessStatus::unsupported };
    SetBuilderSession sources = sessionWithSongs(10);
    for (size_t i = 0; i < sources.songs.size(); ++i) {
        const QString folder = u"/home/worship/Songs/"_s + sources.songs[i].title;
        sources.songs[i].sourceDetection = foundSession(folder);
        sources.songs[i].sourceAccess = accessWith(statuses[i], folder);
        sources.songs[i].selectedSourceType = SetBuilderSongSourceType::songSession;
    }
    states.push_back({ u"support-sources"_s, sources, true, {} });

    SetBuilderSession running = sessionWithSongs(2);
    attachSongSession(running, u"/home/worship/Songs/Song A/Song A.als"_s, running.songs[0].id);
    states.push_back({ u"analysis-running"_s, running, true,
        [](SetBuilderWorkspace& workspace) { (void)workspace.beginSourceScan(workspace.session().songs[1].id); } });

    SetBuilderSession failed = sessionWithSongs(2);
    attachSongSession(failed, u"/home/worship/Songs/Song A/Song A.als"_s, failed.songs[0].id);
    markSongSessionAnalysisFailed(failed,
        u"Could not connect to the server. The engine helper may have stopped; start Corvalune again."_s,
        failed.songs[0].id);
    states.push_back({ u"analysis-failed"_s, failed, true,
        [](SetBuilderWorkspace& workspace) { workspace.toggleAnalysisExpansion(0); } });

    SetBuilderSession analysed = sessionWithSongs(2);
    AttachedALSAnalysis analysis = readyAnalysis(u"/home/worship/Songs/Song A/Song A.als"_s);
    analysis.safetyWarnings = { u"Tempo_changes_inside_the_song"_s };
    applySongSessionAnalysis(analysed, analysis, analysed.songs[0].id);
    states.push_back({ u"analysis-ready"_s, analysed, true,
        [](SetBuilderWorkspace& workspace) { workspace.toggleAnalysisExpansion(0); } });

    const QString outputDir = qEnvironmentVariable("CORVALUNE_RENDER_DIR");
    for (const State& state : states) {
        for (const QSize size : { QSize(520, 700), QSize(1280, 1600) }) {
            auto workspace = make(state.session, state.support, true);
            if (state.prepare) {
                state.prepare(*workspace);
            }
            cvl::ui::testing::QmlHarness harness;
            ASSERT_TRUE(harness.load(QUrl(u"qrc:/qt/qml/Corvalune/SetBuilder/ReviewSetView.qml"_s),
                { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, size))
                << state.name.toStdString() << ": " << harness.warnings().join(u'\n').toStdString();
            if (!outputDir.isEmpty()) {
                QDir().mkpath(outputDir);
                harness.grab().save(
                    outputDir + u'/' + state.name + u'-' + QString::number(size.width()) + u'x'
                    + QString::number(size.height()) + u".png"_s);
            }
        }
    }
}
