#pragma once

#include <QString>

namespace cvl::text {

// Notices made of text from outside (a link's error description) are cut to this many characters.
inline constexpr qsizetype kMaxNoticeLength = 300;

// Text from outside made fit for a notice: control and format characters and line or paragraph
// separators become blanks, white space is trimmed and the length capped (an ellipsis marks a cut,
// which never splits a surrogate pair).
[[nodiscard]] QString plainNotice(const QString& text, qsizetype maxLength = kMaxNoticeLength);

} // namespace cvl::text
