/*
 * Tests FileAccessManager, which keeps one search location as bookmark bytes in the user defaults
 * and holds at most one running access to it. ensureAccess opens the stored root only for a path
 * inside it, startStoredAccess opens it without such a check, and stopAccess ends it. Tests follow
 * the state through the revision counter, the accessNeedsRestore flag, the log lines and the
 * fake's counts of starts and resolutions. Storing a location does not open it, so a test that
 * needs it open makes a separate call.
 */
#include "FolderTestSupport.h"

#include "services/FileAccessManager.h"
#include "services/LocalizationManager.h"
#include "support/settings/UserDefaults.h"

using namespace Qt::Literals::StringLiterals;

namespace folders_test {
namespace {

class FileAccessManagerTest : public FolderFixture {
protected:
    // Writes the bytes straight into the defaults, past the manager, so neither the revision nor
    // the log changes.
    void storeLocation(const QString& path) { m_defaults.setBytes(FileAccessManager::bookmarkDefaultsKey(), bookmarkOf(path)); }

    QStringList lines() const { return m_log.messages(u"FileAccess"_s); }

    cvl::UserDefaults m_defaults { QString() };
    // Declared after m_defaults because it is constructed with it, and so it is also destroyed
    // first.
    FileAccessManager m_manager { m_defaults, m_bookmarks, m_dialogs };
};

TEST_F(FileAccessManagerTest, Coverage)
{
    const QString music = folder(u"Music"_s);
    const QString viaLink = link(u"Link"_s, music);
    struct Case {
        QString root;
        QString path;
        bool covered;
    };
    // Paths are compared by whole components: /Volumes/Music does not cover /Volumes/Music2/Song,
    // although it is a prefix of the text. Surrounding white space is trimmed, a blank side
    // matches nothing, and case counts. Links are resolved on both sides, even though the Song
    // below them is not created here.
    const Case cases[] = {
        { u"/"_s, u"/Volumes/Music/Song"_s, true },
        { u"/Volumes/Music/"_s, u"/Volumes/Music"_s, true },
        { u"/Volumes/Music/"_s, u"/Volumes/Music/Song A"_s, true },
        { u"/Volumes/Music"_s, u"/Volumes/Music2/Song"_s, false },
        { u" /Volumes/Music \n"_s, u"\t/Volumes/Music/Song/ "_s, true },
        { u"   "_s, u"/Volumes/Music"_s, false },
        { u"/Volumes/Music"_s, u" \n"_s, false },
        { u"\n"_s, u"/"_s, false },
        { u"/Volumes/music"_s, u"/Volumes/Music/Song"_s, false },
        { music, viaLink + u"/Song"_s, true },
        { viaLink, music + u"/Song"_s, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileAccessManager::isPathCovered(c.root, c.path), c.covered)
            << c.root.toStdString() << " | " << c.path.toStdString();
    }
}

TEST_F(FileAccessManagerTest, EnsureAccessOpensTheStoredRootOnceForPathsInsideIt)
{
    const QString music = folder(u"Music"_s);
    storeLocation(music);
    EXPECT_EQ(m_manager.revision(), 0) << "nothing is resolved at creation";

    EXPECT_EQ(m_manager.ensureAccess(music + u"/Set/Song A"_s), music);
    // A second path under the same root is served by the running access, so the start count and
    // the revision both stay at 1.
    EXPECT_EQ(m_manager.ensureAccess(music + u"/Other"_s), music);
    EXPECT_EQ(m_bookmarks.startCount(music), 1);
    EXPECT_EQ(m_manager.revision(), 1);

    const int resolutions = m_bookmarks.resolutionCount();
    EXPECT_EQ(m_manager.ensureAccess(m_root + u"/Elsewhere"_s), std::nullopt);
    EXPECT_EQ(m_bookmarks.resolutionCount(), resolutions) << "a running access is answered without resolving";
    EXPECT_EQ(m_manager.startStoredAccess(), music);
    EXPECT_EQ(m_bookmarks.resolutionCount(), resolutions);
    EXPECT_EQ(m_manager.accessedURL(), QUrl::fromLocalFile(music));

    m_manager.stopAccess();
    // The second stop has nothing to end, so it must neither raise the revision again nor stop the
    // scope twice.
    m_manager.stopAccess();
    EXPECT_EQ(m_manager.revision(), 2);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);
    EXPECT_EQ(lines(), (QStringList { u"[file-access] started broad access root_label=Music"_s }));
}

TEST_F(FileAccessManagerTest, AStoredRootThatDoesNotCoverThePathStartsNothing)
{
    const QString music = folder(u"Music"_s);
    storeLocation(music);
    // Music2 begins with the same letters as the stored root but lies beside it. Coverage is
    // decided before the scope starts, which leaves the start count at 0.
    EXPECT_EQ(m_manager.ensureAccess(m_root + u"/Music2/Song"_s), std::nullopt);
    EXPECT_EQ(m_bookmarks.totalStarts(), 0);
    EXPECT_EQ(lines(), (QStringList {
                           u"[file-access] stored root does not cover requested path root_label=Music requested_label=Song"_s }));
}

TEST_F(FileAccessManagerTest, FailuresSetAccessNeedsRestoreAndSuccessesClearIt)
{
    const QString music = folder(u"Music"_s);

    // Nothing stored.
    EXPECT_EQ(m_manager.startStoredAccess(), std::nullopt);
    // Having nothing stored is a normal state and must not ask the user to restore access.
    EXPECT_FALSE(m_manager.accessNeedsRestore());
    EXPECT_FALSE(m_manager.hasStoredAccess());

    // Bytes that no longer resolve are still "stored".
    m_defaults.setBytes(FileAccessManager::bookmarkDefaultsKey(), QByteArray("gone"));
    // This asks only whether bytes are present, not whether they still lead to a folder.
    EXPECT_TRUE(m_manager.hasStoredAccess());
    EXPECT_EQ(m_manager.startStoredAccess(), std::nullopt);
    EXPECT_TRUE(m_manager.accessNeedsRestore());
    EXPECT_EQ(lines().last(), u"[file-access] stored broad bookmark failed to resolve"_s);

    // A refused scope.
    storeLocation(music);
    m_bookmarks.refuseAccess(music);
    EXPECT_EQ(m_manager.ensureAccess(music), std::nullopt);
    EXPECT_TRUE(m_manager.accessNeedsRestore());
    EXPECT_EQ(lines().last(), u"[file-access] startAccessing failed root_label=Music"_s);
    EXPECT_EQ(m_manager.startStoredAccess(), std::nullopt);
    // Both ways of opening fail on the same refused scope but log different texts, which tells
    // them apart in the log.
    EXPECT_EQ(lines().last(), u"[file-access] startAccessing stored root failed root_label=Music"_s);
    m_bookmarks.refuseAccess(music, false);

    // A stale bookmark that cannot be renewed still opens.
    m_bookmarks.reportAllStale();
    m_bookmarks.failAllCreations();
    QList<bool> restoreStates;
    // Reads the flag while the signal is being handled, so the new value must already be set when
    // the signal is sent.
    QObject::connect(&m_manager, &FileAccessManager::accessNeedsRestoreChanged,
                     [&] { restoreStates.append(m_manager.accessNeedsRestore()); });
    m_log.clear();
    EXPECT_EQ(m_manager.startStoredAccess(), music);
    EXPECT_FALSE(m_manager.accessNeedsRestore());
    EXPECT_EQ(restoreStates, (QList<bool> { false })) << "it was true already, then the scope started";
    // Fatal on purpose: the indexed reads below need all three lines to exist.
    ASSERT_EQ(lines().size(), 3);
    EXPECT_TRUE(lines().at(0).startsWith(u"[file-access] bookmark creation failed path_label=Music error="_s));
    EXPECT_EQ(lines().at(1), u"[file-access] stored broad bookmark is stale path_label=Music"_s);
    EXPECT_EQ(lines().at(2), u"[file-access] started stored search location root_label=Music"_s);
    m_manager.stopAccess();
}

TEST_F(FileAccessManagerTest, StoringStopsTheRunningAccessFirstAndAFailedStoreKeepsTheOldBytes)
{
    const QString music = folder(u"Music"_s);
    const QString other = folder(u"Other"_s);
    storeLocation(music);
    ASSERT_TRUE(m_manager.startStoredAccess());
    const QByteArray before = *m_defaults.bytesValue(FileAccessManager::bookmarkDefaultsKey());

    m_bookmarks.failCreation(other);
    EXPECT_FALSE(m_manager.storeSearchLocation(QUrl::fromLocalFile(other)));
    // The old access is gone even though storing failed, because it is stopped before the new
    // bookmark is attempted.
    EXPECT_FALSE(m_manager.accessedURL());
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_TRUE(m_manager.accessNeedsRestore());
    // The old bytes stay, so a failed choice does not cost the user the earlier location.
    EXPECT_EQ(m_defaults.bytesValue(FileAccessManager::bookmarkDefaultsKey()), before);

    const qint64 revision = m_manager.revision();
    const QString third = folder(u"Third"_s);
    EXPECT_TRUE(m_manager.storeSearchLocation(QUrl::fromLocalFile(third)));
    EXPECT_FALSE(m_manager.accessNeedsRestore());
    EXPECT_EQ(m_manager.revision(), revision + 1);
    EXPECT_FALSE(m_manager.accessedURL()) << "stored, not opened";
    EXPECT_EQ(m_manager.startStoredAccess(), third);
    EXPECT_EQ(lines().filter(u"stored user-picked"_s), QStringList { u"[file-access] stored user-picked search location path_label=Third"_s });

    m_manager.clearSearchLocation();
    // Storing adds 1 and starting adds 1. Clearing while open adds 2, one for the stop and one for
    // the removal, which makes 4.
    EXPECT_EQ(m_manager.revision(), revision + 4) << "store, start, and clearing while open";
    EXPECT_FALSE(m_manager.hasStoredAccess());
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
}

TEST_F(FileAccessManagerTest, ChoosingTheLocationShowsThePanelAtTheCurrentLocation)
{
    const QString music = folder(u"Music"_s);
    storeLocation(music);
    m_dialogs.cancelPanel();
    EXPECT_EQ(cvl::test::runTask(m_manager.chooseSearchLocation()), std::nullopt);
    ASSERT_EQ(m_dialogs.panels().size(), 1);
    const OpenPanelRequest& panel = m_dialogs.panels().first();
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canCreateDirectories);
    EXPECT_EQ(panel.message, u"Choose a folder or drive to search for song audio."_s);
    EXPECT_EQ(panel.prompt, u"Choose Folder or Drive"_s);
    // The stored bookmark is resolved to place the panel, but no access is started for it, so the
    // revision below is still 0.
    EXPECT_EQ(panel.directory, music);
    EXPECT_EQ(m_manager.revision(), 0);

