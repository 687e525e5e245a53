// A guide's content hash kept under its file's version: a change of its change time alone (a link or
// unlink by someone else, a new mode) costs a sample of its bytes, never a whole read, while a write
// in place with its modification time put back is found by the sample and hashed anew.
#include "helper/guide/GuideContentHash.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace cvl::helper;
using namespace Qt::Literals::StringLiterals;

namespace {

struct stat statusOf(const QString& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info;
}

// Until the coarse clock has passed the file's last change: only then is a version learned.
void waitPastChangeOf(const QString& path)
{
    const struct stat info = statusOf(path);
    for (timespec now {}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0
         && (now.tv_sec < info.st_ctim.tv_sec
             || (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec <= info.st_ctim.tv_nsec));) {
    }
}

ContentHash sha256Of(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    ContentHash hash {};
    std::copy(digest.begin(), digest.end(), hash.begin());
    return hash;
}

// `bytes` written over the file at `offset`, its modification time put back as `touch -d` would.
void writeInPlaceKeepingTime(const QString& path, qint64 offset, const QByteArray& bytes)
{
    const struct stat before = statusOf(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const struct stat after = statusOf(path);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

} // namespace

TEST(GuideContentHashSample, OnlyAChangeTimeMovedCostsASampleAndAWriteInPlaceIsFound)
{
    // 2 MiB: the sample's blocks 16 KiB apart; 12 MiB: a 256th of the file apart (about 48 KiB).
    for (const qint64 size : { qint64(2) << 20, qint64(12) << 20 }) {
        QByteArray content(size, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
        const qint64 stride = std::max<qint64>(16 * 1024, (size - 32 * 1024 + 255) / 256);

        struct Case {
            const char* what;
            std::function<void(const QString& path)> change;
            bool written;
        };
        const std::vector<Case> cases {
            { "nothing", [](const QString&) {}, false },
            { "a new mode", [](const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0640); }, false },
            { "a link made and removed by someone else",
                [](const QString& path) {
                    const QByteArray other = QFile::encodeName(path + u".other"_s);
                    ASSERT_EQ(::link(QFile::encodeName(path).constData(), other.constData()), 0);
                    ASSERT_EQ(::unlink(other.constData()), 0);
                },
                false },
            { "its header written", [](const QString& path) { writeInPlaceKeepingTime(path, 8, "WAVEfmt "); }, true },
            { "its last byte written",
                [size](const QString& path) { writeInPlaceKeepingTime(path, size - 1, "x"); }, true },
            { "a stride's length written anywhere",
                [size, stride](const QString& path) {
                    writeInPlaceKeepingTime(path, size / 3 + 1234, QByteArray(stride, 0));
                },
                true },
            { "one byte of a sampled block",
                [stride](const QString& path) { writeInPlaceKeepingTime(path, 16 * 1024 + 5 * stride + 17, "~"); },
                true },
        };
        // Where the store is read and written: at each look, or in a batch (the samples read in one
        // submission, the store written when it ends), and one learned by either and read by the other.
        enum class Batch { none, forTheLooksAfter, forTheFirstLook, forAll };
        for (const Batch batched : { Batch::none, Batch::forTheLooksAfter, Batch::forTheFirstLook, Batch::forAll }) {
            for (const auto& [what, change, written] : cases) {
                SCOPED_TRACE(::testing::Message() << what << ", " << size << " bytes, batch " << int(batched));
                QTemporaryDir dir;
                QTemporaryDir cache;
                const QString path = dir.filePath(u"guide.wav"_s);
                {
                    QFile out(path);
                    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                    ASSERT_EQ(out.write(content), size);
                }
                waitPastChangeOf(path);
                std::optional<ContentHashBatch> batch;
                if (batched == Batch::forTheFirstLook || batched == Batch::forAll) {
                    batch.emplace(cache.path());
                }
                ASSERT_EQ(fileContentHash(path, cache.path()), sha256Of(path));
                if (batched == Batch::forTheFirstLook) {
                    batch.reset();
                } else if (batched == Batch::forTheLooksAfter) {
                    batch.emplace(cache.path());
                }

                change(path);
                const ContentHash now = sha256Of(path);
                const uint64_t reads = contentHashReads();
                const uint64_t samples = contentSampleReads();
                EXPECT_EQ(fileContentHash(path, cache.path()), now);
                EXPECT_EQ(contentHashReads() - reads, written ? 1u : 0u);

                // The version is learned either way: once the clock has passed it, a look costs nothing.
                waitPastChangeOf(path);
                const uint64_t readsAgain = contentHashReads();
                const uint64_t samplesAgain = contentSampleReads();
                EXPECT_EQ(fileContentHash(path, cache.path()), now);
                EXPECT_EQ(contentHashReads() - readsAgain, 0u);
                EXPECT_EQ(contentSampleReads() - samplesAgain, 0u);
                if (!written && std::string_view(what) != "nothing") {
                    EXPECT_EQ(samplesAgain - samples, 1u) << "the moved change time was not checked by a sample";
                }
            }
        }
    }
}

// A batch reads the store once and writes it once, when it ends, keeping what another thread learned
// in the store meanwhile; until then its own thread finds in it what it learned.
TEST(GuideContentHashBatch, WritesTheStoreOnceKeepingWhatOthersLearnedMeanwhile)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    std::vector<QString> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.filePath(u"guide-%1.wav"_s.arg(i)));
        QFile out(paths.back());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(200 * 1024 + i, char('a' + i))), 200 * 1024 + i);
    }
    waitPastChangeOf(paths.back());
    const uint64_t writes = contentHashStoreWrites();
    {
        const ContentHashBatch batch(cache.path());
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(fileContentHash(paths[size_t(i)], cache.path()), sha256Of(paths[size_t(i)]));
        }
        const uint64_t reads = contentHashReads();
        EXPECT_EQ(fileContentHash(paths[0], cache.path()), sha256Of(paths[0]));
        EXPECT_EQ(contentHashReads(), reads) << "the batch did not find what it had learned";
        EXPECT_EQ(contentHashStoreWrites(), writes);
        std::thread([&] { EXPECT_EQ(fileContentHash(paths[3], cache.path()), sha256Of(paths[3])); }).join();
        EXPECT_EQ(contentHashStoreWrites(), writes + 1) << "another thread's look was held by this thread's batch";
    }
    EXPECT_EQ(contentHashStoreWrites(), writes + 2);
    const uint64_t reads = contentHashReads();
    for (const QString& path : paths) {
        EXPECT_EQ(fileContentHash(path, cache.path()), sha256Of(path));
    }
    EXPECT_EQ(contentHashReads(), reads) << "a version learned in or beside the batch was lost";
}

