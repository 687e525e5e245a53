#include "helper/guide/GuideVocabulary.h"

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

struct Kind {
    QString token;
    QString name;
    QStringList pronunciations;
    bool numbered = false;
};

using Spelling = std::pair<QString, QStringList>;

// Each kind alone and with each number ("verse", "verse_2"), the phones of every spelling of the
// kind followed by every spelling of the number.
GuideVocabulary build(const std::vector<Kind>& kinds, const std::vector<QStringList>& numbers,
    const std::vector<Spelling>& counts)
{
    GuideVocabulary v;
    for (const Kind& kind : kinds) {
        v.cues.push_back({ kind.token, kind.pronunciations, CueMeaning { kind.name, 0 } });
        if (!kind.numbered) {
            continue;
        }
        for (size_t n = 0; n < numbers.size(); ++n) {
            QStringList phones;
            for (const QString& k : kind.pronunciations) {
                for (const QString& number : numbers[n]) {
                    phones.append(k + u' ' + number);
                }
            }
            v.cues.push_back(
                { u"%1_%2"_s.arg(kind.token).arg(n + 1), phones, CueMeaning { kind.name, static_cast<int>(n + 1) } });
        }
    }
    for (const auto& [token, phones] : counts) {
        v.counts.push_back({ token, phones, std::nullopt });
    }
    return v;
}

// The English count-in every guide may use.
const std::vector<Spelling> englishCount { { u"c_one"_s, { u"W AH N"_s } }, { u"c_two"_s, { u"T UW"_s } },
    { u"c_three"_s, { u"TH R IY"_s } }, { u"c_four"_s, { u"F AO R"_s } } };

// English section names are left out of the Spanish and Portuguese grammars: heard in a Spanish or
// Portuguese voice, "vamp", "turnaround", "breakdown" and "outro" mostly stand for a misheard "puente",
// "final" or "refrão", and "tag", three short phones, for the onset of the cue after a click ("tag
// verso" for "refrão"), which cost the corpus' female Portuguese voice three of its seven cues.

std::vector<Spelling> withEnglishCount(std::vector<Spelling> counts)
{
    counts.insert(counts.end(), englishCount.begin(), englishCount.end());
    return counts;
}

GuideVocabulary english()
{
    return build({ { u"intro"_s, u"Intro"_s, { u"IH N T R OW"_s } },
                     { u"verse"_s, u"Verse"_s, { u"V ER S"_s }, true },
                     { u"prechorus"_s, u"Pre-Chorus"_s, { u"P R IY K AO R AH S"_s } },
                     { u"chorus"_s, u"Chorus"_s, { u"K AO R AH S"_s, u"K OW R AH S"_s, u"K OW ER AH S"_s } }, { u"bridge"_s, u"Bridge"_s, { u"B R IH JH"_s } },
                     { u"interlude"_s, u"Interlude"_s, { u"IH N T ER L UW D"_s } },
                     { u"instrumental"_s, u"Instrumental"_s, { u"IH N S T R AH M EH N T AH L"_s } },
                     { u"refrain"_s, u"Refrain"_s, { u"R IH F R EY N"_s } },
                     { u"ending"_s, u"Ending"_s, { u"EH N D IH NG"_s } }, { u"tag"_s, u"Tag"_s, { u"T AE G"_s } },
                     { u"vamp"_s, u"Vamp"_s, { u"V AE M P"_s } },
                     { u"turnaround"_s, u"Turnaround"_s, { u"T ER N ER AW N D"_s } },
                     { u"breakdown"_s, u"Breakdown"_s, { u"B R EY K D AW N"_s } },
                     { u"outro"_s, u"Outro"_s, { u"AW T R OW"_s } } },
        { { u"W AH N"_s }, { u"T UW"_s }, { u"TH R IY"_s }, { u"F AO R"_s }, { u"F AY V"_s }, { u"S IH K S"_s } },
        englishCount);
}

GuideVocabulary spanish()
{
    return build({ { u"intro"_s, u"Intro"_s, { u"IY N T R OW"_s, u"IH N T R OW"_s } },
                     { u"verso"_s, u"Verse"_s, { u"B EH R S OW"_s, u"V EH R S OW"_s }, true },
                     { u"precoro"_s, u"Pre-Chorus"_s, { u"P R EH K OW R OW"_s, u"P R EY K OW R OW"_s } },
                     { u"coro"_s, u"Chorus"_s, { u"K OW R OW"_s, u"K AO R OW"_s, u"K OW R AH"_s, u"K UH R OW"_s } },
                     { u"estribillo"_s, u"Chorus"_s, { u"EH S T R IY B IY Y OW"_s } },
                     { u"puente"_s, u"Bridge"_s, { u"P W EH N T EH"_s, u"P W EH N T EY"_s } },
                     { u"interludio"_s, u"Interlude"_s, { u"IY N T EH R L UW D Y OW"_s } },
                     { u"instrumental"_s, u"Instrumental"_s, { u"IY N S T R UW M EH N T AA L"_s } },
                     { u"final"_s, u"Ending"_s, { u"F IY N AA L"_s } } },
        { { u"UW N OW"_s }, { u"D OW S"_s, u"DH OW S"_s }, { u"T R EH S"_s }, { u"K W AA T R OW"_s }, { u"S IY NG K OW"_s },
            { u"S EY S"_s } },
        withEnglishCount({ { u"uno"_s, { u"UW N OW"_s } }, { u"dos"_s, { u"D OW S"_s } },
            { u"tres"_s, { u"T R EH S"_s } }, { u"cuatro"_s, { u"K W AA T R OW"_s } } }));
}

