/*
 * Exercises how the template manager turns a chosen folder into a stored, published selection, and
 * how that selection comes back after a restart. A choice goes from the panel through the folder
 * check and the staging to bookmarks and settings, to the selection and, with a cache attached, to
 * a prewarm. Managers made in one test share the settings, the bookmark backend and the dialogs,
 * so a second manager sees what the first one stored. After each test the managers are destroyed,
 * and the access scopes must all be closed.
 */
#include "TemplateTestSupport.h"

#include "templates/CTPreflightCache.h"
#include "engine/client/TypedEngineClientError.h"
#include "templates/TemplateBookmarkManager.h"

#include "services/FolderAccessTokens.h"
#include "services/L10n.h"
#include "support/log/LogCapture.h"
#include "support/settings/UserDefaults.h"
#include "testing/doubles/ScriptedBookmarkBackend.h"
#include "testing/doubles/ScriptedDialogService.h"

#include "common/TestSupport.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using cvl::test::FakePreflightClient;
using cvl::test::runTask;
using cvl::test::spinUntil;
using cvl::test::writeFile;
using Manager = TemplateBookmarkManager;
using SelectionError = TemplateBookmarkManager::SelectionError;

namespace {

// Holds every bookmark creation on its worker thread until the test lets it go, so that two
// selections are certainly under way at the same time.
class GatedBookmarkBackend final : public cvl::BookmarkBackend {
public:
    // Only a reference is kept, so the wrapped backend has to outlive this one.
    explicit GatedBookmarkBackend(cvl::BookmarkBackend& inner)
        : m_inner(inner)
    {
    }
    QByteArray createBookmark(const QString& path) override
    {
        // Announces the call before blocking. The other way round, waitForHeld would time out,
        // because a held creation would never have been counted.
        m_waiting.release();
        m_gate.acquire();
        return m_inner.createBookmark(path);
    }
    cvl::BookmarkResolution resolveBookmark(const QByteArray& data) override { return m_inner.resolveBookmark(data); }
    bool startAccessing(const QString& path) override { return m_inner.startAccessing(path); }
    void stopAccessing(const QString& path) override { m_inner.stopAccessing(path); }

    // Waits until `count` creations are held.
    bool waitForHeld(int count) { return m_waiting.tryAcquire(count, 5000); }
    // Permits add up: those beyond the creations held now let later creations pass without
    // stopping.
    void release(int count) { m_gate.release(count); }

private:
    cvl::BookmarkBackend& m_inner;
    QSemaphore m_gate;
    QSemaphore m_waiting;
};

EngineStructuredErrorPayload structuredError(const QString& code, const QString& message)
{
    EngineStructuredErrorPayload payload;
    payload.code = code;
    payload.message = message;
    return payload;
}

class TemplateBookmarkManagerTest : public ::testing::Test {
protected:
    // Finishes open requests while the cache and the client still exist, as members are destroyed
    // only after this body.
    ~TemplateBookmarkManagerTest() override { m_client->finishUnanswered(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        // The managers go first, so that whatever they close in their destructors is counted
        // before the balance is checked.
        m_managers.clear();
        // Scopes must balance in both directions: none left open, and none closed more often than
        // it was opened.
        EXPECT_EQ(m_bookmarks.totalActive(), 0) << m_bookmarks.events().join(u", "_s).toStdString();
        EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);
    }

    // A template folder with the given files (relative paths); its path.
    QString folder(const QString& name, const QStringList& files)
    {
        const QString path = m_dir.filePath(name);
        // mkpath also succeeds for a folder that exists, so a test can call this again for the
        // same name, and without files it leaves an empty folder.
        QDir().mkpath(path);
        for (const QString& file : files) {
            writeFile(path + u'/' + file);
        }
        return path;
    }

    // A manager over the shared defaults; a new one stands for a restart of the application.
    Manager& makeManager(CTPreflightCache* cache = nullptr)
    {
        // Earlier managers stay alive beside the new one until TearDown. The vector holds
        // pointers, so references handed out before stay valid when it grows.
        m_managers.push_back(std::make_unique<Manager>(m_defaults, m_bookmarks, m_dialogs, cache));
        return *m_managers.back();
    }

    CTPreflightCache& makeCache()
    {
        // No access token, no engine-ready step and no sandbox tokens, so a prewarm here has
        // nothing to wait for before it reaches the fake client. Call this once per test, since a
        // second call destroys the first cache.
        m_cache = std::make_unique<CTPreflightCache>(
            m_client, [] { return std::optional<QString>(); }, nullptr, nullptr);
        return *m_cache;
    }