// A thread that joins a batch samples for it: the version it learns is the batch's, found by the
// batch's own thread with no sample of its own and written with the rest when the batch ends. Its
// look never reads a file whole: one the store does not know, or one written in place, is left for
// the listening to read.
TEST(GuideContentHashBatch, AJoinedThreadSamplesAheadAndNeverReadsWhole)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString known = dir.filePath(u"known.wav"_s);
    const QString written = dir.filePath(u"written.wav"_s);
    const QString unknown = dir.filePath(u"unknown.wav"_s);
    for (const QString& path : { known, written, unknown }) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(1 << 20, 'g')), 1 << 20);
    }
    waitPastChangeOf(unknown);
    ASSERT_TRUE(fileContentHash(known, cache.path()));
    ASSERT_TRUE(fileContentHash(written, cache.path()));
    // A project that linked the guide removed: only the change time moves.
    ASSERT_EQ(::chmod(QFile::encodeName(known).constData(), 0640), 0);
    writeInPlaceKeepingTime(written, 300 * 1024, QByteArray(64 * 1024, 'w'));
    waitPastChangeOf(written);
    const uint64_t writes = contentHashStoreWrites();
    {
        const ContentHashBatch batch(cache.path());
        ContentHashBatch::State* shared = ContentHashBatch::openOnThisThread(cache.path());
        ASSERT_NE(shared, nullptr);
        const uint64_t reads = contentHashReads();
        const uint64_t samples = contentSampleReads();
        std::thread([&] {
            const ContentHashBatchJoin join(shared);
            EXPECT_EQ(knownFileContentHash(known, cache.path()), sha256Of(known));
            EXPECT_EQ(knownFileContentHash(written, cache.path()), std::nullopt);
            EXPECT_EQ(knownFileContentHash(unknown, cache.path()), std::nullopt);
        }).join();
        EXPECT_EQ(contentHashReads(), reads) << "a look ahead read a file whole";
        EXPECT_EQ(contentSampleReads() - samples, 2u);
        EXPECT_EQ(contentHashStoreWrites(), writes) << "the joined thread wrote the store itself";
        EXPECT_EQ(fileContentHash(known, cache.path()), sha256Of(known));
        EXPECT_EQ(contentSampleReads() - samples, 2u) << "the batch's thread sampled again what was learned for it";
        EXPECT_EQ(fileContentHash(written, cache.path()), sha256Of(written));
        EXPECT_EQ(contentHashReads() - reads, 1u);
    }
    EXPECT_EQ(contentHashStoreWrites(), writes + 1);
    const uint64_t samples = contentSampleReads();
    EXPECT_EQ(fileContentHash(known, cache.path()), sha256Of(known));
    EXPECT_EQ(contentSampleReads(), samples) << "what the joined thread learned was not written";
}

