// The screen's own stem finder over the file system: a plan's titles searched together give each
// title what searching it alone gives, whatever the roots.

#include "common/TestSupport.h"
#include "ui/generate/GenerateStemFinding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

using Listed = std::vector<std::tuple<QString, QString, double>>;

Listed listed(const std::vector<cvl::StemCandidate>& candidates)
{
    Listed out;
    for (const auto& candidate : candidates) {
        out.emplace_back(candidate.path, candidate.folderName, candidate.score);
    }
    return out;
}

class StemFindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Names found by folder and by audio file, a song in two places, and one inside a folder
        // that is itself a root below.
        for (const QString& file : { u"Band/01 River of Light (Live) [Multitracks] - Bb/Drums.wav"_s,
                 u"Band/01 River of Light (Live) [Multitracks] - Bb/Bass.wav"_s,
                 u"Band/Holy Ground - G - 72 BPM/Click.wav"_s, u"Other/Stems/Holy Ground Click.wav"_s,
                 u"Other/Stems/Holy Ground Guide.aif"_s, u"Other/River of Lights/Keys.flac"_s,
                 u"Other/Notes/readme.txt"_s }) {
            const QString full = path(file);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
            QFile made(full);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
    }

    [[nodiscard]] QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    QTemporaryDir m_dir;
};

TEST_F(StemFindingTest, APlanSearchedTogetherGivesEachTitleItsOwnSearch)
{
    const QStringList titles { u"River of Light"_s, u"Holy Ground"_s, u"Not In The Library"_s, u"River of Light"_s };
    const std::vector<QStringList> rootSets {
        { path(u"Band"_s) },
        { path(u"Band"_s), path(u"Other"_s) },
        // A root inside another: a folder is reached twice.
        { m_dir.path(), path(u"Other/Stems"_s) },
    };
    for (const QStringList& roots : rootSets) {
        SCOPED_TRACE(roots.join(u" | "_s).toStdString());
        const auto finder = GenerateStemFinding::makeDefault();
        const auto search = finder->searchTitles(titles, roots);
        bool anyFound = false;
        for (const QString& title : titles) {
            const auto together = cvl::test::runTask(search->next());
            const auto alone = cvl::test::runTask(finder->find(title, roots));
            EXPECT_EQ(listed(together), listed(alone)) << title.toStdString();
            anyFound = anyFound || !alone.empty();
        }
        EXPECT_TRUE(anyFound);
        // Past the last title there is nothing more.
        EXPECT_TRUE(cvl::test::runTask(search->next()).empty());
    }
}

} // namespace
