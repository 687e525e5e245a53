#include "support/text/NumberFormat.h"

#include <array>
#include <charconv>
#include <cmath>

namespace cvl::text {

namespace {

constexpr int kMaxFixedDigits = 100;

// The largest finite double has 309 integer digits; with the sign, the point and the fraction
// digits that leaves ample room.
using Buffer = std::array<char, 512>;

QString nonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// A minus sign in front of nothing but zeros says nothing but confuses readers.
void dropNegativeZero(std::string_view& text)
{
    if (text.empty() || text.front() != '-')
        return;
    if (text.find_first_not_of("0.", 1) == std::string_view::npos)
        text.remove_prefix(1);
}

QString toQString(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::string_view fixed(Buffer& buffer, double value, int digits)
{
    const auto [end, error]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
    // Cannot happen for a finite value with the digit count clamped, but an empty text is a safer
    // answer than reading past the buffer.
    if (error != std::errc())
        return {};
    return { buffer.data(), size_t(end - buffer.data()) };
}

} // namespace

QString formatNumber(double value, int maxFractionDigits)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    maxFractionDigits = std::clamp(maxFractionDigits, 0, kMaxFixedDigits);

    Buffer buffer;
    const auto [end, error]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    std::string_view text;
    if (error == std::errc()) {
        text = { buffer.data(), size_t(end - buffer.data()) };
        const size_t point = text.find('.');
        if (point != std::string_view::npos && text.size() - point - 1 > size_t(maxFractionDigits))
            text = {};
    }
    if (text.empty()) {
        text = fixed(buffer, value, maxFractionDigits);
        if (text.find('.') != std::string_view::npos) {
            while (text.back() == '0')
                text.remove_suffix(1);
            if (text.back() == '.')
                text.remove_suffix(1);
        }
    }
    dropNegativeZero(text);
    return toQString(text);
}

QString formatInteger(qint64 value)
{
    return QString::number(value);
}

QString formatFixed(double value, int digits)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    Buffer buffer;
    std::string_view text = fixed(buffer, value, std::clamp(digits, 0, kMaxFixedDigits));
    dropNegativeZero(text);
    return toQString(text);
}

} // namespace cvl::text
