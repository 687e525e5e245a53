/*
 * Decides which code points count as white space and strips them from the ends of UTF-16 text. Two
 * scans, one from each end, measure the blank runs by asking isTrimSpace about whole code points;
 * trimmed cuts by both lengths, while isBlank needs only the leading one.
 */
#include "support/text/Trim.h"

#include <QChar>

namespace cvl::text {

bool isTrimSpace(char32_t c) noexcept
{
    switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
        return true;
    default:
        // The characters listed above need their own cases because they are controls or line and
        // paragraph separators, not Zs.
        return c <= QChar::LastValidCodePoint && QChar::category(c) == QChar::Separator_Space;
    }
}

namespace {

// Length of the leading run of trim spaces, reading whole code points so that a space outside the
// BMP would be recognised too; lone surrogates are never spaces.
qsizetype leadingSpaceLength(QStringView text) noexcept
{
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (!isTrimSpace(QChar::surrogateToUcs4(unit, text[i + 1])))
                break;
            i += 2;
        } else {
            if (!isTrimSpace(unit.unicode()))
                break;
            ++i;
        }
    }
    return i;
}

// The mirror of the leading scan: going backwards, a pair shows its low half first.
qsizetype trailingSpaceLength(QStringView text) noexcept
{
    qsizetype end = text.size();
    while (end > 0) {
        const QChar unit = text[end - 1];
        if (unit.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
            if (!isTrimSpace(QChar::surrogateToUcs4(text[end - 2], unit)))
                break;
            end -= 2;
        } else {
            if (!isTrimSpace(unit.unicode()))
                break;
            --end;
        }
    }
    return text.size() - end;
}

} // namespace

QString trimmed(QStringView text)
{
    const qsizetype start = leadingSpaceLength(text);
    // Blank text must stop here, or its spaces would be counted from both ends: two blanks would
    // give a length of 2 - 2 - 2 = -2.
    if (start == text.size())
        return QString();
    const qsizetype tail = trailingSpaceLength(text);
    return text.sliced(start, text.size() - start - tail).toString();
}

bool isBlank(QStringView text) noexcept
{
    return leadingSpaceLength(text) == text.size();
}

} // namespace cvl::text
