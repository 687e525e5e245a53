/*
 * Checks what is derived from an attached set's analysis and from a scanned song folder: media
 * reference summaries, detected arrangement, track groups and routing, collected warnings, and the
 * ordered list of candidate set files. Small helpers build the input records, static functions
 * such as forAttachedSession, fromAnalysis and candidates turn them into results, and these are
 * compared with expected values. The JSON tests then cover which keys are written, which may be
 * missing and which fields do not survive a round trip. Only constant texts are shared between the
 * tests.
 */
#include "sources/SourcePath.h"
#include "model/SetBuilderALSCandidate.h"
#include "model/SetBuilderSongSourceSummary.h"

#include "model/ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::test::decodingFailure;
using cvl::test::jsonObject;
using S = SetBuilderReadinessStatus;
using Kind = SetBuilderALSCandidateKind;

namespace {

// These texts are compared in full with the produced warnings, so a change of wording in the model
// has to be repeated here.
const QString pendingNote = u"Song Session analysis is pending."_s;
const QString verifyNote = u"Song Session media references must be verified before export."_s;
const QString structureNote = u"No song audio will be attached by Song Source preview state."_s;
const QString backupNote = u"Backup sessions are usually not the main song session."_s;

// The readiness is supportPreview on every call. A different status in a derived result, such as
// blocked, therefore comes from the analysis and not from the attachment.
SetBuilderAttachedSession attached(ReviewedSongAnalysisStatus status, std::optional<AttachedALSAnalysis> analysis = {},
    std::optional<QString> error = {})
{
    return { QUuid::createUuid(), u"/Music/Song/Song.als"_s, status, std::move(analysis), std::move(error),
        S::supportPreview };
}

// The ready and missing counts are fixed at 2 and 1, so callers pass 3 references to get figures
// that add up. One warning and one reason are enough to show the order in which the two lists are
// joined.
AttachedALSAnalysis analysisWithMedia(std::optional<AttachedALSMediaReadiness> readiness, qint64 references)
{
    AttachedALSAnalysis analysis;
    AttachedALSMediaReferencesSummary media;
    media.referenceCount = references;
    media.readiness = readiness;
    media.readyCount = 2;
    media.missingCount = 1;
    media.projectFolderStatus = u"inside"_s;
    media.warnings = { u"media warning"_s };
    media.unsupportedReasons = { u"media reason"_s };
    analysis.mediaReferencesSummary = media;
    return analysis;
}

DetectedSongSource detection(const QString& selectedPath, const QStringList& sets)
{
    DetectedSongSource source;
    source.selectedPath = selectedPath;
    source.alsFilesFound = sets;
    return source;
}

// The path serves both as input to the scan and as the expected result; kind and relativePath are
// what classification should make of it.
struct CandidateRow {
    QString path;
    Kind kind;
    QString relativePath;
};

} // namespace

// Covers three outcomes: no attachment gives no value, an attachment without a media summary gives
// the notVerified value, and one with a summary gives figures taken from it.
TEST(SetBuilderSongSessionMediaReferences, FromAttachedSession)
{
    EXPECT_FALSE(SetBuilderSongSessionMediaReferences::forAttachedSession(std::nullopt));

    const auto notVerified = SetBuilderSongSessionMediaReferences::notVerified();
    EXPECT_EQ(notVerified.status, S::needsReview);
    EXPECT_EQ(notVerified.summary, u"Media references are not verified yet."_s);
    EXPECT_EQ(notVerified.warnings, QStringList { verifyNote });
    // The count is unset and not zero, which keeps "not checked yet" distinct from "checked, none
    // found".
    EXPECT_FALSE(notVerified.referenceCount);
    EXPECT_FALSE(notVerified.projectFolderStatus);

    EXPECT_EQ(SetBuilderSongSessionMediaReferences::forAttachedSession(attached(ReviewedSongAnalysisStatus::pending)),
        notVerified);
    // An analysis without a media summary has not verified anything either.
    EXPECT_EQ(SetBuilderSongSessionMediaReferences::forAttachedSession(
                  attached(ReviewedSongAnalysisStatus::ready, AttachedALSAnalysis())),
        notVerified);

    const auto fromMedia = SetBuilderSongSessionMediaReferences::forAttachedSession(
        attached(ReviewedSongAnalysisStatus::ready, analysisWithMedia(AttachedALSMediaReadiness::blocked, 3)));
    ASSERT_TRUE(fromMedia);
    // Taken from the media readiness; the attachment itself says supportPreview.
    EXPECT_EQ(fromMedia->status, S::blocked);
    EXPECT_EQ(fromMedia->summary, u"3 found, 2 ready, 1 missing/unresolved"_s);
    // Warnings and unsupported reasons end up in one list, with the warnings first.
    EXPECT_EQ(fromMedia->warnings, (QStringList { u"media warning"_s, u"media reason"_s }));
    EXPECT_EQ(fromMedia->referenceCount, 3);
    EXPECT_EQ(fromMedia->projectFolderStatus, u"inside"_s);
}

