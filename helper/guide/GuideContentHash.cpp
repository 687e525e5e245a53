#include "helper/guide/GuideContentHash.h"

#include "support/files/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <liburing.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvl::helper {

namespace {

// Native byte order: the store is this computer's, like the cache it sits beside.
constexpr char storeHeader[8] = { 'C', 'V', 'L', 'H', 'A', 'S', 'H', '2' };
constexpr qsizetype recordSize = 7 * 8 + 32 + 32;
constexpr qsizetype largestStore = sizeof storeHeader + recordSize * static_cast<qsizetype>(mostKnownContents);

// The engine's jobs may look for guides side by side: one learns at a time, so none undoes another's.
std::mutex storeLock;
std::atomic<uint64_t> wholeReads { 0 };
std::atomic<uint64_t> sampledReads { 0 };
std::atomic<uint64_t> storeWrites { 0 };

// What the sample reads: the first and last 16 KiB (a format's header and its trailing chunks, where
// a tag editor writes), and up to 256 blocks of 256 bytes spread evenly between, at least 16 KiB
// apart. An edit of audio changes every byte of the stretch it edits, so a small block finds it as
// well as a large one. What the sample costs is mostly its read calls (258; its hash is of 96 KiB):
// a build after a project was removed samples every guide.
constexpr int64_t sampledEnds = 16 * 1024;
constexpr int64_t sampledBlock = 256;
constexpr int64_t sampledBlocks = 256;
constexpr int64_t sampledLeastStride = 16 * 1024;

template <typename T>
void put(QByteArray& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T take(const char*& at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

QString storePath(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(contentHashStoreName));
}

// The store replaced in one step (a new file renamed over it), never written in place, and not
// flushed to disk: it is a cache that checks itself, and one a crash leaves cut short is taken as
// empty, costing each guide a hash, while a flush would cost every warm build a wait on the disk.
// A store that cannot be written costs the next build a hash again, nothing more.
void replaceStore(const QString& folder, const QByteArray& bytes)
{
    ++storeWrites;
    const QByteArray path = QFile::encodeName(storePath(folder));
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // 0600
    if (fd < 0) {
        return;
    }
    bool written = true;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
    }
}

// Read once for each guide a build looks for: by its bytes alone, no status call.
std::vector<KnownContent> loadStore(const QString& folder)
{
    const files::FileContent store = files::readWholeFile(storePath(folder), largestStore + 1);
    if (store.status != files::FileContent::Status::read) {
        return {};
    }
    return readContentHashStore(store.bytes).value_or(std::vector<KnownContent> {});
}

// A version hashed at `before` can be told from every later one when its change time is earlier than
// `before` on the clock file times are stamped from: any later write is stamped `before` or after.
// A file system that keeps whole seconds (or two: FAT) stamps a write up to two seconds early.
bool settled(const FileVersion& version, const timespec& before)
{
    const bool wholeSeconds = version.changedNanoseconds == 0 && version.modifiedNanoseconds == 0;
    const int64_t changed = version.changedSeconds + (wholeSeconds ? 2 : 0);
    return changed < before.tv_sec || (changed == before.tv_sec && version.changedNanoseconds < before.tv_nsec);
}

using Digest = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

Digest newDigest()
{
    Digest digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (digest && EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        digest.reset();
    }
    return digest;
}

std::optional<ContentHash> finalDigest(EVP_MD_CTX* digest)
{
    ContentHash hash {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest, hash.data(), &length) != 1 || length != hash.size()) {
        return std::nullopt;
    }
    return hash;
}

std::optional<ContentHash> hashOpenFile(int fd)
{
    const Digest digest = newDigest();
    if (!digest) {
        return std::nullopt;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<size_t>(n));
    }
    return finalDigest(digest.get());
}

