#pragma once

// A section the guide announced, named in the guide's own language: a Spanish team reads "Coro"
// and "Verso 1" in its set, not "Chorus" and "Verse 1". The listener names every section by its
// English kind (its cache and the plan's matching read those); the set takes the guide's words.

#include <QString>

namespace cvl::helper {

// `english` is a section's name as the listener gives it ("Chorus", "Verse 2"); `guideLanguage` the
// request's raw guide language ("en", "es", "pt"). A name of no known kind, or a language without
// words of its own, is kept as it is.
[[nodiscard]] QString sectionNameInGuideLanguage(const QString& english, const QString& guideLanguage);

} // namespace cvl::helper
