#include "discovery/StemPlanSearch.h"

#include "discovery/MatchingText.h"
#include "discovery/StemCandidateFinder.h"
#include "discovery/TitleSimilarity.h"

#include "media/AudioFiles.h"
#include "sources/SourcePath.h"

#include <QHash>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cvl::discovery {

namespace {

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

// An entry name as met on disk, decoded and normalised once for the whole walk.
struct RawName {
    std::string bytes;
    QString text;
    bool decodable = false;
    qint32 name = -1; // the normalised name's id; -1 when it normalises to nothing or is not UTF-8
};

// The distinct raw and normalised names of a walk, shared by the threads that walk it. Both tables
// are cut into shards, each behind a lock of its own; a name is decoded and normalised outside the
// lock, once (two threads meeting a new name at once both work on it, and the first to store it
// wins). Normalised names are numbered within their shard (`packed`: local number and shard) and
// renumbered in one sequence once the walk is over.
class NameTable {
public:
    static constexpr unsigned shardBits = 6;
    static constexpr quint32 shardMask = (1u << shardBits) - 1;

    const RawName* raw(std::string_view bytes)
    {
        const size_t hash = std::hash<std::string_view>()(bytes);
        RawShard& shard = m_raw[hash & shardMask];
        {
            const std::lock_guard lock(shard.mutex);
            if (const auto found = shard.byBytes.find(bytes); found != shard.byBytes.end()) {
                return found->second;
            }
        }
        RawName fresh;
        fresh.bytes.assign(bytes);
        fresh.decodable = decodeEntryName(bytes, fresh.text);
        if (fresh.decodable) {
            fresh.name = packedId(StemCandidateFinder::normalize(fresh.text));
        }
        const std::lock_guard lock(shard.mutex);
        if (const auto found = shard.byBytes.find(bytes); found != shard.byBytes.end()) {
            return found->second;
        }
        const RawName& stored = shard.names.emplace_back(std::move(fresh));
        shard.byBytes.emplace(std::string_view(stored.bytes), &stored);
        return &stored;
    }

    // The packed id of a normalised name; -1 for the empty one.
    qint32 packedId(const QString& normalized)
    {
        if (normalized.isEmpty()) {
            return -1;
        }
        const size_t hash = qHash(normalized);
        const quint32 s = quint32(hash & shardMask);
        NameShard& shard = m_names[s];
        const std::lock_guard lock(shard.mutex);
        auto found = shard.ids.constFind(normalized);
        if (found == shard.ids.constEnd()) {
            found = shard.ids.insert(normalized, qint32((shard.names.size() << shardBits) | s));
            shard.names.push_back(normalized);
        }
        return *found;
    }

    // Numbers the normalised names in one sequence and hands them over; `id` then maps a packed id
    // to its number. Called once, after the walk.
    std::vector<QString> takeNames()
    {
        std::vector<QString> names;
        for (size_t s = 0; s < m_names.size(); ++s) {
            m_offsets[s] = qint32(names.size());
            std::move(m_names[s].names.begin(), m_names[s].names.end(), std::back_inserter(names));
        }
        return names;
    }

    [[nodiscard]] qint32 id(qint32 packed) const
    {
        return packed < 0 ? -1 : m_offsets[size_t(quint32(packed) & shardMask)] + (packed >> shardBits);
    }

private:
    struct RawShard {
        std::mutex mutex;
        std::unordered_map<std::string_view, const RawName*> byBytes;
        std::deque<RawName> names; // does not move what it holds
    };
    struct NameShard {
        std::mutex mutex;
        QHash<QString, qint32> ids;
        std::vector<QString> names;
    };
    std::array<RawShard, size_t(1) << shardBits> m_raw;
    std::array<NameShard, size_t(1) << shardBits> m_names;
    std::array<qint32, size_t(1) << shardBits> m_offsets {};
};

// A folder the walk met: its parent in the same part (-1: the part's base folder), its name, the
// normalised names of the audio files directly in it (a range of the part's `audioIds`), and where
// its events stand in the part's list. Paths are formed only for the folders that become
// candidates.
struct WalkedFolder {
    qint32 parent = -1;
    const RawName* raw = nullptr; // null for the base folder, whose name is the part's
    qint32 nameId = -1;
    quint32 audioStart = 0;
    quint32 audioCount = 0;
    qint32 nameEvent = -1;
    // A root's audio files are scored twice: once for the root, once as the first step of its walk.
    std::array<qint32, 2> audioEvents { -1, -1 };
};

// What the song-by-song search would score, in its order: a folder by its name, or by its audio.
struct Event {
    bool byAudio;
    quint32 folder;
};

// One piece of the walk, filled by one thread: its folders and events in walk order.
struct WalkPart {
    QString basePath;
    QString baseName;
    std::vector<WalkedFolder> folders;
    std::vector<qint32> audioIds;
    std::vector<Event> events;
    SkippedEntryCounts skipped;

