#include "model/SetBuilderSourceSummaries.h"
#include "model/SetBuilderSessionEdits.h"

#include "sources/access/SourceAccessEvaluation.h"

#include "SetBuilderOpsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace setbuilder_test;

using Status = SetBuilderReadinessStatus;
using Type = SetBuilderSongSourceType;

namespace {

const QString kNoAudio = u"No song audio will be attached by Song Source preview state."_s;
const QString kPending = u"Song Session analysis is pending."_s;
const QString kVerifyMedia = u"Song Session media references must be verified before export."_s;

SetBuilderStemSongState stemState(
    const SetBuilderSong& song, SetBuilderStemDecision decision, std::optional<QString> selectedPath, Status status)
{
    SetBuilderStemSongState state;
    state.id = song.id;
    state.title = song.title;
    state.orderIndex = song.orderIndex;
    state.decision = decision;
    state.selectedPath = std::move(selectedPath);
    state.status = status;
    return state;
}

void includeStems(SetBuilderSession& session, Status status, std::vector<SetBuilderStemSongState> states = {})
{
    session.stemsState.includeStems = true;
    session.stemsState.primaryLibraryPath = u"/Stems"_s;
    session.stemsState.status = status;
    session.stemsState.songStates = std::move(states);
}

SetBuilderSourceAccessState accessWith(SetBuilderSourceAccessStatus status, std::optional<QString> alsPath)
{
    SetBuilderSourceAccessState access;
    access.selectedSourcePath = u"/Music/Holy"_s;
    access.sourceAccessRootPath = u"/Music/Holy"_s;
    access.accessStatus = status;
    access.alsPath = std::move(alsPath);
    access.warnings = { u"access note"_s };
    return access;
}

} // namespace

