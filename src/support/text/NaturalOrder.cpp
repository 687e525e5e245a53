#include "support/text/NaturalOrder.h"

#include "support/text/UnicodeDetail.h"

#include <QString>

#include <string>

namespace cvl::text {

namespace {

constexpr bool isDigit(char32_t c) noexcept
{
    return c >= U'0' && c <= U'9';
}

constexpr int sign(auto lhs, auto rhs) noexcept
{
    return lhs < rhs ? -1 : (rhs < lhs ? 1 : 0);
}

// ASCII texts are by far the common case and fold to their lower case with no other change, so
// they are compared in place without building any folded copy.
struct AsciiLowered {
    QStringView text;
    [[nodiscard]] qsizetype size() const noexcept { return text.size(); }
    [[nodiscard]] char32_t operator[](qsizetype i) const noexcept
    {
        const char16_t c = text[i].unicode();
        return (c >= u'A' && c <= u'Z') ? char32_t(c + (u'a' - u'A')) : char32_t(c);
    }
};

struct CodePoints {
    std::u32string points;
    [[nodiscard]] qsizetype size() const noexcept { return qsizetype(points.size()); }
    [[nodiscard]] char32_t operator[](qsizetype i) const noexcept { return points[size_t(i)]; }
};

CodePoints codePoints(QStringView text)
{
    CodePoints result;
    result.points.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            result.points.push_back(QChar::surrogateToUcs4(unit, text[i + 1]));
            ++i;
        } else {
            // A lone surrogate is kept as its own value so that no text is lost to the order.
            result.points.push_back(unit.unicode());
        }
    }
    return result;
}

// Steps 1 and 2 of the order: the numeric comparison, and in `zeroTie` the leading-zero verdict
// at the first run where the counts differ (only meaningful when the result is 0).
template <typename Seq> int compareNatural(const Seq& a, const Seq& b, int& zeroTie) noexcept
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = a[i];
        const char32_t cb = b[j];
        if (isDigit(ca) && isDigit(cb)) {
            qsizetype startA = i;
            while (startA < a.size() && a[startA] == U'0')
                ++startA;
            qsizetype endA = startA;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            qsizetype startB = j;
            while (startB < b.size() && b[startB] == U'0')
                ++startB;
            qsizetype endB = startB;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;

            if (const int byLength = sign(endA - startA, endB - startB); byLength != 0)
                return byLength;
            for (qsizetype k = 0; k < endA - startA; ++k) {
                if (const int byDigit = sign(a[startA + k], b[startB + k]); byDigit != 0)
                    return byDigit;
            }
            if (zeroTie == 0)
                zeroTie = sign(startA - i, startB - j);
            i = endA;
            j = endB;
            continue;
        }
        if (ca != cb)
            return sign(ca, cb);
        ++i;
        ++j;
    }
    return sign(a.size() - i, b.size() - j);
}

template <typename Seq> int compareCodePoints(const Seq& a, const Seq& b) noexcept
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype k = 0; k < common; ++k) {
        if (a[k] != b[k])
            return sign(a[k], b[k]);
    }
    return sign(a.size(), b.size());
}

int compareCodeUnits(QStringView a, QStringView b) noexcept
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype k = 0; k < common; ++k) {
        if (a[k] != b[k])
            return sign(a[k].unicode(), b[k].unicode());
    }
    return sign(a.size(), b.size());
}

} // namespace

int naturalCompare(QStringView a, QStringView b)
{
    int zeroTie = 0;
    if (detail::isAscii(a) && detail::isAscii(b)) {
        // ASCII is its own decomposition, so steps 3 and 4 are one code unit comparison.
        if (const int primary = compareNatural(AsciiLowered { a }, AsciiLowered { b }, zeroTie); primary != 0)
            return primary;
        return zeroTie != 0 ? zeroTie : compareCodeUnits(a, b);
    }

    if (const int primary
        = compareNatural(codePoints(detail::caseFoldedNfd(a)), codePoints(detail::caseFoldedNfd(b)), zeroTie);
        primary != 0) {
        return primary;
    }
    if (zeroTie != 0)
        return zeroTie;
    const QString decomposedA = a.toString().normalized(QString::NormalizationForm_D);
    const QString decomposedB = b.toString().normalized(QString::NormalizationForm_D);
    if (const int unfolded = compareCodePoints(codePoints(decomposedA), codePoints(decomposedB)); unfolded != 0)
        return unfolded;
    return compareCodeUnits(a, b);
}

} // namespace cvl::text
