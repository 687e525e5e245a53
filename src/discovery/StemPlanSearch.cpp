#include "discovery/StemPlanSearch.h"

#include "discovery/MatchingText.h"
#include "discovery/StemCandidateFinder.h"
#include "discovery/TitleSimilarity.h"

#include "sources/SourcePath.h"

#include <QHash>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <memory>

namespace cvl::discovery {

namespace {

// A folder the walk met: its name's normalised form and the normalised base names of the audio
// files directly in it, as ids into its part's table of names (-1: normalises to nothing).
struct WalkedFolder {
    QString path;
    QString name;
    qint32 nameId = -1;
    std::vector<qint32> audioIds;
};

// What the song-by-song search would score, in its order: a folder by its name, or by its audio.
struct Event {
    bool byAudio;
    quint32 folder;
};

// One piece of the walk, filled by one thread: its folders and events in walk order and the
// distinct normalised names it met.
struct WalkPart {
    std::vector<WalkedFolder> folders;
    std::vector<Event> events;
    QStringList names;
    QHash<QString, qint32> idByRawName;
    QHash<QString, qint32> idByName;
    SkippedEntryCounts skipped;
    std::vector<qint32> globalIds; // filled when the parts are joined
};

class PartWalker {
public:
    PartWalker(WalkPart& part, const CancellationToken& token)
        : m_part(part)
        , m_token(token)
    {
    }

    quint32 addFolder(const QString& path, const QString& name)
    {
        m_part.folders.push_back({ path, name, idOf(name), {} });
        return quint32(m_part.folders.size() - 1);
    }

    void scoreName(quint32 folder) { m_part.events.push_back({ false, folder }); }

    void scoreAudio(quint32 folder, const std::vector<FolderEntry>& entries)
    {
        WalkedFolder& record = m_part.folders[folder];
        if (record.audioIds.empty()) {
            for (const FolderEntry& entry : entries) {
                if (entry.kind == FolderEntry::Kind::folder || !StemCandidateFinder::isAudioFileName(entry.name)) {
                    continue;
                }
                const QString extension = pathExtension(entry.name);
                if (const qint32 id = idOf(entry.name.left(entry.name.size() - extension.size() - 1)); id >= 0) {
                    record.audioIds.push_back(id);
                }
            }
        }
        m_part.events.push_back({ true, folder });
    }

    // The song-by-song walk of a listed folder: its audio files, then each sub-folder by name and,
    // above the depth bound, by its own walk.
    void walk(const FolderReader& reader, quint32 folder, const std::vector<FolderEntry>& entries, int depth)
    {
        scoreAudio(folder, entries);
        for (const FolderEntry& entry : entries) {
            if (entry.kind == FolderEntry::Kind::folder) {
                walkEntry(reader, folder, entry, depth);
            }
        }
    }

    // A sub-folder of `parent` (met in a walk at `depth`): by name, then by its own walk.
    void walkEntry(const FolderReader& parent, quint32 parentFolder, const FolderEntry& entry, int depth)
    {
        const quint32 folder = addFolder(childPath(m_part.folders[parentFolder].path, entry.name), entry.name);
        scoreName(folder);
        if (depth >= StemCandidateFinder::maxWalkDepth || m_token.isCancelled()) {
            return;
        }
        const FolderReader child = parent.openChild(entry, m_part.skipped);
        std::vector<FolderEntry> entries;
        if (child.readEntries(entries, m_part.skipped)) {
            walk(child, folder, entries, depth + 1);
        }
    }

private:
    qint32 idOf(const QString& rawName)
    {
        const auto known = m_part.idByRawName.constFind(rawName);
        if (known != m_part.idByRawName.constEnd()) {
            return *known;
        }
        const QString normalized = StemCandidateFinder::normalize(rawName);
        qint32 id = -1;
        if (!normalized.isEmpty()) {
            const auto existing = m_part.idByName.constFind(normalized);
            if (existing != m_part.idByName.constEnd()) {
                id = *existing;
            } else {
                id = qint32(m_part.names.size());
                m_part.names.append(normalized);
                m_part.idByName.insert(normalized, id);
            }
        }
        m_part.idByRawName.insert(rawName, id);
        return id;
    }