TEST(SetBuilderSourceSummaries, SummaryRules)
{
    struct Case {
        const char* name;
        std::function<void(SetBuilderSession&, SetBuilderSong&)> setUp;
        Type type;
        std::optional<Type> selectedType;
        std::optional<Status> stemStatus;
        std::optional<Status> songSessionStatus;
        Status status;
        QStringList warnings;
    };
    const Case cases[] = {
        { "nothing known, stems left out", [](auto&, auto&) {}, Type::structureOnly, std::nullopt, std::nullopt,
            std::nullopt, Status::ready, { kNoAudio } },
        { "stems wanted, no stem folder known", [](auto& s, auto&) { includeStems(s, Status::needsReview); },
            Type::stems, std::nullopt, Status::needsReview, std::nullopt, Status::blocked, {} },
        { "stems wanted, the scan counted audio files",
            [](auto& s, auto& song) {
                includeStems(s, Status::ready);
                song.sourceDetection = detection(u"/Music/Holy"_s, Type::songSession, 4);
            },
            Type::stems, std::nullopt, Status::ready, std::nullopt, Status::ready, {} },
        { "stem folder chosen and ready",
            [](auto& s, auto& song) {
                includeStems(s, Status::needsReview,
                    { stemState(song, SetBuilderStemDecision::matched, u"/Stems/Holy"_s, Status::ready) });
            },
            Type::stems, std::nullopt, Status::ready, std::nullopt, Status::ready, {} },
        { "stems skipped: the scan's recommendation is taken",
            [](auto& s, auto& song) {
                includeStems(s, Status::ready,
                    { stemState(song, SetBuilderStemDecision::skipped, std::nullopt, Status::ready) });
                song.sourceDetection = detection(u"/Music/Holy"_s, Type::songSession, 0, u"/Music/Holy/Holy.als"_s);
                song.sourceDetection->optionReadiness.useSongSession = Status::needsReview;
                song.sourceDetection->warnings = { u"scan note"_s };
            },
            Type::songSession, Type::songSession, std::nullopt, std::nullopt, Status::needsReview, { u"scan note"_s } },
        { "stems skipped, no scan",
            [](auto& s, auto& song) {
                includeStems(s, Status::ready,
                    { stemState(song, SetBuilderStemDecision::skipped, u"/Stems/Holy"_s, Status::ready) });
            },
            Type::structureOnly, std::nullopt, std::nullopt, std::nullopt, Status::ready, { kNoAudio } },
        { "freshly attached session", [](auto& s, auto& song) { attachSongSession(s, u"/Sets/Holy.als"_s, song.id); },
            Type::songSession, std::nullopt, std::nullopt, Status::supportPreview, Status::needsReview,
            { kPending, kVerifyMedia } },
        { "attached session wins over wanted stems and a scan",
            [](auto& s, auto& song) {
                includeStems(s, Status::ready);
                song.sourceDetection = detection(u"/Music/Holy"_s, Type::stems, 3);
                attachSongSession(s, u"/Sets/Holy.als"_s, song.id);
            },
            Type::songSession, std::nullopt, std::nullopt, Status::supportPreview, Status::needsReview,
            { kPending, kVerifyMedia } },
        { "failed analysis without a message",
            [](auto& s, auto& song) { markSongSessionAnalysisFailed(s, u""_s, song.id); }, Type::songSession,
            std::nullopt, std::nullopt, Status::notReady, Status::notReady,
            { u"Song Session analysis failed."_s, kVerifyMedia } },
        { "failed analysis with a message",
            [](auto& s, auto& song) { markSongSessionAnalysisFailed(s, u" Set is damaged "_s, song.id); },
            Type::songSession, std::nullopt, std::nullopt, Status::notReady, Status::notReady,
            { u" Set is damaged "_s, kVerifyMedia } },
        { "both chosen, stem folder but no song session",
            [](auto& s, auto& song) {
                includeStems(s, Status::ready,
                    { stemState(song, SetBuilderStemDecision::matched, u"/Stems/Holy"_s, Status::ready) });
                song.selectedSourceType = Type::both;
            },
            Type::both, Type::both, Status::ready, std::nullopt, Status::blocked, {} },
        { "song session known only to the access check",
            [](auto&, auto& song) {
                song.selectedSourceType = Type::songSession;
                song.sourceAccess = accessWith(SetBuilderSourceAccessStatus::accessReady, u"/Music/Holy/Holy.als"_s);
            },
            Type::songSession, Type::songSession, std::nullopt, std::nullopt, Status::ready, { u"access note"_s } },
        { "access check decides the option",
            [](auto&, auto& song) {
                song.selectedSourceType = Type::structureOnly;
                song.sourceAccess = accessWith(SetBuilderSourceAccessStatus::permissionBlocked, std::nullopt);
            },
            Type::structureOnly, Type::structureOnly, std::nullopt, std::nullopt, Status::blocked,
            { kNoAudio, u"access note"_s } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
        c.setUp(session, session.songs[0]);
        const std::vector<SetBuilderSongSourceSummary> summaries = songSourceSummaries(session);
        ASSERT_EQ(summaries.size(), 1u);
        const SetBuilderSongSourceSummary& summary = summaries[0];
        EXPECT_EQ(summary.songID, session.songs[0].id);
        EXPECT_EQ(summary.title, u"Holy"_s);
        EXPECT_EQ(summary.sourceType, c.type);
        EXPECT_EQ(summary.selectedSourceType, c.selectedType);
        EXPECT_EQ(summary.stemStatus, c.stemStatus);
        EXPECT_EQ(summary.songSessionStatus, c.songSessionStatus);
        EXPECT_EQ(summary.status, c.status);
        EXPECT_EQ(summary.selectedOptionStatus, summary.status);
        EXPECT_EQ(summary.warnings, c.warnings);
        EXPECT_EQ(songSourceStatus(session), c.status);
        // Without an analysis nothing is reported as detected in the song session.
        EXPECT_FALSE(summary.detectedArrangement);
        EXPECT_FALSE(summary.detectedRouting);
        if (includesSongSession(c.type) && session.songs[0].attachedSession) {
            ASSERT_TRUE(summary.songSessionMediaReferences);
            EXPECT_EQ(summary.songSessionMediaReferences->summary, u"Media references are not verified yet."_s);
        } else {
            EXPECT_FALSE(summary.songSessionMediaReferences);
        }
    }
}

TEST(SetBuilderSourceSummaries, AnalysedSessionIsDescribedOnlyForSongSessionTypes)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
    AttachedALSAnalysis holy = analysis(u"/Sets/Holy.als"_s, true, false, { u"Drums"_s }, {},
        std::optional<AttachedALSMediaReadiness>(AttachedALSMediaReadiness::ready));
    holy.safetyWarnings = { u"safety"_s };
    holy.detectedSections = { AttachedALSSection {}, AttachedALSSection {} };
    holy.detectedSections[0].name = u"Verse"_s;
    applySongSessionAnalysis(session, holy, session.songs[0].id);

    SetBuilderSongSourceSummary summary = songSourceSummaries(session)[0];
    EXPECT_EQ(summary.sourceType, Type::songSession);
    EXPECT_EQ(summary.attachedSongSessionPath, u"/Sets/Holy.als"_s);
    EXPECT_EQ(summary.selectedALSCandidatePath, u"/Sets/Holy.als"_s);
    EXPECT_EQ(summary.songSessionStatus, Status::ready);
    ASSERT_TRUE(summary.songSessionMediaReferences);
    EXPECT_EQ(summary.songSessionMediaReferences->status, Status::ready);
    ASSERT_TRUE(summary.detectedArrangement);
    EXPECT_EQ(summary.detectedArrangement->sectionCount, 2);
    ASSERT_TRUE(summary.detectedTrackGroups);
    EXPECT_EQ(summary.detectedTrackGroups->labels, QStringList { u"Drums 1"_s });
    ASSERT_TRUE(summary.detectedRouting);
    EXPECT_FALSE(summary.detectedRouting->readable); // no routing summary: read as unreadable, not absent
    EXPECT_EQ(summary.status, Status::ready);
    EXPECT_EQ(summary.warnings, (QStringList { u"media warning"_s, u"safety"_s }));

    // Chosen as stems, the song session's facts are left out, its safety warnings are not.
    setSelectedSourceType(session, Type::stems, session.songs[0].id);
    summary = songSourceSummaries(session)[0];
    EXPECT_FALSE(summary.songSessionStatus);
    EXPECT_FALSE(summary.songSessionMediaReferences);
    EXPECT_FALSE(summary.detectedArrangement);
    EXPECT_EQ(summary.attachedSongSessionPath, u"/Sets/Holy.als"_s);
    EXPECT_EQ(summary.stemStatus, Status::ready); // the session's stems status, stems being left out
    EXPECT_EQ(summary.status, Status::blocked); // no stem folder is known
    EXPECT_EQ(summary.warnings, QStringList { u"safety"_s });
}

