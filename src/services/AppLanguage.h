#pragma once

#include <QList>
#include <QString>

#include <optional>

// The language the user chose in the settings. Identity is the raw value.
enum class AppLanguage { system, english, spanish };

// "system", "en", "es".
[[nodiscard]] QString rawValue(AppLanguage language);
[[nodiscard]] std::optional<AppLanguage> appLanguageFromRawValue(const QString& raw);
// All choices in display order: system, english, spanish.
[[nodiscard]] QList<AppLanguage> allAppLanguages();