TEST(SetBuilderSongSessionMediaReferences, CountsAndSummaryLine)
{
    AttachedALSAnalysis analysis;
    AttachedALSMediaReferencesSummary media;
    media.referenceCount = 3;
    // readyCount is left unset here, so that the fallback to the accessible count can be seen in
    // the result.
    media.accessibleCount = 2;
    media.missingCount = 1;
    media.inaccessibleCount = 1;
    analysis.mediaReferencesSummary = media;
    const auto references = SetBuilderSongSessionMediaReferences::fromAnalysis(analysis);
    ASSERT_TRUE(references);
    EXPECT_EQ(references->status, S::needsReview); // no verdict
    EXPECT_EQ(references->readyCount, 2); // the accessible count stands in
    // The last figure adds 1 missing and 1 inaccessible to get 2. The line then accounts for 4 out
    // of 3 found, so the counts are reported as given and not forced to add up.
    EXPECT_EQ(references->summary, u"3 found, 2 ready, 2 missing/unresolved"_s);
    EXPECT_FALSE(references->unresolvedCount);

    // The analysis holds its own copy of the summary, so it must be assigned again after the
    // change.
    media.referenceCount = 0;
    analysis.mediaReferencesSummary = media;
    // With zero references the short form is used, even though the accessible, missing and
    // inaccessible counts are still set.
    EXPECT_EQ(SetBuilderSongSessionMediaReferences::fromAnalysis(analysis)->summary, u"0 media references found"_s);
    // Without a media summary this returns nothing. It is forAttachedSession that turns the same
    // case into notVerified, so direct callers must handle the empty result.
    EXPECT_FALSE(SetBuilderSongSessionMediaReferences::fromAnalysis(AttachedALSAnalysis()));

    EXPECT_EQ(mediaReadinessStatus(AttachedALSMediaReadiness::ready), S::ready);
    EXPECT_EQ(mediaReadinessStatus(AttachedALSMediaReadiness::needsReview), S::needsReview);
    EXPECT_EQ(mediaReadinessStatus(AttachedALSMediaReadiness::blocked), S::blocked);
    // A missing verdict maps to needsReview, so unknown media never counts as ready.
    EXPECT_EQ(mediaReadinessStatus(std::nullopt), S::needsReview);
}

TEST(SetBuilderSongSessionMediaReferences, CamelCaseJson)
{
    const auto references
        = *SetBuilderSongSessionMediaReferences::fromAnalysis(analysisWithMedia(AttachedALSMediaReadiness::ready, 3));
    const QJsonObject json = references.toJson();
    EXPECT_TRUE(json.contains(u"referenceCount"_s));
    EXPECT_TRUE(json.contains(u"projectFolderStatus"_s));
    EXPECT_FALSE(json.contains(u"unresolvedCount"_s));
    EXPECT_EQ(cvl::test::roundTrip(references), references);

    // This record uses camelCase keys, unlike the snake_case of the song and session records. A
    // reference_count key is ignored without an error, and the count stays unset.
    const auto engineKeys = cvl::json::decode<SetBuilderSongSessionMediaReferences>(
        QByteArray(R"({"status": "ready", "summary": "s", "warnings": [], "reference_count": 4})"));
    EXPECT_FALSE(engineKeys.referenceCount);
    // The warnings key is required even when there is nothing to report.
    EXPECT_TRUE(decodingFailure<SetBuilderSongSessionMediaReferences>(R"({"status": "ready", "summary": "s"})"));
}