    // Errors of other types pass through and fail the test on their own. If nothing is thrown, the
    // failure is recorded first, and the returned accessDenied only satisfies the signature.
    static SelectionError::Case selectionErrorOf(const std::function<void()>& run)
    {
        try {
            run();
        } catch (const SelectionError& error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "no selection error";
        return SelectionError::Case::accessDenied;
    }

    [[nodiscard]] QStringList managerLines() const { return m_log.messages(u"TemplateBookmarkManager"_s); }

    QTemporaryDir m_dir;
    cvl::UserDefaults m_defaults { QString() };
    cvl::ScriptedBookmarkBackend m_bookmarks;
    ScriptedDialogService m_dialogs;
    std::shared_ptr<FakePreflightClient> m_client = std::make_shared<FakePreflightClient>();
    std::unique_ptr<CTPreflightCache> m_cache;
    std::vector<std::unique_ptr<Manager>> m_managers;
    cvl::LogCapture m_log;
};

} // namespace

TEST_F(TemplateBookmarkManagerTest, ChoosingAFolderStoresPublishesAndSurvivesARestart)
{
    // Only Sunday.ALS counts: the extension is matched without regard to case, while the text
    // file, the hidden set and the one in a sub-folder are passed over.
    const QString project
        = folder(u"Sunday Template"_s, { u"Sunday.ALS"_s, u"notes.txt"_s, u".hidden.als"_s, u"Backup/Old.als"_s });
    auto& cache = makeCache();
    auto& manager = makeManager(&cache);
    EXPECT_EQ(manager.selection(), TemplateSelectionState::defaultSelection());
    QSignalSpy preparing(&manager, &Manager::isPreparingSelectionChanged);

    m_dialogs.setAnswersLater(true);
    m_dialogs.choose(project);
    const auto chosen = runTask(manager.chooseTemplateFolder());

    const auto expected = TemplateSelectionState::freshCustom(project + u"/Sunday.ALS"_s, project);
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(manager.selection(), expected);
    EXPECT_EQ(manager.selection().templateDisplayName, u"Sunday.ALS"_s);
    EXPECT_FALSE(manager.isPreparingSelection());
    EXPECT_EQ(manager.selectionPreparationCount(), 0);
    // The signal follows the count, not the flag: 1, 2, 1, 0 makes four signals although the flag
    // changes twice.
    EXPECT_EQ(preparing.count(), 4) << "the folder selection and the staging inside it, each up and down";

    ASSERT_EQ(m_dialogs.panels().size(), 1);
    const OpenPanelRequest& panel = m_dialogs.panels().front();
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_FALSE(panel.canCreateDirectories);
    EXPECT_EQ(panel.prompt, u"Use This Template"_s);
    EXPECT_EQ(panel.message,
        u"Choose the folder of your Ableton Live template. It should hold exactly one Live set (.als)."_s);

    // A restore needs all three values: the mode and both bookmarks.
    EXPECT_EQ(m_defaults.stringValue(Manager::kModeKey), u"custom_compatible"_s);
    EXPECT_TRUE(m_defaults.bytesValue(Manager::kALSBookmarkKey).has_value());
    EXPECT_TRUE(m_defaults.bytesValue(Manager::kProjectBookmarkKey).has_value());
    EXPECT_EQ(managerLines(),
        (QStringList {
            u"[template] stored custom template als_label=Sunday.ALS project_label=\"Sunday Template\""_s }));
    EXPECT_GT(m_bookmarks.startCount(project), 0) << "the folder was opened while it was read";

    // The cache was asked for the new Live set, under its name without the extension.
    ASSERT_TRUE(spinUntil([&] { return m_client->calls().size() == 1; }));
    // The name comes from the Live set, not from the folder, which would give Sunday Template.
    EXPECT_EQ(m_client->calls().front().templateID, u"Sunday"_s);
    EXPECT_EQ(m_client->calls().front().alsPath, project + u"/Sunday.ALS"_s);

    // A restart restores the same choice without opening anything or touching the cache.
    const int startsBefore = m_bookmarks.totalStarts();
    // Gets no cache, so a prewarm could not start from here; the unchanged number of starts shows
    // that restoring resolves bookmarks without opening a scope.
    auto& restarted = makeManager();
    EXPECT_EQ(restarted.selection(), expected);
    EXPECT_EQ(m_bookmarks.totalStarts(), startsBefore);
}

TEST_F(TemplateBookmarkManagerTest, FoldersWithoutExactlyOneLiveSetAreRefused)
{
    auto& manager = makeManager();
    // The one visible Live set lies a level too deep, and the one at the right level is hidden.
    const QString nested = folder(u"Nested"_s, { u"Inner/Only.als"_s, u".Hidden.als"_s, u"readme.txt"_s });
    try {
        (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(nested)));
        FAIL() << "a Live set in a sub-folder or a hidden one does not count";
    } catch (const SelectionError& error) {
        EXPECT_EQ(error.errorCase(), SelectionError::Case::noAlsFound);
        EXPECT_TRUE(error.localizedDescription().contains(u"“Nested”"_s)) << error.localizedDescription().toStdString();
    }

