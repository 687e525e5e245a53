// One folder read by the app's discovery and by the engine: what the app offers as a stem is what the
// engine reads, and the engine reads every file the app offers.

#include "discovery/SongSourceDetector.h"
#include "discovery/StemCandidateFinder.h"

#include "helper/audio/AudioInspector.h"
#include "helper/stems/SongFolderAudio.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::Literals::StringLiterals;

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class AppAndEngineAudio : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // `fixture` (tests/fixtures/audio/) copied to `relative` below the folder.
    void place(const QString& fixture, const QString& relative) const
    {
        const QString path = dir.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(QFile::copy(cvl::test::fixturePath(u"audio/"_s + fixture), path)) << relative.toStdString();
    }
};

TEST_F(AppAndEngineAudio, OfferAndReadTheSameFilesOfAFolder)
{
    // A song folder with every kind of file a team may bring, Core Audio files among them.
    const QStringList readable { u"Song/Click.wav"_s, u"Song/Pad.Wave"_s, u"Song/Bass.aif"_s, u"Song/Keys.aifc"_s,
        u"Song/Drums.flac"_s, u"Song/Guide.mp3"_s, u"Song/Vox.m4a"_s, u"Song/Gtr.ogg"_s, u"Song/Bgv.oga"_s,
        u"Song/Perc.opus"_s };
    const QString fixtures[] = { u"wav-44k-stereo-16.wav"_s, u"wav-48k-mono-24.wav"_s, u"aiff-44k-stereo-16.aif"_s,
        u"aiff-44k-stereo-16.aif"_s, u"flac-96k-mono-24.flac"_s, u"mp3-44k-stereo.mp3"_s, u"m4a-aac-44k-stereo.m4a"_s,
        u"ogg-vorbis-22k-mono.ogg"_s, u"ogg-vorbis-22k-mono.ogg"_s, u"opus-48k-stereo.opus"_s };
    for (qsizetype i = 0; i < readable.size(); ++i) {
        place(fixtures[i], readable[i]);
    }
    place(u"caf-44k-stereo-16.caf"_s, u"Song/Strings.caf"_s);

    // The engine: the song folder's audio, every file of it read.
    std::set<QString> engineFiles;
    for (const QString& path : cvl::helper::audioFilesInSongFolder(dir.filePath(u"Song"_s))) {
        const cvl::helper::AudioFileInfo info = cvl::helper::inspectAudioFile(path);
        EXPECT_TRUE(info.readable) << path.toStdString() << ": " << info.problem.toStdString();
        engineFiles.insert(QFileInfo(path).fileName());
    }
    // ... and the Core Audio file, which it cannot read whatever its name.
    EXPECT_FALSE(cvl::helper::inspectAudioFile(dir.filePath(u"Song/Strings.caf"_s)).readable);

    // The app: the song source detection's audio files, as its role summary lists them.
    const DetectedSongSource detected = cvl::SongSourceDetector().detect(dir.filePath(u"Song"_s));
    std::set<QString> appFiles;
    for (const auto& [role, summary] : detected.roleSummary) {
        appFiles.insert(summary.fileNames.begin(), summary.fileNames.end());
    }
    EXPECT_EQ(detected.audioFilesFoundCount, qint64(appFiles.size()));

    std::set<QString> expected;
    for (const QString& relative : readable) {
        expected.insert(QFileInfo(relative).fileName());
    }
    EXPECT_EQ(engineFiles, expected);
    EXPECT_EQ(appFiles, expected);
}

TEST_F(AppAndEngineAudio, StemSearchFindsAFolderByTheFilesTheEngineReads)
{
    place(u"opus-48k-stereo.opus"_s, u"Bounces/River of Light Click.opus"_s);
    place(u"caf-44k-stereo-16.caf"_s, u"Exports/River of Light Click.caf"_s);

    std::set<QString> offered;
    for (const cvl::StemCandidate& candidate :
        cvl::StemCandidateFinder::search(u"River of Light"_s, { dir.path() }).candidates) {
        offered.insert(candidate.folderName);
    }
    EXPECT_EQ(offered, std::set<QString> { u"Bounces"_s });
    EXPECT_TRUE(cvl::helper::inspectAudioFile(dir.filePath(u"Bounces/River of Light Click.opus"_s)).readable);
    EXPECT_FALSE(cvl::helper::inspectAudioFile(dir.filePath(u"Exports/River of Light Click.caf"_s)).readable);
}

} // namespace