// A batch's sample of a guide that is no longer in memory is the one learned: its reads wait for the
// disk, or, where the kernel refuses to wait (the guide is opened not to, for a pipe's sake), are
// made again one by one.
TEST(GuideContentHashBatch, SamplesAGuideNoLongerInMemory)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = dir.filePath(u"guide.wav"_s);
    QByteArray content(8 << 20, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(content), content.size());
        ASSERT_TRUE(out.flush());
        ASSERT_EQ(::fdatasync(out.handle()), 0);
    }
    waitPastChangeOf(path);
    ASSERT_EQ(fileContentHash(path, cache.path()), sha256Of(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const ContentHash expected = sha256Of(path);
    {
        // Out of the page cache: clean pages go at once.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        ::close(fd);
    }
    const ContentHashBatch batch(cache.path());
    const uint64_t reads = contentHashReads();
    EXPECT_EQ(fileContentHash(path, cache.path()), expected);
    EXPECT_EQ(contentHashReads(), reads);
}

namespace {

// Rings in place of the kernel's, for the paths where its reads are made one by one.
int fakeRingReads = 0;

// Reads a third of the ranges short, with what it did not read left as junk.
class ShortRing final : public SampleRing {
public:
    std::optional<std::vector<SampledRange>> read(
        int fd, const std::vector<SampledRange>& ranges, char* buffer) override
    {
        ++fakeRingReads;
        std::vector<SampledRange> left;
        for (size_t i = 0; i < ranges.size(); ++i) {
            const SampledRange& range = ranges[i];
            const bool cut = i % 3 == 0;
            std::memset(buffer + range.at, 0x5a, static_cast<size_t>(range.length));
            const int64_t length = cut ? range.length / 2 : range.length;
            EXPECT_EQ(::pread(fd, buffer + range.at, static_cast<size_t>(length), range.offset), length);
            if (cut) {
                left.push_back(range);
            }
        }
        return left;
    }
    bool broken() const override { return false; }
    bool abandonedBuffer() const override { return false; }
};

// A kernel whose ring cannot read: the first sample finds it out.
class FailingRing final : public SampleRing {
public:
    std::optional<std::vector<SampledRange>> read(int, const std::vector<SampledRange>&, char*) override
    {
        ++fakeRingReads;
        broken_ = true;
        return std::nullopt;
    }
    bool broken() const override { return broken_; }
    bool abandonedBuffer() const override { return false; }

private:
    bool broken_ = false;
};

class RingOpened {
public:
    explicit RingOpened(SampleRingOpener opener)
        : previous_(setSampleRingOpener(opener))
    {
    }
    ~RingOpened() { setSampleRingOpener(previous_); }
    RingOpened(const RingOpened&) = delete;
    RingOpened& operator=(const RingOpened&) = delete;

private:
    SampleRingOpener previous_;
};

} // namespace

// Where the kernel refuses a ring, its ring cannot read, or its reads come back short, a batch's
// samples are read one call a block and are the same bytes the kernel's ring read: a guide whose
// change time alone moved is still not read whole, and its new version is learned.
TEST(GuideContentHashBatch, SamplesTheSameBytesWhereTheRingIsRefusedFailsOrReadsShort)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    std::vector<QString> paths;
    // Read whole by its sample, its blocks 16 KiB apart, a 256th of the file apart.
    for (const qint64 size : { qint64(40) << 10, qint64(2) << 20, qint64(12) << 20 }) {
        QByteArray content(size, Qt::Uninitialized);
        QRandomGenerator(static_cast<quint32>(size)).fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
        paths.push_back(dir.filePath(u"guide-%1.wav"_s.arg(size)));
        QFile out(paths.back());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(content), size);
    }
    waitPastChangeOf(paths.back());
    {
        const ContentHashBatch batch(cache.path());
        for (const QString& path : paths) {
            ASSERT_EQ(fileContentHash(path, cache.path()), sha256Of(path));
        }
    }

    struct Case {
        const char* what;
        SampleRingOpener opener;
        int ringReads;
    };
    const Case cases[] {
        { "refused", [] { return std::unique_ptr<SampleRing>(); }, 0 },
        { "failing", [] { return std::unique_ptr<SampleRing>(new FailingRing); }, 1 },
        { "reading short", [] { return std::unique_ptr<SampleRing>(new ShortRing); }, 3 },
    };
    mode_t mode = 0640;
    for (const auto& [what, opener, ringReads] : cases) {
        SCOPED_TRACE(what);
        const RingOpened opened(opener);
        for (const QString& path : paths) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        }
        mode ^= 0040;
        waitPastChangeOf(paths.back());
        fakeRingReads = 0;
        const uint64_t reads = contentHashReads();
        const uint64_t samples = contentSampleReads();
        {
            const ContentHashBatch batch(cache.path());
            for (const QString& path : paths) {
                EXPECT_EQ(fileContentHash(path, cache.path()), sha256Of(path));
            }
        }
        EXPECT_EQ(fakeRingReads, ringReads);
        EXPECT_EQ(contentHashReads() - reads, 0u) << "a sample read one by one differs from the ring's";
        EXPECT_EQ(contentSampleReads() - samples, paths.size());
        const uint64_t samplesAgain = contentSampleReads();
        for (const QString& path : paths) {
            EXPECT_EQ(fileContentHash(path, cache.path()), sha256Of(path));
        }
        EXPECT_EQ(contentSampleReads() - samplesAgain, 0u) << "the new versions were not learned";
        EXPECT_EQ(contentHashReads() - reads, 0u);
    }
}