TEST(SetBuilderSourceSummaries, StemStateMatchesByIdOrByPositionAndExactTitle)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s, u"Amazing"_s });
    const SetBuilderSong& holy = session.songs[0];
    const SetBuilderSong& amazing = session.songs[1];

    SetBuilderStemSongState byPosition = stemState(holy, SetBuilderStemDecision::matched, u"/Stems/A"_s, Status::ready);
    byPosition.id = QUuid::createUuid();
    SetBuilderStemSongState byID
        = stemState(holy, SetBuilderStemDecision::needsReview, u"/Stems/B"_s, Status::needsReview);
    byID.orderIndex = 7;
    SetBuilderStemSongState otherPosition
        = stemState(amazing, SetBuilderStemDecision::matched, u"/Stems/C"_s, Status::ready);
    otherPosition.id = QUuid::createUuid();
    otherPosition.orderIndex = 0;
    SetBuilderStemSongState otherCase
        = stemState(amazing, SetBuilderStemDecision::matched, u"/Stems/D"_s, Status::ready);
    otherCase.id = QUuid::createUuid();
    otherCase.title = u"amazing"_s;

    session.stemsState.songStates = { byPosition, byID };
    EXPECT_EQ(matchedStemState(session.stemsState, holy), byPosition); // the earlier entry wins
    session.stemsState.songStates = { byID, byPosition };
    EXPECT_EQ(matchedStemState(session.stemsState, holy), byID);
    session.stemsState.songStates = { otherPosition, otherCase };
    EXPECT_FALSE(matchedStemState(session.stemsState, amazing));

    includeStems(session, Status::needsReview, { byPosition });
    const auto summaries = songSourceSummaries(session);
    EXPECT_EQ(summaries[0].stemFolderPath, u"/Stems/A"_s);
    EXPECT_EQ(summaries[0].stemDecision, SetBuilderStemDecision::matched);
    EXPECT_FALSE(summaries[1].stemDecision);
    EXPECT_EQ(summaries[1].stemStatus, Status::needsReview);
}

