// The .als file: the gzip container, writing without ever replacing a file, and the reader's errors.
#include "LiveSetTestSupport.h"

#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvl::helper;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Callers compare
// the result with non-empty content, so a missing file shows up as a failed expectation.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the path held. ASSERT_TRUE returns from the function it stands in, which must
// therefore return void; on failure only this helper ends, and the calling test carries on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Starts at the highest byte, at + 3, and shifts each lower one in: 10 02 00 00 gives 0, 0, 2,
// then 0x210, which is 528. The caller must make sure that four bytes exist from `at`. Without the
// cast to unsigned char, a byte of 0x80 or more could be sign-extended and overwrite the bits
// above it.
quint32 littleEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Only a LiveSetError is caught; any other exception goes on to the test framework. When nothing
// is thrown, the returned kind is just a filler: ADD_FAILURE has already failed the test, even
// where the caller expects `unsupported`.
LiveSetError::Kind errorKind(const std::function<void()>& action)
{
    try {
        action();
    } catch (const LiveSetError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "no LiveSetError";
    return LiveSetError::Kind::unsupported;
}

TEST(LiveSetFileTest, WritesOneGzipMemberOfTheXmlAndReadsItBack)
{
    QTemporaryDir dir;
    // A set many times the size of the writer's buffer: its tracks, head and rest are compressed
    // apart and laid out in another order, and must still make one member of the same XML.
    LiveSetDocument large = cvl::test::threeSongDocument(LiveVersion::live11);
    for (int copy = 2; copy <= 40; ++copy) {
        // Taken by value, because push_back may reallocate the list and would leave a reference to
        // its first element dangling.
        LiveSetAudioTrack track = large.tracks.front();
        track.name = QStringLiteral("Click %1").arg(copy);
        large.tracks.push_back(track);
    }
    const struct {
        const char* what;
        LiveSetDocument document;
    } cases[] = { { "three songs", cvl::test::threeSongDocument(LiveVersion::live12) }, { "forty tracks", large } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The label doubles as the file name, so each case needs its own: a repeated one would
        // make writeFile throw `exists`.
        const QString path = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".als"));
        LiveSetWriter::writeFile(c.document, path);

        const QByteArray bytes = readAll(path);
        const QByteArray xml = LiveSetWriter::toXml(c.document);
        // 1f 8b, deflate, no flags (no stored name), MTIME 0.
        ASSERT_GT(bytes.size(), 18);
        // The two header bytes after these, the extra flags and the operating system, are left
        // unchecked.
        EXPECT_EQ(bytes.left(8), QByteArray::fromHex("1f8b080000000000"));
        // zlib checks the trailer's CRC-32 and length against what it inflated.
        EXPECT_EQ(liveSetGunzip(bytes, 1 << 30), xml);
        // One member and nothing after it: the trailer's length is the whole XML's.
        EXPECT_EQ(littleEndian32(bytes, bytes.size() - 4), static_cast<quint32>(xml.size()));
        EXPECT_EQ(LiveSetReader::readFile(path).tracks.size(), c.document.tracks.size());
    }
    // Hidden entries are listed so that a leftover temporary file would show. The listing is
    // sorted by name and has to come before plain.xml is written below.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { QStringLiteral("forty tracks.als"), QStringLiteral("three songs.als") }));

    // A plain XML set reads the same.
    const QByteArray xml = LiveSetWriter::toXml(cases[0].document);
    const QString plain = dir.filePath(QStringLiteral("plain.xml"));
    writeAll(plain, xml);
    EXPECT_EQ(LiveSetReader::readFile(plain).locators, LiveSetReader::readXml(xml).locators);
}

TEST(LiveSetFileTest, NeverReplacesAFileAndLeavesNothingOnFailure)
{
    QTemporaryDir dir;
    const LiveSetDocument document = cvl::test::oneClipDocument(LiveVersion::live11);
    const QString existing = dir.filePath(QStringLiteral("Sunday.als"));
    writeAll(existing, "the user's own set");

    EXPECT_EQ(errorKind([&] { LiveSetWriter::writeFile(document, existing); }), LiveSetError::Kind::exists);
    EXPECT_EQ(readAll(existing), QByteArray("the user's own set"));

    // A folder that cannot be made: the path runs through a regular file (holds for root as well).
    const QString blocked = dir.filePath(QStringLiteral("Sunday.als/Inner.als"));
    // Caught here instead of through errorKind because the message is checked as well as the kind.
    try {
        LiveSetWriter::writeFile(document, blocked);
        ADD_FAILURE() << "written";
    } catch (const LiveSetError& error) {
        EXPECT_EQ(error.kind, LiveSetError::Kind::unwritable);
        EXPECT_TRUE(QString::fromStdString(error.what()).contains(QStringLiteral("Not a directory")));
    }
    // The writer does not create a missing parent folder.
    EXPECT_EQ(errorKind([&] { LiveSetWriter::writeFile(document, dir.filePath(QStringLiteral("missing/Set.als"))); }),
        LiveSetError::Kind::unwritable);
    // Directories are listed too, so a "missing" folder made by the failed write would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("Sunday.als") });
}

TEST(LiveSetFileTest, ReaderNamesWhatIsWrongWithoutCrashing)
{
    const QByteArray set = LiveSetWriter::toXml(cvl::test::oneClipDocument(LiveVersion::live12));
    const QByteArray compressed = liveSetGzip(set);
    struct Case {
        const char* what;
        QByteArray bytes;
        LiveSetError::Kind kind;
    };
    // Damage inside a recognised container or set is `unreadable`, while sound bytes holding
    // something else are `notALiveSet`. The corrupt case keeps the 10-byte gzip header and 10
    // bytes of what follows, so it still passes for gzip and fails on inflating. The set cut short
    // is halved before compression, so its gzip is whole and only the XML ends early.
    const Case cases[] = {
        { "empty file", QByteArray(), LiveSetError::Kind::notALiveSet },
        { "neither gzip nor XML", QByteArray("PK\x03\x04 a zip file"), LiveSetError::Kind::notALiveSet },
        { "XML of something else", QByteArray("<?xml version=\"1.0\"?>\n<html><body /></html>"), LiveSetError::Kind::notALiveSet },
        { "Ableton XML without a set", QByteArray("<Ableton MajorVersion=\"5\"><GroupDevicePreset /></Ableton>"), LiveSetError::Kind::notALiveSet },
        { "gzip of text", liveSetGzip("just some words"), LiveSetError::Kind::notALiveSet },
        { "truncated gzip", compressed.left(compressed.size() / 2), LiveSetError::Kind::unreadable },
        { "corrupt gzip", compressed.left(20) + QByteArray(200, '\x55'), LiveSetError::Kind::unreadable },
        { "set cut short", liveSetGzip(set.left(set.size() / 2)), LiveSetError::Kind::unreadable },
        { "Live 8 binary set", QByteArray::fromHex("ab1e5678000000"), LiveSetError::Kind::unsupported },
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".als"));
        writeAll(path, c.bytes);
        EXPECT_EQ(errorKind([&] { LiveSetReader::readFile(path); }), c.kind);
    }
    EXPECT_EQ(errorKind([&] { LiveSetReader::readFile(dir.filePath(QStringLiteral("absent.als"))); }),
        LiveSetError::Kind::unreadable);
}

} // namespace
