/*
 * Drives a Registry through its public calls and compares its in-memory snapshot with the file,
 * usually by loading a second registry from the same location. The two instances have only that
 * file in common, so agreement shows that a change was saved. Setters are expected to write before
 * they return, while replaceSnapshot changes memory only and needs saveAdoptedSnapshot to reach
 * the disk. The fixture's m_bookmarks can be told to fail, and m_log collects the lines that
 * failures leave behind. Further tests turn stored paths and bookmarks into usable folders and
 * check the order of queued writes.
 */
#include "FolderTestSupport.h"

#include "common/TestSupport.h"
#include "support/async/SerialExecutor.h"

#include <QJsonDocument>
#include <QSemaphore>

using namespace Qt::Literals::StringLiterals;

namespace folders_test {
namespace {

using Folder = Registry::AdditionalFolder;

// Written in lower case here, but QUuid holds the value and not the spelling, so it equals an id
// read from the file in either case.
const QUuid kLibraryId = QUuid(u"6f1c2a4e-0b7d-4e3a-9c55-1d2e3f405162"_s);

class FolderRegistryTest : public FolderFixture { };

// ---- file format ---------------------------------------------------------------------------

TEST_F(FolderRegistryTest, DecodesTheFileStrictlyAndFallsBackToEmptyAsAWhole)
{
    // Eight bytes encode to twelve Base64 characters, the last one padding. The unpadded case
    // below has eleven and must be refused, not silently completed.
    const QByteArray bm = "bookmark"; // "Ym9va21hcms=" in Base64
    Snapshot full;
    full.outputFolder = u"/out"_s;
    full.outputFolderBookmark = bm;
    full.stemsFolder = u"/stems"_s;
    full.additionalStemsFolders
        = { Folder { kLibraryId, u"/lib"_s, bm }, Folder { kLibraryId, u"/lib2"_s, std::nullopt } };

    // A none in expected and an explicit empty snapshot lead to the same assertion. The difference
    // only records whether the file was accepted with nothing in it or rejected.
    struct Case {
        const char* name;
        QByteArray json;
        std::optional<Snapshot> expected; // none: unreadable, the registry starts empty
    };
    // This entry and the next carry the same id in different letter case. The full case expects
    // both back in file order, so decoding does not merge duplicate ids.
    const QByteArray lib
        = R"({"id":"6F1C2A4E-0B7D-4E3A-9C55-1D2E3F405162","path":"/lib","bookmarkData":"Ym9va21hcms="})";
    const QByteArray lib2 = R"({"id":"6f1c2a4e-0b7d-4e3a-9c55-1d2e3f405162","path":"\/lib2","extra":1})";
    // One bad part discards the whole file, good fields included. For example,
    // {"outputFolder":"/out"} holds a usable path, but without the required list the registry
    // starts with no output folder either.
    const Case cases[] = {
        { "full, upper- and lower-case ids, escaped slashes, unknown keys",
            R"({"outputFolder":"/out","outputFolderBookmark":"Ym9va21hcms=","stemsFolder":"\/stems","unknown":[1],)"
            R"("additionalStemsFolders":[)"
                + lib + "," + lib2 + "]}",
            full },
        { "only the required key", R"({"additionalStemsFolders":[]})", Snapshot::empty() },
        { "null optional values", R"({"outputFolder":null,"stemsFolderBookmark":null,"additionalStemsFolders":[]})",
            Snapshot::empty() },
        { "missing additionalStemsFolders", R"({"outputFolder":"/out"})", std::nullopt },
        { "not JSON", "{", std::nullopt },
        { "top level not an object", "[]", std::nullopt },
        { "path of the wrong type", R"({"outputFolder":3,"additionalStemsFolders":[]})", std::nullopt },
        { "Base64 without padding", R"({"outputFolderBookmark":"Ym9va21hcms","additionalStemsFolders":[]})",
            std::nullopt },
        { "Base64 with a stray character", R"({"outputFolderBookmark":"Ym9va21h*cms=","additionalStemsFolders":[]})",
            std::nullopt },
        { "Base64 with a line break", R"({"outputFolderBookmark":"Ym9va\n21hcms=","additionalStemsFolders":[]})",
            std::nullopt },
        { "UUID with braces",
            R"({"additionalStemsFolders":[{"id":"{6F1C2A4E-0B7D-4E3A-9C55-1D2E3F405162}","path":"/a"}]})",
            std::nullopt },
        { "entry without id", R"({"additionalStemsFolders":[{"path":"/a"}]})", std::nullopt },
        { "entry without path", R"({"additionalStemsFolders":[{"id":"6F1C2A4E-0B7D-4E3A-9C55-1D2E3F405162"}]})",
            std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRegistryFile(c.json);
        const auto registry = loadRegistry();
        EXPECT_EQ(registry->snapshot(), c.expected.value_or(Snapshot::empty()));
        // Compared byte for byte, so even a rewrite with equal content but other key order or
        // letter case would fail. This holds for rejected files too, which leaves their content
        // there to be recovered.
        EXPECT_EQ(readRegistryFile(), c.json) << "loading never rewrites the file";
    }
}

TEST_F(FolderRegistryTest, WritesCompactJsonWithUpperCaseIdsAndOnlyPresentKeys)
{
    Snapshot snapshot;
    snapshot.stemsFolder = u"/stems"_s;
    // The length is passed because the first byte is zero; without it QByteArray would stop there
    // and hold nothing.
    snapshot.stemsFolderBookmark = QByteArray("\x00\xff\x10", 3);
    snapshot.additionalStemsFolders = { Folder { kLibraryId, u"/lib"_s, std::nullopt } };

    // The list key is written even when the list is empty, because a file without it is rejected
    // on loading.
    Registry::save(Snapshot::empty(), registryURL());
    EXPECT_EQ(readRegistryFile(), R"({"additionalStemsFolders":[]})");

    Registry::save(snapshot, registryURL());
    const QJsonObject written = QJsonDocument::fromJson(readRegistryFile()).object();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order in the file.
    EXPECT_EQ(
        written.keys(), (QStringList { u"additionalStemsFolders"_s, u"stemsFolder"_s, u"stemsFolderBookmark"_s }));
    // The bytes 00 FF 10 split into the six-bit groups 0, 15, 60 and 16, which are A, P, 8 and Q.
    // Three bytes fill the groups exactly, so no padding follows.
    EXPECT_EQ(written.value(u"stemsFolderBookmark"_s).toString(), u"AP8Q"_s);
    const QJsonObject entry = written.value(u"additionalStemsFolders"_s).toArray().at(0).toObject();
    EXPECT_EQ(entry.value(u"id"_s).toString(), u"6F1C2A4E-0B7D-4E3A-9C55-1D2E3F405162"_s);
    // An absent bookmark leaves its key out instead of writing null, though the reader takes null
    // for the optional top-level values.
    EXPECT_FALSE(entry.contains(u"bookmarkData"_s));
    EXPECT_FALSE(readRegistryFile().contains('\n'));
    EXPECT_EQ(loadRegistry()->snapshot(), snapshot);
}

TEST_F(FolderRegistryTest, PathsCompareWithCanonicalEquivalence)
{
    Snapshot composed;
    // One code point here, against a plain e followed by a combining accent below. The strings
    // differ in length, yet they name the same text and must not count as a changed path.
    composed.outputFolder = u"/Caf\u00e9"_s;
    Snapshot decomposed;
    decomposed.outputFolder = u"/Cafe\u0301"_s;
    EXPECT_EQ(composed, decomposed);
    // Only the first letter changes, from C to c: canonical equivalence does not extend to letter
    // case.
    decomposed.outputFolder = u"/cafe\u0301"_s;
    EXPECT_NE(composed, decomposed);
}

TEST_F(FolderRegistryTest, MissingFileStartsEmptyAndTheFirstSaveCreatesTheFolder)
{
    const auto registry = loadRegistry();
    EXPECT_EQ(registry->snapshot(), Snapshot::empty());
    // A blank path clears a field that is already empty, so the snapshot stays as it was. The file
    // appears all the same, which shows that a save is not skipped for an unchanged value.
    registry->setPath(u"  "_s, FolderKey::outputFolder);
    EXPECT_EQ(readRegistryFile(), R"({"additionalStemsFolders":[]})");
}

TEST_F(FolderRegistryTest, AnUnreadableFileIsCopiedAsideBeforeTheNextSaveReplacesIt)
{
    // Well-formed JSON, but without the required list, so it counts as unreadable although it
    // still holds a path worth keeping.
    const QByteArray broken = R"({"outputFolder":"/precious"})";
    writeRegistryFile(broken);
    const auto registry = loadRegistry();
    EXPECT_EQ(registry->snapshot(), Snapshot::empty());
    EXPECT_EQ(readRegistryFile(), broken);

    // The first save must copy the old bytes aside before it writes. The second finds a file the
    // registry wrote itself and must not make another copy.
    registry->setPath(folder(u"Out"_s), FolderKey::outputFolder);
    registry->setPath(folder(u"Out2"_s), FolderKey::outputFolder);

    // The suffix after "corrupt-" is matched with a wildcard, so the test does not depend on how
    // copies are named.
    const QStringList copies = QDir(QFileInfo(registryPath()).absolutePath())
                                   .entryList({ u"folder-registry.json.corrupt-*"_s }, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << "copied once, on the first save";
    QFile copy(QFileInfo(registryPath()).absolutePath() + u'/' + copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), broken);
    EXPECT_EQ(loadRegistry()->snapshot().outputFolder, m_root + u"/Out2"_s);
    EXPECT_EQ(m_log.messages(u"OutputPathManager"_s).filter(u"copied unreadable registry aside"_s).size(), 1);
}

TEST_F(FolderRegistryTest, ASaveThatFailsIsLoggedAndKeepsTheChangeInMemory)
{
    // A regular file stands where the save needs a directory, so the parent folder cannot be
    // created and the write fails whatever the user's permissions.
    const QString blocker = m_root + u"/Blocker"_s;
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto registry = Registry::load(m_bookmarks, QUrl::fromLocalFile(blocker + u"/Corvalune/folder-registry.json"_s));
    registry->setPath(folder(u"Out"_s), FolderKey::outputFolder);
    EXPECT_EQ(registry->storedPath(FolderKey::outputFolder), m_root + u"/Out"_s);
    const QStringList lines = m_log.messages(u"OutputPathManager"_s);
    ASSERT_EQ(lines.size(), 1);
    // Only the prefix is compared, since the text after it comes from the failure itself.
    EXPECT_TRUE(lines.first().startsWith(u"[folder-registry] save failed error="_s)) << lines.first().toStdString();
}

// ---- storing -------------------------------------------------------------------------------

TEST_F(FolderRegistryTest, SetPathNormalisesAndDropsTheBookmark)
{
    const QString target = folder(u"Real/Out"_s);
    // Link points at Real, so Link/Out/ with its padding and trailing slash has to come out as
    // m_root/Real/Out, the same string as target.
    const QString viaLink = link(u"Link"_s, m_root + u"/Real"_s) + u"/Out/"_s;
    const auto registry = loadRegistry();
    // Stores a bookmark first; otherwise its absence after setPath would prove nothing. A kept
    // bookmark could go on pointing at the earlier folder, because resolving prefers it to the
    // path.
    registry->setFolder(QUrl::fromLocalFile(target), std::nullopt, FolderKey::stemsFolder);
    ASSERT_TRUE(registry->snapshot().stemsFolderBookmark);

    registry->setPath(u"  "_s + viaLink + u"\n"_s, FolderKey::stemsFolder);
    EXPECT_EQ(registry->snapshot().stemsFolder, target);
    EXPECT_FALSE(registry->snapshot().stemsFolderBookmark);
    EXPECT_EQ(loadRegistry()->snapshot(), registry->snapshot());

    // Whitespace alone clears the path, and the snapshot is then equal to one that was never
    // filled.
    registry->setPath(u" \t"_s, FolderKey::stemsFolder);
    EXPECT_EQ(registry->snapshot(), Snapshot::empty());
    EXPECT_EQ(readRegistryFile(), R"({"additionalStemsFolders":[]})");
}

TEST_F(FolderRegistryTest, SetFolderStoresPathAndBookmarkOrChangesNothingWhenTheBookmarkFails)
{
    const QString out = folder(u"Out"_s);
    const auto registry = loadRegistry();
    // The second argument is the path text to store, and nullopt takes the path from the URL.
    // Blank text is different from nullopt: the bookmark is still made, but no path goes with it.
    registry->setFolder(QUrl::fromLocalFile(out), u"  "_s, FolderKey::outputFolder);
    EXPECT_FALSE(registry->snapshot().outputFolder) << "a blank given path stores no path";
    ASSERT_TRUE(registry->snapshot().outputFolderBookmark);

    registry->setFolder(QUrl::fromLocalFile(out), std::nullopt, FolderKey::outputFolder);
    const Snapshot before = registry->snapshot();
    EXPECT_EQ(before.outputFolder, out);

    const QString other = folder(u"Other"_s);
    // Fails for this one folder only. The bookmark has to be made before any field changes, or the
    // exception would leave the new path beside the old bookmark.
    m_bookmarks.failCreation(other);
    EXPECT_THROW(registry->setFolder(QUrl::fromLocalFile(other), other, FolderKey::outputFolder), cvl::BookmarkError);
    EXPECT_EQ(registry->snapshot(), before);
    EXPECT_EQ(loadRegistry()->snapshot(), before);
}

TEST_F(FolderRegistryTest, AddingAFolderTwiceThroughALinkUpdatesTheEntryInPlace)
{
    const QString lib = folder(u"Libs/A"_s);
    const auto registry = loadRegistry();
    const auto added = registry->addAdditionalFolder(QUrl::fromLocalFile(lib), std::nullopt);
    ASSERT_TRUE(added);
    const auto second = registry->addAdditionalFolder(QUrl::fromLocalFile(folder(u"Libs/B"_s)), std::nullopt);
    ASSERT_TRUE(second);

    // Replace A so that its new bookmark differs from the first one.
    const QString tmp = folder(u"Libs/Tmp"_s);
    ASSERT_TRUE(QDir(lib).removeRecursively());
    ASSERT_TRUE(QDir().rename(tmp, lib));
    const QString viaLink = link(u"ToA"_s, lib);
    // The link resolves to the path of the first entry, so that entry is updated: same id, same
    // position, new bookmark. Matching on the text as given would have added a third entry.
    const auto again = registry->addAdditionalFolder(QUrl::fromLocalFile(viaLink), viaLink);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, added->id);
    EXPECT_EQ(again->path, lib);
    EXPECT_NE(again->bookmarkData, added->bookmarkData);
    ASSERT_EQ(registry->snapshot().additionalStemsFolders.size(), 2);
    EXPECT_EQ(registry->snapshot().additionalStemsFolders.first(), *again);

    // The count is taken just before the call, so the check covers this call alone. The blank path
    // must be turned away before the bookmark is requested.
    const int creations = m_bookmarks.creationCount();
    EXPECT_FALSE(registry->addAdditionalFolder(QUrl::fromLocalFile(lib), u" \n"_s));
    EXPECT_EQ(m_bookmarks.creationCount(), creations) << "a blank path makes no bookmark";

    m_bookmarks.failAllCreations();
    EXPECT_THROW(
        registry->addAdditionalFolder(QUrl::fromLocalFile(folder(u"Libs/C"_s)), std::nullopt), cvl::BookmarkError);
    EXPECT_EQ(registry->snapshot().additionalStemsFolders.size(), 2);
}

TEST_F(FolderRegistryTest, RemovingAnUnknownIdStillWritesTheFile)
{
    const auto registry = loadRegistry();
    const auto added = registry->addAdditionalFolder(QUrl::fromLocalFile(folder(u"Lib"_s)), std::nullopt);
    // With the file gone, only a fresh write can bring it back. Removing an unknown id changes
    // nothing in memory, and the whole list, still one entry, is saved again.
    ASSERT_TRUE(QFile::remove(registryPath()));
    registry->removeAdditionalFolder(QUuid::createUuid());
    EXPECT_EQ(loadRegistry()->snapshot().additionalStemsFolders.size(), 1);
    registry->removeAdditionalFolder(added->id);
    EXPECT_EQ(loadRegistry()->snapshot(), Snapshot::empty());
}

// ---- resolving -----------------------------------------------------------------------------

TEST_F(FolderRegistryTest, AccessUrlPrefersTheBookmarkAndFallsBackToAnExistingStoredPath)
{
    const QString out = folder(u"Out"_s);
    const auto registry = loadRegistry();
    registry->setFolder(QUrl::fromLocalFile(out), std::nullopt, FolderKey::outputFolder);
    EXPECT_EQ(
        registry->accessURL(FolderKey::outputFolder), (Registry::FolderAccessURL { QUrl::fromLocalFile(out), true }));

    // A bookmark that no longer resolves, while the stored path still names a folder.
    Snapshot broken = registry->snapshot();
    broken.outputFolderBookmark = QByteArray("garbage");
    // Puts the bad bookmark into memory by compare-and-swap, since the setters would make a valid
    // one from the folder. It is taken because the expected value is the current snapshot.
    ASSERT_TRUE(registry->replaceSnapshot(broken, registry->snapshot()));
    m_log.clear();
    EXPECT_EQ(
        registry->accessURL(FolderKey::outputFolder), (Registry::FolderAccessURL { QUrl::fromLocalFile(out), false }));
    EXPECT_EQ(m_log.messages(u"OutputPathManager"_s).size(), 1);
    EXPECT_TRUE(m_log.messages().first().startsWith(u"[folder-registry] bookmark resolve failed error="_s));

    // Now neither source works: the bookmark is garbage and the stored path names nothing. The
    // result is none, not a URL to a missing folder; a field never set and an unknown id give the
    // same.
    ASSERT_TRUE(QDir(out).removeRecursively());
    EXPECT_FALSE(registry->accessURL(FolderKey::outputFolder));
    EXPECT_FALSE(registry->accessURL(FolderKey::stemsFolder));
    EXPECT_FALSE(registry->additionalFolderAccessURL(kLibraryId));
}

TEST_F(FolderRegistryTest, AStaleBookmarkIsRenewedEverywhereItIsStored)
{
    const QString shared = folder(u"Shared"_s);
    const QByteArray old = bookmarkOf(shared);
    Snapshot start;
    // The same bookmark sits in three places. Renewing only the one that was asked for would leave
    // the others stale, each needing its own renewal later.
    start.outputFolder = shared;
    start.outputFolderBookmark = old;
    start.stemsFolder = shared;
    start.stemsFolderBookmark = old;
    start.additionalStemsFolders = { Folder { kLibraryId, shared, old } };
    Registry::save(start, registryURL());
    const auto registry = loadRegistry();

    const QString tmp = folder(u"Tmp"_s);
    // A different directory now stands at the same path. The old bookmark still leads to a folder
    // but counts as stale, which is the state this test needs.
    ASSERT_TRUE(QDir(shared).removeRecursively());
    ASSERT_TRUE(QDir().rename(tmp, shared));

    // On a copy: the registry is untouched and the copy carries the renewal in every field.
    const auto [access, refreshed] = Registry::resolveAccessURL(FolderKey::stemsFolder, registry->snapshot(), registry->bookmarks());
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->usesSecurityScope);
    ASSERT_TRUE(refreshed);
    EXPECT_NE(refreshed->stemsFolderBookmark, old);
    EXPECT_EQ(refreshed->outputFolderBookmark, refreshed->stemsFolderBookmark);
    EXPECT_EQ(refreshed->additionalStemsFolders.first().bookmarkData, refreshed->stemsFolderBookmark);
    EXPECT_EQ(registry->snapshot(), start);