// The sample's ranges, in the order they are hashed.
std::vector<SampledRange> sampledRanges(int64_t size)
{
    const int64_t middle = size - 2 * sampledEnds;
    if (middle <= sampledBlocks * sampledBlock) {
        return { { 0, size, 0 } };
    }
    std::vector<SampledRange> ranges { { 0, sampledEnds, 0 } };
    const int64_t stride = std::max(sampledLeastStride, (middle + sampledBlocks - 1) / sampledBlocks);
    int64_t at = sampledEnds;
    for (int64_t offset = sampledEnds; offset < size - sampledEnds; offset += stride) {
        const int64_t length = std::min(sampledBlock, size - sampledEnds - offset);
        ranges.push_back({ offset, length, at });
        at += length;
    }
    ranges.push_back({ size - sampledEnds, sampledEnds, at });
    return ranges;
}

// Each stretch read whole into `buffer`, a read call each. False when one could not be (the file
// ended early or could not be read).
bool readRanges(int fd, const std::vector<SampledRange>& ranges, char* buffer)
{
    for (const SampledRange& range : ranges) {
        for (int64_t done = 0; done < range.length;) {
            const ssize_t n
                = ::pread(fd, buffer + range.at + done, static_cast<size_t>(range.length - done), range.offset + done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += n;
        }
    }
    return true;
}

// An io_uring of the sample's size: its 258 reads in one system call, where a read call each cost a
// build after a project was removed most of its time (on a virtual machine a system call is dear).
class KernelSampleRing final : public SampleRing {
public:
    static std::unique_ptr<SampleRing> open()
    {
        auto ring = std::unique_ptr<KernelSampleRing>(new KernelSampleRing);
        if (io_uring_queue_init(entries, &ring->ring_, 0) < 0) {
            return nullptr;
        }
        ring->open_ = true;
        return ring;
    }

    ~KernelSampleRing() override
    {
        if (open_) {
            io_uring_queue_exit(&ring_);
        }
    }

    KernelSampleRing(const KernelSampleRing&) = delete;
    KernelSampleRing& operator=(const KernelSampleRing&) = delete;

    std::optional<std::vector<SampledRange>> read(
        int fd, const std::vector<SampledRange>& ranges, char* buffer) override
    {
        if (broken_ || ranges.size() > entries) {
            return std::nullopt;
        }
        for (size_t i = 0; i < ranges.size(); ++i) {
            io_uring_sqe* entry = io_uring_get_sqe(&ring_);
            if (!entry) {
                // Entries left over from an earlier read: nothing was submitted, none is tried again.
                broken_ = true;
                return std::nullopt;
            }
            io_uring_prep_read(entry, fd, buffer + ranges[i].at, static_cast<unsigned>(ranges[i].length),
                static_cast<uint64_t>(ranges[i].offset));
            io_uring_sqe_set_data64(entry, i);
        }
        const auto wanted = static_cast<unsigned>(ranges.size());
        unsigned submitted = 0;
        unsigned reaped = 0;
        std::vector<bool> whole(ranges.size(), false);
        // Set when the kernel takes none of the reads left: those taken are waited for, the rest
        // are left to the reads one by one (and the ring is not used again).
        bool stuck = false;
        while (reaped < (stuck ? submitted : wanted)) {
            int entered = 0;
            if (stuck) {
                io_uring_cqe* first = nullptr;
                entered = io_uring_wait_cqe_nr(&ring_, &first, submitted - reaped);
            } else {
                entered = io_uring_submit_and_wait(&ring_, wanted - reaped);
            }
            if (entered < 0 && entered != -EINTR) {
                // Reads the kernel has taken may still land in `buffer`: the ring is given up, and
                // the buffer with it (never freed), rather than written under someone else's feet.
                broken_ = true;
                abandonedBuffer_ = true;
                return std::nullopt;
            }
            if (entered >= 0 && !stuck) {
                submitted += static_cast<unsigned>(entered);
                stuck = submitted < wanted && entered == 0;
            }
            unsigned head = 0;
            unsigned seen = 0;
            io_uring_cqe* done = nullptr;
            io_uring_for_each_cqe(&ring_, head, done)
            {
                const uint64_t index = io_uring_cqe_get_data64(done);
                if (index < ranges.size()) {
                    whole[index] = done->res == static_cast<int32_t>(ranges[index].length);
                }
                // A kernel whose io_uring cannot read: none is tried again.
                broken_ = broken_ || done->res == -EINVAL || done->res == -EOPNOTSUPP;
                ++seen;
            }
            io_uring_cq_advance(&ring_, seen);
            reaped += seen;
        }
        broken_ = broken_ || stuck;
        std::vector<SampledRange> left;
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (!whole[i]) {
                left.push_back(ranges[i]);
            }
        }
        return left;
    }

    bool broken() const override { return broken_; }
    bool abandonedBuffer() const override { return abandonedBuffer_; }

private:
    // 258 reads, the sample's most.
    static constexpr unsigned entries = 512;

    KernelSampleRing() = default;

    io_uring ring_ {};
    bool open_ = false;
    bool broken_ = false;
    bool abandonedBuffer_ = false;
};

