// The song source detector's walk and the assembly of its result.

#include "discovery/SongSourceDetector.h"

#include "discovery/MatchingText.h"
#include "discovery/StemCandidateFinder.h"

#include "media/AudioFiles.h"
#include "sources/SourcePath.h"

#include "support/async/RunDetached.h"

#include <QDir>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl {

using discovery::FolderEntry;
using discovery::FolderReader;
using discovery::childPath;
using Candidate = DetectedSongSourceCandidate;
using Status = SetBuilderReadinessStatus;

namespace {

const QString unclearNameNote = u"If a name is unclear, Corvalune will ask you to review it."_s;

bool isLiveSetName(QStringView name)
{
    return discovery::pathExtension(name).toLower() == u"als";
}

bool isSupportedAudioName(QStringView name)
{
    return media::isAudioExtension(discovery::pathExtension(name));
}

// Folders that hold Live's backups or its own project information, and folders whose name is
// empty once normalised, are searched for Live sets only.
bool isSearchedForLiveSetsOnly(QStringView name)
{
    const QString normalized = SongSourceDetector::normalizedFolderName(name);
    return normalized.isEmpty() || normalized.startsWith(u'.') || normalized == u"backup"
        || normalized == u"ableton project info";
}

class SourceWalk {
public:
    SourceWalk(const SongSourceDetector& limits, const CancellationToken& token)
        : m_limits(limits)
        , m_token(token)
    {
    }

    // The walk at `path`: `parent` and `entry` say how to open it (none for the chosen folder).
    void scanFolder(const FolderReader* parent, const FolderEntry* entry, const QString& path, qint64 depth, qint64 count)
    {
        if (depth > m_limits.maxSearchDepth || scan.hitEntryLimit) {
            return;
        }
        std::vector<FolderEntry> entries;
        const FolderReader reader = open(parent, entry, path, entries);
        if (!reader.isOpen()) {
            return;
        }
        for (const FolderEntry& child : entries) {
            ++count;
            if (count > m_limits.maxScannedEntries) {
                scan.hitEntryLimit = true;
                return;
            }
            const QString sub = childPath(path, child.name);
            if (child.kind == FolderEntry::Kind::folder) {
                scan.folders.append(sub);
                if (isSearchedForLiveSetsOnly(child.name)) {
                    collectLiveSets(reader, child, sub, depth + 1);
                } else {
                    scanFolder(&reader, &child, sub, depth + 1, count);
                }
            } else if (isLiveSetName(child.name)) {
                scan.liveSets.append(sub);
            } else if (isSupportedAudioName(child.name)) {
                scan.scannedAudioFiles.push_back({ sub, path, depth });
            }
        }
    }

    SongSourceScan scan;
    discovery::SkippedEntryCounts skipped;

private:
    void collectLiveSets(const FolderReader& parent, const FolderEntry& entry, const QString& path, qint64 depth)
    {
        if (depth > m_limits.maxSearchDepth || scan.hitEntryLimit) {
            return;
        }
        std::vector<FolderEntry> entries;
        const FolderReader reader = open(&parent, &entry, path, entries);
        if (!reader.isOpen()) {
            return;
        }
        for (const FolderEntry& child : entries) {
            if (child.kind == FolderEntry::Kind::folder) {
                collectLiveSets(reader, child, childPath(path, child.name), depth + 1);
            } else if (isLiveSetName(child.name)) {
                scan.liveSets.append(childPath(path, child.name));
            }
        }
    }

    // An open reader with the folder's entries read, or a closed one when it cannot be listed.
    FolderReader open(const FolderReader* parent, const FolderEntry* entry, const QString& path,
        std::vector<FolderEntry>& entries)
    {
        m_token.throwIfCancelled();
        FolderReader reader = parent ? parent->openChild(*entry, skipped) : FolderReader::open(path, skipped);
        if (!reader.readEntries(entries, skipped)) {
            return FolderReader();
        }
        return reader;
    }

