#pragma once

#include <QStringView>

namespace cvl::text {

// Natural ("file browser") order, the same whatever the process or Qt default locale:
//
// 1. Texts are compared by their full Unicode case folding in canonical decomposition, code point
//    by code point, except that runs of ASCII digits count as numbers: "file2" < "file10". Runs
//    of any length are compared by value without converting them (fewer significant digits is
//    smaller, then digit by digit), so there is no overflow. A number meets a non-digit the way
//    its first digit would: after "-", "." and the space, before letters. Diacritics stay
//    significant; decomposed, an accented letter sorts just after its base letter's words
//    ("eb" < "éa" < "f").
// 2. Texts equal so far are ordered by the number with fewer leading zeros first, at the first run
//    where they differ ("a1" < "a01").
// 3. Then by their canonical decomposition unfolded, code point by code point: upper case before
//    lower case ("File" < "file").
// 4. Then by their raw UTF-16 code units, so that only identical texts compare equal.
//
// Each step is a total preorder and the next one only splits ties, so the whole is a strict weak
// order (in fact total) that std::sort can rely on.

// Negative, zero or positive as `a` sorts before, with or after `b`; zero only for identical texts.
[[nodiscard]] int naturalCompare(QStringView a, QStringView b);

[[nodiscard]] inline bool naturalLess(QStringView a, QStringView b)
{
    return naturalCompare(a, b) < 0;
}

} // namespace cvl::text