std::atomic<SampleRingOpener> sampleRingOpener { &KernelSampleRing::open };

// What reads a sample: the batch's ring while it has one, else a read a range. The buffer is kept
// from one sample to the next.
struct SampleReader {
    std::unique_ptr<SampleRing> ring;
    bool ringTried = false;
    std::unique_ptr<char[]> buffer;
    bool useRing = false;

    SampleReader() = default;
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;
    ~SampleReader()
    {
        if (ring && ring->abandonedBuffer()) {
            (void)buffer.release();
        }
    }

    char* bufferFor(int64_t bytes)
    {
        // Never more than the sample's 96 KiB (a file of up to that read whole).
        constexpr int64_t most = 2 * sampledEnds + sampledBlocks * sampledBlock;
        if (!buffer || (ring && ring->abandonedBuffer())) {
            if (ring && ring->abandonedBuffer()) {
                (void)buffer.release();
                ring.reset();
            }
            buffer = std::make_unique<char[]>(static_cast<size_t>(most));
        }
        return bytes <= most ? buffer.get() : nullptr;
    }

    bool read(int fd, const std::vector<SampledRange>& ranges, char* into)
    {
        if (useRing && !ringTried) {
            ringTried = true;
            ring = sampleRingOpener.load()();
        }
        if (ring && !ring->broken()) {
            if (const std::optional<std::vector<SampledRange>> left = ring->read(fd, ranges, into)) {
                return readRanges(fd, *left, into);
            }
            if (ring->abandonedBuffer()) {
                return false;
            }
        }
        return readRanges(fd, ranges, into);
    }
};

// The SHA-256 of the file's sampled bytes (the whole of a file of up to 96 KiB), 96 KiB read
// wherever it is: what tells a file whose change time moved while its bytes stayed (a link or
// unlink, chmod, chown) from one written in place with its size and modification time put back.
// Nothing when the file could not be read as far as `size`.
std::optional<ContentHash> sampledHash(int fd, int64_t size, SampleReader& reader)
{
    const Digest digest = newDigest();
    if (!digest) {
        return std::nullopt;
    }
    const std::vector<SampledRange> ranges = sampledRanges(size);
    const int64_t bytes = ranges.back().at + ranges.back().length;
    char* buffer = reader.bufferFor(bytes);
    if (!buffer) {
        return std::nullopt;
    }
    ++sampledReads;
    // Each block read alone: the kernel's read-ahead would otherwise read (or, in a sparse file,
    // fill) a hundred times the sample around the blocks. Set back for a whole read after it.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    const auto readAhead = std::unique_ptr<const int, void (*)(const int*)>(
        &fd, [](const int* file) { ::posix_fadvise(*file, 0, 0, POSIX_FADV_NORMAL); });
    if (!reader.read(fd, ranges, buffer)) {
        return std::nullopt;
    }
    EVP_DigestUpdate(digest.get(), buffer, static_cast<size_t>(bytes));
    return finalDigest(digest.get());
}

