/*
 * Exercises how a manager shows, holds, prepares and gives up access to one folder stored in the
 * registry, with a scripted backend counting the security scopes started and stopped. A typical
 * test stores a folder, builds a manager on it, lets the background folder queue drain, then acts
 * on the manager and compares display state, revision and scope counts. Display refreshes and
 * preparations pass through that queue, so a test that looks at an unfinished one holds a
 * FolderWorkGate and releases it before settling. An access can begin directly, or be prepared
 * first and adopted later on the main thread if the registry still matches.
 */
#include "FolderTestSupport.h"

#include "services/OutputPathManager.h"
#include "services/SecurityScopeLease.h"

#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;

namespace folders_test {
namespace {

using DisplayState = OutputPathManager::DisplayState;
using Prepared = OutputPathManager::PreparedFolderAccess;

class OutputPathManagerTest : public FolderFixture {
protected:
    void SetUp() override
    {
        // The base must run first: it sets the root that the registry path is built from.
        FolderFixture::SetUp();
        m_registry = loadRegistry();
    }

    // The output folder stored with a bookmark, a manager for it, its first refresh landed.
    std::unique_ptr<OutputPathManager> managerFor(const QString& path, FolderKey key = FolderKey::outputFolder)
    {
        m_registry->setFolder(QUrl::fromLocalFile(path), std::nullopt, key);
        auto manager = std::make_unique<OutputPathManager>(key, std::nullopt, *m_registry, m_dialogs);
        // Passing the registry also waits for its pending writes, so tests may remove or reload
        // the registry file afterwards without racing the write made by setFolder.
        settleFolderWork(m_registry.get());
        return manager;
    }

    std::optional<Prepared> prepare(OutputPathManager& manager)
    {
        // Blocks until the task has finished. With the folder queue held by a gate it would not
        // return.
        return cvl::test::runTask(manager.prepareFolderAccess());
    }

    // The output folder's bookmark made stale by replacing the folder under it.
    void replaceFolder(const QString& path)
    {
        // The replacement is made while the old folder still exists, so it is certain to be a
        // different directory. Deleting first and creating again at the same path could get the
        // same file identity back.
        const QString tmp = path + u".new"_s;
        ASSERT_TRUE(QDir().mkpath(tmp));
        ASSERT_TRUE(QDir(path).removeRecursively());
        ASSERT_TRUE(QDir().rename(tmp, path));
    }

