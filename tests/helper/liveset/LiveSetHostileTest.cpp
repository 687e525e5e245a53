// Sets from elsewhere read as hostile: nesting, compression bombs and a tree's cost are bounded by
// what a set can hold, and every such file is a LiveSetError, never a crash or the engine's memory.
#include "LiveSetTestSupport.h"

#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

using namespace cvl::helper;

namespace {

QByteArray nested(int depth, bool closed)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\" "
                     "MinorVersion=\"12.0_12049\"><LiveSet>";
    xml += QByteArray("<a>").repeated(depth);
    if (closed) {
        xml += QByteArray("</a>").repeated(depth) + "</LiveSet></Ableton>";
    }
    return xml;
}

QByteArray tinyElements(qsizetype count)
{
    return "<Ableton MajorVersion=\"5\" MinorVersion=\"12.0_12049\"><LiveSet>" + QByteArray("<a/>").repeated(count)
        + "</LiveSet></Ableton>";
}

// The kind of LiveSetError `action` throws; fails the test when it throws nothing.
std::optional<LiveSetError::Kind> errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const LiveSetError& error) {
        return error.kind;
    }
    return std::nullopt;
}

// Packed as a bomb is: at zlib's best, some thousand times.
QByteArray gzipBest(const QByteArray& data)
{
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

qint64 addressSpace()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:")) {
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

// The child of a death test: reads the set with its address space capped at `limit`, and exits 0
// when it is refused as unreadable, 2 when memory ran out.
[[noreturn]] void readWithin(const QString& path, qint64 limit)
{
    const rlimit cap { rlim_t(limit), rlim_t(limit) };
    ::setrlimit(RLIMIT_AS, &cap);
    try {
        (void)LiveSetReader::readFile(path);
    } catch (const LiveSetError& error) {
        std::_Exit(error.kind == LiveSetError::Kind::unreadable ? 0 : 3);
    } catch (const std::bad_alloc&) {
        std::_Exit(2);
    }
    std::_Exit(1);
}

} // namespace

// Tens of thousands of levels in a few hundred bytes, closed or cut short: refused at the first
// level past any set's depth, before a recursive walk or the tree's destructor could meet them.
TEST(LiveSetHostileTest, DeepNestingIsRefusedAsDamaged)
{
    for (const bool closed : { true, false }) {
        SCOPED_TRACE(closed ? "closed" : "unclosed");
        const QByteArray file = liveSetGzip(nested(50000, closed));
        EXPECT_LT(file.size(), 4096);
        const QByteArray xml = LiveSetReader::xmlOf(file);
        EXPECT_EQ(errorOf([&] { (void)LiveSetReader::readXml(xml); }), LiveSetError::Kind::unreadable);
        EXPECT_EQ(errorOf([&] { (void)parseLiveSetElementTree(xml); }), LiveSetError::Kind::unreadable);
    }
    // Within the depth every walk (reading, visiting, writing) takes the tree as it is.
    const LiveSetElement tree = parseLiveSetElementTree(nested(500, true));
    int count = 0;
    tree.visit([&count](const LiveSetElement&) { ++count; });
    EXPECT_EQ(count, 502);
    EXPECT_TRUE(cvl::test::treeDifferences(tree, parseLiveSetElementTree(writeLiveSetElementTree(tree))).isEmpty());
    EXPECT_NO_THROW((void)LiveSetReader::readXml(nested(500, true)));
}

// A tree costs many times its XML; what a file may make the engine hold is bounded by the XML it
// really has, and a real set stays well within that.
TEST(LiveSetHostileTest, ATreeCostsNoMoreThanItsXmlAllows)
{
    const QByteArray tiny = tinyElements(1 << 20); // 4 MB of XML, some 180 MB as a tree
    EXPECT_EQ(errorOf([&] { (void)parseLiveSetElementTree(tiny); }), LiveSetError::Kind::unreadable);
    EXPECT_EQ(errorOf([&] { (void)parseLiveSetElementTree(tinyElements(1000), { .maxBytes = 100000 }); }),
        LiveSetError::Kind::unreadable);
    EXPECT_NO_THROW((void)parseLiveSetElementTree(tinyElements(1000), { .maxBytes = 1000000 }));

    for (const LiveVersion version : { LiveVersion::live11, LiveVersion::live12 }) {
        const QByteArray set = LiveSetWriter::toXml(cvl::test::threeSongDocument(version));
        EXPECT_NO_THROW((void)parseLiveSetElementTree(set, { .maxBytes = 12 * set.size() }));
        EXPECT_NO_THROW((void)LiveSetReader::readXml(set));
    }
}

// A gzip member unpacks no more than a hundred times its size (sixteen MiB for any small file): a
// 64 KB bomb of tiny elements, or a 100 MiB attribute packed into 100 KB, is refused while
// unpacking. Read in a child whose address space is a few hundred MiB over what it has: without
// the bound it runs out of memory.
TEST(LiveSetHostileTest, CompressionBombsAreRefusedWithinLittleMemory)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct {
        const char* name;
        QByteArray xml;
    } bombs[] = {
        { "tiny elements", tinyElements(8 << 20) },
        { "one long attribute",
            "<Ableton MajorVersion=\"5\" MinorVersion=\"12.0_12049\" Creator=\"" + QByteArray(100 << 20, 'x')
                + "\"><LiveSet/></Ableton>" },
    };
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const QString path = QDir(folder.path()).filePath(QStringLiteral("bomb.als"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray packed = gzipBest(bomb.xml);
        EXPECT_LT(packed.size(), 256 * 1024);
        file.write(packed);
        file.close();
        const qint64 limit = addressSpace() + (qint64(384) << 20);
        EXPECT_EXIT(readWithin(path, limit), ::testing::ExitedWithCode(0), "");
    }
}
