#include "helper/stems/SongFolderAudio.h"
#include "helper/stems/StemRoles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::Literals::StringLiterals;
using namespace cvl::helper;

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

TEST(StemRoleTest, RoleOfRealisticFileNames)
{
    using enum StemRole;
    const struct {
        const char* fileName;
        StemRole role;
    } cases[] = {
        {"01 Click.wav", click},
        {"Click Track.wav", click},
        {"CLICK.WAV", click},
        {"Metrónomo.wav", click},
        {"Guide.wav", guide},
        {"Guide (Spanish).wav", guide},
        {"Guía.wav", guide},
        {"Vocal Guide.wav", guide},
        {"Cues.mp3", guide},
        {"Count In.wav", guide},
        {"Drums L.wav", drums},
        {"Drums_R.wav", drums},
        {"Kick.wav", drums},
        {"Batería.aif", drums},
        {"Bass Drum.wav", drums},
        {"Tom1.wav", drums},
        {"Perc.wav", percussion},
        {"Tambourine.wav", percussion},
        {"Drum Loop.wav", percussion},
        {"Percusión.aif", percussion},
        {"Bass.wav", bass},
        {"Synth Bass.wav", bass},
        {"Sub.wav", bass},
        {"808.wav", bass},
        {"Bajo.flac", bass},
        {"Keys.wav", keys},
        {"Piano.wav", keys},
        {"Electric Piano.wav", keys},
        {"Acoustic Piano.wav", keys},
        {"Órgano.m4a", keys},
        {"Keys_Pad.wav", synth},
        {"Pads.wav", synth},
        {"Strings.wav", synth},
        {"Cuerdas.wav", synth},
        {"EG 1.wav", electricGuitar},
        {"Electric Guitar.wav", electricGuitar},
        {"Lead Guitar.wav", electricGuitar},
        {"Gtr2.wav", electricGuitar},
        {"Guitarra Eléctrica.wav", electricGuitar},
        {"AcGtr.wav", acousticGuitar},
        {"Acoustic Guitar.wav", acousticGuitar},
        {"AG.wav", acousticGuitar},
        {"Guitarra Acústica.wav", acousticGuitar},
        {"Lead Vox.wav", leadVocal},
        {"LeadVocal.wav", leadVocal},
        {"Lead.wav", leadVocal},
        {"Voz Principal.wav", leadVocal},
        {"BGV's.wav", backgroundVocals},
        {"BGVs.wav", backgroundVocals},
        {"BGV Vocals.wav", backgroundVocals},
        {"Backing Vox.wav", backgroundVocals},
        {"Coro.wav", backgroundVocals},
        {"Vocal Harmony.wav", backgroundVocals},
        {"Stereo Mix.wav", other},
        {"Track 07.wav", other},
        {"Kickstarter Promo.wav", other}, // whole words only: no "kick" in "Kickstarter"
        {"Stems/Click.wav", click},
        {"Bass.ac3", bass}, // the extension is not a word of the name
    };
    for (const auto& c : cases)
        EXPECT_EQ(stemRoleForFileName(QString::fromUtf8(c.fileName)), c.role) << c.fileName;
}

TEST(StemRoleTest, TracksInOrderWithTheirNamesAndDistinctColours)
{
    const std::vector<std::pair<StemRole, QString>> expected = {
        {StemRole::click, u"Click"_s},
        {StemRole::guide, u"Guide"_s},
        {StemRole::drums, u"Drums"_s},
        {StemRole::percussion, u"Percussion"_s},
        {StemRole::bass, u"Bass"_s},
        {StemRole::keys, u"Keys"_s},
        {StemRole::synth, u"Synth"_s},
        {StemRole::electricGuitar, u"Electric Guitar"_s},
        {StemRole::acousticGuitar, u"Acoustic Guitar"_s},
        {StemRole::leadVocal, u"Lead Vocal"_s},
        {StemRole::backgroundVocals, u"Background Vocals"_s},
        {StemRole::other, u"Other"_s},
    };
    const std::vector<StemRole>& roles = stemRolesInTrackOrder();
    ASSERT_EQ(roles.size(), expected.size());
    std::set<int> colours;
    for (size_t i = 0; i < roles.size(); ++i) {
        EXPECT_EQ(roles[i], expected[i].first) << i;
        EXPECT_EQ(stemRoleTrackName(roles[i]), expected[i].second);
        const int colour = stemRoleColorIndex(roles[i]);
        EXPECT_GE(colour, 0);
        EXPECT_LE(colour, 69);
        colours.insert(colour);
    }
    EXPECT_EQ(colours.size(), roles.size());
}

class SongFolderAudioTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void touch(const QString& relative) const
    {
        const QString path = dir.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

TEST_F(SongFolderAudioTest, ListsTheSongsAudioTwoLevelsDeepInNaturalOrder)
{
    for (const QString& name : {u"10 Keys.wav"_s, u"2 Bass.WAV"_s, u"notes.txt"_s, u".Click.wav"_s, u"10 Keys.wav.asd"_s,
             u"Stems/Drums.aif"_s, u"Stems/Old/Too Deep.wav"_s, u"Multitracks/1 Click.flac"_s, u".Trash/Gone.wav"_s,
             u"__MACOSX/._Drums.aif"_s}) {
        touch(name);
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"Folder.wav"_s));
    ASSERT_TRUE(QFile::link(dir.filePath(u"Nowhere.wav"_s), dir.filePath(u"Dangling.wav"_s)));

    const std::vector<QString> expected = {dir.filePath(u"Multitracks/1 Click.flac"_s), dir.filePath(u"2 Bass.WAV"_s),
        dir.filePath(u"10 Keys.wav"_s), dir.filePath(u"Stems/Drums.aif"_s)};
    EXPECT_EQ(audioFilesInSongFolder(dir.path()), expected);
}

TEST_F(SongFolderAudioTest, AMissingFolderHasNoFiles)
{
    EXPECT_TRUE(audioFilesInSongFolder(dir.filePath(u"Missing"_s)).empty());
}

} // namespace