    // `childPath` from the base down, formed at once.
    [[nodiscard]] QString path(quint32 folder) const
    {
        std::array<const QString*, size_t(StemCandidateFinder::maxWalkDepth) + 3> names {};
        size_t depth = 0;
        qsizetype length = basePath.size();
        for (qint32 f = qint32(folder); folders[size_t(f)].parent >= 0; f = folders[size_t(f)].parent) {
            names[depth++] = &folders[size_t(f)].raw->text;
            length += names[depth - 1]->size() + 1;
        }
        QString path;
        path.reserve(length);
        path += basePath;
        while (depth > 0) {
            const QString& name = *names[--depth];
            if (!path.endsWith(u'/')) {
                path += u'/';
            }
            path += name;
        }
        return path;
    }
    [[nodiscard]] QString name(quint32 folder) const
    {
        const WalkedFolder& record = folders[folder];
        return record.raw ? record.raw->text : baseName;
    }
};

// A folder's listing, read once and reused at its depth of the walk.
struct Listing {
    std::vector<RawFolderEntry> entries;
    std::string names;
    std::vector<const RawName*> subFolders;
};

class PartWalker {
public:
    PartWalker(WalkPart& part, NameTable& table, const CancellationToken& token)
        : m_part(part)
        , m_table(table)
        , m_token(token)
    {
    }

    quint32 addFolder(qint32 parent, const RawName* raw, qint32 nameId)
    {
        m_part.folders.push_back({ parent, raw, nameId });
        return quint32(m_part.folders.size() - 1);
    }

    void scoreName(quint32 folder)
    {
        m_part.folders[folder].nameEvent = qint32(m_part.events.size());
        m_part.events.push_back({ false, folder });
    }

