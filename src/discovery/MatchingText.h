#pragma once

// Text helpers that song and stem discovery compares names with. Names on disk and titles typed by
// people are matched loosely (case and accents ignored, in the user's locale), lists are sorted by
// code point so that the order is the same on every machine, and lengths are counted in the
// characters a person sees.

#include <QLocale>
#include <QString>
#include <QStringView>

#include <vector>

namespace cvl::discovery {

// Case folded and diacritics removed, then lower-cased, under the rules of `locale`: "Café"
// gives "cafe"; in a Turkish or Azerbaijani locale "I" gives "ı" and "İ" gives "i", elsewhere
// "I" gives "i". Marks that carry no decomposable accent ("ø", "ł") are kept.
[[nodiscard]] QString foldForMatching(QStringView text, const QLocale& locale);
// The same in the process's current locale (`QLocale()`).
[[nodiscard]] QString foldForMatching(QStringView text);

// Orders texts by Unicode code point (UTF-16 code-unit order differs above U+D7FF).
[[nodiscard]] int compareCodePoints(QStringView a, QStringView b) noexcept;
[[nodiscard]] inline bool codePointLess(QStringView a, QStringView b) noexcept
{
    return compareCodePoints(a, b) < 0;
}

// The user-perceived characters (extended grapheme clusters) of `text`, as views into it.
[[nodiscard]] std::vector<QStringView> graphemeClusters(QStringView text);
[[nodiscard]] qsizetype graphemeCount(QStringView text);

// Whether `c` is white space or a line break in the sense of splitting text into words: every
// Unicode separator (Zs, Zl, Zp), tab, line feed, vertical tab, form feed, carriage return and
// NEXT LINE.
[[nodiscard]] bool isWordSeparator(char32_t c) noexcept;

// Splits at every run of word separators, drops empty pieces and joins the pieces with single
// spaces.
[[nodiscard]] QString collapseWhiteSpace(QStringView text);

} // namespace cvl::discovery