TEST(SetBuilderDetectedRecords, FromAnalysisAndJson)
{
    AttachedALSAnalysis analysis;
    // Three sections cover the possible names: set, unset and set but empty.
    AttachedALSSection verse;
    verse.name = u"Verse"_s;
    AttachedALSSection unnamed;
    AttachedALSSection empty;
    empty.name = u""_s;
    analysis.detectedSections = { verse, unnamed, empty };
    analysis.detectedSectionSource = u"locator"_s;
    for (const auto& [name, count] : std::vector<std::pair<QString, qint64>> {
             { u"Drums"_s, 3 }, { u"Vox"_s, 2 }, { u"Click"_s, 0 }, { u"Bass"_s, 1 } }) {
        analysis.detectedRoles[name].count = count;
    }

    const auto arrangement = SetBuilderDetectedArrangement::fromAnalysis(analysis);
    // The count includes all three sections, but the names list skips the unset one and keeps the
    // empty one. The count can therefore be larger than the number of names.
    EXPECT_EQ(arrangement, (SetBuilderDetectedArrangement { 3, u"locator"_s, { u"Verse"_s, u""_s } }));
    // Vox is left out despite its count of 2, and so is Click with a count of 0. Drums comes
    // before Bass, so the labels are not in alphabetical order.
    EXPECT_EQ(
        SetBuilderDetectedTrackGroups::fromAnalysis(analysis).labels, (QStringList { u"Drums 3"_s, u"Bass 1"_s }));
    EXPECT_EQ(SetBuilderDetectedRouting::fromAnalysis(analysis), SetBuilderDetectedRouting());

    analysis.routingSummary = AttachedALSRoutingSummary {};
    analysis.routingSummary->readable = true;
    AttachedALSExternalOutput keys;
    // Spaces and the line break around the name are trimmed before the pair is added, giving "Keys
    // 3/4".
    keys.name = u"  Keys \n"_s;
    keys.outputPair = u"3/4"_s;
    AttachedALSExternalOutput blank;
    blank.name = u"   "_s;
    blank.outputPair = u"5/6"_s;
    AttachedALSExternalOutput noPair;
    noPair.name = u"Click"_s;
    analysis.routingSummary->externalOutputs = { keys, blank, noPair };
    // An output with a blank name is labelled by its pair alone, "5/6". One without a pair gets no
    // label at all, even though it has a name.
    EXPECT_EQ(SetBuilderDetectedRouting::fromAnalysis(analysis),
        (SetBuilderDetectedRouting { true, { u"Keys 3/4"_s, u"5/6"_s } }));

    EXPECT_EQ(cvl::test::roundTrip(arrangement), arrangement);
    EXPECT_FALSE(SetBuilderDetectedArrangement {}.toJson().contains(u"section_source"_s));
    // Each of these objects lacks at least one required key. An absent section source is the
    // exception, because it is optional and not written when unset.
    EXPECT_TRUE(decodingFailure<SetBuilderDetectedArrangement>(R"({"section_count": 1})"));
    EXPECT_TRUE(decodingFailure<SetBuilderDetectedTrackGroups>("{}"));
    EXPECT_TRUE(decodingFailure<SetBuilderDetectedRouting>(R"({"labels": []})"));
}