// `record` learned in `known`: the file's earlier versions are of no more use, and the earliest
// learned go first when the store is full.
void remember(std::vector<KnownContent>& known, const KnownContent& record)
{
    std::erase_if(known, [&](const KnownContent& old) {
        return old.version.device == record.version.device && old.version.inode == record.version.inode;
    });
    known.push_back(record);
    if (known.size() > mostKnownContents) {
        known.erase(known.begin(), known.end() - static_cast<std::ptrdiff_t>(mostKnownContents));
    }
}

// Each of `records` learned in the store as it is on disk now, in one replacement.
void learnInStore(const QString& storeFolder, const std::vector<KnownContent>& records)
{
    if (records.empty() || !QDir().mkpath(storeFolder)) {
        return;
    }
    const std::lock_guard lock(storeLock);
    std::vector<KnownContent> known = loadStore(storeFolder);
    for (const KnownContent& record : records) {
        remember(known, record);
    }
    replaceStore(storeFolder, contentHashStoreBytes(known));
}

bool sameBytesKnownBy(const FileVersion& version, const FileVersion& known)
{
    return version.device == known.device && version.inode == known.inode && version.size == known.size
        && version.modifiedSeconds == known.modifiedSeconds && version.modifiedNanoseconds == known.modifiedNanoseconds;
}

} // namespace

struct ContentHashBatch::State {
    QString folder;
    // Held while `known` or `learned` is read or changed: threads that joined the batch look and learn
    // beside the one that opened it.
    std::mutex mutex;
    std::optional<std::vector<KnownContent>> known; // the store as read once, with what was learned since
    std::vector<KnownContent> learned;

    const std::vector<KnownContent>& recordsLocked()
    {
        if (!known) {
            const std::lock_guard lock(storeLock);
            known = loadStore(folder);
        }
        return *known;
    }

    void learnLocked(const KnownContent& record)
    {
        recordsLocked();
        remember(*known, record);
        remember(learned, record);
    }

    void learn(const KnownContent& record)
    {
        const std::lock_guard lock(mutex);
        learnLocked(record);
    }
};

// A batch as one thread sees it: the batch, and the reader that thread samples with (a ring is used
// by one thread at a time).
struct BatchBinding {
    ContentHashBatch::State* batch = nullptr;
    SampleReader reader;
    BatchBinding* outer = nullptr;
};

namespace {

thread_local BatchBinding* currentBinding = nullptr;

BatchBinding* bindingFor(const QString& storeFolder)
{
    for (BatchBinding* binding = currentBinding; binding; binding = binding->outer) {
        if (binding->batch->folder == storeFolder) {
            return binding;
        }
    }
    return nullptr;
}

std::unique_ptr<BatchBinding> bind(ContentHashBatch::State* batch)
{
    auto binding = std::make_unique<BatchBinding>();
    binding->batch = batch;
    binding->reader.useRing = true;
    binding->outer = currentBinding;
    currentBinding = binding.get();
    return binding;
}

} // namespace

ContentHashBatch::ContentHashBatch(const QString& storeFolder)
    : state_(std::make_unique<State>())
{
    state_->folder = storeFolder;
    binding_ = bind(state_.get());
}

ContentHashBatch::~ContentHashBatch()
{
    currentBinding = binding_->outer;
    binding_.reset();
    learnInStore(state_->folder, state_->learned);
}

ContentHashBatch::State* ContentHashBatch::openOnThisThread(const QString& storeFolder)
{
    BatchBinding* binding = storeFolder.isEmpty() ? nullptr : bindingFor(storeFolder);
    return binding ? binding->batch : nullptr;
}

ContentHashBatchJoin::ContentHashBatchJoin(ContentHashBatch::State* batch)
{
    if (batch) {
        binding_ = bind(batch);
    }
}

ContentHashBatchJoin::~ContentHashBatchJoin()
{
    if (binding_) {
        currentBinding = binding_->outer;
    }
}