    // Reads `listing`'s names: the folder's audio files become its audio names (the first time it
    // is scored by audio; a root is scored twice), its sub-folders are kept in listing order.
    void classify(quint32 folder, Listing& listing)
    {
        WalkedFolder& record = m_part.folders[folder];
        const bool again = record.audioEvents[0] >= 0;
        if (!again) {
            listing.subFolders.clear();
            record.audioStart = quint32(m_part.audioIds.size());
            for (const RawFolderEntry& entry : listing.entries) {
                const std::string_view bytes(listing.names.data() + entry.offset, entry.length);
                if (entry.kind == FolderEntry::Kind::folder) {
                    const RawName* raw = lookUp(bytes);
                    if (raw->decodable) {
                        listing.subFolders.push_back(raw);
                    } else {
                        ++m_part.skipped.undecodableNames;
                    }
                    continue;
                }
                // An entry whose flag could not be read is taken for a file.
                const std::string_view base = media::audioBaseName(bytes);
                if (base.data() == nullptr) {
                    // Only counted: an ASCII name is always UTF-8, others are decoded as the listing does.
                    QString ignored;
                    const bool ascii = std::all_of(
                        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                    if (!ascii && !decodeEntryName(bytes, ignored)) {
                        ++m_part.skipped.undecodableNames;
                    }
                    continue;
                }
                const RawName* raw = lookUp(base);
                if (!raw->decodable) {
                    ++m_part.skipped.undecodableNames;
                } else if (raw->name >= 0) {
                    m_part.audioIds.push_back(raw->name);
                }
            }
            m_part.folders[folder].audioCount = quint32(m_part.audioIds.size()) - m_part.folders[folder].audioStart;
        }
        m_part.folders[folder].audioEvents[again ? 1 : 0] = qint32(m_part.events.size());
        m_part.events.push_back({ true, folder });
    }

    // A sub-folder of `parentFolder` (met in a walk at `depth`): by name, then by its own walk of
    // its audio files and sub-folders.
    void walkEntry(const FolderReader& parent, quint32 parentFolder, const RawName* raw, int depth)
    {
        const quint32 folder = addFolder(qint32(parentFolder), raw, raw->name);
        scoreName(folder);
        if (depth >= StemCandidateFinder::maxWalkDepth || m_token.isCancelled()) {
            return;
        }
        const FolderReader child = parent.openChild(raw->bytes, m_part.skipped);
        Listing& listing = m_listings[size_t(depth + 1)];
        if (!child.readRawEntries(listing.entries, listing.names, m_part.skipped)) {
            return;
        }
        classify(folder, listing);
        for (const RawName* sub : listing.subFolders) {
            walkEntry(child, folder, sub, depth + 1);
        }
    }

private:
    // Names repeat within a part (the same stem names in every song): a small cache of its own
    // spares the shared table's locks.
    const RawName* lookUp(std::string_view bytes)
    {
        if (const auto found = m_cache.find(bytes); found != m_cache.end()) {
            return found->second;
        }
        const RawName* raw = m_table.raw(bytes);
        m_cache.emplace(std::string_view(raw->bytes), raw);
        return raw;
    }

    WalkPart& m_part;
    NameTable& m_table;
    const CancellationToken& m_token;
    std::unordered_map<std::string_view, const RawName*> m_cache;
    std::array<Listing, size_t(StemCandidateFinder::maxWalkDepth) + 2> m_listings;
};

// The walk of every root, cut into parts that threads fill side by side: per root, one part for
// the root itself and one for each of its sub-folders with everything below it. Ids in the
// folders are packed ones until `renumber`.
std::vector<std::unique_ptr<WalkPart>> walkRoots(const QStringList& roots, NameTable& table, const CancellationToken& token)
{
    std::vector<std::unique_ptr<WalkPart>> parts;
    for (const QString& root : roots) {
        auto rootPart = std::make_unique<WalkPart>();
        rootPart->basePath = rootFolderPath(root);
        rootPart->baseName = lastPathComponent(rootPart->basePath);
        PartWalker rootWalker(*rootPart, table, token);
        const quint32 rootFolder
            = rootWalker.addFolder(-1, nullptr, table.packedId(StemCandidateFinder::normalize(rootPart->baseName)));
        rootWalker.scoreName(rootFolder);
        token.throwIfCancelled();
        const FolderReader reader = FolderReader::open(rootPart->basePath, rootPart->skipped);
        Listing listing;
        const bool listed = reader.readRawEntries(listing.entries, listing.names, rootPart->skipped);
        if (listed) {
            // Once for the root's own audio files, once as the first step of its walk.
            rootWalker.classify(rootFolder, listing);
            rootWalker.classify(rootFolder, listing);
        }
        const QString rootPath = rootPart->basePath;
        parts.push_back(std::move(rootPart));
        if (!listed) {
            continue;
        }
        const std::vector<const RawName*>& subFolders = listing.subFolders;
        std::vector<std::unique_ptr<WalkPart>> subParts(subFolders.size());
        for (auto& part : subParts) {
            part = std::make_unique<WalkPart>();
            part->basePath = rootPath;
        }
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(subFolders.size()), [&](size_t i) {
            WalkPart& part = *subParts[i];
            PartWalker walker(part, table, token);
            // A stand-in for the root, so that the sub-folder's path is formed from it.
            walker.addFolder(-1, nullptr, -1);
            walker.walkEntry(reader, 0, subFolders[i], 0);
        });
        token.throwIfCancelled();
        for (auto& part : subParts) {
            parts.push_back(std::move(part));
        }
    }
    return parts;
}

// The parts' packed name ids turned into the numbers of `NameTable::takeNames`.
void renumber(const std::vector<std::unique_ptr<WalkPart>>& parts, const NameTable& table)
{
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(parts.size()), [&](size_t p) {
        WalkPart& part = *parts[p];
        for (WalkedFolder& folder : part.folders) {
            folder.nameId = table.id(folder.nameId);
        }
        for (qint32& id : part.audioIds) {
            id = table.id(id);
        }
    });
}


// A key and the name that has it, sorted by key: the names that share a bigram or a word with a
// title are found by looking the title's keys up, not by comparing the title with every name.
struct Posting {
    quint32 key;
    qint32 name;
    bool operator<(const Posting& other) const { return key != other.key ? key < other.key : name < other.name; }
};

