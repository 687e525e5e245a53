#pragma once

#include <QString>
#include <QStringView>

namespace cvl::text {

// True when every surrogate in `text` is half of a high-low pair.
[[nodiscard]] bool isWellFormedUtf16(QStringView text) noexcept;

// `text` with every lone surrogate replaced by U+FFFD REPLACEMENT CHARACTER; well-formed text comes
// back unchanged (and unshared work is avoided). Texts from outside (a JSON "\ud800" escape, a file
// name) can hold lone surrogates, and the regular-expression engine then refuses to match anything
// in them, so anything that scans text with patterns repairs it first.
[[nodiscard]] QString replacingInvalidUtf16(QString text);

} // namespace cvl::text