FileVersion fileVersionOf(const struct stat& info)
{
    return { static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
        static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec),
        static_cast<int64_t>(info.st_ctim.tv_sec), static_cast<int64_t>(info.st_ctim.tv_nsec) };
}

std::optional<std::vector<KnownContent>> readContentHashStore(const QByteArray& bytes)
{
    if (bytes.size() < qsizetype(sizeof storeHeader) || bytes.size() > largestStore
        || std::memcmp(bytes.constData(), storeHeader, sizeof storeHeader) != 0
        || (bytes.size() - qsizetype(sizeof storeHeader)) % recordSize != 0) {
        return std::nullopt;
    }
    std::vector<KnownContent> known;
    known.reserve(static_cast<size_t>((bytes.size() - qsizetype(sizeof storeHeader)) / recordSize));
    for (const char* at = bytes.constData() + sizeof storeHeader; at < bytes.constData() + bytes.size();) {
        KnownContent record;
        record.version.device = take<uint64_t>(at);
        record.version.inode = take<uint64_t>(at);
        record.version.size = take<int64_t>(at);
        record.version.modifiedSeconds = take<int64_t>(at);
        record.version.modifiedNanoseconds = take<int64_t>(at);
        record.version.changedSeconds = take<int64_t>(at);
        record.version.changedNanoseconds = take<int64_t>(at);
        std::memcpy(record.hash.data(), at, record.hash.size());
        at += record.hash.size();
        std::memcpy(record.sampled.data(), at, record.sampled.size());
        at += record.sampled.size();
        known.push_back(record);
    }
    return known;
}

QByteArray contentHashStoreBytes(const std::vector<KnownContent>& known)
{
    QByteArray bytes(storeHeader, sizeof storeHeader);
    bytes.reserve(qsizetype(sizeof storeHeader) + recordSize * static_cast<qsizetype>(known.size()));
    for (const KnownContent& record : known) {
        put(bytes, record.version.device);
        put(bytes, record.version.inode);
        put(bytes, record.version.size);
        put(bytes, record.version.modifiedSeconds);
        put(bytes, record.version.modifiedNanoseconds);
        put(bytes, record.version.changedSeconds);
        put(bytes, record.version.changedNanoseconds);
        bytes.append(reinterpret_cast<const char*>(record.hash.data()), static_cast<qsizetype>(record.hash.size()));
        bytes.append(reinterpret_cast<const char*>(record.sampled.data()), static_cast<qsizetype>(record.sampled.size()));
    }
    return bytes;
}

