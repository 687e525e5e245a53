#include "media/StemRoles.h"

#include "media/AudioFiles.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <map>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace cvl::media {

namespace {

// Whole words as worship teams name their stems and their template's tracks. A name plays the first
// part with a word in it, so a part comes before any other whose words can stand beside its own as a
// mere qualifier:
// - the click and guide tracks first: "Click Track", "Guide (Spanish)", "Vocal Guide", "Count In";
// - the choir and background vocals before the lead: "BGV Vocals", "Backing Vox", "Vocal Harmony",
//   "Choir Vox"; a voice part ("Alto", "Tenor") sings a background vocal;
// - loops and percussion before drums, because a loop goes on the loops track even when it is a
//   drum loop; the parts of a kit before the kit ("Kick Drum", "Snare Top"), the drums before bass
//   for "Bass Drum", the synth bass before the bass and the synths ("Synth Bass", "Sub Bass");
// - pads and strings before the synth ("Synth Pad") and the synth before keys: in "Keys Pad" the pad
//   is the sound and keys only says who plays it;
// - keys before the guitars, whose adjectives also describe pianos: "Acoustic Piano",
//   "Electric Piano", "Piano Acústico";
// - acoustic before electric, since a plain "Guitar" counts as electric: "Acoustic Guitar",
//   "Guitarra Acústica";
// - "OH" late, so a title's "Oh" gives way to any other part; "lead" alone last, so that
//   "Lead Guitar" and "Lead Synth" stay instruments.
// Each rule is brace-initialised inside the table, not made as a `PartRule { }` of its own: only
// then do its word lists live as long as the table (a rule made on its own would keep lists of a
// temporary's lifetime, which the compiler may place on the stack of the static initialiser).
const PartRule partRuleTable[] = {
    { StemPart::click, StemRole::click,
        { { "click"_L1, "clicks"_L1, "clk"_L1, "metronome"_L1 }, { "clic"_L1, "metronomo"_L1 }, { "clique"_L1, "metronomo"_L1 } } },
    { StemPart::guide, StemRole::guide,
        { { "guide"_L1, "guides"_L1, "cue"_L1, "cues"_L1, "count"_L1 }, { "guia"_L1, "guias"_L1, "conteo"_L1 },
            { "guia"_L1, "guias"_L1, "contagem"_L1 } } },
    { StemPart::choir, StemRole::backgroundVocals,
        { { "choir"_L1, "choirs"_L1 }, { "coro"_L1 }, { "coral"_L1, "corais"_L1 } } },
    { StemPart::backgroundVocals, StemRole::backgroundVocals,
        { { "bgv"_L1, "bgvs"_L1, "bv"_L1, "bvs"_L1, "bg"_L1, "backing"_L1, "background"_L1, "harmony"_L1,
              "harmonies"_L1, "alto"_L1, "altos"_L1, "tenor"_L1, "tenors"_L1, "soprano"_L1, "sopranos"_L1,
              "baritone"_L1 },
            { "coros"_L1, "armonia"_L1, "armonias"_L1, "contralto"_L1, "tenores"_L1, "voces de fondo"_L1 },
            { "apoio"_L1, "contralto"_L1 } } },
    { StemPart::leadVocal, StemRole::leadVocal,
        { { "vox"_L1, "vocal"_L1, "vocals"_L1 }, { "voz"_L1, "voces"_L1 }, { "voz"_L1, "vozes"_L1 } } },
    { StemPart::loops, StemRole::percussion,
        { { "loop"_L1, "loops"_L1, "sequence"_L1, "sequences"_L1 }, { "secuencia"_L1, "secuencias"_L1 },
            { "sequencia"_L1, "sequencias"_L1 } } },
    { StemPart::percussion, StemRole::percussion,
        { { "perc"_L1, "percs"_L1, "percussion"_L1, "shaker"_L1, "shakers"_L1, "tambourine"_L1, "congas"_L1 },
            { "percusion"_L1, "percusiones"_L1, "pandero"_L1, "pandereta"_L1 }, { "percussao"_L1, "pandeiro"_L1 } } },
    { StemPart::kick, StemRole::drums,
        { { "kick"_L1, "kicks"_L1, "kik"_L1, "bass drum"_L1 }, { "bombo"_L1 }, { "bumbo"_L1 } } },
    { StemPart::snare, StemRole::drums,
        { { "snare"_L1, "snares"_L1, "snr"_L1 }, { "caja"_L1, "redoblante"_L1, "tarola"_L1 }, { "caixa"_L1 } } },
    { StemPart::toms, StemRole::drums, { { "tom"_L1, "toms"_L1 }, {}, { "tons"_L1 } } },
    { StemPart::hats, StemRole::drums,
        { { "hat"_L1, "hats"_L1, "hihat"_L1, "hihats"_L1, "hh"_L1 }, { "charles"_L1 }, { "chimbal"_L1 } } },
    { StemPart::overheads, StemRole::drums,
        { { "overhead"_L1, "overheads"_L1, "ohs"_L1, "cymbal"_L1, "cymbals"_L1 }, { "platos"_L1 }, { "pratos"_L1 } } },
    { StemPart::room, StemRole::drums, { { "room"_L1, "rooms"_L1 }, {}, {} } },
    { StemPart::drums, StemRole::drums,
        { { "drums"_L1, "drum"_L1, "kit"_L1, "drumkit"_L1 }, { "bateria"_L1, "baterias"_L1 },
            { "bateria"_L1, "baterias"_L1 } } },
    { StemPart::synthBass, StemRole::bass,
        { { "synth bass"_L1, "synthbass"_L1, "sub bass"_L1, "subbass"_L1, "bass synth"_L1, "sub"_L1, "808"_L1 },
            { "bajo synth"_L1, "bajo sintetizador"_L1, "bajo sintetizado"_L1 },
            { "baixo synth"_L1, "baixo sintetizador"_L1 } } },
    { StemPart::bass, StemRole::bass, { { "bass"_L1, "basses"_L1 }, { "bajo"_L1, "bajos"_L1 }, { "baixo"_L1, "baixos"_L1 } } },
    { StemPart::pad, StemRole::synth, { { "pad"_L1, "pads"_L1 }, { "colchon"_L1, "colchones"_L1 }, {} } },
    { StemPart::strings, StemRole::synth,
        { { "strings"_L1, "string"_L1 }, { "cuerdas"_L1 }, { "cordas"_L1 } } },
    { StemPart::synth, StemRole::synth,
        { { "synth"_L1, "synths"_L1, "syn"_L1, "arp"_L1, "arps"_L1 },
            { "sintetizador"_L1, "sintetizadores"_L1, "sinte"_L1, "sintes"_L1 },
            { "sintetizador"_L1, "sintetizadores"_L1 } } },
    { StemPart::organ, StemRole::keys,
        { { "organ"_L1, "organs"_L1, "hammond"_L1 }, { "organo"_L1, "organos"_L1 }, { "orgao"_L1, "orgaos"_L1 } } },
    { StemPart::piano, StemRole::keys, { { "piano"_L1, "pianos"_L1, "pno"_L1 }, { "piano"_L1 }, { "piano"_L1 } } },
    { StemPart::keys, StemRole::keys,
        { { "keys"_L1, "key"_L1, "keyboard"_L1, "keyboards"_L1, "kbd"_L1, "rhodes"_L1, "wurli"_L1 },
            { "teclado"_L1, "teclados"_L1, "teclas"_L1 }, { "teclado"_L1, "teclados"_L1 } } },
    { StemPart::acousticGuitar, StemRole::acousticGuitar,
        { { "acoustic"_L1, "ac"_L1, "ag"_L1, "agtr"_L1, "acgtr"_L1 }, { "acustica"_L1, "acusticas"_L1 },
            { "violao"_L1, "violoes"_L1, "acustico"_L1, "acustica"_L1 } } },
    { StemPart::electricGuitar, StemRole::electricGuitar,
        { { "electric"_L1, "elec"_L1, "eg"_L1, "egtr"_L1, "elecgtr"_L1, "guitar"_L1, "guitars"_L1, "gtr"_L1, "gtrs"_L1 },
            { "electrica"_L1, "electricas"_L1, "guitarra"_L1, "guitarras"_L1 },
            { "eletrica"_L1, "guitarra"_L1, "guitarras"_L1 } } },
    { StemPart::overheads, StemRole::drums, { { "oh"_L1 }, {}, {} } },
    { StemPart::leadVocal, StemRole::leadVocal, { { "lead"_L1 }, {}, {} } },
};

// Words that only say what kind of a part the name's other words name: the guitar of an acoustic
// guitar, the adjectives of an electric piano, the lead of a lead guitar.
const std::array guitarNouns = { "guitar"_L1, "guitars"_L1, "gtr"_L1, "gtrs"_L1, "guitarra"_L1, "guitarras"_L1 };
const std::array guitarAdjectives = { "electric"_L1, "elec"_L1, "electrica"_L1, "eletrica"_L1, "acoustic"_L1, "ac"_L1,
    "acustica"_L1, "acustico"_L1 };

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

// One word of a name: a run of letters or of digits ("group"), whole, or a camel-case piece of it.
struct Token {
    QString word;
    int group = 0;
    bool digits = false;
};

// The words of a base name: runs of letters or of digits, everything else separating them, each run
// both whole and split at its camel case ("BGVs" is one word, "LeadVox" two), its pieces in one group.
std::vector<Token> tokensOf(const QString& baseName)
{
    std::vector<Token> tokens;
    const QString text = withoutAccents(baseName);
    int group = 0;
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
        QStringList words { run.toLower() };
        if (!digits)
            appendCamelCaseParts(run, words);
        for (const QString& word : words) {
            tokens.push_back({ word, group, digits });
        }
        ++group;
        i = end;
    }
    return tokens;
}

