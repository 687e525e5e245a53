#include "discovery/StemPlanSearch.h"

#include "discovery/MatchingText.h"
#include "discovery/StemCandidateFinder.h"
#include "discovery/TitleSimilarity.h"

#include "sources/SourcePath.h"

#include <QHash>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace cvl::discovery {

namespace {

// A folder the walk met: its name and the base names of the audio files directly in it, as ids
// into its part's table of normalised names (-1: normalises to nothing), and where its events
// stand in the part's list.
struct WalkedFolder {
    QString path;
    QString name;
    qint32 nameId = -1;
    std::vector<qint32> audioIds;
    qint32 nameEvent = -1;
    // A root's audio files are scored twice: once for the root, once as the first step of its walk.
    std::array<qint32, 2> audioEvents { -1, -1 };
};

// What the song-by-song search would score, in its order: a folder by its name, or by its audio.
struct Event {
    bool byAudio;
    quint32 folder;
};

// One piece of the walk, filled by one thread: its folders and events in walk order and the
// distinct normalised names it met, with their hashes so that the join need not hash them again.
struct WalkPart {
    std::vector<WalkedFolder> folders;
    std::vector<Event> events;
    std::vector<QString> names;
    std::vector<size_t> nameHashes;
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

    void scoreName(quint32 folder)
    {
        m_part.folders[folder].nameEvent = qint32(m_part.events.size());
        m_part.events.push_back({ false, folder });
    }

    void scoreAudio(quint32 folder, const std::vector<FolderEntry>& entries)
    {
        WalkedFolder& record = m_part.folders[folder];
        const bool again = record.audioEvents[0] >= 0;
        if (!again) {
            for (const FolderEntry& entry : entries) {
                if (entry.kind == FolderEntry::Kind::folder) {
                    continue;
                }
                const QStringView base = StemCandidateFinder::audioBaseName(entry.name);
                if (base.isNull()) {
                    continue;
                }
                if (const qint32 id = idOf(base.toString()); id >= 0) {
                    record.audioIds.push_back(id);
                }
            }
        }
        record.audioEvents[again ? 1 : 0] = qint32(m_part.events.size());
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
                m_part.names.push_back(normalized);
                m_part.nameHashes.push_back(qHash(normalized));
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

std::vector<size_t> iota(size_t count)
{
    std::vector<size_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = i;
    }
    return values;
}

size_t threadCount()
{
    return size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
}

// Every distinct normalised name of the walk, numbered across parts. The parts' names are dealt
// into shards by hash, and each shard is numbered by a thread of its own.
std::vector<QString> joinNames(const std::vector<std::unique_ptr<WalkPart>>& parts)
{
    const size_t shardCount = threadCount() * 4;
    struct Shard {
        QHash<QString, qint32> ids;
        std::vector<QString> names;
    };
    std::vector<Shard> shards(shardCount);
    for (const auto& part : parts) {
        part->globalIds.assign(part->names.size(), -1);
    }
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(shardCount), [&](size_t s) {
        Shard& shard = shards[s];
        for (const auto& part : parts) {
            for (size_t i = 0; i < part->names.size(); ++i) {
                if (part->nameHashes[i] % shardCount != s) {
                    continue;
                }
                auto found = shard.ids.constFind(part->names[i]);
                if (found == shard.ids.constEnd()) {
                    found = shard.ids.insert(part->names[i], qint32(shard.names.size()));
                    shard.names.push_back(part->names[i]);
                }
                part->globalIds[i] = *found;
            }
        }
    });
    std::vector<qint32> offsets(shardCount + 1, 0);
    for (size_t s = 0; s < shardCount; ++s) {
        offsets[s + 1] = offsets[s] + qint32(shards[s].names.size());
    }
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(parts.size()), [&](size_t p) {
        WalkPart& part = *parts[p];
        for (size_t i = 0; i < part.names.size(); ++i) {
            part.globalIds[i] += offsets[part.nameHashes[i] % shardCount];
        }
    });
    std::vector<QString> names(size_t(offsets.back()));
    for (size_t s = 0; s < shardCount; ++s) {
        std::move(shards[s].names.begin(), shards[s].names.end(), names.begin() + offsets[s]);
    }
    return names;
}

// A key and the name that has it, sorted by key: the names that share a bigram or a word with a
// title are found by looking the title's keys up, not by comparing the title with every name.
struct Posting {
    quint64 key;
    qint32 name;
    bool operator<(const Posting& other) const { return key != other.key ? key < other.key : name < other.name; }
};

