/*
 * Runs the Linux bookmark backend against real folders in a temporary directory, then a scripted
 * double against failures it is told to inject. A bookmark goes through createBookmark into opaque
 * bytes and back through resolveBookmark into a path and a stale flag, while startAccessing and
 * stopAccessing keep a count per path. The fixture gives its tests a fresh directory and backend,
 * so neither folders nor counts carry over between them.
 */
#include "platform/linux/LinuxBookmarkBackend.h"
#include "testing/doubles/ScriptedBookmarkBackend.h"

#include "support/log/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::BookmarkBackend;
using cvl::BookmarkError;
using cvl::LinuxBookmarkBackend;
using cvl::ScriptedBookmarkBackend;

namespace {

class LinuxBookmarks : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with a directory
    // that was not made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString makeFolder(const QString& name)
    {
        EXPECT_TRUE(QDir(m_dir.path()).mkpath(name));
        // The temporary directory may itself be reached through a symbolic link, so the path is
        // made canonical to compare equal with what resolveBookmark returns.
        return QDir(m_dir.path()).canonicalPath() + u'/' + name;
    }

    QTemporaryDir m_dir;
    LinuxBookmarkBackend m_backend;
};

TEST_F(LinuxBookmarks, CreateFailsForAMissingPathAndNamesTheItem)
{
    // EXPECT_THROW would discard the exception, and its text is needed here to look for the item's
    // name.
    try {
        (void)m_backend.createBookmark(m_dir.filePath(u"Gone"_s));
        FAIL() << "a bookmark of a missing path was made";
    } catch (const BookmarkError& error) {
        EXPECT_TRUE(error.localizedDescription().contains(u"Gone"_s)) << error.what();
    }
    EXPECT_THROW((void)m_backend.createBookmark(QString()), BookmarkError);
}

TEST_F(LinuxBookmarks, ResolvesToTheCanonicalPathOfWhatWasBookmarked)
{
    const QString stems = makeFolder(u"Stems"_s);
    ASSERT_TRUE(QFile::link(stems, m_dir.filePath(u"Link"_s)));

    // The trailing slash does not survive: the resolved path equals stems without it.
    const auto direct = m_backend.resolveBookmark(m_backend.createBookmark(stems + u"/"_s));
    EXPECT_EQ(direct, (cvl::BookmarkResolution { stems, false }));
    const auto throughLink = m_backend.resolveBookmark(m_backend.createBookmark(m_dir.filePath(u"Link"_s)));
    EXPECT_EQ(throughLink, (cvl::BookmarkResolution { stems, false }));
}

TEST_F(LinuxBookmarks, ReportsStaleWhenTheFolderWasReplacedAndFailsWhenItIsGone)
{
    const QString stems = makeFolder(u"Stems"_s);
    const QByteArray bookmark = m_backend.createBookmark(stems);

    // Another folder takes the name while the first still exists, so it cannot share its inode.
    const QString other = makeFolder(u"Other"_s);
    // The old folder has to go first, because the rename needs its name to be free.
    ASSERT_TRUE(QDir(stems).removeRecursively());
    ASSERT_TRUE(QDir().rename(other, stems));
    const auto replaced = m_backend.resolveBookmark(bookmark);
    EXPECT_EQ(replaced.path, stems);
    EXPECT_TRUE(replaced.isStale);

    // A bookmark made anew from the same path records the folder that is there now, so it is no
    // longer stale.
    const auto renewed = m_backend.resolveBookmark(m_backend.createBookmark(replaced.path));
    EXPECT_FALSE(renewed.isStale);

    ASSERT_TRUE(QDir(stems).removeRecursively());
    EXPECT_THROW((void)m_backend.resolveBookmark(bookmark), BookmarkError);
}

TEST_F(LinuxBookmarks, RejectsDataThatIsNotABookmark)
{
    const QString stems = makeFolder(u"Stems"_s);
    QByteArray truncated = m_backend.createBookmark(stems);
    truncated.chop(3);
    QByteArray extended = m_backend.createBookmark(stems);
    extended.append('x');
    for (const QByteArray& data : { QByteArray(), QByteArray("not a bookmark"), truncated, extended }) {
        EXPECT_THROW((void)m_backend.resolveBookmark(data), BookmarkError) << data.toHex().constData();
    }
}

TEST_F(LinuxBookmarks, AccessScopesAreCountedPerPathAndStopsWithoutAStartAreCaught)
{
    const QString stems = makeFolder(u"Stems"_s);
    const QString music = makeFolder(u"Music"_s);

    EXPECT_TRUE(m_backend.startAccessing(stems));
    EXPECT_TRUE(m_backend.startAccessing(stems));
    EXPECT_TRUE(m_backend.startAccessing(music));
    EXPECT_FALSE(m_backend.startAccessing(m_dir.filePath(u"Gone"_s)));
    EXPECT_EQ(m_backend.activeAccessCount(stems), 2);
    // Two starts for stems and one for music make 3; the refused start on the missing folder adds
    // nothing.
    EXPECT_EQ(m_backend.totalActiveAccessCount(), 3);

    m_backend.stopAccessing(stems);
    m_backend.stopAccessing(music);
    EXPECT_EQ(m_backend.activeAccessCount(stems), 1);
    EXPECT_EQ(m_backend.activeAccessCount(music), 0);

    // Capturing starts after the balanced stops, so the list compared below holds just what the
    // surplus stop logs.
    cvl::LogCapture capture;
    m_backend.stopAccessing(music);
    EXPECT_EQ(m_backend.activeAccessCount(music), 0);
    EXPECT_EQ(capture.messages(u"Bookmarks"_s), QStringList { u"[bookmarks] stopAccessing without a matching start"_s });
    m_backend.stopAccessing(stems);
    EXPECT_EQ(m_backend.totalActiveAccessCount(), 0);
}

TEST(ScriptedBookmarks, InjectsFailuresAndRecordsBalance)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath();
    ScriptedBookmarkBackend scripted;

    scripted.failCreation(folder, u"no room"_s);
    try {
        (void)scripted.createBookmark(folder);
        FAIL();
    } catch (const BookmarkError& error) {
        EXPECT_EQ(error.localizedDescription(), u"no room"_s);
    }

    scripted.refuseAccess(folder);
    EXPECT_FALSE(scripted.startAccessing(folder));
    scripted.refuseAccess(folder, false);
    // The refusal above is not counted as a start, which is why startCount is 1 below after two
    // calls.
    EXPECT_TRUE(scripted.startAccessing(folder));
    EXPECT_EQ(scripted.totalActive(), 1);
    scripted.stopAccessing(folder);
    // This surplus stop leaves the total at 0 instead of -1, but it is recorded: two stops, one of
    // them unbalanced.
    scripted.stopAccessing(folder);
    EXPECT_EQ(scripted.totalActive(), 0);
    EXPECT_EQ(scripted.startCount(folder), 1);
    EXPECT_EQ(scripted.stopCount(folder), 2);
    EXPECT_EQ(scripted.unbalancedStops(), 1);

    BookmarkBackend::setShared(&scripted);
    EXPECT_EQ(&BookmarkBackend::shared(), &scripted);
    // scripted is a local, so the shared backend is reset before it goes out of scope.
    BookmarkBackend::setShared(nullptr);
    EXPECT_NE(&BookmarkBackend::shared(), &scripted);
}

} // namespace
