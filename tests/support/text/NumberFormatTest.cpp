/*
 * Pins down how doubles and 64-bit integers become text: rounding, trailing zeros, the sign of
 * zero, digit limits, extremes and independence from the locale. A parameterized table drives the
 * formatNumber cases, while plain tests cover the rest. The functions are called directly and
 * share no state, except that the last test changes the process-wide locales and has to put both
 * back.
 */
#include "support/text/NumberFormat.h"

#include <QLocale>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::text {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// digits is an upper limit, so the expected text may have fewer fraction digits.
struct FormatCase {
    double value;
    int digits;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase; otherwise a failing case prints as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.value << " / " << c.digits << " -> " << c.expected.toStdString();
}

class FormatNumberTest : public ::testing::TestWithParam<FormatCase> { };

TEST_P(FormatNumberTest, GivesShortestTextWithinTheFractionLimit)
{
    EXPECT_EQ(formatNumber(GetParam().value, GetParam().digits), GetParam().expected);
}

// Rounding works on the stored binary value: 1.005 lies slightly below its decimal form, so two
// digits give 1.00 and then 1. Exact ties go to the even digit (2.5 to 2, 3.5 to 4), and a
// negative limit counts as 0.
INSTANTIATE_TEST_SUITE_P(Cases, FormatNumberTest,
    ::testing::Values(FormatCase { 0.0, 2, u"0"_s }, FormatCase { 2.0, 3, u"2"_s }, FormatCase { 2.5, 3, u"2.5"_s },
        FormatCase { -2.5, 3, u"-2.5"_s }, FormatCase { 1.23456, 2, u"1.23"_s }, FormatCase { 1.235, 5, u"1.235"_s },
        FormatCase { 0.1, 20, u"0.1"_s }, FormatCase { 0.1 + 0.2, 20, u"0.30000000000000004"_s },
        FormatCase { 0.1 + 0.2, 16, u"0.3"_s }, FormatCase { 1.005, 2, u"1"_s }, FormatCase { 0.995, 2, u"0.99"_s },
        FormatCase { 9.996, 2, u"10"_s }, FormatCase { 2.5, 0, u"2"_s }, FormatCase { 3.5, 0, u"4"_s },
        FormatCase { 2.7, -1, u"3"_s }, FormatCase { 1e20, 0, u"100000000000000000000"_s },
        FormatCase { 1e-7, 10, u"0.0000001"_s }, FormatCase { 1e-7, 3, u"0"_s }, FormatCase { -1e-7, 3, u"0"_s },
        FormatCase { -0.0, 2, u"0"_s }, FormatCase { 123456789.125, 2, u"123456789.12"_s },
        FormatCase { kNaN, 2, u"nan"_s }, FormatCase { kInf, 2, u"inf"_s }, FormatCase { -kInf, 2, u"-inf"_s }));

TEST(FormatNumber, HandlesTheExtremesOfDouble)
{
    const QString largest = formatNumber(std::numeric_limits<double>::max(), 2);
    EXPECT_EQ(largest.size(), 309);
    EXPECT_TRUE(largest.startsWith(u"17976931348623157"_s));
    EXPECT_EQ(formatNumber(-std::numeric_limits<double>::max(), 100).size(), 310);
    EXPECT_EQ(formatNumber(std::numeric_limits<double>::denorm_min(), 2), u"0"_s);
    // More than 100 fraction digits are not given, and those 100 are all zeros here.
    EXPECT_EQ(formatNumber(std::numeric_limits<double>::denorm_min(), 1000), u"0"_s);
    // The 1 is the hundredth fraction digit, the last one the cap of 100 lets through.
    EXPECT_EQ(formatNumber(1e-100, 1000), u"0."_s + QString(99, u'0') + u"1"_s);
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::max(), 1000).size(), 309 + 1 + 100);
}

TEST(FormatFixed, KeepsExactlyTheRequestedDigits)
{
    EXPECT_EQ(formatFixed(2.5, 2), u"2.50"_s);
    EXPECT_EQ(formatFixed(2.0, 0), u"2"_s);
    EXPECT_EQ(formatFixed(2.345, -3), u"2"_s);
    EXPECT_EQ(formatFixed(1234567.891, 1), u"1234567.9"_s);
    EXPECT_EQ(formatFixed(0.125, 2), u"0.12"_s);
    EXPECT_EQ(formatFixed(-0.001, 2), u"0.00"_s);
    EXPECT_EQ(formatFixed(-0.0, 0), u"0"_s);
    // 0.006 rounds to 0.01, not to zero, so the sign stays.
    EXPECT_EQ(formatFixed(-0.006, 2), u"-0.01"_s);
    EXPECT_EQ(formatFixed(kNaN, 2), u"nan"_s);
    EXPECT_EQ(formatFixed(-kInf, 2), u"-inf"_s);
}

TEST(FormatInteger, CoversTheWholeRange)
{
    EXPECT_EQ(formatInteger(0), u"0"_s);
    EXPECT_EQ(formatInteger(-42), u"-42"_s);
    EXPECT_EQ(formatInteger(1234567), u"1234567"_s);
    EXPECT_EQ(formatInteger(std::numeric_limits<qint64>::max()), u"9223372036854775807"_s);
    EXPECT_EQ(formatInteger(std::numeric_limits<qint64>::min()), u"-9223372036854775808"_s);
}

// A comma locale (in Qt's default, and in the C library when the machine has one) must change
// neither the separator nor the grouping.
TEST(NumberFormatting, IgnoresTheLocale)
{
    const QLocale savedQt;
    // Copied, because a later setlocale call may overwrite the text behind the returned pointer.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A name that is not installed gives null and changes nothing, so the loop stops at the first
    // one that works.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8" }) {
        if (std::setlocale(LC_ALL, name) != nullptr)
            break;
    }

    EXPECT_EQ(formatNumber(1234.5, 2), u"1234.5"_s);
    EXPECT_EQ(formatFixed(1234.5, 2), u"1234.50"_s);
    EXPECT_EQ(formatInteger(1234567), u"1234567"_s);

    std::setlocale(LC_ALL, savedC.c_str());
    QLocale::setDefault(savedQt);
}

} // namespace
} // namespace cvl::text
