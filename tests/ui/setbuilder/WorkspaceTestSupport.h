// Fakes and a fixture for the Set Builder workspace tests: a recording engine client for the
// analysis, a detector that answers from a table (optionally held until released), scripted
// dialogs and bookmarks, and user defaults in a file of the test's own.
#pragma once

#include "common/TestSupport.h"
#include "engine/client/EngineClientInterfaces.h"
#include "model/SetBuilderSession.h"
#include "platform/linux/BookmarkBackend.h"
#include "testing/doubles/ScriptedBookmarkBackend.h"
#include "services/DialogService.h"
#include "testing/doubles/ScriptedDialogService.h"
#include "support/settings/UserDefaults.h"
#include "ui/setbuilder/SetBuilderSongListModel.h"
#include "ui/setbuilder/SetBuilderWorkspace.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>

#include <QMap>
#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace cvl::test::setbuilder {

// Holds detections (or analyses) back until the test lets them go.
class DetectionGate : public QObject {
    Q_OBJECT
public:
    // The signal is not stored: it wakes the coroutines already waiting on it and no others. A
    // detection or analysis that starts waiting after this call stays held until the next one.
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

// Only the analysis is answered; every other request fails. With a gate, each answer waits for it.
class FakeAnalysisClient final : public TypedEngineClienting {
public:
    struct Call {
        QString path;
        std::optional<QString> token;
    };
    // Filled before the gate is awaited, so a test can see a request that is still held. With two
    // calls made and one let go, this holds 2 entries while answered is 1.
    std::vector<Call> calls;
    // While this is empty an analysis ends in an error, which is how a test plays an engine that
    // is not running.
    std::function<AttachedALSAnalysis(const QString&)> answer;
    // Not owned. It has to live as long as an analysis waits on it; null lets the answer come
    // without a wait.
    DetectionGate* gate = nullptr;
    // Counted once the gate is passed but before the answer is made, so a failed analysis counts
    // as well.
    int answered = 0;