// The bigrams of a normalised string whose two characters are one code unit each, as exact keys
// below 2^32; `count` is the number of distinct bigrams, longer ones included, and `wide` tells
// whether there are longer ones (a name with such is compared as text instead).
std::vector<quint64> narrowBigrams(QStringView text, qsizetype& count, bool& wide)
{
    const auto clusters = graphemeClusters(text);
    std::vector<quint64> keys;
    keys.reserve(clusters.size());
    std::vector<QString> wideBigrams;
    for (size_t i = 0; i + 1 < clusters.size(); ++i) {
        const QStringView a = clusters[i];
        const QStringView b = clusters[i + 1];
        if (a.size() == 1 && b.size() == 1) {
            keys.push_back((quint64(a.front().unicode()) << 16) | b.front().unicode());
        } else {
            wideBigrams.push_back(a.toString() + b.toString());
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::sort(wideBigrams.begin(), wideBigrams.end());
    const auto wideCount = std::unique(wideBigrams.begin(), wideBigrams.end()) - wideBigrams.begin();
    count = qsizetype(keys.size()) + qsizetype(wideCount);
    wide = wideCount > 0;
    return keys;
}

// Word keys have the top bit set, apart from the bigram keys, which are below 2^32.
constexpr quint64 wordKeyBit = quint64(1) << 63;

// The names with their words and bigram counts, and the postings that find them.
struct NameIndex {
    std::vector<QString> names;
    std::vector<std::vector<QStringView>> words; // distinct, viewing into `names`
    // Every distinct word of the names, numbered: a word's key is its number.
    std::unordered_map<std::u16string_view, qint32> wordIds;
    std::vector<std::vector<quint32>> bigrams; // the exact keys, sorted
    std::vector<qsizetype> bigramCounts;
    std::vector<qint32> wideNames; // ascending
    // Postings in chunks that threads fill and sort side by side; a lookup visits every chunk.
    std::vector<std::vector<Posting>> chunks;

    explicit NameIndex(std::vector<QString> joined)
        : names(std::move(joined))
        , words(names.size())
        , bigrams(names.size())
        , bigramCounts(names.size())
    {
        const size_t chunkSize = std::max<size_t>(1024, (names.size() + threadCount() * 2 - 1) / (threadCount() * 2));
        const size_t chunkCount = (names.size() + chunkSize - 1) / chunkSize;
        chunks.resize(chunkCount);
        std::vector<std::vector<qint32>> wideByChunk(chunkCount);
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(chunkCount), [&](size_t c) {
            std::vector<Posting>& postings = chunks[c];
            const size_t end = std::min(names.size(), (c + 1) * chunkSize);
            for (size_t id = c * chunkSize; id < end; ++id) {
                words[id] = distinctWords(names[id]);
                bool wide = false;
                for (const quint64 key : narrowBigrams(names[id], bigramCounts[id], wide)) {
                    postings.push_back({ key, qint32(id) });
                    bigrams[id].push_back(quint32(key));
                }
                if (wide) {
                    wideByChunk[c].push_back(qint32(id));
                }
            }
        });
        for (size_t id = 0; id < names.size(); ++id) {
            for (QStringView word : words[id]) {
                wordIds.try_emplace(view(word), qint32(wordIds.size()));
            }
        }
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(chunkCount), [&](size_t c) {
            std::vector<Posting>& postings = chunks[c];
            const size_t end = std::min(names.size(), (c + 1) * chunkSize);
            for (size_t id = c * chunkSize; id < end; ++id) {
                for (QStringView word : words[id]) {
                    postings.push_back({ wordKeyBit | quint64(wordIds.at(view(word))), qint32(id) });
                }
            }
            std::sort(postings.begin(), postings.end());
        });
        for (const auto& wide : wideByChunk) {
            wideNames.insert(wideNames.end(), wide.begin(), wide.end());
        }
    }

    static std::u16string_view view(QStringView word) { return { word.utf16(), size_t(word.size()) }; }

    // The key of a title's word; none when no name has the word.
    [[nodiscard]] std::optional<quint64> wordKey(QStringView word) const
    {
        const auto found = wordIds.find(view(word));
        return found == wordIds.end() ? std::nullopt : std::optional(wordKeyBit | quint64(found->second));
    }

    // How many names have `key`.
    [[nodiscard]] size_t frequency(quint64 key) const
    {
        size_t count = 0;
        for (const auto& postings : chunks) {
            const auto first = std::lower_bound(postings.begin(), postings.end(), Posting { key, 0 });
            const auto last = std::lower_bound(first, postings.end(), Posting { key + 1, 0 });
            count += size_t(last - first);
        }
        return count;
    }

    template <typename Visit> void visit(quint64 key, Visit visit) const
    {
        for (const auto& postings : chunks) {
            auto at = std::lower_bound(postings.begin(), postings.end(), Posting { key, 0 });
            for (; at != postings.end() && at->key == key; ++at) {
                visit(at->name);
            }
        }
    }
};