    WalkPart& m_part;
    const CancellationToken& m_token;
};

// The walk of every root, cut into parts that threads fill side by side: per root, one part for
// the root itself and one for each of its sub-folders with everything below it.
std::vector<std::unique_ptr<WalkPart>> walkRoots(const QStringList& roots, const CancellationToken& token)
{
    std::vector<std::unique_ptr<WalkPart>> parts;
    for (const QString& root : roots) {
        auto rootPart = std::make_unique<WalkPart>();
        PartWalker rootWalker(*rootPart, token);
        const QString path = rootFolderPath(root);
        const quint32 rootFolder = rootWalker.addFolder(path, lastPathComponent(path));
        rootWalker.scoreName(rootFolder);
        token.throwIfCancelled();
        const FolderReader reader = FolderReader::open(path, rootPart->skipped);
        std::vector<FolderEntry> entries;
        const bool listed = reader.readEntries(entries, rootPart->skipped);
        if (listed) {
            // Once for the root's own audio files, once as the first step of its walk.
            rootWalker.scoreAudio(rootFolder, entries);
            rootWalker.scoreAudio(rootFolder, entries);
        }
        const QString rootPath = rootPart->folders[rootFolder].path;
        parts.push_back(std::move(rootPart));
        if (!listed) {
            continue;
        }
        std::vector<const FolderEntry*> subFolders;
        for (const FolderEntry& entry : entries) {
            if (entry.kind == FolderEntry::Kind::folder) {
                subFolders.push_back(&entry);
            }
        }
        std::vector<std::unique_ptr<WalkPart>> subParts(subFolders.size());
        std::vector<size_t> indexes(subFolders.size());
        for (size_t i = 0; i < indexes.size(); ++i) {
            indexes[i] = i;
            subParts[i] = std::make_unique<WalkPart>();
        }
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), indexes, [&](size_t i) {
            WalkPart& part = *subParts[i];
            PartWalker walker(part, token);
            // A stand-in for the root, so that the sub-folder's path is formed from it.
            part.folders.push_back({ rootPath, QString(), -1, {} });
            walker.walkEntry(reader, 0, *subFolders[i], 0);
        });
        token.throwIfCancelled();
        for (auto& part : subParts) {
            parts.push_back(std::move(part));
        }
    }
    return parts;
}

// Every distinct normalised name of the walk, with its words and bigrams as sorted ids.
struct NameTable {
    std::vector<std::vector<qint32>> words;
    std::vector<std::vector<quint64>> bigrams;
    QHash<QString, qint32> wordIds;
    QHash<QString, quint64> wideBigramIds;

    qint32 add(const QString& name)
    {
        std::vector<qint32> nameWords;
        for (QStringView word : distinctWords(name)) {
            nameWords.push_back(wordId(word.toString()));
        }
        std::sort(nameWords.begin(), nameWords.end());
        words.push_back(std::move(nameWords));
        bigrams.push_back(bigramKeys(name));
        return qint32(words.size() - 1);
    }

    qint32 wordId(const QString& word)
    {
        const auto found = wordIds.constFind(word);
        return found != wordIds.constEnd() ? *found : *wordIds.insert(word, qint32(wordIds.size()));
    }

    std::vector<quint64> bigramKeys(const QString& text)
    {
        return keysOf(text, [this](const QString& pair) {
            auto found = wideBigramIds.constFind(pair);
            if (found == wideBigramIds.constEnd()) {
                found = wideBigramIds.insert(pair, (quint64(1) << 32) + quint64(wideBigramIds.size()));
            }
            return *found;
        });
    }

    // A title's bigrams: one that no name has gets a key of its own that matches nothing.
    std::vector<quint64> titleBigramKeys(const QString& text) const
    {
        quint64 unmatched = quint64(2) << 32;
        return keysOf(text, [this, &unmatched](const QString& pair) {
            const auto found = wideBigramIds.constFind(pair);
            return found != wideBigramIds.constEnd() ? *found : unmatched++;
        });
    }

