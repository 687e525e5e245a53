#include "discovery/RootStemSearch.h"
#include "discovery/StemCandidateFinder.h"

#include "discovery/DiscoveryTestSupport.h"

#include "common/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::CancellationError;
using cvl::CancellationSource;
using cvl::StemCandidate;
using cvl::StemCandidateFinder;
using cvl::test::FolderTree;
namespace GV = cvl::discovery::rootsearch;

namespace {

using Found = std::vector<std::pair<QString, double>>;

// Paths relative to `root` with their scores, best first.
Found found(const std::vector<StemCandidate>& candidates, const QString& root)
{
    Found out;
    for (const StemCandidate& candidate : candidates) {
        QString path = candidate.path;
        if (path.startsWith(root + u'/')) {
            path = path.mid(root.size() + 1);
        }
        out.emplace_back(path, candidate.score);
    }
    return out;
}

const QString riverOfLight = u"River of Light"_s;

TEST(StemCandidateFinder, FindsFoldersByNameAndByTheirAudioFiles)
{
    FolderTree tree;
    tree.add({
        u"River of Light - Multitracks/Stems/"_s,
        u"River of Light - Multitracks/Audio/River of Light Click.wav"_s,
        u"River of Light - Multitracks/Audio/river of light guide.WAV"_s,
        // Matches by name (0.8) and by its file (1): listed once, with the better score.
        u"River of Light Acoustic/River of Light.mp3"_s,
        u"Other Song/Other Song Click.wav"_s,
        u"Other Song/River of Light.caf"_s,
        u"Other Song/River of Light.als"_s,
        u"Other Song/River of Light.txt"_s,
        u"Other Song/River of Light/"_s,
    });
    const auto result = StemCandidateFinder::search(riverOfLight, { tree.root() });
    const Found expected {
        { u"River of Light - Multitracks"_s, 1.0 },
        { u"River of Light Acoustic"_s, 1.0 },
        { u"Other Song/River of Light"_s, 1.0 },
        { u"River of Light - Multitracks/Audio"_s, 26.0 / 31 },
    };
    const Found actual = found(result.candidates, tree.root());
    ASSERT_EQ(actual.size(), expected.size());
    // Equal scores have no set order among themselves.
    EXPECT_EQ(std::set(actual.begin(), actual.begin() + 3), std::set(expected.begin(), expected.begin() + 3));
    EXPECT_EQ(actual.back().first, expected.back().first);
    EXPECT_NEAR(actual.back().second, expected.back().second, 1e-12);
    for (const StemCandidate& candidate : result.candidates) {
        EXPECT_EQ(candidate.folderName, candidate.path.section(u'/', -1));
        EXPECT_FALSE(candidate.id.isNull());
    }
    EXPECT_EQ(result.skipped.total(), 0);
}

TEST(StemCandidateFinder, TellsAudioFilesByTheirLastExtensionInAnyCase)
{
    const std::vector<std::pair<QString, QString>> cases {
        { u"Click.WAV"_s, u"Click"_s },
        { u"Pad.AiFf"_s, u"Pad"_s },
        { u"Keys.tar.flac"_s, u"Keys.tar"_s },
        { u"Bass.ogg"_s, u"Bass"_s },
        { u"Bass.caf"_s, QString() },
        { u"Bass.wav.txt"_s, QString() },
        { u"Bass.wave"_s, u"Bass"_s },
        { u"Bass.w\u00e4v"_s, QString() },
        { u"Bass."_s, QString() },
        { u".wav"_s, QString() },
        { u"wav"_s, QString() },
    };
    for (const auto& [name, base] : cases) {
        EXPECT_EQ(StemCandidateFinder::audioBaseName(name).toString(), base) << name.toStdString();
        EXPECT_EQ(StemCandidateFinder::isAudioFileName(name), !base.isEmpty()) << name.toStdString();
    }
}

TEST(StemCandidateFinder, ReachesEightLevelsByNameAndSevenByAudioFiles)
{
    FolderTree tree;
    const QString seven = u"a1/a2/a3/a4/a5/a6/a7/"_s;
    tree.add({
        seven + u"River of Light Click.wav"_s,
        seven + u"River of Light/"_s,
        seven + u"b8/River of Light Guide.wav"_s,
        seven + u"b8/River of Light/"_s,
    });
    EXPECT_EQ(found(StemCandidateFinder::search(riverOfLight, { tree.root() }).candidates, tree.root()),
        (Found { { seven + u"River of Light"_s, 1.0 }, { seven.chopped(1), 26.0 / 31 } }));
}

TEST(StemCandidateFinder, SkipsHiddenEntriesAndDoesNotFollowLinkedFolders)
{
    FolderTree tree;
    FolderTree elsewhere;
    elsewhere.add({ u"River of Light/"_s });
    tree.add({ u".River of Light/"_s, u".cache/River of Light/"_s, u"Song/.River of Light.wav"_s });
    ASSERT_EQ(::symlink(elsewhere.root().toUtf8().constData(), tree.path(u"linked"_s).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(elsewhere.path(riverOfLight).toUtf8().constData(),
                  tree.path(u"River of Light Link"_s).toUtf8().constData()),
        0);
    const auto result = StemCandidateFinder::search(riverOfLight, { tree.root() });
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_EQ(result.skipped.total(), 0);
}

TEST(StemCandidateFinder, CountsWhatItCannotReadAndGoesOn)
{
    FolderTree tree;
    tree.add({ u"Songs/River of Light/"_s, u"Locked/"_s });
    // A name that is not UTF-8 cannot be turned back into its path.
    const QByteArray badName = tree.path(u"Songs/"_s).toUtf8() + "\xff River of Light.wav";
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString loop = tree.path(u"loop"_s);
    ASSERT_EQ(::symlink(loop.toUtf8().constData(), loop.toUtf8().constData()), 0);

    auto result = StemCandidateFinder::search(riverOfLight, { tree.root(), loop });
    EXPECT_EQ(found(result.candidates, tree.root()), (Found { { u"Songs/River of Light"_s, 1.0 } }));
    EXPECT_EQ(result.skipped.undecodableNames, 1);
    EXPECT_EQ(result.skipped.symlinkLoops, 1);

    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(tree.path(u"Locked"_s).toUtf8().constData(), 0), 0);
        result = StemCandidateFinder::search(riverOfLight, { tree.root() });
        ::chmod(tree.path(u"Locked"_s).toUtf8().constData(), 0755);
        EXPECT_EQ(result.skipped.unreadableFolders, 1);
        EXPECT_EQ(result.candidates.size(), 1u);
    }
}