// Where each name is used: the folders named by it and the folders holding an audio file of it.
struct NameUses {
    struct Use {
        quint32 part;
        quint32 folder;
    };
    std::vector<qint32> starts;
    std::vector<Use> uses;

    NameUses(const std::vector<std::unique_ptr<WalkPart>>& parts, size_t nameCount)
        : starts(nameCount + 1, 0)
    {
        const auto eachUse = [&parts](auto&& use) {
            for (size_t p = 0; p < parts.size(); ++p) {
                const WalkPart& part = *parts[p];
                for (size_t f = 0; f < part.folders.size(); ++f) {
                    const WalkedFolder& folder = part.folders[f];
                    if (folder.nameId >= 0 && folder.nameEvent >= 0) {
                        use(part.globalIds[size_t(folder.nameId)], p, f);
                    }
                    for (const qint32 id : folder.audioIds) {
                        use(part.globalIds[size_t(id)], p, f);
                    }
                }
            }
        };
        eachUse([this](qint32 name, size_t, size_t) { ++starts[size_t(name) + 1]; });
        for (size_t i = 1; i < starts.size(); ++i) {
            starts[i] += starts[i - 1];
        }
        uses.resize(size_t(starts.back()));
        std::vector<qint32> next(starts.begin(), starts.end() - 1);
        eachUse([this, &next](qint32 name, size_t p, size_t f) {
            uses[size_t(next[size_t(name)]++)] = { quint32(p), quint32(f) };
        });
    }
};

// Per-thread scratch sized to the names, left zeroed between titles.
struct Scratch {
    std::vector<char> touched;
    std::vector<quint16> commonWords;
    std::vector<quint16> lookedBigrams;
    std::vector<double> scores;

    void fit(size_t count)
    {
        if (scores.size() < count) {
            touched.assign(count, 0);
            commonWords.assign(count, 0);
            lookedBigrams.assign(count, 0);
            scores.assign(count, 0.0);
        }
    }
};

// How many keys two sorted lists without repeats share.
qsizetype commonCount(const std::vector<quint64>& a, const std::vector<quint32>& b)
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

// New random identifiers for all candidates at once: one read of the system's random source
// instead of one per candidate.
void assignIdentifiers(std::vector<StemCandidate>& candidates)
{
    if (candidates.empty()) {
        return;
    }
    std::vector<quint32> random(candidates.size() * 4);
    QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::array<quint8, 16> bytes {};
        std::memcpy(bytes.data(), random.data() + i * 4, bytes.size());
        bytes[6] = quint8((bytes[6] & 0x0f) | 0x40); // version 4: random
        bytes[8] = quint8((bytes[8] & 0x3f) | 0x80); // the standard variant
        candidates[i].id = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), 16));
    }
}

