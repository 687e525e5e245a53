/*
 * Tests how AdditionalStemsLibrariesManager opens, closes and adds the extra library folders kept
 * in the registry. Folders are opened in one step by startAccessingAll, or in two: prepareAccesses
 * starts the scopes in a task, and adoptPreparedAccesses takes them over if the registry still
 * allows it. The fake bookmarks count starts and stops, so tests that open folders end by checking
 * that the two match. Adding a library runs through scripted panels and alerts, whose answers must
 * be queued before the task runs.
 */
#include "FolderTestSupport.h"

#include "services/AdditionalStemsLibrariesManager.h"
#include "services/L10n.h"
#include "support/json/Uuid.h"
#include "support/settings/PlatformPaths.h"

#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;

namespace folders_test {
namespace {

using Libraries = AdditionalStemsLibrariesManager;

class AdditionalStemsLibrariesTest : public FolderFixture {
protected:
    void SetUp() override
    {
        FolderFixture::SetUp();
        m_registry = loadRegistry();
    }

    // The result is dereferenced at once, so the path must be a folder that the registry accepts.
    QUuid addLibrary(const QString& path)
    {
        return m_registry->addAdditionalFolder(QUrl::fromLocalFile(path), std::nullopt)->id;
    }

    // Bound to the registry object of this moment, so a test that replaces m_registry has to make
    // a new manager afterwards.
    std::unique_ptr<Libraries> makeManager() { return std::make_unique<Libraries>(*m_registry, m_dialogs); }

    QStringList lines() const { return m_log.messages(u"AdditionalStemsLibraries"_s); }

    // Equal totals alone could hide a leak: if one folder is started and not stopped while another
    // is started once and stopped twice, a plain count gives two of each. The check for unbalanced
    // stops covers that.
    void expectBalanced()
    {
        EXPECT_EQ(m_bookmarks.totalActive(), 0);
        EXPECT_EQ(m_bookmarks.totalStops(), m_bookmarks.totalStarts());
        EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);
    }

