#pragma once

// The one way C++ code looks up user-visible text:
//
//     label->setText(L10n::string(u"settings.language.title"_s));
//     error = L10n::format(u"pco_setup.error.save_credentials"_s, failure.localizedDescription());
//
// Keys are written as literals at the call site, so a test can check that every key used in the
// code has a text in every table. QML uses the same name:
// L10n.string("settings.language.title", L10n.revision).

#include "services/LocalizationManager.h"

#include <QString>
#include <QVariant>

namespace L10n {

// The key's text in the current language, else in English, else the key.
[[nodiscard]] inline QString string(const QString& key)
{
    return LocalizationManager::shared().localized(key);
}

// The key's text with its printf-style placeholders filled in the current locale.
template <typename... Args> [[nodiscard]] QString format(const QString& key, const Args&... arguments)
{
    return LocalizationManager::shared().format(key, QVariantList { QVariant::fromValue(arguments)... });
}

// The form of a text with a count that the current language's plural rules pick, filled with
// `count` and then `arguments`: L10n::plural(u"generate.stems.candidates_found"_s, count).
template <typename... Args>
[[nodiscard]] QString plural(const QString& key, qint64 count, const Args&... arguments)
{
    return LocalizationManager::shared().pluralText(key, count, QVariantList { QVariant::fromValue(arguments)... });
}

} // namespace L10n