// Where `phrase` ("synth bass") stands among the tokens, its words side by side, none of them
// already taken by an earlier part: the groups it covers, empty when it is nowhere. Every name tries
// every phrase of the table, so nothing here allocates unless the phrase is found.
std::vector<int> findPhrase(const std::vector<Token>& tokens, QLatin1StringView phrase, const std::set<int>& taken)
{
    QVarLengthArray<QLatin1StringView, 4> words;
    for (qsizetype from = 0;;) {
        const qsizetype space = phrase.indexOf(u' ', from);
        words.append(phrase.sliced(from, (space < 0 ? phrase.size() : space) - from));
        if (space < 0) {
            break;
        }
        from = space + 1;
    }
    const auto count = static_cast<std::size_t>(words.size());
    for (std::size_t i = 0; i + count <= tokens.size(); ++i) {
        bool matches = true;
        for (std::size_t w = 0; w < count && matches; ++w) {
            const Token& token = tokens[i + w];
            matches = token.word == words[static_cast<qsizetype>(w)] && !taken.contains(token.group);
        }
        if (matches) {
            std::vector<int> groups;
            groups.reserve(count);
            for (std::size_t w = 0; w < count; ++w) {
                groups.push_back(tokens[i + w].group);
            }
            return groups;
        }
    }
    return {};
}