TEST(StemCandidateFinder, MergesOneFolderReachedFromSeveralRoots)
{
    FolderTree tree;
    tree.add({ u"Library/River of Light/River of Light Click.wav"_s, u"Library/Live/"_s });
    const QString library = tree.path(u"Library"_s);
    const auto result = StemCandidateFinder::search(
        riverOfLight, { library, library + u"/"_s, library + u"/Live/.."_s, library + u"/River of Light"_s });
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates.front().path, library + u"/River of Light"_s);
    EXPECT_EQ(result.candidates.front().score, 1.0);
}

TEST(StemCandidateFinder, TitlesWithoutWordsAndMissingRootsGiveWhatTheNameAlonePromises)
{
    FolderTree tree;
    tree.add({ u"River of Light/"_s });
    EXPECT_TRUE(StemCandidateFinder::search(u"  (Live) "_s, { tree.root() }).candidates.empty());
    EXPECT_TRUE(StemCandidateFinder::search(riverOfLight, {}).candidates.empty());
    // A root that cannot be listed still counts by its own name.
    const auto missing = StemCandidateFinder::search(riverOfLight, { u"/nonexistent/River of Light Stems/"_s });
    ASSERT_EQ(missing.candidates.size(), 1u);
    EXPECT_EQ(missing.candidates.front().path, u"/nonexistent/River of Light Stems"_s);
    EXPECT_EQ(missing.candidates.front().folderName, u"River of Light Stems"_s);
    EXPECT_EQ(missing.skipped.total(), 0);
}

TEST(StemCandidateFinder, RunsOnItsExecutorAndStopsWhenCancelled)
{
    FolderTree tree;
    tree.add({ u"River of Light/"_s, u"Other/"_s });
    StemCandidateFinder finder;
    const auto candidates = cvl::test::runTask(finder.find(riverOfLight, { tree.root() }));
    EXPECT_EQ(found(candidates, tree.root()), (Found { { riverOfLight, 1.0 } }));

    CancellationSource source;
    source.cancel();
    EXPECT_THROW(StemCandidateFinder::search(riverOfLight, { tree.root() }, source.token()), CancellationError);
    EXPECT_THROW(cvl::test::runTask(finder.find(riverOfLight, { tree.root() }, source.token())), CancellationError);
}