    // Natural order without regard to case gives 2, 3, 10. Plain text order would put Set 10
    // before Set 2 and the lower-case set 3 last.
    const QString numbered = folder(u"Numbered"_s, { u"Set 10.als"_s, u"Set 2.als"_s, u"set 3.ALS"_s });
    try {
        (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(numbered)));
        FAIL() << "several Live sets";
    } catch (const SelectionError& error) {
        EXPECT_EQ(error.errorCase(), SelectionError::Case::multipleAlsFound);
        EXPECT_EQ(error.projectURL(), QUrl::fromLocalFile(numbered));
        const std::vector<QUrl> expected { QUrl::fromLocalFile(numbered + u"/Set 2.als"_s),
            QUrl::fromLocalFile(numbered + u"/set 3.ALS"_s), QUrl::fromLocalFile(numbered + u"/Set 10.als"_s) };
        EXPECT_EQ(error.alsCandidates(), expected);
    }

    // A folder that cannot be listed is an error of its own type and not an empty folder, so it
    // does not turn into noAlsFound.
    EXPECT_THROW((void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(m_dir.filePath(u"gone"_s)))),
        Manager::ListingError);

    EXPECT_EQ(manager.selection(), TemplateSelectionState::defaultSelection());
    EXPECT_FALSE(m_defaults.contains(Manager::kModeKey));
    // The refusals come before the first bookmark is made, so there is nothing to undo in the
    // settings or in the selection.
    EXPECT_EQ(m_bookmarks.creationCount(), 0);
    EXPECT_FALSE(manager.isPreparingSelection());
}

TEST_F(TemplateBookmarkManagerTest, StagingChecksBeforeOpeningAndStoresNothingOnFailure)
{
    const QString project = folder(u"Template"_s, { u"Main.als"_s, u"Main.wav"_s });
    auto& manager = makeManager();
    const QUrl projectURL = QUrl::fromLocalFile(project);

    EXPECT_EQ(selectionErrorOf([&] {
        (void)runTask(manager.stageSelection(projectURL, QUrl::fromLocalFile(project + u"/Main.wav"_s)));
    }),
        SelectionError::Case::invalidExtension);
    EXPECT_EQ(selectionErrorOf([&] {
        (void)runTask(
            manager.stageSelection(QUrl::fromLocalFile(u" \n"_s), QUrl::fromLocalFile(project + u"/Main.als"_s)));
    }),
        SelectionError::Case::missingProjectDirectory);
    EXPECT_EQ(m_bookmarks.totalStarts(), 0) << "no scope is opened for a request that is refused outright";

    // The reason text contains a path, and the log line below must not: it keeps only the file
    // label.
    m_bookmarks.failCreation(project + u"/Main.als"_s, u"volume is read-only at /home/me/Template"_s);
    EXPECT_THROW((void)runTask(manager.stageSelection(projectURL, QUrl::fromLocalFile(project + u"/Main.als"_s))),
        cvl::BookmarkError);
    EXPECT_EQ(
        managerLines(), (QStringList { u"[template] bookmarkData failed path_label=Main.als error=<private>"_s }));
    // The failure comes after both scopes were opened, so this also tests the closing on the error
    // path; TearDown checks that none is left.
    EXPECT_EQ(m_bookmarks.totalStarts(), 2) << "the folder and the Live set were opened, and closed again";
    // A half-stored choice would break the next restore, so neither the mode nor the Live set's
    // bookmark may be written.
    EXPECT_FALSE(m_defaults.contains(Manager::kModeKey));
    EXPECT_FALSE(m_defaults.contains(Manager::kALSBookmarkKey));
    EXPECT_EQ(manager.selection(), TemplateSelectionState::defaultSelection());
    // The count has to go down on the way out of an exception as well, or the manager would report
    // that it is preparing for good.
    EXPECT_EQ(manager.selectionPreparationCount(), 0);
}

