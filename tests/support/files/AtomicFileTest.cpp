#include "support/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace cvl::files;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name = u"state.json"_s) const { return dir.filePath(name); }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static mode_t modeOf(const QString& file)
    {
        struct stat info { };
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(AtomicFileTest, ReplacesTheFileWithTheModeAsked)
{
    const mode_t previousUmask = ::umask(0);
    // A new file with a mode asked for gets exactly that mode, whatever the umask.
    EXPECT_EQ(writeAtomically(path(), "first", 0600), std::nullopt);
    EXPECT_EQ(modeOf(path()), 0600u);
    // Without a mode the file keeps the mode of the one it replaces.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
    EXPECT_EQ(writeAtomically(path(), "second"), std::nullopt);
    EXPECT_EQ(read(path()), QByteArray("second"));
    EXPECT_EQ(modeOf(path()), 0640u);
    // A new file without a mode is shaped by the umask like any other.
    ::umask(027);
    EXPECT_EQ(writeAtomically(path(u"other.json"_s), ""), std::nullopt);
    EXPECT_EQ(modeOf(path(u"other.json"_s)), 0640u);
    ::umask(previousUmask);
    EXPECT_EQ(read(path(u"other.json"_s)), QByteArray());
    EXPECT_EQ(entries(), (QStringList { u"other.json"_s, u"state.json"_s })) << "no temporary file is left";
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldItemAndNoTemporaryFile)
{
    // A folder stands at the name: the rename must fail, and nothing may be left behind.
    ASSERT_TRUE(QDir().mkpath(path() + u"/inside"_s));
    const auto failure = writeAtomically(path(), "data");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->action, u"Could not replace"_s);
    EXPECT_TRUE(failure->description().startsWith(u"Could not replace \u201c"_s + path() + u"\u201d: "_s))
        << failure->description().toStdString();
    EXPECT_EQ(entries(), QStringList { u"state.json"_s });
    EXPECT_TRUE(QFileInfo(path() + u"/inside"_s).isDir());

    const auto missingFolder = writeAtomically(dir.filePath(u"no/such/folder/file"_s), "data");
    ASSERT_TRUE(missingFolder.has_value());
    EXPECT_EQ(missingFolder->error, ENOENT);
}

TEST_F(AtomicFileTest, ReadingTellsMissingFromUnreadable)
{
    EXPECT_EQ(readWholeFile(path()).status, FileContent::Status::missing);
    ASSERT_EQ(writeAtomically(path(), "content"), std::nullopt);
    const FileContent content = readWholeFile(path());
    EXPECT_EQ(content.status, FileContent::Status::read);
    EXPECT_EQ(content.bytes, QByteArray("content"));
    // A bound takes that many bytes and no more, whatever the file holds beyond it.
    for (const qint64 atMost : { 0, 3, 7, 8 }) {
        EXPECT_EQ(readWholeFile(path(), atMost).bytes, QByteArray("content").left(atMost)) << atMost;
    }

    ASSERT_TRUE(QDir().mkpath(path(u"folder"_s)));
    const FileContent folder = readWholeFile(path(u"folder"_s));
    EXPECT_EQ(folder.status, FileContent::Status::failed);
    ASSERT_TRUE(folder.failure.has_value());
    EXPECT_EQ(folder.failure->error, EISDIR);
}

TEST_F(AtomicFileTest, SetAsideNeverReplacesAnEarlierBackup)
{
    for (const char* content : { "one", "two", "three" }) {
        ASSERT_EQ(writeAtomically(path(), content), std::nullopt);
        EXPECT_TRUE(setAside(path(), u".corrupt-x"_s));
        EXPECT_FALSE(QFile::exists(path()));
    }
    EXPECT_EQ(read(path(u"state.json.corrupt-x"_s)), QByteArray("one"));
    EXPECT_EQ(read(path(u"state.json.corrupt-x-2"_s)), QByteArray("two"));
    EXPECT_EQ(read(path(u"state.json.corrupt-x-3"_s)), QByteArray("three"));

    // A copy leaves the file in place and takes the next free name.
    ASSERT_EQ(writeAtomically(path(), "four", 0640), std::nullopt);
    const SetAside copied = setAside(path(), u".corrupt-x"_s, AsideMode::copy);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied.backupPath, path(u"state.json.corrupt-x-4"_s));
    EXPECT_EQ(read(path()), QByteArray("four"));
    EXPECT_EQ(read(*copied.backupPath), QByteArray("four"));
    EXPECT_EQ(modeOf(*copied.backupPath), 0640u);

    // Nothing to set aside is a failure, not a backup.
    const SetAside missing = setAside(path(u"gone.json"_s), u".corrupt-x"_s);
    EXPECT_FALSE(missing);
    ASSERT_TRUE(missing.failure.has_value());
    EXPECT_EQ(missing.failure->error, ENOENT);
}

} // namespace