namespace {

// fileContentHash, and with `mayReadWhole` false what it does short of a whole read.
std::optional<ContentHash> contentHash(const QString& path, const QString& storeFolder, bool mayReadWhole)
{
    // O_NONBLOCK: a pipe under a guide's name is not waited on; it is no plain file and has no hash.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const auto closing = std::unique_ptr<const int, void (*)(const int*)>(&fd, [](const int* open) { ::close(*open); });
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const FileVersion version = fileVersionOf(info);
    BatchBinding* binding = storeFolder.isEmpty() ? nullptr : bindingFor(storeFolder);
    ContentHashBatch::State* batch = binding ? binding->batch : nullptr;
    std::optional<KnownContent> sameBytes;
    const auto look = [&](const std::vector<KnownContent>& records) -> std::optional<ContentHash> {
        for (const KnownContent& record : records) {
            if (record.version == version) {
                return record.hash;
            }
            if (sameBytesKnownBy(version, record.version)) {
                sameBytes = record;
            }
        }
        return std::nullopt;
    };
    if (batch) {
        const std::lock_guard lock(batch->mutex);
        if (const std::optional<ContentHash> known = look(batch->recordsLocked())) {
            return known;
        }
    } else if (!storeFolder.isEmpty()) {
        const std::lock_guard lock(storeLock);
        if (const std::optional<ContentHash> known = look(loadStore(storeFolder))) {
            return known;
        }
    }
    if (!sameBytes && !mayReadWhole) {
        return std::nullopt;
    }
    SampleReader oneByOne;
    SampleReader& reader = binding ? binding->reader : oneByOne;
    const auto learn = [&](const KnownContent& record) {
        if (batch) {
            batch->learn(record);
        } else {
            learnInStore(storeFolder, { record });
        }
    };

    timespec before {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &before);
    // Only the change time moved: a link or unlink (a project that linked the guide removed), a new
    // mode or owner, or a write whose modification time was put back. The sample tells them apart
    // without reading the file whole.
    if (sameBytes) {
        const std::optional<ContentHash> sampled = sampledHash(fd, version.size, reader);
        if (sampled && *sampled == sameBytes->sampled) {
            // Learned only when the file did not change while it was sampled and no later write can
            // leave it looking the same; else sampled again next time, still not read whole.
            if (::fstat(fd, &info) == 0 && fileVersionOf(info) == version && settled(version, before)) {
                learn({ version, sameBytes->hash, sameBytes->sampled });
            }
            return sameBytes->hash;
        }
    }
    if (!mayReadWhole) {
        return std::nullopt;
    }

    ++wholeReads;
    const std::optional<ContentHash> hash = hashOpenFile(fd);
    if (!hash || storeFolder.isEmpty()) {
        return hash;
    }
    const std::optional<ContentHash> sampled = sampledHash(fd, version.size, reader);
    // Learned only when the file was not written while it was read, and no later write can leave it
    // looking the same.
    if (sampled && ::fstat(fd, &info) == 0 && fileVersionOf(info) == version && settled(version, before)) {
        learn({ version, *hash, *sampled });
    }
    return hash;
}

} // namespace

std::optional<ContentHash> fileContentHash(const QString& path, const QString& storeFolder)
{
    return contentHash(path, storeFolder, true);
}

std::optional<ContentHash> knownFileContentHash(const QString& path, const QString& storeFolder)
{
    return contentHash(path, storeFolder, false);
}

SampleRingOpener setSampleRingOpener(SampleRingOpener opener)
{
    return sampleRingOpener.exchange(opener);
}

uint64_t contentHashReads()
{
    return wholeReads.load();
}

uint64_t contentSampleReads()
{
    return sampledReads.load();
}

uint64_t contentHashStoreWrites()
{
    return storeWrites.load();
}

std::optional<LinkedVersion> linkedVersion(const struct stat& before, const struct stat& after)
{
    const FileVersion was = fileVersionOf(before);
    const FileVersion is = fileVersionOf(after);
    if (!S_ISREG(before.st_mode) || !S_ISREG(after.st_mode) || is.device != was.device || is.inode != was.inode
        || is.size != was.size || is.modifiedSeconds != was.modifiedSeconds
        || is.modifiedNanoseconds != was.modifiedNanoseconds || after.st_nlink != before.st_nlink + 1 || is == was) {
        return std::nullopt;
    }
    return LinkedVersion { was, is };
}

void learnLinkedVersions(const std::vector<LinkedVersion>& linked, const QString& storeFolder)
{
    if (linked.empty() || storeFolder.isEmpty()) {
        return;
    }
    if (ContentHashBatch::State* batch = ContentHashBatch::openOnThisThread(storeFolder)) {
        const std::lock_guard lock(batch->mutex);
        for (const LinkedVersion& link : linked) {
            for (const KnownContent& record : batch->recordsLocked()) {
                if (record.version == link.before) {
                    // A copy: learning changes the records looked through.
                    const KnownContent after { link.after, record.hash, record.sampled };
                    batch->learnLocked(after);
                    break;
                }
            }
        }
        return;
    }
    const std::lock_guard lock(storeLock);
    std::vector<KnownContent> known = loadStore(storeFolder);
    bool learned = false;
    for (const LinkedVersion& link : linked) {
        for (KnownContent& record : known) {
            if (record.version == link.before) {
                record.version = link.after;
                learned = true;
            }
        }
    }
    if (learned) {
        replaceStore(storeFolder, contentHashStoreBytes(known));
    }
}

} // namespace cvl::helper