    // A pointer, so that a test can replace the registry with one loaded again from disk.
    std::unique_ptr<Registry> m_registry;
};

TEST_F(AdditionalStemsLibrariesTest, WithoutFoldersEverythingIsEmptyAndNothingRuns)
{
    auto manager = makeManager();
    EXPECT_TRUE(manager->entries().isEmpty());
    EXPECT_TRUE(manager->libraryPaths().isEmpty());

    // The signal follows each assignment of the count, even when the value stays 0.
    QSignalSpy failures(manager.get(), &Libraries::accessFailureCountChanged);
    EXPECT_TRUE(manager->startAccessingAll().isEmpty());
    EXPECT_EQ(failures.size(), 2) << "stop assigns 0, the open assigns 0 again";
    EXPECT_EQ(manager->accessFailureCount(), 0);

    FolderWorkGate gate; // a task would wait on it; none is started
    const auto prepared = cvl::test::runTask(manager->prepareAccesses());
    EXPECT_TRUE(prepared.accesses.isEmpty());
    // The result carries the registry state it was prepared from, which adopting later compares
    // with the state at that time.
    EXPECT_EQ(prepared.expectedSnapshot, m_registry->snapshot());
    gate.release();
    EXPECT_TRUE(manager->adoptPreparedAccesses(prepared).isEmpty());
    FolderAccessTokens folderTokens;
    // With no folder open the answer is an empty map, not nullopt, which stands for a failure to
    // issue.
    EXPECT_EQ(manager->issueReadTokens(folderTokens), (QMap<QString, QString> {}));
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(AdditionalStemsLibrariesTest, EntriesShowNamesAndOnlyExistingFolders)
{
    const QString a = folder(u"Libs/Alpha"_s);
    const QString b = folder(u"Libs/Beta"_s);
    addLibrary(a);
    const QUuid betaId = addLibrary(b);
    auto manager = makeManager();
    ASSERT_EQ(manager->entries().size(), 2);
    EXPECT_EQ(manager->entries().at(0).displayName, u"Alpha"_s);
    EXPECT_EQ(manager->entries().at(1), (Libraries::Entry { betaId, u"Beta"_s, b }));

    ASSERT_TRUE(QDir(b).removeRecursively());
    EXPECT_EQ(manager->libraryPaths(), (QStringList { a, b })) << "not checked again until reload";
    manager->reload();
    EXPECT_EQ(manager->libraryPaths(), QStringList { a });
    // The entry of a vanished folder stays in the list without a path, so only libraryPaths gets
    // shorter.
    EXPECT_EQ(manager->entries().at(1).resolvedPath, std::nullopt);
}

TEST_F(AdditionalStemsLibrariesTest, OpeningAllReportsEachFailureAndKeepsTheRest)
{
    const QString a = folder(u"Libs/A"_s);
    const QString b = folder(u"Libs/B"_s);
    const QString c = folder(u"Libs/C"_s);
    const QString d = folder(u"Libs/D"_s);
    addLibrary(a);
    addLibrary(b);
    addLibrary(c);
    const QUuid dId = addLibrary(d);
    // B's bookmark no longer resolves but its folder is there: opened without scope.
    Snapshot changed = m_registry->snapshot();
    // Folders keep the order in which they were added, so index 1 is B.
    changed.additionalStemsFolders[1].bookmarkData = QByteArray("stale");
    ASSERT_TRUE(m_registry->replaceSnapshot(changed, m_registry->snapshot()));
    // C is gone altogether; D's scope is refused.
    ASSERT_TRUE(QDir(c).removeRecursively());
    m_bookmarks.refuseAccess(d);
    auto manager = makeManager();
    // Drops what the set-up logged, so that only the lines from opening are compared.
    m_log.clear();

    // A opens with its scope and B by its plain path, which makes two successes. C and D are the
    // two failures.
    EXPECT_EQ(manager->startAccessingAll(), (QStringList { a, b }));
    EXPECT_EQ(manager->accessFailureCount(), 2);
    EXPECT_EQ(m_bookmarks.activeCount(a), 1);
    // B counts as a success although no scope was started for it, so there is none to stop later
    // either.
    EXPECT_EQ(m_bookmarks.startCount(b), 0);
    const QStringList expected {
        u"[additional-stems] missing folder id=%1"_s.arg(cvl::json::uuidString(manager->entries().at(2).id)),
        u"[additional-stems] security scope denied id=%1 path_label=D"_s.arg(cvl::json::uuidString(dId)),
        u"[additional-stems] startAccessingAll completed with failures=2 successes=2"_s,
    };
    EXPECT_EQ(lines().filter(u"[additional-stems]"_s), expected);

    // A second open closes the first one's scopes before opening again.
    EXPECT_EQ(manager->startAccessingAll(), (QStringList { a, b }));
    EXPECT_EQ(m_bookmarks.startCount(a), 2);
    EXPECT_EQ(m_bookmarks.activeCount(a), 1);

    manager->stopAccessingAll();
    EXPECT_EQ(manager->accessFailureCount(), 0);
    expectBalanced();
}

TEST_F(AdditionalStemsLibrariesTest, ReadTokensForEveryOpenFolderOrNoneAtAll)
{
    const QString a = folder(u"Libs/A"_s);
    const QString b = folder(u"Libs/B"_s);
    addLibrary(a);
    addLibrary(b);
    auto manager = makeManager();
    ASSERT_EQ(manager->startAccessingAll().size(), 2);

    FolderAccessTokens folderTokens;
    const auto tokens = manager->issueReadTokens(folderTokens);
    ASSERT_TRUE(tokens);
    // QMap returns its keys sorted, which here is also the order in which the folders were added.
    EXPECT_EQ(tokens->keys(), (QStringList { a, b }));
    EXPECT_EQ(folderTokens.issuedTokens(), *tokens);

    FolderAccessTokens second;
    // B disappears while its access is still open, so the failure comes from issuing its token and
    // not from opening it.
    ASSERT_TRUE(QDir(b).removeRecursively());
    EXPECT_EQ(manager->issueReadTokens(second), std::nullopt);
    // Only B's absence is checked. Whether a token for A was issued before the failure is left
    // open.
    EXPECT_FALSE(second.issuedTokens().contains(b));
    manager->stopAccessingAll();
    expectBalanced();
}

// Any difference between the registry now and the snapshot taken while preparing makes adopting
// drop the whole result. Picking an output folder does so too, although it leaves the libraries
// alone.
TEST_F(AdditionalStemsLibrariesTest, PreparedFoldersAreTakenOverOrDroppedByTheRegistrysState)
{
    const QString a = folder(u"Libs/A"_s);
    const QString b = folder(u"Libs/B"_s);
    const QString extra = folder(u"Libs/Extra"_s);
    addLibrary(a);
    const QUuid bId = addLibrary(b);

    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool takenOver;
    };
    const Case cases[] = {
        { "nothing changed", [] {}, true },
        { "a library was added", [&] { m_registry->addAdditionalFolder(QUrl::fromLocalFile(extra), std::nullopt); }, false },
        { "a library was removed", [&] { m_registry->removeAdditionalFolder(bId); }, false },
        { "the output folder was picked",
          [&] { m_registry->setFolder(QUrl::fromLocalFile(extra), std::nullopt, FolderKey::outputFolder); }, false },
    };
    const Snapshot start = m_registry->snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case alters the registry, so the starting state is written back and loaded again.
        // The identifiers come back with it, which keeps bId valid.
        Registry::save(start, registryURL());
        m_registry = loadRegistry();
        auto manager = makeManager();
        m_log.clear();

        const auto prepared = cvl::test::runTask(manager->prepareAccesses());
        EXPECT_EQ(prepared.accesses.size(), 2);
        EXPECT_TRUE(manager->accessedIds().isEmpty()) << "preparing touches nothing";
        // Both scopes are already running, but they belong to the prepared result and not yet to
        // the manager.
        EXPECT_EQ(m_bookmarks.totalActive(), 2);
        c.meanwhile();
        const QStringList adopted = manager->adoptPreparedAccesses(prepared);
        EXPECT_EQ(adopted, (c.takenOver ? QStringList { a, b } : QStringList {}));
        // A dropped result is not an access failure, so the count stays 0 in every case.
        EXPECT_EQ(manager->accessFailureCount(), 0);
        // The prepared result is still alive at this point, so a count of 0 shows that adopting
        // stopped the scopes itself and did not leave them to the destructor.
        EXPECT_EQ(m_bookmarks.totalActive(), c.takenOver ? 2 : 0);
        EXPECT_TRUE(lines().isEmpty());
        manager->stopAccessingAll();
        expectBalanced();
    }
}

