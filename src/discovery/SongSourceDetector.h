#pragma once

// What a song folder or file chosen for the Set Builder holds. A folder is walked to a limited
// depth and a limited running count of entries, collecting its sub-folders, supported audio files
// and Ableton Live sets (folders holding Live's backups or its project information are searched
// for Live sets only); from what was collected the detector picks the likely stem folder, gives
// each stem a role, and judges which ways of using the source are possible and how ready they
// are, with the notes and reasons to show. A chosen file is judged by its extension alone.
//
// `detect` blocks while it reads the disk (listings and each entry's own directory flag, nothing
// else): run it off the interface thread, for example through `detectInBackground`. It never
// fails; what cannot be read is skipped. A cancelled token stops the walk between folders with
// `CancellationError`.

#include "discovery/FolderReader.h"

#include "sources/DetectedSongSource.h"

#include "support/async/CancellationToken.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <vector>

namespace cvl {

struct SongSourceScan;

struct SongSourceDetector {
    // One supported audio file met by the walk. `depth` is the level of the listing it was met in
    // (0 directly in the chosen folder).
    struct ScannedAudioFile {
        QString url; // the file's path
        QString parentPath; // the folder that holds it
        qint64 depth = 0;

        bool operator==(const ScannedAudioFile&) const = default;
    };

    // A stem's role and, when the name needs a person's look, why.
    struct StemRole {
        QString role;
        std::optional<QString> warning;

        bool operator==(const StemRole&) const = default;
    };

    using RoleSummaryMap = std::map<QString, DetectedSongSourceRoleSummary>;

    // The deepest level whose entries are listed: the chosen folder's own entries are level 0.
    qint64 maxSearchDepth = 4;
    // The limit on the walk's running entry count, which each sub-folder's walk continues from
    // the count its parent had reached (see `detect`).
    qint64 maxScannedEntries = 5000;

    [[nodiscard]] DetectedSongSource detect(const QString& path, const CancellationToken& token = CancellationToken(),
        discovery::SkippedEntryCounts* skipped = nullptr) const;
    // The walk of a folder (standard form), as `detect` runs it.
    [[nodiscard]] SongSourceScan scan(const QString& folder, const CancellationToken& token = CancellationToken(),
        discovery::SkippedEntryCounts* skipped = nullptr) const;
    // `detect` on `pool` (the global pool when none is given); resumes on the calling thread.
    [[nodiscard]] QCoro::Task<DetectedSongSource> detectInBackground(QString path,
        CancellationToken token = CancellationToken(), QThreadPool* pool = nullptr) const;

    // The media vocabulary's audio extensions, the engine's as the stem search's, compared lower-cased.
    [[nodiscard]] static const QSet<QString>& supportedAudioExtensions();
    // Folded in the current locale, lower-cased, "_" and "-" as spaces, white space collapsed.
    [[nodiscard]] static QString normalizedFolderName(QStringView name);

    // Stem roles and stem folders.
    [[nodiscard]] static QString normalizedStemName(QStringView baseName);
    [[nodiscard]] static StemRole classifyStemRole(const QString& baseName);
    [[nodiscard]] static bool keywordMatches(QStringView keyword, const QString& normalizedName, const QSet<QString>& words);
    [[nodiscard]] static RoleSummaryMap roleSummary(const std::vector<ScannedAudioFile>& files);
    [[nodiscard]] static const QSet<QString>& stemWords();
    [[nodiscard]] static const QSet<QString>& mediaWords();
    [[nodiscard]] static const QSet<QString>& penaltyWords();
    [[nodiscard]] static bool pathHasWordFrom(QStringView path, const QSet<QString>& words);
    [[nodiscard]] static double stemFolderScore(const QString& folderPath, const std::vector<ScannedAudioFile>& files,
        const QString& chosenFolder);
    [[nodiscard]] static std::optional<QString> likelyStemFolder(const QString& chosenFolder,
        const std::vector<ScannedAudioFile>& files);

    // The judgement of what a walk collected.
    [[nodiscard]] static QStringList mediaFolderCandidates(const QStringList& folders);
    [[nodiscard]] static bool looksLikeProjectFolder(const QStringList& folders, const QStringList& liveSets,
        const QStringList& mediaFolderCandidates);
    [[nodiscard]] static std::vector<DetectedSongSourceCandidate> sourceCandidates(const QStringList& folders,
        const std::vector<ScannedAudioFile>& audioFiles, const QStringList& liveSets,
        const QStringList& mediaFolderCandidates);
    [[nodiscard]] static SetBuilderSongSourceType recommendedSourceType(
        const std::vector<DetectedSongSourceCandidate>& candidates, qint64 audioFileCount);
    // The user's home folder itself, or a folder named Desktop or Downloads.
    [[nodiscard]] static bool isTooBroad(const QString& chosenFolder, const QString& homeFolder);
    [[nodiscard]] static DetectedSongSourceOptionReadiness optionReadiness(
        const std::vector<DetectedSongSourceCandidate>& candidates, const QString& chosenFolder,
        qint64 audioFileCount, const std::optional<QString>& stemFolderPath, const RoleSummaryMap& roleSummary,
        bool tooBroad);
    [[nodiscard]] static SetBuilderReadinessStatus overallReadiness(
        const std::vector<DetectedSongSourceCandidate>& candidates, SetBuilderSongSourceType recommended,
        const DetectedSongSourceOptionReadiness& readiness);
    [[nodiscard]] static QStringList makeWarnings(const QString& chosenFolder,
        const std::vector<ScannedAudioFile>& audioFiles, const QStringList& liveSets, bool hitEntryLimit,
        const std::vector<DetectedSongSourceCandidate>& candidates, const std::optional<QString>& stemFolderPath,
        const RoleSummaryMap& roleSummary, const QString& homeFolder);
    [[nodiscard]] static QStringList makeUnsupportedReasons(const std::vector<DetectedSongSourceCandidate>& candidates,
        qint64 audioFileCount, qint64 liveSetCount);
    [[nodiscard]] static QStringList liveSetsDirectlyIn(const QStringList& liveSets, const QString& chosenFolder);
    [[nodiscard]] static std::optional<QString> likelyMainLiveSet(const QStringList& liveSets,
        const QString& chosenFolder);
    [[nodiscard]] static bool liveSetPrecedes(const QString& a, const QString& b);
};

// What one walk collected, in the order met.
struct SongSourceScan {
    QStringList folders;
    std::vector<SongSourceDetector::ScannedAudioFile> scannedAudioFiles;
    QStringList liveSets;
    bool hitEntryLimit = false;
};

} // namespace cvl
