/*
 * Converts language choices to their raw text and back by scanning one shared table, so both
 * directions agree; text must match exactly, so "EN" gives none.
 */
#include "services/AppLanguage.h"

#include <array>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// A language missing here reads as "system" in rawValue; allAppLanguages keeps its own list and
// needs the same addition.
const std::array<std::pair<AppLanguage, QStringView>, 3> rawValues { {
    { AppLanguage::system, u"system" },
    { AppLanguage::english, u"en" },
    { AppLanguage::spanish, u"es" },
} };

} // namespace

QString rawValue(AppLanguage language)
{
    for (const auto& [value, raw] : rawValues) {
        if (value == language) {
            return raw.toString();
        }
    }
    return u"system"_s;
}

std::optional<AppLanguage> appLanguageFromRawValue(const QString& raw)
{
    for (const auto& [value, text] : rawValues) {
        if (text == raw) {
            return value;
        }
    }
    return std::nullopt;
}

QList<AppLanguage> allAppLanguages()
{
    return { AppLanguage::system, AppLanguage::english, AppLanguage::spanish };
}