TEST_F(TemplateBookmarkManagerTest, ACancelledPanelChangesNothing)
{
    auto& manager = makeManager();
    QSignalSpy preparing(&manager, &Manager::isPreparingSelectionChanged);
    m_dialogs.cancelPanel();
    EXPECT_FALSE(runTask(manager.chooseTemplateFolder()).has_value());
    // Waiting for the panel does not count as preparing; that begins once there is a folder.
    EXPECT_EQ(preparing.count(), 0);
    EXPECT_TRUE(m_defaults.keys().isEmpty());
}

TEST_F(TemplateBookmarkManagerTest, ChoosingAgainKeepsOrReplacesThePreflightEntry)
{
    const QString first = folder(u"First"_s, { u"First.als"_s });
    const QString second = folder(u"Second"_s, { u"Second.als"_s });
    auto& cache = makeCache();
    auto& manager = makeManager();
    manager.attachPreflightCache(&cache);
    EXPECT_TRUE(cache.entries().isEmpty()) << "nothing to prewarm for the default template";

    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(first)));
    ASSERT_TRUE(spinUntil([&] { return m_client->calls().size() == 1; }));
    // The answer has to arrive before the set is chosen again; a warming entry would also stay
    // quiet, but would not show that a finished answer is kept.
    m_client->succeed(0, cvl::test::preflightResponse(first + u"/First.als"_s));
    const auto isWarm = [&cache](const QString& path) {
        const auto found = cache.entries().constFind(path);
        return found != cache.entries().constEnd() && found->isWarm();
    };
    ASSERT_TRUE(spinUntil([&] { return isWarm(first + u"/First.als"_s); }));

    m_log.clear();
    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(first)));
    EXPECT_TRUE(isWarm(first + u"/First.als"_s)) << "the same Live set keeps its entry";
    EXPECT_TRUE(m_log.messages(u"CTPreflightCache"_s).isEmpty()) << "prewarmed again: warm, so nothing to do";

    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(second)));
    // The old path is invalidated before the new prewarm starts, and only because the Live set is
    // a different one.
    const QStringList cacheLines = m_log.messages(u"CTPreflightCache"_s);
    ASSERT_EQ(cacheLines.size(), 2);
    EXPECT_EQ(cacheLines.at(0), u"[ct-preflight] invalidated path=First.als"_s);
    EXPECT_TRUE(cacheLines.at(1).startsWith(u"[ct-preflight] prewarm started template_id=Second path=Second.als"_s));
    EXPECT_EQ(cache.entries().keys(), QStringList { second + u"/Second.als"_s });
}

TEST_F(TemplateBookmarkManagerTest, DefaultTemplateSurvivesARestartAndIsReplacedByTheNextChoice)
{
    const QString first = folder(u"First"_s, { u"First.als"_s });
    const QString second = folder(u"Second"_s, { u"Second.als"_s });
    auto& manager = makeManager();
    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(first)));
    const QByteArray firstBookmark = *m_defaults.bytesValue(Manager::kALSBookmarkKey);

    // Writes the mode alone. The bookmarks stay, which is what lets selectStoredTemplate offer the
    // user's own template again later.
    manager.selectDefaultTemplate();
    EXPECT_EQ(manager.selection(), TemplateSelectionState::defaultSelection());
    EXPECT_EQ(m_defaults.stringValue(Manager::kModeKey), u"default"_s);
    EXPECT_EQ(m_defaults.bytesValue(Manager::kALSBookmarkKey), firstBookmark) << "the bookmarks stay stored";
    // The stored mode decides first, so the bookmarks still in the settings are not used.
    EXPECT_EQ(makeManager().selection(), TemplateSelectionState::defaultSelection());

    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(second)));
    EXPECT_NE(m_defaults.bytesValue(Manager::kALSBookmarkKey), firstBookmark);
    EXPECT_EQ(makeManager().selection(), TemplateSelectionState::freshCustom(second + u"/Second.als"_s, second));
}