    // On the registry: renewed and saved at once.
    const auto direct = registry->accessURL(FolderKey::outputFolder);
    ASSERT_TRUE(direct);
    // Equals the renewal computed on the copy, because both were made for the same directory.
    EXPECT_EQ(registry->snapshot().outputFolderBookmark, refreshed->outputFolderBookmark);
    EXPECT_EQ(registry->snapshot().additionalStemsFolders.first().bookmarkData, refreshed->outputFolderBookmark);
    EXPECT_EQ(loadRegistry()->snapshot(), registry->snapshot());

    const auto [again, none] = Registry::resolveAccessURL(FolderKey::outputFolder, registry->snapshot(), registry->bookmarks());
    EXPECT_TRUE(again);
    EXPECT_FALSE(none) << "a bookmark that is not stale gives no refreshed snapshot";
}

TEST_F(FolderRegistryTest, ResolvedPathAndExistingDirectoryNormaliseThroughLinks)
{
    const QString target = folder(u"Music/Stems"_s);
    const QString viaLink = link(u"Stems"_s, target);
    Snapshot snapshot;
    // No bookmark is stored, so the answer comes from the path: spaces trimmed, then the link
    // followed to target.
    snapshot.stemsFolder = u" "_s + viaLink + u" "_s;
    EXPECT_EQ(Registry::resolvedPath(FolderKey::stemsFolder, snapshot, m_bookmarks).path, target);
    EXPECT_FALSE(Registry::resolvedPath(FolderKey::outputFolder, snapshot, m_bookmarks).path);
    EXPECT_EQ(Registry::existingDirectoryPath(viaLink), target);
    EXPECT_FALSE(Registry::existingDirectoryPath(m_root + u"/Missing"_s));
    EXPECT_FALSE(Registry::existingDirectoryPath(u" "_s));
    EXPECT_FALSE(Registry::existingDirectoryPath(std::nullopt));
}

// ---- compare-and-swap and the writer -------------------------------------------------------

TEST_F(FolderRegistryTest, ReplaceSnapshotTakesOnlyAChangeAgainstTheExpectedSnapshot)
{
    Snapshot a;
    a.outputFolder = u"/a"_s;
    Snapshot b;
    b.outputFolder = u"/b"_s;
    Snapshot c;
    c.outputFolder = u"/c"_s;
    struct Case {
        const char* name;
        Snapshot current;
        Snapshot refreshed;
        Snapshot expected;
        bool taken;
    };
    // In the last row the expected snapshot matches and the swap is still refused, because nothing
    // would change. A caller can thus read a result as "there is something new to save".
    const Case cases[] = {
        { "current equals expected", a, b, a, true },
        { "registry changed after the copy", c, b, a, false },
        { "refreshed equals current", a, a, a, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto registry = loadRegistry();
        // Each round loads a registry that starts empty, as no earlier round wrote a file. The
        // row's current snapshot is therefore swapped in against empty, and skipped if it is empty
        // itself, since an equal swap is refused.
        if (!(test.current == Snapshot::empty())) {
            ASSERT_TRUE(registry->replaceSnapshot(test.current, Snapshot::empty()));
        }
        const auto result = registry->replaceSnapshot(test.refreshed, test.expected);
        EXPECT_EQ(result.has_value(), test.taken);
        EXPECT_EQ(registry->snapshot(), test.taken ? test.refreshed : test.current);
    }
    EXPECT_FALSE(QFile::exists(registryPath())) << "compare-and-swap does not write";
}

TEST_F(FolderRegistryTest, AnAdoptedSnapshotQueuedBeforeANewerWriteNeverLandsAfterIt)
{
    // Declared before the registry that is given its address, so it is destroyed after it.
    cvl::SerialExecutor writer;
    const auto registry = Registry::load(m_bookmarks, registryURL(), &writer);

    // Hold the writer so the adopted snapshot's write waits behind the newer one.
    QSemaphore gate;
    auto held = writer.run([&gate] { gate.acquire(); });

    Snapshot adopted;
    adopted.outputFolder = folder(u"Adopted"_s);
    // The result is kept because saveAdoptedSnapshot takes what replaceSnapshot returned, not the
    // snapshot passed in.
    const auto taken = registry->replaceSnapshot(adopted, Snapshot::empty());
    ASSERT_TRUE(taken);
    registry->saveAdoptedSnapshot(*taken);

    registry->setPath(folder(u"Newer"_s), FolderKey::stemsFolder);
    const Snapshot newest = registry->snapshot();
    // The newer state is on disk while the gate is still closed, so setPath does not wait for the
    // queued work. It holds both folders, Adopted and Newer; a late write of the adopted snapshot
    // would lose Newer.
    EXPECT_EQ(loadRegistry()->snapshot(), newest);

    // The gate must open before either wait below, or the writer would stay blocked and the test
    // would hang.
    gate.release();
    cvl::test::runTask(std::move(held));
    cvl::test::runTask(registry->waitForPendingWrites());
    EXPECT_EQ(loadRegistry()->snapshot(), newest);

    // Without a newer write the adopted one does land.
    Snapshot later = newest;
    later.outputFolder = folder(u"Later"_s);
    // Dereferenced without a check: newest is still the current snapshot and later differs from
    // it, so the swap is taken.
    registry->saveAdoptedSnapshot(*registry->replaceSnapshot(later, newest));
    cvl::test::runTask(registry->waitForPendingWrites());
    EXPECT_EQ(loadRegistry()->snapshot(), later);
}

} // namespace
} // namespace folders_test
