#include "support/text/Normalization.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::text {
namespace {

const QString kComposedE = u"\u00E9"_s;
const QString kDecomposedE = u"e\u0301"_s;

TEST(Nfc, ComposesCanonicalSequences)
{
    EXPECT_EQ(nfc(kDecomposedE), kComposedE);
    EXPECT_EQ(nfc(kComposedE), kComposedE);
    // Marks are put in canonical order before composing: dot below (class 220) before acute (230).
    EXPECT_EQ(nfc(u"e\u0301\u0323"_s), nfc(u"e\u0323\u0301"_s));
    // Hangul jamo compose into the syllable.
    EXPECT_EQ(nfc(u"\u1100\u1161"_s), u"\uAC00"_s);
    EXPECT_EQ(nfc(QString()), QString());
    // Compatibility characters are not touched by the canonical form.
    EXPECT_EQ(nfc(u"\uFB01"_s), u"\uFB01"_s);
}

TEST(Nfc, EqualityIsCanonicalEquivalence)
{
    EXPECT_TRUE(equalNFC(kComposedE, kDecomposedE));
    EXPECT_TRUE(equalNFC(u"abc"_s, u"abc"_s));
    EXPECT_TRUE(equalNFC(QString(), u""_s));
    EXPECT_FALSE(equalNFC(u"abc"_s, u"abd"_s));
    EXPECT_FALSE(equalNFC(kComposedE, u"e"_s));
    EXPECT_FALSE(equalNFC(u"\uFB01"_s, u"fi"_s));
    EXPECT_FALSE(equalNFC(u"A"_s, u"a"_s));
}

struct FoldCase {
    QString input;
    QString caseFolded;
    QString fullyFolded;
};

class FoldingTest : public ::testing::TestWithParam<FoldCase> { };

TEST_P(FoldingTest, FoldsCaseAndOptionallyDiacritics)
{
    const FoldCase& c = GetParam();
    EXPECT_EQ(foldCase(c.input), c.caseFolded);
    EXPECT_EQ(foldCaseAndDiacritics(c.input), c.fullyFolded);
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldingTest,
    ::testing::Values(FoldCase { QString(), QString(), QString() },
        FoldCase { u"Crème Brûlée"_s, u"crème brûlée"_s, u"creme brulee"_s },
        FoldCase { u"CREME BRULEE"_s, u"creme brulee"_s, u"creme brulee"_s },
        // Decomposed input gives the same result as composed input.
        FoldCase { u"CRE\u0300ME"_s, u"crème"_s, u"creme"_s },
        // Full folding: one letter may fold to several.
        FoldCase { u"Straße"_s, u"strasse"_s, u"strasse"_s }, FoldCase { u"\uFB01le"_s, u"file"_s, u"file"_s },
        // Locale-free: capital dotted I folds to i + combining dot, then the dot is a diacritic.
        FoldCase { u"\u0130"_s, u"i\u0307"_s, u"i"_s }, FoldCase { u"ΣΊΣΥΦΟΣ"_s, u"σίσυφοσ"_s, u"σισυφοσ"_s },
        // Letters with no decomposition keep their shape; Hangul syllables survive the round trip.
        FoldCase { u"Øre Łódź"_s, u"øre łódź"_s, u"øre łodz"_s },
        FoldCase { u"\uAC00\uD55C"_s, u"\uAC00\uD55C"_s, u"\uAC00\uD55C"_s },
        // A spacing mark (Devanagari vowel sign AA) is not a diacritic and is kept.
        FoldCase { u"\u0915\u093E"_s, u"\u0915\u093E"_s, u"\u0915\u093E"_s },
        // Outside the BMP: Deseret capital folds to small; a non-spacing mark there is stripped.
        FoldCase { u"\U00010400"_s, u"\U00010428"_s, u"\U00010428"_s },
        FoldCase { u"a\U0001D167"_s, u"a\U0001D167"_s, u"a"_s }));

TEST(Folding, IgnoresTheDefaultLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(foldCase(u"TITLE"_s), u"title"_s);
    EXPECT_EQ(foldCaseAndDiacritics(u"I\u0130"_s), u"ii"_s);
    QLocale::setDefault(saved);
}

} // namespace
} // namespace cvl::text