TEST_F(TemplateBookmarkManagerTest, TheStoredTemplateCanBeChosenAgainAfterTheBuiltInOne)
{
    auto& manager = makeManager();
    EXPECT_EQ(manager.storedTemplateName(), QString());
    EXPECT_FALSE(manager.selectStoredTemplate()) << "nothing stored yet";
    EXPECT_EQ(manager.selection(), TemplateSelectionState::defaultSelection());

    const QString project = folder(u"Sunday"_s, { u"Sunday.als"_s });
    auto& cache = makeCache();
    manager.attachPreflightCache(&cache);
    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(project)));
    manager.selectDefaultTemplate();
    // The first choice has already sent its request. It is finished and its entry removed, so that
    // the entry found further down can come only from selectStoredTemplate.
    ASSERT_TRUE(spinUntil([&] { return m_client->calls().size() == 1; }));
    m_client->finishUnanswered();
    cache.invalidate(project + u"/Sunday.als"_s);

    // After a restart the built-in template is in use and the user's own is still offered.
    auto& relaunched = makeManager(&cache);
    EXPECT_EQ(relaunched.selection(), TemplateSelectionState::defaultSelection());
    EXPECT_EQ(relaunched.storedTemplateName(), u"Sunday.als"_s);
    EXPECT_TRUE(relaunched.selectStoredTemplate());
    EXPECT_EQ(relaunched.selection(), TemplateSelectionState::freshCustom(project + u"/Sunday.als"_s, project));
    EXPECT_EQ(m_defaults.stringValue(Manager::kModeKey), u"custom_compatible"_s);
    EXPECT_TRUE(cache.entries().contains(project + u"/Sunday.als"_s)) << "its check starts again";
    EXPECT_EQ(makeManager().selection(), relaunched.selection()) << "and the choice survives a restart";

    // A stored template that is gone is not offered, and choosing it changes nothing.
    relaunched.selectDefaultTemplate();
    // The stored bookmarks are untouched by this. The name is looked up anew and not remembered,
    // so the same manager that offered the template a moment ago now offers none.
    ASSERT_TRUE(QDir(project).removeRecursively());
    EXPECT_EQ(relaunched.storedTemplateName(), QString());
    EXPECT_FALSE(relaunched.selectStoredTemplate());
    EXPECT_EQ(relaunched.selection(), TemplateSelectionState::defaultSelection());
    EXPECT_EQ(m_defaults.stringValue(Manager::kModeKey), u"default"_s);
}

TEST_F(TemplateBookmarkManagerTest, RestoreRenewsStaleBookmarksAndFallsBackWhenTheyFail)
{
    const QString project = folder(u"Template"_s, { u"Main.als"_s });
    (void)runTask(makeManager().selectTemplateFolder(QUrl::fromLocalFile(project)));
    const QByteArray storedALS = *m_defaults.bytesValue(Manager::kALSBookmarkKey);
    const QByteArray storedProject = *m_defaults.bytesValue(Manager::kProjectBookmarkKey);

    // The folder and the set were deleted and made again at the same place: the bookmarks still
    // lead there, but as stale ones, which are made anew and saved under the same keys.
    ASSERT_TRUE(QDir(project).removeRecursively());
    folder(u"Template"_s, { u"Main.als"_s });
    const auto expected = TemplateSelectionState::freshCustom(project + u"/Main.als"_s, project);
    EXPECT_EQ(makeManager().selection(), expected);
    EXPECT_NE(m_defaults.bytesValue(Manager::kALSBookmarkKey), storedALS);
    EXPECT_NE(m_defaults.bytesValue(Manager::kProjectBookmarkKey), storedProject);
    // Another restart must make no bookmarks. If the renewed ones were used but not saved, each
    // start would find the stale ones and make them again.
    const int creations = m_bookmarks.creationCount();
    EXPECT_EQ(makeManager().selection(), expected);
    EXPECT_EQ(m_bookmarks.creationCount(), creations) << "renewed bookmarks are no longer stale";
    EXPECT_TRUE(managerLines().filter(u"restore failed"_s).isEmpty());

    // A bookmark that leads nowhere: the default template, a log line, the stored values kept.
    ASSERT_TRUE(QDir(project).removeRecursively());
    // The failed restore must leave these alone, so the user's choice is not lost because a folder
    // cannot be reached for once.
    const auto keptALS = m_defaults.bytesValue(Manager::kALSBookmarkKey);
    EXPECT_EQ(makeManager().selection(), TemplateSelectionState::defaultSelection());
    EXPECT_EQ(
        managerLines().filter(u"restore failed"_s), QStringList { u"[template] restore failed error=<private>"_s });
    EXPECT_EQ(m_defaults.bytesValue(Manager::kALSBookmarkKey), keptALS);
    EXPECT_EQ(m_defaults.stringValue(Manager::kModeKey), u"custom_compatible"_s);

    // The folder is back, so a restore could succeed again; the absent project bookmark is the
    // single reason for the default template, although the Live set's bookmark is still stored.
    m_defaults.remove(Manager::kProjectBookmarkKey);
    folder(u"Template"_s, { u"Main.als"_s });
    EXPECT_EQ(makeManager().selection(), TemplateSelectionState::defaultSelection()) << "a missing bookmark";
}

