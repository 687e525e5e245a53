#pragma once

// Building blocks shared by the text helpers; not meant for use outside this folder.

#include <QString>
#include <QStringView>

namespace cvl::text::detail {

// Full default case folding of `text` in canonical decomposition (NFD).
[[nodiscard]] QString caseFoldedNfd(QStringView text);

[[nodiscard]] bool isAscii(QStringView text) noexcept;

} // namespace cvl::text::detail
