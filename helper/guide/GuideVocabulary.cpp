#include "helper/guide/GuideVocabulary.h"

#include "support/text/Normalization.h"

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// How the guide language's section words (protocol/SectionWords.h) sound, in the US English model's
// phones, by each word's folded spelling; a word the table adds needs its sound here.
using Sounds = std::vector<std::pair<QString, QStringList>>;

using Spelling = std::pair<QString, QStringList>;

// The recogniser's token of a written word: its letters, folded ("Pré-refrão" is "prerefrao").
QString tokenOf(const QString& written)
{
    QString token;
    for (const QChar c : cvl::text::foldCaseAndDiacritics(written)) {
        if (c.isLetter()) {
            token += c;
        }
    }
    return token;
}

// Each section word of the language alone and, when numbered, with each number ("verse", "verse_2"):
// the phones of every sound of the word followed by every sound of the number.
GuideVocabulary build(GuideLanguage language, const Sounds& sounds, const std::vector<QStringList>& numbers,
    const std::vector<Spelling>& counts)
{
    GuideVocabulary v;
    for (const SectionWord& word : sectionWords(language)) {
        if (word.writtenOnly) {
            continue;
        }
        const QString token = tokenOf(word.written);
        const auto sound = std::find_if(sounds.begin(), sounds.end(), [&](const auto& s) { return s.first == token; });
        Q_ASSERT_X(sound != sounds.end(), "guideVocabulary", "a section word without its sound");
        const QStringList pronunciations = sound == sounds.end() ? QStringList {} : sound->second;
        const QString name = sectionKindName(word.kind);
        // A loan word is not in the grammar a guide is heard with: heard through the US English model
        // in a Spanish or Portuguese voice, "Vamp", "Outro" and "Tag" there mostly stand for a misheard
        // "Puente", "Final" or "Refrão" (on the test corpus 60 of 67 cues right with them against 64
        // without). It is listened for afterwards, where a cue may be one misheard.
        if (word.loan) {
            v.loans.push_back({ token, pronunciations, CueMeaning { name, 0 } });
            continue;
        }
        v.cues.push_back({ token, pronunciations, CueMeaning { name, 0 } });
        if (!word.numbered) {
            continue;
        }
        for (size_t n = 0; n < numbers.size(); ++n) {
            QStringList phones;
            for (const QString& k : pronunciations) {
                for (const QString& number : numbers[n]) {
                    phones.append(k + u' ' + number);
                }
            }
            v.cues.push_back({ u"%1_%2"_s.arg(token).arg(n + 1), phones, CueMeaning { name, static_cast<int>(n + 1) } });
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

std::vector<Spelling> withEnglishCount(std::vector<Spelling> counts)
{
    counts.insert(counts.end(), englishCount.begin(), englishCount.end());
    return counts;
}

// The English words a Spanish or Portuguese band says as they stand, as it says them (listened for in
// a pass of their own: GuideRecognizer.cpp). "Vamp" only as English says it: a Spanish "bamp" was what
// the tuning voices' "Coro" was heard as, three times.
Sounds withLoanSounds(Sounds sounds)
{
    sounds.insert(sounds.end(),
        { { u"tag"_s, { u"T AE G"_s, u"T AA G"_s } }, { u"vamp"_s, { u"V AE M P"_s } },
            { u"outro"_s, { u"AW T R OW"_s, u"AW T R UW"_s } } });
    return sounds;
}

GuideVocabulary english()
{
    return build(GuideLanguage::english,
        { { u"intro"_s, { u"IH N T R OW"_s } }, { u"verse"_s, { u"V ER S"_s } },
            { u"prechorus"_s, { u"P R IY K AO R AH S"_s } },
            { u"chorus"_s, { u"K AO R AH S"_s, u"K OW R AH S"_s, u"K OW ER AH S"_s } },
            { u"bridge"_s, { u"B R IH JH"_s } }, { u"interlude"_s, { u"IH N T ER L UW D"_s } },
            { u"instrumental"_s, { u"IH N S T R AH M EH N T AH L"_s } }, { u"refrain"_s, { u"R IH F R EY N"_s } },
            { u"ending"_s, { u"EH N D IH NG"_s } }, { u"tag"_s, { u"T AE G"_s } }, { u"vamp"_s, { u"V AE M P"_s } },
            { u"turnaround"_s, { u"T ER N ER AW N D"_s } }, { u"breakdown"_s, { u"B R EY K D AW N"_s } },
            { u"outro"_s, { u"AW T R OW"_s } } },
        { { u"W AH N"_s }, { u"T UW"_s }, { u"TH R IY"_s }, { u"F AO R"_s }, { u"F AY V"_s }, { u"S IH K S"_s } },
        englishCount);
}

GuideVocabulary spanish()
{
    GuideVocabulary v = build(GuideLanguage::spanish,
        withLoanSounds({ { u"intro"_s, { u"IY N T R OW"_s, u"IH N T R OW"_s } },
            { u"verso"_s, { u"B EH R S OW"_s, u"V EH R S OW"_s } },
            { u"precoro"_s, { u"P R EH K OW R OW"_s, u"P R EY K OW R OW"_s } },
            { u"coro"_s, { u"K OW R OW"_s, u"K AO R OW"_s, u"K OW R AH"_s, u"K UH R OW"_s } },
            { u"estribillo"_s, { u"EH S T R IY B IY Y OW"_s } },
            { u"puente"_s, { u"P W EH N T EH"_s, u"P W EH N T EY"_s } },
            { u"interludio"_s, { u"IY N T EH R L UW D Y OW"_s } },
            { u"instrumental"_s, { u"IY N S T R UW M EH N T AA L"_s } }, { u"final"_s, { u"F IY N AA L"_s } } }),
        { { u"UW N OW"_s }, { u"D OW S"_s, u"DH OW S"_s }, { u"T R EH S"_s }, { u"K W AA T R OW"_s },
            { u"S IY NG K OW"_s }, { u"S EY S"_s } },
        withEnglishCount({ { u"uno"_s, { u"UW N OW"_s } }, { u"dos"_s, { u"D OW S"_s } },
            { u"tres"_s, { u"T R EH S"_s } }, { u"cuatro"_s, { u"K W AA T R OW"_s } } }));
    v.heardForLoans = { u"coro"_s, u"puente"_s };
    return v;
}

GuideVocabulary portuguese()
{
    GuideVocabulary v = build(GuideLanguage::portuguese,
        withLoanSounds({ { u"intro"_s, { u"IY N T R UW"_s, u"IY N T R OW"_s } },
            { u"verso"_s, { u"V EH R S UW"_s, u"V EH R S OW"_s } },
            { u"prerefrao"_s,
                { u"P R EH HH EH F R AW N"_s, u"P R EH R EH F R AW N"_s, u"P R EH HH EH F R AW"_s,
                    u"P R EH K EH F R AW"_s, u"P R EH HH EH F R UW"_s, u"P R EH HH EH F R AH N"_s } },
            { u"refrao"_s,
                { u"HH EH F R AW N"_s, u"R EH F R AW N"_s, u"HH EH F R AW"_s, u"K EH F R AW"_s, u"HH IH F R AW N"_s,
                    u"HH AE F R AW"_s, u"HH EH F R AH W"_s, u"HH EH F R AH N"_s, u"K EH F R AH N"_s, u"HH EH F R UW"_s,
                    u"HH IH F R OW"_s, u"HH IH F R UW"_s } },
            { u"coro"_s, { u"K AO R UW"_s, u"K OW R UW"_s } },
            { u"ponte"_s, { u"P OW N CH IY"_s, u"P OW N T IY"_s, u"P OW N T IH"_s } },
            { u"interludio"_s, { u"IY N T EH R L UW JH Y UW"_s, u"IY N T EH R L UW D Y UW"_s } },
            { u"instrumental"_s, { u"IY N S T R UW M EY N T AW"_s, u"IY N S T R UW M EH N T AA L"_s } },
            { u"final"_s, { u"F IY N AW"_s, u"F IY N AA L"_s } } }),
        { { u"UW M"_s, u"UW N"_s }, { u"D OY S"_s, u"D OY SH"_s }, { u"T R EY S"_s, u"T R EH S"_s },
            { u"K W AA T R UW"_s }, { u"S IY NG K UW"_s }, { u"S EY S"_s, u"S EY SH"_s } },
        withEnglishCount({ { u"um"_s, { u"UW M"_s, u"UW N"_s } }, { u"dois"_s, { u"D OY S"_s } },
            { u"tres"_s, { u"T R EY S"_s } }, { u"quatro"_s, { u"K W AA T R UW"_s } } }));
    v.heardForLoans = { u"coro"_s, u"ponte"_s };
    return v;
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

QString guideGrammar(const GuideVocabulary& vocabulary, bool withLoans)
{
    QStringList cues;
    for (const auto& word : vocabulary.cues) {
        cues.append(word.token);
    }
    for (const auto& word : withLoans ? vocabulary.loans : std::vector<GuideVocabulary::Word> {}) {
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

QString guideDictionary(const GuideVocabulary& vocabulary, bool withLoans)
{
    QString text;
    for (const auto& word : vocabulary.cues) {
        appendWord(text, word);
    }
    for (const auto& word : withLoans ? vocabulary.loans : std::vector<GuideVocabulary::Word> {}) {
        appendWord(text, word);
    }
    for (const auto& word : vocabulary.counts) {
        appendWord(text, word);
    }
    return text;
}

std::optional<CueMeaning> cueMeaning(const GuideVocabulary& vocabulary, const QString& token, bool withLoans)
{
    // The decoder names an alternate pronunciation "word(2)".
    const QString bare = token.section(u'(', 0, 0);
    const auto named = [&](const GuideVocabulary::Word& word) { return word.token == bare; };
    const auto found = std::find_if(vocabulary.cues.begin(), vocabulary.cues.end(), named);
    if (found != vocabulary.cues.end()) {
        return found->meaning;
    }
    const auto loan = std::find_if(vocabulary.loans.begin(), vocabulary.loans.end(), named);
    return withLoans && loan != vocabulary.loans.end() ? loan->meaning : std::nullopt;
}

QString cueLabel(const CueMeaning& meaning)
{
    return meaning.number > 0 ? u"%1 %2"_s.arg(meaning.name).arg(meaning.number) : meaning.name;
}

} // namespace cvl::helper
