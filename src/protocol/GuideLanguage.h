#pragma once

// The language of a generation's spoken guide. Stored as its raw value in the preference
// "guideLanguagePreference" and sent in generation requests.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

enum class GuideLanguage { english, spanish, portuguese };

// english, spanish, portuguese.
[[nodiscard]] const std::vector<GuideLanguage>& allGuideLanguages();
// "en", "es", "pt": the stored and sent form, and the identity in lists.
[[nodiscard]] QString rawValue(GuideLanguage language);
// Exact match of a raw value only: "EN" or "English" give none.
[[nodiscard]] std::optional<GuideLanguage> guideLanguageFromRawValue(QStringView text);
// "English", "Español", "Português": the same in every interface language.
[[nodiscard]] QString label(GuideLanguage language);
