#include "media/AudioFiles.h"
#include "media/StemRoles.h"

#include "discovery/SongSourceDetector.h"

#include <QSet>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::SongSourceDetector;
using namespace cvl::media;

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

TEST(MediaVocabulary, AudioIsWhatTheEngineReads)
{
    const struct {
        QString name;
        QString base; // null: not audio
    } cases[] = {
        { u"Click.wav"_s, u"Click"_s },
        { u"Click.WAV"_s, u"Click"_s },
        { u"Pad.Wave"_s, u"Pad"_s },
        { u"Pad.AiFf"_s, u"Pad"_s },
        { u"Bass.aif"_s, u"Bass"_s },
        { u"Keys.aifc"_s, u"Keys"_s },
        { u"Keys.tar.flac"_s, u"Keys.tar"_s },
        { u"Guide.mp3"_s, u"Guide"_s },
        { u"Vox.m4a"_s, u"Vox"_s },
        { u"Gtr.ogg"_s, u"Gtr"_s },
        { u"Gtr.oga"_s, u"Gtr"_s },
        { u"Pad.OPUS"_s, u"Pad"_s },
        // No reader of the engine's opens a Core Audio file.
        { u"Bass.caf"_s, QString() },
        { u"Bass.wav.txt"_s, QString() },
        { u"Click.wav.asd"_s, QString() },
        { u"Song.als"_s, QString() },
        { u"Video.mp4"_s, QString() },
        { u"Bass.w\u00e4v"_s, QString() },
        { u"Bass.wavs"_s, QString() },
        { u"Bass."_s, QString() },
        { u".wav"_s, QString() },
        { u"wav"_s, QString() },
    };
    for (const auto& [name, base] : cases) {
        const QStringView text = audioBaseName(QStringView(name));
        EXPECT_EQ(text.isNull(), base.isNull()) << name.toStdString();
        EXPECT_EQ(text.toString(), base) << name.toStdString();
        // The bytes of the name, as the file system lists them, decide alike.
        const QByteArray bytes = name.toUtf8();
        const std::string_view raw = audioBaseName(std::string_view(bytes.constData(), size_t(bytes.size())));
        EXPECT_EQ(raw.data() == nullptr, base.isNull()) << name.toStdString();
        EXPECT_EQ(QString::fromUtf8(raw.data(), qsizetype(raw.size())), base) << name.toStdString();
    }
    for (const std::string_view extension : audioExtensions) {
        EXPECT_LE(qsizetype(extension.size()), longestAudioExtension);
    }
    // The stem search and the song source detection name the same set.
    EXPECT_EQ(cvl::SongSourceDetector::supportedAudioExtensions(),
        QSet<QString>({ u"wav"_s, u"wave"_s, u"aif"_s, u"aiff"_s, u"aifc"_s, u"flac"_s, u"mp3"_s, u"m4a"_s, u"ogg"_s,
            u"oga"_s, u"opus"_s }));
}