std::vector<StemCandidate> scoreTitle(const QString& title, const std::vector<std::unique_ptr<WalkPart>>& parts,
    const NameIndex& index, const NameUses& nameUses)
{
    const QString normalized = StemCandidateFinder::normalize(title);
    if (normalized.isEmpty()) {
        return {};
    }
    thread_local Scratch scratch;
    scratch.fit(index.names.size());
    const auto titleWords = distinctWords(normalized);
    std::vector<quint64> titleWordKeys;
    for (QStringView word : titleWords) {
        if (const auto key = index.wordKey(word)) {
            titleWordKeys.push_back(*key);
        }
    }
    qsizetype titleBigramCount = 0;
    bool titleWide = false;
    const std::vector<quint64> titleBigrams = narrowBigrams(normalized, titleBigramCount, titleWide);

    // A name below the threshold is never a candidate, so only names that may reach it are scored:
    // those sharing a word with the title (Jaccard and the floors need one), those with longer
    // characters (compared as text), and those whose bigrams could give a Dice of 0.5. That needs
    // 4c >= a + b common bigrams (a, b the two counts), so at least ceil(a / 4) of the title's;
    // a name sharing that many shares one of the title's bigrams left when the ceil(a / 4) - 1
    // commonest are set aside, and only the others are looked up.
    std::vector<std::pair<size_t, quint64>> byFrequency;
    for (const quint64 key : titleBigrams) {
        byFrequency.emplace_back(index.frequency(key), key);
    }
    std::sort(byFrequency.begin(), byFrequency.end());
    const size_t setAside = size_t(std::max<qsizetype>(0, (titleBigramCount + 3) / 4 - 1));
    const size_t looked = byFrequency.size() > setAside ? byFrequency.size() - setAside : 0;
    std::vector<qint32> touched;
    const auto touch = [&](qint32 name) {
        if (!scratch.touched[size_t(name)]) {
            scratch.touched[size_t(name)] = 1;
            touched.push_back(name);
        }
    };
    // The title's words are distinct and so are a name's: the postings met count the common ones.
    for (const quint64 key : titleWordKeys) {
        index.visit(key, [&](qint32 name) {
            ++scratch.commonWords[size_t(name)];
            touch(name);
        });
    }
    for (size_t i = 0; i < looked; ++i) {
        index.visit(byFrequency[i].second, [&](qint32 name) {
            ++scratch.lookedBigrams[size_t(name)];
            touch(name);
        });
    }
    for (const qint32 name : index.wideNames) {
        touch(name);
    }

    std::vector<qint32> matched;
    for (const qint32 name : touched) {
        const size_t id = size_t(name);
        double score = 0;
        if (std::binary_search(index.wideNames.begin(), index.wideNames.end(), name)) {
            score = StemCandidateFinder::similarity(normalized, index.names[id]);
        } else {
            const SetOverlap words { qsizetype(titleWords.size()), qsizetype(index.words[id].size()),
                scratch.commonWords[id] };
            // The bigrams set aside add at most their number to those looked up. When even that
            // leaves the Dice below 0.5, it changes neither whether the name reaches the threshold
            // nor its score there (the better of Dice and Jaccard, or a floor above both): its
            // overlap is not counted.
            const qsizetype atMost = qsizetype(scratch.lookedBigrams[id]) + qsizetype(setAside);
            const bool diceCounts = 4 * atMost >= titleBigramCount + index.bigramCounts[id];
            const SetOverlap bigrams { titleBigramCount, index.bigramCounts[id],
                diceCounts ? commonCount(titleBigrams, index.bigrams[id]) : 0 };
            score = similarityOf(words, bigrams);
        }
        if (score >= StemCandidateFinder::candidateThreshold) {
            scratch.scores[id] = score;
            matched.push_back(name);
        }
    }

    // The folders that use a matched name, and those of their events that reach the threshold,
    // put back in the walk's order so that the merge keeps the same one among equal scores.
    struct Hit {
        quint32 part;
        qint32 event;
        double score;
    };
    std::vector<Hit> hits;
    const auto scoreOf = [&](const WalkPart& part, qint32 id) {
        return id < 0 ? 0.0 : scratch.scores[size_t(part.globalIds[size_t(id)])];
    };
    for (const qint32 name : matched) {
        for (qint32 u = nameUses.starts[size_t(name)]; u < nameUses.starts[size_t(name) + 1]; ++u) {
            const NameUses::Use& use = nameUses.uses[size_t(u)];
            const WalkPart& part = *parts[use.part];
            const WalkedFolder& folder = part.folders[use.folder];
            if (const double score = scoreOf(part, folder.nameId);
                folder.nameEvent >= 0 && score >= StemCandidateFinder::candidateThreshold) {
                hits.push_back({ use.part, folder.nameEvent, score });
            }
            double audio = 0;
            for (const qint32 id : folder.audioIds) {
                audio = std::max(audio, scoreOf(part, id));
            }
            if (audio >= StemCandidateFinder::candidateThreshold) {
                for (const qint32 event : folder.audioEvents) {
                    if (event >= 0) {
                        hits.push_back({ use.part, event, audio });
                    }
                }
            }
        }
    }
    std::sort(hits.begin(), hits.end(),
        [](const Hit& a, const Hit& b) { return a.part != b.part ? a.part < b.part : a.event < b.event; });
    hits.erase(std::unique(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.part == b.part && a.event == b.event; }),
        hits.end());

    for (const qint32 name : touched) {
        scratch.touched[size_t(name)] = 0;
        scratch.commonWords[size_t(name)] = 0;
        scratch.lookedBigrams[size_t(name)] = 0;
        scratch.scores[size_t(name)] = 0;
    }

    std::vector<StemCandidate> found;
    found.reserve(hits.size());
    for (const Hit& hit : hits) {
        const WalkPart& part = *parts[hit.part];
        const WalkedFolder& folder = part.folders[part.events[size_t(hit.event)].folder];
        found.push_back({ QUuid(), folder.path, folder.name, hit.score });
    }
    std::vector<StemCandidate> kept = StemCandidateFinder::mergeCandidates(found);
    // Only what the merge kept needs an identifier; each is new, as the song-by-song search's are.
    assignIdentifiers(kept);
    return kept;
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
    if (skipped) {
        for (const auto& part : parts) {
            *skipped += part->skipped;
        }
    }
    const NameIndex index(joinNames(parts));
    const NameUses nameUses(parts, index.names.size());

    QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(size_t(titles.size())), [&](size_t i) {
        if (!token.isCancelled()) {
            results[i] = scoreTitle(titles[qsizetype(i)], parts, index, nameUses);
        }
    });
    token.throwIfCancelled();
    return results;
}

} // namespace cvl::discovery