struct PartMatch {
    std::size_t rule = 0;
    QStringList words;
    std::vector<int> groups;
};

bool onlyWordsOf(const QStringList& words, std::span<const QLatin1StringView> among)
{
    return std::all_of(words.begin(), words.end(),
        [&](const QString& word) { return std::find(among.begin(), among.end(), word) != among.end(); });
}

// "A.Gtr", "A Gtr": a lone "a" is a word of too many names, so it says acoustic only beside a guitar.
std::vector<int> acousticAGuitar(const std::vector<Token>& tokens)
{
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].word == u"a"_s
            && (tokens[i + 1].word == u"gtr"_s || tokens[i + 1].word == u"guitar"_s || tokens[i + 1].word == u"gtrs"_s))
            return { tokens[i].group, tokens[i + 1].group };
    }
    return {};
}

NamedParts partsOfPiece(const QString& piece)
{
    const std::vector<Token> tokens = tokensOf(piece);
    std::set<int> taken;
    std::map<StemPart, PartMatch> matched;
    const std::size_t ruleCount = std::size(partRuleTable);
    for (std::size_t r = 0; r < ruleCount; ++r) {
        const PartRule& rule = partRuleTable[r];
        // "Lead" alone names the lead vocal; beside another part it only says which one leads.
        if (r + 1 == ruleCount && !matched.empty()) {
            break;
        }
        PartMatch found { r, {}, {} };
        if (rule.part == StemPart::acousticGuitar) {
            found.groups = acousticAGuitar(tokens);
            if (!found.groups.empty()) {
                found.words.append(u"a gtr"_s);
            }
        }
        for (const auto& language : { rule.words.english, rule.words.spanish, rule.words.portuguese }) {
            for (const QLatin1StringView word : language) {
                const std::vector<int> groups = findPhrase(tokens, word, taken);
                if (!groups.empty()) {
                    found.words.append(QString(word));
                    found.groups.insert(found.groups.end(), groups.begin(), groups.end());
                }
            }
        }
        if (found.groups.empty()) {
            continue;
        }
        taken.insert(found.groups.begin(), found.groups.end());
        matched.try_emplace(rule.part, std::move(found));
    }
    // The guitar of an acoustic guitar is no electric one, and an electric or acoustic piano is keys.
    const auto said = [&](StemPart part) { return matched.contains(part); };
    if (said(StemPart::acousticGuitar) && said(StemPart::electricGuitar)
        && onlyWordsOf(matched.at(StemPart::electricGuitar).words, guitarNouns)) {
        matched.erase(StemPart::electricGuitar);
    }
    if (said(StemPart::piano) || said(StemPart::keys) || said(StemPart::organ)) {
        for (const StemPart guitar : { StemPart::acousticGuitar, StemPart::electricGuitar }) {
            if (said(guitar) && onlyWordsOf(matched.at(guitar).words, guitarAdjectives)) {
                matched.erase(guitar);
            }
        }
    }
    std::vector<const PartMatch*> order;
    for (const auto& [part, match] : matched) {
        order.push_back(&match);
    }
    std::sort(order.begin(), order.end(), [](const PartMatch* a, const PartMatch* b) { return a->rule < b->rule; });
    NamedParts named;
    for (const PartMatch* match : order) {
        named.parts.push_back(partRuleTable[match->rule].part);
    }
    if (order.empty()) {
        return named;
    }
    // The part's number: the first run of one or two digits after the part's first word, with only
    // words that name parts between.
    const int first = *std::min_element(order.front()->groups.begin(), order.front()->groups.end());
    for (const Token& token : tokens) {
        if (token.group <= first) {
            continue;
        }
        if (token.digits) {
            const int value = token.word.toInt();
            if (token.word.size() <= 2 && value >= 1) {
                named.number = value;
            }
            break;
        }
        if (!taken.contains(token.group)) {
            break;
        }
    }
    return named;
}

} // namespace