    const SongSourceDetector& m_limits;
    const CancellationToken& m_token;
};

DetectedSongSource missingPathResult(const QString& path)
{
    DetectedSongSource result;
    result.selectedPath = path;
    result.sourceCandidates = { Candidate::unknownSource };
    result.recommendedSourceType = SetBuilderSongSourceType::structureOnly;
    result.optionReadiness = { Status::blocked, Status::blocked, Status::blocked, Status::needsReview };
    result.readiness = Status::blocked;
    result.warnings = { unclearNameNote };
    result.unsupportedReasons = { u"Selected path does not exist."_s };
    return result;
}

DetectedSongSource chosenFileResult(const QString& path)
{
    DetectedSongSource result;
    result.selectedPath = path;
    const QString name = discovery::lastPathComponent(path);
    if (isLiveSetName(name)) {
        result.sourceCandidates = { Candidate::abletonSongSession };
        result.recommendedSourceType = SetBuilderSongSourceType::songSession;
        result.alsFilesFound = { path };
        result.likelyMainALS = path;
        result.optionReadiness = { Status::blocked, Status::needsReview, Status::blocked, Status::needsReview };
        result.readiness = Status::needsReview;
        result.warnings = { u"This looks like an Ableton project. You can use it as a Song Session."_s,
            u"Song Session media references must be verified before export."_s };
        result.unsupportedReasons = { u"No stem folder selected for Generate using stems."_s };
    } else if (isSupportedAudioName(name)) {
        const QString folder = discovery::parentPath(path);
        result.sourceCandidates = { Candidate::stemFolder };
        result.recommendedSourceType = SetBuilderSongSourceType::stems;
        result.audioFilesFoundCount = 1;
        result.likelyStemFolderPath = folder;
        result.roleSummary = SongSourceDetector::roleSummary({ { path, folder, 0 } });
        result.optionReadiness = { Status::needsReview, Status::blocked, Status::blocked, Status::needsReview };
        result.readiness = Status::needsReview;
        result.warnings
            = { u"Corvalune found stems inside this folder."_s, u"Files can stay in their original folders."_s };
        result.unsupportedReasons = { u"Choose a song folder instead of a single audio file for better matching."_s };
    } else {
        result.sourceCandidates = { Candidate::unknownSource };
        result.recommendedSourceType = SetBuilderSongSourceType::structureOnly;
        result.optionReadiness = { Status::blocked, Status::blocked, Status::blocked, Status::needsReview };
        result.readiness = Status::blocked;
        result.warnings = { unclearNameNote };
        result.unsupportedReasons = { u"Selected file is not a supported audio file or Ableton song session."_s };
    }
    return result;
}

DetectedSongSource folderResult(const QString& chosen, const SongSourceScan& scan)
{
    DetectedSongSource result;
    result.selectedPath = chosen;
    const auto& audio = scan.scannedAudioFiles;
    result.mediaFolderCandidates = SongSourceDetector::mediaFolderCandidates(scan.folders);
    result.likelyStemFolderPath = SongSourceDetector::likelyStemFolder(chosen, audio);

    std::vector<SongSourceDetector::ScannedAudioFile> classified;
    if (result.likelyStemFolderPath) {
        for (const auto& file : audio) {
            if (file.parentPath == *result.likelyStemFolderPath) {
                classified.push_back(file);
            }
        }
    }
    result.roleSummary = SongSourceDetector::roleSummary(classified.empty() ? audio : classified);

    const qint64 audioCount = qint64(audio.size());
    const QString home = discovery::standardizedPath(QDir::homePath());
    result.sourceCandidates
        = SongSourceDetector::sourceCandidates(scan.folders, audio, scan.liveSets, result.mediaFolderCandidates);
    result.recommendedSourceType = SongSourceDetector::recommendedSourceType(result.sourceCandidates, audioCount);
    result.optionReadiness = SongSourceDetector::optionReadiness(result.sourceCandidates, chosen, audioCount,
        result.likelyStemFolderPath, result.roleSummary, SongSourceDetector::isTooBroad(chosen, home));
    result.readiness = SongSourceDetector::overallReadiness(
        result.sourceCandidates, result.recommendedSourceType, result.optionReadiness);
    result.warnings = SongSourceDetector::makeWarnings(chosen, audio, scan.liveSets, scan.hitEntryLimit,
        result.sourceCandidates, result.likelyStemFolderPath, result.roleSummary, home);
    result.unsupportedReasons = SongSourceDetector::makeUnsupportedReasons(
        result.sourceCandidates, audioCount, qint64(scan.liveSets.size()));

    result.audioFilesFoundCount = audioCount;
    result.alsFilesFound = scan.liveSets;
    std::sort(result.alsFilesFound.begin(), result.alsFilesFound.end(), discovery::codePointLess);
    result.likelyMainALS = SongSourceDetector::likelyMainLiveSet(scan.liveSets, chosen);
    return result;
}

} // namespace

const QSet<QString>& SongSourceDetector::supportedAudioExtensions()
{
    return StemCandidateFinder::audioExtensions();
}

QString SongSourceDetector::normalizedFolderName(QStringView name)
{
    QString folded = discovery::foldForMatching(name);
    folded.replace(u'_', u' ');
    folded.replace(u'-', u' ');
    return discovery::collapseWhiteSpace(folded);
}

DetectedSongSource SongSourceDetector::detect(
    const QString& path, const CancellationToken& token, discovery::SkippedEntryCounts* skipped) const
{
    const QString absolute = path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path;
    const QString chosen = discovery::standardizedPath(absolute);
    struct stat info {};
    if (::stat(chosen.toUtf8().constData(), &info) != 0) {
        return missingPathResult(chosen);
    }
    if (!S_ISDIR(info.st_mode)) {
        return chosenFileResult(chosen);
    }
    return folderResult(chosen, scan(chosen, token, skipped));
}

SongSourceScan SongSourceDetector::scan(
    const QString& folder, const CancellationToken& token, discovery::SkippedEntryCounts* skipped) const
{
    SourceWalk walk(*this, token);
    walk.scanFolder(nullptr, nullptr, folder, 0, 0);
    if (skipped) {
        *skipped += walk.skipped;
    }
    return std::move(walk.scan);
}

QCoro::Task<DetectedSongSource> SongSourceDetector::detectInBackground(
    QString path, CancellationToken token, QThreadPool* pool) const
{
    auto job = [detector = *this, path = std::move(path), token] { return detector.detect(path, token); };
    co_return co_await runDetached(pool ? pool : QThreadPool::globalInstance(), std::move(job));
}

} // namespace cvl