GuideVocabulary portuguese()
{
    return build({ { u"intro"_s, u"Intro"_s, { u"IY N T R UW"_s, u"IY N T R OW"_s } },
                     { u"verso"_s, u"Verse"_s, { u"V EH R S UW"_s, u"V EH R S OW"_s }, true },
                     { u"prerefrao"_s, u"Pre-Chorus"_s,
                         { u"P R EH HH EH F R AW N"_s, u"P R EH R EH F R AW N"_s, u"P R EH HH EH F R AW"_s,
                             u"P R EH K EH F R AW"_s, u"P R EH HH EH F R UW"_s, u"P R EH HH EH F R AH N"_s } },
                     { u"refrao"_s, u"Chorus"_s,
                         { u"HH EH F R AW N"_s, u"R EH F R AW N"_s, u"HH EH F R AW"_s, u"K EH F R AW"_s,
                             u"HH IH F R AW N"_s, u"HH AE F R AW"_s, u"HH EH F R AH W"_s, u"HH EH F R AH N"_s, u"K EH F R AH N"_s, u"HH EH F R UW"_s, u"HH IH F R OW"_s, u"HH IH F R UW"_s } },
                     { u"coro"_s, u"Chorus"_s, { u"K AO R UW"_s, u"K OW R UW"_s } },
                     { u"ponte"_s, u"Bridge"_s, { u"P OW N CH IY"_s, u"P OW N T IY"_s, u"P OW N T IH"_s } },
                     { u"interludio"_s, u"Interlude"_s, { u"IY N T EH R L UW JH Y UW"_s, u"IY N T EH R L UW D Y UW"_s } },
                     { u"instrumental"_s, u"Instrumental"_s,
                         { u"IY N S T R UW M EY N T AW"_s, u"IY N S T R UW M EH N T AA L"_s } },
                     { u"final"_s, u"Ending"_s, { u"F IY N AW"_s, u"F IY N AA L"_s } } },
        { { u"UW M"_s, u"UW N"_s }, { u"D OY S"_s, u"D OY SH"_s }, { u"T R EY S"_s, u"T R EH S"_s },
            { u"K W AA T R UW"_s }, { u"S IY NG K UW"_s }, { u"S EY S"_s, u"S EY SH"_s } },
        withEnglishCount({ { u"um"_s, { u"UW M"_s, u"UW N"_s } }, { u"dois"_s, { u"D OY S"_s } },
            { u"tres"_s, { u"T R EY S"_s } }, { u"quatro"_s, { u"K W AA T R UW"_s } } }));
}

void appendWord(QString& text, const GuideVocabulary::Word& word)
{
    for (qsizetype n = 0; n < word.pronunciations.size(); ++n) {
        text += (n == 0 ? word.token : u"%1(%2)"_s.arg(word.token).arg(n + 1)) + u' ' + word.pronunciations[n] + u'\n';
    }
}

} // namespace

const GuideVocabulary& guideVocabulary(GuideLanguage language)
{
    static const GuideVocabulary en = english();
    static const GuideVocabulary es = spanish();
    static const GuideVocabulary pt = portuguese();
    switch (language) {
    case GuideLanguage::spanish:
        return es;
    case GuideLanguage::portuguese:
        return pt;
    case GuideLanguage::english:
        break;
    }
    return en;
}

QString guideGrammar(const GuideVocabulary& vocabulary)
{
    QStringList cues;
    for (const auto& word : vocabulary.cues) {
        cues.append(word.token);
    }
    QStringList counts;
    for (const auto& word : vocabulary.counts) {
        counts.append(word.token);
    }
    // Each stretch of speech is read as cues and counts; what is neither (a click, talk, bleed) comes
    // out as a weak cue, which its low posterior leaves out.
    return u"#JSGF V1.0;\ngrammar guide;\npublic <guide> = <item>*;\n"
           "<item> = <cue> | <count>;\n<cue> = %1;\n<count> = %2;\n"_s
        .arg(cues.join(u" | "_s), counts.join(u" | "_s));
}

QString guideDictionary(const GuideVocabulary& vocabulary)
{
    QString text;
    for (const auto& word : vocabulary.cues) {
        appendWord(text, word);
    }
    for (const auto& word : vocabulary.counts) {
        appendWord(text, word);
    }
    return text;
}

std::optional<CueMeaning> cueMeaning(const GuideVocabulary& vocabulary, const QString& token)
{
    // The decoder names an alternate pronunciation "word(2)".
    const QString bare = token.section(u'(', 0, 0);
    const auto found = std::find_if(vocabulary.cues.begin(), vocabulary.cues.end(),
        [&](const GuideVocabulary::Word& word) { return word.token == bare; });
    return found == vocabulary.cues.end() ? std::nullopt : found->meaning;
}

QString cueLabel(const CueMeaning& meaning)
{
    return meaning.number > 0 ? u"%1 %2"_s.arg(meaning.name).arg(meaning.number) : meaning.name;
}

} // namespace cvl::helper
