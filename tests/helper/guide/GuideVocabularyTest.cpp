// The section words are one table: every word a language's bands use is a cue the recogniser listens
// for, with its sound, and a section name the template analysis reads, in English, Spanish and
// Portuguese alike.
#include "helper/analysis/LiveSetContent.h"
#include "helper/guide/GuideVocabulary.h"
#include "support/text/Normalization.h"

#include <gtest/gtest.h>

using namespace cvl::helper;
using namespace Qt::Literals::StringLiterals;

namespace {

QString lettersOf(const QString& written)
{
    QString letters;
    for (const QChar c : cvl::text::foldCaseAndDiacritics(written)) {
        if (c.isLetter()) {
            letters += c;
        }
    }
    return letters;
}

TEST(GuideVocabulary, EverySectionWordIsHeardAndReadTheSameInEachLanguage)
{
    for (const GuideLanguage language : allGuideLanguages()) {
        const GuideVocabulary& vocabulary = guideVocabulary(language);
        const QString dictionary = guideDictionary(vocabulary);
        const QString grammar = guideGrammar(vocabulary);
        for (const SectionWord& word : sectionWords(language)) {
            const std::string what = rawValue(language).toStdString() + " " + word.written.toStdString();
            EXPECT_TRUE(clipNameIsSection(word.written)) << what;
            if (word.writtenOnly) {
                continue;
            }
            const QString token = lettersOf(word.written);
            // A loan word is heard only by the grammar that asks for it, and only then means its section.
            if (word.loan) {
                EXPECT_EQ(cueMeaning(vocabulary, token), std::nullopt) << what;
                EXPECT_EQ(cueMeaning(vocabulary, token, true), (CueMeaning { sectionKindName(word.kind), 0 })) << what;
                EXPECT_FALSE(guideGrammar(vocabulary).contains(token)) << what;
                EXPECT_TRUE(guideGrammar(vocabulary, true).contains(token)) << what;
                EXPECT_TRUE(guideDictionary(vocabulary, true).contains(u"\n"_s + token + u' ')) << what;
                continue;
            }
            EXPECT_EQ(cueMeaning(vocabulary, token), (CueMeaning { sectionKindName(word.kind), 0 })) << what;
            EXPECT_TRUE(dictionary.contains(u"\n"_s + token + u' ') || dictionary.startsWith(token + u' ')) << what;
            EXPECT_TRUE(grammar.contains(token)) << what;
            if (word.numbered) {
                EXPECT_EQ(cueMeaning(vocabulary, token + u"_2"_s), (CueMeaning { sectionKindName(word.kind), 2 }))
                    << what;
            }
        }
        // Nothing is heard that the table does not hold.
        for (const GuideVocabulary::Word& cue : vocabulary.cues) {
            ASSERT_TRUE(cue.meaning);
            EXPECT_FALSE(cue.pronunciations.isEmpty()) << cue.token.toStdString();
            const auto& words = sectionWords(language);
            EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                [&](const SectionWord& word) { return sectionKindName(word.kind) == cue.meaning->name; }))
                << cue.token.toStdString();
        }
    }
}

} // namespace
