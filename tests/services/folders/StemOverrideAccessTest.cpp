/*
 * Exercises folder access kept per song, where a manager holds one bookmark for each song id and a
 * separate set of folders that are open. Storing a bookmark opens nothing; opening resolves it,
 * renews it if stale and records the folder. Stopping closes folders but keeps the bookmarks,
 * while removing an override drops both. Failures do not throw: they give false, an empty optional
 * or a shorter list, plus a log line. The fixture's m_bookmarks counts starts and stops, so each
 * test can check that they balance.
 */
#include "FolderTestSupport.h"

#include "services/StemOverrideAccessManager.h"
#include "support/json/Uuid.h"

using namespace Qt::Literals::StringLiterals;

namespace folders_test {
namespace {

class StemOverrideAccessTest : public FolderFixture {
protected:
    QStringList lines() const { return m_log.messages(u"StemOverrideAccess"_s); }

    // Built on the inherited m_bookmarks, which as part of the base class exists before this
    // member and outlives it.
    StemOverrideAccessManager m_manager { m_bookmarks };
    // Fixed ids let the log lines be written out in full. The third song is not given a bookmark
    // in any test.
    const QUuid m_song1 = QUuid(u"00000000-0000-0000-0000-000000000001"_s);
    const QUuid m_song2 = QUuid(u"00000000-0000-0000-0000-000000000002"_s);
    const QUuid m_song3 = QUuid(u"00000000-0000-0000-0000-000000000003"_s);
};

TEST_F(StemOverrideAccessTest, OpeningAllOrSomeCountsOnlySongsWithABookmark)
{
    EXPECT_TRUE(m_manager.startAccessingAll().isEmpty());
    EXPECT_EQ(lines().last(), u"[stem-override-access] startAccessingAll: 0/0 succeeded"_s);

    const QString a = folder(u"A"_s);
    const QString b = folder(u"B"_s);
    ASSERT_TRUE(m_manager.storeBookmark(QUrl::fromLocalFile(a), m_song1));
    ASSERT_TRUE(m_manager.storeBookmark(QUrl::fromLocalFile(b), m_song2));
    EXPECT_EQ(lines().last(), u"[stem-override-access] stored bookmark songID=00000000-0000-0000-0000-000000000002 path_label=B"_s);

    // An empty set means no songs, whereas leaving the argument out means all of them. Two
    // bookmarks are stored here, yet the count is 0/0.
    EXPECT_TRUE(m_manager.startAccessingAll(QSet<QUuid> {}).isEmpty());
    EXPECT_EQ(lines().last(), u"[stem-override-access] startAccessingAll: 0/0 succeeded"_s);

    // The total counts requested songs that have a bookmark, not the size of the set: two are
    // asked for, one has none, so the line reads 1/1.
    const auto some = m_manager.startAccessingAll(QSet<QUuid> { m_song2, m_song3 });
    EXPECT_EQ(some, (QList<QPair<QUuid, QString>> { { m_song2, b } }));
    EXPECT_EQ(lines().last(), u"[stem-override-access] startAccessingAll: 1/1 succeeded"_s);

    const auto all = m_manager.startAccessingAll();
    EXPECT_EQ(all.size(), 2);
    EXPECT_EQ(m_bookmarks.startCount(b), 1) << "an open folder is not opened twice";
    // B was already open and still counts as a success, giving 2/2 with only A newly started.
    EXPECT_EQ(lines().last(), u"[stem-override-access] startAccessingAll: 2/2 succeeded"_s);

    m_log.clear();
    m_manager.stopAccessingAll();
    EXPECT_EQ(lines().size(), 3);
    EXPECT_EQ(lines().last(), u"[stem-override-access] stopAccessingAll: released 2 extension(s)"_s);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(m_manager.bookmarks().size(), 2) << "bookmarks stay";

    m_log.clear();
    // With nothing open there is no summary line at all, not one that reports zero.
    m_manager.stopAccessingAll();
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(m_manager.startAccessingAll().size(), 2);
    // Song 1 is open at this point, so removal has to release it as well as forget its bookmark.
    // The later stopAccessingAll must then close only song 2, or the unbalanced count would rise.
    // Removing song 3, which has nothing stored, changes nothing.
    m_manager.removeOverride(m_song1);
    m_manager.removeOverride(m_song3);
    EXPECT_EQ(m_manager.bookmarks().keys(), QList<QUuid> { m_song2 });
    m_manager.stopAccessingAll();
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);
}

TEST_F(StemOverrideAccessTest, FailuresAreLoggedAndOnlyMissFromTheResult)
{
    const QString a = folder(u"A"_s);
    m_bookmarks.failCreation(a, u"refused for /private/a"_s);
    EXPECT_FALSE(m_manager.storeBookmark(QUrl::fromLocalFile(a), m_song1));
    EXPECT_TRUE(m_manager.bookmarks().isEmpty());
    EXPECT_TRUE(lines().last().startsWith(
        u"[stem-override-access] bookmark creation failed songID=00000000-0000-0000-0000-000000000001 path_label=A error="_s));

    // startAccess works on the bytes it is given, so no stored bookmark is needed. These do not
    // resolve to a folder, which is why the log line has no path_label, while the refused start
    // below can name B.
    EXPECT_EQ(m_manager.startAccess(m_song1, QByteArray("junk")), std::nullopt);
    EXPECT_EQ(lines().last(), u"[stem-override-access] bookmark resolution failed songID=00000000-0000-0000-0000-000000000001"_s);

    const QString b = folder(u"B"_s);
    m_bookmarks.refuseAccess(b);
    EXPECT_EQ(m_manager.startAccess(m_song2, bookmarkOf(b)), std::nullopt);
    EXPECT_EQ(lines().last(), u"[stem-override-access] startAccessing failed songID=00000000-0000-0000-0000-000000000002 path_label=B"_s);
    EXPECT_TRUE(m_manager.accessedURLs().isEmpty());
}

TEST_F(StemOverrideAccessTest, AStaleBookmarkIsRenewedWhileItOpens)
{
    const QString a = folder(u"A"_s);
    ASSERT_TRUE(m_manager.storeBookmark(QUrl::fromLocalFile(a), m_song1));
    // Taken before the folder is swapped, since the renewal replaces the stored bytes and leaves
    // nothing else to compare with.
    const QByteArray old = m_manager.bookmarks().value(m_song1);
    const QString tmp = folder(u"Tmp"_s);
    ASSERT_TRUE(QDir(a).removeRecursively());
    ASSERT_TRUE(QDir().rename(tmp, a));
    // Dropping the line from the first store lets the whole list be compared. It also fixes the
    // order: stale notice, new bookmark stored, access started, then the summary.
    m_log.clear();

    EXPECT_EQ(m_manager.startAccessingAll(), (QList<QPair<QUuid, QString>> { { m_song1, a } }));
    EXPECT_NE(m_manager.bookmarks().value(m_song1), old);
    const QString song = u"songID=00000000-0000-0000-0000-000000000001"_s;
    EXPECT_EQ(lines(), (QStringList { u"[stem-override-access] bookmark is stale %1 path_label=A"_s.arg(song),
                                      u"[stem-override-access] stored bookmark %1 path_label=A"_s.arg(song),
                                      u"[stem-override-access] started access %1 path_label=A"_s.arg(song),
                                      u"[stem-override-access] startAccessingAll: 1/1 succeeded"_s }));
    m_manager.removeOverride(m_song1);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_TRUE(m_manager.bookmarks().isEmpty());
}

} // namespace
} // namespace folders_test
