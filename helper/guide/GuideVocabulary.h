#pragma once

// What a guide voice says before a section, per guide language: the language's section words (from
// protocol/SectionWords.h, the one table of them), numbers and counts, each spelled in the phone set
// of PocketSphinx's US English acoustic model (the only model Debian packages; Spanish and Portuguese
// words are spelled in its phones too), and what each means.
// A cue with its number ("verse two") is one word of the grammar, so that a count-in heard after a
// cue ("chorus ... one, two") never becomes its number.

#include "protocol/GuideLanguage.h"
#include "protocol/SectionWords.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cvl::helper {

// A recognised cue: the section kind as the app names it ("Verse", "Pre-Chorus") and its number
// (0 when none was said).
struct CueMeaning {
    QString name;
    int number = 0;
    bool operator==(const CueMeaning&) const = default;
};

struct GuideVocabulary {
    struct Word {
        QString token;
        QStringList pronunciations; // phones, space-separated
        std::optional<CueMeaning> meaning; // none for a count word
    };
    std::vector<Word> cues;
    std::vector<Word> counts; // a count-in's words, "one" to "four", in sets of four (one a language)
    // The English words a Spanish or Portuguese band says as they stand ("Vamp", "Tag", "Outro"): not in
    // the grammar the guide is heard with, listened for only where a cue may be one misheard (none in
    // English, whose grammar has them).
    std::vector<Word> loans;
    // The cue words a loan word is heard as by the grammar without it ("Outro" as "coro", "Tag" as
    // "puente").
    QStringList heardForLoans;
};

const GuideVocabulary& guideVocabulary(GuideLanguage language);

// The JSGF grammar of a stretch of speech in a guide: any run of cues and counts (`withLoans`: and of
// the loan words).
QString guideGrammar(const GuideVocabulary& vocabulary, bool withLoans = false);

// The dictionary ("word phones" lines, alternates as "word(2)") of the grammar's words only.
QString guideDictionary(const GuideVocabulary& vocabulary, bool withLoans = false);

// What a recognised word means; nothing for a count or a filler. A loan word's meaning only when
// `withLoans`.
std::optional<CueMeaning> cueMeaning(const GuideVocabulary& vocabulary, const QString& token, bool withLoans = false);

// "Verse 1", "Chorus".
QString cueLabel(const CueMeaning& meaning);

} // namespace cvl::helper
