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

// The SHA-256 of the file's sampled bytes (the whole of a file of up to 96 KiB), 96 KiB read
// wherever it is: what tells a file whose change time moved while its bytes stayed (a link or
// unlink, chmod, chown) from one written in place with its size and modification time put back.
// Nothing when the file could not be read as far as `size`.
std::optional<ContentHash> sampledHash(int fd, int64_t size)
{
    const Digest digest = newDigest();
    if (!digest) {
        return std::nullopt;
    }
    std::vector<char> buffer(static_cast<size_t>(sampledEnds));
    const auto take = [&](int64_t offset, int64_t length) {
        while (length > 0) {
            const int64_t want = std::min<int64_t>(length, sampledEnds);
            const ssize_t n = ::pread(fd, buffer.data(), static_cast<size_t>(want), offset);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<size_t>(n));
            offset += n;
            length -= n;
        }
        return true;
    };
    ++sampledReads;
    // Each block read alone: the kernel's read-ahead would otherwise read (or, in a sparse file,
    // fill) a hundred times the sample around the blocks. Set back for a whole read after it.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    const auto readAhead = std::unique_ptr<const int, void (*)(const int*)>(
        &fd, [](const int* file) { ::posix_fadvise(*file, 0, 0, POSIX_FADV_NORMAL); });
    const int64_t middle = size - 2 * sampledEnds;
    if (middle <= sampledBlocks * sampledBlock) {
        if (!take(0, size)) {
            return std::nullopt;
        }
        return finalDigest(digest.get());
    }
    const int64_t stride = std::max(sampledLeastStride, (middle + sampledBlocks - 1) / sampledBlocks);
    bool read = take(0, sampledEnds);
    for (int64_t at = sampledEnds; read && at < size - sampledEnds; at += stride) {
        read = take(at, std::min(sampledBlock, size - sampledEnds - at));
    }
    if (!read || !take(size - sampledEnds, sampledEnds)) {
        return std::nullopt;
    }
    return finalDigest(digest.get());
}

// The store with `record` learned: the file's earlier versions are of no more use, and the earliest
// learned go first when the store is full.
void learn(const QString& storeFolder, const KnownContent& record)
{
    if (!QDir().mkpath(storeFolder)) {
        return;
    }
    const std::lock_guard lock(storeLock);
    std::vector<KnownContent> known = loadStore(storeFolder);
    std::erase_if(known, [&](const KnownContent& old) {
        return old.version.device == record.version.device && old.version.inode == record.version.inode;
    });
    known.push_back(record);
    if (known.size() > mostKnownContents) {
        known.erase(known.begin(), known.end() - static_cast<std::ptrdiff_t>(mostKnownContents));
    }
    replaceStore(storeFolder, contentHashStoreBytes(known));
}

bool sameBytesKnownBy(const FileVersion& version, const FileVersion& known)
{
    return version.device == known.device && version.inode == known.inode && version.size == known.size
        && version.modifiedSeconds == known.modifiedSeconds && version.modifiedNanoseconds == known.modifiedNanoseconds;
}

} // namespace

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

std::optional<ContentHash> fileContentHash(const QString& path, const QString& storeFolder)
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
    std::optional<KnownContent> sameBytes;
    if (!storeFolder.isEmpty()) {
        const std::lock_guard lock(storeLock);
        for (const KnownContent& record : loadStore(storeFolder)) {
            if (record.version == version) {
                return record.hash;
            }
            if (sameBytesKnownBy(version, record.version)) {
                sameBytes = record;
            }
        }
    }

    timespec before {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &before);
    // Only the change time moved: a link or unlink (a project that linked the guide removed), a new
    // mode or owner, or a write whose modification time was put back. The sample tells them apart
    // without reading the file whole.
    if (sameBytes) {
        const std::optional<ContentHash> sampled = sampledHash(fd, version.size);
        if (sampled && *sampled == sameBytes->sampled) {
            // Learned only when the file did not change while it was sampled and no later write can
            // leave it looking the same; else sampled again next time, still not read whole.
            if (::fstat(fd, &info) == 0 && fileVersionOf(info) == version && settled(version, before)) {
                learn(storeFolder, { version, sameBytes->hash, sameBytes->sampled });
            }
            return sameBytes->hash;
        }
    }

    ++wholeReads;
    const std::optional<ContentHash> hash = hashOpenFile(fd);
    if (!hash || storeFolder.isEmpty()) {
        return hash;
    }
    const std::optional<ContentHash> sampled = sampledHash(fd, version.size);
    // Learned only when the file was not written while it was read, and no later write can leave it
    // looking the same.
    if (sampled && ::fstat(fd, &info) == 0 && fileVersionOf(info) == version && settled(version, before)) {
        learn(storeFolder, { version, *hash, *sampled });
    }
    return hash;
}

uint64_t contentHashReads()
{
    return wholeReads.load();
}

uint64_t contentSampleReads()
{
    return sampledReads.load();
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
