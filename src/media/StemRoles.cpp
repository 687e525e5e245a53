#include "media/StemRoles.h"

#include "media/AudioFiles.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace cvl::media {

namespace {

// Whole words as worship teams name their stems. The first rule with a word in the name wins, so a
// rule comes before any other whose words can stand beside its own as a mere qualifier:
// - the click and guide tracks first: "Click Track", "Guide (Spanish)", "Vocal Guide", "Count In";
// - background vocals before the lead: "BGV Vocals", "Backing Vox", "Vocal Harmony";
// - percussion before drums, because a loop goes on the loops track even when it is a drum
//   loop; drums before bass for "Bass Drum", bass before the synths and guitars for "Synth Bass"
//   and "Bass Guitar";
// - the synth before keys: in "Keys Pad" the pad is the sound and keys only says who plays it;
// - keys before the guitars, whose adjectives also describe pianos: "Acoustic Piano",
//   "Electric Piano", "Piano Acústico";
// - acoustic before electric, since a plain "Guitar" counts as electric: "Acoustic Guitar",
//   "Guitarra Acústica";
// - "lead" alone last, so that "Lead Guitar" and "Lead Synth" stay instruments.
// Each rule is brace-initialised inside the table, not made as a `TrackRule { }` of its own: only
// then do its word lists live as long as the table (a rule made on its own would keep lists of a
// temporary's lifetime, which the compiler may place on the stack of the static initialiser).
const TrackRule trackRuleTable[] = {
    { StemRole::click,
        { { "click"_L1, "clicks"_L1, "clk"_L1, "metronome"_L1 }, { "clic"_L1, "metronomo"_L1 }, { "clique"_L1, "metronomo"_L1 } } },
    { StemRole::guide,
        { { "guide"_L1, "guides"_L1, "cue"_L1, "cues"_L1, "count"_L1 }, { "guia"_L1, "guias"_L1 },
            { "guia"_L1, "guias"_L1, "contagem"_L1 } } },
    { StemRole::backgroundVocals,
        { { "bgv"_L1, "bgvs"_L1, "bv"_L1, "bvs"_L1, "bg"_L1, "backing"_L1, "background"_L1, "choir"_L1, "harmony"_L1,
              "harmonies"_L1 },
            { "coro"_L1, "coros"_L1 }, { "coral"_L1, "apoio"_L1 } } },
    { StemRole::leadVocal,
        { { "vox"_L1, "vocal"_L1, "vocals"_L1 }, { "voz"_L1, "voces"_L1 }, { "voz"_L1, "vozes"_L1 } } },
    { StemRole::percussion,
        { { "perc"_L1, "percs"_L1, "percussion"_L1, "shaker"_L1, "tambourine"_L1, "loop"_L1, "loops"_L1 },
            { "percusion"_L1, "pandero"_L1 }, { "percussao"_L1, "pandeiro"_L1 } } },
    { StemRole::drums,
        { { "drums"_L1, "drum"_L1, "kit"_L1, "kick"_L1, "snare"_L1, "tom"_L1, "toms"_L1, "overhead"_L1,
              "overheads"_L1, "hat"_L1, "hats"_L1, "hihat"_L1, "cymbal"_L1, "cymbals"_L1 },
            { "bateria"_L1 }, { "bateria"_L1, "bumbo"_L1 } } },
    { StemRole::bass, { { "bass"_L1, "sub"_L1, "808"_L1 }, { "bajo"_L1 }, { "baixo"_L1 } } },
    { StemRole::synth,
        { { "synth"_L1, "synths"_L1, "syn"_L1, "pad"_L1, "pads"_L1, "strings"_L1 }, { "cuerdas"_L1, "sintetizador"_L1 },
            { "cordas"_L1, "sintetizador"_L1 } } },
    { StemRole::keys,
        { { "keys"_L1, "key"_L1, "keyboard"_L1, "keyboards"_L1, "kbd"_L1, "piano"_L1, "pno"_L1, "rhodes"_L1, "organ"_L1, "wurli"_L1 },
            { "organo"_L1, "teclado"_L1, "teclados"_L1 }, { "orgao"_L1, "teclado"_L1, "teclados"_L1 } } },
    { StemRole::acousticGuitar,
        { { "acoustic"_L1, "ac"_L1, "ag"_L1, "agtr"_L1, "acgtr"_L1 }, { "acustica"_L1 },
            { "violao"_L1, "violoes"_L1, "acustico"_L1, "acustica"_L1 } } },
    { StemRole::electricGuitar,
        { { "electric"_L1, "elec"_L1, "eg"_L1, "egtr"_L1, "elecgtr"_L1, "guitar"_L1, "guitars"_L1, "gtr"_L1, "gtrs"_L1 },
            { "electrica"_L1, "guitarra"_L1, "guitarras"_L1 }, { "eletrica"_L1, "guitarra"_L1, "guitarras"_L1 } } },
    { StemRole::leadVocal, { { "lead"_L1 }, {}, {} } },
};

// The Set Builder's review roles. The English words are those a user reviewing a folder meets in its
// summary; the Spanish and Portuguese ones say the same roles, so that a team naming its stems in its
// own language is not asked to review every one of them.
const ReviewRole reviewRoleTable[] = {
    { "Click"_L1,
        { { "click track"_L1, "click"_L1, "metronome"_L1 }, { "clic"_L1, "metronomo"_L1 },
            { "clique"_L1, "metronomo"_L1 } } },
    { "Guide/Cues"_L1,
        { { "guide"_L1, "cues"_L1, "cue"_L1, "countoff"_L1, "count off"_L1 }, { "guia"_L1, "guias"_L1, "conteo"_L1 },
            { "guia"_L1, "guias"_L1, "contagem"_L1 } } },
    { "Synth Bass"_L1,
        { { "synth bass"_L1, "sub bass"_L1 }, { "bajo synth"_L1, "bajo sintetizador"_L1 },
            { "baixo synth"_L1, "baixo sintetizador"_L1 } } },
    { "Lead Vocal"_L1, { { "lead vocal"_L1, "lead vox"_L1 }, { "voz principal"_L1 }, { "voz principal"_L1 } } },
    { "Background Vocals/BGV"_L1,
        { { "background vocals"_L1, "background vocal"_L1, "bgvs"_L1, "bgv"_L1 }, { "coros"_L1, "voces de fondo"_L1 },
            { "vozes de apoio"_L1 } } },
    { "Choir"_L1, { { "choir"_L1, "soprano"_L1, "alto"_L1, "tenor"_L1 }, { "coro"_L1 }, { "coral"_L1 } } },
    { "Drums"_L1,
        { { "drums live"_L1, "drum kit"_L1, "drums"_L1, "drum"_L1 }, { "bateria"_L1 }, { "bateria"_L1 } } },
    { "Percussion"_L1, { { "percussion"_L1, "perc"_L1 }, { "percusion"_L1 }, { "percussao"_L1 } } },
    { "Loops"_L1, { { "loops"_L1, "loop"_L1, "tracks"_L1 }, { "secuencias"_L1 }, { "sequencias"_L1 } } },
    { "Bass"_L1, { { "bass"_L1 }, { "bajo"_L1 }, { "baixo"_L1 } } },
    { "Keys/Piano/Organ"_L1,
        { { "aux keys"_L1, "keys"_L1, "piano"_L1, "organ"_L1 }, { "teclados"_L1, "teclado"_L1, "organo"_L1 },
            { "teclados"_L1, "teclado"_L1, "orgao"_L1 } } },
    { "Guitars"_L1,
        { { "acoustic guitar"_L1, "electric guitar"_L1, "acoustic"_L1, "electric"_L1, "guitar"_L1, "ag"_L1, "eg"_L1 },
            { "guitarras"_L1, "guitarra"_L1, "acustica"_L1, "electrica"_L1 },
            { "violao"_L1, "guitarras"_L1, "guitarra"_L1, "acustico"_L1, "eletrica"_L1 } } },
    { "Pads/Strings"_L1,
        { { "pads"_L1, "pad"_L1, "strings"_L1, "bells"_L1 }, { "cuerdas"_L1, "campanas"_L1 }, { "cordas"_L1, "sinos"_L1 } } },
    { "Synths/FX"_L1,
        { { "synth fx"_L1, "synth"_L1, "fx"_L1, "hits"_L1, "reverb"_L1 }, { "sintetizador"_L1, "efectos"_L1 },
            { "sintetizador"_L1, "efeitos"_L1 } } },
    { "Vocals"_L1, { { "vocal"_L1, "vocals"_L1, "vox"_L1 }, { "voz"_L1, "voces"_L1 }, { "voz"_L1, "vozes"_L1 } } },
    { "Mix/Master"_L1,
        { { "full mix"_L1, "reference"_L1, "master"_L1, "mix"_L1 }, { "mezcla"_L1, "referencia"_L1 },
            { "mixagem"_L1, "referencia"_L1 } } },
};

const std::array ambiguousPhrases = { "vocal fx"_L1, "vox fx"_L1 };

QString withoutAccents(const QString& text)
{
    QString result;
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result;
}

// Splits "AcGtr" into "Ac" + "Gtr" and "BGVocals" into "BG" + "Vocals".
void appendCamelCaseParts(const QString& run, QStringList& words)
{
    qsizetype start = 0;
    for (qsizetype i = 1; i < run.size(); ++i) {
        const bool lowerToUpper = run[i - 1].isLower() && run[i].isUpper();
        const bool acronymEnd = run[i - 1].isUpper() && run[i].isUpper() && i + 1 < run.size() && run[i + 1].isLower();
        if (lowerToUpper || acronymEnd) {
            words.append(run.mid(start, i - start).toLower());
            start = i;
        }
    }
    if (start > 0)
        words.append(run.mid(start).toLower());
}

// The words of a base name: runs of letters or of digits, everything else separating them, each run
// both whole and split at its camel case ("BGVs" is one word, "LeadVox" two).
QStringList wordsOf(const QString& baseName)
{
    QStringList words;
    const QString text = withoutAccents(baseName);
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text[i].isLetterOrNumber()) {
            ++i;
            continue;
        }
        const bool digits = text[i].isDigit();
        qsizetype end = i;
        while (end < text.size() && text[end].isLetterOrNumber() && text[end].isDigit() == digits)
            ++end;
        const QString run = text.mid(i, end - i);
        words.append(run.toLower());
        if (!digits)
            appendCamelCaseParts(run, words);
        i = end;
    }
    return words;
}

