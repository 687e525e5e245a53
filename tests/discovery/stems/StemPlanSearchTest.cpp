#include "discovery/StemCandidateFinder.h"
#include "discovery/StemPlanSearch.h"

#include "LibraryGenerator.h"

#include "discovery/DiscoveryTestSupport.h"

#include "common/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::StemCandidate;
using cvl::StemCandidateFinder;
using cvl::discovery::StemPlanSearch;
using cvl::test::FolderTree;

namespace {

using Comparable = std::vector<std::tuple<QString, QString, double>>;

Comparable comparable(const std::vector<StemCandidate>& candidates)
{
    Comparable out;
    for (const StemCandidate& candidate : candidates) {
        out.emplace_back(candidate.path, candidate.folderName, candidate.score);
    }
    return out;
}

// The plan search must give every song exactly what the song-by-song search gives it: the same
// folders, names and scores in the same order.
void expectSameAsSongBySong(const QStringList& titles, const QStringList& roots)
{
    cvl::discovery::SkippedEntryCounts planSkipped;
    const auto plan = StemPlanSearch::search(titles, roots, {}, &planSkipped);
    ASSERT_EQ(qsizetype(plan.size()), titles.size());
    cvl::discovery::SkippedEntryCounts songSkipped;
    size_t candidates = 0;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto single = StemCandidateFinder::search(titles[i], roots);
        EXPECT_EQ(comparable(plan[size_t(i)]), comparable(single.candidates)) << titles[i].toStdString();
        candidates += single.candidates.size();
        if (i == 0) {
            songSkipped = single.skipped;
        }
    }
    EXPECT_GT(candidates, 0u);
    EXPECT_EQ(planSkipped, songSkipped);
}

TEST(StemPlanSearch, GivesEachSongWhatTheSongBySongSearchGives)
{
    FolderTree tree;
    const auto library = cvl::bench::generateLibrary(tree.root(), 80, 17);
    QStringList titles = cvl::bench::planTitles(library, 20, 30);
    titles += { u"(Live)"_s, u"Café Dawn"_s, u"Ne\u0301on Light"_s, u"River"_s };
    expectSameAsSongBySong(titles, { tree.root() });
}

TEST(StemPlanSearch, WalksOverlappingRootsDeepTreesAndOddNamesTheSameWay)
{
    FolderTree tree;
    const QString deep = u"Library/a1/a2/a3/a4/a5/a6/a7/"_s;
    tree.add({
        u"Library/River of Light/Stems/River of Light - Click.wav"_s,
        u"Library/River of Light/Stems/Guide.wav"_s,
        u"Library/Ne\u0301on Light Multitracks/Ne\u0301on Light.m4a"_s,
        u"Library/Holy Ground [Eb]/01 Holy Ground.flac"_s,
        u"Library/.hidden/River of Light/"_s,
        deep + u"River of Light Click.wav"_s,
        deep + u"River of Light/River of Light.wav"_s,
        deep + u"b8/River of Light/"_s,
        // A one-letter title has no bigrams and a one-letter name none either; a character of
        // two code units makes bigrams of its own.
        u"Library/A/"_s,
        u"Library/A Cappella Hymns/"_s,
        u"Library/River of Light \U0001F3B5/"_s,
        u"Library/Hymns/\U0001F3B5 Light.wav"_s,
        u"Library/River of Light Two/River of Light.wav"_s,
    });
    // Names that are not UTF-8 (a folder, an audio file, another file), read as bytes by the plan
    // search: skipped and counted alike; a link to a folder is not walked into.
    const QByteArray odd = tree.path(u"Library/Odd"_s).toUtf8();
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(odd + "/River of Light \xff", 0755), 0);
    for (const QByteArray& file : { odd + "/River of Light \xfe.wav", odd + "/\xfd" "chart.pdf",
             odd + "/River of Light \xfe.WAV", odd + "/River of Light.wave", odd + "/Ri\xc3\xa9ver of Light.aif" }) {
        const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::symlink((odd + "/River of Light \xff").constData(), (odd + "/River of Light link").constData()), 0);
    ASSERT_EQ(::symlink(tree.path(u"Library/River of Light"_s).toUtf8().constData(), (odd + "/Light").constData()), 0);
    const QString library = tree.path(u"Library"_s);
    const QStringList roots { library, library + u"/River of Light/"_s, tree.path(u"missing/River of Light"_s),
        library + u"/a1/.."_s, tree.path(u"Library/Holy Ground [Eb]"_s) };
    const QStringList titles { u"River of Light"_s, u"Neon Light"_s, u"Holy Ground"_s, QString(), u"Light"_s,
        u"Nothing Here"_s, u"A"_s, u"\U0001F3B5 Light"_s };
    expectSameAsSongBySong(titles, roots);
    // Roots that share no folder, one a prefix of another's name; and one within another.
    expectSameAsSongBySong(titles, { library + u"/River of Light"_s, library + u"/River of Light Two"_s, library + u"/a1/a2"_s });
    expectSameAsSongBySong(titles, { library + u"/a1/a2"_s, library + u"/River of Light"_s, library + u"/./a1/a2/a3"_s });
}

// Only names that may reach the threshold are scored; each way of reaching it must still find
// its folder: every title word in the name (the floor), half the words (Jaccard) with few
// common bigrams, common bigrams without a common word, and a Dice of exactly 0.5.
TEST(StemPlanSearch, FindsNamesThatReachTheThresholdByWordsOrByBigramsAlone)
{
    FolderTree tree;
    tree.add({ u"River of Light Extended Cut Version Of Something Else/"_s, u"Ab Cd Mnbvcxzlkjhgfdsa/"_s, u"River/"_s, u"abcx/"_s,
        u"abxy/"_s });
    const QStringList titles { u"River of Light"_s, u"Ab Cd Qwertyuiop"_s, u"Rivers"_s, u"abcdef"_s };
    expectSameAsSongBySong(titles, { tree.root() });
    const auto lists = StemPlanSearch::search(titles, { tree.root() });
    const QStringList expected { u"River of Light Extended Cut Version Of Something Else"_s, u"Ab Cd Mnbvcxzlkjhgfdsa"_s, u"River"_s,
        u"abcx"_s };
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto& list = lists[size_t(i)];
        EXPECT_TRUE(std::any_of(list.begin(), list.end(),
            [&](const StemCandidate& candidate) { return candidate.folderName == expected[i]; }))
            << titles[i].toStdString();
    }
}

TEST(StemPlanSearch, RunsOnTheFindersExecutorAndStopsWhenCancelled)
{
    FolderTree tree;
    tree.add({ u"River of Light/"_s, u"Holy Ground/"_s });
    StemCandidateFinder finder;
    const auto lists = cvl::test::runTask(finder.findForPlan({ u"Holy Ground"_s, u"River of Light"_s }, { tree.root() }));
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].folderName, u"Holy Ground"_s);
    ASSERT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[1][0].folderName, u"River of Light"_s);

    cvl::CancellationSource source;
    source.cancel();
    EXPECT_THROW(static_cast<void>(StemPlanSearch::search({ u"River of Light"_s }, { tree.root() }, source.token())),
        cvl::CancellationError);
}

} // namespace