TEST_F(TemplateBookmarkManagerTest, SandboxTokensLeaveNoScopeOpen)
{
    const QString project = folder(u"Template"_s, { u"Main.als"_s });
    const QString als = project + u"/Main.als"_s;
    auto& manager = makeManager();

    FolderAccessTokens folderTokens;
    EXPECT_FALSE(manager.issueSandboxTokenForSelectedALS(folderTokens).has_value());
    EXPECT_EQ(m_bookmarks.resolutionCount(), 0) << "nothing is resolved for the default template";

    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(project)));
    // The offset accounts for starts made while the folder was chosen. Issuing a token opens the
    // project and the Live set, hence two more, and both are closed before the call returns.
    const int startsBefore = m_bookmarks.totalStarts();
    const auto token = manager.issueSandboxTokenForSelectedALS(folderTokens);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(folderTokens.issuedTokens().value(als), *token);
    EXPECT_EQ(m_bookmarks.totalStarts(), startsBefore + 2);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_FALSE(manager.accessedALSURL().has_value());
    EXPECT_FALSE(manager.accessedProjectURL().has_value());

    // The provider the cache is given asks the same way, on a token record of its own.
    auto provider = manager.sandboxTokenProvider();
    // The path argument plays no part: this one names no template, and a token still comes back.
    EXPECT_TRUE(provider(u"ignored"_s).has_value());

    // A refused scope gives no token, and the scope opened before the refusal is closed again.
    for (const QString& refused : { project, als }) {
        m_bookmarks.refuseAccess(refused);
        FolderAccessTokens other;
        EXPECT_FALSE(manager.issueSandboxTokenForSelectedALS(other).has_value()) << refused.toStdString();
        EXPECT_TRUE(other.issuedTokens().isEmpty());
        EXPECT_EQ(m_bookmarks.totalActive(), 0);
        // Lifts the refusal, so that the second round refuses the Live set alone.
        m_bookmarks.refuseAccess(refused, false);
    }
    EXPECT_EQ(manager.selection(), TemplateSelectionState::freshCustom(als, project));

    // The provider outlives the manager here; it has to notice that and give nothing instead of
    // calling into a destroyed object.
    m_managers.clear();
    EXPECT_FALSE(provider(u"ignored"_s).has_value()) << "the provider holds the manager weakly";
}

TEST_F(TemplateBookmarkManagerTest, RecordValidationOnlyForACustomTemplate)
{
    auto& manager = makeManager();
    QSignalSpy changed(&manager, &Manager::selectionChanged);
    manager.recordValidation(TemplateValidationState::pass, u"ok"_s);
    EXPECT_EQ(manager.selection(), TemplateSelectionState::defaultSelection());
    EXPECT_EQ(changed.count(), 0);

    const QString project = folder(u"Template"_s, { u"Main.als"_s });
    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(project)));
    manager.recordValidation(TemplateValidationState::warn, u"Two tracks share a name."_s);
    // Built from a fresh selection plus the two fields, so a change to some other field would
    // show.
    auto expected = TemplateSelectionState::freshCustom(project + u"/Main.als"_s, project);
    expected.validationState = TemplateValidationState::warn;
    expected.validationSummary = u"Two tracks share a name."_s;
    EXPECT_EQ(manager.selection(), expected);
    // Empty values clear the check result but leave the custom template selected.
    manager.recordValidation(std::nullopt, std::nullopt);
    EXPECT_FALSE(manager.selection().validationState.has_value());
    EXPECT_EQ(manager.selection().templateMode, TemplateMode::customCompatible);
}