TEST_F(AdditionalStemsLibrariesTest, AStaleBookmarkRenewedWhilePreparingIsStoredOnce)
{
    const QString a = folder(u"Libs/A"_s);
    addLibrary(a);
    auto manager = makeManager();
    // Created while A still exists, so the two folders cannot share an inode. Renaming this one to
    // A's path then leaves the path the same but the folder behind the bookmark different, which
    // makes the bookmark stale.
    const QString tmp = folder(u"Libs/Tmp"_s);
    ASSERT_TRUE(QDir(a).removeRecursively());
    ASSERT_TRUE(QDir().rename(tmp, a));

    auto prepared = cvl::test::runTask(manager->prepareAccesses());
    ASSERT_TRUE(prepared.refreshedSnapshot);
    EXPECT_EQ(manager->adoptPreparedAccesses(prepared), QStringList { a });
    EXPECT_EQ(m_registry->snapshot(), *prepared.refreshedSnapshot);
    // Pending folder work has to finish first, or the reload below could read the file before the
    // renewal is written.
    settleFolderWork(m_registry.get());
    EXPECT_EQ(loadRegistry()->snapshot(), *prepared.refreshedSnapshot);
    manager->stopAccessingAll();

    // The registry already holds the renewal: taken over, and no second write is started.
    ASSERT_TRUE(m_registry->replaceSnapshot(prepared.expectedSnapshot, m_registry->snapshot()));
    auto again = cvl::test::runTask(manager->prepareAccesses());
    ASSERT_TRUE(again.refreshedSnapshot);
    // Stores the renewal before the manager adopts it, as if another user of the registry had got
    // there first.
    ASSERT_TRUE(m_registry->replaceSnapshot(*again.refreshedSnapshot, again.expectedSnapshot));
    // With the file gone, a second write would give itself away by creating it again.
    ASSERT_TRUE(QFile::remove(registryPath()));
    EXPECT_EQ(manager->adoptPreparedAccesses(again), QStringList { a });
    // Waits before looking, since a late write could otherwise appear after the check.
    settleFolderWork(m_registry.get());
    EXPECT_FALSE(QFile::exists(registryPath()));
    manager->stopAccessingAll();
    expectBalanced();
}

TEST_F(AdditionalStemsLibrariesTest, PreparedScopesThatNobodyAdoptsAreStopped)
{
    addLibrary(folder(u"Libs/A"_s));
    addLibrary(folder(u"Libs/B"_s));
    auto manager = makeManager();
    {
        // The end of this block destroys the prepared result, which must then stop both scopes
        // without any call to the manager.
        const auto prepared = cvl::test::runTask(manager->prepareAccesses());
        EXPECT_EQ(m_bookmarks.totalActive(), 2);
    }
    expectBalanced();
}

// ---- adding a library ----------------------------------------------------------------------