bool holdsAny(const QStringList& words, std::initializer_list<QLatin1StringView> wanted)
{
    for (const QLatin1StringView word : wanted) {
        if (words.contains(word))
            return true;
    }
    return false;
}

// "A.Gtr", "A Gtr": a lone "a" is a word of too many names, so it says acoustic only beside a guitar.
bool saysAcousticGuitar(const QStringList& words)
{
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == u"a"_s && (words[i + 1] == u"gtr"_s || words[i + 1] == u"guitar"_s || words[i + 1] == u"gtrs"_s))
            return true;
    }
    return false;
}

} // namespace

std::span<const TrackRule> trackRules()
{
    return trackRuleTable;
}

const std::vector<StemRole>& stemRolesInTrackOrder()
{
    static const std::vector<StemRole> roles = { StemRole::click, StemRole::guide, StemRole::drums,
        StemRole::percussion, StemRole::bass, StemRole::keys, StemRole::synth, StemRole::electricGuitar,
        StemRole::acousticGuitar, StemRole::leadVocal, StemRole::backgroundVocals, StemRole::other };
    return roles;
}

StemRole stemRoleForName(const QString& name)
{
    const QStringList words = wordsOf(name);
    if (saysAcousticGuitar(words)) {
        return StemRole::acousticGuitar;
    }
    for (const TrackRule& rule : trackRuleTable) {
        if (holdsAny(words, rule.words.english) || holdsAny(words, rule.words.spanish)
            || holdsAny(words, rule.words.portuguese))
            return rule.role;
    }
    return StemRole::other;
}