TEST(SetBuilderSongSourceSummary, Warnings)
{
    using T = SetBuilderSongSourceType;
    using A = ReviewedSongAnalysisStatus;
    const auto notVerified = SetBuilderSongSessionMediaReferences::notVerified();

    // The note for the pending state comes first, followed by the warning carried by the media
    // references.
    EXPECT_EQ(SetBuilderSongSourceSummary::makeWarnings(
                  T::songSession, attached(A::pending), notVerified, std::nullopt, std::nullopt),
        (QStringList { pendingNote, verifyNote }));
    EXPECT_EQ(SetBuilderSongSourceSummary::makeWarnings(
                  T::stems, attached(A::failed, {}, u"Corrupt set"_s), std::nullopt, std::nullopt, std::nullopt),
        QStringList { u"Corrupt set"_s });
    // A missing error and an empty one both fall back to the generic message, so a failed analysis
    // never yields a blank warning.
    for (const std::optional<QString>& error : { std::optional<QString>(), std::optional<QString>(u""_s) }) {
        EXPECT_EQ(SetBuilderSongSourceSummary::makeWarnings(
                      T::stems, attached(A::failed, {}, error), std::nullopt, std::nullopt, std::nullopt),
            QStringList { u"Song Session analysis failed."_s });
    }

    // Every source in order, structure-only first, repeats kept.
    AttachedALSAnalysis analysis;
    analysis.safetyWarnings = { u"safety"_s };
    analysis.unsupportedReasons = { u"analysis reason"_s };
    DetectedSongSource scan;
    scan.warnings = { u"scan warning"_s };
    scan.unsupportedReasons = { u"scan reason"_s };
    SetBuilderSourceAccessState access;
    access.warnings = { u"scan warning"_s };
    access.unsupportedReasons = { u"access reason"_s };
    // The order is the note for the source type, the media references, the analysis, the scan and
    // then the access state. Within the last three, warnings come before unsupported reasons. The
    // text "scan warning" is supplied by both scan and access, and it appears twice.
    EXPECT_EQ(SetBuilderSongSourceSummary::makeWarnings(
                  T::structureOnly, attached(A::ready, analysis), notVerified, scan, access),
        (QStringList { structureNote, verifyNote, u"safety"_s, u"analysis reason"_s, u"scan warning"_s,
            u"scan reason"_s, u"scan warning"_s, u"access reason"_s }));
    EXPECT_TRUE(
        SetBuilderSongSourceSummary::makeWarnings(T::both, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
            .isEmpty());
}

TEST(SetBuilderSongSourceSummary, Json)
{
    SetBuilderSongSourceSummary minimal;
    minimal.songID = QUuid::createUuid();
    minimal.title = u"Oceans"_s;
    minimal.sourceType = SetBuilderSongSourceType::both;
    minimal.status = S::needsReview;
    QStringList keys = minimal.toJson().keys();
    keys.sort();
    // The exact key list shows that warnings are written even when empty, while unset optionals
    // leave no key behind.
    EXPECT_EQ(keys, (QStringList { u"song_id"_s, u"source_type"_s, u"status"_s, u"title"_s, u"warnings"_s }));
    EXPECT_EQ(cvl::test::roundTrip(minimal), minimal);

    // The option status and the candidates are not written, so they do not survive.
    SetBuilderSongSourceSummary rich = minimal;
    rich.selectedOptionStatus = S::blocked;
    // The list must not be empty here, or losing it in the round trip would go unnoticed.
    rich.alsCandidates = SetBuilderALSCandidate::candidates(
        detection(u"/M/S"_s, { u"/M/S/a.als"_s, u"/M/S/b.als"_s, u"/M/S/Backup/c.als"_s }));
    rich.stemDecision = SetBuilderStemDecision::matched;
    rich.stemFolderPath = u"/Stems/Oceans"_s;
    rich.songSessionMediaReferences = SetBuilderSongSessionMediaReferences::notVerified();
    rich.detectedRouting = SetBuilderDetectedRouting { false, {} };
    rich.sourceDetection = detection(u"/M/S"_s, { u"/M/S/a.als"_s });
    rich.sourceAccess = SetBuilderSourceAccessState {};
    rich.selectedSourceType = SetBuilderSongSourceType::songSession;
    rich.warnings = { u"w"_s };
    const QJsonObject json = rich.toJson();
    EXPECT_FALSE(json.contains(u"selected_option_status"_s));
    EXPECT_FALSE(json.contains(u"als_candidates"_s));
    const auto decoded = cvl::json::decode<SetBuilderSongSourceSummary>(QJsonValue(json));
    EXPECT_NE(decoded, rich);
    EXPECT_EQ(decoded.selectedOptionStatus, S::ready);
    EXPECT_TRUE(decoded.alsCandidates.empty());
    // Resetting just these two fields makes the values equal again, which shows that the other
    // fields compared did survive. A new field that is not written has to be reset here as well.
    SetBuilderSongSourceSummary expected = rich;
    expected.selectedOptionStatus = S::ready;
    expected.alsCandidates.clear();
    EXPECT_EQ(decoded, expected);

    // Null is allowed for the optional stem status and reads as unset, but it is refused for the
    // required status below.
    QJsonObject nullStemStatus = minimal.toJson();
    nullStemStatus.insert(u"stem_status"_s, QJsonValue::Null);
    EXPECT_FALSE(cvl::json::decode<SetBuilderSongSourceSummary>(QJsonValue(nullStemStatus)).stemStatus);
    QJsonObject nullStatus = minimal.toJson();
    nullStatus.insert(u"status"_s, QJsonValue::Null);
    EXPECT_TRUE(decodingFailure<SetBuilderSongSourceSummary>(cvl::json::toBytes(nullStatus)));
    QJsonObject olderType = minimal.toJson();
    // "use_both" decodes to the same value as the spelling that toJson writes, so the result
    // equals minimal.
    olderType.insert(u"source_type"_s, u"use_both"_s);
    EXPECT_EQ(cvl::json::decode<SetBuilderSongSourceSummary>(QJsonValue(olderType)), minimal);
    QJsonObject badDetection = minimal.toJson();
    // source_detection may be absent, but an incomplete one fails the whole summary and is not
    // dropped.
    badDetection.insert(u"source_detection"_s, QJsonObject { { u"selected_path"_s, u"/x"_s } });
    EXPECT_TRUE(decodingFailure<SetBuilderSongSourceSummary>(cvl::json::toBytes(badDetection)));
}

// A path ending in .als, in any case, gives the folder that holds it, and another path is taken as
// the folder itself. Trailing slashes are dropped and dot segments resolved. The name "Song.alsx"
// does not count as a set file, and a set directly under the root gives "/" instead of an empty
// string.
TEST(SetBuilderALSCandidate, BaseFolder)
{
    const std::vector<std::pair<QString, QString>> rows {
        { u"/Music/Song/Song.ALS"_s, u"/Music/Song"_s },
        { u"/Music/Song/"_s, u"/Music/Song"_s },
        { u"/Music/Song"_s, u"/Music/Song"_s },
        { u"/Music/./Other/../Song/x.als"_s, u"/Music/Song"_s },
        { u"/Music/Song.alsx"_s, u"/Music/Song.alsx"_s },
        { u"/Song.als"_s, u"/"_s },
    };
    for (const auto& [selected, base] : rows) {
        EXPECT_EQ(songSourceBaseFolder(selected), base) << selected.toStdString();
    }
}

TEST(SetBuilderALSCandidate, ClassificationAndRelativePaths)
{
    struct Case {
        QString selected;
        std::vector<CandidateRow> rows; // in display order
    };
    // In the first case the base folder is /Music/Song. Backup.als lies directly in it and is
    // main, because folder names decide and not file names. "Backups" is not an exact match, so
    // its file is unknown, while "backup" matches in any case and at any depth. A set outside the
    // base is unknown and has only its file name as relative path.
    const std::vector<Case> cases {
        { u"/Music/Song/Song.ALS"_s,
            { { u"/Music/Song/Backup.als"_s, Kind::main, u"Backup.als"_s },
                { u"/Music/Song/Song.als"_s, Kind::main, u"Song.als"_s },
                { u"/Music/Song/Backups/x.als"_s, Kind::unknown, u"Backups/x.als"_s },
                { u"/Music/Other/Song.als"_s, Kind::unknown, u"Song.als"_s },
                { u"/Music/Song/backup/Old/deep.als"_s, Kind::backup, u"backup/Old/deep.als"_s },
                { u"/Music/Song/Backup/Song old.als"_s, Kind::backup, u"Backup/Song old.als"_s } } },
        // A listed path without a leading slash: the folder holding it is named Backup.
        { u"/Music/Song"_s, { { u"Backup/x.als"_s, Kind::backup, u"x.als"_s } } },
        { u"/Music/Song/"_s, { { u"/Music/Song/a.als"_s, Kind::main, u"a.als"_s } } },
        // A library that itself lives in a folder named Backup keeps its main sessions.
        { u"/Volumes/Backup/Songs/Oceans"_s,
            { { u"/Volumes/Backup/Songs/Oceans/Oceans.als"_s, Kind::main, u"Oceans.als"_s },
                { u"/Volumes/Backup/Songs/Oceans/Live/Oceans v2.als"_s, Kind::unknown, u"Live/Oceans v2.als"_s },
                { u"/Volumes/Backup/Songs/Oceans/Backup/Oceans.als"_s, Kind::backup, u"Backup/Oceans.als"_s } } },
    };
    for (const Case& c : cases) {
        QStringList listed;
        // The input is listed in reverse, so a case with several rows passes only if candidates
        // really sorts them.
        for (auto it = c.rows.rbegin(); it != c.rows.rend(); ++it) {
            listed.append(it->path);
        }
        const auto candidates = SetBuilderALSCandidate::candidates(detection(c.selected, listed));
        // Stops the test on a wrong size, since the loop below indexes both lists.
        ASSERT_EQ(candidates.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(c.rows[i].path.toStdString());
            EXPECT_EQ(candidates[i].path, c.rows[i].path);
            EXPECT_EQ(candidates[i].kind, c.rows[i].kind);
            EXPECT_EQ(candidates[i].relativePath, c.rows[i].relativePath);
            EXPECT_EQ(candidates[i].fileName, cvl::discovery::lastPathComponent(c.rows[i].path));
            EXPECT_EQ(candidates[i].warning,
                c.rows[i].kind == Kind::backup ? std::optional<QString>(backupNote) : std::nullopt);
        }
    }
    EXPECT_TRUE(SetBuilderALSCandidate::candidates(std::nullopt).empty());
    EXPECT_TRUE(SetBuilderALSCandidate::candidates(detection(u"/M"_s, {})).empty());
}

TEST(SetBuilderALSCandidate, DisplayOrder)
{
    // When no path is given, the relative path stands in for it. Only the tie case needs paths
    // that differ while the relative paths are the same.
    const auto candidate = [](Kind kind, const QString& relative, const QString& path = {}) {
        return SetBuilderALSCandidate { path.isEmpty() ? relative : path, relative, relative, kind, std::nullopt };
    };
    std::vector<SetBuilderALSCandidate> mixed { candidate(Kind::unknown, u"b.als"_s),
        candidate(Kind::backup, u"Backup/a.als"_s), candidate(Kind::main, u"z.als"_s) };
    sortALSCandidatesByKindAndPath(mixed);
    // Kind outranks the name: z.als comes first as main, although it would be last alphabetically,
    // and the backup goes to the end.
    EXPECT_EQ(mixed[0].relativePath, u"z.als"_s);
    EXPECT_EQ(mixed[1].relativePath, u"b.als"_s);
    EXPECT_EQ(mixed[2].relativePath, u"Backup/a.als"_s);

    std::vector<SetBuilderALSCandidate> numbered { candidate(Kind::main, u"Song 10.als"_s),
        candidate(Kind::main, u"song 2.als"_s) };
    sortALSCandidatesByKindAndPath(numbered);
    // Digits compare as numbers and case is ignored, so 2 comes before 10. A plain character
    // comparison would put "Song 10.als" first.
    EXPECT_EQ(numbered[0].relativePath, u"song 2.als"_s);

    // Same kind and relative path: input order stays.
    std::vector<SetBuilderALSCandidate> tied { candidate(Kind::unknown, u"Song.als"_s, u"/B/Song.als"_s),
        candidate(Kind::unknown, u"Song.als"_s, u"/A/Song.als"_s) };
    // The sort has to be stable. The full path is not used to break the tie, so /B stays ahead of
    // /A.
    sortALSCandidatesByKindAndPath(tied);
    EXPECT_EQ(tied[0].path, u"/B/Song.als"_s);

    EXPECT_EQ(rawValue(Kind::backup), u"backup"_s);
    EXPECT_EQ(cvl::json::decode<Kind>(QJsonValue(u"main"_s)), Kind::main);
    // Kind names are matched with their case, so "Main" throws where "main" decodes.
    EXPECT_THROW((void)cvl::json::decode<Kind>(QJsonValue(u"Main"_s)), cvl::json::DecodingError);
}
