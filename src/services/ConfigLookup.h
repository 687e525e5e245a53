#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace cvl {
class UserDefaults;
}

// The configuration lookup every service reads its addresses, keys and switches through: the
// process environment first, then the user defaults, then `release_config.json` among the
// bundle's resources. Never fails: every problem reads as "no value", and the last answer is
// the empty text.

// The setting, trimmed, or the empty text when no source has it. Environment variables and
// defaults that hold only white space do not count as a value.
[[nodiscard]] QString configValue(const QString& key, const cvl::UserDefaults& defaults);

// The setting from the bundle's `release_config.json`, trimmed; nothing when the file is missing
// or unreadable, its top level is not an object, or the member is missing or blank. The file is
// read again at every call.
[[nodiscard]] std::optional<QString> releaseConfigValue(const QString& key);

// A JSON value as configuration text: a string unchanged, a number as its shortest decimal text
// ("5", "2.5"), a boolean as "1" or "0", arrays and objects as compact JSON, null as the empty text.
[[nodiscard]] QString configText(const QJsonValue& value);