TEST(BackgroundStemSearch, ProbesEveryRootAndSearchesTheReadableOnes)
{
    FolderTree tree;
    tree.add({
        u"Library/River of Light/"_s,
        u"Library/Extra/River of Light Acoustic/"_s,
        u"Empty/"_s,
        u"Hidden only/.River of Light/"_s,
        u"a file"_s,
    });
    StemCandidateFinder finder;
    const QStringList roots { tree.path(u"Library"_s), tree.path(u"missing"_s), tree.path(u"Library/Extra"_s),
        tree.path(u"Empty"_s), tree.path(u"Hidden only"_s), tree.path(u"a file"_s) };
    const auto result = cvl::test::runTask(GV::runBackgroundStemSearch(roots, &finder, riverOfLight));

    EXPECT_EQ(result.readableRoots, (QStringList { roots[0], roots[2], roots[3], roots[4] }));
    ASSERT_EQ(qsizetype(result.probeResults.size()), roots.size());
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const auto& probe = result.probeResults[size_t(i)];
        EXPECT_EQ(probe.root, roots[i]);
        EXPECT_EQ(probe.isReadable, result.readableRoots.contains(probe.root));
        EXPECT_EQ(probe.errorDescription.has_value(), !probe.isReadable);
        EXPECT_FALSE(probe.errorDescription.value_or(u"x"_s).isEmpty());
    }
    // The folder inside both searched roots counts in each root and is listed once.
    EXPECT_EQ(result.rootResults,
        (std::vector<GV::StemSearchRootResult> { { roots[0], 2, 1.0 }, { roots[2], 1, 0.8 },
            { roots[3], 0, std::nullopt }, { roots[4], 0, std::nullopt } }));
    EXPECT_EQ(found(result.candidates, tree.root()),
        (Found { { u"Library/River of Light"_s, 1.0 }, { u"Library/Extra/River of Light Acoustic"_s, 0.8 } }));
}

TEST(BackgroundStemSearch, WithoutReadableRootsEverythingButTheProbesIsEmpty)
{
    StemCandidateFinder finder;
    const auto none = cvl::test::runTask(GV::runBackgroundStemSearch({}, &finder, riverOfLight));
    EXPECT_TRUE(none.readableRoots.isEmpty() && none.probeResults.empty() && none.rootResults.empty()
        && none.candidates.empty());

    const auto unreadable
        = cvl::test::runTask(GV::runBackgroundStemSearch({ u"/nonexistent/a"_s, QString() }, &finder, riverOfLight));
    EXPECT_EQ(unreadable.probeResults.size(), 2u);
    EXPECT_TRUE(unreadable.readableRoots.isEmpty() && unreadable.rootResults.empty() && unreadable.candidates.empty());
}

TEST(BackgroundStemSearch, MakesRootsUniqueInTheirStandardForm)
{
    EXPECT_EQ(GV::uniqueStandardizedRoots(
                  { u"/Volumes/Stems/"_s, u"/Volumes/Stems"_s, u"/Volumes/Stems/Live/.."_s, u"/Music/./Stems//"_s }),
        (QStringList { u"/Volumes/Stems"_s, u"/Music/Stems"_s }));
}

TEST(BackgroundStemSearch, MergeKeepsTheBestScorePerFolder)
{
    const std::vector<StemCandidate> merged = GV::mergeStemCandidates({
        { QUuid::createUuid(), u"/s/A"_s, u"A"_s, 0.6 },
        { QUuid::createUuid(), u"/s/B"_s, u"B"_s, 0.7 },
        { QUuid::createUuid(), u"/s/x/../A/"_s, u"A"_s, 0.9 },
        { QUuid::createUuid(), u"/s/B"_s, u"B"_s, 0.7 },
    });
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].path, u"/s/x/../A/"_s);
    EXPECT_EQ(merged[0].score, 0.9);
    EXPECT_EQ(merged[1].path, u"/s/B"_s);
}

} // namespace
