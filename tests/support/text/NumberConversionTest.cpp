/*
 * Pins down the limits of conversions from double and text to integers, and of an addition that
 * clamps. Conversions return an optional that is empty when the input has no valid result, whereas
 * the addition always yields a number. Most inputs sit on or right beside a limit, where rounding
 * in double or integer overflow would give a wrong answer.
 */
#include "support/text/NumberConversion.h"

#include <QString>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::text {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();
constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
// The largest double below 2^63.
const double kBelowTwoPow63 = std::nextafter(9223372036854775808.0, 0.0);

struct DoubleCase {
    double value;
    std::optional<qint64> truncated;
    std::optional<qint64> rounded;
};

// GoogleTest finds this overload through the argument's namespace and uses it to name the failing
// case.
void PrintTo(const DoubleCase& c, std::ostream* os)
{
    // The default of six digits would print 2.4999999999999996 as 2.5, hiding which case failed.
    os->precision(20);
    *os << c.value;
}

class DoubleToInt64Test : public ::testing::TestWithParam<DoubleCase> { };

TEST_P(DoubleToInt64Test, ConvertsOnlyWhatFits)
{
    EXPECT_EQ(toInt64(GetParam().value), GetParam().truncated);
    EXPECT_EQ(roundToInt64(GetParam().value), GetParam().rounded);
}

// Halves round away from zero, so -0.5 gives -1. Adding 0.5 and truncating would fail for
// 0.49999999999999994, since that sum rounds to 1.0 in double. The range is lopsided: -2^63 is a
// valid result but 2^63 is not, and the largest double below 2^63 is 1024 less, hence
// 9223372036854774784.
INSTANTIATE_TEST_SUITE_P(Cases, DoubleToInt64Test,
    ::testing::Values(DoubleCase { 0.0, 0, 0 }, DoubleCase { -0.0, 0, 0 }, DoubleCase { 2.9, 2, 3 },
        DoubleCase { -2.9, -2, -3 }, DoubleCase { 2.5, 2, 3 }, DoubleCase { -2.5, -2, -3 },
        DoubleCase { 2.4999999999999996, 2, 2 }, DoubleCase { 0.49999999999999994, 0, 0 }, DoubleCase { -0.5, 0, -1 },
        DoubleCase { kNaN, std::nullopt, std::nullopt }, DoubleCase { kInf, std::nullopt, std::nullopt },
        DoubleCase { -kInf, std::nullopt, std::nullopt }, DoubleCase { 1e19, std::nullopt, std::nullopt },
        DoubleCase { -1e19, std::nullopt, std::nullopt },
        // 9223372036854775807.0 is 2^63 once it is a double.
        DoubleCase { 9223372036854775807.0, std::nullopt, std::nullopt },
        DoubleCase { kBelowTwoPow63, 9223372036854774784, 9223372036854774784 },
        DoubleCase { -9.2233720368547758e18, kMin64, kMin64 }, DoubleCase { -9223372036854775808.0, kMin64, kMin64 },
        DoubleCase { std::nextafter(-9223372036854775808.0, -kInf), std::nullopt, std::nullopt },
        DoubleCase { 4503599627370495.5, 4503599627370495, 4503599627370496 }));

TEST(DoubleToInt32, ChecksTheThirtyTwoBitRange)
{
    EXPECT_EQ(toInt32(2.9), 2);
    EXPECT_EQ(toInt32(-2.9), -2);
    // The fraction is dropped before the range matters: 2147483647.9 still fits, while
    // 2147483648.0 does not. The same holds at the lower end, where -2147483648.9 gives the
    // minimum.
    EXPECT_EQ(toInt32(2147483647.9), 2147483647);
    EXPECT_EQ(toInt32(-2147483648.0), std::numeric_limits<qint32>::min());
    EXPECT_EQ(toInt32(-2147483648.9), std::numeric_limits<qint32>::min());
    EXPECT_EQ(toInt32(2147483648.0), std::nullopt);
    EXPECT_EQ(toInt32(-2147483649.0), std::nullopt);
    // This is beyond 64 bits too, so it must be refused rather than wrapped into the 32-bit range.
    EXPECT_EQ(toInt32(1e19), std::nullopt);
    EXPECT_EQ(toInt32(kNaN), std::nullopt);
    EXPECT_EQ(toInt32(-kInf), std::nullopt);
}