TEST_F(TemplateBookmarkManagerTest, OverlappingSelectionsKeepPreparingUntilBothEndAndStoreWhatTheyPublish)
{
    const QString first = folder(u"First"_s, { u"First.als"_s });
    const QString second = folder(u"Second"_s, { u"Second.als"_s });
    GatedBookmarkBackend gated(m_bookmarks);
    // A local manager, destroyed before the gate it refers to and before TearDown counts the open
    // scopes.
    Manager manager(m_defaults, gated, m_dialogs);
    std::vector<bool> flags;
    QObject::connect(
        &manager, &Manager::isPreparingSelectionChanged, [&] { flags.push_back(manager.isPreparingSelection()); });

    int finished = 0;
    // The paths are taken by value because the coroutine outlives the temporaries passed to it.
    // The manager and the counter are references, and both live longer than the tasks.
    auto stage = [](Manager& m, QString project, QString als, int& done) -> QCoro::Task<> {
        (void)co_await m.stageSelection(QUrl::fromLocalFile(project), QUrl::fromLocalFile(als));
        ++done;
    };
    auto a = stage(manager, first, first + u"/First.als"_s, finished);
    auto b = stage(manager, second, second + u"/Second.als"_s, finished);
    // Blocks this thread without running the event loop, which works because the creations are
    // held on worker threads.
    ASSERT_TRUE(gated.waitForHeld(2)) << "each selection makes its first bookmark";
    EXPECT_EQ(manager.selectionPreparationCount(), 2);
    EXPECT_TRUE(manager.isPreparingSelection());
    // Two selections with two bookmarks each make four. Two are held now, and the other two find
    // their permits waiting when they get there.
    gated.release(4);
    ASSERT_TRUE(spinUntil([&] { return finished == 2; }));
    // The count goes 1, 2, 1, 0, so the flag stays true when the first selection ends and falls
    // with the second.
    EXPECT_EQ(flags, (std::vector<bool> { true, true, true, false }));
    EXPECT_EQ(manager.selectionPreparationCount(), 0);

    // Which of the two ends last is open, so the test asks only that settings and selection agree.
    EXPECT_TRUE(manager.selection().isCustom());
    EXPECT_EQ(makeManager().selection(), manager.selection()) << "the stored choice is the one published last";
}

TEST_F(TemplateBookmarkManagerTest, AttachingACachePrewarmsARestoredTemplate)
{
    const QString project = folder(u"Template"_s, { u"Worship Night.als"_s });
    (void)runTask(makeManager().selectTemplateFolder(QUrl::fromLocalFile(project)));
    // Restored without a cache, so the request below can come only from attaching one.
    auto& restored = makeManager();
    auto& cache = makeCache();
    restored.attachPreflightCache(&cache);
    ASSERT_TRUE(spinUntil([&] { return m_client->calls().size() == 1; }));
    EXPECT_EQ(m_client->calls().front().templateID, u"Worship Night"_s);
    EXPECT_EQ(Manager::templateIdentifier(TemplateSelectionState::defaultSelection()), u"Corvalune Default Template"_s);
}

TEST_F(TemplateBookmarkManagerTest, APendingCheckEndsWithThePreflightsAnswer)
{
    const QString first = folder(u"First"_s, { u"First.als"_s });
    const QString second = folder(u"Second"_s, { u"Second.als"_s });
    auto& cache = makeCache();
    auto& manager = makeManager();
    manager.attachPreflightCache(&cache);
    const auto validation = [&manager] { return manager.selection().validationState; };
    const QString pending = u"Checking your template…"_s;

    // Pending while the check runs; its answer ends it.
    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(first)));
    manager.recordValidation(TemplateValidationState::pending, pending);
    ASSERT_TRUE(spinUntil([&] { return m_client->calls().size() == 1; }));
    EXPECT_EQ(validation(), TemplateValidationState::pending);
    m_client->succeed(0, cvl::test::preflightResponse(first + u"/First.als"_s));
    // The manager follows the cache's entry by itself: nothing is called on it between the answer
    // and the pass.
    ASSERT_TRUE(spinUntil([&] { return validation() == TemplateValidationState::pass; }));
    EXPECT_EQ(manager.selection().validationSummary, u"Template checked: ready to build."_s);

    // The same set chosen again was checked already: pending turns at once into its answer.
    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(first)));
    manager.recordValidation(TemplateValidationState::pending, pending);
    // Checked without waiting, since the entry is already warm and the answer is taken inside the
    // call.
    EXPECT_EQ(validation(), TemplateValidationState::pass);

    // A check that fails says why.
    (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(second)));
    manager.recordValidation(TemplateValidationState::pending, pending);
    // Two and not three, because choosing First again sent nothing; the new request therefore has
    // index 1.
    ASSERT_TRUE(spinUntil([&] { return m_client->calls().size() == 2; }));
    m_client->fail(1, TypedEngineClientError::structuredFailure(422, structuredError(u"als_unreadable"_s, u"The set cannot be read."_s)));
    ASSERT_TRUE(spinUntil([&] { return validation() == TemplateValidationState::warn; }));
    EXPECT_EQ(manager.selection().validationSummary, u"The set cannot be read."_s);
    // ...and a failure that says nothing about the set is not run again by a sign-in.
    manager.recheckAfterEngineAccess();
    // An unreadable set is a finding about the template, unlike the refusals in the next test,
    // which are asked again.
    EXPECT_EQ(m_client->calls().size(), 2U);

    // Nothing checks a set the cache holds no entry for: no "Checking…" that never ends.
    cache.invalidate(second + u"/Second.als"_s);
    manager.recordValidation(TemplateValidationState::pending, pending);
    // Without an entry no answer can come, so the pending state is cleared at once.
    EXPECT_FALSE(validation().has_value());
    EXPECT_FALSE(manager.selection().validationSummary.has_value());
}

