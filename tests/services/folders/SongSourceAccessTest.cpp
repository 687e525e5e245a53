/*
 * Exercises stored read access to one song root and to project folders keyed by song. A Manager
 * works over two stores that outlive it: the defaults, holding root path, bookmark bytes and last
 * status, and the fixture's m_bookmarks, which hands out bookmarks, can be told to refuse, and
 * counts starts and stops. Tests enable or seed a root, then open, validate or close it, and
 * compare the whole state, the signals, the stored values and the log lines. Each folder that is
 * opened has to be closed again, so the counters should end with nothing active and no unbalanced
 * stop.
 */
#include "FolderTestSupport.h"

#include "services/SongSourceAccessBookmarkManager.h"
#include "support/settings/UserDefaults.h"

#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;

namespace folders_test {
namespace {

using Manager = SongSourceAccessBookmarkManager;
using Status = SetBuilderFileAccessStatus;
using ErrorCase = Manager::AccessError::Case;

// The four warning lists differ by situation: A goes with File Access off and with the answer to a
// fresh enabling, B with a state read back, opened or found ready, C with a failed validation, and
// D with a bookmark that could not be created.
const QStringList kListA { u"Allow Corvalune to read your song folders."_s,
                           u"Corvalune uses this access to find stems, samples, Ableton sessions, and project files."_s,
                           u"No files will be changed."_s, u"Files can stay in their original folders."_s };
// Derived from kListA, so it has to stay below it: constants in one source file are initialised in
// the order they are written.
const QStringList kListB = kListA.mid(1);
const QStringList kListC { u"Allow Corvalune to read your song folders."_s, u"No files will be changed."_s };
const QStringList kListD { u"Allow Corvalune to read your song folders."_s, u"No files will be changed."_s,
                           u"Files can stay in their original folders."_s };

// The values fill the state by position, and the two neighbouring flags are easy to swap: first
// whether a bookmark is held, then whether the folder is open now.
SetBuilderFileAccessState fileAccess(bool enabled, std::optional<QString> root, bool bookmark, bool accessing,
                                     Status status, QStringList warnings, QStringList reasons = {})
{
    return { enabled, std::move(root), bookmark, accessing, status, std::move(warnings), std::move(reasons) };
}

// Reduces a throwing call to its error case so that it fits in one EXPECT_EQ. The fallback return
// is itself a case that a test expects, so ADD_FAILURE is what makes a call that throws nothing
// fail. Exceptions of another type pass through to the test framework.
template <typename Fn>
ErrorCase thrownCase(Fn fn)
{
    try {
        fn();
    } catch (const Manager::AccessError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "nothing was thrown";
    return ErrorCase::accessDenied;
}

class SongSourceAccessTest : public FolderFixture {
protected:
    // Managers made here share the fixture's defaults and bookmarks, so a later one sees what an
    // earlier one stored.
    std::unique_ptr<Manager> makeManager() { return std::make_unique<Manager>(m_defaults, m_bookmarks); }

    // File Access enabled for `path` through a first manager; a fresh manager reading it back.
    std::unique_ptr<Manager> enabledFor(const QString& path)
    {
        // The first manager is a temporary that is gone at the end of this statement. The one
        // returned can therefore know the root only from the defaults, which is why its warnings
        // are kListB and not the kListA that enabling answers with.
        makeManager()->enableFileAccess(QUrl::fromLocalFile(path));
        return makeManager();
    }

    std::optional<QString> storedRoot() const { return m_defaults.stringValue(Manager::kRootPathKey); }
    std::optional<QString> storedStatus() const { return m_defaults.stringValue(Manager::kLastValidatedStatusKey); }
    QStringList lines() const { return m_log.messages(u"SongSourceAccess"_s); }

    // A fixture object is built anew for each test, so stored values do not carry over from one
    // test to the next.
    cvl::UserDefaults m_defaults { QString() };
};

TEST_F(SongSourceAccessTest, TheFirstStateComesFromWhatIsStored)
{
    // The bookmark belongs to a fixture folder while the roots below are made-up paths. The
    // expected states still name the stored paths, so the first state takes its root from the
    // stored text and not from the bookmark.
    const QByteArray bookmark = bookmarkOf(folder(u"Songs"_s));
    struct Case {
        const char* name;
        std::optional<QString> root;
        bool hasBookmark;
        std::optional<QString> status;
        SetBuilderFileAccessState expected;
    };
    const SetBuilderFileAccessState off = fileAccess(false, std::nullopt, false, false, Status::disabled, kListA);
    // Root and bookmark are both needed: a blank root, or either one missing, gives the plain off
    // state even when access_ready is stored. With both present File Access counts as enabled,
    // even under a stored "disabled". A missing status, or one that differs only in case such as
    // "Access_ready", falls back to needsValidation. Paths are tidied on reading, so
    // "/Music/./Songs" and "/Music/Songs/" both become "/Music/Songs".
    const Case cases[] = {
        { "a root of spaces", u"   "_s, true, u"access_ready"_s, off },
        { "no root", std::nullopt, true, std::nullopt, off },
        { "no bookmark", u"/Music/Songs"_s, false, u"access_ready"_s, off },
        { "no status", u"/Music/Songs"_s, true, std::nullopt,
          fileAccess(true, u"/Music/Songs"_s, true, false, Status::needsValidation, kListB) },
        { "an unknown status", u"/Music/Songs/"_s, true, u"Access_ready"_s,
          fileAccess(true, u"/Music/Songs"_s, true, false, Status::needsValidation, kListB) },
        { "disabled", u"/Music/./Songs"_s, true, u"disabled"_s,
          fileAccess(true, u"/Music/Songs"_s, true, false, Status::disabled, kListB) },
        { "ready", u"/Music/Songs"_s, true, u"access_ready"_s,
          fileAccess(true, u"/Music/Songs"_s, true, false, Status::accessReady, kListB) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvl::UserDefaults defaults { QString() };
        if (c.root) {
            defaults.setString(Manager::kRootPathKey, *c.root);
        }
        if (c.hasBookmark) {
            defaults.setBytes(Manager::kBookmarkKey, bookmark);
        }
        if (c.status) {
            defaults.setString(Manager::kLastValidatedStatusKey, *c.status);
        }
        const QStringList keysBefore = defaults.keys();
        Manager manager(defaults, m_bookmarks);
        EXPECT_EQ(manager.fileAccessState(), c.expected);
        EXPECT_EQ(defaults.keys(), keysBefore) << "nothing is written at creation";
    }
}

TEST_F(SongSourceAccessTest, EnablingStoresTheTrimmedLinkResolvedRootWithItsBookmark)
{
    const QString songs = folder(u"Music/Songs"_s);
    const QString viaLink = link(u"SongsLink"_s, songs);
    auto manager = makeManager();
    QSignalSpy published(manager.get(), &Manager::fileAccessStateChanged);

    // The URL carries two trailing line breaks and goes through a symbolic link. Both have to be
    // gone before the root is stored, so the state, the stored root and the log label all name
    // Songs and not SongsLink.
    const auto state = manager->enableFileAccess(QUrl::fromLocalFile(viaLink + u"\n\n"_s));
    EXPECT_EQ(state, fileAccess(true, songs, true, false, Status::needsValidation, kListA));
    EXPECT_EQ(manager->fileAccessState(), state);
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(storedRoot(), songs);
    EXPECT_EQ(storedStatus(), u"needs_validation"_s);
    EXPECT_TRUE(m_defaults.bytesValue(Manager::kBookmarkKey));
    EXPECT_EQ(lines(), QStringList { u"[file-access] stored read access bookmark path_label=Songs"_s });
    EXPECT_EQ(m_bookmarks.totalStarts(), 0) << "enabling opens nothing";
}

TEST_F(SongSourceAccessTest, AFailedEnablingStoresOnlyItsStatusAndKeepsTheEarlierGrant)
{
    const QString songs = folder(u"Songs"_s);
    auto manager = enabledFor(songs);
    const QByteArray bookmark = *m_defaults.bytesValue(Manager::kBookmarkKey);
    const QString other = folder(u"Other"_s);
    // Only creation for this one folder fails, so the grant made for Songs above remains valid and
    // can be compared afterwards.
    m_bookmarks.failCreation(other);

    EXPECT_EQ(thrownCase([&] { manager->enableFileAccess(QUrl::fromLocalFile(other)); }), ErrorCase::bookmarkCreationFailed);
    // Memory and store part ways here: the state names the folder that was just tried, without a
    // bookmark, while the defaults keep the earlier root and bookmark as a matching pair. Only the
    // status is overwritten.
    EXPECT_EQ(manager->fileAccessState(),
              fileAccess(true, other, false, false, Status::permissionBlocked, kListD,
                         { u"Corvalune could not save access to this folder."_s }));
    EXPECT_EQ(storedStatus(), u"permission_blocked"_s);
    EXPECT_EQ(storedRoot(), songs) << "the stored root still names the stored bookmark's folder";
    EXPECT_EQ(m_defaults.bytesValue(Manager::kBookmarkKey), bookmark);
    EXPECT_TRUE(lines().last().startsWith(u"[file-access] bookmark creation failed path_label=Other error="_s));

    // The workspace validates next: S4 carries no bookmark, so File Access shows as off.
    EXPECT_EQ(manager->validateFileAccess(), fileAccess(false, std::nullopt, false, false, Status::disabled, kListA));
    EXPECT_EQ(storedStatus(), u"disabled"_s);
    // A new manager finds the old pair and offers Songs again, although the stored status is now
    // "disabled".
    EXPECT_EQ(makeManager()->fileAccessState().selectedRootPath, songs);
}

TEST_F(SongSourceAccessTest, OpeningTwicePublishesOnceAndClosingWithNothingOpenPublishesNothing)
{
    const QString songs = folder(u"Songs"_s);
    auto manager = enabledFor(songs);
    QSignalSpy published(manager.get(), &Manager::fileAccessStateChanged);

    manager->stopFileAccess();
    EXPECT_EQ(published.size(), 0);
    EXPECT_EQ(manager->startFileAccess(), songs);
    // Opening does not nest. The second call returns the same root without another start or
    // signal, and a single stop below is enough to close the folder.
    EXPECT_EQ(manager->startFileAccess(), songs);
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(manager->fileAccessState(), fileAccess(true, songs, true, true, Status::needsValidation, kListB));
    EXPECT_EQ(m_bookmarks.startCount(songs), 1);

    manager->stopFileAccess();
    EXPECT_EQ(manager->fileAccessState(), fileAccess(true, songs, true, false, Status::needsValidation, kListB));
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
}

TEST_F(SongSourceAccessTest, ValidationOutcomes)
{
    const QString songs = folder(u"Songs"_s);

    // Ready: published, then closed again.
    auto manager = enabledFor(songs);
    QList<SetBuilderFileAccessState> states;
    // The state is read inside the slot, so each entry shows what a listener would see at the
    // moment of the signal. The new state has to be in place before the signal goes out.
    QObject::connect(manager.get(), &Manager::fileAccessStateChanged, [&] { states.append(manager->fileAccessState()); });
    const auto ready = manager->validateFileAccess();
    EXPECT_EQ(ready, fileAccess(true, songs, true, false, Status::accessReady, kListB));
    // Fatal, because the entries are indexed next. The first signal shows the folder open, and by
    // the second it is closed and marked accessReady.
    ASSERT_EQ(states.size(), 3);
    EXPECT_TRUE(states.at(0).isAccessing);
    EXPECT_EQ(states.at(1), fileAccess(true, songs, true, false, Status::accessReady, kListB));
    EXPECT_EQ(storedStatus(), u"access_ready"_s);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);

    // Open before validating: closed afterwards all the same.
    ASSERT_TRUE(manager->startFileAccess() == songs);
    // Validation does not restore access that was open before it. A caller that still needs the
    // folder has to start it again.
    manager->validateFileAccess();
    EXPECT_FALSE(manager->accessedFileAccessURL());
    EXPECT_EQ(m_bookmarks.totalActive(), 0);

    // The scope is refused.
    m_bookmarks.refuseAccess(songs);
    // Cleared so that the two lines counted below belong to this validation alone: first the
    // refused start, then the failed validation.
    m_log.clear();
    EXPECT_EQ(manager->validateFileAccess(),
              fileAccess(true, songs, true, false, Status::permissionBlocked, kListC,
                         { u"Corvalune could not read this access folder."_s }));
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(lines().at(0), u"[file-access] startAccessing failed path_label=Songs"_s);
    EXPECT_TRUE(lines().at(1).startsWith(u"[file-access] validation failed path_label=Songs error="_s));
    // The refusal is lifted, otherwise the next validation would stop at permissionBlocked and not
    // get as far as folderUnavailable.
    m_bookmarks.refuseAccess(songs, false);

    // The folder became a file: it opens, names no folder, and is closed again.
    ASSERT_TRUE(QDir(songs).removeRecursively());
    QFile file(songs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(manager->validateFileAccess(),
              fileAccess(true, songs, true, false, Status::folderUnavailable, kListC,
                         { u"The selected access folder is no longer available."_s }));
    EXPECT_EQ(m_bookmarks.totalActive(), 0);

    // Gone altogether: the bookmark no longer resolves.
    ASSERT_TRUE(QFile::remove(songs));
    EXPECT_EQ(manager->validateFileAccess(),
              fileAccess(true, songs, true, false, Status::permissionBlocked, kListC,
                         { u"Corvalune could not read this access folder."_s }));
    // The same missing folder is treated differently by the two calls. Validation returns a state
    // that still shows the bookmark, while opening throws and leaves a state with the bookmark
    // flag cleared, another reason text and kListB.
    EXPECT_EQ(thrownCase([&] { manager->startFileAccess(); }), ErrorCase::bookmarkResolutionFailed);
    EXPECT_EQ(manager->fileAccessState(),
              fileAccess(true, songs, false, false, Status::permissionBlocked, kListB,
                         { u"Corvalune could not reopen access to this folder."_s }));
    EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);

    // While off.
    cvl::UserDefaults empty { QString() };
    // Uses its own defaults, so the root stored by the earlier steps is not seen. Validating while
    // off still writes "disabled" into a store that held nothing.
    Manager disabled(empty, m_bookmarks);
    EXPECT_EQ(disabled.validateFileAccess(), fileAccess(false, std::nullopt, false, false, Status::disabled, kListA));
    EXPECT_EQ(empty.stringValue(Manager::kLastValidatedStatusKey), u"disabled"_s);
}

TEST_F(SongSourceAccessTest, TheRootCoversItselfAndWhatLiesBelowIt)
{
    cvl::UserDefaults defaults { QString() };
    defaults.setString(Manager::kRootPathKey, u"/Music/Songs"_s);
    // These bytes do not come from bookmarkOf. That is enough here, since fileAccessRoot answers
    // by comparing paths and does not open the folder.
    defaults.setBytes(Manager::kBookmarkKey, QByteArray("any"));
    const Manager manager(defaults, m_bookmarks);
    EXPECT_EQ(manager.fileAccessRoot(u"/Music/Songs"_s), u"/Music/Songs"_s);
    EXPECT_EQ(manager.fileAccessRoot(u"/Music/Songs/Set 1"_s), u"/Music/Songs"_s);
    // Shares the text prefix "/Music/Songs" but is a sibling. A match has to end at a path
    // separator or at the end of the path.
    EXPECT_EQ(manager.fileAccessRoot(u"/Music/Songs2"_s), std::nullopt);
    EXPECT_EQ(manager.fileAccessRoot(u"  "_s), std::nullopt);
    EXPECT_EQ(manager.fileAccessRoot(std::nullopt), std::nullopt);

    const QString songs = folder(u"Songs"_s);
    auto enabled = enabledFor(songs);
    EXPECT_FALSE(enabled->accessFileAccessRoot(folder(u"Elsewhere"_s)));
    EXPECT_EQ(m_bookmarks.totalStarts(), 0);
    // A path below the root opens the root itself, so the next call finds it open and the start
    // count for Songs stays at one. A path outside the root is turned away above without any
    // start.
    EXPECT_TRUE(enabled->accessFileAccessRoot(songs + u"/Set 1"_s));
    EXPECT_TRUE(enabled->accessFileAccessRoot(songs));
    EXPECT_EQ(m_bookmarks.startCount(songs), 1);
    // Closed before the refusal is set, because an open root is answered without a new start and
    // the refusal would not be met.
    enabled->stopFileAccess();
    m_bookmarks.refuseAccess(songs);
    EXPECT_FALSE(enabled->accessFileAccessRoot(songs));
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
}

TEST_F(SongSourceAccessTest, ProjectFolderGrants)
{
    const QUuid song = QUuid(u"11111111-2222-3333-4444-555555555555"_s);
    const QString project = folder(u"Project"_s);
    auto manager = makeManager();
    // A song without a stored bookmark gets the same error case as one whose bookmark does not
    // resolve, but nothing is logged for it.
    EXPECT_EQ(thrownCase([&] { manager->startProjectFolderAccess(song); }), ErrorCase::bookmarkResolutionFailed);
    EXPECT_TRUE(lines().isEmpty());

    EXPECT_EQ(manager->storeProjectFolderBookmark(QUrl::fromLocalFile(project), song), project);
    EXPECT_TRUE(manager->hasProjectFolderBookmark(song));
    const QString stored = u"[song-source-access] stored project folder bookmark songID=11111111-2222-3333-4444-555555555555 path_label=Project"_s;
    EXPECT_EQ(lines(), QStringList { stored });

    // Stale: renewed while it opens, with the stored line written again.
    const QString tmp = folder(u"Tmp"_s);
    ASSERT_TRUE(QDir(project).removeRecursively());
    // Another folder takes over the old path, so the path still matches while the bookmark was
    // made for a folder that is gone. The target has to be removed first, since the rename does
    // not replace an existing folder.
    ASSERT_TRUE(QDir().rename(tmp, project));
    EXPECT_EQ(manager->startProjectFolderAccess(song), (Manager::GrantedAccess { song, project }));
    EXPECT_EQ(manager->startProjectFolderAccess(song), (Manager::GrantedAccess { song, project }));
    // One line comes from storing and one from the renewal during the first start. The second
    // start reuses the open folder and logs nothing.
    EXPECT_EQ(lines(), (QStringList { stored, stored }));
    EXPECT_EQ(m_bookmarks.startCount(project), 1);
    manager->endProjectFolderAccess(song);
    // Ending twice is allowed: the second call finds nothing open and does not reach the
    // bookmarks, which the unbalanced count below confirms.
    manager->endProjectFolderAccess(song);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);

    m_bookmarks.refuseAccess(project);
    EXPECT_EQ(thrownCase([&] { manager->startProjectFolderAccess(song); }), ErrorCase::accessDenied);
    EXPECT_EQ(lines().last(),
              u"[song-source-access] startAccessing failed songID=11111111-2222-3333-4444-555555555555 path_label=Project"_s);

    m_bookmarks.failAllCreations();
    EXPECT_EQ(thrownCase([&] { manager->storeProjectFolderBookmark(QUrl::fromLocalFile(project), song); }),
              ErrorCase::bookmarkCreationFailed);
    // The text depends on the case alone and speaks of a song source folder, unlike the File
    // Access reason for a failed creation, which says just "this folder".
    EXPECT_EQ(Manager::AccessError(ErrorCase::bookmarkCreationFailed).localizedDescription(),
              u"Corvalune could not save access to this song source folder."_s);
}

} // namespace
} // namespace folders_test