StemRole stemRoleForFileName(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const QStringView base = audioBaseName(name);
    return stemRoleForName(base.isNull() ? name : base.toString());
}

QString stemRoleCode(StemRole role)
{
    return stemRoleTrackName(role).toLower().replace(u' ', u'_');
}

std::optional<StemRole> stemRoleFromCode(QStringView code)
{
    for (const StemRole role : stemRolesInTrackOrder()) {
        if (stemRoleCode(role) == code) {
            return role;
        }
    }
    return std::nullopt;
}

std::vector<StemRole> stemTracksFor(const std::vector<std::vector<StemRole>>& songs)
{
    std::map<StemRole, size_t> tracksOfRole;
    for (const std::vector<StemRole>& song : songs) {
        std::map<StemRole, size_t> inSong;
        for (const StemRole role : song) {
            tracksOfRole[role] = std::max(tracksOfRole[role], ++inSong[role]);
        }
    }
    std::vector<StemRole> tracks;
    for (const StemRole role : stemRolesInTrackOrder()) {
        const auto count = tracksOfRole.find(role);
        if (count != tracksOfRole.end()) {
            tracks.insert(tracks.end(), count->second, role);
        }
    }
    return tracks;
}

QString stemRoleTrackName(StemRole role)
{
    switch (role) {
    case StemRole::click: return u"Click"_s;
    case StemRole::guide: return u"Guide"_s;
    case StemRole::drums: return u"Drums"_s;
    case StemRole::percussion: return u"Percussion"_s;
    case StemRole::bass: return u"Bass"_s;
    case StemRole::keys: return u"Keys"_s;
    case StemRole::synth: return u"Synth"_s;
    case StemRole::electricGuitar: return u"Electric Guitar"_s;
    case StemRole::acousticGuitar: return u"Acoustic Guitar"_s;
    case StemRole::leadVocal: return u"Lead Vocal"_s;
    case StemRole::backgroundVocals: return u"Background Vocals"_s;
    case StemRole::other: break;
    }
    return u"Other"_s;
}

int stemRoleColorIndex(StemRole role)
{
    // The saturated second row of Live's palette (14 red to 25 violet), one step per track in set
    // order so a set reads as a rainbow from the click down; what matched no role is grey (27).
    switch (role) {
    case StemRole::click: return 14;
    case StemRole::guide: return 15;
    case StemRole::drums: return 16;
    case StemRole::percussion: return 17;
    case StemRole::bass: return 18;
    case StemRole::keys: return 19;
    case StemRole::synth: return 20;
    case StemRole::electricGuitar: return 21;
    case StemRole::acousticGuitar: return 22;
    case StemRole::leadVocal: return 23;
    case StemRole::backgroundVocals: return 24;
    case StemRole::other: break;
    }
    return 27;
}

std::span<const ReviewRole> reviewRoles()
{
    return reviewRoleTable;
}

std::span<const QLatin1StringView> ambiguousReviewPhrases()
{
    return ambiguousPhrases;
}

} // namespace cvl::media