// The bigrams of a normalised string whose two characters are one code unit each, as exact keys
// below 2^32; `count` is the number of distinct bigrams, longer ones included, and `wide` tells
// whether there are longer ones (a name with such is compared as text instead).
std::vector<quint64> narrowBigrams(QStringView text, qsizetype& count, bool& wide)
{
    std::vector<quint64> keys;
    std::vector<QString> wideBigrams;
    // In ASCII text other than a carriage return before a line feed every code unit is a
    // character of its own, which spares finding the characters' bounds.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c != u'\r'; });
    if (ascii) {
        keys.reserve(size_t(std::max<qsizetype>(0, text.size() - 1)));
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            keys.push_back((quint64(text[i].unicode()) << 16) | text[i + 1].unicode());
        }
    } else {
        const auto clusters = graphemeClusters(text);
        keys.reserve(clusters.size());
        for (size_t i = 0; i + 1 < clusters.size(); ++i) {
            const QStringView a = clusters[i];
            const QStringView b = clusters[i + 1];
            if (a.size() == 1 && b.size() == 1) {
                keys.push_back((quint64(a.front().unicode()) << 16) | b.front().unicode());
            } else {
                wideBigrams.push_back(a.toString() + b.toString());
            }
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

// Word keys have the top bit set, apart from the bigram keys, which are below 2^32; the two kinds
// are kept in postings of their own.
constexpr quint64 wordKeyBit = quint64(1) << 63;

// The names with their words and bigram counts, and the postings that find them.
struct NameIndex {
    std::vector<QString> names;
    std::vector<qint32> wordCounts;
    // Every distinct word of the names, numbered: a word's key is its number.
    std::unordered_map<std::u16string_view, qint32> wordIds;
    // Each name's exact bigram keys, sorted, at `bigramStarts[name]` of its chunk's `bigramKeys`.
    std::vector<quint32> bigramStarts;
    std::vector<qint32> bigramCounts;
    std::vector<qint32> wideNames; // ascending
    // Postings in chunks of names that threads fill and sort side by side; a lookup visits every
    // chunk.
    struct Chunk {
        std::vector<Posting> bigrams;
        std::vector<Posting> words;
        std::vector<quint32> bigramKeys;
    };
    size_t chunkSize = 1;
    std::vector<Chunk> chunks;

    explicit NameIndex(std::vector<QString> joined)
        : names(std::move(joined))
        , wordCounts(names.size())
        , bigramStarts(names.size() + 1)
        , bigramCounts(names.size())
    {
        chunkSize = std::max<size_t>(1024, (names.size() + threadCount() * 2 - 1) / (threadCount() * 2));
        const size_t chunkCount = (names.size() + chunkSize - 1) / chunkSize;
        chunks.resize(chunkCount);
        std::vector<std::vector<qint32>> wideByChunk(chunkCount);
        std::vector<std::vector<std::vector<QStringView>>> wordsByChunk(chunkCount);
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(chunkCount), [&](size_t c) {
            Chunk& chunk = chunks[c];
            const size_t begin = c * chunkSize;
            const size_t end = std::min(names.size(), begin + chunkSize);
            size_t units = 0;
            for (size_t id = begin; id < end; ++id) {
                units += size_t(names[id].size());
            }
            chunk.bigrams.reserve(units);
            chunk.bigramKeys.reserve(units);
            wordsByChunk[c].resize(end - begin);
            for (size_t id = begin; id < end; ++id) {
                auto& words = wordsByChunk[c][id - begin];
                words = distinctWords(names[id]);
                wordCounts[id] = qint32(words.size());
                bool wide = false;
                qsizetype bigramCount = 0;
                bigramStarts[id] = quint32(chunk.bigramKeys.size());
                for (const quint64 key : narrowBigrams(names[id], bigramCount, wide)) {
                    chunk.bigrams.push_back({ quint32(key), qint32(id) });
                    chunk.bigramKeys.push_back(quint32(key));
                }
                bigramCounts[id] = qint32(bigramCount);
                if (wide) {
                    wideByChunk[c].push_back(qint32(id));
                }
            }
            std::sort(chunk.bigrams.begin(), chunk.bigrams.end());
        });
        for (size_t c = 0; c < chunkCount; ++c) {
            for (const auto& words : wordsByChunk[c]) {
                for (QStringView word : words) {
                    wordIds.try_emplace(view(word), qint32(wordIds.size()));
                }
            }
        }
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(chunkCount), [&](size_t c) {
            Chunk& chunk = chunks[c];
            const size_t begin = c * chunkSize;
            size_t count = 0;
            for (const auto& words : wordsByChunk[c]) {
                count += words.size();
            }
            chunk.words.reserve(count);
            for (size_t i = 0; i < wordsByChunk[c].size(); ++i) {
                for (QStringView word : wordsByChunk[c][i]) {
                    chunk.words.push_back({ quint32(wordIds.at(view(word))), qint32(begin + i) });
                }
            }
            std::sort(chunk.words.begin(), chunk.words.end());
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

    // A name's exact bigram keys, sorted.
    [[nodiscard]] std::pair<const quint32*, const quint32*> bigramsOf(size_t name) const
    {
        const Chunk& chunk = chunks[name / chunkSize];
        const quint32* first = chunk.bigramKeys.data() + bigramStarts[name];
        const bool lastOfChunk = (name + 1) % chunkSize == 0 || name + 1 == names.size();
        const quint32* last = lastOfChunk ? chunk.bigramKeys.data() + chunk.bigramKeys.size()
                                          : chunk.bigramKeys.data() + bigramStarts[name + 1];
        return { first, last };
    }

    // The postings of `key` in one chunk.
    [[nodiscard]] static std::pair<const Posting*, const Posting*> range(const Chunk& chunk, quint64 key)
    {
        const std::vector<Posting>& postings = (key & wordKeyBit) ? chunk.words : chunk.bigrams;
        const quint32 k = quint32(key);
        const auto first = std::lower_bound(postings.begin(), postings.end(), Posting { k, 0 },
            [](const Posting& a, const Posting& b) { return a.key < b.key; });
        const auto last = std::upper_bound(first, postings.end(), Posting { k, 0 },
            [](const Posting& a, const Posting& b) { return a.key < b.key; });
        return { postings.data() + (first - postings.begin()), postings.data() + (last - postings.begin()) };
    }

    // The postings of `key` in every chunk, appended to `ranges`; returns how many names have it.
    size_t find(quint64 key, std::vector<std::pair<const Posting*, const Posting*>>& ranges) const
    {
        size_t count = 0;
        for (const Chunk& chunk : chunks) {
            const auto found = range(chunk, key);
            count += size_t(found.second - found.first);
            if (found.first != found.second) {
                ranges.push_back(found);
            }
        }
        return count;
    }
};

// Where each name is used: the folders named by it and the folders holding an audio file of it.
struct NameUses {
    struct Use {
        quint32 part;
        quint32 folder : 31;
        quint32 byName : 1; // else by one of its audio files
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
                        use(folder.nameId, p, f, true);
                    }
                    for (quint32 a = folder.audioStart; a < folder.audioStart + folder.audioCount; ++a) {
                        use(part.audioIds[a], p, f, false);
                    }
                }
            }
        };
        eachUse([this](qint32 name, size_t, size_t, bool) { ++starts[size_t(name) + 1]; });
        for (size_t i = 1; i < starts.size(); ++i) {
            starts[i] += starts[i - 1];
        }
        uses.resize(size_t(starts.back()));
        std::vector<qint32> next(starts.begin(), starts.end() - 1);
        eachUse([this, &next](qint32 name, size_t p, size_t f, bool byName) {
            uses[size_t(next[size_t(name)]++)] = { quint32(p), quint32(f), byName ? 1u : 0u };
        });
    }
};