TEST(SetBuilderSourceSummaries, CandidatesAndChosenLiveSet)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
    SetBuilderSong& song = session.songs[0];
    song.sourceDetection = detection(u"/Music/Holy"_s, Type::songSession, 0, u"/Music/Holy/Holy.als"_s,
        { u"/Music/Holy/Backup/Holy [2024].als"_s, u"/Music/Other/Holy.als"_s, u"/Music/Holy/Holy.als"_s });
    SetBuilderSongSourceSummary summary = songSourceSummaries(session)[0];
    ASSERT_EQ(summary.alsCandidates.size(), 3u);
    EXPECT_EQ(summary.alsCandidates[0].kind, SetBuilderALSCandidateKind::main);
    EXPECT_EQ(summary.alsCandidates[1].kind, SetBuilderALSCandidateKind::unknown);
    EXPECT_EQ(summary.alsCandidates[2].kind, SetBuilderALSCandidateKind::backup);
    EXPECT_TRUE(summary.alsCandidates[2].relativePath.startsWith(u"Backup/"_s));
    EXPECT_EQ(summary.selectedALSCandidatePath, u"/Music/Holy/Holy.als"_s); // the scan's main Live set

    song.selectedALSCandidatePath = u"/Music/Other/Holy.als"_s;
    summary = songSourceSummaries(session)[0];
    EXPECT_EQ(summary.selectedALSCandidatePath, u"/Music/Other/Holy.als"_s);
}

TEST(SetBuilderSourceSummaries, AccessOptionStatusNeedsAnAccessCheck)
{
    SetBuilderSongSourceSummary summary;
    summary.sourceType = Type::songSession;
    summary.attachedSongSessionPath = u"/Sets/Holy.als"_s;
    summary.stemFolderPath = u"/Stems/Holy"_s;
    EXPECT_FALSE(accessOptionStatus(summary));

    summary.sourceAccess = accessWith(SetBuilderSourceAccessStatus::accessReady, std::nullopt);
    EXPECT_EQ(accessOptionStatus(summary), Status::ready);
    summary.attachedSongSessionPath.reset();
    EXPECT_EQ(accessOptionStatus(summary), Status::blocked);
    summary.sourceDetection = detection(u"/Music/Holy"_s, Type::stems, 0, u"/Music/Holy/Holy.als"_s);
    EXPECT_EQ(accessOptionStatus(summary), Status::ready);

    summary.sourceType = Type::stems;
    summary.stemFolderPath.reset();
    EXPECT_EQ(accessOptionStatus(summary), Status::blocked);
    summary.sourceDetection->audioFilesFoundCount = 1;
    EXPECT_EQ(accessOptionStatus(summary), Status::ready);
}

TEST(SetBuilderSourceSummaries, PreflightCollectsEveryStatusInCaseOrder)
{
    struct Case {
        const char* name;
        std::function<void(SetBuilderSession&)> setUp;
        std::vector<Status> statuses;
        Status overall;
    };
    const Case cases[] = {
        { "new session with one bare song", [](auto&) {},
            { Status::ready, Status::previewOnly, Status::supportPreview, Status::comingSoon },
            Status::supportPreview },
        { "safe candidate and safe to export kept apart",
            [](auto& s) {
                s.songs.clear();
                s.exportReadiness.status = Status::safeToExport;
                s.stemsState.status = Status::ready;
                s.templateLayoutState.status = Status::safeToExport;
                s.generationOptionsState.status = Status::ready;
                s.trackGroupsState.status = Status::ready;
                s.extraSpaceState.status = Status::ready;
                s.playbackRoutingState.status = Status::ready;
                s.outputSettings.status = Status::ready;
            },
            { Status::ready, Status::safeToExport }, Status::safeToExport },
        { "safe candidate ranks before safe to export",
            [](auto& s) {
                s.songs.clear();
                for (Status* status : { &s.exportReadiness.status, &s.stemsState.status, &s.templateLayoutState.status,
                         &s.generationOptionsState.status, &s.trackGroupsState.status, &s.extraSpaceState.status,
                         &s.playbackRoutingState.status, &s.outputSettings.status }) {
                    *status = Status::safeToExport;
                }
                s.outputSettings.status = Status::safeCandidate;
            },
            { Status::safeCandidate, Status::safeToExport }, Status::safeCandidate },
        { "a failed song session", [](auto& s) { markSongSessionAnalysisFailed(s, u"lost"_s, s.songs[0].id); },
            { Status::ready, Status::notReady, Status::previewOnly, Status::supportPreview, Status::comingSoon },
            Status::notReady },
        { "a song source that is blocked",
            [](auto& s) {
                s.stemsState.includeStems = true;
                s.songs[0].arrangementState.status = Status::safeCandidate;
            },
            { Status::ready, Status::previewOnly, Status::supportPreview, Status::safeCandidate, Status::blocked,
                Status::comingSoon },
            Status::blocked },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
        c.setUp(session);
        EXPECT_EQ(preflightStatuses(session), c.statuses);
        EXPECT_EQ(preflightOverallStatus(session), c.overall);
    }
}
