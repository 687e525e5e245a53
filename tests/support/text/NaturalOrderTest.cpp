#include "support/text/NaturalOrder.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::text {
namespace {

QStringList naturallySorted(QStringList list)
{
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return naturalLess(a, b); });
    return list;
}

struct OrderCase {
    QString smaller;
    QString larger;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << '"' << c.smaller.toStdString() << "\" < \"" << c.larger.toStdString() << '"';
}

class NaturalOrderPairs : public ::testing::TestWithParam<OrderCase> { };

TEST_P(NaturalOrderPairs, OrdersBothWays)
{
    const OrderCase& c = GetParam();
    EXPECT_LT(naturalCompare(c.smaller, c.larger), 0);
    EXPECT_GT(naturalCompare(c.larger, c.smaller), 0);
    EXPECT_TRUE(naturalLess(c.smaller, c.larger));
    EXPECT_FALSE(naturalLess(c.larger, c.smaller));
}

INSTANTIATE_TEST_SUITE_P(Cases, NaturalOrderPairs,
    ::testing::Values(
        // Numbers by value, whatever the case of the text around them.
        OrderCase { u"file2"_s, u"file10"_s }, OrderCase { u"File2"_s, u"file10"_s },
        OrderCase { u"file2"_s, u"FILE10"_s }, OrderCase { u"a9b"_s, u"a10a"_s }, OrderCase { u"1.9"_s, u"1.10"_s },
        OrderCase { u"x 2 y 9"_s, u"x 2 y 10"_s },
        // Case decides only between otherwise equal texts, upper case first.
        OrderCase { u"A"_s, u"a"_s }, OrderCase { u"a"_s, u"B"_s }, OrderCase { u"File"_s, u"file"_s },
        OrderCase { u"Straße"_s, u"strasse"_s },
        // A prefix comes first; a number meets other characters as its first digit does.
        OrderCase { u"file"_s, u"file1"_s }, OrderCase { u"file.txt"_s, u"file1.txt"_s },
        OrderCase { u"file 1"_s, u"file1"_s }, OrderCase { u"file1"_s, u"fileA"_s },
        // Leading zeros count only after everything else, fewer first.
        OrderCase { u"a1"_s, u"a01"_s }, OrderCase { u"a01"_s, u"a2"_s }, OrderCase { u"a0"_s, u"a00"_s },
        OrderCase { u"a1b02"_s, u"a01b2"_s }, OrderCase { u"a1"_s, u"A01"_s },
        // Digit runs far beyond 64 bits.
        OrderCase { u"v99999999999999999999999999999"_s, u"v100000000000000000000000000000"_s },
        OrderCase { u"v123456789012345678901234567890"_s, u"v123456789012345678901234567891"_s },
        OrderCase { u"v0000000000000000000000000000009"_s, u"v10"_s },
        // Diacritics stay significant, an accented letter right after its base letter.
        OrderCase { u"e"_s, u"\u00E9"_s }, OrderCase { u"eb"_s, u"\u00E9a"_s }, OrderCase { u"\u00E9a"_s, u"f"_s },
        OrderCase { u"\u00C9cole"_s, u"\u00E9cole"_s },
        // Canonically equivalent texts are ordered, by their raw code units, not equal.
        OrderCase { u"e\u0301"_s, u"\u00E9"_s },
        // Outside the BMP, code points are compared, not UTF-16 code units (U+FF21 is below U+1F600
        // as a code point, above its surrogates as code units).
        OrderCase { u"\uFF41"_s, u"\U0001F600"_s }));

TEST(NaturalOrder, SortsLikeAFileBrowser)
{
    EXPECT_EQ(naturallySorted({ u"file10"_s, u"File2"_s, u"file1"_s }),
        (QStringList { u"file1"_s, u"File2"_s, u"file10"_s }));
    EXPECT_EQ(naturallySorted({ u"img12.png"_s, u"img10.png"_s, u"IMG2.png"_s, u"img1.png"_s, u"img"_s }),
        (QStringList { u"img"_s, u"img1.png"_s, u"IMG2.png"_s, u"img10.png"_s, u"img12.png"_s }));
}

TEST(NaturalOrder, IsZeroOnlyForIdenticalTexts)
{
    EXPECT_EQ(naturalCompare(u""_s, QString()), 0);
    EXPECT_EQ(naturalCompare(u"File 10"_s, u"File 10"_s), 0);
    EXPECT_EQ(naturalCompare(u"\u00E9t\u00E9 2"_s, u"\u00E9t\u00E9 2"_s), 0);
    EXPECT_LT(naturalCompare(QString(), u"a"_s), 0);
}

TEST(NaturalOrder, IgnoresTheDefaultLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Under Turkish rules "I" would lower to dotless ı and sort away from "i".
    EXPECT_LT(naturalCompare(u"I2"_s, u"i10"_s), 0);
    EXPECT_LT(naturalCompare(u"Ia"_s, u"ib"_s), 0);
    // Dotted capital I folds to i with a combining dot: among the "i" names, after the plain ones.
    EXPECT_GT(naturalCompare(u"\u0130STANBUL"_s, u"istanbul"_s), 0);
    EXPECT_LT(naturalCompare(u"\u0130STANBUL"_s, u"j"_s), 0);
    QLocale::setDefault(saved);
}

// std::sort needs a strict weak order: a mix of cases, digits, zeros, accents and surrogates must
// compare antisymmetrically and transitively, with the ASCII shortcut and the Unicode path agreeing.
TEST(NaturalOrder, IsAStrictTotalOrder)
{
    const QStringList samples = {
        u""_s,
        u"a"_s,
        u"A"_s,
        u"a1"_s,
        u"a01"_s,
        u"A01"_s,
        u"a001"_s,
        u"a2"_s,
        u"a10"_s,
        u"a 1"_s,
        u"a-1"_s,
        u"a.1"_s,
        u"ab"_s,
        u"aB"_s,
        u"a\u00E9"_s,
        u"ae\u0301"_s,
        u"aE\u0301"_s,
        u"a\u00C9"_s,
        u"af"_s,
        u"1"_s,
        u"01"_s,
        u"10"_s,
        u"9"_s,
        u"Z"_s,
        u"z"_s,
        u"\u00DF"_s,
        u"ss"_s,
        u"SS"_s,
        u"\U0001F600"_s,
        u"\uFF41"_s,
        u"a1b2"_s,
        u"a1b02"_s,
        u"a01b2"_s,
        u"a1\u00E9"_s,
        u"0"_s,
        u"00"_s,
    };
    for (const QString& a : samples) {
        EXPECT_EQ(naturalCompare(a, a), 0);
        for (const QString& b : samples) {
            const int ab = naturalCompare(a, b);
            ASSERT_EQ(ab, -naturalCompare(b, a)) << a.toStdString() << " / " << b.toStdString();
            ASSERT_EQ(ab == 0, a == b) << a.toStdString() << " / " << b.toStdString();
            for (const QString& c : samples) {
                if (ab < 0 && naturalCompare(b, c) < 0) {
                    ASSERT_LT(naturalCompare(a, c), 0)
                        << a.toStdString() << " < " << b.toStdString() << " < " << c.toStdString();
                }
            }
        }
    }
}

} // namespace
} // namespace cvl::text
