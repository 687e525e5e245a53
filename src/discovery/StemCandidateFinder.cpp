#include "discovery/StemCandidateFinder.h"

#include "discovery/StemPlanSearch.h"

#include "media/AudioFiles.h"
#include "sources/SourcePath.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <string_view>

using namespace Qt::Literals::StringLiterals;

namespace cvl {

using discovery::FolderEntry;
using discovery::FolderReader;
using discovery::childPath;
using discovery::rootFolderPath;

namespace {

class CandidateWalk {
public:
    CandidateWalk(QString title, const CancellationToken& token)
        : m_title(std::move(title))
        , m_token(token)
    {
    }

    void searchRoot(const QString& root)
    {
        const QString path = rootFolderPath(root);
        const QString name = discovery::lastPathComponent(path);
        // The root's own name counts even when the root cannot be listed.
        scoreFolderName(path, name);
        m_token.throwIfCancelled();
        const FolderReader reader = FolderReader::open(path, m_skipped);
        std::vector<FolderEntry> entries;
        if (!reader.readEntries(entries, m_skipped)) {
            return;
        }
        scoreAudioFiles(path, name, entries);
        walk(reader, path, name, entries, 0);
    }

    StemCandidateFinder::Search finish() &&
    {
        return { StemCandidateFinder::mergeCandidates(m_found), m_skipped };
    }

private:
    void scoreFolderName(const QString& path, const QString& name)
    {
        const QString normalized = StemCandidateFinder::normalize(name);
        if (normalized.isEmpty()) {
            return;
        }
        const double score = StemCandidateFinder::similarity(m_title, normalized);
        if (score >= StemCandidateFinder::candidateThreshold) {
            m_found.push_back({ QUuid::createUuid(), path, name, score });
        }
    }

    void scoreAudioFiles(const QString& path, const QString& name, const std::vector<FolderEntry>& entries)
    {
        double best = 0;
        for (const FolderEntry& entry : entries) {
            // An entry whose flag could not be read is taken for a file.
            if (entry.kind == FolderEntry::Kind::folder) {
                continue;
            }
            const QStringView base = StemCandidateFinder::audioBaseName(entry.name);
            if (base.isNull()) {
                continue;
            }
            const QString normalized = StemCandidateFinder::normalize(base.toString());
            if (!normalized.isEmpty()) {
                best = std::max(best, StemCandidateFinder::similarity(m_title, normalized));
            }
        }
        if (best >= StemCandidateFinder::candidateThreshold) {
            m_found.push_back({ QUuid::createUuid(), path, name, best });
        }
    }

    // The folder's listing is read once and serves both its audio files and its sub-folders.
    void walk(const FolderReader& reader, const QString& path, const QString& name,
        const std::vector<FolderEntry>& entries, int depth)
    {
        scoreAudioFiles(path, name, entries);
        for (const FolderEntry& entry : entries) {
            if (entry.kind != FolderEntry::Kind::folder) {
                continue;
            }
            const QString sub = childPath(path, entry.name);
            scoreFolderName(sub, entry.name);
            if (depth >= StemCandidateFinder::maxWalkDepth) {
                continue;
            }
            m_token.throwIfCancelled();
            const FolderReader child = reader.openChild(entry, m_skipped);
            std::vector<FolderEntry> childEntries;
            if (child.readEntries(childEntries, m_skipped)) {
                walk(child, sub, entry.name, childEntries, depth + 1);
            }
        }
    }

    QString m_title;
    const CancellationToken& m_token;
    std::vector<StemCandidate> m_found;
    discovery::SkippedEntryCounts m_skipped;
};

} // namespace

const QSet<QString>& StemCandidateFinder::audioExtensions()
{
    static const QSet<QString> extensions = [] {
        QSet<QString> all;
        for (const std::string_view extension : media::audioExtensions) {
            all.insert(QString::fromLatin1(extension));
        }
        return all;
    }();
    return extensions;
}

QStringView StemCandidateFinder::audioBaseName(QStringView fileName)
{
    // Entry names carry no slash; a leading dot makes a hidden name, not an extension.
    return media::audioBaseName(fileName);
}

bool StemCandidateFinder::isAudioFileName(QStringView fileName)
{
    return !audioBaseName(fileName).isNull();
}

StemCandidateFinder::Search StemCandidateFinder::search(
    const QString& title, const QStringList& roots, const CancellationToken& token)
{
    QString normalizedTitle = normalize(title);
    if (normalizedTitle.isEmpty()) {
        return {};
    }
    CandidateWalk walk(std::move(normalizedTitle), token);
    for (const QString& root : roots) {
        walk.searchRoot(root);
    }
    return std::move(walk).finish();
}

std::vector<StemCandidate> StemCandidateFinder::mergeCandidates(const std::vector<StemCandidate>& found)
{
    std::vector<StemCandidate> kept;
    QHash<QString, size_t> indexByFolder;
    for (const StemCandidate& candidate : found) {
        const QString key = discovery::standardizedPath(candidate.path);
        const auto existing = indexByFolder.constFind(key);
        if (existing == indexByFolder.constEnd()) {
            indexByFolder.insert(key, kept.size());
            kept.push_back(candidate);
        } else if (kept[*existing].score < candidate.score) {
            kept[*existing] = candidate;
        }
    }
    // Stable, so that equal scores keep the order in which they were found.
    std::stable_sort(kept.begin(), kept.end(),
        [](const StemCandidate& a, const StemCandidate& b) { return a.score > b.score; });
    return kept;
}

QCoro::Task<StemCandidateFinder::Search> StemCandidateFinder::findCounted(
    QString title, QStringList roots, CancellationToken token)
{
    auto job = [title = std::move(title), roots = std::move(roots), token] { return search(title, roots, token); };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<std::vector<StemCandidate>> StemCandidateFinder::find(
    QString title, QStringList roots, CancellationToken token)
{
    Search result = co_await findCounted(std::move(title), std::move(roots), std::move(token));
    co_return std::move(result.candidates);
}

QCoro::Task<std::vector<std::vector<StemCandidate>>> StemCandidateFinder::findForPlan(
    QStringList titles, QStringList roots, CancellationToken token)
{
    auto job = [titles = std::move(titles), roots = std::move(roots), token] {
        return discovery::StemPlanSearch::search(titles, roots, token);
    };
    co_return co_await m_executor.run(std::move(job));
}

} // namespace cvl
