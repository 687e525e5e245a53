#pragma once

#include <QString>
#include <QStringView>

namespace cvl::text {

// Canonical composition (NFC): the form text is stored and compared in, so that "é" typed as one
// code point and "e" + COMBINING ACUTE ACCENT (as some file systems hand it over) are the same.
[[nodiscard]] QString nfc(QStringView text);

// True when `a` and `b` are canonically equivalent (equal after NFC).
[[nodiscard]] bool equalNFC(QStringView a, QStringView b);

// Full Unicode case folding (ICU default rules, so "ß" folds to "ss" and "ﬁ" to "fi"), independent
// of any locale: the Turkish dotless/dotted i rules are deliberately not applied. The result is in
// NFC.
[[nodiscard]] QString foldCase(QStringView text);

// Folds case and strips diacritics for loose matching of titles: full case folding, then every
// non-spacing mark (general category Mn) left after canonical decomposition is removed and the
// rest recomposed to NFC. "Crème Brûlée" and "CREME BRULEE" both give "creme brulee". Spacing
// marks (Mc) are kept because in many scripts they are vowels, not decorations; letters that carry
// no decomposable accent (such as "ø" or "ł") stay as they are.
[[nodiscard]] QString foldCaseAndDiacritics(QStringView text);

} // namespace cvl::text