// An event of a folder that reaches the threshold for a title.
struct Hit {
    quint32 part;
    qint32 event;
    double score;
};

// A title's bigram, how many names have it and where its postings are (a range of `ranges`).
struct KeyLookup {
    size_t frequency;
    quint64 key;
    quint32 firstRange;
    quint32 lastRange;
};

// What the postings met tell of a name for one title; counts from another title (another
// `title` number) are taken for zero, so nothing needs clearing between titles.
struct NameCounts {
    quint32 title = 0;
    quint16 commonWords = 0;
    quint16 lookedBigrams = 0;
    // How many bigrams looked up let the Dice count; `listed` once the name is listed.
    quint16 need = 0;
    static constexpr quint16 listed = 0xffff;
};

// Per-thread scratch, reused from title to title: arrays sized to the names and to the folders,
// and the lists a title fills, kept with their capacity.
struct Scratch {
    quint32 title = 0;
    std::vector<NameCounts> counts;
    std::vector<qint32> keptAt;
    // The last title that reached each folder, and where in `reached` it is for that title.
    struct FolderMark {
        quint32 title = 0;
        quint32 slot = 0;
    };
    std::vector<FolderMark> folderMarks;
    // A folder reached by a matched name, with the best scores of its name and of its audio files.
    struct Reached {
        quint32 part;
        quint32 folder;
        double name;
        double audio;
    };
    std::vector<Reached> reached;
    std::vector<qint32> listed;
    std::vector<std::pair<qint32, double>> matched;
    std::vector<Hit> hits;
    std::vector<KeyLookup> lookups;
    std::vector<std::pair<const Posting*, const Posting*>> ranges;

    // Makes ready for a title.
    void fit(size_t names, size_t folders)
    {
        if (counts.size() < names) {
            counts.resize(names);
        }
        if (keptAt.size() < folders) {
            keptAt.assign(folders, -1);
            folderMarks.resize(folders);
        }
        if (++title == 0) {
            std::fill(counts.begin(), counts.end(), NameCounts());
            std::fill(folderMarks.begin(), folderMarks.end(), FolderMark());
            title = 1;
        }
        reached.clear();
        listed.clear();
        matched.clear();
        hits.clear();
        lookups.clear();
        ranges.clear();
    }
};

