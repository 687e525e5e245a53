#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace cvl::json {

// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": upper-case, no braces (QUuid writes lower-case).
QString uuidString(const QUuid& uuid);

// Exactly 36 characters in the 8-4-4-4-12 hexadecimal form, either case; nothing else.
std::optional<QUuid> parseUuid(QStringView text);

} // namespace cvl::json