    // Two characters of one code unit each make their own exact key; longer characters are
    // numbered through `wideKey`. Sorted, without repeats.
    template <typename WideKey>
    static std::vector<quint64> keysOf(const QString& text, WideKey wideKey)
    {
        const auto clusters = graphemeClusters(text);
        std::vector<quint64> keys;
        keys.reserve(clusters.size());
        for (size_t i = 0; i + 1 < clusters.size(); ++i) {
            const QStringView a = clusters[i];
            const QStringView b = clusters[i + 1];
            if (a.size() == 1 && b.size() == 1) {
                keys.push_back((quint64(a.front().unicode()) << 16) | b.front().unicode());
            } else {
                keys.push_back(wideKey(a.toString() + b.toString()));
            }
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }
};

qsizetype commonCount(const std::vector<quint64>& a, const std::vector<quint64>& b)
{
    qsizetype common = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++common;
            ++i;
            ++j;
        }
    }
    return common;
}

std::vector<StemCandidate> scoreTitle(const QString& title, const std::vector<std::unique_ptr<WalkPart>>& parts,
    const NameTable& table)
{
    const QString normalized = StemCandidateFinder::normalize(title);
    if (normalized.isEmpty()) {
        return {};
    }
    // The title's words, as ids of the table where it has them; a word no name has matches nothing.
    const auto titleWords = distinctWords(normalized);
    std::vector<char> titleHasWord(table.wordIds.size(), 0);
    for (QStringView word : titleWords) {
        const auto found = table.wordIds.constFind(word.toString());
        if (found != table.wordIds.constEnd()) {
            titleHasWord[size_t(*found)] = 1;
        }
    }
    const std::vector<quint64> titleBigrams = table.titleBigramKeys(normalized);

    std::vector<double> scores(table.words.size());
    for (size_t id = 0; id < scores.size(); ++id) {
        qsizetype commonWords = 0;
        for (const qint32 word : table.words[id]) {
            commonWords += titleHasWord[size_t(word)];
        }
        const SetOverlap words { qsizetype(titleWords.size()), qsizetype(table.words[id].size()), commonWords };
        const SetOverlap bigrams { qsizetype(titleBigrams.size()), qsizetype(table.bigrams[id].size()),
            commonCount(titleBigrams, table.bigrams[id]) };
        scores[id] = similarityOf(words, bigrams);
    }

    std::vector<StemCandidate> found;
    for (const auto& part : parts) {
        for (const Event& event : part->events) {
            const WalkedFolder& folder = part->folders[event.folder];
            double score = 0;
            if (event.byAudio) {
                for (const qint32 id : folder.audioIds) {
                    score = std::max(score, scores[size_t(part->globalIds[size_t(id)])]);
                }
            } else if (folder.nameId >= 0) {
                score = scores[size_t(part->globalIds[size_t(folder.nameId)])];
            }
            if (score >= StemCandidateFinder::candidateThreshold) {
                found.push_back({ QUuid::createUuid(), folder.path, folder.name, score });
            }
        }
    }
    return StemCandidateFinder::mergeCandidates(found);
}

} // namespace

std::vector<std::vector<StemCandidate>> StemPlanSearch::search(
    const QStringList& titles, const QStringList& roots, const CancellationToken& token, SkippedEntryCounts* skipped)
{
    std::vector<std::vector<StemCandidate>> results(size_t(titles.size()));
    const bool anyTitle = std::any_of(titles.begin(), titles.end(),
        [](const QString& title) { return !StemCandidateFinder::normalize(title).isEmpty(); });
    if (!anyTitle) {
        return results;
    }
    const auto parts = walkRoots(roots, token);

    NameTable table;
    QHash<QString, qint32> globalIdByName;
    for (const auto& part : parts) {
        part->globalIds.reserve(size_t(part->names.size()));
        for (const QString& name : part->names) {
            auto found = globalIdByName.constFind(name);
            if (found == globalIdByName.constEnd()) {
                found = globalIdByName.insert(name, table.add(name));
            }
            part->globalIds.push_back(*found);
        }
        if (skipped) {
            *skipped += part->skipped;
        }
    }

    std::vector<qsizetype> indexes(size_t(titles.size()));
    for (size_t i = 0; i < indexes.size(); ++i) {
        indexes[i] = qsizetype(i);
    }
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), indexes, [&](qsizetype i) {
        if (!token.isCancelled()) {
            results[size_t(i)] = scoreTitle(titles[i], parts, table);
        }
    });
    token.throwIfCancelled();
    return results;
}

} // namespace cvl::discovery