// One name's role as the Set Builder shows it for review and the track the engine puts it on, in
// each of the three languages. Where the two differ, the review is the stricter: a name that says
// only a part of a kit or a position ("Kick", "Lead") is placed by the engine and left for the user
// to confirm in the review.
TEST(MediaVocabulary, RolesInEnglishSpanishAndPortuguese)
{
    using enum StemRole;
    const struct {
        const char* baseName;
        const char* review;
        StemRole track;
    } cases[] = {
        { "Click", "Click", click },
        { "Metrónomo", "Click", click },
        { "Clique", "Click", click },
        { "Guide", "Guide/Cues", guide },
        { "Guía", "Guide/Cues", guide },
        { "Contagem", "Guide/Cues", guide },
        { "Drums", "Drums", drums },
        { "Batería", "Drums", drums },
        { "Bateria", "Drums", drums },
        { "Percussion", "Percussion", percussion },
        { "Percusión", "Percussion", percussion },
        { "Percussão", "Percussion", percussion },
        { "Bass", "Bass", bass },
        { "Bajo", "Bass", bass },
        { "Baixo", "Bass", bass },
        { "Synth Bass", "Synth Bass", bass },
        { "Baixo Synth", "Synth Bass", bass },
        { "Keys", "Keys/Piano/Organ", keys },
        { "Teclados", "Keys/Piano/Organ", keys },
        { "Órgão", "Keys/Piano/Organ", keys },
        { "Piano Acústico", "Keys/Piano/Organ", keys },
        { "Acoustic Guitar", "Guitars", acousticGuitar },
        { "Guitarra Acústica", "Guitars", acousticGuitar },
        { "Violão", "Guitars", acousticGuitar },
        { "Electric Guitar", "Guitars", electricGuitar },
        { "Guitarra Eléctrica", "Guitars", electricGuitar },
        { "Guitarra Elétrica", "Guitars", electricGuitar },
        { "Pads", "Pads/Strings", synth },
        { "Cuerdas", "Pads/Strings", synth },
        { "Cordas", "Pads/Strings", synth },
        { "Sintetizador", "Synths/FX", synth },
        { "Lead Vocal", "Lead Vocal", leadVocal },
        { "Voz Principal", "Lead Vocal", leadVocal },
        { "Vocals", "Vocals", leadVocal },
        { "Vozes", "Vocals", leadVocal },
        { "BGV", "Background Vocals/BGV", backgroundVocals },
        { "Coros", "Background Vocals/BGV", backgroundVocals },
        { "Choir", "Choir", backgroundVocals },
        { "Coral", "Choir", backgroundVocals },
        // The review and the engine part ways.
        { "Kick", "Other", drums },
        { "Lead", "Other", leadVocal },
        { "Count In", "Other", guide },
        { "Keys Pad", "Keys/Piano/Organ", synth },
        { "Drum Loop", "Drums", percussion },
        { "Vocal Harmony", "Vocals", backgroundVocals },
        { "Full Mix", "Mix/Master", other },
        { "Track 07", "Other", other },
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.baseName);
        EXPECT_EQ(SongSourceDetector::classifyStemRole(name).role, QString::fromUtf8(c.review)) << c.baseName;
        EXPECT_EQ(stemRoleForFileName(name + u".wav"_s), c.track) << c.baseName;
    }
}

// A track a Spanish build adds is named in Spanish, and that name is read back as its role, so a
// set built once and used as a template again keeps each track's stems.
TEST(MediaVocabulary, ASpanishTrackNameSaysItsRole)
{
    for (const StemRole role : stemRolesInTrackOrder()) {
        const QString name = stemRoleTrackName(role, u"es");
        EXPECT_EQ(stemRoleForName(name), role) << name.toStdString();
        EXPECT_EQ(stemRoleTrackName(role, u"en"), stemRoleTrackName(role));
        EXPECT_EQ(stemRoleTrackName(role, u"pt"), stemRoleTrackName(role));
        if (role != StemRole::other) {
            EXPECT_NE(name, stemRoleTrackName(role)) << name.toStdString();
        }
    }
}

// A word is compared with a name's words folded to lower case without accents: a word written any
// other way never matches.
TEST(MediaVocabulary, EveryWordIsFoldedAndEveryRoleNamedOnce)
{
    const auto folded = [](QLatin1StringView word) {
        const QString text(word);
        return !text.isEmpty() && text == text.toLower() && text.trimmed() == text && !text.contains(u"  "_s)
            && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    };
    std::set<QString> names;
    for (const ReviewRole& role : reviewRoles()) {
        EXPECT_TRUE(names.insert(QString(role.name)).second) << role.name.data();
        for (const auto& language : { role.words.english, role.words.spanish, role.words.portuguese }) {
            for (const QLatin1StringView word : language) {
                EXPECT_TRUE(folded(word)) << role.name.data() << ": " << word.data();
            }
        }
    }
    EXPECT_EQ(names.size(), 16u);
    EXPECT_EQ(names.count(QString(otherReviewRole)), 0u);
    std::set<StemRole> placed;
    for (const PartRule& rule : partRules()) {
        placed.insert(rule.role);
        EXPECT_EQ(stemPartRole(rule.part), rule.role);
        for (const auto& language : { rule.words.english, rule.words.spanish, rule.words.portuguese }) {
            for (const QLatin1StringView word : language) {
                EXPECT_TRUE(folded(word)) << word.data();
            }
        }
    }
    for (const StemRole role : stemRolesInTrackOrder()) {
        EXPECT_EQ(placed.count(role) == 1, role != StemRole::other) << stemRoleTrackName(role).toStdString();
        EXPECT_EQ(stemPartRole(generalPartOf(role)), role);
    }
}

} // namespace