TEST(SaturatingAdd, StopsAtTheBounds)
{
    EXPECT_EQ(saturatingAdd(2, 3), 5);
    EXPECT_EQ(saturatingAdd(-2, -3), -5);
    EXPECT_EQ(saturatingAdd(kMax64, -1), kMax64 - 1);
    EXPECT_EQ(saturatingAdd(kMax64, 1), kMax64);
    EXPECT_EQ(saturatingAdd(kMax64, kMax64), kMax64);
    EXPECT_EQ(saturatingAdd(kMin64, -1), kMin64);
    // Wrapping arithmetic would give 0 here, and -2 for the doubled maximum above.
    EXPECT_EQ(saturatingAdd(kMin64, kMin64), kMin64);
    // Operands at opposite limits cannot overflow, so the exact sum is returned.
    EXPECT_EQ(saturatingAdd(kMin64, kMax64), -1);
}

struct ParseCase {
    QString text;
    std::optional<qint64> expected;
};

// The quotes make leading and trailing spaces visible in a failure message.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text.toStdString() << '"';
}

class ParseInt64StrictTest : public ::testing::TestWithParam<ParseCase> { };

TEST_P(ParseInt64StrictTest, AcceptsOnlySignAndDigits)
{
    EXPECT_EQ(parseInt64Strict(GetParam().text), GetParam().expected);
}

// The limit applies to the value, not to the length, so a long run of leading zeros is accepted.
// The minimum has a magnitude one above the maximum, so it could not be parsed as a positive
// qint64 and then negated. Nothing is trimmed or skipped: spaces, group separators, exponents and
// a second sign each make the result empty, as does a sign without digits.
INSTANTIATE_TEST_SUITE_P(Cases, ParseInt64StrictTest,
    ::testing::Values(ParseCase { u"0"_s, 0 }, ParseCase { u"42"_s, 42 }, ParseCase { u"+42"_s, 42 },
        ParseCase { u"-42"_s, -42 }, ParseCase { u"-0"_s, 0 }, ParseCase { u"007"_s, 7 },
        ParseCase { u"00000000000000000000000000009223372036854775807"_s, kMax64 },
        ParseCase { u"9223372036854775807"_s, kMax64 }, ParseCase { u"-9223372036854775808"_s, kMin64 },
        ParseCase { u"9223372036854775808"_s, std::nullopt }, ParseCase { u"-9223372036854775809"_s, std::nullopt },
        ParseCase { u"99999999999999999999999"_s, std::nullopt }, ParseCase { QString(), std::nullopt },
        ParseCase { u"+"_s, std::nullopt }, ParseCase { u"-"_s, std::nullopt }, ParseCase { u"+-1"_s, std::nullopt },
        ParseCase { u"--1"_s, std::nullopt }, ParseCase { u" 1"_s, std::nullopt }, ParseCase { u"1 "_s, std::nullopt },
        ParseCase { u"1.0"_s, std::nullopt }, ParseCase { u"1e3"_s, std::nullopt },
        ParseCase { u"0x10"_s, std::nullopt }, ParseCase { u"1,000"_s, std::nullopt },
        ParseCase { u"1_000"_s, std::nullopt },
        // Digits of other scripts are not ASCII digits.
        ParseCase { u"\uFF11"_s, std::nullopt }, ParseCase { u"\u0661"_s, std::nullopt },
        ParseCase { u"1\u00A0"_s, std::nullopt }));

} // namespace
} // namespace cvl::text
