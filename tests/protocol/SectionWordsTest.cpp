// The one table of section words: a name in any guide language is read as its section, and each
// language names a section its own way.
#include "protocol/SectionWords.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(SectionWords, ANameInAnyLanguageIsReadAsItsSectionCaseAndAccentsAside)
{
    const std::pair<QString, std::optional<SectionKind>> cases[] = {
        { u"Verse 2"_s, SectionKind::verse },
        { u"verse2"_s, SectionKind::verse },
        { u"PRE CHORUS"_s, SectionKind::preChorus },
        { u"Pre 1"_s, SectionKind::preChorus },
        { u"Chorus ending"_s, SectionKind::chorus },
        { u"Coro 2"_s, SectionKind::chorus },
        { u"Estribillo"_s, SectionKind::chorus },
        { u"Puente - B"_s, SectionKind::bridge },
        { u"Precoro"_s, SectionKind::preChorus },
        { u"Pré-Refrão 1"_s, SectionKind::preChorus },
        { u"pre refrao"_s, SectionKind::preChorus },
        { u"Refrão"_s, SectionKind::chorus },
        { u"Ponte"_s, SectionKind::bridge },
        { u"Interlúdio"_s, SectionKind::interlude },
        { u"Final"_s, SectionKind::ending },
        { u"Vamp"_s, SectionKind::vamp },
        { u"Choruses"_s, std::nullopt },
        { u"Count In"_s, std::nullopt },
        { u"1 Verse"_s, std::nullopt },
        { u"G"_s, std::nullopt },
        { u""_s, std::nullopt },
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(sectionKindOfName(name), kind) << name.toStdString();
    }
}

TEST(SectionWords, EachLanguageNamesASectionItsOwnWayAndSaysTheLoanWords)
{
    EXPECT_EQ(sectionName(SectionKind::chorus, GuideLanguage::spanish), u"Coro"_s);
    EXPECT_EQ(sectionName(SectionKind::chorus, GuideLanguage::portuguese), u"Refrão"_s);
    EXPECT_EQ(sectionName(SectionKind::verse, GuideLanguage::portuguese, 2), u"Verso 2"_s);
    EXPECT_EQ(sectionName(SectionKind::preChorus, GuideLanguage::english), u"Pre-Chorus"_s);
    // No word of its own: the English name.
    EXPECT_EQ(sectionName(SectionKind::turnaround, GuideLanguage::spanish), u"Turnaround"_s);
    for (const GuideLanguage language : allGuideLanguages()) {
        for (const SectionKind loan : { SectionKind::outro, SectionKind::tag, SectionKind::vamp }) {
            const auto& words = sectionWords(language);
            EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                [&](const SectionWord& word) { return word.kind == loan && !word.writtenOnly; }))
                << rawValue(language).toStdString() << " " << sectionKindName(loan).toStdString();
        }
        // Every word of the table reads back as its own kind.
        for (const SectionWord& word : sectionWords(language)) {
            EXPECT_EQ(sectionKindOfName(word.written), word.kind) << word.written.toStdString();
        }
    }
}

} // namespace