std::span<const PartRule> partRules()
{
    return partRuleTable;
}

const std::vector<StemRole>& stemRolesInTrackOrder()
{
    static const std::vector<StemRole> roles = { StemRole::click, StemRole::guide, StemRole::drums,
        StemRole::percussion, StemRole::bass, StemRole::keys, StemRole::synth, StemRole::electricGuitar,
        StemRole::acousticGuitar, StemRole::leadVocal, StemRole::backgroundVocals, StemRole::other };
    return roles;
}

NamedParts stemPartsForName(const QString& name)
{
    // "Song Title - Keys": the last piece names the part, and the title's words ("Oh", "Count") none.
    static const QRegularExpression dash(u"\\s+[-\u2013\u2014]\\s+"_s);
    const QStringList pieces = name.split(dash, Qt::SkipEmptyParts);
    if (pieces.size() > 1) {
        NamedParts last = partsOfPiece(pieces.back());
        if (!last.parts.empty()) {
            return last;
        }
    }
    return partsOfPiece(name);
}

StemRole stemPartRole(StemPart part)
{
    for (const PartRule& rule : partRuleTable) {
        if (rule.part == part) {
            return rule.role;
        }
    }
    return StemRole::other;
}

StemPart generalPartOf(StemRole role)
{
    switch (role) {
    case StemRole::click: return StemPart::click;
    case StemRole::guide: return StemPart::guide;
    case StemRole::drums: return StemPart::drums;
    case StemRole::percussion: return StemPart::percussion;
    case StemRole::bass: return StemPart::bass;
    case StemRole::keys: return StemPart::keys;
    case StemRole::synth: return StemPart::synth;
    case StemRole::electricGuitar: return StemPart::electricGuitar;
    case StemRole::acousticGuitar: return StemPart::acousticGuitar;
    case StemRole::leadVocal: return StemPart::leadVocal;
    case StemRole::backgroundVocals: return StemPart::backgroundVocals;
    case StemRole::other: break;
    }
    return StemPart::other;
}

StemRole stemRoleForName(const QString& name)
{
    const NamedParts named = stemPartsForName(name);
    return named.parts.empty() ? StemRole::other : stemPartRole(named.parts.front());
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

QString stemRoleTrackName(StemRole role, QStringView language)
{
    if (language.trimmed().compare(u"es", Qt::CaseInsensitive) != 0) {
        return stemRoleTrackName(role);
    }
    switch (role) {
    case StemRole::click: return u"Clic"_s;
    case StemRole::guide: return u"Guía"_s;
    case StemRole::drums: return u"Batería"_s;
    case StemRole::percussion: return u"Percusión"_s;
    case StemRole::bass: return u"Bajo"_s;
    case StemRole::keys: return u"Teclados"_s;
    case StemRole::synth: return u"Sintetizador"_s;
    case StemRole::electricGuitar: return u"Guitarra Eléctrica"_s;
    case StemRole::acousticGuitar: return u"Guitarra Acústica"_s;
    case StemRole::leadVocal: return u"Voz Principal"_s;
    case StemRole::backgroundVocals: return u"Coros"_s;
    case StemRole::other: break;
    }
    return u"Otros"_s;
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
