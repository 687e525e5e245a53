#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

// One media file that a Live set refers to, as the source access check sees it. Keys "path",
// "exists", "accessible": all required, all always written.
struct SetBuilderSourceMediaReference {
    QString path;
    bool exists = false; // a file is present at the path
    bool accessible = false; // the application can read it

    bool operator==(const SetBuilderSourceMediaReference&) const = default;

    static SetBuilderSourceMediaReference fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