    const QString drive = folder(u"Drive"_s);
    m_dialogs.choose(drive);
    EXPECT_EQ(cvl::test::runTask(m_manager.chooseSearchLocation()), drive);
    // Choosing only stores the folder. This call is what opens it, and it must use the new
    // location instead of Music.
    EXPECT_EQ(m_manager.ensureAccess(drive + u"/Song"_s), drive);
    m_manager.stopAccess();
}

TEST_F(FileAccessManagerTest, ThePanelSpeaksTheAppsLanguage)
{
    cvl::UserDefaults settings { QString() };
    // The preferred language es-ES has no table of that exact name in this test; the texts are
    // expected from the table for es.
    LocalizationManager spanish(settings, [] { return QStringList { u"es-ES"_s }; }, LocalizationManager::bundledTables());
    LocalizationManager::setShared(&spanish);
    m_dialogs.cancelPanel();
    EXPECT_EQ(cvl::test::runTask(m_manager.chooseSearchLocation()), std::nullopt);
    // The shared pointer refers to a local object, so it is reset before the assertions, where an
    // early return would leave it dangling.
    LocalizationManager::setShared(nullptr);

    ASSERT_EQ(m_dialogs.panels().size(), 1);
    const OpenPanelRequest& panel = m_dialogs.panels().first();
    const auto& table = LocalizationManager::bundledTables().value(u"es"_s);
    EXPECT_EQ(panel.message, table.value(u"file_access.picker.message"_s));
    EXPECT_EQ(panel.prompt, table.value(u"file_access.picker.prompt"_s));
    // The comparisons with the table would also pass if it held the English texts, so these two
    // checks show that the panel is really translated.
    EXPECT_NE(panel.message, u"Choose a folder or drive to search for song audio."_s);
    EXPECT_NE(panel.prompt, u"Choose Folder or Drive"_s);
}

} // namespace
} // namespace folders_test