    QCoro::Task<EngineStatusResponse> fetchStatus() override { throw std::runtime_error("unused"); }
    QCoro::Task<EngineGenerationAcceptedResponse> generate(EngineGenerationRequest) override
    {
        throw std::runtime_error("unused");
    }
    QCoro::Task<EngineGenerationAcceptedResponse> generateManual(EngineManualGenerationRequest) override
    {
        throw std::runtime_error("unused");
    }
    QCoro::Task<EngineCancelResponse> cancel(QString) override { throw std::runtime_error("unused"); }
    QCoro::Task<AttachedALSAnalysis> analyzeAttachedALS(QString alsPath, std::optional<QString> sandboxToken) override
    {
        calls.push_back({ alsPath, sandboxToken });
        if (gate != nullptr) {
            co_await qCoro(gate, &DetectionGate::released);
        }
        ++answered;
        // Looked at after the wait, so a test can set or replace the answer while the request is
        // held.
        if (!answer) {
            throw std::runtime_error("The engine is not running.");
        }
        co_return answer(alsPath);
    }
    cvl::AsyncChannel<EngineJobEvent> jobEvents(QString) override { throw std::runtime_error("unused"); }
    QCoro::Task<CTPreflightResponse> ctPreflight(QString, QString, std::optional<QString>, std::optional<QString>) override
    {
        throw std::runtime_error("unused");
    }
    QCoro::Task<PlaybackReadinessEndpointResponse> checkPlaybackReadiness(PlaybackReadinessRequest) override
    {
        throw std::runtime_error("unused");
    }
};


// An analysis with nothing wrong in it: the three empty sections agree with the three locators
// they are said to come from, and both safety flags are set. A test for a problem case changes
// single fields of the result.
inline AttachedALSAnalysis readyAnalysis(const QString& path)
{
    AttachedALSAnalysis analysis;
    analysis.sourcePath = path;
    analysis.abletonVersion = QStringLiteral("12.0");
    analysis.trackCount = 6;
    analysis.locatorCount = 3;
    analysis.detectedSections = { AttachedALSSection {}, AttachedALSSection {}, AttachedALSSection {} };
    analysis.detectedSectionSource = QStringLiteral("locator");
    analysis.safeToArrange = true;
    analysis.safeToRoute = true;
    return analysis;
}

// A detection that found the given Live sets, with the main one when named.
inline DetectedSongSource detectionWith(const QStringList& sets, std::optional<QString> mainSet)
{
    DetectedSongSource detection;
    detection.alsFilesFound = sets;
    detection.likelyMainALS = std::move(mainSet);
    // The list alone decides the type: no sets gives a structure-only song and leaves the
    // candidates as they were by default. The main set is not compared with the list, so a test
    // can name one that is not in it.
    detection.recommendedSourceType
        = sets.isEmpty() ? SetBuilderSongSourceType::structureOnly : SetBuilderSongSourceType::songSession;
    if (!sets.isEmpty()) {
        detection.sourceCandidates = { DetectedSongSourceCandidate::abletonProjectFolder };
    }
    return detection;
}

// Titles and order follow the loop: a count of 3 gives "Song A", "Song B" and "Song C" with
// orderIndex 0, 1 and 2. The ids are new on each call, so tests read them from the session instead
// of expecting fixed ones.
inline SetBuilderSession sessionWithSongs(int count)
{
    SetBuilderSession session;
    session.id = QUuid::createUuid();
    session.name = QStringLiteral("Sunday");
    for (int i = 0; i < count; ++i) {
        SetBuilderSong song;
        song.id = QUuid::createUuid();
        song.title = QStringLiteral("Song %1").arg(QChar(u'A' + i));
        song.orderIndex = i;
        song.sourceKind = ReviewedSongSourceKind::planningCenter;
        session.songs.push_back(song);
    }
    return session;
}

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<cvl::UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    }
    // Needs SetUp to have run, since it dereferences defaults. Both lambdas keep a pointer to the
    // fixture, so the workspace must not be used after the test object has gone.
    std::unique_ptr<SetBuilderWorkspace> make(SetBuilderSession session, bool supportMode = true, bool canGenerate = true)
    {
        auto workspace = std::make_unique<SetBuilderWorkspace>(
            SetBuilderWorkspace::Inputs { std::move(session), canGenerate, 8765, supportMode }, *defaults, bookmarks,
            dialogs);
        // Ignores the port and hands out the fixture's one client, so the calls of the whole
        // workspace gather in engine->calls.
        workspace->setEngineClientFactory([this](int) { return engine; });
        workspace->setSourceDetector([this](QString path) -> QCoro::Task<DetectedSongSource> {
            // Read once, as the detection starts. Setting it to false later does not free a
            // detection that already waits; only gate.release() does.
            if (holdDetections) {
                co_await qCoro(&gate, &DetectionGate::released);
            }
            // Looked up after the wait, so the table can be filled while the detection is held. A
            // path that is not in it gives a default detection, not an error.
            DetectedSongSource detection = detections.value(path);
            detection.selectedPath = path;
            co_return detection;
        });
        return workspace;
    }

    // A folder of the test's own with the given files (paths relative to it).
    QString folderWith(const QString& name, const QStringList& files)
    {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        for (const QString& file : files) {
            const QString path = folder + QLatin1Char('/') + file;
            // A name may hold folders of its own: "Project/Song.als" first needs "Project" to
            // exist, or the open below would fail.
            QDir().mkpath(QFileInfo(path).path());
            QFile out(path);
            out.open(QIODevice::WriteOnly);
        }
        // Resolved last, because canonicalFilePath gives an empty string for a path that does not
        // exist. Use the result as the key in detections, which matches paths letter by letter.
        return QFileInfo(folder).canonicalFilePath();
    }

    static QVariantMap role(SetBuilderWorkspace& workspace, int row, int role)
    {
        const QAbstractItemModel* model = workspace.songs();
        return model->data(model->index(row, 0), role).toMap();
    }

    // Declared first and so destroyed last, after the defaults whose file lies in it.
    QTemporaryDir dir;
    std::unique_ptr<cvl::UserDefaults> defaults;
    ScriptedDialogService dialogs;
    cvl::ScriptedBookmarkBackend bookmarks;
    std::shared_ptr<FakeAnalysisClient> engine = std::make_shared<FakeAnalysisClient>();
    QMap<QString, DetectedSongSource> detections;
    bool holdDetections = false;
    DetectionGate gate;
};

} // namespace cvl::test::setbuilder
