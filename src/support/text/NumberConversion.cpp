#include "support/text/NumberConversion.h"

#include <QtNumeric>

#include <cmath>
#include <limits>

namespace cvl::text {

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow31 = 2147483648.0;

// `whole` must already be an integral double (or not finite).
std::optional<qint64> wholeToInt64(double whole) noexcept
{
    // Written so that NaN fails the test too.
    if (!(whole >= -kTwoPow63 && whole < kTwoPow63))
        return std::nullopt;
    return static_cast<qint64>(whole);
}

} // namespace

std::optional<qint64> toInt64(double value) noexcept
{
    return wholeToInt64(std::trunc(value));
}

std::optional<qint32> toInt32(double value) noexcept
{
    const double whole = std::trunc(value);
    if (!(whole >= -kTwoPow31 && whole < kTwoPow31))
        return std::nullopt;
    return static_cast<qint32>(whole);
}

std::optional<qint64> roundToInt64(double value) noexcept
{
    return wholeToInt64(std::round(value));
}

qint64 saturatingAdd(qint64 a, qint64 b) noexcept
{
    qint64 sum = 0;
    if (qAddOverflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

std::optional<qint64> parseInt64Strict(QStringView text) noexcept
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;

    // Accumulated on the negative side, which reaches one further than the positive side, so that
    // "-9223372036854775808" reads without overflow.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (qMulOverflow(value, qint64(10), &value) || qSubOverflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

} // namespace cvl::text