// A few bigram keys, found by a bit of a 256-bit filter first: most keys of a name are not among
// them and are turned away by one bit.
class KeySet {
public:
    explicit KeySet(std::vector<quint32> keys)
        : m_keys(std::move(keys))
    {
        for (const quint32 key : m_keys) {
            m_filter[slot(key) / 64] |= quint64(1) << (slot(key) % 64);
        }
    }

    // How many of `name`'s keys (without repeats) are in the set.
    [[nodiscard]] qsizetype countIn(std::pair<const quint32*, const quint32*> name) const
    {
        qsizetype common = 0;
        for (const quint32* at = name.first; at != name.second; ++at) {
            if (m_filter[slot(*at) / 64] & (quint64(1) << (slot(*at) % 64))) {
                common += std::find(m_keys.begin(), m_keys.end(), *at) != m_keys.end() ? 1 : 0;
            }
        }
        return common;
    }

private:
    static quint32 slot(quint32 key) { return (key * 0x9e3779b1u) >> 24; }

    std::vector<quint32> m_keys;
    std::array<quint64, 4> m_filter {};
};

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

// Whether no folder can be reached from two roots: the roots are absolute and, written out
// without "." and "..", none is another or lies inside another.
bool inSeparateTrees(const QStringList& roots)
{
    std::vector<QString> standardized;
    for (const QString& root : roots) {
        if (!root.startsWith(u'/')) {
            return false;
        }
        standardized.push_back(standardizedPath(root));
    }
    for (size_t i = 0; i < standardized.size(); ++i) {
        for (size_t j = 0; j < standardized.size(); ++j) {
            const QString& a = standardized[i];
            const QString& b = standardized[j];
            if (i != j && b.startsWith(a) && (b.size() == a.size() || a.endsWith(u'/') || b[a.size()] == u'/')) {
                return false;
            }
        }
    }
    return true;
}

// A folder kept for a title, with its best score.
struct KeptFolder {
    quint32 part;
    quint32 folder;
    double score;
};

// A title's candidates: the folders kept, in the merge's order, when no folder can be reached
// twice (their paths are formed afterwards, once for all titles); else the merged candidates.
struct TitleResult {
    std::vector<KeptFolder> kept;
    std::vector<StemCandidate> merged;
};