TEST_F(AdditionalStemsLibrariesTest, AddingTheSameFolderAgainThroughALinkKeepsItsEntry)
{
    const QString a = folder(u"Libs/A"_s);
    const QUuid id = addLibrary(a);
    auto manager = makeManager();
    // Kept to show later that the entry gets a new bookmark although its identifier stays.
    const auto before = m_registry->snapshot().additionalStemsFolders.first().bookmarkData;
    const QString tmp = folder(u"Libs/Tmp"_s);
    ASSERT_TRUE(QDir(a).removeRecursively());
    ASSERT_TRUE(QDir().rename(tmp, a));

    m_dialogs.choose(link(u"ToA"_s, a));
    // The panel returns the link, but the answer is the real folder, and that is how the existing
    // entry is recognised.
    EXPECT_EQ(cvl::test::runTask(manager->addLibrary()), a);
    ASSERT_EQ(manager->entries().size(), 1);
    EXPECT_EQ(manager->entries().first().id, id);
    EXPECT_NE(m_registry->snapshot().additionalStemsFolders.first().bookmarkData, before);
    ASSERT_EQ(m_dialogs.panels().size(), 1);
    EXPECT_EQ(m_dialogs.panels().first().prompt, u"Add Library"_s);
    EXPECT_FALSE(m_dialogs.panels().first().canCreateDirectories);
    EXPECT_FALSE(m_dialogs.panels().first().directory);
}

TEST_F(AdditionalStemsLibrariesTest, TheSafetyAlertsOfTheLibraryPicker)
{
    const QString home = cvl::PlatformPaths::homeDirectory();
    const QString documents = cvl::PlatformPaths::documentsDirectory();
    // The home belongs to the test, so its documents folder may not exist yet.
    QDir().mkpath(documents);
    const QString lib = folder(u"Libs/A"_s);
    auto manager = makeManager();

    // Too broad, again and again, until an allowed folder.
    m_dialogs.choose(home).press(0).choose(u"/"_s).press(0).choose(lib);
    EXPECT_EQ(cvl::test::runTask(manager->addLibrary()), lib);
    EXPECT_EQ(m_dialogs.shown(), (QStringList { u"panel"_s, u"alert"_s, u"panel"_s, u"alert"_s, u"panel"_s }));
    const AlertRequest& tooBroad = m_dialogs.alerts().first();
    EXPECT_EQ(tooBroad.messageText, u"This folder is too broad"_s);
    EXPECT_EQ(tooBroad.informativeText,
              L10n::format(u"folder_alert.too_broad.stems_message"_s, cvl::FolderPaths::lastPathComponent(home)));
    EXPECT_EQ(tooBroad.buttons, (QStringList { u"Choose a Specific Folder"_s, u"Cancel"_s }));

    // A large folder, not confirmed: nothing stored, and the panel is not shown again.
    m_dialogs = ScriptedDialogService();
    m_dialogs.choose(documents).press(1);
    EXPECT_EQ(cvl::test::runTask(manager->addLibrary()), std::nullopt);
    EXPECT_EQ(m_dialogs.shown(), (QStringList { u"panel"_s, u"alert"_s }));
    const AlertRequest& large = m_dialogs.alerts().first();
    EXPECT_EQ(large.messageText, u"This is a large folder"_s);
    EXPECT_EQ(large.informativeText,
              L10n::format(u"folder_alert.large.stems_message"_s, cvl::FolderPaths::lastPathComponent(documents)));
    EXPECT_EQ(large.buttons, (QStringList { u"Continue Anyway"_s, u"Cancel"_s }));
    // The one entry is the library from the first part of the test.
    EXPECT_EQ(manager->entries().size(), 1);

    // Confirmed: added.
    m_dialogs.choose(documents).press(0);
    EXPECT_EQ(cvl::test::runTask(manager->addLibrary()), documents);
    EXPECT_EQ(manager->libraryPaths(), (QStringList { lib, documents }));
}

TEST_F(AdditionalStemsLibrariesTest, AFailedBookmarkAddsNothing)
{
    const QString lib = folder(u"Libs/A"_s);
    auto manager = makeManager();
    m_bookmarks.failCreation(lib);
    m_dialogs.choose(lib);
    EXPECT_EQ(cvl::test::runTask(manager->addLibrary()), std::nullopt);
    EXPECT_TRUE(manager->entries().isEmpty());
    // The log names the folder by its last path component, not by its full path.
    EXPECT_EQ(lines(), QStringList { u"[additional-stems] path registry save failed path_label=A"_s });
}

} // namespace
} // namespace folders_test