    // Destroyed before the fixture's bookmark backend and dialogs, because members of a derived
    // class go first. Managers are locals of the test bodies and so go before the registry they
    // refer to.
    std::unique_ptr<Registry> m_registry;
};

// ---- display -------------------------------------------------------------------------------

TEST_F(OutputPathManagerTest, ShowsTheStoredPathAtOnceThenTheResolvedOne)
{
    const QString target = folder(u"Real/Out"_s);
    m_registry->setPath(link(u"Out"_s, target), FolderKey::outputFolder);
    // The registry normalised it; store the raw link text to see the display resolve it.
    Snapshot raw = m_registry->snapshot();
    // Stored with a space at both ends and through the link: the display trims the text at once,
    // but follows the link to Real/Out only after the background refresh.
    raw.outputFolder = u" "_s + m_root + u"/Out "_s;
    ASSERT_TRUE(m_registry->replaceSnapshot(raw, m_registry->snapshot()));

    // Taken before the manager is made, since its constructor already queues the first refresh.
    // The third display value stays true until that refresh lands.
    FolderWorkGate gate;
    OutputPathManager manager(FolderKey::outputFolder, u"Music/Corvalune"_s, *m_registry, m_dialogs);
    EXPECT_EQ(manager.displayState(), (DisplayState { m_root + u"/Out"_s, m_root + u"/Out"_s, true }));
    EXPECT_EQ(manager.revision(), 0);
    gate.release();
    settleFolderWork();
    EXPECT_EQ(manager.displayState(), (DisplayState { target, target, false }));
    // Still 0: a display refresh does not count as a revision, whereas beginning and ending an
    // access do.
    EXPECT_EQ(manager.revision(), 0);
}

TEST_F(OutputPathManagerTest, AGoneFolderWithoutBookmarkShowsNothingAndNoDefaultIsUsed)
{
    m_registry->setPath(folder(u"Out"_s), FolderKey::outputFolder);
    ASSERT_TRUE(QDir(m_root + u"/Out"_s).removeRecursively());
    // The registry still names the folder, so the default passed here does not take its place.
    // Display, effective path, begin and prepare all come back empty.
    OutputPathManager manager(FolderKey::outputFolder, u"Music/Corvalune"_s, *m_registry, m_dialogs);
    settleFolderWork();
    EXPECT_EQ(manager.displayState(), (DisplayState { std::nullopt, std::nullopt, false }));
    EXPECT_EQ(manager.effectivePath(), std::nullopt);
    EXPECT_EQ(manager.beginAccess(), std::nullopt);
    EXPECT_EQ(cvl::test::runTask(manager.prepareFolderAccess()), std::nullopt);
}

TEST_F(OutputPathManagerTest, OnlyTheLatestDisplayRefreshPublishes)
{
    const QString first = folder(u"First"_s);
    const QString second = folder(u"Second"_s);
    auto manager = managerFor(first);
    QList<DisplayState> shown;
    QObject::connect(manager.get(), &OutputPathManager::displayStateChanged,
                     [&] { shown.append(manager->displayState()); });

    // Taken after managerFor, which settles the queue and would hang with the gate held.
    FolderWorkGate gate;
    manager->startDisplayRefresh();
    m_registry->setPath(second, FolderKey::outputFolder);
    // Adds no entry to the list, because the display is already {first, first, true} and stays so.
    // After the release the first refresh finds itself superseded and publishes nothing, so the
    // second entry is the result for the second folder. Two refreshes thus give two signals, not
    // three or four.
    manager->startDisplayRefresh();
    gate.release();
    settleFolderWork();
    EXPECT_EQ(shown, (QList<DisplayState> { { first, first, true }, { second, second, false } }));
}

// A manager may go while its refresh still waits in the folder queue (a screen's services closed
// with the screen, on a busy machine): the refresh then reads nothing through the bookmarks, which
// their owner may end right after the manager.
TEST_F(OutputPathManagerTest, ARefreshOutlivingItsManagerReadsNothingThroughTheBookmarks)
{
    m_registry->setFolder(QUrl::fromLocalFile(folder(u"Out"_s)), std::nullopt, FolderKey::outputFolder);
    FolderWorkGate gate;
    auto manager = std::make_unique<OutputPathManager>(FolderKey::outputFolder, std::nullopt, *m_registry, m_dialogs);
    manager.reset();
    // Counted while the refresh is still queued, so a resolution made after the release would show
    // up as a difference.
    const int resolutions = m_bookmarks.resolutionCount();
    gate.release();
    settleFolderWork();
    EXPECT_EQ(m_bookmarks.resolutionCount(), resolutions);

    // A manager that stays resolves through them as before.
    manager = managerFor(folder(u"Out"_s));
    // Shows that the counter does move for a living manager, so the equality above is not met by a
    // count that stands still.
    EXPECT_GT(m_bookmarks.resolutionCount(), resolutions);
}

TEST_F(OutputPathManagerTest, BeginningAccessDropsARefreshUnderWay)
{
    const QString first = folder(u"First"_s);
    m_registry->setPath(first, FolderKey::outputFolder);
    // Keeps the constructor's refresh, which is for the first folder, waiting until an access to
    // the second one has begun.
    FolderWorkGate gate;
    OutputPathManager manager(FolderKey::outputFolder, std::nullopt, *m_registry, m_dialogs);
    // The registry changes behind the manager's back; the refresh still resolves the old copy.
    const QString second = folder(u"Second"_s);
    m_registry->setPath(second, FolderKey::outputFolder);
    // Beginning reads the registry as it is now, not the copy the waiting refresh was given. If
    // that refresh were still allowed to publish, the display would fall back to the first folder
    // after the release.
    EXPECT_EQ(manager.beginAccess(), second);
    gate.release();
    settleFolderWork();
    EXPECT_EQ(manager.displayState(), (DisplayState { second, second, false }));
}

// ---- begin and end -------------------------------------------------------------------------

TEST_F(OutputPathManagerTest, BeginTwiceStartsOneScopeAndEndWithoutAccessChangesNothing)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    QSignalSpy revisions(manager.get(), &OutputPathManager::revisionChanged);