TitleResult scoreTitle(const QString& title, const std::vector<std::unique_ptr<WalkPart>>& parts,
    const std::vector<quint32>& folderStarts, const NameIndex& index, const NameUses& nameUses, bool separateTrees)
{
    const QString normalized = StemCandidateFinder::normalize(title);
    if (normalized.isEmpty()) {
        return {};
    }
    thread_local Scratch scratch;
    scratch.fit(index.names.size(), folderStarts.back());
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
    // 4c >= a + b common bigrams (a, b the two counts), and as c <= b, 3c >= a: at least
    // ceil(a / 3) of the title's. A name sharing that many shares one of the title's bigrams left
    // when the ceil(a / 3) - 1 commonest are set aside, and only the others are looked up.
    std::vector<KeyLookup>& lookups = scratch.lookups;
    for (const quint64 key : titleBigrams) {
        const auto firstRange = quint32(scratch.ranges.size());
        const size_t frequency = index.find(key, scratch.ranges);
        lookups.push_back({ frequency, key, firstRange, quint32(scratch.ranges.size()) });
    }
    std::sort(lookups.begin(), lookups.end(), [](const KeyLookup& a, const KeyLookup& b) {
        return a.frequency != b.frequency ? a.frequency < b.frequency : a.key < b.key;
    });
    const size_t setAside = size_t(std::max<qsizetype>(0, (titleBigramCount + 2) / 3 - 1));
    const size_t looked = lookups.size() > setAside ? lookups.size() - setAside : 0;
    // The common bigrams of a name are those looked up that it has, counted on the way, and those
    // set aside that it has.
    std::vector<quint32> setAsideList;
    for (size_t i = looked; i < lookups.size(); ++i) {
        setAsideList.push_back(quint32(lookups[i].key));
    }
    const KeySet setAsideKeys(std::move(setAsideList));
    // A name is scored only when it may reach the threshold, which takes one of:
    // - its words: a floor (every title word in the name) or a Jaccard of 0.5 (3c >= a + b, with
    //   c common words of a and b); below both, the words alone leave it under the threshold;
    // - its bigrams: the bigrams set aside add at most their number to those looked up, and when
    //   even that leaves the Dice below 0.5 it changes neither whether the name reaches the
    //   threshold nor its score there (the better of Dice and Jaccard, or a floor above both), so
    //   its overlap is not counted then.
    // Both tests only turn true as more postings are met, so a name is listed, once, when the
    // first of them does. A name that shares none of the bigrams looked up shares fewer than
    // ceil(a / 3): its Dice stays under 0.5 whatever the bound says, so the bigrams list a name
    // at the earliest on the first one met.
    const auto diceMayCount = [&](qsizetype lookedBigrams, size_t name) {
        return 4 * (lookedBigrams + qsizetype(setAside)) >= titleBigramCount + index.bigramCounts[name];
    };
    const auto countsOf = [&](qint32 name) -> NameCounts& {
        NameCounts& counts = scratch.counts[size_t(name)];
        if (counts.title != scratch.title) {
            const qsizetype need = (titleBigramCount + index.bigramCounts[size_t(name)] + 3) / 4 - qsizetype(setAside);
            counts = { scratch.title, 0, 0, quint16(std::clamp<qsizetype>(need, 1, NameCounts::listed - 1)) };
        }
        return counts;
    };
    std::vector<qint32>& listed = scratch.listed;
    const auto list = [&listed](qint32 name, NameCounts& counts) {
        listed.push_back(name);
        counts.need = NameCounts::listed;
    };
    // The title's words are distinct and so are a name's: the postings met count the common ones.
    const auto titleWordCount = qsizetype(titleWords.size());
    std::vector<std::pair<const Posting*, const Posting*>> wordRanges;
    for (const quint64 key : titleWordKeys) {
        wordRanges.clear();
        index.find(key, wordRanges);
        for (const auto& [first, last] : wordRanges) {
            for (const Posting* at = first; at != last; ++at) {
                NameCounts& counts = countsOf(at->name);
                const qsizetype common = ++counts.commonWords;
                if (counts.need != NameCounts::listed
                    && (common == titleWordCount || 3 * common >= titleWordCount + index.wordCounts[size_t(at->name)])) {
                    list(at->name, counts);
                }
            }
        }
    }
    for (size_t i = 0; i < looked; ++i) {
        for (quint32 r = lookups[i].firstRange; r < lookups[i].lastRange; ++r) {
            for (const Posting* at = scratch.ranges[r].first; at != scratch.ranges[r].second; ++at) {
                NameCounts& counts = countsOf(at->name);
                if (++counts.lookedBigrams == counts.need) {
                    list(at->name, counts);
                }
            }
        }
    }
    // Names with longer characters are all compared as text, those listed above included.
    for (const qint32 name : index.wideNames) {
        NameCounts& counts = countsOf(name);
        if (counts.need != NameCounts::listed) {
            list(name, counts);
        }
    }

    auto& matched = scratch.matched;
    for (const qint32 name : listed) {
        const size_t id = size_t(name);
        double score = 0;
        if (std::binary_search(index.wideNames.begin(), index.wideNames.end(), name)) {
            score = StemCandidateFinder::similarity(normalized, index.names[id]);
        } else {
            const NameCounts& counts = countsOf(name);
            const bool dice = diceMayCount(counts.lookedBigrams, id);
            const SetOverlap words { qsizetype(titleWords.size()), qsizetype(index.wordCounts[id]),
                counts.commonWords };
            const SetOverlap bigrams { titleBigramCount, index.bigramCounts[id],
                dice ? counts.lookedBigrams + setAsideKeys.countIn(index.bigramsOf(id)) : 0 };
            score = similarityOf(words, bigrams);
        }
        if (score >= StemCandidateFinder::candidateThreshold) {
            matched.emplace_back(name, score);
        }
    }

    // The folders that use a matched name, and those of their events that reach the threshold,
    // put back in the walk's order so that the merge keeps the same one among equal scores.
    // A folder's audio files score as the best of them, and only matched names score at all.
    std::vector<Scratch::Reached>& reached = scratch.reached;
    for (const auto& [name, score] : matched) {
        for (qint32 u = nameUses.starts[size_t(name)]; u < nameUses.starts[size_t(name) + 1]; ++u) {
            const NameUses::Use& use = nameUses.uses[size_t(u)];
            Scratch::FolderMark& mark = scratch.folderMarks[folderStarts[use.part] + use.folder];
            if (mark.title != scratch.title) {
                mark = { scratch.title, quint32(reached.size()) };
                reached.push_back({ use.part, use.folder, 0.0, 0.0 });
            }
            Scratch::Reached& folder = reached[mark.slot];
            if (use.byName) {
                folder.name = score;
            } else {
                folder.audio = std::max(folder.audio, score);
            }
        }
    }
    std::vector<Hit>& hits = scratch.hits;
    for (const Scratch::Reached& at : reached) {
        const WalkedFolder& folder = parts[at.part]->folders[at.folder];
        if (at.name > 0) {
            hits.push_back({ at.part, folder.nameEvent, at.name });
        }
        if (at.audio > 0) {
            for (const qint32 event : folder.audioEvents) {
                if (event >= 0) {
                    hits.push_back({ at.part, event, at.audio });
                }
            }
        }
    }
    std::sort(hits.begin(), hits.end(),
        [](const Hit& a, const Hit& b) { return a.part != b.part ? a.part < b.part : a.event < b.event; });
    hits.erase(std::unique(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.part == b.part && a.event == b.event; }),
        hits.end());


    TitleResult result;
    if (separateTrees) {
        // No folder is reached twice by another way, so a folder is its part and number: the
        // merge's rule (the best score, the first among equal ones) is kept without forming and
        // standardising a path for every hit.
        result.kept.reserve(hits.size());
        for (const Hit& hit : hits) {
            const quint32 folder = parts[hit.part]->events[size_t(hit.event)].folder;
            qint32& at = scratch.keptAt[folderStarts[hit.part] + folder];
            if (at < 0) {
                at = qint32(result.kept.size());
                result.kept.push_back({ hit.part, folder, hit.score });
            } else if (result.kept[size_t(at)].score < hit.score) {
                result.kept[size_t(at)].score = hit.score;
            }
        }
        for (const KeptFolder& kept : result.kept) {
            scratch.keptAt[folderStarts[kept.part] + kept.folder] = -1;
        }
        std::stable_sort(result.kept.begin(), result.kept.end(),
            [](const KeptFolder& a, const KeptFolder& b) { return a.score > b.score; });
        return result;
    }
    std::vector<StemCandidate> found;
    found.reserve(hits.size());
    for (const Hit& hit : hits) {
        const WalkPart& part = *parts[hit.part];
        const quint32 folder = part.events[size_t(hit.event)].folder;
        found.push_back({ QUuid(), part.path(folder), part.name(folder), hit.score });
    }
    result.merged = StemCandidateFinder::mergeCandidates(found);
    // Only what the merge kept needs an identifier; each is new, as the song-by-song search's are.
    assignIdentifiers(result.merged);
    return result;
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
    NameTable table;
    const auto parts = walkRoots(roots, table, token);
    if (skipped) {
        for (const auto& part : parts) {
            *skipped += part->skipped;
        }
    }
    const bool separateTrees = inSeparateTrees(roots);
    std::vector<TitleResult> scored(results.size());
    {
        // The index and the uses are let go before the lists are made, which can then take
        // their memory.
        const NameIndex index(table.takeNames());
        renumber(parts, table);
        const NameUses nameUses(parts, index.names.size());
        // Where each part's folders start in one numbering of all the walk's folders.
        std::vector<quint32> folderStarts { 0 };
        for (const auto& part : parts) {
            folderStarts.push_back(folderStarts.back() + quint32(part->folders.size()));
        }
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(results.size()), [&](size_t i) {
            if (!token.isCancelled()) {
                scored[i] = scoreTitle(titles[qsizetype(i)], parts, folderStarts, index, nameUses, separateTrees);
            }
        });
    }
    token.throwIfCancelled();
    if (!separateTrees) {
        for (size_t i = 0; i < results.size(); ++i) {
            results[i] = std::move(scored[i].merged);
        }
        return results;
    }
    // What only the scoring needed goes, so that the lists can take its memory.
    for (const auto& part : parts) {
        std::vector<Event>().swap(part->events);
        std::vector<qint32>().swap(part->audioIds);
    }
    // Each kept folder's path is formed once and shared by the lists of every title that keeps it.
    std::vector<std::vector<QString>> paths(parts.size());
    for (const TitleResult& result : scored) {
        for (const KeptFolder& kept : result.kept) {
            paths[kept.part].resize(parts[kept.part]->folders.size());
        }
    }
    std::vector<std::vector<char>> needed(parts.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        needed[p].resize(paths[p].size());
    }
    for (const TitleResult& result : scored) {
        for (const KeptFolder& kept : result.kept) {
            needed[kept.part][kept.folder] = 1;
        }
    }
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(parts.size()), [&](size_t p) {
        for (size_t f = 0; f < needed[p].size(); ++f) {
            if (needed[p][f]) {
                paths[p][f] = parts[p]->path(quint32(f));
            }
        }
    });
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), iota(results.size()), [&](size_t i) {
        std::vector<StemCandidate>& list = results[i];
        list.reserve(scored[i].kept.size());
        for (const KeptFolder& kept : scored[i].kept) {
            list.push_back({ QUuid(), paths[kept.part][kept.folder], parts[kept.part]->name(kept.folder), kept.score });
        }
        // Each identifier is new, as the song-by-song search's are.
        assignIdentifiers(list);
    });
    return results;
}

} // namespace cvl::discovery
