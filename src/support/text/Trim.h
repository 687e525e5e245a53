#pragma once

#include <QString>
#include <QStringView>

namespace cvl::text {

// The white space that user-entered text is trimmed of: every Unicode space separator (Zs, which
// includes NO-BREAK SPACE and IDEOGRAPHIC SPACE), tab, line feed, vertical tab, form feed,
// carriage return, NEXT LINE (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
// QString::trimmed() uses a different set (it misses some separators and is not what we
// promise), so it is not used anywhere for this.
[[nodiscard]] bool isTrimSpace(char32_t c) noexcept;

// `text` without trim spaces at either end; inner spaces are kept.
[[nodiscard]] QString trimmed(QStringView text);

// True when `text` is empty or consists of trim spaces only.
[[nodiscard]] bool isBlank(QStringView text) noexcept;

} // namespace cvl::text