    // Nothing is held yet, so the revision must not move; a bump here would tell listeners of a
    // change that did not happen.
    manager->endAccess(true);
    EXPECT_EQ(manager->revision(), 0);
    EXPECT_EQ(manager->beginAccess(), out);
    // The second call finds the access already held and hands back the same path. Scope starts,
    // revision and signals all stay at one, which means a single endAccess is enough to balance
    // both calls.
    EXPECT_EQ(manager->beginAccess(), out);
    EXPECT_EQ(m_bookmarks.startCount(out), 1);
    EXPECT_EQ(manager->revision(), 1);
    EXPECT_EQ(revisions.size(), 1);
    EXPECT_EQ(manager->accessedURL(), QUrl::fromLocalFile(out));
    EXPECT_TRUE(manager->accessedUsesSecurityScope());

    // With false no display refresh follows: the state checked below is already final, though the
    // queue has not been drained. The revision goes from 1 to 2.
    manager->endAccess(false);
    EXPECT_EQ(m_bookmarks.stopCount(out), 1);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(manager->displayState(), (DisplayState { out, out, false }));
    EXPECT_EQ(manager->revision(), 2);
}

TEST_F(OutputPathManagerTest, EndingThroughTheProtocolResolvesTheFolderAgain)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    OutputPathAccessing& accessing = *manager;
    ASSERT_EQ(accessing.beginAccess(), out);
    FolderWorkGate gate;
    // Without an argument the end also queues a refresh, which the gate holds back so that
    // isResolving can be seen. The revision is 2 at once, one for the begin and one for the end,
    // and does not wait for the refresh.
    accessing.endAccess();
    EXPECT_TRUE(manager->isResolving());
    EXPECT_EQ(manager->revision(), 2);
    gate.release();
    settleFolderWork();
    EXPECT_EQ(manager->displayState(), (DisplayState { out, out, false }));
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
}

TEST_F(OutputPathManagerTest, ARefusedScopeIsLoggedAndHoldsNothing)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    m_bookmarks.refuseAccess(out);
    // Drops whatever the setup logged, since the messages are compared as a complete list below.
    m_log.clear();
    EXPECT_EQ(manager->beginAccess(), std::nullopt);
    EXPECT_EQ(prepare(*manager), std::nullopt);
    EXPECT_FALSE(manager->accessedURL());
    EXPECT_EQ(manager->revision(), 0);
    // Two messages, one from beginAccess and one from the preparation. The label is the folder's
    // last name, not its full path.
    EXPECT_EQ(m_log.messages(u"OutputPathManager"_s),
              QStringList(2, u"[folder-access] security scope denied path_label=Out"_s));
}

TEST_F(OutputPathManagerTest, AFolderWithoutBookmarkIsHeldWithoutScope)
{
    const QString out = folder(u"Out"_s);
    m_registry->setPath(out, FolderKey::outputFolder);
    OutputPathManager manager(FolderKey::outputFolder, std::nullopt, *m_registry, m_dialogs);
    // Stored with setPath, the folder has no bookmark and so no scope to start. The access is held
    // all the same, and ending it must not stop a scope that was never started.
    EXPECT_EQ(manager.beginAccess(), out);
    EXPECT_FALSE(manager.accessedUsesSecurityScope());
    manager.endAccess(false);
    EXPECT_EQ(m_bookmarks.totalStarts() + m_bookmarks.totalStops(), 0);
}

TEST_F(OutputPathManagerTest, ClearingWhileHoldingStopsTheScopeAndForgetsTheFolder)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    ASSERT_TRUE(manager->beginAccess());
    // With the file gone, the reload below can find a folder only if something wrote one back
    // after the clear. The removal itself succeeds because managerFor waited for the first write.
    ASSERT_TRUE(QFile::remove(registryPath()));
    const qint64 revision = manager->revision();

    manager->clearSelection();
    EXPECT_EQ(m_bookmarks.stopCount(out), 1);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(m_registry->snapshot(), Snapshot::empty());
    EXPECT_EQ(loadRegistry()->snapshot(), Snapshot::empty());
    EXPECT_EQ(manager->displayState(), (DisplayState { std::nullopt, std::nullopt, false }));
    // Beginning left the revision at 1, so it is 3 now: ending a held access takes one step, and
    // forgetting the selection accounts for the other.
    EXPECT_EQ(manager->revision(), revision + 2);
}

