#pragma once

#include <QString>
#include <QtGlobal>

namespace cvl::text {

// The plural category ("zero", "one", "two", "few", "many" or "other") that the language's
// plural rules give a whole count, from ICU's rules for `languageCode` ("en", "es"). A language
// ICU does not know, or a failure inside ICU, gives "other", which every plural text has.
[[nodiscard]] QString pluralCategory(qint64 count, const QString& languageCode);

} // namespace cvl::text