// At launch the stored template is checked before the user has signed in or the engine is up; the
// engine's English refusal never reaches the screen, and the check runs again once that is mended,
// so the template's questions reach whoever asks the cache for them.
TEST_F(TemplateBookmarkManagerTest, ACheckRefusedForWantOfTheEngineRunsAgainOnceItIsThere)
{
    auto& cache = makeCache();
    auto& manager = makeManager();
    manager.attachPreflightCache(&cache);
    const auto validation = [&manager] { return manager.selection().validationState; };

    // Three ways to be refused that say nothing about the template: a structured 401, a sign-in
    // error and a plain exception outside the client's error types. They must all end in the same
    // waiting state.
    const std::pair<QString, std::exception_ptr> refusals[] = {
        { u"NoCredential"_s, std::make_exception_ptr(TypedEngineClientError::structuredFailure(
                                 401, structuredError(u"missing_token"_s, u"Missing bearer token."_s))) },
        { u"SignInRequired"_s, std::make_exception_ptr(TypedEngineClientError::authenticationRequired(u"Sign in again."_s)) },
        { u"EngineNotStarted"_s, std::make_exception_ptr(std::runtime_error("the engine could not be started")) },
    };
    for (const auto& [name, refusal] : refusals) {
        SCOPED_TRACE(name.toStdString());
        // A folder of its own for each refusal gives a path the cache has no entry for, so a
        // request is sent.
        const QString alsPath = folder(name, { name + u".als"_s }) + u'/' + name + u".als"_s;
        (void)runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(QFileInfo(alsPath).path())));
        manager.recordValidation(TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
        // Earlier rounds leave their calls in the list, so the last call's path is compared and
        // not the length.
        ASSERT_TRUE(spinUntil([&] { return !m_client->calls().empty() && m_client->calls().back().alsPath == alsPath; }));
        // Each round adds two requests, so this is 0, then 2, then 4.
        const std::size_t first = m_client->calls().size() - 1;
        // Sent as a raw outcome, because the third refusal is not a client error.
        m_client->calls().at(first).answer->send(FakePreflightClient::Outcome(refusal));
        ASSERT_TRUE(spinUntil([&] { return validation() == TemplateValidationState::warn; }));
        EXPECT_EQ(manager.selection().validationSummary,
            L10n::string(u"generate.template.validation_waiting_for_engine"_s));

        // Sets the state back to pending at once and sends a new request, which lands at first +
        // 1.
        manager.recheckAfterEngineAccess();
        EXPECT_EQ(validation(), TemplateValidationState::pending);
        ASSERT_TRUE(spinUntil([&] { return m_client->calls().size() == first + 2; }));
        m_client->succeed(first + 1, cvl::test::preflightResponse(alsPath, 2));
        ASSERT_TRUE(spinUntil([&] { return validation() == TemplateValidationState::pass; }));
        const auto entry = cache.entries().constFind(alsPath);
        ASSERT_NE(entry, cache.entries().constEnd());
        const CTPreflightResponse* answer = entry->response();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->questions.size(), 2U);
    }
}