TEST_F(OutputPathManagerTest, TokensComeOnlyFromAHeldAccess)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    FolderAccessTokens folderTokens;
    // Without a held access no token is handed out and none is recorded as issued.
    EXPECT_EQ(manager->readWriteSandboxToken(folderTokens), std::nullopt);
    EXPECT_TRUE(folderTokens.issuedTokens().isEmpty());

    ASSERT_TRUE(manager->beginAccess());
    const auto token = manager->readWriteSandboxToken(folderTokens);
    ASSERT_TRUE(token);
    EXPECT_EQ(folderTokens.issuedTokens(), (QMap<QString, QString> { { out, *token } }));
    const auto readToken = manager->readSandboxToken(folderTokens);
    ASSERT_TRUE(readToken);
    // Issued tokens are keyed by path, so the folder's entry is now the token asked for last.
    EXPECT_EQ(folderTokens.issuedTokens().value(out), *readToken);
    manager->endAccess(false);
}

// ---- prepare and adopt ---------------------------------------------------------------------

TEST_F(OutputPathManagerTest, APreparationIsAdoptedWhenNothingChanged)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    const auto prepared = prepare(*manager);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->startedSecurityScope);
    EXPECT_EQ(prepared->expectedSnapshot, m_registry->snapshot());
    // Set only when the preparation had to renew the bookmark; this one was still current.
    EXPECT_FALSE(prepared->refreshedSnapshot);
    EXPECT_FALSE(manager->accessedURL()) << "preparing changes nothing";
    EXPECT_EQ(manager->revision(), 0);

    // Adoption takes over the scope started by the preparation instead of starting another, so the
    // start count stays at 1 up to the end.
    EXPECT_EQ(manager->adoptPreparedAccess(*prepared), out);
    EXPECT_EQ(manager->accessedURL(), QUrl::fromLocalFile(out));
    EXPECT_EQ(manager->displayState(), (DisplayState { out, out, false }));
    EXPECT_EQ(manager->revision(), 1);
    EXPECT_EQ(m_bookmarks.activeCount(out), 1);

    // The prepared value is still alive here, yet the scope stops now: once adopted, it ends with
    // the manager's access and not with the last copy of the preparation.
    manager->endAccess(false);
    EXPECT_EQ(m_bookmarks.startCount(out), 1);
    EXPECT_EQ(m_bookmarks.stopCount(out), 1);
    EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);
}

TEST_F(OutputPathManagerTest, OverlapsBetweenPreparationAndAdoption)
{
    const QString out = folder(u"Out"_s);
    const QString other = folder(u"Other"_s);
    const QString stems = folder(u"Stems"_s);

    struct Case {
        const char* name;
        // What happens on the main thread between preparation and adoption.
        std::function<void(OutputPathManager&)> meanwhile;
        // What adoptPreparedAccess returns; nullopt means the preparation was refused.
        std::optional<QString> adopted;
        bool heldAfterwards;
    };
    // Adoption compares the whole registry snapshot with the one seen while preparing. A change to
    // the stems root or to the additional folders therefore refuses it too, although the output
    // folder is the same. Beginning an access leaves the snapshot alone, so that case is adopted.
    const Case cases[] = {
        { "nothing", [](OutputPathManager&) {}, out, true },
        { "another folder picked",
          [&](OutputPathManager&) { m_registry->setFolder(QUrl::fromLocalFile(other), std::nullopt, FolderKey::outputFolder); },
          std::nullopt, false },
        { "selection cleared", [](OutputPathManager& m) { m.clearSelection(); }, std::nullopt, false },
        { "the stems root renewed its bookmark",
          [&](OutputPathManager&) {
              Snapshot changed = m_registry->snapshot();
              changed.stemsFolderBookmark = bookmarkOf(stems);
              ASSERT_TRUE(m_registry->replaceSnapshot(changed, m_registry->snapshot()));
          },
          std::nullopt, false },
        { "an additional library added",
          [&](OutputPathManager&) { m_registry->addAdditionalFolder(QUrl::fromLocalFile(stems), std::nullopt); },
          std::nullopt, false },
        { "an access to the same folder began", [](OutputPathManager& m) { m.beginAccess(); }, out, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case an empty registry to start from. The previous manager has already gone
        // with its loop turn, so replacing the registry it referred to is fine.
        QFile::remove(registryPath());
        m_registry = loadRegistry();
        auto manager = managerFor(out);
        // The backend is shared by all cases and its totals run on, hence a baseline per case.
        const int startsBefore = m_bookmarks.totalStarts();

        const auto prepared = prepare(*manager);
        ASSERT_TRUE(prepared);
        c.meanwhile(*manager);
        EXPECT_EQ(manager->adoptPreparedAccess(*prepared), c.adopted);
        EXPECT_EQ(manager->accessedURL().has_value(), c.heldAfterwards);

        // After a refusal nothing is held and this call does nothing. As the prepared value is
        // still alive too, the refused adoption must itself have stopped the scope for the totals
        // to balance.
        manager->endAccess(false);
        EXPECT_EQ(m_bookmarks.totalActive(), 0) << "every started scope was stopped exactly once";
        EXPECT_EQ(m_bookmarks.totalStops(), m_bookmarks.totalStarts());
        EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);
        // Keeps the balance above from being met by a case that started no scope.
        EXPECT_GT(m_bookmarks.totalStarts(), startsBefore);
    }
}

TEST_F(OutputPathManagerTest, APreparationOfAHeldAccessDescribesItAndStartsNothing)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    ASSERT_TRUE(manager->beginAccess());
    // The preparation reuses the held access: it starts no scope and carries no expected snapshot,
    // because there is nothing to compare on adoption.
    const auto prepared = prepare(*manager);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->usesExistingAccess);
    EXPECT_FALSE(prepared->startedSecurityScope);
    EXPECT_FALSE(prepared->expectedSnapshot);
    EXPECT_EQ(m_bookmarks.startCount(out), 1);

    const qint64 revision = manager->revision();
    // Adopting a description of the access already held returns its path and leaves the revision
    // alone.
    EXPECT_EQ(manager->adoptPreparedAccess(*prepared), out);
    EXPECT_EQ(manager->revision(), revision);
    manager->endAccess(false);
    EXPECT_EQ(manager->adoptPreparedAccess(*prepared), std::nullopt) << "the described access has ended";
    EXPECT_FALSE(manager->accessedURL());
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
}

TEST_F(OutputPathManagerTest, APreparationThatRenewedAStaleBookmarkStoresItOnAdoption)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    // Copied before the folder is replaced, to show below that preparing leaves the stored
    // bookmark as it was.
    const QByteArray old = *m_registry->snapshot().outputFolderBookmark;
    replaceFolder(out);

    const auto prepared = prepare(*manager);
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(prepared->refreshedSnapshot);
    EXPECT_EQ(m_registry->snapshot().outputFolderBookmark, old);
    // The same renewal stored meanwhile by someone else does not make the preparation stale.
    ASSERT_TRUE(m_registry->replaceSnapshot(*prepared->refreshedSnapshot, *prepared->expectedSnapshot));

    EXPECT_EQ(manager->adoptPreparedAccess(*prepared), out);
    EXPECT_EQ(m_registry->snapshot(), *prepared->refreshedSnapshot);
    manager->endAccess(false);

    // And on its own: adopted, stored and written.
    replaceFolder(out);
    // The folder was replaced again, so the bookmark renewed in the first round is now stale in
    // its turn.
    const auto again = prepare(*manager);
    ASSERT_TRUE(again && again->refreshedSnapshot);
    EXPECT_EQ(manager->adoptPreparedAccess(*again), out);
    EXPECT_EQ(m_registry->snapshot(), *again->refreshedSnapshot);
    // The adopted renewal is written in the background; without this wait the reload below could
    // still read the older file.
    settleFolderWork(m_registry.get());
    EXPECT_EQ(loadRegistry()->snapshot(), *again->refreshedSnapshot);
    manager->endAccess(false);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
}

TEST_F(OutputPathManagerTest, APreparedScopeThatIsNeverAdoptedIsStoppedWhenDropped)
{
    const QString out = folder(u"Out"_s);
    auto manager = managerFor(out);
    {
        const auto prepared = prepare(*manager);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(m_bookmarks.activeCount(out), 1);
        // Copies share one lease. The scope stays active while either is alive and is stopped
        // once, when the last one goes, so the stop count below is 1 and not 2.
        auto copy = *prepared;
        EXPECT_TRUE(copy.scopeLease->isHeld());
    }
    EXPECT_EQ(m_bookmarks.activeCount(out), 0);
    EXPECT_EQ(m_bookmarks.stopCount(out), 1);

    // The caller stops waiting: the preparation still finishes, and its scope does not leak.
    (void)manager->prepareFolderAccess();
    // With both the caller and the manager gone, no one is left to adopt or end the scope, so its
    // lease has to stop it.
    manager.reset();
    settleFolderWork();
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);
}

} // namespace
} // namespace folders_test
